#pragma once
// The base of the small windows shown beside another program's caret (candidates,
// notices, the picture preview): a borderless panel that floats above the client's windows
// and never takes the keyboard, with a rounded menu-like background, a thin border when
// the desktop asks for more contrast, and one placement beside the caret on the caret's
// screen.
#include <memory>
#include <optional>
#include <vector>

#include "compose/placement.h"
#include "platform/windows/window_layer.h"

namespace kavor {

// One panel of a kind for the process, made over the current window layer on first use and
// made anew when the current layer has been replaced since (the program sets its layer once,
// before any panel; tests set one of their own each). The old panel keeps its own layer alive
// until it is gone, so the new layer never takes the old one's place in memory.
template <class Panel>
Panel& sharedOverCurrentLayer() {
  static Panel* panel = nullptr;  // lives until the process ends
  if (panel == nullptr || &panel->layer() != &WindowLayer::current()) {
    delete panel;
    panel = new Panel();
  }
  return *panel;
}

class FloatingPanel {
 public:
  // Made on the main thread over the process's window layer (or the one given). A panel made
  // over the process's layer keeps that layer alive while it lives.
  explicit FloatingPanel(WindowLayer& layer = WindowLayer::current());
  virtual ~FloatingPanel();
  FloatingPanel(const FloatingPanel&) = delete;
  FloatingPanel& operator=(const FloatingPanel&) = delete;

  // Follows the desktop's high-contrast setting: a 1-point border when it is on.
  void showContrast();

  // Sizes the panel and puts it beside `anchor` on the anchor's screen, one level above
  // the client's window `level` and never below the pop-up-menu level; does not show it.
  void place(const Size& size, const Placement::Anchor& anchor, const Point& inset, std::optional<int64_t> level);

  // The level a panel takes above a client window of `level` (none counts as 0).
  static int64_t levelAbove(std::optional<int64_t> level);

  PanelWindow& window() { return *window_; }
  const PanelWindow& window() const { return *window_; }
  WindowLayer& layer() { return layer_; }
  void orderOut() { window_->orderOut(); }
  bool isVisible() const { return window_->isVisible(); }

 protected:
  std::shared_ptr<WindowLayer> heldLayer_;
  WindowLayer& layer_;
  std::unique_ptr<PanelWindow> window_;
  // Held weakly by delayed work and observers: gone with the panel.
  std::shared_ptr<FloatingPanel*> self_;

 private:
  struct Placed {
    Size size;
    Placement::Anchor anchor;
    Point inset;
    std::optional<int64_t> level;
  };
  void screensChanged();

  std::vector<WindowLayer::ObserverId> observers_;
  std::optional<Placed> placed_;
};

}  // namespace kavor

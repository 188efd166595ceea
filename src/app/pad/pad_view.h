#pragma once
// The pad's text view: the pad text in vertical columns read from top to bottom and placed
// from left to right, with the caret, the selection, the underline of the composition and
// the check marks. The view scrolls sideways only. It takes keys and mouse events directly
// (no input-method context: keys never go back through the input-method framework into our
// own process) and hands keys to the pad controller.
//
// The view keeps the window-independent part of the view: the window code tells it the
// visible size and focus, forwards events in view coordinates (origin top left, y down) and
// asks it to draw with Cairo. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/placement.h"
#include "keys/key_state.h"
#include "pad/pad_editor.h"
#include "pad/pad_layout.h"
#include "pad/pad_mark.h"
#include "platform/windows/geometry.h"
#include "platform/windows/window_layer.h"

typedef struct _cairo cairo_t;

namespace kavor {

class PadController;

// One item of a context menu: a separator, a disabled line (no action) or a command.
struct PadMenuItem {
  std::string title;
  std::function<void()> action;
  bool separator = false;
  bool enabled() const { return static_cast<bool>(action); }
  static PadMenuItem line() { return PadMenuItem{{}, {}, true}; }
};

struct PadColour {
  double red = 0, green = 0, blue = 0, alpha = 1;
  friend bool operator==(const PadColour&, const PadColour&) = default;
};

class PadView {
 public:
  static constexpr double fontSize = 22;
  static constexpr double blinkSeconds = 0.53;

  struct Shown {
    PadMark mark;
    std::vector<Rect> boxes;
  };

  // The layout uses the Noto face at 22 points, whatever picture font is chosen.
  explicit PadView(PadEditor& editor);
  PadView(PadEditor& editor, Font font);
  ~PadView();
  PadView(const PadView&) = delete;
  PadView& operator=(const PadView&) = delete;

  // Set by the controller; null when there is none (keys and the menu then do nothing).
  PadController* controller = nullptr;

  // Called by the view after a refresh, so the window can redraw and tell assistive
  // technology that the value changed.
  std::function<void()> onRefresh;
  // Called when only a part needs drawing again (the caret's blink).
  std::function<void(const Rect&)> onNeedsDisplay;

  // ---- What the window tells the view ----
  // The visible area of the scroll view; without one (zero height) refresh does nothing.
  void setVisibleSize(Size size);
  Size visibleSize() const { return visible_; }
  // The window is key with this view as first responder.
  void setFocused(bool focused);
  bool focused() const { return focused_; }
  // Where the view's top-left corner lies in screen coordinates (y up), for the anchor.
  std::optional<Point> screenOrigin;

  // ---- State ----
  Size frameSize() const { return frame_; }
  double scrollX() const { return scrollX_; }
  void setScrollX(double x);
  const std::vector<Shown>& shown() const { return shown_; }
  bool caretOn() const { return caretOn_; }
  PadLayout& layout() { return *layout_; }
  // How many times the layout was computed again (the text or the height changed).
  int64_t layouts() const { return layouts_; }

  void refresh();
  Placement::Anchor anchor();
  static PadColour colour(PadMark::Kind kind, bool fixed);

  // ---- Events ----
  // A key down (Command keys included). Whether the controller handled it.
  bool keyDown(uint16_t keyCode, KeyState state);
  void mouseDown(Point point, int64_t clickCount, bool shift);
  void mouseDragged(Point point);
  // Empty without a controller.
  std::vector<PadMenuItem> menu(Point point);
  std::string toolTip(size_t entry) const;  // entry counts from 1
  // The tooltip entry (from 1) at a point, when any.
  std::optional<size_t> toolTipAt(Point point) const;
  void becomeFirstResponder();
  void resignFirstResponder();

  // Draws the dirty rectangle (view coordinates) into `cr`, whose origin is the view's.
  void draw(cairo_t* cr, Rect dirty);

  // ---- Accessibility (the text interface) ----
  std::string accessibilityValue() const;
  Utf16Range accessibilitySelectedTextRange() const;
  std::string accessibilityLabel() const;

  void restartBlink();

 private:
  void showMarks();
  void scrollCaretIntoView();
  void stopBlink();
  void armBlink();

  PadEditor& editor_;
  std::shared_ptr<PadLayout> layout_;
  std::optional<std::pair<std::u16string, double>> laidOut_;
  std::vector<Shown> shown_;
  Size visible_;
  Size frame_;
  double scrollX_ = 0;
  bool focused_ = false;
  bool caretOn_ = true;
  std::optional<WindowLayer::TimerId> blink_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int64_t layouts_ = 0;
};

}  // namespace kavor

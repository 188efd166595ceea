#pragma once
// Our own layer for the small windows the input method shows beside another program's
// caret: borderless floating panels that never take the keyboard, drawn by our own Cairo
// code. Two implementations: the desktop one (GTK 3 popup windows) and the headless one of
// the tests, which records what each panel shows and renders it to PNG with the same code.
//
// Screen coordinates are points with the origin at the bottom left of the screen
// arrangement and y growing upwards (platform/geometry.h). A panel's own drawing and its
// clicks use the panel's content coordinates: origin at its top left, y growing downwards.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/key_event.h"

typedef struct _cairo cairo_t;

namespace kavor {

// Window levels: a window of a higher level stays above those of lower levels.
namespace WindowLevel {
inline constexpr int64_t normal = 0;
inline constexpr int64_t floating = 3;
inline constexpr int64_t popUpMenu = 101;
}  // namespace WindowLevel

// One display area: its whole frame and the part left free of panels and docks.
struct Screen {
  Rect frame;
  Rect visibleFrame;
  friend bool operator==(const Screen&, const Screen&) = default;
};

// What assistive technology learns of a panel.
struct Accessible {
  enum class Role : uint8_t { none, notification, panel };
  Role role = Role::none;
  std::string name;
  std::map<std::string, std::string> attributes;  // object attributes, e.g. "live" = "polite"
  friend bool operator==(const Accessible&, const Accessible&) = default;
};

// Draws a panel's content into `cr`, whose origin is the panel's top left, y down, in
// points; `size` is the panel's content size. The panel's background is already painted.
using PanelDrawing = std::function<void(cairo_t* cr, const Size& size)>;

// A borderless, non-activating floating panel.
class PanelWindow {
 public:
  virtual ~PanelWindow() = default;

  // Size of the content in points; the frame keeps its origin.
  virtual void setContentSize(const Size& size) = 0;
  // Bottom-left corner in screen coordinates.
  virtual void setOrigin(const Point& origin) = 0;
  virtual Rect frame() const = 0;

  virtual void setLevel(int64_t level) = 0;
  virtual int64_t level() const = 0;

  // Setting the alpha stops a fade in progress (its `done` is then never called).
  virtual void setAlpha(double alpha) = 0;
  virtual double alpha() const = 0;
  // Animates the alpha to 0 over `seconds`, then calls `done` (on the main thread).
  virtual void fadeOut(double seconds, std::function<void()> done) = 0;

  // Shows the panel above other windows without taking the keyboard from anyone.
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;

  // The thin border of the "more contrast" look.
  virtual void setBorder(bool on) = 0;
  virtual bool hasBorder() const = 0;

  virtual void setDrawing(PanelDrawing drawing) = 0;
  // Asks for the drawing to run again before the panel is next shown on screen.
  virtual void setNeedsDisplay() = 0;

  // Mouse-down handler with the point in content coordinates. Without a handler the panel
  // ignores the mouse: clicks reach whatever lies below it.
  virtual void setClickHandler(std::function<void(const Point&)> handler) = 0;

  virtual void setAccessible(const Accessible& accessible) = 0;
  virtual Accessible accessible() const = 0;
  // Tells a running screen reader `text` at once (the panel's accessible name becomes it).
  virtual void announce(const std::string& text) = 0;

  // ---- A panel that takes the keyboard (the picture preview) ----
  // Key-down handler, used while the panel has the keyboard; returns whether the key was used.
  virtual void setKeyHandler(std::function<bool(const KeyEvent&)> handler) { (void)handler; }
  // Shows the panel in front and gives it the keyboard.
  virtual void makeKey() { orderFront(); }
  virtual bool isKey() const { return false; }
  // File drags out of the panel: when the mouse moves more than 4 points with the button
  // down, `fileAt` is asked for the file under the press point (content coordinates); the
  // file is dragged as "text/uri-list", and nothing is dragged when it gives none.
  virtual void setDragSource(std::function<std::optional<std::string>(const Point&)> fileAt) { (void)fileAt; }
};

// The windowing system as the panels see it. One per process (`current`), used on the
// main thread only.
class WindowLayer {
 public:
  using TimerId = uint64_t;
  using ObserverId = uint64_t;

  virtual ~WindowLayer() = default;

  virtual std::unique_ptr<PanelWindow> makePanel() = 0;

  // The screens in the platform's order; empty when there is none.
  virtual std::vector<Screen> screens() const = 0;
  // The screen that holds the menu bar or the desktop's primary monitor, when any.
  virtual std::optional<Screen> mainScreen() const = 0;
  virtual Point mouseLocation() const = 0;

  // The desktop's high-contrast setting, and a call whenever it changes.
  virtual bool increasesContrast() const = 0;
  virtual ObserverId observeContrast(std::function<void()> changed) = 0;
  virtual void removeObserver(ObserverId id) = 0;

  // A call whenever screens are added, removed or rearranged.
  virtual ObserverId observeScreens(std::function<void()> changed) = 0;

  // Whether a screen reader is running.
  virtual bool screenReaderRunning() const = 0;

  // Runs `work` once on the main thread after `seconds`; cancel stops it if it has not run.
  virtual TimerId after(double seconds, std::function<void()> work) = 0;
  virtual void cancel(TimerId id) = 0;

  // The process's layer; set once at start-up (the tests set a headless one). Until a layer
  // is set, a headless one is made on first use.
  static WindowLayer& current();
  static void setCurrent(std::shared_ptr<WindowLayer> layer);
};

}  // namespace kavor

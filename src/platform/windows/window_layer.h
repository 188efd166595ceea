#pragma once
// Our own layer for the small windows the input method shows beside another program's
// caret: borderless floating panels that never take the keyboard, drawn by our own Cairo
// code. Two implementations: the desktop one (GTK 3 popup windows) and the headless one of
// the tests, which records what each panel shows and renders it to PNG with the same code.
//
// Screen coordinates are points with the origin at the bottom left of the screen
// arrangement and y growing upwards (platform/windows/geometry.h). A panel's own drawing and its
// clicks use the panel's content coordinates: origin at its top left, y growing downwards.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/geometry.h"
#include "platform/input/key_event.h"
#include "platform/windows/undo_manager.h"
#include "platform/text/utf16_range.h"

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

// A modal alert of our own process: a message, an informative text and its buttons, the
// first being the default one.
struct Alert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;  // empty: one standard "OK" button
  bool firstIsDestructive = false;
  friend bool operator==(const Alert&, const Alert&) = default;
};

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

// One item of a window's context menu: a separator, a disabled line (no action) or a command.
// A title may hold line ends; each line is shown on its own.
struct WindowMenuItem {
  std::string title;
  std::function<void()> action;
  bool separator = false;
};

// One button of a document window's button row: an icon of the desktop's theme with an
// accessible label and a tooltip. A button with `dragFile` also drags a file: a press that
// moves more than 4 points asks for the file and drags it as "text/uri-list" (no file: the
// beep, no drag); a press released within 4 points and inside the button is a click.
struct WindowButton {
  std::string icon;
  std::string label;
  std::string toolTip;
  std::function<void()> action;
  std::function<std::optional<std::filesystem::path>()> dragFile;
};

// A titled, resizable window of our own that takes the keyboard: one view drawn by our own
// Cairo code above a row of buttons at the bottom right. Keys reach the view directly (no
// input-method context), as virtual key codes with their modifier flags. The view's
// coordinates have their origin at its top left, y down; the window's frame is in screen
// coordinates (y up), its content size included and the title bar left out.
class DocumentWindow {
 public:
  // What the view answers and does; every member may be left empty.
  struct View {
    // Draws the dirty rectangle (view coordinates); the background is not painted yet.
    std::function<void(cairo_t* cr, const Rect& dirty)> draw;
    // A key down; whether it was handled.
    std::function<bool(const KeyEvent& event)> keyDown;
    std::function<void(const Point& point, int64_t clickCount, bool shift)> mouseDown;
    std::function<void(const Point& point)> mouseDragged;
    // Sideways scrolling by a number of points (wheel or touchpad).
    std::function<void(double dx)> scrolled;
    // The context menu at a point; no items, no menu.
    std::function<std::vector<WindowMenuItem>(const Point& point)> menu;
    // The tooltip at a point; none, no tooltip.
    std::function<std::optional<std::string>(const Point& point)> toolTip;
    // The view's visible size changed (the window was resized).
    std::function<void(const Size& size)> resized;
    // The window became key (true) or stopped being key (false).
    std::function<void(bool key)> keyChanged;
    // The user moved or resized the window (its frame is saved).
    std::function<void()> frameChanged;
    // The user closed the window; it is hidden already.
    std::function<void()> closed;
    // Accessibility of the view as a text area: its text, and the selection in UTF-16 units.
    std::function<std::string()> text;
    std::function<Utf16Range()> selection;
  };

  virtual ~DocumentWindow() = default;

  virtual void setView(View view) = 0;
  virtual void setTitle(const std::string& title) = 0;
  virtual std::string title() const = 0;
  // The view's accessible name.
  virtual void setViewLabel(const std::string& label) = 0;
  virtual void setButtons(std::vector<WindowButton> buttons) = 0;
  virtual void setMinimumSize(const Size& size) = 0;

  virtual void setFrame(const Rect& frame) = 0;
  virtual Rect frame() const = 0;
  // The view's visible size (the content less the button row).
  virtual Size viewSize() const = 0;
  // The screen rectangle of a button, when the window is shown.
  virtual std::optional<Rect> buttonFrame(size_t index) const = 0;
  // Where the view's top-left corner lies on the screen (y up).
  virtual Point viewOrigin() const = 0;
  // The level of floating windows is kept above normal windows.
  virtual int64_t level() const = 0;

  // Shows the window at the front and gives it the keyboard.
  virtual void makeKeyAndOrderFront() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;
  virtual bool isKey() const = 0;

  // Draws the view again, all of it or a part (view coordinates).
  virtual void setNeedsDisplay() = 0;
  virtual void setNeedsDisplay(const Rect& rect) = 0;
  // Tells assistive technology that the text or the selection changed.
  virtual void textChanged() = 0;
  virtual void beep() = 0;
  // The window's undo manager. It groups by event: what is registered while one event (a key,
  // a click, a menu command, a button of another window of ours) is handled is one step, and
  // the window's event loop closes the step when the event is done.
  virtual UndoManager& undoManager() = 0;
};

// The windowing system as the panels see it. One per process (`current`), used on the
// main thread only.
class WindowLayer {
 public:
  using TimerId = uint64_t;
  using ObserverId = uint64_t;

  virtual ~WindowLayer() = default;

  virtual std::unique_ptr<PanelWindow> makePanel() = 0;
  // A document window (the writing pad's); the default is a headless one.
  virtual std::unique_ptr<DocumentWindow> makeDocumentWindow();

  // The screens in the platform's order; empty when there is none.
  virtual std::vector<Screen> screens() const = 0;
  // A rectangle in the display's device pixels, with the origin at the top left of the screen
  // arrangement and y down (how input-method clients tell their caret), in screen coordinates.
  // On a screen drawn at a scale of 2 a point is two device pixels. This default takes one
  // pixel a point and flips y over the top edge of the highest screen.
  virtual Rect fromDevicePixels(const Rect& pixels) const;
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

  // Runs the alert modally above every other window and answers the index of the button
  // chosen; none when the alert was closed without a button (or cannot be shown).
  virtual std::optional<size_t> runAlert(const Alert& alert) {
    (void)alert;
    return std::nullopt;
  }

  // The process's layer; set once at start-up (the tests set a headless one). Until a layer
  // is set, a headless one is made on first use.
  static WindowLayer& current();
  static void setCurrent(std::shared_ptr<WindowLayer> layer);
  // The current layer as an owner, for what must keep the layer it was made over alive.
  static std::shared_ptr<WindowLayer> currentShared();
};

}  // namespace kavor

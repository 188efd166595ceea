#pragma once
// The desktop window layer: each floating panel is a GTK 3 popup window (override-redirect
// on X11, so the window manager neither decorates nor focuses it), drawn by our own Cairo
// code in a drawing area. A panel that takes the keyboard (the picture preview) is one too on
// X11, where it grabs the keyboard; beside a Wayland desktop it is a window the compositor
// manages, without decorations, which asks for the focus (see gtk_preview_panel.cpp). Screen
// coordinates are turned from GDK's (origin at the top left, y down) into ours (origin at the
// bottom left of the screen arrangement, y up). GTK must be initialised before the layer is
// made; everything runs on the GLib main thread.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/windows/window_layer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _AtkObject AtkObject;
typedef struct _GSettings GSettings;

namespace kavor {

class GtkWindowLayer final : public WindowLayer {
 public:
  GtkWindowLayer();
  ~GtkWindowLayer() override;

  std::unique_ptr<PanelWindow> makePanel() override;
  // The writing pad's window (desktop/gtk_pad_window.h).
  std::unique_ptr<DocumentWindow> makeDocumentWindow() override;
  std::vector<Screen> screens() const override;
  // GTK's screen coordinates are logical pixels: a device pixel is a point divided by the
  // scale GTK draws the monitor at (GDK_SCALE, the XSETTINGS manager's window scale, the
  // desktop's monitor scale), read anew at each call so that a change of scale is followed.
  Rect fromDevicePixels(const Rect& pixels) const override;
  std::optional<Screen> mainScreen() const override;
  Point mouseLocation() const override;
  bool increasesContrast() const override;
  ObserverId observeContrast(std::function<void()> changed) override;
  void removeObserver(ObserverId id) override;
  ObserverId observeScreens(std::function<void()> changed) override;
  bool screenReaderRunning() const override;
  TimerId after(double seconds, std::function<void()> work) override;
  void cancel(TimerId id) override;
  // A GTK 3 message dialog, run modally on the main loop.
  std::optional<size_t> runAlert(const Alert& alert) override;

  // The desktop's high-contrast setting (GNOME's accessibility setting or a high-contrast
  // theme) is followed, and so are the monitors: added, removed, moved or drawn at another
  // scale (GDK reads a new window scale from the XSETTINGS manager while the program runs).

  // The height GDK's y is flipped over: the bottom edge of the lowest monitor.
  double arrangementHeight() const;
  // The scale GTK draws at on the monitor whose device pixels hold that point (y down), else
  // on the primary monitor; 1 without a display.
  int scaleAt(const Point& pixel) const;
  void notifyContrast();
  void notifyScreens();

 private:
  struct Timer;
  std::map<ObserverId, std::function<void()>> contrastObservers_;
  std::map<ObserverId, std::function<void()>> screenObservers_;
  ObserverId nextObserver_ = 1;
  std::map<TimerId, unsigned> timers_;  // our id → GLib source id
  TimerId nextTimer_ = 1;
  std::vector<std::pair<void*, unsigned long>> signals_;  // (GObject, handler id)
  // The desktop's accessibility settings (high contrast, screen reader), when installed.
  GSettings* contrastSettings_ = nullptr;
  GSettings* screenReaderSettings_ = nullptr;
};

// Whether the X input focus is in this toplevel window or one of its children; none when the
// window is not shown on an X display. A window in front stays so while a passive key grab
// (another hot key's, or our own pad key's) holds the keyboard: GDK reports that grab to the
// window as a focus-out, but the input focus does not move.
std::optional<bool> hasInputFocus(GtkWidget* toplevel);

// Whether our windows stand on the X display (Xwayland) beside a Wayland desktop: a Wayland
// display is there (WAYLAND_DISPLAY, which the compositor gives the programs it starts, IBus
// and so Kavor among them; the session's type alone says nothing of the display our windows
// use). The compositor then sends keys only to the window it focuses: an X grab of ours holds
// none of the keys typed into a Wayland program, and an unmanaged window is never focused.
bool besideWayland();

// Shows a toplevel window in front and asks for the keyboard for it, as a request the user
// makes now: its user time is the X server's current time, so that a window manager that
// prevents focus stealing (mutter) focuses it. The user's key reached us through the input
// method or a desktop keybinding's command, neither of which brings the key's own time; the
// time of our process's last X event (what GTK would use) is older than the focused program's
// and would leave the window unfocused, flagged as wanting attention.
void presentWithKeyboard(GtkWidget* toplevel);

// The GTK panel, for the tests that read it back.
class GtkPanel final : public PanelWindow {
 public:
  explicit GtkPanel(GtkWindowLayer& layer);
  ~GtkPanel() override;

  void setContentSize(const Size& size) override;
  void setOrigin(const Point& origin) override;
  Rect frame() const override { return frame_; }
  void setLevel(int64_t level) override { level_ = level; }
  int64_t level() const override { return level_; }
  void setAlpha(double alpha) override;
  double alpha() const override { return alpha_; }
  void fadeOut(double seconds, std::function<void()> done) override;
  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override;
  void setBorder(bool on) override;
  bool hasBorder() const override { return border_; }
  void setDrawing(PanelDrawing drawing) override { drawing_ = std::move(drawing); }
  void setNeedsDisplay() override;
  void setClickHandler(std::function<void(const Point&)> handler) override;
  void setAccessible(const Accessible& accessible) override;
  Accessible accessible() const override { return accessible_; }
  void announce(const std::string& text) override;
  // A panel that takes the keyboard and gives out file drags (gtk_preview_panel.cpp).
  void setKeyHandler(std::function<bool(const KeyEvent&)> handler) override;
  void makeKey() override;
  bool isKey() const override;
  void setDragSource(std::function<std::optional<std::string>(const Point&)> fileAt) override;

  GtkWidget* window() const { return window_; }
  // The accessible object assistive technology reads (role, name, object attributes).
  AtkObject* accessibleObject() const;

 private:
  static int drawThunk(GtkWidget*, void* cr, void* self);
  static int pressThunk(GtkWidget*, void* event, void* self);
  // A new window for the panel's drawing area: a popup, or a toplevel the compositor manages
  // and focuses (a panel that takes the keyboard beside a Wayland desktop).
  void makeWindow(bool managed);
  void applyInputShape();
  void stopFade();

  GtkWindowLayer& layer_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  Rect frame_;
  int64_t level_ = WindowLevel::normal;
  double alpha_ = 1;
  bool border_ = false;
  PanelDrawing drawing_;
  std::function<void(const Point&)> click_;
  Accessible accessible_;
  unsigned fade_ = 0;
  struct Fade;
  Fade* fadeState_ = nullptr;
  struct Keys;
  std::shared_ptr<Keys> keys_;
  Keys& keys();
};

}  // namespace kavor

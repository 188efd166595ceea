/*
 * Shows self-drawn panels on GTK 3 and gives the rest of the program screens, timers, alerts and
 * change notices. Callers use coordinates whose origin is at the bottom left, while GDK counts
 * down from the top, so positions are flipped through the height of the whole monitor arrangement.
 * A panel keeps one drawing area for its whole life and may move it to another window when it has
 * to be managed by the compositor. GLib callbacks hold plain pointers to the layer or panel, so
 * the destructors disconnect signals and remove timers before the object goes.
 */
#include "platform/desktop/gtk_windows.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/windows/panel_look.h"

// A drawing area whose accessible object answers the panel's object attributes (such as
// "live" = "polite"), which ATK has no setter for.
extern "C" {
// GObject treats a pointer to an instance or class struct as a pointer to its parent's, so the
// parent must be the first member in this struct and the three below.
typedef struct {
  GtkWidgetAccessible parent;
} KavorPanelAccessible;
typedef struct {
  GtkWidgetAccessibleClass parent_class;
} KavorPanelAccessibleClass;
typedef struct {
  GtkDrawingArea parent;
} KavorPanelArea;
typedef struct {
  GtkDrawingAreaClass parent_class;
} KavorPanelAreaClass;
}

namespace {

const char* const attributesKey = "kavor-panel-attributes";

using Attributes = std::map<std::string, std::string>;

GType panelAccessibleType();

// Adds the panel's attributes to those the parent class reports. ATK's caller frees the list and
// its strings with GLib, so each name and value is a fresh GLib copy and not a pointer into the
// map.
AtkAttributeSet* panelAccessibleAttributes(AtkObject* object) {
  auto* parentClass = ATK_OBJECT_CLASS(g_type_class_peek(g_type_parent(panelAccessibleType())));
  AtkAttributeSet* set = parentClass->get_attributes ? parentClass->get_attributes(object) : nullptr;
  if (auto* attributes = static_cast<const Attributes*>(g_object_get_data(G_OBJECT(object), attributesKey))) {
    for (const auto& [name, value] : *attributes) {
      auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
      attribute->name = g_strdup(name.c_str());
      attribute->value = g_strdup(value.c_str());
      set = g_slist_append(set, attribute);
    }
  }
  return set;
}

// Registers the type on first use and returns the same id afterwards; GObject refuses a second
// registration of the same name.
GType panelAccessibleType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(KavorPanelAccessibleClass);
    info.class_init = [](gpointer klass, gpointer) { ATK_OBJECT_CLASS(klass)->get_attributes = panelAccessibleAttributes; };
    info.instance_size = sizeof(KavorPanelAccessible);
    type = g_type_register_static(GTK_TYPE_WIDGET_ACCESSIBLE, "KavorPanelAccessible", &info, GTypeFlags(0));
  }
  return type;
}

GType panelAreaType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(KavorPanelAreaClass);
    info.class_init = [](gpointer klass, gpointer) {
      gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), panelAccessibleType());
    };
    info.instance_size = sizeof(KavorPanelArea);
    type = g_type_register_static(GTK_TYPE_DRAWING_AREA, "KavorPanelArea", &info, GTypeFlags(0));
  }
  return type;
}

// The desktop's settings of a schema, when the schema is installed and has the key.
GSettings* desktopSettings(const char* schemaId, const char* key) {
  // GSettings aborts the process when a schema is not installed or a key that is read does not
  // exist, so both are checked before the settings object is made. The caller owns the result, and
  // null means the desktop has no such setting.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
  if (!schema) return nullptr;
  const bool known = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  return known ? g_settings_new(schemaId) : nullptr;
}

// Flips a rectangle from GDK's top-left origin to a bottom-left one. With a height of 1080, a work
// area at y 30 that is 1050 high gets y 1080 - (30 + 1050) = 0.
kavor::Rect toOurs(const GdkRectangle& r, double height) {
  return kavor::Rect(r.x, height - (r.y + r.height), r.width, r.height);
}

}  // namespace

namespace kavor {

// Asks the X server itself. No value means the question does not apply, because the window is not
// realized or is not an X11 window; the caller then needs another test.
std::optional<bool> hasInputFocus(GtkWidget* toplevel) {
  GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  if (!window || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window ours = GDK_WINDOW_XID(window);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // Up from the focus window (GDK gives the focus to a child of its toplevels) to the root.
  while (focus != None && focus != PointerRoot) {
    if (focus == ours) return true;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    focus = parent;
  }
  return false;
}

// The environment is read at the first call and the answer stays fixed for the life of the
// process, so the choice between grab and focus cannot change while a panel is up.
bool besideWayland() {
  static const bool answer = [] {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland != nullptr && *wayland != '\0';
  }();
  return answer;
}

void presentWithKeyboard(GtkWidget* toplevel) {
  // Realizing creates the GdkWindow without showing it, so the server time can be asked for and
  // the user time set before the window is mapped.
  gtk_widget_realize(toplevel);
  GdkWindow* window = gtk_widget_get_window(toplevel);
  const bool onX = window != nullptr && GDK_IS_X11_WINDOW(window);
  // A real server time matters on X: window managers compare it with the user's last action and
  // may refuse focus to a request that looks older.
  const guint32 now = onX ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
  if (!gtk_widget_get_visible(toplevel)) {
    // Mapped with that user time, a window manager focuses it as it shows it.
    if (onX) gdk_x11_window_set_user_time(window, now);
    gtk_widget_show(toplevel);
  }
  // And asks for the focus (the window manager's activation, else the input focus itself).
  gtk_window_present_with_time(GTK_WINDOW(toplevel), now);
}

// ----- the layer -----------------------------------------------------------------------

GtkWindowLayer::GtkWindowLayer() {
  // Without a display no monitor signals are connected, and the methods below cope with that case
  // themselves. Every connection is recorded with its instance so the destructor can undo it.
  GdkDisplay* display = gdk_display_get_default();
  auto screensChanged = +[](gpointer, gpointer, gpointer self) { static_cast<GtkWindowLayer*>(self)->notifyScreens(); };
  if (display) {
    signals_.push_back({display, g_signal_connect(display, "monitor-added", G_CALLBACK(screensChanged), this)});
    signals_.push_back({display, g_signal_connect(display, "monitor-removed", G_CALLBACK(screensChanged), this)});
    // Monitors moved or resized, and a new window scale (which changes every logical size).
    if (GdkScreen* screen = gdk_display_get_default_screen(display)) {
      auto monitorsChanged = +[](GdkScreen*, gpointer self) { static_cast<GtkWindowLayer*>(self)->notifyScreens(); };
      signals_.push_back({screen, g_signal_connect(screen, "monitors-changed", G_CALLBACK(monitorsChanged), this)});
    }
  }
  // Contrast can come from the desktop's setting or from the theme's name, so changes of either
  // one notify the same observers.
  contrastSettings_ = desktopSettings("org.gnome.desktop.a11y.interface", "high-contrast");
  if (contrastSettings_)
    signals_.push_back({contrastSettings_, g_signal_connect(contrastSettings_, "changed::high-contrast",
                                                            G_CALLBACK(+[](GSettings*, gchar*, gpointer self) {
                                                              static_cast<GtkWindowLayer*>(self)->notifyContrast();
                                                            }),
                                                            this)});
  // Read on demand by screenReaderRunning; no handler is connected to it.
  screenReaderSettings_ = desktopSettings("org.gnome.desktop.a11y.applications", "screen-reader-enabled");
  if (GtkSettings* settings = gtk_settings_get_default())
    signals_.push_back({settings, g_signal_connect(settings, "notify::gtk-theme-name",
                                                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                                                     static_cast<GtkWindowLayer*>(self)->notifyContrast();
                                                   }),
                                                   this)});
}

GtkWindowLayer::~GtkWindowLayer() {
  // Handlers go before the settings objects are released, because the recorded instances must
  // still be alive here.
  for (const auto& [instance, id] : signals_)
    if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
  // Removing a source also deletes its Timer through the destroy callback; that callback leaves
  // the map alone, so the loop stays valid.
  for (const auto& [id, source] : timers_) g_source_remove(source);
  if (contrastSettings_) g_object_unref(contrastSettings_);
  if (screenReaderSettings_) g_object_unref(screenReaderSettings_);
}

std::unique_ptr<PanelWindow> GtkWindowLayer::makePanel() { return std::make_unique<GtkPanel>(*this); }

// Gives the lowest bottom edge of all monitors, the line from which y is counted upwards. Monitors
// 1080 high at y 0 and 1440 high at y 200 give 1640. It is computed afresh at each call because
// monitors can change.
double GtkWindowLayer::arrangementHeight() const {
  GdkDisplay* display = gdk_display_get_default();
  double bottom = 0;
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    bottom = std::max(bottom, static_cast<double>(g.y + g.height));
  }
  return bottom;
}

std::vector<Screen> GtkWindowLayer::screens() const {
  std::vector<Screen> result;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return result;
  const double height = arrangementHeight();
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle frame, work;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &work);
    result.push_back({toOurs(frame, height), toOurs(work, height)});
  }
  return result;
}

// Finds the scale of the monitor that holds a device pixel, by multiplying each logical frame by
// its own scale. A monitor at x 1920, 1920 wide, with scale 2 covers pixels 3840 up to but not
// including 7680, so a shared edge belongs to one monitor. A pixel outside them all takes the
// primary monitor's scale, then the first one's, then 1.
int GtkWindowLayer::scaleAt(const Point& pixel) const {
  GdkDisplay* display = gdk_display_get_default();
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const double s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    if (pixel.x >= g.x * s && pixel.x < (g.x + g.width) * s && pixel.y >= g.y * s && pixel.y < (g.y + g.height) * s)
      return static_cast<int>(s);
  }
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && n > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

// The scale is that of the monitor under the rectangle's top-left corner, even if it reaches onto
// another. With scale 2 and a height of 1080, pixels at (200, 100) sized 400 by 300 become x 100,
// y 1080 - 400 / 2 = 880, 200 wide and 150 high.
Rect GtkWindowLayer::fromDevicePixels(const Rect& pixels) const {
  if (gdk_display_get_default() == nullptr) return WindowLayer::fromDevicePixels(pixels);
  const Rect r = pixels.standardized();
  const double scale = scaleAt(r.origin);
  return Rect(r.minX() / scale, arrangementHeight() - r.maxY() / scale, r.width() / scale, r.height() / scale);
}

std::optional<Screen> GtkWindowLayer::mainScreen() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // GDK may name no primary monitor, so the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  const double height = arrangementHeight();
  GdkRectangle frame, work;
  gdk_monitor_get_geometry(monitor, &frame);
  gdk_monitor_get_workarea(monitor, &work);
  return Screen{toOurs(frame, height), toOurs(work, height)};
}

Point GtkWindowLayer::mouseLocation() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return {static_cast<double>(x), arrangementHeight() - y};
}

bool GtkWindowLayer::increasesContrast() const {
  if (contrastSettings_ && g_settings_get_boolean(contrastSettings_, "high-contrast")) return true;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gchar* theme = nullptr;
  // The property is returned as a copy, which has to be freed.
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  const bool high = theme && g_strrstr(theme, "HighContrast") != nullptr;
  g_free(theme);
  return high;
}

// Contrast and screen observers draw their ids from one counter, so an id occurs in one map at
// most and removeObserver can try both.
WindowLayer::ObserverId GtkWindowLayer::observeContrast(std::function<void()> changed) {
  const ObserverId id = nextObserver_++;
  contrastObservers_.emplace(id, std::move(changed));
  return id;
}

WindowLayer::ObserverId GtkWindowLayer::observeScreens(std::function<void()> changed) {
  const ObserverId id = nextObserver_++;
  screenObservers_.emplace(id, std::move(changed));
  return id;
}

void GtkWindowLayer::removeObserver(ObserverId id) {
  contrastObservers_.erase(id);
  screenObservers_.erase(id);
}

namespace {
void notifyAll(std::map<WindowLayer::ObserverId, std::function<void()>>& observers) {
  // An observer may add or remove observers while it runs, so the loop goes over a copy. One
  // removed during the round is skipped by the check against the live map, and one added during it
  // waits for the next notice.
  auto copy = observers;
  for (auto& [id, changed] : copy)
    if (observers.count(id)) changed();
}
}  // namespace

void GtkWindowLayer::notifyContrast() { notifyAll(contrastObservers_); }
void GtkWindowLayer::notifyScreens() { notifyAll(screenObservers_); }

bool GtkWindowLayer::screenReaderRunning() const {
  return screenReaderSettings_ && g_settings_get_boolean(screenReaderSettings_, "screen-reader-enabled");
}

// Belongs to its GLib source: the destroy callback deletes it, whether the timer fired, was
// cancelled or went with the layer.
struct GtkWindowLayer::Timer {
  GtkWindowLayer* layer;
  TimerId id;
  std::function<void()> work;
};

WindowLayer::TimerId GtkWindowLayer::after(double seconds, std::function<void()> work) {
  const TimerId id = nextTimer_++;
  auto* timer = new Timer{this, id, std::move(work)};
  // Negative delays become 0, and the upper bound of 1e6 seconds gives 1e9 ms, which still fits a
  // guint.
  const guint ms = static_cast<guint>(std::clamp(seconds, 0.0, 1e6) * 1000);
  const guint source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Timer*>(data);
        // The entry goes before the work runs, so a cancel of this id from inside the work finds
        // nothing and does not remove the source that is being dispatched.
        t->layer->timers_.erase(t->id);
        auto work = std::move(t->work);
        if (work) work();
        return G_SOURCE_REMOVE;
      },
      timer, [](gpointer data) { delete static_cast<Timer*>(data); });
  timers_.emplace(id, source);
  return id;
}

// An id that has fired, was cancelled or never existed is ignored. Otherwise the work is dropped
// without being run.
void GtkWindowLayer::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

// ----- a panel -------------------------------------------------------------------------

struct GtkPanel::Fade {
  GtkPanel* panel;
  // The opacity taken off at each tick.
  double step;
  std::function<void()> done;
};

// The drawing area's handlers are connected once here and stay with it when makeWindow moves it to
// another window. The panel starts as an unmanaged popup.
GtkPanel::GtkPanel(GtkWindowLayer& layer) : layer_(layer) {
  area_ = GTK_WIDGET(g_object_new(panelAreaType(), nullptr));
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(drawThunk), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(pressThunk), this);
  gtk_widget_show(area_);
  makeWindow(false);
}

// GTK fixes the kind of a window when it is created, so changing between popup and managed window
// means building a new one. Signals connected to the old window do not follow: GtkPanel::keys
// calls this before it connects its own.
void GtkPanel::makeWindow(bool managed) {
  GtkWidget* old = window_;
  window_ = gtk_window_new(managed ? GTK_WINDOW_TOPLEVEL : GTK_WINDOW_POPUP);
  // Our own reference keeps the pointer valid after gtk_widget_destroy, until it is released
  // explicitly.
  g_object_ref_sink(window_);
  if (managed) {
    // Placed where it asks (a program-given position) and focused by the compositor when
    // shown; no frame, no taskbar or switcher entry, like the popup it stands in for.
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    // A window that cannot be resized takes its size from the size request of its content, which
    // setContentSize sets on the area.
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_title(GTK_WINDOW(window_), accessible_.name.c_str());
  } else {
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
  }
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  gtk_widget_set_app_paintable(window_, TRUE);
  // The visual has to be chosen before the window is realized; only one with alpha, under a
  // compositor, lets the panel be see-through.
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual && gdk_screen_is_composited(screen))
    gtk_widget_set_visual(window_, visual);
  // The input shape needs a GdkWindow, which does not exist before this signal, so a click handler
  // set earlier takes effect on the shape here.
  g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkPanel*>(self)->applyInputShape();
                   }),
                   this);
  if (!old) {
    gtk_container_add(GTK_CONTAINER(window_), area_);
    return;
  }
  // The drawing area moves over, with what was asked of the old window.
  g_object_ref(area_);
  // The old container holds a reference to the area, and removal drops it; the extra reference
  // around the move keeps the area alive.
  gtk_container_remove(GTK_CONTAINER(old), area_);
  gtk_container_add(GTK_CONTAINER(window_), area_);
  g_object_unref(area_);
  // Disconnected first, so that signals sent during the destruction do not reach this panel.
  g_signal_handlers_disconnect_by_data(old, this);
  gtk_widget_destroy(old);
  g_object_unref(old);
  // Opacity, size and position belong to the window and are applied again. An empty frame means
  // that no size has been set yet.
  gtk_widget_set_opacity(window_, alpha_);
  if (frame_.width() > 0 && frame_.height() > 0) setContentSize(frame_.size);
}

GtkPanel::~GtkPanel() {
  // The fade's timer holds a plain pointer to this panel and must not fire once the panel is gone.
  stopFade();
  if (AtkObject* a = accessibleObject()) g_object_set_data(G_OBJECT(a), attributesKey, nullptr);
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

int GtkPanel::drawThunk(GtkWidget* widget, void* context, void* self) {
  auto* panel = static_cast<GtkPanel*>(self);
  auto* cr = static_cast<cairo_t*>(context);
  const Size size{static_cast<double>(gtk_widget_get_allocated_width(widget)),
                  static_cast<double>(gtk_widget_get_allocated_height(widget))};
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (!gdk_screen_is_composited(screen)) {
    // Without a compositor the window cannot be see-through: its corners show a plain
    // background instead.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
    // The background is painted into a group and then laid over the white, so whatever it leaves
    // transparent shows white.
    cairo_push_group(cr);
    PanelLook::paintBackground(cr, size, panel->border_);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
  } else {
    PanelLook::paintBackground(cr, size, panel->border_);
  }
  if (panel->drawing_) {
    // Saved and restored so that changes the drawing makes to the context do not leak out of it.
    cairo_save(cr);
    panel->drawing_(cr, size);
    cairo_restore(cr);
  }
  return TRUE;
}

int GtkPanel::pressThunk(GtkWidget*, void* event, void* self) {
  auto* panel = static_cast<GtkPanel*>(self);
  auto* button = static_cast<GdkEventButton*>(event);
  // On a double click GDK sends an extra event of another type besides the two presses; skipping
  // it makes the handler run twice, not three times. With no handler the press goes on to the
  // handlers connected later, such as the one that starts a file drag.
  if (button->type != GDK_BUTTON_PRESS || !panel->click_) return FALSE;
  auto click = panel->click_;  // the handler may replace itself
  click({button->x, button->y});
  return TRUE;
}

void GtkPanel::applyInputShape() {
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (!gdkWindow) return;
  if (click_) {
    // A null region removes the shape, so the whole window takes clicks again.
    gdk_window_input_shape_combine_region(gdkWindow, nullptr, 0, 0);
  } else {
    // An empty input shape: clicks go to whatever lies below.
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdkWindow, empty, 0, 0);
    cairo_region_destroy(empty);
  }
}

void GtkPanel::setContentSize(const Size& size) {
  // Fractions round up so the content is not cut: 120.2 becomes 121. The upper limit is applied
  // before the cast, which keeps the value within int, and a window is at least 1 by 1. The frame
  // keeps the size as asked.
  const int width = std::max(1, static_cast<int>(std::ceil(std::min(size.width, 30000.0))));
  const int height = std::max(1, static_cast<int>(std::ceil(std::min(size.height, 30000.0))));
  frame_.size = size;
  // The request alone would let a popup grow but not shrink, so the window is resized as well.
  gtk_widget_set_size_request(area_, width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  setOrigin(frame_.origin);  // the top edge moves with the height
}

void GtkPanel::setOrigin(const Point& origin) {
  frame_.origin = origin;
  // The origin is the bottom-left corner, but GTK places a window by its top. With an arrangement
  // of 1080 and an origin y of 100, a height of 40 puts the top at 940 and a height of 60 at 920.
  const double top = layer_.arrangementHeight() - (origin.y + frame_.height());
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(std::clamp(origin.x, -1e6, 1e6))),
                  static_cast<int>(std::lround(std::clamp(top, -1e6, 1e6))));
}

void GtkPanel::setAlpha(double alpha) {
  // A running fade would overwrite the new value at its next tick.
  stopFade();
  alpha_ = alpha;
  gtk_widget_set_opacity(window_, alpha);
}

// Removing the source deletes the Fade, so the done callback of an interrupted fade is not called.
void GtkPanel::stopFade() {
  if (fade_) g_source_remove(fade_);
  fade_ = 0;
}

// Fades from the current opacity, not from full. Half a second gives steps of 0.02 / 0.5 = 0.04,
// about 25 ticks for an opaque panel. A zero or negative duration gives a step of 1, so the fade
// ends at the first tick and done still runs from the main loop, not from this call.
void GtkPanel::fadeOut(double seconds, std::function<void()> done) {
  stopFade();
  constexpr double frame = 0.02;
  auto* fade = new Fade{this, frame / std::max(seconds, frame), std::move(done)};
  fade_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(frame * 1000),
      [](gpointer data) -> gboolean {
        auto* f = static_cast<Fade*>(data);
        GtkPanel* panel = f->panel;
        panel->alpha_ = std::max(0.0, panel->alpha_ - f->step);
        gtk_widget_set_opacity(panel->window_, panel->alpha_);
        if (panel->alpha_ > 0) return G_SOURCE_CONTINUE;
        // Cleared before done runs, so that done may set the opacity or start another fade without
        // removing the source being dispatched. The panel is not used after done.
        panel->fade_ = 0;
        auto done = std::move(f->done);
        if (done) done();
        return G_SOURCE_REMOVE;
      },
      fade, [](gpointer data) { delete static_cast<Fade*>(data); });
}

void GtkPanel::orderFront() {
  gtk_widget_show(window_);
  if (GdkWindow* w = gtk_widget_get_window(window_)) gdk_window_raise(w);
  gtk_widget_queue_draw(area_);
}

void GtkPanel::orderOut() { gtk_widget_hide(window_); }

bool GtkPanel::isVisible() const { return gtk_widget_get_visible(window_); }

void GtkPanel::setBorder(bool on) {
  border_ = on;
  gtk_widget_queue_draw(area_);
}

void GtkPanel::setNeedsDisplay() { gtk_widget_queue_draw(area_); }

void GtkPanel::setClickHandler(std::function<void(const Point&)> handler) {
  click_ = std::move(handler);
  // Having a handler or not decides whether the window takes clicks, so the shape is updated with
  // it; an empty handler lets them through.
  applyInputShape();
}

AtkObject* GtkPanel::accessibleObject() const { return gtk_widget_get_accessible(area_); }

void GtkPanel::setAccessible(const Accessible& accessible) {
  // Kept because makeWindow titles a later managed window with this name.
  accessible_ = accessible;
  AtkObject* a = accessibleObject();
  if (!a) return;
  switch (accessible.role) {
    case Accessible::Role::notification: atk_object_set_role(a, ATK_ROLE_NOTIFICATION); break;
    case Accessible::Role::panel: atk_object_set_role(a, ATK_ROLE_PANEL); break;
    case Accessible::Role::none: atk_object_set_role(a, ATK_ROLE_UNKNOWN); break;
  }
  // A change of name can be spoken by a screen reader, so an unchanged name is not set again.
  if (std::strcmp(atk_object_get_name(a) ? atk_object_get_name(a) : "", accessible.name.c_str()) != 0)
    atk_object_set_name(a, accessible.name.c_str());
  // Replacing the data frees the previous map through its delete callback.
  // panelAccessibleAttributes reads it from here.
  g_object_set_data_full(G_OBJECT(a), attributesKey, new Attributes(accessible.attributes),
                         [](gpointer data) { delete static_cast<Attributes*>(data); });
  atk_object_set_name(gtk_widget_get_accessible(window_), accessible.name.c_str());
  // A window the compositor manages is listed by its title (the window list, screen readers).
  if (gtk_window_get_window_type(GTK_WINDOW(window_)) == GTK_WINDOW_TOPLEVEL)
    gtk_window_set_title(GTK_WINDOW(window_), accessible.name.c_str());
}

void GtkPanel::announce(const std::string& text) {
  // The text also becomes the stored name, so a window made later carries it.
  accessible_.name = text;
  AtkObject* a = accessibleObject();
  if (!a) return;
  // A name change of a live region (or a notification being shown) is what screen readers speak.
  atk_object_set_name(a, text.c_str());
  g_signal_emit_by_name(a, "visible-data-changed");
}

// Runs a nested main loop until the user answers, so timers and signal handlers go on running
// before this returns. The message is passed as an argument to "%s", which keeps a percent sign in
// it from being read as a format.
std::optional<size_t> GtkWindowLayer::runAlert(const Alert& alert) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                             alert.firstIsDestructive ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s", alert.message.c_str());
  if (!alert.informative.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informative.c_str());
  }
  std::vector<std::string> buttons = alert.buttons;
  if (buttons.empty()) buttons.push_back("OK");
  // GTK lays a dialog's buttons out from the left in the order they are added; the first
  // (default) button goes last, at the right edge, as GTK dialogs place it.
  for (size_t i = buttons.size(); i-- > 0;) {
    // The response id is the button's index in the alert. For "Delete" and "Cancel", Cancel is
    // added first with id 1, then Delete with id 0, so the answer does not depend on the layout.
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
    if (i == 0 && alert.firstIsDestructive) {
      gtk_style_context_add_class(gtk_widget_get_style_context(button), "destructive-action");
    }
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  gtk_window_set_title(GTK_WINDOW(dialog), "Kavor");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_present(GTK_WINDOW(dialog));
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // GTK's own responses, such as closing the dialog, are negative and mean that no button was
  // chosen.
  if (response < 0 || static_cast<size_t>(response) >= buttons.size()) return std::nullopt;
  return static_cast<size_t>(response);
}

}  // namespace kavor

// The GTK side of a panel that takes the keyboard and hands out file drags: the picture
// preview. The panel grabs the keyboard while it is shown as the key panel (our own windows
// take keys directly, never through an input-method context), and a press that moves more
// than 4 points with the button down drags the file the panel names as "text/uri-list".
//
// The grab may fail when the panel appears: the picture shortcut that opened it holds the
// keyboard through its own passive grab until its key is released, and another program may
// hold a grab for a moment. The panel then tries again every 20 ms for as long as it is shown,
// so that no key typed while it is up reaches the program behind it once the grab can be had
// (while the shortcut's grab holds, keys go to that grab and reach no program either).
//
// Beside a Wayland desktop an X grab holds nothing: the compositor sends the keys to the
// window it focuses, and Xwayland grants our grab while the keys keep going to the Wayland
// program. There the panel is a window the compositor manages (GtkPanel::makeWindow) and asks
// for the focus when it is shown, again every 20 ms until it has it; the compositor gives
// the focus back to the program when the panel is hidden.
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>

#include "platform/desktop/gtk_windows.h"
#include "platform/input/evdev_keys.h"

namespace kavor {

namespace {

// The window has the keyboard: Xwayland's input focus, or GTK's word for it where the panel
// stands on the Wayland display itself (no Xwayland).
bool focused(GtkWidget* window) {
  return hasInputFocus(window).value_or(gtk_window_is_active(GTK_WINDOW(window)));
}

}  // namespace

struct GtkPanel::Keys {
  GtkPanel* panel = nullptr;
  std::function<bool(const KeyEvent&)> key;
  std::function<std::optional<std::string>(const Point&)> fileAt;
  bool connected = false;
  bool wanted = false;  // shown as the key panel: it takes the keyboard as soon as it can
  bool held = false;    // the grab holds (beside Wayland: the focus came)
  unsigned retry = 0;  // the timer that tries the grab again
  bool pressed = false;
  bool dragging = false;
  EvdevKeys::AltKeys alts;
  Point press;
  std::string uri;

  // Takes the keyboard for the panel's window, or tries again shortly. Beside Wayland it
  // looks whether the focus came, and asks for it again (`ask`) when it did not.
  void take(bool ask = true) {
    if (!wanted || held) return stopTrying();
    GtkWidget* window = panel->window();
    GdkWindow* w = gtk_widget_get_window(window);
    if (besideWayland()) {
      if (focused(window)) {
        held = true;
        return stopTrying();
      }
      if (ask && w && gdk_window_is_viewable(w)) presentWithKeyboard(window);
    } else {
      GdkSeat* seat = w ? gdk_display_get_default_seat(gdk_window_get_display(w)) : nullptr;
      if (seat && gdk_window_is_viewable(w) &&
          gdk_seat_grab(seat, w, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr, nullptr) ==
              GDK_GRAB_SUCCESS) {
        held = true;
        return stopTrying();
      }
    }
    if (!retry) {
      retry = g_timeout_add(20, [](gpointer self) -> gboolean {
        auto* k = static_cast<Keys*>(self);
        k->retry = 0;
        k->take();
        return G_SOURCE_REMOVE;
      }, this);
    }
  }
  void stopTrying() {
    if (retry) g_source_remove(retry);
    retry = 0;
  }
  void ungrab() {
    wanted = false;
    stopTrying();
    if (!held) return;
    held = false;
    if (besideWayland()) return;  // no grab: the compositor moves the focus on
    if (GdkDisplay* display = gdk_display_get_default()) {
      if (GdkSeat* seat = gdk_display_get_default_seat(display)) gdk_seat_ungrab(seat);
    }
  }
  ~Keys() { ungrab(); }
};

GtkPanel::Keys& GtkPanel::keys() {
  if (!keys_) {
    keys_ = std::make_shared<Keys>();
    keys_->panel = this;
  }
  Keys& k = *keys_;
  if (!k.connected) {
    k.connected = true;
    if (besideWayland()) makeWindow(true);
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
    gtk_widget_add_events(window_, GDK_KEY_PRESS_MASK);
    g_signal_connect(window_, "key-release-event", G_CALLBACK((+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (p->keys_ && event->hardware_keycode >= 8)
                         p->keys_->alts.note(event->hardware_keycode - 8u, event->state, false);
                       return FALSE;
                     })),
                     this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (!p->keys_) return FALSE;
                       const uint32_t evdev = event->hardware_keycode >= 8 ? event->hardware_keycode - 8 : 0;
                       p->keys_->alts.note(evdev, event->state, true);
                       if (!p->keys_->key) return FALSE;
                       auto ev = EvdevKeys::windowKeyEvent(evdev, static_cast<uint32_t>(event->state), p->keys_->alts);
                       if (!ev) return FALSE;
                       auto handler = p->keys_->key;  // the handler may close the panel
                       return handler(*ev) ? TRUE : FALSE;
                     })),
                     this);
    g_signal_connect(window_, "hide", G_CALLBACK((+[](GtkWidget*, gpointer self) {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (p->keys_) p->keys_->ungrab();
                     })),
                     this);
    // A grab taken from the panel (its window unmapped, another grab of this process) is
    // taken back while the panel is still the key panel.
    g_signal_connect(window_, "grab-broken-event", G_CALLBACK((+[](GtkWidget*, GdkEventGrabBroken* e, gpointer self) -> gboolean {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (p->keys_ && e->keyboard) {
                         p->keys_->held = false;
                         p->keys_->take();
                       }
                       return FALSE;
                     })),
                     this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (p->keys_ && e->button == 1) {
                         p->keys_->pressed = true;
                         p->keys_->dragging = false;
                         p->keys_->press = Point{e->x, e->y};
                       }
                       return FALSE;
                     })),
                     this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (p->keys_) p->keys_->pressed = false;
                       return FALSE;
                     })),
                     this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK((+[](GtkWidget* widget, GdkEventMotion* e, gpointer self) -> gboolean {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (!p->keys_ || !p->keys_->pressed || p->keys_->dragging || !p->keys_->fileAt) return FALSE;
                       Keys& k = *p->keys_;
                       if (std::hypot(e->x - k.press.x, e->y - k.press.y) <= 4) return FALSE;
                       k.dragging = true;
                       k.pressed = false;
                       auto fileAt = k.fileAt;
                       auto file = fileAt(k.press);
                       if (!file) return TRUE;
                       gchar* uri = g_filename_to_uri(std::filesystem::absolute(*file).c_str(), nullptr, nullptr);
                       k.uri = uri ? uri : "";
                       g_free(uri);
                       GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
                       gtk_target_list_add_uri_targets(targets, 0);
                       gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(e),
                                                       static_cast<int>(k.press.x), static_cast<int>(k.press.y));
                       gtk_target_list_unref(targets);
                       return TRUE;
                     })),
                     this);
    g_signal_connect(area_, "drag-data-get",
                     G_CALLBACK((+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (!p->keys_ || p->keys_->uri.empty()) return;
                       gchar* uris[] = {const_cast<gchar*>(p->keys_->uri.c_str()), nullptr};
                       gtk_selection_data_set_uris(data, uris);
                     })),
                     this);
    g_signal_connect(area_, "drag-end", G_CALLBACK((+[](GtkWidget*, GdkDragContext*, gpointer self) {
                       auto* p = static_cast<GtkPanel*>(self);
                       if (p->keys_) p->keys_->dragging = false;
                     })),
                     this);
  }
  return k;
}

void GtkPanel::setKeyHandler(std::function<bool(const KeyEvent&)> handler) { keys().key = std::move(handler); }

void GtkPanel::setDragSource(std::function<std::optional<std::string>(const Point&)> fileAt) {
  keys().fileAt = std::move(fileAt);
}

void GtkPanel::makeKey() {
  Keys& k = keys();
  k.wanted = true;
  if (besideWayland()) {
    presentWithKeyboard(window_);
    gtk_widget_queue_draw(area_);
    k.take(false);
  } else {
    orderFront();
    k.take();
  }
}

bool GtkPanel::isKey() const {
  if (!keys_ || !keys_->wanted || !isVisible()) return false;
  // Beside Wayland the focus itself: the user may have given it to another window since.
  if (besideWayland()) return focused(window_);
  return keys_->held;
}

}  // namespace kavor

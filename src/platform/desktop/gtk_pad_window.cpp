/*
 * Shows a document view in a GTK 3 utility window: the view is a set of callbacks, and GTK's draw,
 * key, mouse, scroll and focus events become calls of them. A drawing area fills the window above
 * a row of icon buttons, and its accessible object reads the text and selection through the same
 * callbacks. Window frames measure y upwards from the bottom of the screen arrangement, so y is
 * flipped on the way to and from GTK. One event handler for the process closes undo steps once GTK
 * has handled an event.
 */
#include "platform/desktop/gtk_pad_window.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/input/evdev_keys.h"

// The view: a drawing area whose accessible object is a text area answering ATK's text
// interface from the window's view.
extern "C" {
// GObject casts pointers between a type and its parent, so the parent's struct must be the first
// member, here and in the three structs below.
typedef struct {
  GtkWidgetAccessible parent;
} KavorPadAccessible;
typedef struct {
  GtkWidgetAccessibleClass parent_class;
} KavorPadAccessibleClass;
typedef struct {
  GtkDrawingArea parent;
} KavorPadArea;
typedef struct {
  GtkDrawingAreaClass parent_class;
} KavorPadAreaClass;
}

namespace {

// The drawing area carries its window under this key; the constructor sets the entry and the
// destructor clears it.
const char* const windowKey = "kavor-pad-window";

// A screen reader can hold the accessible object longer than the widget or the window lives, so
// null is a normal answer, and the callers then fall back to an empty text or range.
const kavor::GtkPadWindow* owner(AtkText* text) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  if (!widget) return nullptr;
  return static_cast<const kavor::GtkPadWindow*>(g_object_get_data(G_OBJECT(widget), windowKey));
}

// Each call builds the whole text anew, so the functions below fetch it once and work on that
// copy.
std::string viewText(AtkText* text) {
  const auto* window = owner(text);
  return window && window->view().text ? window->view().text() : std::string();
}

// The character (code point) offset of a UTF-16 offset in a UTF-8 text, clamped to the text.
gint charOffset(const std::string& utf8, int64_t utf16) {
  gint chars = 0;
  int64_t units = 0;
  for (size_t i = 0; i < utf8.size() && units < utf16;) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A four-byte character takes two UTF-16 units, any other one. For "a", an emoji and "b",
    // offset 3 gives 2 characters; offset 2, inside the emoji's pair, also gives 2, as a character
    // once begun is counted whole.
    units += n == 4 ? 2 : 1;
    i += n;
    ++chars;
  }
  return chars;
}

// The part of a UTF-8 text between two character offsets (end -1: to the end).
gchar* slice(const std::string& utf8, gint start, gint end) {
  const glong count = g_utf8_strlen(utf8.c_str(), static_cast<gssize>(utf8.size()));
  start = std::clamp<gint>(start, 0, static_cast<gint>(count));
  if (end < 0 || end > count) end = static_cast<gint>(count);
  // A reversed range becomes an empty one; otherwise the length below would be negative and turn
  // into a huge gsize.
  if (end < start) end = start;
  // Offsets count characters, not bytes: 1 to 3 in "héllo" copies the three bytes of "él". The
  // caller frees the copy.
  const gchar* from = g_utf8_offset_to_pointer(utf8.c_str(), start);
  const gchar* to = g_utf8_offset_to_pointer(utf8.c_str(), end);
  return g_strndup(from, static_cast<gsize>(to - from));
}

kavor::Utf16Range viewSelection(AtkText* text) {
  const auto* window = owner(text);
  return window && window->view().selection ? window->view().selection() : kavor::Utf16Range(0, 0);
}

// Fills ATK's function table. ATK counts characters while the view counts UTF-16 units, so
// positions go through charOffset on their way out. Returned strings are newly allocated and
// belong to the caller.
void textInterfaceInit(gpointer iface, gpointer) {
  auto* t = static_cast<AtkTextIface*>(iface);
  t->get_text = [](AtkText* text, gint start, gint end) -> gchar* { return slice(viewText(text), start, end); };
  t->get_character_count = [](AtkText* text) -> gint {
    const std::string s = viewText(text);
    return static_cast<gint>(g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())));
  };
  t->get_character_at_offset = [](AtkText* text, gint offset) -> gunichar {
    const std::string s = viewText(text);
    gchar* c = slice(s, offset, offset + 1);
    // At the end of the text the slice is empty, and 0 is answered.
    const gunichar u = *c ? g_utf8_get_char(c) : 0;
    g_free(c);
    return u;
  };
  t->get_caret_offset = [](AtkText* text) -> gint {
    const auto r = viewSelection(text);
    if (!r.found()) return 0;
    return charOffset(viewText(text), r.end());
  };
  t->get_n_selections = [](AtkText* text) -> gint {
    const auto r = viewSelection(text);
    // A bare caret has length 0 and is no selection; get_selection makes the same test, so the two
    // answers agree.
    return r.found() && r.length > 0 ? 1 : 0;
  };
  t->get_selection = [](AtkText* text, gint n, gint* start, gint* end) -> gchar* {
    const auto r = viewSelection(text);
    if (n != 0 || !r.found() || r.length <= 0) {
      *start = *end = 0;
      return nullptr;
    }
    const std::string s = viewText(text);
    *start = charOffset(s, r.location);
    *end = charOffset(s, r.end());
    return slice(s, *start, *end);
  };
}

// A GType name can be registered only once in a process, so the static keeps the type for later
// windows.
GType padAccessibleType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(KavorPadAccessibleClass);
    info.instance_size = sizeof(KavorPadAccessible);
    info.class_init = [](gpointer klass, gpointer) {
      ATK_OBJECT_CLASS(klass)->initialize = [](AtkObject* object, gpointer data) {
        // Overriding initialize replaces GTK's version, so it is called here first. The parent
        // class exists as long as this subclass does, so peeking at it needs no reference.
        auto* parent = ATK_OBJECT_CLASS(g_type_class_peek(GTK_TYPE_WIDGET_ACCESSIBLE));
        parent->initialize(object, data);
        atk_object_set_role(object, ATK_ROLE_TEXT);
      };
      ATK_OBJECT_CLASS(klass)->ref_state_set = [](AtkObject* object) -> AtkStateSet* {
        auto* parent = ATK_OBJECT_CLASS(g_type_class_peek(GTK_TYPE_WIDGET_ACCESSIBLE));
        // The parent returns a reference of the caller's own; the two states are added to that set
        // and it is passed on.
        AtkStateSet* set = parent->ref_state_set(object);
        atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
        atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        return set;
      };
    };
    type = g_type_register_static(GTK_TYPE_WIDGET_ACCESSIBLE, "KavorPadAccessible", &info, GTypeFlags(0));
    GInterfaceInfo text{textInterfaceInit, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
  }
  return type;
}

GType padAreaType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(KavorPadAreaClass);
    info.class_init = [](gpointer klass, gpointer) {
      // GTK makes a widget's accessible object from the type set on its class. That type must
      // derive from the accessible type of the parent widget, which is why the accessible above
      // extends GtkWidgetAccessible.
      gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), padAccessibleType());
    };
    info.instance_size = sizeof(KavorPadArea);
    type = g_type_register_static(GTK_TYPE_DRAWING_AREA, "KavorPadArea", &info, GTypeFlags(0));
  }
  return type;
}

// Serves only to estimate the view's height before GTK has allocated it, and must follow the
// margins and the button height set below.
constexpr double rowHeight = 32;  // 20-point buttons with 6 points above and below

// The undo managers of the pad windows alive (main thread only).
std::vector<kavor::UndoManager*>& undoManagers() {
  static std::vector<kavor::UndoManager*> managers;
  return managers;
}

// Every GDK event of the process: GTK handles it, then the undo managers close the step the
// event opened, so that what one key, click, menu command or button registers is one step.
void handleEvent(GdkEvent* event, gpointer) {
  // This handler takes the place of GTK's own, so without this call no widget would receive an
  // event.
  gtk_main_do_event(event);
  const std::vector<kavor::UndoManager*> managers = undoManagers();  // the event may end a window
  for (kavor::UndoManager* m : managers) {
    // The event, or the endEvent of an earlier manager, may have destroyed a window. A copied
    // pointer is therefore used only while the live list still holds it.
    if (std::find(undoManagers().begin(), undoManagers().end(), m) != undoManagers().end()) m->endEvent();
  }
}

// GDK has a single event handler per process. It is set with the first window and stays; while no
// window is alive it just passes events to GTK.
void endUndoStepsAfterEachEvent() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  gdk_event_handler_set(handleEvent, nullptr, nullptr);
}

}  // namespace

namespace kavor {

// A button of the row, with its press tracked for the drag of a file.
struct GtkPadWindow::Button {
  // A Button's address is the data of its widget's signal handlers, so those are disconnected
  // before it is deleted.
  GtkPadWindow* window;
  WindowButton described;
  GtkWidget* widget = nullptr;
  bool pressed = false;
  // Makes the click handler skip the action once after a drag; the next press clears it too.
  bool dragged = false;
  double startX = 0, startY = 0;
  // Outlives the motion handler that fills it, because the receiving program asks for the data
  // later.
  std::string uri;
};

GtkPadWindow::GtkPadWindow(GtkWindowLayer& layer) : layer_(layer) {
  undo_.setGroupsByEvent(true);
  // Registered by address, so the destructor must take it out before undo_ is gone.
  undoManagers().push_back(&undo_);
  endUndoStepsAfterEachEvent();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK holds toplevel windows itself; this extra reference keeps the pointer valid through
  // gtk_widget_destroy until the destructor's unref.
  g_object_ref_sink(window_);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
  gtk_window_stick(GTK_WINDOW(window_));  // on every workspace
  gtk_window_set_default_size(GTK_WINDOW(window_), 560, 340);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  area_ = GTK_WIDGET(g_object_new(padAreaType(), nullptr));
  g_object_set_data(G_OBJECT(area_), windowKey, this);
  gtk_widget_set_can_focus(area_, TRUE);
  // GTK emits query-tooltip only for widgets with this flag.
  gtk_widget_set_has_tooltip(area_, TRUE);
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  // A drawing area receives just the input events it asks for. Motion is asked for only while
  // button 1 is down, since it serves dragging alone.
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK |
                                   GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK);
  gtk_box_pack_start(GTK_BOX(column), area_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_widget_set_halign(row_, GTK_ALIGN_END);
  gtk_widget_set_margin_top(row_, 6);
  gtk_widget_set_margin_bottom(row_, 6);
  gtk_widget_set_margin_end(row_, 12);
  gtk_box_pack_start(GTK_BOX(column), row_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  // Shows the contents but not the window, which stays hidden until makeKeyAndOrderFront.
  gtk_widget_show_all(column);

  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(onPress), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(onScroll), this);
  g_signal_connect(area_, "query-tooltip", G_CALLBACK(onTooltip), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(onAllocate), this);
  // Keys are taken at the window, before GTK's default handler passes them to the focused widget.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(onKey), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocus), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
}

GtkPadWindow::~GtkPadWindow() {
  // The order matters: the undo list and the accessible object's link let go first, then the
  // signal handlers, so that destroying the widgets calls nothing back into a window that is
  // ending. The Buttons are deleted after their widgets.
  std::erase(undoManagers(), &undo_);
  g_object_set_data(G_OBJECT(area_), windowKey, nullptr);
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  for (Button* b : buttons_) g_signal_handlers_disconnect_by_data(b->widget, b);
  if (menu_) gtk_widget_destroy(menu_);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  for (Button* b : buttons_) delete b;
}

void GtkPadWindow::setTitle(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

std::string GtkPadWindow::title() const {
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  // GTK gives null until a title has been set.
  return t ? t : "";
}

AtkObject* GtkPadWindow::accessibleView() const { return gtk_widget_get_accessible(area_); }

void GtkPadWindow::setViewLabel(const std::string& label) {
  label_ = label;
  if (AtkObject* a = accessibleView()) atk_object_set_name(a, label.c_str());
}

void GtkPadWindow::setButtons(std::vector<WindowButton> buttons) {
  // Buttons keep their widgets when only their texts and actions change.
  while (buttons_.size() > buttons.size()) {
    // Surplus buttons are taken from the end, so the others keep their index for the comparison
    // below.
    Button* b = buttons_.back();
    buttons_.pop_back();
    g_signal_handlers_disconnect_by_data(b->widget, b);
    gtk_widget_destroy(b->widget);
    delete b;
  }
  for (size_t i = 0; i < buttons.size(); ++i) {
    Button* b = nullptr;
    // The icon and the drag handlers are fixed when the widget is made, so a change of the icon,
    // or of whether there is a file to drag, needs a new widget.
    if (i < buttons_.size() && buttons_[i]->described.icon == buttons[i].icon &&
        static_cast<bool>(buttons_[i]->described.dragFile) == static_cast<bool>(buttons[i].dragFile)) {
      b = buttons_[i];
    } else {
      if (i < buttons_.size()) {
        g_signal_handlers_disconnect_by_data(buttons_[i]->widget, buttons_[i]);
        gtk_widget_destroy(buttons_[i]->widget);
        delete buttons_[i];
      }
      b = new Button{this, buttons[i], nullptr, false, false, 0, 0, {}};
      b->widget = gtk_button_new_from_icon_name(buttons[i].icon.c_str(), GTK_ICON_SIZE_MENU);
      gtk_button_set_relief(GTK_BUTTON(b->widget), GTK_RELIEF_NONE);
      gtk_widget_set_size_request(b->widget, 22, 20);
      // A click on a button thus leaves the keyboard focus in the text.
      gtk_widget_set_can_focus(b->widget, FALSE);
      gtk_box_pack_start(GTK_BOX(row_), b->widget, FALSE, FALSE, 0);
      // Packing appends the widget. When the second of three buttons is replaced, the new one
      // arrives at index 2 and is moved to 1.
      gtk_box_reorder_child(GTK_BOX(row_), b->widget, static_cast<gint>(i));
      g_signal_connect(b->widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         auto* button = static_cast<Button*>(data);
                         if (button->dragged) {
                           button->dragged = false;
                           return;
                         }
                         // Copied before the call, because the action may lead to setButtons,
                         // which overwrites or deletes the Button that holds it.
                         auto action = button->described.action;
                         if (action) action();
                       }),
                       b);
      if (buttons[i].dragFile) {
        gtk_widget_add_events(b->widget, GDK_BUTTON1_MOTION_MASK);
        g_signal_connect(b->widget, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                           auto* button = static_cast<Button*>(data);
                           if (e->button == 1 && e->type == GDK_BUTTON_PRESS) {
                             button->pressed = true;
                             button->dragged = false;
                             // Screen coordinates, as in the motion handler's measurement. The
                             // handler returns FALSE so that GtkButton still sees the press and
                             // can make a click of it.
                             button->startX = e->x_root;
                             button->startY = e->y_root;
                           }
                           return FALSE;
                         }),
                         b);
        g_signal_connect(b->widget, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer data) -> gboolean {
                           static_cast<Button*>(data)->pressed = false;
                           return FALSE;
                         }),
                         b);
        g_signal_connect(b->widget, "motion-notify-event", G_CALLBACK(+[](GtkWidget* w, GdkEventMotion* e, gpointer data) -> gboolean {
                           auto* button = static_cast<Button*>(data);
                           if (!button->pressed) return FALSE;
                           // A drag begins beyond a distance of 4: a move by (4, 0) can still
                           // become a click, one by (3, 3), about 4.24, is a drag.
                           if (std::hypot(e->x_root - button->startX, e->y_root - button->startY) <= 4) return FALSE;
                           button->pressed = false;
                           button->dragged = true;  // the release after a drag is no click
                           // The file is asked for when a drag begins, not at the press, so a
                           // plain click does not request one.
                           auto file = button->described.dragFile ? button->described.dragFile() : std::nullopt;
                           if (!file) {
                             button->window->beep();
                             return TRUE;
                           }
                           // Gives null for a path that is not absolute, for instance; this then
                           // ends in a beep like a missing file.
                           gchar* uri = g_filename_to_uri(file->c_str(), nullptr, nullptr);
                           button->uri = uri ? uri : "";
                           g_free(uri);
                           if (button->uri.empty()) {
                             button->window->beep();
                             return TRUE;
                           }
                           GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
                           gtk_target_list_add_uri_targets(targets, 0);
                           gtk_drag_begin_with_coordinates(w, targets, GDK_ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(e),
                                                           static_cast<gint>(e->x), static_cast<gint>(e->y));
                           // The drag holds a reference of its own to the list.
                           gtk_target_list_unref(targets);
                           return TRUE;
                         }),
                         b);
        using DataGet = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
        DataGet dataGet = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
          auto* button = static_cast<Button*>(self);
          // GTK copies the URIs into the selection, so this null-terminated array may be local.
          gchar* uris[] = {const_cast<gchar*>(button->uri.c_str()), nullptr};
          gtk_selection_data_set_uris(data, uris);
        };
        g_signal_connect(b->widget, "drag-data-get", G_CALLBACK(dataGet), b);
      }
      // Needed for each new button, since the constructor's show_all ran before it existed.
      gtk_widget_show(b->widget);
      if (i < buttons_.size()) {
        buttons_[i] = b;
      } else {
        buttons_.push_back(b);
      }
    }
    // The handlers read these fields when an event comes, so a kept widget gets its new action and
    // file without being reconnected.
    b->described = buttons[i];
    gtk_widget_set_tooltip_text(b->widget, buttons[i].toolTip.c_str());
    if (AtkObject* a = gtk_widget_get_accessible(b->widget)) atk_object_set_name(a, buttons[i].label.c_str());
  }
}

void GtkPadWindow::setMinimumSize(const Size& size) {
  GdkGeometry hints{};
  // Rounded up so that the window never gets smaller than asked: 320.2 becomes 321.
  hints.min_width = static_cast<gint>(std::ceil(size.width));
  hints.min_height = static_cast<gint>(std::ceil(size.height));
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void GtkPadWindow::setFrame(const Rect& frame) {
  const Rect f = frame.standardized();
  // The cap comes before the conversion, so a huge width cannot overflow the int; GTK needs a size
  // of at least 1.
  const int w = std::max(1, static_cast<int>(std::lround(std::min(f.width(), 30000.0))));
  const int h = std::max(1, static_cast<int>(std::lround(std::min(f.height(), 30000.0))));
  // Stored before GTK moves the window: frame() answers it while the window is hidden, and
  // onConfigure compares against it to tell whether anything changed.
  frame_ = Rect(f.minX(), f.minY(), w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  // GTK wants the distance from the top. In an arrangement 1080 high, a frame at y 100 with height
  // 340 gets top 1080 - 440 = 640.
  const double top = layer_.arrangementHeight() - (f.minY() + h);
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(std::clamp(f.minX(), -1e6, 1e6))),
                  static_cast<int>(std::lround(std::clamp(top, -1e6, 1e6))));
}

Rect GtkPadWindow::frame() const {
  // While hidden, the window answers its last stored frame instead of asking GTK for a position.
  if (!gtk_widget_get_visible(window_)) return frame_;
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  // The reverse of setFrame: top 640 and height 340 in 1080 give y 100 again.
  return Rect(x, layer_.arrangementHeight() - (y + h), w, h);
}

Size GtkPadWindow::viewSize() const {
  // Before the first allocation the size is worked out from the frame, less the button row and the
  // separator's 1 point: a height of 340 gives 307.
  if (viewSize_.height > 0) return viewSize_;
  const Rect f = frame();
  return {f.width(), std::max(0.0, f.height() - rowHeight - 1)};
}

std::optional<Rect> GtkPadWindow::buttonFrame(size_t index) const {
  // An unrealized widget has no GDK window to take an origin from.
  if (index >= buttons_.size() || !gtk_widget_get_realized(buttons_[index]->widget)) return std::nullopt;
  GtkWidget* widget = buttons_[index]->widget;
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
  // A button without a window of its own is placed in its parent window's coordinates.
  return Rect(ox + a.x, layer_.arrangementHeight() - (oy + a.y + a.height), a.width, a.height);
}

Point GtkPadWindow::viewOrigin() const {
  GdkWindow* w = gtk_widget_get_window(area_);
  // Answers the view's top left corner with y upwards. Before the area has a GDK window, that is
  // the top left corner of the frame.
  if (!w) {
    const Rect f = frame();
    return {f.minX(), f.maxY()};
  }
  GtkAllocation a;
  gtk_widget_get_allocation(area_, &a);
  int ox = 0, oy = 0;
  gdk_window_get_origin(w, &ox, &oy);
  // The origin of an area with a window of its own is already its corner; only one drawn in its
  // parent's window needs its allocation added.
  if (!gtk_widget_get_has_window(area_)) {
    ox += a.x;
    oy += a.y;
  }
  return {static_cast<double>(ox), layer_.arrangementHeight() - oy};
}

void GtkPadWindow::makeKeyAndOrderFront() {
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
  // Asks for the focus on the GDK window directly, in addition to presenting it.
  if (GdkWindow* w = gtk_widget_get_window(window_)) gdk_window_focus(w, GDK_CURRENT_TIME);
  gtk_widget_grab_focus(area_);
  gtk_widget_queue_draw(area_);
}

void GtkPadWindow::orderOut() {
  if (!gtk_widget_get_visible(window_)) return;
  // Must be read before hiding, because frame() answers frame_ from then on.
  frame_ = frame();
  gtk_widget_hide(window_);
  // The view hears of the lost focus here; a focus-out that follows finds key_ already false and
  // does not tell it again.
  if (key_) {
    key_ = false;
    if (view_.keyChanged) view_.keyChanged(false);
  }
}

bool GtkPadWindow::isVisible() const { return gtk_widget_get_visible(window_); }

bool GtkPadWindow::isKey() const {
  if (!isVisible()) return false;
  // On X11 the input focus itself: the pad key's own grab reads as a focus-out to GTK.
  if (auto focus = hasInputFocus(window_)) return *focus;
  // Where the input focus cannot be read, either our own record or GTK's active state is enough.
  return key_ || gtk_window_is_active(GTK_WINDOW(window_));
}

void GtkPadWindow::setNeedsDisplay() { gtk_widget_queue_draw(area_); }

void GtkPadWindow::setNeedsDisplay(const Rect& r) {
  // The extra 1 covers what rounding the origin down uncovers: x 10.6 with width 5 ends at 15.6,
  // and 10 plus 6 reaches 16.
  gtk_widget_queue_draw_area(area_, static_cast<int>(std::floor(r.minX())), static_cast<int>(std::floor(r.minY())),
                             static_cast<int>(std::ceil(r.width())) + 1, static_cast<int>(std::ceil(r.height())) + 1);
}

void GtkPadWindow::textChanged() {
  AtkObject* a = accessibleView();
  if (!a) return;
  g_signal_emit_by_name(a, "visible-data-changed");
  // The caret's offset in characters needs the whole text: only worked out for a running
  // screen reader, so a long pad stays quick to type in.
  if (!layer_.screenReaderRunning()) return;
  const std::string text = view_.text ? view_.text() : std::string();
  const Utf16Range r = view_.selection ? view_.selection() : Utf16Range(0, 0);
  const int64_t caret = r.found() ? charOffset(text, r.end()) : 0;
  // Typing and selecting can both end here, so the signal is sent only when the offset differs
  // from the last one sent.
  if (caret != lastCaret_) {
    lastCaret_ = caret;
    g_signal_emit_by_name(a, "text-caret-moved", static_cast<gint>(caret));
  }
}

void GtkPadWindow::beep() { gtk_widget_error_bell(window_); }

int GtkPadWindow::onDraw(GtkWidget*, void* context, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  auto* cr = static_cast<cairo_t*>(context);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_restore(cr);
  // The white ground is already painted. The view gets only the clip's bounds to redraw, and the
  // save and restore keep its changes of state from leaking out.
  if (w->view_.draw) {
    cairo_save(cr);
    w->view_.draw(cr, Rect(x1, y1, x2 - x1, y2 - y1));
    cairo_restore(cr);
  }
  return TRUE;
}

int GtkPadWindow::onKey(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  auto* key = static_cast<GdkEventKey*>(event);
  // Codes are lowered by 8 to evdev's below, and a smaller one would wrap around to a huge number.
  if (key->hardware_keycode < 8) return FALSE;
  // Noted before the returns below, so that releases and the modifier keys themselves reach the
  // record that windowKeyEvent consults.
  w->alts_.note(key->hardware_keycode - 8u, key->state, key->type == GDK_KEY_PRESS);
  if (key->type != GDK_KEY_PRESS || key->is_modifier || !w->view_.keyDown) return FALSE;
  auto mapped = EvdevKeys::windowKeyEvent(key->hardware_keycode - 8u, key->state, w->alts_);
  if (!mapped) return FALSE;
  mapped->type = KeyEvent::Type::keyDown;
  auto keyDown = w->view_.keyDown;  // the handler may close the window
  // TRUE ends the handling; a key the view declines goes on to GTK.
  return keyDown(*mapped) ? TRUE : FALSE;
}

int GtkPadWindow::onPress(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  auto* e = static_cast<GdkEventButton*>(event);
  const Point p{e->x, e->y};
  gtk_widget_grab_focus(w->area_);
  if (gdk_event_triggers_context_menu(reinterpret_cast<GdkEvent*>(e))) {
    // A second quick click also brings double-press events; only the plain press opens a menu, and
    // the others are swallowed.
    if (e->type == GDK_BUTTON_PRESS) w->popUpMenu(p, e);
    return TRUE;
  }
  if (e->button != 1) return FALSE;
  int64_t clicks = 1;
  // GTK sends a double click's second press twice, first as a plain press and then as
  // GDK_2BUTTON_PRESS, so the view is called with 1, 1 and 2.
  if (e->type == GDK_2BUTTON_PRESS) clicks = 2;
  if (e->type == GDK_3BUTTON_PRESS) clicks = 3;
  w->pressed_ = true;
  if (w->view_.mouseDown) w->view_.mouseDown(p, clicks, (e->state & GDK_SHIFT_MASK) != 0);
  return TRUE;
}

int GtkPadWindow::onMotion(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  auto* e = static_cast<GdkEventMotion*>(event);
  // The button is checked in the event's own state, so a motion that arrives without button 1 held
  // selects nothing.
  if (!(e->state & GDK_BUTTON1_MASK) || !w->view_.mouseDragged) return FALSE;
  w->view_.mouseDragged({e->x, e->y});
  return TRUE;
}

int GtkPadWindow::onScroll(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  auto* e = static_cast<GdkEventScroll*>(event);
  if (!w->view_.scrolled) return FALSE;
  constexpr double step = 40;
  double dx = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP:
    case GDK_SCROLL_LEFT: dx = -step; break;
    case GDK_SCROLL_DOWN:
    case GDK_SCROLL_RIGHT: dx = step; break;
    // The view scrolls along one axis, so the larger of the two deltas counts: 0.5 down gives 20,
    // and 1.5 left with 1 down gives -60.
    case GDK_SCROLL_SMOOTH: dx = (std::fabs(e->delta_x) > std::fabs(e->delta_y) ? e->delta_x : e->delta_y) * step; break;
  }
  if (dx != 0) w->view_.scrolled(dx);
  return TRUE;
}

int GtkPadWindow::onTooltip(GtkWidget*, int x, int y, int keyboard, void* tooltip, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  // A tooltip asked for by keyboard has no pointer position to look up.
  if (keyboard || !w->view_.toolTip) return FALSE;
  auto tip = w->view_.toolTip({static_cast<double>(x), static_cast<double>(y)});
  if (!tip || tip->empty()) return FALSE;
  gtk_tooltip_set_text(static_cast<GtkTooltip*>(tooltip), tip->c_str());
  return TRUE;
}

int GtkPadWindow::onFocus(GtkWidget*, void* event, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  const bool in = static_cast<GdkEventFocus*>(event)->in != 0;
  // Repeated focus events with the same state are dropped, so keyChanged reports changes only.
  if (in != w->key_) {
    w->key_ = in;
    if (w->view_.keyChanged) w->view_.keyChanged(in);
  }
  // FALSE lets GTK's own focus handling run as well.
  return FALSE;
}

int GtkPadWindow::onDelete(GtkWidget*, void*, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  w->orderOut();
  // Copied, and called last, because it may destroy this window; nothing after it touches w.
  auto closed = w->view_.closed;
  if (closed) closed();
  return TRUE;  // closing only hides the window
}

int GtkPadWindow::onConfigure(GtkWidget*, void*, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  const Rect now = w->frame();
  // A configure event that repeats the stored frame, such as one that follows setFrame, is not
  // reported as a change.
  if (now != w->frame_) {
    w->frame_ = now;
    if (w->view_.frameChanged) w->view_.frameChanged();
  }
  // GTK's default handler must still run, as it carries out the resize.
  return FALSE;
}

void GtkPadWindow::onAllocate(GtkWidget*, void* allocation, void* self) {
  auto* w = static_cast<GtkPadWindow*>(self);
  auto* a = static_cast<GtkAllocation*>(allocation);
  const Size size{static_cast<double>(a->width), static_cast<double>(a->height)};
  // GTK allocates again on layouts that change no size; the view is told only of a new one.
  if (size == w->viewSize_) return;
  w->viewSize_ = size;
  if (w->view_.resized) w->view_.resized(size);
}

void GtkPadWindow::popUpMenu(const Point& point, void* event) {
  if (!view_.menu) return;
  auto items = view_.menu(point);
  if (items.empty()) return;
  // The previous menu is kept until now, since popping up returns at once and the entries must
  // live until one is chosen.
  if (menu_) gtk_widget_destroy(menu_);
  menu_ = gtk_menu_new();
  gtk_menu_attach_to_widget(GTK_MENU(menu_), area_, nullptr);
  for (auto& item : items) {
    GtkWidget* entry = nullptr;
    if (item.separator) {
      entry = gtk_separator_menu_item_new();
    } else {
      entry = gtk_menu_item_new_with_label(item.title.c_str());
      if (item.action) {
        // The entry's signal owns this heap copy: the closure's destroy function deletes it when
        // the entry goes, whether or not it was chosen.
        auto* action = new std::function<void()>(std::move(item.action));
        g_signal_connect_data(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                (*static_cast<std::function<void()>*>(data))();
                              }),
                              action, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                              GConnectFlags(0));
      } else {
        // An item without an action is shown greyed out.
        gtk_widget_set_sensitive(entry, FALSE);
      }
    }
    gtk_widget_show(entry);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), static_cast<GdkEvent*>(event));
}

}  // namespace kavor

namespace kavor {
// The window goes on calling this layer for the arrangement's height and the screen reader's
// state, so the layer must outlive it.
std::unique_ptr<DocumentWindow> GtkWindowLayer::makeDocumentWindow() { return std::make_unique<GtkPadWindow>(*this); }
}  // namespace kavor

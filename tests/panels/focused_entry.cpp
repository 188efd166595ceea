/*
 * Builds a small GTK client window, gives it the keyboard without a window manager, and reports
 * its text and its caret in screen coordinates. The constructor runs the main loop until focus
 * arrives or iterateUntil gives up, so a test checks hasKeyboard before it types.
 */
#include "panels/focused_entry.h"

namespace kavor {

FocusedEntry::FocusedEntry(int x, int y) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK owns a toplevel itself; this reference of our own keeps window_ valid until the unref that
  // follows gtk_widget_destroy.
  g_object_ref_sink(window_);
  entry_ = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window_), entry_);
  gtk_window_move(GTK_WINDOW(window_), x, y);
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  // X gives the focus only to a window that is viewable, so the mapping comes first.
  iterateUntil([this] { return gtk_widget_get_mapped(window_); });
  // Without a window manager the program gives its window the keyboard itself.
  gdk_window_focus(gtk_widget_get_window(window_), GDK_CURRENT_TIME);
  gtk_widget_grab_focus(entry_);
  iterateUntil([this] { return hasKeyboard(); });
}

FocusedEntry::~FocusedEntry() {
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

// Both are needed: X has focused the window, and the entry is the focused widget inside it.
bool FocusedEntry::hasKeyboard() const {
  return gtk_window_has_toplevel_focus(GTK_WINDOW(window_)) && gtk_widget_has_focus(entry_);
}

GdkRectangle FocusedEntry::caret() const {
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(window_), &originX, &originY);
  int entryX = 0, entryY = 0;
  gtk_widget_translate_coordinates(entry_, window_, 0, 0, &entryX, &entryY);
  int layoutX = 0, layoutY = 0;
  gtk_entry_get_layout_offsets(GTK_ENTRY(entry_), &layoutX, &layoutY);
  PangoLayout* layout = gtk_entry_get_layout(GTK_ENTRY(entry_));
  const int index = gtk_entry_text_index_to_layout_index(
      GTK_ENTRY(entry_), gtk_editable_get_position(GTK_EDITABLE(entry_)));
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout, index, &strong, nullptr);
  // The layout's offsets are in the entry's coordinates, the entry's in the window's.
  return GdkRectangle{originX + entryX + layoutX + PANGO_PIXELS(strong.x),
                      originY + entryY + layoutY + PANGO_PIXELS(strong.y), 1, PANGO_PIXELS(strong.height)};
}

std::string FocusedEntry::text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }

}  // namespace kavor

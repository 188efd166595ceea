/*
 * Asks the clipboard's owner for its list of types first, then fetches the password hint and the
 * plain text only if that list names them. Each wait runs the GLib main loop until the owner
 * answers, so other handlers of this process can run before the call returns.
 */
#include "platform/desktop/gtk_preview_clipboard.h"

#include <gtk/gtk.h>

namespace kavor::GtkClipboardText {

Offer read() {
  Offer offer;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GdkAtom* targets = nullptr;
  gint count = 0;
  if (gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) {
    for (gint i = 0; i < count; ++i) {
      gchar* name = gdk_atom_name(targets[i]);
      if (name) offer.types.emplace_back(name);
      g_free(name);
    }
    g_free(targets);
  }
  bool hasText = false;
  for (const auto& t : offer.types) {
    if (t != "x-kde-passwordManagerHint") continue;
    // Set before the content is fetched, so a hint that is offered but yields no bytes still
    // differs from no hint.
    offer.passwordHint = std::string();
    if (GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(t.c_str(), FALSE))) {
      const guchar* bytes = gtk_selection_data_get_data(data);
      const gint length = gtk_selection_data_get_length(data);
      if (bytes && length > 0) offer.passwordHint = std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
      gtk_selection_data_free(data);
    }
  }
  for (const auto& t : offer.types) {
    hasText = hasText || t == "UTF8_STRING" || t == "STRING" || t == "TEXT" || t.starts_with("text/plain");
  }
  if (hasText) {
    if (gchar* text = gtk_clipboard_wait_for_text(clipboard)) {
      offer.text = text;
      g_free(text);
    }
  }
  return offer;
}

}  // namespace kavor::GtkClipboardText

/*
 * Moves plain text between the pad and the desktop clipboard; a read gives none for absent,
 * oversized or invalid UTF-8 text.
 */
#include "platform/desktop/gtk_pad_pasteboard.h"

#include <gtk/gtk.h>

#include <cstring>

namespace kavor {

std::optional<std::string> GtkPadPasteboard::string() const {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr || !gtk_clipboard_wait_is_text_available(clipboard)) return std::nullopt;
  // GTK hands over a newly allocated string, so each path below must reach g_free.
  gchar* text = gtk_clipboard_wait_for_text(clipboard);
  if (text == nullptr) return std::nullopt;
  std::optional<std::string> result;
  const size_t length = std::strlen(text);
  if (length <= largest && g_utf8_validate(text, static_cast<gssize>(length), nullptr)) result = std::string(text, length);
  g_free(text);
  return result;
}

void GtkPadPasteboard::setString(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return;
  gtk_clipboard_clear(clipboard);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(std::min<size_t>(text.size(), G_MAXINT)));
  // A null target list lets a clipboard manager keep all formats after the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

}  // namespace kavor

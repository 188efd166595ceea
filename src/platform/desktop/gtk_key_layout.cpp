/*
 * Turns a macOS key code into the character its key types unshifted, going through the evdev code
 * and the keymap of the default display.
 */
#include "platform/desktop/gtk_key_layout.h"

#include <gdk/gdk.h>

#include "platform/input/mac_key_codes.h"
#include "platform/text/text.h"

namespace kavor {

std::optional<std::u16string> gtkKeyText(uint16_t macKeyCode) {
  const auto evdev = MacKeyCodes::evdevCode(macKeyCode);
  GdkDisplay* display = gdk_display_get_default();
  if (!evdev || !display) return std::nullopt;
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint n = 0;
  // X key codes are evdev codes plus 8: evdev 30 is looked up as 38.
  if (!gdk_keymap_get_entries_for_keycode(keymap, *evdev + 8u, &keys, &keyvals, &n)) return std::nullopt;
  std::optional<char32_t> chosen;
  for (gint i = 0; i < n; ++i) {
    if (keys[i].level != 0) continue;
    const char32_t c = gdk_keyval_to_unicode(keyvals[i]);
    if (c == 0) continue;
    if (!chosen) chosen = c;
    // With a Cyrillic first group and a Latin second one, the Latin letter wins.
    if (c < 0x80) {
      chosen = c;
      break;
    }
  }
  g_free(keys);
  g_free(keyvals);
  // Control characters (Return, Tab, Escape) are not names.
  if (!chosen || *chosen < 0x20 || *chosen == 0x7f) return std::nullopt;
  return scalarsToUtf16(std::u32string(1, *chosen));
}

}  // namespace kavor

#pragma once
// Display names of keys and shortcuts, for notices, the settings window, the pad's buttons
// and the input menu, written as the desktop writes its own shortcuts (GTK's accelerator
// labels): the modifiers' names joined by "+" in the order Ctrl, Alt, AltGr, Shift, then the
// key's name: "Ctrl+Shift+P", "AltGr+Space". Names GTK translates are given in the interface
// language as GTK's own translations give them ("Maj+Espace" in French).
//
// The modifiers as this system reads them on Linux: control is Ctrl, command is Alt, option is
// AltGr (the third-level key), shift is Shift (see EvdevKeys).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "compose/interface_text.h"
#include "keys/key_combo.h"
#include "platform/input/key_event.h"

namespace kavor::KeyNames {

// Keys named without the keyboard layout (Space, Return, the arrows, the function keys and
// others), by their untranslated label.
const std::map<uint16_t, std::string>& special();

// Translates a key code with the current keyboard layout, without modifiers: the text the
// key types, or none when there is no layout or the key types nothing.
using Layout = std::function<std::optional<std::u16string>(uint16_t keyCode)>;
// Sets the layout the names are read from; an empty function restores the US layout.
void setLayout(Layout layout);

// The key's display name: its special name, else the layout's text for it uppercased, else
// "#" followed by the code in decimal.
std::string key(uint16_t code, Interface::Language language);
// The held modifiers' names, each followed by "+"; empty for none. Caps Lock is never named.
std::string modifiers(KeyState state, Interface::Language language);
// The whole combination's name: the modifiers' names followed by the key's name.
std::string name(const KeyCombo& combo, Interface::Language language);

// The combination in GNOME's accelerator syntax ("<Control><Shift>p", "<Alt>c", "<Control>F5"),
// for GNOME's custom keybindings. GNOME names modifiers, not keys: Alt is <Alt>, and AltGr is
// <Alt> too where the layout leaves the right Alt key a second Alt (GNOME then takes either Alt
// key), <Mod5> (the third-level modifier) where it is AltGr. None for a key GNOME has no name for.
std::optional<std::string> accelerator(const KeyCombo& combo, bool rightAltIsAlt);

// A combination as a menu item's key equivalent: the key text lowercased and the modifier
// flags; none when the key cannot be one (named keys, texts longer than one character).
struct MenuEquivalent {
  std::string key;
  KeyEvent::ModifierFlags modifiers;
  friend bool operator==(const MenuEquivalent&, const MenuEquivalent&) = default;
};
std::optional<MenuEquivalent> menuEquivalent(const KeyCombo& combo);

}  // namespace kavor::KeyNames

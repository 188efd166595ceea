#pragma once
// Display names of keys and shortcuts, for notices, the settings window, the pad's buttons
// and the input menu. A combination is named as its modifier symbols (⌃ ⌥ ⇧ ⌘) followed
// directly by its key's name.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "keys/key_combo.h"
#include "platform/key_event.h"

namespace kavor::KeyNames {

// Keys named without the keyboard layout: Space, the arrows, the function keys and others.
const std::map<uint16_t, std::string>& special();

// Translates a key code with the current keyboard layout, without modifiers: the text the
// key types, or none when there is no layout or the key types nothing.
using Layout = std::function<std::optional<std::u16string>(uint16_t keyCode)>;
// Sets the layout the names are read from; an empty function restores the US layout.
void setLayout(Layout layout);

// The key's display name: its special name, else the layout's text for it uppercased, else
// "#" followed by the code in decimal.
std::string key(uint16_t code);
// The whole combination's name: modifier symbols followed by the key's name.
std::string name(const KeyCombo& combo);

// A combination as a menu item's key equivalent: the key text lowercased and the modifier
// flags; none when the key cannot be one (named keys, texts longer than one character).
struct MenuEquivalent {
  std::string key;
  KeyEvent::ModifierFlags modifiers;
  friend bool operator==(const MenuEquivalent&, const MenuEquivalent&) = default;
};
std::optional<MenuEquivalent> menuEquivalent(const KeyCombo& combo);

}  // namespace kavor::KeyNames

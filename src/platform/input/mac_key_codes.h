#pragma once
// macOS virtual key codes (the numbering the key tables use) and the Linux evdev key codes
// of the same physical keys; an X11 key code is the evdev code plus 8. Also the US
// keyboard's unshifted characters, used to name keys when no layout can be asked.
#include <cstdint>
#include <optional>
#include <string>

namespace kavor::MacKeyCodes {

std::optional<uint16_t> evdevCode(uint16_t macKeyCode);
std::optional<uint16_t> fromEvdevCode(uint16_t evdevCode);
// The character the key types on a US keyboard without modifiers, when it types one.
std::optional<std::u16string> usCharacter(uint16_t macKeyCode);

}  // namespace kavor::MacKeyCodes

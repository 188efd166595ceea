#pragma once
// Key events of the Linux input stack turned into the events the key tables read: evdev key
// codes (an X keycode minus 8, the same whatever the desktop's keyboard layout) become the
// virtual key codes of the same physical key on a US keyboard, and the modifier mask of
// X/IBus becomes the event's modifier flags.
//
// Modifiers: Shift and Lock as they are; Control is control; Alt (Mod1), Super and Meta are
// command, the modifier of application shortcuts, so those keys pass through to the
// application; AltGr (Mod5, ISO level 3) is option, the layouts' second level.
#include <cstdint>
#include <optional>

#include "platform/key_event.h"

namespace kavor::EvdevKeys {

// The virtual key code of an evdev key code; absent for keys with none.
std::optional<uint16_t> virtualKeyCode(uint32_t evdev);
// The evdev key code of a virtual key code (the inverse), for tests and drivers.
std::optional<uint32_t> evdevKeyCode(uint16_t virtualKey);

// X/IBus modifier mask bits.
inline constexpr uint32_t shiftMask = 1u << 0;
inline constexpr uint32_t lockMask = 1u << 1;
inline constexpr uint32_t controlMask = 1u << 2;
inline constexpr uint32_t mod1Mask = 1u << 3;
inline constexpr uint32_t mod4Mask = 1u << 6;
inline constexpr uint32_t mod5Mask = 1u << 7;
inline constexpr uint32_t superMask = 1u << 26;
inline constexpr uint32_t hyperMask = 1u << 27;
inline constexpr uint32_t metaMask = 1u << 28;
inline constexpr uint32_t releaseMask = 1u << 30;

KeyEvent::ModifierFlags modifierFlags(uint32_t state);
// The whole event; absent for a key with no virtual key code.
std::optional<KeyEvent> keyEvent(uint32_t evdev, uint32_t state);

}  // namespace kavor::EvdevKeys

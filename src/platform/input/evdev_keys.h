#pragma once
// Key events of the Linux input stack turned into the events the key tables read: evdev key
// codes (an X keycode minus 8, the same whatever the desktop's keyboard layout) become the
// virtual key codes of the same physical key on a US keyboard, and the modifier mask of
// X/IBus becomes the event's modifier flags.
//
// Modifiers, one mapping for the key road, the global hot keys, the shortcut recorder and the
// key names alike:
// - Shift and Lock as they are; Ctrl is control.
// - AltGr is option, the key tables' option layer: the third-level modifier (Mod5) of layouts
//   that make the right Alt key AltGr, and the right Alt key itself on layouts that leave it a
//   second Alt (the US one gives it Mod1, like the left Alt): `AltKeys` tells the two apart.
// - Alt (the left Alt key, Mod1) is command, the modifier of application shortcuts, so Alt
//   shortcuts pass through to the application. On the key road Super (Mod4) is command too,
//   so the desktop's and the application's shortcuts with it pass as well; the hot keys and the
//   recorder never take it.
#include <cstdint>
#include <optional>

#include "platform/input/key_event.h"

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

// The evdev codes of the two Alt keys.
inline constexpr uint32_t leftAlt = 56;
inline constexpr uint32_t rightAlt = 100;

// Which Alt keys are down, as the key events one window or input context receives tell it.
struct AltKeys {
  bool left = false;
  bool right = false;
  // Notes a key press or release, modifier keys included. A press of any other key with no
  // Alt modifier in its state forgets both (their release went to another window).
  void note(uint32_t evdev, uint32_t state, bool pressed);
};

// The modifier flags of an X/IBus state; `alts` tells whether Mod1 comes from the right Alt
// key (option) or the left one (command). With no Alt key noted, Mod1 is command.
KeyEvent::ModifierFlags modifierFlags(uint32_t state, const AltKeys& alts = {});
// The whole event; absent for a key with no virtual key code.
std::optional<KeyEvent> keyEvent(uint32_t evdev, uint32_t state, const AltKeys& alts = {});
// A key event in one of our own windows (the pad, the picture preview): as `keyEvent`, but
// the editing shortcuts of Linux programs, Ctrl (with or without Shift) and A, C, V, X, Y, Z
// or W, read as command with that letter, as Alt with it does.
std::optional<KeyEvent> windowKeyEvent(uint32_t evdev, uint32_t state, const AltKeys& alts = {});

}  // namespace kavor::EvdevKeys

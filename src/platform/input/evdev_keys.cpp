#include "platform/input/evdev_keys.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace kavor::EvdevKeys {

namespace {

// evdev code → virtual key code, by physical position.
constexpr std::pair<uint32_t, uint16_t> kKeys[] = {
    {1, 53},    // Escape
    {2, 18},    {3, 19},   {4, 20},   {5, 21},  {6, 23},  {7, 22},  {8, 26},  {9, 28},  {10, 25}, {11, 29},
    {12, 27},   // minus
    {13, 24},   // equal
    {14, 51},   // Backspace (Delete)
    {15, 48},   // Tab
    {16, 12},   {17, 13},  {18, 14},  {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31}, {25, 35},
    {26, 33},   // [
    {27, 30},   // ]
    {28, 36},   // Return
    {29, 59},   // left Control
    {30, 0},    {31, 1},   {32, 2},   {33, 3},  {34, 5},  {35, 4},  {36, 38}, {37, 40}, {38, 37},
    {39, 41},   // ;
    {40, 39},   // '
    {41, 50},   // `
    {42, 56},   // left Shift
    {43, 42},   // backslash
    {44, 6},    {45, 7},   {46, 8},   {47, 9},  {48, 11}, {49, 45}, {50, 46},
    {51, 43},   // ,
    {52, 47},   // .
    {53, 44},   // /
    {54, 60},   // right Shift
    {55, 67},   // keypad *
    {56, 58},   // left Alt
    {57, 49},   // Space
    {58, 57},   // Caps Lock
    {59, 122},  {60, 120}, {61, 99},  {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100}, {67, 101}, {68, 109},
    {71, 89},   {72, 91},  {73, 92},  {74, 78},  {75, 86}, {76, 87}, {77, 88}, {78, 69},
    {79, 83},   {80, 84},  {81, 85},  {82, 82},  {83, 65},
    {86, 10},   // the key beside left Shift on ISO keyboards
    {87, 103},  // F11
    {88, 111},  // F12
    {96, 76},   // keypad Enter
    {97, 62},   // right Control
    {98, 75},   // keypad /
    {100, 61},  // right Alt
    {102, 115}, // Home
    {103, 126}, // Up
    {104, 116}, // Page Up
    {105, 123}, // Left
    {106, 124}, // Right
    {107, 119}, // End
    {108, 125}, // Down
    {109, 121}, // Page Down
    {110, 114}, // Insert (Help)
    {111, 117}, // forward Delete
    {117, 81},  // keypad =
    {125, 55},  // left Super (Command)
    {126, 54},  // right Super
};

}  // namespace

std::optional<uint16_t> virtualKeyCode(uint32_t evdev) {
  for (const auto& [e, v] : kKeys) {
    if (e == evdev) return v;
  }
  return std::nullopt;
}

std::optional<uint32_t> evdevKeyCode(uint16_t virtualKey) {
  for (const auto& [e, v] : kKeys) {
    if (v == virtualKey) return e;
  }
  return std::nullopt;
}

void AltKeys::note(uint32_t evdev, uint32_t state, bool pressed) {
  if (evdev == leftAlt) {
    left = pressed;
  } else if (evdev == rightAlt) {
    right = pressed;
  } else if (pressed && !(state & (mod1Mask | mod5Mask))) {
    left = right = false;
  }
}

KeyEvent::ModifierFlags modifierFlags(uint32_t state, const AltKeys& alts) {
  using F = KeyEvent::ModifierFlags;
  KeyEvent::ModifierFlags flags;
  if (state & shiftMask) flags.rawValue |= F::shift;
  if (state & lockMask) flags.rawValue |= F::capsLock;
  if (state & controlMask) flags.rawValue |= F::control;
  // The toolkits add the virtual modifier bits of the keys on a real modifier: Meta usually
  // shares Mod1 with Alt (and would make AltGr read as Alt too), Hyper shares Mod4 with
  // Super. Only Super's bit is read besides the real ones.
  if (state & (mod4Mask | superMask)) flags.rawValue |= F::command;
  if (state & mod5Mask) flags.rawValue |= F::option;
  if (state & mod1Mask) {
    // Mod1 from the right Alt key is AltGr on a layout that leaves that key a second Alt.
    if (alts.right) flags.rawValue |= F::option;
    if (alts.left || !alts.right) flags.rawValue |= F::command;
  }
  return flags;
}

std::optional<KeyEvent> keyEvent(uint32_t evdev, uint32_t state, const AltKeys& alts) {
  auto code = virtualKeyCode(evdev);
  if (!code) return std::nullopt;
  KeyEvent event;
  event.type = (state & releaseMask) ? KeyEvent::Type::keyUp : KeyEvent::Type::keyDown;
  event.keyCode = *code;
  event.modifierFlags = modifierFlags(state, alts);
  return event;
}

std::optional<KeyEvent> windowKeyEvent(uint32_t evdev, uint32_t state, const AltKeys& alts) {
  auto event = keyEvent(evdev, state, alts);
  if (!event) return event;
  using F = KeyEvent::ModifierFlags;
  const uint64_t held = event->modifierFlags.rawValue & (F::shift | F::control | F::option | F::command);
  // Virtual key codes of A, C, V, X, Y, Z and W.
  constexpr uint16_t editing[] = {0, 8, 9, 7, 16, 6, 13};
  const bool isEditing = std::find(std::begin(editing), std::end(editing), event->keyCode) != std::end(editing);
  if (isEditing && (held == F::control || held == (F::control | F::shift)))
    event->modifierFlags.rawValue = (event->modifierFlags.rawValue & ~F::control) | F::command;
  return event;
}

}  // namespace kavor::EvdevKeys

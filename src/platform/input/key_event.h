#pragma once
// A key event as the platform reports it: key down, key up or a change of the modifier
// keys, with the virtual key code (macOS numbering; an input backend maps its own codes to
// these at the edge) and the raw modifier flags at their platform bit positions.
#include <cstdint>

namespace kavor {

struct KeyEvent {
  enum class Type : uint8_t { keyDown, keyUp, flagsChanged };

  // The device-independent modifier flags of an event, at their platform bit positions.
  struct ModifierFlags {
    static constexpr uint64_t capsLock = uint64_t{1} << 16;
    static constexpr uint64_t shift = uint64_t{1} << 17;
    static constexpr uint64_t control = uint64_t{1} << 18;
    static constexpr uint64_t option = uint64_t{1} << 19;
    static constexpr uint64_t command = uint64_t{1} << 20;
    static constexpr uint64_t numericPad = uint64_t{1} << 21;
    static constexpr uint64_t help = uint64_t{1} << 22;
    static constexpr uint64_t function = uint64_t{1} << 23;

    uint64_t rawValue = 0;

    constexpr bool contains(uint64_t flags) const { return (rawValue & flags) == flags; }
    friend constexpr bool operator==(ModifierFlags, ModifierFlags) = default;
  };

  Type type = Type::keyDown;
  uint16_t keyCode = 0;
  ModifierFlags modifierFlags;
};

}  // namespace kavor

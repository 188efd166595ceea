#pragma once
// The text a key types in the desktop's keyboard layout, for naming keys: the key's
// unmodified symbol in the first layout group that types ASCII there (else the first group).
#include <cstdint>
#include <optional>
#include <string>

namespace kavor {

// `macKeyCode` is a macOS virtual key code; none when the key has no X key, no symbol or
// types no character. GTK must be initialised.
std::optional<std::u16string> gtkKeyText(uint16_t macKeyCode);

}  // namespace kavor

#pragma once
// The input source chosen in GNOME's settings (org.gnome.desktop.input-sources): the first of
// "mru-sources" (GNOME keeps the current one first), else the first of "sources".
#include <optional>
#include <string>

namespace kavor::GnomeInputSources {

// The IBus engine of the chosen source; none when the chosen source is a keyboard layout,
// when nothing is chosen, or where GNOME's settings are not installed.
std::optional<std::string> chosenIbusEngine();

}  // namespace kavor::GnomeInputSources

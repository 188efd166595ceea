#pragma once
// The per-application rules of the input controller for a client's identity, which is a
// macOS bundle identifier or, on this desktop, the client program's name as IBus reports it
// ("gnome-terminal-server", "soffice.bin", …). The macOS table is kept as it is; the Linux
// program names stand beside it.
#include <optional>
#include <set>
#include <string>

namespace kavor::ClientApps {

// Terminal programs on the Linux desktop.
const std::set<std::string>& linuxTerminals();
// Linux programs that do not report their text to an input method.
const std::set<std::string>& linuxWithoutText();
// Linux programs built on the Chromium engine (browsers and Electron applications).
const std::set<std::string>& linuxChromium();

bool isTerminal(const std::optional<std::string>& identity);
bool reportsText(const std::optional<std::string>& identity);

// Whether a client is built on Chromium.
class Chromium {
 public:
  static bool contains(const std::optional<std::string>& identity);
};

}  // namespace kavor::ClientApps

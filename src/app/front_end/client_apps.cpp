/*
 * Answers per-application questions by combining the shared Apps rules with tables of Linux
 * program names. Names must match exactly, including case.
 */
#include "app/front_end/client_apps.h"

#include "compose/apps.h"

namespace kavor::ClientApps {

const std::set<std::string>& linuxTerminals() {
  static const std::set<std::string> set = {
      "gnome-terminal-server", "gnome-terminal", "kgx", "konsole", "xterm", "uxterm", "urxvt", "rxvt",
      "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "terminator", "tilix", "kitty",
      "alacritty", "wezterm-gui", "foot", "st", "sakura", "guake", "tilda", "yakuake", "ghostty",
  };
  return set;
}

// Terminals are left out here, because reportsText checks their table as well.
const std::set<std::string>& linuxWithoutText() {
  static const std::set<std::string> set = {"soffice", "soffice.bin", "libreoffice"};
  return set;
}

const std::set<std::string>& linuxChromium() {
  static const std::set<std::string> set = {
      "chrome", "google-chrome", "chromium", "chromium-browser", "brave", "brave-browser", "msedge",
      "microsoft-edge", "vivaldi-bin", "opera", "electron", "code", "slack", "discord", "signal-desktop",
      "obsidian", "teams-for-linux",
  };
  return set;
}

// Either source is enough. An absent identity is left to Apps alone.
bool isTerminal(const std::optional<std::string>& identity) {
  return Apps::isTerminal(identity) || (identity && linuxTerminals().count(*identity) > 0);
}

// Here Apps can refuse but not overrule the Linux tables: "soffice.bin" gives false whatever Apps
// says, and so does "kitty".
bool reportsText(const std::optional<std::string>& identity) {
  if (!Apps::reportsText(identity)) return false;
  return !(identity && (linuxTerminals().count(*identity) > 0 || linuxWithoutText().count(*identity) > 0));
}

// An absent identity counts as not Chromium.
bool Chromium::contains(const std::optional<std::string>& identity) {
  // The desktop has no registry of application bundles to look into, so the program names
  // are the whole answer.
  return identity && linuxChromium().count(*identity) > 0;
}

}  // namespace kavor::ClientApps

#pragma once
// The user's folders, mapped to their XDG places. Tests point everything at a
// temporary home with `setHomeForTesting`.
#include <filesystem>
#include <optional>

namespace kavor {

class Paths {
 public:
  // The bundle identifier that names the application's support folder.
  static constexpr const char* bundleIdentifier = "zz.tesk.inputmethod.kavor";

  static std::filesystem::path home();
  // $XDG_DATA_HOME, else ~/.local/share. The user's Library and Application Support folders.
  static std::filesystem::path dataHome();
  static std::filesystem::path library() { return dataHome(); }
  static std::filesystem::path applicationSupport() { return dataHome(); }
  // The application's own support folder, <data>/Application Support/<bundle identifier>:
  // the Library folder the application keeps its files in is the data folder, and its
  // Application Support folder a folder of that name inside it (update/files/kept.h names the rest).
  static std::filesystem::path supportFolder() { return dataHome() / "Application Support" / bundleIdentifier; }
  // $XDG_CONFIG_HOME, else ~/.config (the autostart folder lies in it).
  static std::filesystem::path configHome();
  static std::filesystem::path inputMethods() { return dataHome() / "Input Methods"; }
  static std::filesystem::path fonts() { return dataHome() / "fonts"; }
  // `xdg-user-dir PICTURES` as configured in user-dirs.dirs, else ~/Pictures.
  static std::filesystem::path pictures();
  // The user's runtime folder of this program (`runtimeFolder`), or "tmp" in the test home.
  // Absent when no such folder can be had.
  static std::optional<std::filesystem::path> temporary();
  // The per-user folder of the program's sockets, locks and temporary files: a real folder of
  // this user, mode 0700, made when missing. $XDG_RUNTIME_DIR/kavor; without XDG_RUNTIME_DIR,
  // /tmp/kavor-<uid>. Another user can make that name first in /tmp: where it is not such a
  // folder of ours, the folder is <cache>/kavor-runtime-<host> in the user's cache folder
  // ($XDG_CACHE_HOME, else ~/.cache) instead. Every program of the user (the application, a
  // shortcut's command line, the services) finds the same folder without asking another: the
  // first of the two that is already ours, else the first that can be made ours. Absent when
  // neither can be had.
  static std::optional<std::filesystem::path> runtimeFolder();

  // Every place derives from `home` (XDG variables are ignored) until cleared with nullopt.
  static void setHomeForTesting(std::optional<std::filesystem::path> home);
};

}  // namespace kavor

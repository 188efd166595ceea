#include "platform/files/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

namespace kavor {

namespace {

std::mutex gLock;
std::optional<std::filesystem::path> gTestHome;

std::optional<std::filesystem::path> testHome() {
  std::lock_guard lock(gLock);
  return gTestHome;
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// A folder that exists, is a real folder (not a link), belongs to us and has mode 0700.
bool ownPrivateFolder(const std::filesystem::path& p) {
  ::mkdir(p.c_str(), 0700);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(p.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

void Paths::setHomeForTesting(std::optional<std::filesystem::path> home) {
  std::lock_guard lock(gLock);
  gTestHome = std::move(home);
}

std::filesystem::path Paths::home() {
  if (auto t = testHome()) return *t;
  if (auto h = env("HOME")) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

std::filesystem::path Paths::dataHome() {
  if (auto t = testHome()) return *t / ".local" / "share";
  if (auto x = env("XDG_DATA_HOME"); x && std::filesystem::path(*x).is_absolute()) return *x;
  return home() / ".local" / "share";
}

std::filesystem::path Paths::configHome() {
  if (auto t = testHome()) return *t / ".config";
  if (auto x = env("XDG_CONFIG_HOME"); x && std::filesystem::path(*x).is_absolute()) return *x;
  return home() / ".config";
}

std::filesystem::path Paths::pictures() {
  std::filesystem::path h = home();
  if (!testHome()) {
    std::filesystem::path config = env("XDG_CONFIG_HOME").value_or((h / ".config").string());
    std::ifstream in(std::filesystem::path(config) / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = "XDG_PICTURES_DIR=\"";
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.rfind("$HOME/", 0) == 0) return h / value.substr(6);
      if (value.rfind("/", 0) == 0) return value;
    }
  }
  return h / "Pictures";
}

std::optional<std::filesystem::path> Paths::temporary() {
  if (auto t = testHome()) {
    auto p = *t / "tmp";
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return ownPrivateFolder(p) ? std::optional(p) : std::nullopt;
  }
  if (auto r = env("XDG_RUNTIME_DIR")) {
    std::filesystem::path p = std::filesystem::path(*r) / "kavor";
    if (ownPrivateFolder(p)) return p;
  }
  std::filesystem::path p = "/tmp/kavor-" + std::to_string(::getuid());
  if (ownPrivateFolder(p)) return p;
  return std::nullopt;
}

}  // namespace kavor

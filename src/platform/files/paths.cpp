#include "platform/files/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// What a name in a shared folder is to us, seen without following a link.
enum class Place { ours, missing, notOurs };

// Ours: a real folder (not a link) of this user that no one else may enter. A folder of ours
// that others may enter or write to may hold what another user put there: it is not ours.
// Owner bits missing on a folder of ours are put back.
Place placeOf(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT ? Place::missing : Place::notOurs;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) return Place::notOurs;
  if ((st.st_mode & 0700) != 0700 && ::chmod(p.c_str(), 0700) != 0) return Place::notOurs;
  return Place::ours;
}

// Makes the folder when it is missing; whether it is then ours.
bool makeOurs(const std::filesystem::path& p) {
  if (placeOf(p) == Place::missing && ::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return placeOf(p) == Place::ours;
}

// The machine's name as a file name (a home folder may be shared by several machines).
std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string out;
  for (const char* c = name; *c != '\0' && out.size() < 64; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' ||
                       *c == '_' || (*c == '.' && !out.empty());
    out += plain ? *c : '_';
  }
  return out.empty() ? "localhost" : out;
}

std::filesystem::path cacheHome() {
  if (auto t = testHome()) return *t / ".cache";
  if (auto x = env("XDG_CACHE_HOME"); x && std::filesystem::path(*x).is_absolute()) return *x;
  return Paths::home() / ".cache";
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
    std::filesystem::create_directories(*t, ec);
    return makeOurs(p) ? std::optional(p) : std::nullopt;
  }
  return runtimeFolder();
}

std::optional<std::filesystem::path> Paths::runtimeFolder() {
  if (auto r = env("XDG_RUNTIME_DIR"); r && std::filesystem::path(*r).is_absolute()) {
    std::filesystem::path p = std::filesystem::path(*r) / "kavor";
    if (makeOurs(p)) return p;
  }
  // The expected name in /tmp, and the name in the user's own folders where another user holds
  // the first. The first already ours wins, so that a program started later agrees with the
  // one that made its folder even when the other user's folder has gone meanwhile.
  const std::filesystem::path shared = "/tmp/kavor-" + std::to_string(::getuid());
  const std::filesystem::path own = cacheHome() / ("kavor-runtime-" + hostName());
  if (placeOf(shared) == Place::ours) return shared;
  if (placeOf(own) == Place::ours) return own;
  if (makeOurs(shared)) return shared;
  std::error_code ec;
  std::filesystem::create_directories(own.parent_path(), ec);
  if (makeOurs(own)) return own;
  return std::nullopt;
}

}  // namespace kavor

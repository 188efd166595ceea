#include "picture/font_registration.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <signal.h>
#include <sys/stat.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files/paths.h"

namespace kavor {

namespace {

// The private files written for font data, removed at exit. Made on first use and never
// destroyed: the exit handler that reads the list is registered once the list exists, and a
// list that static destruction could end first would leave every file behind.
struct Copies {
  std::mutex lock;
  std::vector<std::filesystem::path> files;
};

void removeCopies();

Copies& copies() {
  static Copies* const made = [] {
    auto* list = new Copies;
    std::atexit(removeCopies);
    return list;
  }();
  return *made;
}

pid_t copyOwner(const std::string& name);

void removeCopies() {
  Copies& c = copies();
  std::lock_guard guard(c.lock);
  // Only this process's own: a child forked after a registration exits with the list too.
  for (const auto& f : c.files)
    if (copyOwner(f.filename().string()) == ::getpid()) ::unlink(f.c_str());
  c.files.clear();
}

// The process id in a copy's name "font-<pid>-<n>.ttf"; 0 for any other name.
pid_t copyOwner(const std::string& name) {
  if (!name.starts_with("font-") || !name.ends_with(".ttf")) return 0;
  const std::string middle = name.substr(5, name.size() - 9);
  const size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size() || dash > 9) return 0;
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view all(middle);
  if (!digits(all.substr(0, dash)) || !digits(all.substr(dash + 1))) return 0;
  return static_cast<pid_t>(std::stol(middle.substr(0, dash)));
}

// Removes the copies that processes which no longer run left in `folder` (killed, or ended
// without running their exit handlers). Only regular files of the copies' names go.
void sweepCopiesOfEndedProcesses(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = copyOwner(it->path().filename().string());
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(it->path().c_str());
  }
}

FcConfig* currentConfig() {
  static bool ready = FcInit();
  (void)ready;
  return FcConfigGetCurrent();
}

}  // namespace

bool FontRegistration::addFiles(const std::vector<std::filesystem::path>& files) {
  FcConfig* config = currentConfig();
  bool all = true;
  for (const auto& f : files) {
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(f.c_str()))) all = false;
  }
  return all;
}

bool FontRegistration::isFont(std::span<const uint8_t> data) {
  if (data.empty()) return false;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  const bool ok = FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) == 0 &&
                  face->num_glyphs > 0;
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

bool FontRegistration::addData(std::span<const uint8_t> data) {
  if (!isFont(data)) return false;
  const auto temporary = Paths::temporary();
  if (!temporary) return false;
  const std::filesystem::path folder = *temporary / "Fonts";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  static std::atomic<uint64_t> counter{0};
  const std::filesystem::path file =
      folder / ("font-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".ttf");
  // What ended processes left behind goes before a copy of this one is made.
  sweepCopiesOfEndedProcesses(folder);
  Copies& c = copies();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  {
    std::lock_guard guard(c.lock);
    c.files.push_back(file);
  }
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      ::close(fd);
      std::filesystem::remove(file, error);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    std::filesystem::remove(file, error);
    return false;
  }
  return addFiles({file});
}

}  // namespace kavor

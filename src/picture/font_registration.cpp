#include "picture/font_registration.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/files/paths.h"

namespace kavor {

namespace {

// The private files written for font data; removed at exit.
std::mutex& writtenLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::filesystem::path>& written() {
  static std::vector<std::filesystem::path> files;
  return files;
}

void removeWritten() {
  std::lock_guard guard(writtenLock());
  std::error_code ignored;
  for (const auto& f : written()) std::filesystem::remove(f, ignored);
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
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  {
    std::lock_guard guard(writtenLock());
    static bool hooked = std::atexit(removeWritten) == 0;
    (void)hooked;
    written().push_back(file);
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

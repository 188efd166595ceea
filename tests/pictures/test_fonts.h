#pragma once
// The fonts the picture-font tests use: the pinned system fonts and the small faces the fixture
// maker writes at build time.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/pixel_face.h"
#include "platform/files/paths.h"

namespace kavor {

inline std::filesystem::path testFont(const std::string& name) { return std::filesystem::path(KAVOR_TEST_FONTS) / name; }

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A home of the test program's own, removed when it exits: the copies of font data registered
// for the whole run lie in its temporary folder, never in the user's.
inline const std::filesystem::path& runHome() {
  static const std::filesystem::path* const home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavor-fonts-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new std::filesystem::path(pattern);
    static const pid_t maker = ::getpid();
    std::atexit([] {
      // Not by a child forked from the program, which exits with its handlers.
      if (::getpid() != maker) return;
      std::error_code ec;
      std::filesystem::remove_all(runHome(), ec);
    });
    return made;
  }();
  return *home;
}

// Registers scrambled font data for the rest of the run (outside any test's own home).
inline bool registerScrambledForTheRun(const std::vector<uint8_t>& scrambled) {
  Paths::setHomeForTesting(runHome());
  const bool registered = PixelFace::registerScrambled(scrambled);
  Paths::setHomeForTesting(std::nullopt);
  return registered;
}

}  // namespace kavor

#pragma once
// The fonts the picture-font tests use: the pinned system fonts and the small faces the fixture
// maker writes at build time.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kavor {

inline std::filesystem::path testFont(const std::string& name) { return std::filesystem::path(KAVOR_TEST_FONTS) / name; }

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kavor

/*
 * Decodes PNG bytes into plain RGB rows through libpng's simplified API, and finds the build
 * folder in which pictures are kept for a person to look at.
 */
#include "png_reading.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace kavor {

std::optional<DecodedPng> decodePng(const std::vector<uint8_t>& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Must follow the header read and precede PNG_IMAGE_SIZE: it makes libpng convert to 3 bytes a
  // pixel, so the buffer is width × height × 3.
  image.format = PNG_FORMAT_RGB;
  DecodedPng out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::filesystem::path buildFolder() {
  const char* build = std::getenv("KAVOR_BUILD_DIR");
  if (build && *build) return build;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  // Two steps up: from build/bin/test to build/bin, then to build.
  return self.parent_path().parent_path();
}

std::filesystem::path keepForLooking(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path folder = buildFolder() / "pictures";
  std::filesystem::create_directories(folder);
  const auto path = folder / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace kavor

// Font data from anywhere: scrambled pixel-font bytes registered for the process, and the same
// bytes opened as a face and tested for the script. A clear refusal or a face, never a crash.
// links: kavor_picture kavor_pictures
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/font_face.h"
#include "picture/pixel_face.h"
#include "pictures/virora_faces.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libcairo.so\nleak:libfontconfig.so\nleak:libharfbuzz.so\nleak:libfreetype.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavor;
  const std::span<const uint8_t> bytes(data, size);
  // The input as stored (scrambled) and as plain font data.
  PixelFace::registerScrambled(PixelFace::unscramble(bytes));
  if (auto face = FontFace::fromData(std::vector<uint8_t>(bytes.begin(), bytes.end()))) {
    ViroraFaces::writesVirora(*face);
  }
  return 0;
}

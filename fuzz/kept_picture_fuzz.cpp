// Fuzzes the kept pictures' folder: the input's first line is the name asked for, the rest the
// picture's bytes. A save is refused, or keeps exactly those bytes under a name of our own
// pattern inside the folder; either way no temporary file stays and nothing is written
// outside the folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/ipc/byte_buffer.h"
#include "scratch_folder.h"
#include "update/files/pictures_folder.h"

// links: kavor_update

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::error_code ec;
  const fs::path& home = kavor::fuzz::emptyScratchFolder("kept");
  const fs::path folder = kavor::PicturesFolder::folder(home / "Pictures");
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string name = input.substr(0, cut);
  const std::string bytes = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  std::optional<std::string> kept;
  try {
    kept = kavor::PicturesFolder::save(bytes, name, folder);
  } catch (const std::exception&) {
  }
  size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home, ec)) {
    const fs::path& p = entry.path();
    if (p == home / "Pictures" || p == folder) continue;
    ++entries;
    if (!kept || p != folder / *kept) __builtin_trap();
  }
  if (kept && (entries != 1 || !kavor::PicturesFolder::isOurs(*kept) || kavor::readFile(folder / *kept) != bytes))
    __builtin_trap();
  return 0;
}

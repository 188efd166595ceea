// Fuzzes the pad file: the input is the file's bytes. The pad reads it and saves what it read.
// Whatever the input was: UTF-8 comes back byte for byte; anything else is kept aside byte
// for byte, the pad opens empty and its save removes nothing it did not read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "pad/pad_file.h"
#include "platform/ipc/byte_buffer.h"
#include "scratch_folder.h"
#include "platform/text/text.h"

// links: kavor_pad

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& folder = kavor::fuzz::emptyScratchFolder("pad");
  const std::string input(reinterpret_cast<const char*>(data), size);
  kavor::PadFile file(folder / "pad.txt");
  std::ofstream(file.url(), std::ios::binary) << input;

  const std::u16string text = file.read();
  const bool utf8 = kavor::isValidUtf8(input);
  if (utf8 != (kavor::readFile(file.badUrl()) == std::nullopt)) __builtin_trap();
  if (!utf8 && (kavor::readFile(file.badUrl()) != input || !text.empty() || fs::exists(file.url())))
    __builtin_trap();
  if (utf8 && kavor::fromUtf16(text) != input) __builtin_trap();
  file.write(text);
  if (kavor::readFile(file.url()).value_or("") != (utf8 ? input : "")) __builtin_trap();
  if (!utf8 && kavor::readFile(file.badUrl()) != input) __builtin_trap();
  return 0;
}

// Fuzzes the settings store's file: the input is the file's bytes. The store reads it,
// answers a key and changes one. Whatever the input was: every member it read is written
// back with its value, the file written reads whole and gives the same values to a second
// store, and an input that did not read whole is kept aside byte for byte.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ipc/byte_buffer.h"
#include "scratch_folder.h"
#include "platform/files/user_defaults.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = kavor::fuzz::emptyScratchFolder("settings") / "settings.json";
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary) << input;

  const kavor::UserDefaults::Contents contents = kavor::UserDefaults::parse(input);
  kavor::UserDefaults store(file);
  store.boolean("suggests");
  store.set("fuzzed", true);

  const std::optional<std::string> written = kavor::readFile(file);
  if (!written) return 0;  // the disk refused the write
  const kavor::UserDefaults::Contents back = kavor::UserDefaults::parse(*written);
  if (!back.whole || back.values["fuzzed"] != true) __builtin_trap();
  for (const auto& [key, value] : contents.values.items()) {
    if (key != "fuzzed" && back.values[key] != value) __builtin_trap();
  }
  kavor::UserDefaults again(file);
  for (const auto& [key, value] : back.values.items()) {
    if (!value.is_null() && again.object(key) != value) __builtin_trap();
  }
  const std::optional<std::string> aside = kavor::readFile(fs::path(file) += ".bad");
  if (contents.whole ? aside.has_value() : aside != input) __builtin_trap();
  return 0;
}

// Fuzzes the personal file: the input is the file's bytes. The store loads it, learns two
// texts and saves; a second store reading the saved file must hold exactly the tables of
// the first, whatever the input was (a file that did not read whole is set aside).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/dictionary/packed_dictionary.h"
#include "core/personal/personal_counts.h"
#include "pack/dictionary_writer.h"
#include "platform/ipc/byte_buffer.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const kavor::PackedDictionary& dictionary() {
  static const auto d = [] {
    kavor::pack::DictionarySource source;
    for (const char* w : {"\u182E\u1823\u1837\u1822", "\u182D\u1820\u1837", "\u182A\u1820\u182F"})
      source.words.push_back({w, 10, false});
    for (const char* s : {"\u1836\u1822\u1828", "\u1833\u1824"}) source.suffixes.push_back({s, 5});
    return kavor::PackedDictionary::open(kavor::ByteBuffer::take(kavor::pack::packDictionary(source)));
  }();
  return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = kavor::fuzz::emptyScratchFolder("personal") / "personal.txt";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  kavor::PersonalCounts counts(file);
  counts.loadIfNeeded();
  counts.learn("\u182E\u1823\u1837\u1822 \u182D\u1820\u1837\u180E\u1833\u1824", dictionary());
  counts.learn("\u182A\u1820\u182F", dictionary());
  counts.save();
  if (counts.dirty()) return 0;  // the disk refused the write

  kavor::PersonalCounts again(file);
  again.loadIfNeeded();
  if (again.wordTable() != counts.wordTable() || again.pairTable() != counts.pairTable() ||
      again.suffixTable() != counts.suffixTable())
    __builtin_trap();
  return 0;
}

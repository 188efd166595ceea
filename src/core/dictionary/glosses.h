#pragma once
// The glosses file "glosses.bin": for a folded dictionary key, its glosses in Cyrillic
// script. Read in place like the packed dictionary, with the same 32-byte clear header
// layout, the same keystream (core/resources/keystream.h) and the same load error
// (PackedDictionary::Failure).
//
// Layout (little-endian; A = alphabet size, N = entry count):
//   0 "KVGL" | 4 u16 version (1) | 6 reserved | 8 u32 total length | 12 reserved |
//   16 u32 seed | 20 u32 N (clear) | 24 u32 A (clear, at most 255) | 28 reserved |
//   32 A scrambled code points (symbol i + 1 is code point i) |
//   32 + 4A: N + 1 scrambled starts, relative to the entry area |
//   36 + 4A + 4N: the entry area, scrambled bytes.
// Entry i is the key's symbols, a 0 byte, then the glosses' symbols with "," between
// glosses. Entries are sorted by key symbols, byte-wise, a prefix before its extensions.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "platform/system/bundle.h"
#include "platform/ipc/byte_buffer.h"

namespace kavor {

struct GlossesProbe;

class Glosses final {
 public:
  // Builds the reader over the bytes (kept alive for the reader's lifetime). Throws
  // PackedDictionary::Failure.
  explicit Glosses(std::shared_ptr<const ByteBuffer> data);
  Glosses(const Glosses&) = delete;
  Glosses& operator=(const Glosses&) = delete;

  // The constructor, shared. Throws PackedDictionary::Failure.
  static std::shared_ptr<const Glosses> open(std::shared_ptr<const ByteBuffer> data);
  // Maps the file and reads it. A read failure is thrown as the std::system_error of
  // ByteBuffer::map, unchanged; a bad file as PackedDictionary::Failure.
  static std::shared_ptr<const Glosses> contentsOf(const std::filesystem::path& path);
  // The resource "glosses.bin" of `bundle`, mapped; null when it is missing, unreadable
  // or damaged.
  static std::shared_ptr<const Glosses> bundledFrom(const Bundle& bundle);
  // The built-in glosses of the core resource bundle, read once on first use and never
  // retried; null when missing or failing.
  static std::shared_ptr<const Glosses> bundled();

  // The glosses of a folded key, in stored order; empty when there are none.
  std::vector<std::string> cyrillic(std::u32string_view key) const;
  // The glosses of a word: cyrillic() of its folded scalars.
  std::vector<std::string> cyrillicOf(std::string_view word) const;

  // ---- Stored fields ----
  const std::shared_ptr<const ByteBuffer>& data() const { return data_; }
  int64_t length() const { return length_; }
  uint32_t mask() const { return mask_; }
  int64_t count() const { return count_; }
  const std::u32string& alphabet() const { return alphabet_; }
  // Code point to symbol; for a code point listed twice the first symbol wins.
  const std::unordered_map<char32_t, uint8_t>& symbolOf() const { return symbolOf_; }
  int64_t starts() const { return starts_; }
  int64_t entries() const { return entries_; }

 private:
  friend struct GlossesProbe;

  // The file offsets [lower, upper) of an entry's bytes.
  struct Span {
    int64_t lower = 0;
    int64_t upper = 0;
  };

  // The bytes of entry `index`; absent when its starts are inconsistent or leave the file.
  std::optional<Span> entry(int64_t index) const;
  // Decodes the glosses in the bytes [from, to).
  std::vector<std::string> glosses(int64_t from, int64_t to) const;
  // A scrambled 32-bit word or byte at an offset inside the file (callers check bounds).
  uint32_t word(int64_t offset) const;
  uint8_t byte(int64_t offset) const;

  std::shared_ptr<const ByteBuffer> data_;
  const uint8_t* base_ = nullptr;
  int64_t length_ = 0;
  uint32_t mask_ = 0;
  int64_t count_ = 0;
  std::u32string alphabet_;
  std::unordered_map<char32_t, uint8_t> symbolOf_;
  int64_t starts_ = 0;
  int64_t entries_ = 0;
};

}  // namespace kavor

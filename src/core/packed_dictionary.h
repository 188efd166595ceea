#pragma once
// The packed dictionary "dictionary.bin": the word list with its search trie, unigram and
// bigram count bytes, the suffix inventory with its statistics and the letter model,
// read in place from a (memory-mapped) byte buffer. Only the header, the section table,
// the alphabet and the suffix texts are decoded at load; every other field is read
// through the keystream (core/keystream.h) when a query touches it.
//
// The class also holds the letter-folding operations: pure static functions over
// Unicode scalar arrays that decide when two spellings are drawn alike, and under which
// folded key the trie indexes a word.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/byte_buffer.h"

namespace kavor {

struct PackedDictionaryProbe;

class PackedDictionary final {
 public:
  // A load error. Also thrown by the glosses reader, which shares the header layout.
  class Failure : public std::exception {
   public:
    enum class Kind { unsupportedVersion, notADictionary, damaged };

    static Failure unsupportedVersion(uint16_t version) { return Failure(Kind::unsupportedVersion, version); }
    static Failure notADictionary() { return Failure(Kind::notADictionary, 0); }
    static Failure damaged() { return Failure(Kind::damaged, 0); }

    Kind kind() const { return kind_; }
    // The version found; meaningful for `unsupportedVersion` only.
    uint16_t version() const { return version_; }
    // Compares the case and, for `unsupportedVersion`, the version.
    bool operator==(const Failure& other) const {
      return kind_ == other.kind_ && (kind_ != Kind::unsupportedVersion || version_ == other.version_);
    }
    const char* what() const noexcept override;

   private:
    Failure(Kind kind, uint16_t version) : kind_(kind), version_(version) {}
    Kind kind_;
    uint16_t version_;
  };

  // The positions of a keyed table: n keys, the first key, the first start, the first entry.
  struct Keyed {
    int64_t count = 0;
    int64_t keys = 0;
    int64_t starts = 0;
    int64_t entries = 0;
  };

  // A run of entry indices [lower, upper) of one key of a keyed table.
  struct EntryRange {
    int64_t lower = 0;
    int64_t upper = 0;
    bool empty() const { return upper <= lower; }
  };

  // Builds the reader over the bytes (kept alive for the reader's lifetime). Throws Failure.
  explicit PackedDictionary(std::shared_ptr<const ByteBuffer> data);
  PackedDictionary(const PackedDictionary&) = delete;
  PackedDictionary& operator=(const PackedDictionary&) = delete;

  // The constructor, shared. Throws Failure.
  static std::shared_ptr<const PackedDictionary> open(std::shared_ptr<const ByteBuffer> data);
  // Maps the file and reads it. A read failure is thrown as the std::system_error of
  // ByteBuffer::map, unchanged; a bad file as Failure.
  static std::shared_ptr<const PackedDictionary> contentsOf(const std::filesystem::path& path);
  // The built-in dictionary, the core resource "dictionary.bin", read on first use and
  // never retried; null when the resource is missing, unreadable or damaged.
  static std::shared_ptr<const PackedDictionary> bundled();

  // ---- Stored fields ----
  const std::shared_ptr<const ByteBuffer>& data() const { return data_; }
  int64_t length() const { return length_; }
  uint32_t mask() const { return mask_; }
  double scale() const { return scale_; }
  bool marksY() const { return marksY_; }
  // The alphabet: symbol s stands for codePoints()[s - 1].
  const std::u32string& codePoints() const { return codePoints_; }
  const std::unordered_map<char32_t, uint8_t>& symbolOf() const { return symbolOf_; }
  int64_t wordCount() const { return wordCount_; }
  // Suffix texts as they follow U+180E (pieces separated by U+180E), in index order.
  const std::vector<std::string>& suffixTexts() const { return suffixTexts_; }
  // Text to suffix index; the first index of a text wins.
  const std::unordered_map<std::string, int64_t>& suffixID() const { return suffixID_; }
  // The most pieces of any suffix text; 1 when there are none.
  int64_t suffixLongest() const { return suffixLongest_; }

  // ---- Letter folding (letter_folding.cpp) ----
  // The folded search form under which the trie indexes a word.
  static std::u32string fold(std::u32string_view scalars);
  static std::string foldText(std::string_view text);
  // Whether two spellings are drawn alike.
  static bool drawSame(std::u32string_view a, std::u32string_view b);
  // Indices of the vowels of the first vowel run.
  static std::vector<int64_t> firstSyllable(std::u32string_view scalars);
  // The dictionary spelling with the typed O/U (OE/UE) choice of the first syllable.
  static std::optional<std::u32string> keepingFirst(std::u32string_view typed, std::u32string_view spelled);
  static std::optional<std::string> keepingFirst(std::string_view typed, std::string_view spelled);
  // The typed spelling with a Y between a vowel and I dropped where the dictionary has none.
  static std::optional<std::u32string> droppingY(std::u32string_view typed, std::u32string_view spelled);
  // O written as U and OE as UE outside the first syllable, where drawn alike.
  static std::u32string laterRule(std::u32string_view scalars);
  // Positions of NA+GA pairs that may be read as ANG.
  static std::vector<int64_t> ngPairs(std::u32string_view scalars);
  // The pairs that must be read as ANG (followed by QA or GA).
  static std::vector<int64_t> forcedNg(const std::vector<int64_t>& pairs, std::u32string_view scalars);
  // The scalars with the NA+GA pairs at the positions merged into ANG.
  static std::u32string mergingNg(std::u32string_view scalars, const std::set<int64_t>& at);
  // The word just before the caret (at most 64 scalars, one final space passed over).
  static std::u32string wordBefore(std::string_view text);
  // The folded trie keys under which completions of a typed prefix are searched.
  static std::vector<std::u32string> prefixKeys(std::u32string_view scalars, bool ng);

  static bool isVowel(char32_t c) { return c >= 0x1820 && c <= 0x1827; }
  // U+180A to U+180F, U+1820 to U+1842, U+200C and U+200D.
  static bool isInWord(char32_t c) {
    return (c >= 0x180A && c <= 0x180F) || (c >= 0x1820 && c <= 0x1842) || c == 0x200C || c == 0x200D;
  }

 private:
  friend struct PackedDictionaryProbe;

  // ---- Readers over the scrambled bytes ----
  // Whether [offset, offset + size) lies in the file (64-bit, never wraps).
  bool fits(int64_t offset, int64_t size) const {
    return offset >= 0 && size >= 0 && offset <= length_ && size <= length_ - offset;
  }
  // A scrambled 32-bit field; throws Failure::damaged when it leaves the file.
  uint32_t u32(int64_t offset) const;
  // A scrambled byte; throws Failure::damaged when it leaves the file.
  uint8_t byte(int64_t offset) const;
  // The same readers without throwing: absent when the field leaves the file.
  std::optional<uint32_t> readU32(int64_t offset) const;
  std::optional<uint8_t> readByte(int64_t offset) const;
  // The keyed table at `offset` with entries of `entrySize` bytes; throws Failure::damaged
  // when its keys, starts or entries leave the file.
  Keyed keyed(int64_t offset, int64_t entrySize) const;
  // Index of `key` among the table's keys (binary search, unsigned); absent when missing.
  std::optional<int64_t> find(const Keyed& table, uint32_t key) const;
  // Entry indices of key number `index`; empty when the starts are inconsistent.
  EntryRange range(const Keyed& table, int64_t index) const;

  std::shared_ptr<const ByteBuffer> data_;
  const uint8_t* base_ = nullptr;
  int64_t length_ = 0;
  uint32_t mask_ = 0;
  double scale_ = 0;
  bool marksY_ = false;
  std::u32string codePoints_;
  std::unordered_map<char32_t, uint8_t> symbolOf_;
  int64_t trie_ = 0;
  int64_t wordCount_ = 0;
  int64_t wordStarts_ = 0;
  int64_t wordBytes_ = 0;
  int64_t unigrams_ = 0;
  Keyed bigrams_;
  std::vector<std::string> suffixTexts_;
  std::unordered_map<std::string, int64_t> suffixID_;
  int64_t suffixGlobal_ = 0;
  int64_t suffixAfter_ = 0;
  Keyed suffixStems_;
  int64_t suffixLongest_ = 1;
  Keyed letterKeys_;
  int64_t letterBackoff_ = 0;
};

}  // namespace kavor

#pragma once
// Builds a packed dictionary in memory from word lists, through the packer's library, so
// that a test shows the words it relies on:
//
//   auto d = DictionaryBuilder()
//                .word("\u182A\u1820\u1837", 120)
//                .word("\u182A\u1820\u1837\u1820", 30)
//                .sentenceStart("\u182A\u1820\u1837", 9)
//                .suffix("\u1833\u1820\u1836\u1822", 500)
//                .stemSuffix("\u182A\u1820\u1837", "\u1833\u1820\u1836\u1822", 12)
//                .build();
//
// Words, bigrams and suffixes are named by their UTF-8 text (or scalars); word ids follow
// the order of the first `word` calls. Unless `letterWord` is used, the letter model is
// trained on the word list with its counts.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_source.h"
#include "pack/dictionary_writer.h"

namespace kavor {

class DictionaryBuilder {
 public:
  DictionaryBuilder& word(const std::string& spelling, uint64_t count = 1, bool markedY = false);
  DictionaryBuilder& word(const std::u32string& spelling, uint64_t count = 1, bool markedY = false);
  // Several words with their counts, in id order.
  DictionaryBuilder& words(std::initializer_list<std::pair<std::string, uint64_t>> list);
  // A word whose stem takes the Y rule (the node is marked).
  DictionaryBuilder& markedWord(const std::string& spelling, uint64_t count = 1);
  // Next-word counts, offered in the order added for each previous word.
  DictionaryBuilder& bigram(const std::string& previous, const std::string& next, uint64_t count);
  DictionaryBuilder& sentenceStart(const std::string& next, uint64_t count);
  // Suffix texts as they follow U+180E (pieces separated by U+180E), with statistics.
  DictionaryBuilder& suffix(const std::string& text, uint64_t count = 1);
  DictionaryBuilder& after(const std::string& previousSuffix, const std::string& nextSuffix, uint64_t count);
  DictionaryBuilder& stemSuffix(const std::string& stem, const std::string& suffix, uint64_t count);
  // Training words for the letter model (replacing the word list as its corpus).
  DictionaryBuilder& letterWord(const std::string& word, uint64_t count = 1);
  DictionaryBuilder& marksY(bool on = true);
  DictionaryBuilder& seed(uint32_t seed);
  DictionaryBuilder& scale(uint16_t scale);

  // The id of a word added before.
  uint32_t id(const std::string& spelling) const { return builder_.wordId(spelling); }
  const pack::DictionarySource& source() const { return builder_.source(); }
  // The file's bytes.
  std::vector<uint8_t> bytes() const;
  // The reader over those bytes.
  std::shared_ptr<const PackedDictionary> build() const;

 private:
  pack::DictionarySourceBuilder builder_;
};

// A reader over the given bytes (throws PackedDictionary::Failure).
std::shared_ptr<const PackedDictionary> openDictionary(const std::vector<uint8_t>& bytes);

// ---- Damaged files ----
// The bytes of the packed section tagged `tag` (throws when there is none), to be altered
// before the sections are assembled into a file.
std::vector<uint8_t>& sectionBytes(std::vector<pack::Section>& sections, const std::string& tag);
// The values as little-endian 32-bit words, as the sections store them.
std::vector<uint8_t> words32(const std::vector<uint32_t>& values);
// The reader over `builder`'s file with its trie section replaced by `trie`.
std::shared_ptr<const PackedDictionary> withTrie(const DictionaryBuilder& builder, std::vector<uint8_t> trie);
// Tries a damaged file may hold, for a dictionary of two words whose alphabet has
// `symbol`: "cycle" (the root ends word 0 and is its own only child along `symbol`),
// "fan-out" (the root ends word 1 and has 255 children, each the root again), "child
// outside" (a child beyond the end of the file), "bad word id" (a word id beyond the word
// list) and "truncated" (more children than the file holds).
struct DamagedTrie {
  std::string name;
  std::vector<uint8_t> trie;
};
std::vector<DamagedTrie> damagedTries(uint32_t symbol);

}  // namespace kavor

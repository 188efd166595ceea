#pragma once
// What the offline packer turns into a packed dictionary: the words in id order with
// raw occurrence counts, the next-word counts, the suffix inventory with its statistics,
// and the words the letter model is trained on. Every count here is a raw number of
// occurrences; the writer turns it into a count byte.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavor::pack {

// A source the writer cannot pack (too many letters, an unknown word id, ...).
class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bigram key that stands for the start of a sentence.
inline constexpr uint32_t kSentenceStart = 0xFFFFFF;

struct SourceWord {
  std::string spelling;  // UTF-8, not empty
  uint64_t count = 0;
  // The stem takes the Y rule: a Y typed between a vowel and I is dropped onto this spelling.
  bool markedY = false;
};

struct NextWord {
  uint32_t id = 0;
  uint64_t count = 0;
};

// The words offered after `previous` (a word id, or kSentenceStart), in offer order.
struct BigramList {
  uint32_t previous = kSentenceStart;
  std::vector<NextWord> next;
};

struct SourceSuffix {
  // As it follows U+180E, pieces separated by U+180E (a leading U+180E is dropped;
  // U+202F is read as U+180E).
  std::string text;
  uint64_t count = 0;  // how often the suffix occurs at all
};

// Suffix `next` directly after suffix `previous` (indices into `suffixes`).
struct SuffixFollow {
  uint32_t previous = 0;
  uint32_t next = 0;
  uint64_t count = 0;
};

// Suffix `suffix` directly after the stem word `stem` (a word id; at most 256 suffixes
// can have stem counts, since the file keeps the suffix index in one byte).
struct StemSuffix {
  uint32_t stem = 0;
  uint32_t suffix = 0;
  uint64_t count = 0;
};

struct LetterWord {
  std::string word;
  uint64_t count = 1;
};

struct DictionarySource {
  std::vector<SourceWord> words;
  std::vector<BigramList> bigrams;
  std::vector<SourceSuffix> suffixes;
  std::vector<SuffixFollow> suffixAfter;
  std::vector<StemSuffix> stemSuffixes;
  // The letter model's training words; when empty, the word list with its counts.
  std::vector<LetterWord> letterCorpus;
  uint32_t seed = 0;
  bool marksY = false;
  uint16_t scale = 16;
};

// The count byte of n occurrences: round(scale * log2(n + 1)), at most 255. The reader
// reads a byte c back as 2^(c / scale) - 1.
uint8_t countByte(uint64_t n, double scale);

// Builds a DictionarySource naming words and suffixes by their text rather than by index.
// Word ids follow the order in which words are first added. Throws PackError when a
// name is unknown (or a word is added twice).
class DictionarySourceBuilder {
 public:
  DictionarySourceBuilder& word(const std::string& spelling, uint64_t count, bool markedY = false);
  // Next-word counts; entries of one previous word are offered in the order added.
  DictionarySourceBuilder& bigram(const std::string& previous, const std::string& next, uint64_t count);
  DictionarySourceBuilder& sentenceStart(const std::string& next, uint64_t count);
  DictionarySourceBuilder& suffix(const std::string& text, uint64_t count);
  DictionarySourceBuilder& after(const std::string& previousSuffix, const std::string& nextSuffix, uint64_t count);
  DictionarySourceBuilder& stemSuffix(const std::string& stem, const std::string& suffix, uint64_t count);
  DictionarySourceBuilder& letterWord(const std::string& word, uint64_t count);
  DictionarySourceBuilder& seed(uint32_t seed);
  DictionarySourceBuilder& marksY(bool on = true);
  DictionarySourceBuilder& scale(uint16_t scale);

  bool hasWord(const std::string& spelling) const { return wordIds_.count(spelling) != 0; }
  uint32_t wordId(const std::string& spelling) const;
  uint32_t suffixIndex(const std::string& text) const;
  const DictionarySource& source() const { return source_; }

 private:
  void addNext(uint32_t previous, const std::string& next, uint64_t count);
  DictionarySource source_;
  std::unordered_map<std::string, uint32_t> wordIds_;
  std::unordered_map<std::string, uint32_t> suffixIds_;
  std::unordered_map<uint32_t, size_t> bigramLists_;
};

}  // namespace kavor::pack

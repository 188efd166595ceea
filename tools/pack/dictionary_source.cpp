/*
 * Gathers dictionary data named by text and stores it by index. Calls append to the vectors in
 * source_, while the side maps remember which position a word, a suffix or a next-word list has.
 * Names are resolved at the moment of the call, so words and suffixes must be added before the
 * bigrams, suffix pairs and stem counts that mention them.
 */
#include "pack/dictionary_source.h"

#include <algorithm>
#include <cmath>

namespace kavor::pack {

uint8_t countByte(uint64_t n, double scale) {
  // Adding 1 maps a count of 0 to byte 0. With scale 16, a count of 3 gives 16 * log2(4) = 32, and
  // 65535 gives 256, which is cut to 255. The clamp must come before the cast, because converting
  // an out-of-range double to uint8_t is undefined.
  const double c = std::round(scale * std::log2(static_cast<double>(n) + 1.0));
  return static_cast<uint8_t>(std::clamp(c, 0.0, 255.0));
}

DictionarySourceBuilder& DictionarySourceBuilder::word(const std::string& spelling, uint64_t count, bool markedY) {
  const auto id = static_cast<uint32_t>(source_.words.size());
  // The map is tried first, so a duplicate throws with source_.words unchanged and ids stay equal
  // to vector positions.
  if (!wordIds_.emplace(spelling, id).second) throw PackError("word listed twice: " + spelling);
  source_.words.push_back({spelling, count, markedY});
  return *this;
}

uint32_t DictionarySourceBuilder::wordId(const std::string& spelling) const {
  auto it = wordIds_.find(spelling);
  if (it == wordIds_.end()) throw PackError("unknown word: " + spelling);
  return it->second;
}

uint32_t DictionarySourceBuilder::suffixIndex(const std::string& text) const {
  auto it = suffixIds_.find(text);
  if (it == suffixIds_.end()) throw PackError("unknown suffix: " + text);
  return it->second;
}

void DictionarySourceBuilder::addNext(uint32_t previous, const std::string& next, uint64_t count) {
  // Resolved before the list is looked up, so an unknown next word throws without leaving an empty
  // list behind.
  const uint32_t id = wordId(next);
  auto it = bigramLists_.find(previous);
  if (it == bigramLists_.end()) {
    // The map keeps a position rather than a pointer, since push_back may move the lists. The size
    // is taken before the push and is therefore the index of the new list.
    it = bigramLists_.emplace(previous, source_.bigrams.size()).first;
    source_.bigrams.push_back({previous, {}});
  }
  source_.bigrams[it->second].next.push_back({id, count});
}

DictionarySourceBuilder& DictionarySourceBuilder::bigram(const std::string& previous, const std::string& next,
                                                         uint64_t count) {
  addNext(wordId(previous), next, count);
  return *this;
}

DictionarySourceBuilder& DictionarySourceBuilder::sentenceStart(const std::string& next, uint64_t count) {
  // The sentence start is not a word, so its key skips wordId() and shares the list handling of
  // ordinary bigrams.
  addNext(kSentenceStart, next, count);
  return *this;
}

DictionarySourceBuilder& DictionarySourceBuilder::suffix(const std::string& text, uint64_t count) {
  const auto index = static_cast<uint32_t>(source_.suffixes.size());
  if (!suffixIds_.emplace(text, index).second) throw PackError("suffix listed twice: " + text);
  source_.suffixes.push_back({text, count});
  return *this;
}

DictionarySourceBuilder& DictionarySourceBuilder::after(const std::string& previousSuffix,
                                                        const std::string& nextSuffix, uint64_t count) {
  // Repeated pairs are appended as they come; packSections() adds their counts up.
  source_.suffixAfter.push_back({suffixIndex(previousSuffix), suffixIndex(nextSuffix), count});
  return *this;
}

DictionarySourceBuilder& DictionarySourceBuilder::stemSuffix(const std::string& stem, const std::string& suffix,
                                                             uint64_t count) {
  source_.stemSuffixes.push_back({wordId(stem), suffixIndex(suffix), count});
  return *this;
}

DictionarySourceBuilder& DictionarySourceBuilder::letterWord(const std::string& word, uint64_t count) {
  source_.letterCorpus.push_back({word, count});
  return *this;
}

DictionarySourceBuilder& DictionarySourceBuilder::seed(uint32_t seed) {
  source_.seed = seed;
  return *this;
}

DictionarySourceBuilder& DictionarySourceBuilder::marksY(bool on) {
  source_.marksY = on;
  return *this;
}

DictionarySourceBuilder& DictionarySourceBuilder::scale(uint16_t scale) {
  source_.scale = scale;
  return *this;
}

}  // namespace kavor::pack

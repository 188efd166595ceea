#include "support/dictionary_builder.h"

#include "pack/dictionary_writer.h"
#include "platform/byte_buffer.h"
#include "platform/text.h"

namespace kavor {

DictionaryBuilder& DictionaryBuilder::word(const std::string& spelling, uint64_t count, bool markedY) {
  builder_.word(spelling, count, markedY);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::word(const std::u32string& spelling, uint64_t count, bool markedY) {
  return word(fromScalars(spelling), count, markedY);
}

DictionaryBuilder& DictionaryBuilder::words(std::initializer_list<std::pair<std::string, uint64_t>> list) {
  for (const auto& [spelling, count] : list) word(spelling, count);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::markedWord(const std::string& spelling, uint64_t count) {
  return word(spelling, count, true);
}

DictionaryBuilder& DictionaryBuilder::bigram(const std::string& previous, const std::string& next, uint64_t count) {
  builder_.bigram(previous, next, count);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::sentenceStart(const std::string& next, uint64_t count) {
  builder_.sentenceStart(next, count);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::suffix(const std::string& text, uint64_t count) {
  builder_.suffix(text, count);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::after(const std::string& previousSuffix, const std::string& nextSuffix,
                                            uint64_t count) {
  builder_.after(previousSuffix, nextSuffix, count);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::stemSuffix(const std::string& stem, const std::string& suffix, uint64_t count) {
  builder_.stemSuffix(stem, suffix, count);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::letterWord(const std::string& word, uint64_t count) {
  builder_.letterWord(word, count);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::marksY(bool on) {
  builder_.marksY(on);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::seed(uint32_t seed) {
  builder_.seed(seed);
  return *this;
}

DictionaryBuilder& DictionaryBuilder::scale(uint16_t scale) {
  builder_.scale(scale);
  return *this;
}

std::vector<uint8_t> DictionaryBuilder::bytes() const { return pack::packDictionary(builder_.source()); }

std::shared_ptr<const PackedDictionary> DictionaryBuilder::build() const { return openDictionary(bytes()); }

std::shared_ptr<const PackedDictionary> openDictionary(const std::vector<uint8_t>& bytes) {
  return PackedDictionary::open(ByteBuffer::copy(bytes));
}

}  // namespace kavor

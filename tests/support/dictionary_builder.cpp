/*
 * Collects words and statistics in a source builder and turns them into a packed dictionary in
 * memory, without touching the disk. The adding methods forward to that builder and return the
 * object itself, so calls can be chained. Only `bytes` and `build` pack what has been gathered,
 * and `build` passes the result to the same reader function the damaged files go through. For
 * those files the packed sections are altered first and then assembled, or a hand-written trie
 * takes the place of the real one.
 */
#include "support/dictionary_builder.h"

#include <stdexcept>

#include "pack/dictionary_writer.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/text.h"

namespace kavor {

DictionaryBuilder& DictionaryBuilder::word(const std::string& spelling, uint64_t count, bool markedY) {
  builder_.word(spelling, count, markedY);
  return *this;
}

// Converts to UTF-8 and goes through the other overload, so a word given as scalars and the same
// word given as text are one entry.
DictionaryBuilder& DictionaryBuilder::word(const std::u32string& spelling, uint64_t count, bool markedY) {
  return word(fromScalars(spelling), count, markedY);
}

DictionaryBuilder& DictionaryBuilder::words(std::initializer_list<std::pair<std::string, uint64_t>> list) {
  // Goes through `word` one at a time in list order, which is what gives the words their ids; none
  // of them is marked.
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

// Packs afresh on each call and leaves the builder as it was, so a test can add more words and
// pack again.
std::vector<uint8_t> DictionaryBuilder::bytes() const { return pack::packDictionary(builder_.source()); }

std::shared_ptr<const PackedDictionary> DictionaryBuilder::build() const { return openDictionary(bytes()); }

std::shared_ptr<const PackedDictionary> openDictionary(const std::vector<uint8_t>& bytes) {
  return PackedDictionary::open(ByteBuffer::copy(bytes));
}

// The reference points into `sections` and is good only until that vector is resized or destroyed.
std::vector<uint8_t>& sectionBytes(std::vector<pack::Section>& sections, const std::string& tag) {
  for (auto& s : sections) {
    if (s.tag == tag) return s.bytes;
  }
  // A mistyped tag fails the test loudly instead of leaving the file undamaged.
  throw std::runtime_error("no section " + tag);
}

std::vector<uint8_t> words32(const std::vector<uint32_t>& values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) {
    // Lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

std::shared_ptr<const PackedDictionary> withTrie(const DictionaryBuilder& builder, std::vector<uint8_t> trie) {
  auto sections = pack::packSections(builder.source());
  // Replaced before assembling, so a trie of another length is laid out like any other section.
  // The remaining sections stay as packed, which leaves the trie as the only cause of a failure.
  sectionBytes(sections, "TRIE") = std::move(trie);
  return openDictionary(pack::assemble({}, sections));
}

// A node here is a head word with the number of children in its low byte, then a word id if the
// `word` bit is set, then one word per child with its position above the low 8 bits and its symbol
// in them.
std::vector<DamagedTrie> damagedTries(uint32_t symbol) {
  const uint32_t word = 0x100, best = 0xFF0000;
  // The head, word id 1 and 255 children make 257 words, or 1028 bytes. Each child has position 0,
  // the root, so a walk that follows them all grows 255-fold at every level.
  std::vector<uint32_t> fanOut{best | word | 255, 1};
  for (uint32_t s = 1; s <= 255; ++s) fanOut.push_back((0u << 8) | s);
  // In "child outside" the position is the largest that 24 bits hold. In "bad word id" the 7 is
  // past the ids 0 and 1 of a two-word dictionary. In "truncated" the head promises 255 children
  // and one follows.
  return {
      {"cycle", words32({best | word | 1, 0, (0u << 8) | symbol})},
      {"fan-out", words32(fanOut)},
      {"child outside", words32({best | 1, (0xFFFFFFu << 8) | symbol})},
      {"bad word id", words32({best | word, 7})},
      {"truncated", words32({best | 255, (1u << 8) | symbol})},
  };
}

}  // namespace kavor

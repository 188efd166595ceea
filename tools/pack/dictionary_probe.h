#pragma once
// Reads the raw tables of a packed dictionary through the reader's private readers: the
// packer's dump, its tests and the fuzz target look at what a file holds with it. Every
// read is checked and never throws; inconsistent bytes give an absent or empty result.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/dictionary/packed_dictionary.h"

namespace kavor {

struct PackedDictionaryProbe {
  struct Node {
    int64_t childCount = 0;
    std::optional<int64_t> word;
    uint8_t best = 0;
    bool marked = false;
    std::vector<std::pair<uint8_t, int64_t>> children;  // (symbol, node number)
  };
  struct LetterContext {
    uint8_t backoff = 0;
    std::vector<std::pair<uint8_t, uint8_t>> costs;  // (symbol, cost)
  };

  // The stored spelling of a word id.
  static std::optional<std::u32string> spelling(const PackedDictionary& d, int64_t id);
  static std::optional<uint8_t> unigram(const PackedDictionary& d, int64_t id);
  static std::optional<Node> node(const PackedDictionary& d, int64_t number);
  // (next id, count byte) in stored order; `previous` may be the sentence-start key.
  static std::vector<std::pair<uint32_t, uint8_t>> bigrams(const PackedDictionary& d, uint32_t previous);
  static std::optional<uint8_t> suffixGlobal(const PackedDictionary& d, int64_t suffix);
  static std::optional<uint8_t> suffixAfter(const PackedDictionary& d, int64_t previous, int64_t suffix);
  // (suffix index, count byte) in stored order.
  static std::vector<std::pair<uint8_t, uint8_t>> stemSuffixes(const PackedDictionary& d, uint32_t stem);
  static std::optional<LetterContext> letterContext(const PackedDictionary& d, uint32_t packedKey);
  // Reads every table once (a bounded number of trie nodes and keys); returns a digest
  // of what it read so that nothing is optimised away.
  static uint64_t readEverything(const PackedDictionary& d);
};

// Writes the words of a dictionary in id order, one line each: the spelling, a tab and
// the unigram count byte. Returns false (having written the words before it) when a
// word's bytes are inconsistent.
bool dumpWords(const PackedDictionary& d, std::ostream& out);

}  // namespace kavor

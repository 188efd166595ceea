/*
 * Decodes single records of a packed dictionary straight from its byte tables. Words, suffixes and
 * trie nodes are found by offset arithmetic. Next words, stem suffixes and letter contexts go
 * through a keyed table, where a key gives an index, the index gives a range, and the range is
 * walked entry by entry. The functions hold no state and can be called in any order. dumpWords()
 * and readEverything() are built on the single-record ones, the second folding what it reads into
 * one number.
 */
#include "pack/dictionary_probe.h"

#include <algorithm>

#include "platform/text/text.h"

namespace kavor {

std::optional<std::u32string> PackedDictionaryProbe::spelling(const PackedDictionary& d, int64_t id) {
  if (id < 0 || id >= d.wordCount_) return std::nullopt;
  // The starts table has one slot more than there are words, so id + 1 is readable for the last
  // word too. The end of a word is the start of the next.
  auto start = d.readU32(d.wordStarts_ + 4 * id);
  auto end = d.readU32(d.wordStarts_ + 4 * (id + 1));
  // The order test comes before the subtraction, so the length handed to fits() is not negative.
  // Equal offsets pass here and give an empty spelling rather than an absent one.
  if (!start || !end || *end < *start || !d.fits(d.wordBytes_ + *start, int64_t{*end} - *start)) return std::nullopt;
  std::u32string out;
  for (int64_t o = d.wordBytes_ + *start; o < d.wordBytes_ + *end; ++o) {
    auto symbol = d.readByte(o);
    // Symbols count from 1, so symbol 1 is codePoints_[0] and 0 names no letter. One bad symbol
    // drops the whole spelling instead of returning part of it.
    if (!symbol || *symbol == 0 || *symbol > d.codePoints_.size()) return std::nullopt;
    out.push_back(d.codePoints_[*symbol - 1]);
  }
  return out;
}

std::optional<uint8_t> PackedDictionaryProbe::unigram(const PackedDictionary& d, int64_t id) {
  if (id < 0 || id >= d.wordCount_) return std::nullopt;
  return d.readByte(d.unigrams_ + id);
}

std::optional<PackedDictionaryProbe::Node> PackedDictionaryProbe::node(const PackedDictionary& d, int64_t number) {
  if (number < 0) return std::nullopt;
  // A node number counts 4-byte units from the start of the trie, not nodes: number 3 is read at
  // byte 12. Child entries hold numbers of the same kind.
  const int64_t o = d.trie_ + 4 * number;
  auto header = d.readU32(o);
  if (!header) return std::nullopt;
  Node n;
  const bool hasWord = (*header >> 8) & 1;
  const int64_t headerSize = hasWord ? 8 : 4;
  n.childCount = *header & 0xFF;
  // The whole node is checked at once because the plain u32() reads below have no failure result
  // to test. A node with a word and two children needs 8 + 4 * 2 = 16 bytes.
  if (!d.fits(o, headerSize + 4 * n.childCount)) return std::nullopt;
  if (hasWord) {
    const int64_t id = d.u32(o + 4);
    if (id >= d.wordCount_) return std::nullopt;
    n.word = id;
  }
  n.best = static_cast<uint8_t>(*header >> 16);
  n.marked = (*header >> 9) & 1;
  for (int64_t i = 0; i < n.childCount; ++i) {
    const uint32_t child = d.u32(o + headerSize + 4 * i);
    // A child entry packs the symbol in the low byte and the node number in the 24 bits above:
    // 0x00000503 is symbol 3 leading to node 5. The number is not followed or checked here; node()
    // does that when it is asked for the child.
    n.children.emplace_back(static_cast<uint8_t>(child), child >> 8);
  }
  return n;
}

std::vector<std::pair<uint32_t, uint8_t>> PackedDictionaryProbe::bigrams(const PackedDictionary& d,
                                                                         uint32_t previous) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  auto index = d.find(d.bigrams_, previous);
  // A key that is not stored gives the same empty list as a stored key without entries.
  if (!index) return out;
  const auto r = d.range(d.bigrams_, *index);
  for (int64_t j = r.lower; j < r.upper; ++j) {
    auto e = d.readU32(d.bigrams_.entries + 4 * j);
    // An unreadable entry ends the list but keeps the pairs before it, so a short result can mean
    // damaged bytes as well as few entries.
    if (!e) break;
    out.emplace_back(*e & 0xFFFFFF, static_cast<uint8_t>(*e >> 24));
  }
  return out;
}

std::optional<uint8_t> PackedDictionaryProbe::suffixGlobal(const PackedDictionary& d, int64_t suffix) {
  const auto count = static_cast<int64_t>(d.suffixTexts_.size());
  if (suffix < 0 || suffix >= count) return std::nullopt;
  return d.readByte(d.suffixGlobal_ + suffix);
}

std::optional<uint8_t> PackedDictionaryProbe::suffixAfter(const PackedDictionary& d, int64_t previous,
                                                          int64_t suffix) {
  const auto count = static_cast<int64_t>(d.suffixTexts_.size());
  if (previous < 0 || suffix < 0 || previous >= count || suffix >= count) return std::nullopt;
  // The table is a square with one row per previous suffix. With 3 suffixes, previous 1 and suffix
  // 2 read byte 1 * 3 + 2 = 5. Both indices must be in range, since a too large suffix would land
  // in the next row.
  return d.readByte(d.suffixAfter_ + previous * count + suffix);
}

std::vector<std::pair<uint8_t, uint8_t>> PackedDictionaryProbe::stemSuffixes(const PackedDictionary& d,
                                                                             uint32_t stem) {
  std::vector<std::pair<uint8_t, uint8_t>> out;
  auto index = d.find(d.suffixStems_, stem);
  if (!index) return out;
  const auto r = d.range(d.suffixStems_, *index);
  for (int64_t j = r.lower; j < r.upper; ++j) {
    // Entries take two bytes, the suffix index and then its count byte, so entry j starts at 2 *
    // j.
    auto suffix = d.readByte(d.suffixStems_.entries + 2 * j);
    auto count = d.readByte(d.suffixStems_.entries + 2 * j + 1);
    if (!suffix || !count) break;
    out.emplace_back(*suffix, *count);
  }
  return out;
}

std::optional<PackedDictionaryProbe::LetterContext> PackedDictionaryProbe::letterContext(const PackedDictionary& d,
                                                                                         uint32_t packedKey) {
  auto index = d.find(d.letterKeys_, packedKey);
  if (!index) return std::nullopt;
  LetterContext c;
  auto backoff = d.readByte(d.letterBackoff_ + *index);
  // A missing backoff byte makes the whole context absent, while an unreadable cost entry further
  // down just shortens the list.
  if (!backoff) return std::nullopt;
  c.backoff = *backoff;
  const auto r = d.range(d.letterKeys_, *index);
  for (int64_t j = r.lower; j < r.upper; ++j) {
    auto symbol = d.readByte(d.letterKeys_.entries + 2 * j);
    auto cost = d.readByte(d.letterKeys_.entries + 2 * j + 1);
    if (!symbol || !cost) break;
    c.costs.emplace_back(*symbol, *cost);
  }
  return c;
}

uint64_t PackedDictionaryProbe::readEverything(const PackedDictionary& d) {
  static constexpr int64_t kLimit = 4096;
  uint64_t digest = 0;
  // Adding 1 lets a value of 0 change the digest too: mixing 0 into 0 gives 1. The multiplication
  // makes the result depend on the order of the values, and unsigned overflow simply wraps.
  auto mix = [&digest](uint64_t v) { digest = digest * 1099511628211ull + v + 1; };
  for (char32_t c : d.codePoints_) mix(c);
  for (const auto& text : d.suffixTexts_) mix(text.size());
  mix(static_cast<uint64_t>(d.suffixLongest_));
  const int64_t words = std::min(d.wordCount_, kLimit);
  for (int64_t id = 0; id < words; ++id) {
    if (auto s = spelling(d, id)) mix(s->size());
    if (auto u = unigram(d, id)) mix(*u);
  }
  // Numbers are tried one 4-byte unit after another from the root, without following children. The
  // first one that node() refuses ends the loop.
  for (int64_t j = 0; j < kLimit; ++j) {
    auto n = node(d, j);
    if (!n) break;
    mix(static_cast<uint64_t>(n->childCount) + n->best);
  }
  const auto suffixes = std::min<int64_t>(static_cast<int64_t>(d.suffixTexts_.size()), 64);
  for (int64_t s = 0; s < suffixes; ++s) {
    if (auto g = suffixGlobal(d, s)) mix(*g);
    // Pairs each suffix with its mirror, so 3 suffixes read (0,2), (1,1) and (2,0). This touches
    // different rows and columns without reading the full square.
    if (auto a = suffixAfter(d, s, suffixes - 1 - s)) mix(*a);
  }
  // Keyed lookups: every stored key of each table (bounded), a missing key and the
  // sentence start.
  auto keysOf = [&d](const PackedDictionary::Keyed& t) {
    std::vector<uint32_t> keys;
    for (int64_t i = 0; i < std::min(t.count, kLimit); ++i) {
      if (auto k = d.readU32(t.keys + 4 * i)) keys.push_back(*k);
    }
    // Added even when the table is empty, so the lookup code runs on an empty table as well.
    keys.push_back(0xFFFFFF);
    keys.push_back(0x12345);
    return keys;
  };
  for (uint32_t k : keysOf(d.bigrams_)) {
    for (const auto& [id, q] : bigrams(d, k)) mix(id + q);
  }
  for (uint32_t k : keysOf(d.suffixStems_)) {
    for (const auto& [s, q] : stemSuffixes(d, k)) mix(s + q);
  }
  for (uint32_t k : keysOf(d.letterKeys_)) {
    if (auto c = letterContext(d, k)) {
      mix(c->backoff);
      for (const auto& [s, q] : c->costs) mix(s + q);
    }
  }
  return digest;
}

bool dumpWords(const PackedDictionary& d, std::ostream& out) {
  for (int64_t id = 0; id < d.wordCount(); ++id) {
    auto s = PackedDictionaryProbe::spelling(d, id);
    auto u = PackedDictionaryProbe::unigram(d, id);
    // Both values are read before anything is written, so a bad word leaves no half line behind.
    if (!s || !u) return false;
    // Without the cast the stream would print the byte as a character.
    out << fromScalars(*s) << '\t' << static_cast<int>(*u) << '\n';
  }
  return true;
}

}  // namespace kavor

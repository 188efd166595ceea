/*
 * Turns a byte buffer into a dictionary reader: the layout is checked once, and what remains is a
 * set of offsets plus a few decoded tables. open, contentsOf and bundled all end in the
 * constructor, which must work in order: clear header, keystream mask, section table, then the
 * sections, where the suffix texts need the alphabet. While loading, u32 and byte throw when a
 * field leaves the file, so a bad file yields no object. The lookups find and range, which the
 * load does not call, give an empty result instead.
 */
#include "core/dictionary/packed_dictionary.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/resources/core_resources.h"
#include "core/resources/keystream.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

constexpr int64_t kHeaderSize = 32;
// Word ids are 24-bit: the bigram key 0xFFFFFF stands for the start of a sentence.
constexpr int64_t kMaxWordCount = int64_t{1} << 24;

// Assembled byte by byte, so the result depends neither on the host's byte order nor on alignment:
// bytes 34 12 give 0x1234.
uint16_t clearU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t clearU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// Gives 16 for 13 and leaves 16 as it is.
int64_t roundUp4(int64_t x) { return (x + 3) & ~int64_t{3}; }

// Reads exactly four bytes, low byte first as u32 does, so the result compares directly with a
// decoded tag: "ALPH" gives 0x48504C41.
uint32_t tagValue(const char* tag) { return clearU32(reinterpret_cast<const uint8_t*>(tag)); }

}  // namespace

const char* PackedDictionary::Failure::what() const noexcept {
  switch (kind_) {
    case Kind::unsupportedVersion: return "unsupported dictionary version";
    case Kind::notADictionary: return "not a dictionary";
    // Leaves the switch for the final return, which also covers a value outside the enumerators.
    case Kind::damaged: break;
  }
  return "damaged dictionary";
}

uint32_t PackedDictionary::u32(int64_t offset) const {
  auto v = readU32(offset);
  if (!v) throw Failure::damaged();
  return *v;
}

uint8_t PackedDictionary::byte(int64_t offset) const {
  auto v = readByte(offset);
  if (!v) throw Failure::damaged();
  return *v;
}

// After the count come n keys, n + 1 starts and the entries. With offset 100 and n = 3, the keys
// are at 104, the starts at 116 and the entries at 132. The extra start is the total number of
// entries, so it can be read only once the keys and starts are known to fit.
PackedDictionary::Keyed PackedDictionary::keyed(int64_t offset, int64_t entrySize) const {
  Keyed t;
  t.count = u32(offset);
  t.keys = offset + 4;
  t.starts = offset + 4 + 4 * t.count;
  t.entries = offset + 8 + 8 * t.count;
  if (!fits(t.keys, 8 * t.count + 4)) throw Failure::damaged();
  const int64_t total = u32(t.starts + 4 * t.count);
  if (!fits(t.entries, entrySize * total)) throw Failure::damaged();
  return t;
}

// Halves the range [lo, hi) and relies on ascending keys. The load does not check that order; in
// an unsorted table a key may simply go unfound.
std::optional<int64_t> PackedDictionary::find(const Keyed& table, uint32_t key) const {
  int64_t lo = 0;
  int64_t hi = table.count;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    auto k = readU32(table.keys + 4 * mid);
    if (!k) return std::nullopt;
    if (*k == key) return mid;
    if (*k < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

// The last start was checked against the file by keyed, so a run that ends at or below it has its
// entries inside the file. Reading start index + 1 is valid for the last key too, because there is
// one start more than there are keys.
PackedDictionary::EntryRange PackedDictionary::range(const Keyed& table, int64_t index) const {
  if (index < 0 || index >= table.count) return {};
  auto g = readU32(table.starts + 4 * index);
  auto h = readU32(table.starts + 4 * (index + 1));
  auto last = readU32(table.starts + 4 * table.count);
  if (!g || !h || !last || *h < *g || *last < *h) return {};
  return {static_cast<int64_t>(*g), static_cast<int64_t>(*h)};
}

PackedDictionary::PackedDictionary(std::shared_ptr<const ByteBuffer> data) : data_(std::move(data)) {
  static std::atomic<uint64_t> serials{0};
  // Numbers begin at 1, and a load that fails below still uses one up.
  serial_ = ++serials;
  if (!data_) throw Failure::notADictionary();
  base_ = data_->data();
  length_ = static_cast<int64_t>(data_->size());

  // Clear header.
  if (length_ < kHeaderSize || std::memcmp(base_, "KVDC", 4) != 0) throw Failure::notADictionary();
  const uint16_t version = clearU16(base_ + 4);
  if (version != 1) throw Failure::unsupportedVersion(version);
  marksY_ = clearU16(base_ + 6) != 0;
  // The stored length must match exactly, so a file cut short or with bytes added is refused.
  if (clearU32(base_ + 8) != static_cast<uint64_t>(length_)) throw Failure::damaged();
  // The mask has to be set before the first call of u32 or byte, which decode with it; the header
  // fields are therefore read with clearU16 and clearU32.
  mask_ = keystreamMask(clearU32(base_ + 16));
  const int64_t sectionCount = clearU16(base_ + 20);
  scale_ = clearU16(base_ + 22);
  // Every count byte is 2^(c / scale) - 1: a zero scale would make them all infinite.
  if (scale_ == 0) throw Failure::damaged();

  // Section table; a later entry with the same tag replaces an earlier one.
  if (!fits(kHeaderSize, 12 * sectionCount)) throw Failure::damaged();
  std::unordered_map<uint32_t, int64_t> sections;
  for (int64_t i = 0; i < sectionCount; ++i) {
    const int64_t entry = kHeaderSize + 12 * i;
    const uint32_t tag = u32(entry);
    const int64_t offset = u32(entry + 4);
    const int64_t size = u32(entry + 8);
    // Both numbers come from 32-bit fields, so their 64-bit sum cannot wrap. Only the offset is
    // kept: the checks further down measure against the end of the file, not of the section.
    if (offset + size > length_) throw Failure::damaged();
    sections[tag] = offset;
  }
  auto section = [&](const char* tag) -> int64_t {
    auto it = sections.find(tagValue(tag));
    if (it == sections.end()) throw Failure::damaged();
    return it->second;
  };

  // ALPH: at most 255 distinct scalar values; symbol s is code point s - 1.
  const int64_t alph = section("ALPH");
  const int64_t letterCount = u32(alph);
  if (letterCount > 255 || !fits(alph + 4, 4 * letterCount)) throw Failure::damaged();
  codePoints_.reserve(static_cast<size_t>(letterCount));
  for (int64_t i = 0; i < letterCount; ++i) {
    const uint32_t cp = u32(alph + 4 + 4 * i);
    if (!isScalarValue(static_cast<char32_t>(cp))) throw Failure::damaged();
    // A repeated code point makes emplace fail, which keeps the mapping between symbols and
    // scalars one to one. The limit of 255 letters lets i + 1 fit a byte, with 0 left to mean no
    // symbol.
    if (!symbolOf_.emplace(static_cast<char32_t>(cp), static_cast<uint8_t>(i + 1)).second) throw Failure::damaged();
    codePoints_.push_back(static_cast<char32_t>(cp));
    if (cp >= 0x1800 && cp < 0x1900) scriptSymbol_[cp - 0x1800] = static_cast<uint8_t>(i + 1);
  }
  // Symbol 0 and the symbols past the alphabet keep this mark.
  keyOfSymbol_.fill(kNoSymbol);
  for (size_t i = 0; i < codePoints_.size(); ++i) {
    const char32_t c = codePoints_[i];
    keyOfSymbol_[i + 1] = leftOutOfKey(c) ? kLeftOutOfKey : c == 0x202F ? 0x180E : c;
  }

  // Only the position is taken here; nodeAt and childBySymbol check each node when they read it.
  trie_ = section("TRIE");

  // WORD: W, W + 1 starts, then the symbol bytes.
  const int64_t word = section("WORD");
  wordCount_ = u32(word);
  // With 2^24 words the highest id would be 0xFFFFFF, the sentence-start key, so the largest count
  // accepted is one less.
  if (wordCount_ >= kMaxWordCount) throw Failure::damaged();
  wordStarts_ = word + 4;
  wordBytes_ = wordStarts_ + 4 * (wordCount_ + 1);
  if (!fits(wordStarts_, 4 * (wordCount_ + 1))) throw Failure::damaged();
  // Only the last start, the total of symbol bytes, is checked here; the order of the others is
  // not.
  if (!fits(wordBytes_, u32(wordStarts_ + 4 * wordCount_))) throw Failure::damaged();

  unigrams_ = section("UNIG");
  if (!fits(unigrams_, wordCount_)) throw Failure::damaged();

  bigrams_ = keyed(section("BIGR"), 4);

  // SUFX: S, S + 1 starts, the texts, then the global counts, the after-matrix and the
  // stem table, each from the next multiple of 4.
  const int64_t sufx = section("SUFX");
  const int64_t suffixCount = u32(sufx);
  const int64_t suffixStarts = sufx + 4;
  // Comes before the reserve below, so that the count is already bounded by the file's length when
  // memory is requested for it.
  if (!fits(suffixStarts, 4 * (suffixCount + 1))) throw Failure::damaged();
  const int64_t textArea = suffixStarts + 4 * (suffixCount + 1);
  suffixTexts_.reserve(static_cast<size_t>(suffixCount));
  for (int64_t i = 0; i < suffixCount; ++i) {
    const int64_t start = u32(suffixStarts + 4 * i);
    const int64_t end = u32(suffixStarts + 4 * (i + 1));
    if (end < start || !fits(textArea + start, end - start)) throw Failure::damaged();
    std::string text;
    int64_t pieces = 1;
    for (int64_t o = textArea + start; o < textArea + end; ++o) {
      const uint8_t symbol = byte(o);
      // Must precede the lookup at symbol - 1, since 0 and symbols above the letter count have no
      // code point.
      if (symbol == 0 || symbol > letterCount) throw Failure::damaged();
      const char32_t letter = codePoints_[symbol - 1];
      if (letter == 0x180E) ++pieces;
      appendUtf8(text, letter);
    }
    // Copies the text, so it has to come before the move below. A repeated text keeps its first
    // index here but still gets its own place in suffixTexts_, whose positions are the suffix
    // indices.
    suffixID_.emplace(text, i);
    if (pieces > suffixLongest_) suffixLongest_ = pieces;
    suffixTexts_.push_back(std::move(text));
  }
  suffixGlobal_ = roundUp4(textArea + u32(suffixStarts + 4 * suffixCount));
  if (!fits(suffixGlobal_, suffixCount)) throw Failure::damaged();
  // Rounding up can pass the end of the file, hence the test with size 0 that comes before the
  // division.
  suffixAfter_ = roundUp4(suffixGlobal_ + suffixCount);
  // S x S bytes must fit; divide rather than multiply so that nothing can wrap.
  if (!fits(suffixAfter_, 0) || (suffixCount > 0 && suffixCount > (length_ - suffixAfter_) / suffixCount)) {
    // Reached, for example, with 100 suffixes and 9,999 bytes left, since 9,999 / 100 gives 99;
    // 10,000 bytes would pass.
    throw Failure::damaged();
  }
  suffixStems_ = keyed(roundUp4(suffixAfter_ + suffixCount * suffixCount), 2);

  // LTRS: reserved word, L, L keys, L + 1 starts, L back-off bytes, then 2-byte entries.
  const int64_t ltrs = section("LTRS");
  const int64_t contexts = u32(ltrs + 4);
  // The sum is 4L for the keys, 4(L + 1) for the starts and L for the back-off bytes. These bytes
  // lie between starts and entries, so keyed cannot read this table. With L = 5 and the section at
  // 0, the keys are at 8, the starts at 28, the back-off bytes at 52 and the entries at 60.
  if (!fits(ltrs + 8, 9 * contexts + 4)) throw Failure::damaged();
  letterKeys_.count = contexts;
  letterKeys_.keys = ltrs + 8;
  letterKeys_.starts = ltrs + 8 + 4 * contexts;
  letterBackoff_ = ltrs + 12 + 8 * contexts;
  letterKeys_.entries = roundUp4(letterBackoff_ + contexts);
  if (!fits(letterKeys_.entries, 2 * static_cast<int64_t>(u32(letterKeys_.starts + 4 * contexts)))) {
    throw Failure::damaged();
  }
}

std::shared_ptr<const PackedDictionary> PackedDictionary::open(std::shared_ptr<const ByteBuffer> data) {
  return std::make_shared<const PackedDictionary>(std::move(data));
}

std::shared_ptr<const PackedDictionary> PackedDictionary::contentsOf(const std::filesystem::path& path) {
  return open(ByteBuffer::map(path));
}

std::shared_ptr<const PackedDictionary> PackedDictionary::bundled() {
  static std::once_flag once;
  static std::shared_ptr<const PackedDictionary> dictionary;
  // Exceptions are caught inside the callable because call_once would run it again on the next
  // call if one escaped. A failed read of the file and a Failure both end as null.
  std::call_once(once, [] {
    try {
      if (auto path = kavorCoreResources().resource("dictionary", "bin")) dictionary = contentsOf(*path);
    } catch (const std::exception&) {
      dictionary = nullptr;
    }
  });
  return dictionary;
}

}  // namespace kavor

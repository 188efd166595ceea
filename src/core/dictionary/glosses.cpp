/*
 * Loads a keystream-scrambled glossary and looks up a folded key's glosses by binary search,
 * decoding bytes as it reads them. The constructor checks the clear header, derives the mask and
 * fixes the table offsets; word() and byte() depend on that state. A lookup turns the key into
 * alphabet symbols, compares them with entries bounded by entry(), then hands the bytes after the
 * key to glosses(). Load errors throw, while a bad entry met during a lookup ends it with what was
 * decoded so far.
 */
#include "core/dictionary/glosses.h"

#include <cstring>
#include <mutex>

#include "core/resources/core_resources.h"
#include "core/resources/keystream.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

using Failure = PackedDictionary::Failure;

constexpr int64_t kHeaderSize = 32;
constexpr int64_t kMaxAlphabet = 255;
constexpr char32_t kComma = U',';

uint16_t clearU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a top byte of 128 or more shifted by 24 would
// overflow a signed int.
uint32_t clearU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

Glosses::Glosses(std::shared_ptr<const ByteBuffer> data) : data_(std::move(data)) {
  if (!data_) throw Failure::notADictionary();
  base_ = data_->data();
  length_ = static_cast<int64_t>(data_->size());

  // The length test comes first so that a short buffer is never read past its end.
  if (length_ < kHeaderSize || std::memcmp(base_, "KVGL", 4) != 0) throw Failure::notADictionary();
  const uint16_t version = clearU16(base_ + 4);
  if (version != 1) throw Failure::unsupportedVersion(version);
  if (clearU32(base_ + 8) != static_cast<uint64_t>(length_)) throw Failure::damaged();
  // Must be set before the first word() call below, which unscrambles with it.
  mask_ = keystreamMask(clearU32(base_ + 16));
  // Both counts come from the file: every offset made from them is 64-bit, so a count
  // near 2^32 cannot wrap an offset back into the file.
  count_ = clearU32(base_ + 20);
  const int64_t letters = clearU32(base_ + 24);
  if (letters > kMaxAlphabet) throw Failure::damaged();
  starts_ = kHeaderSize + 4 * letters;
  entries_ = starts_ + 4 * (count_ + 1);
  // With 2 letters and 3 entries, starts_ is 40 and entries_ is 56; a shorter file is refused
  // before any table word is read.
  if (length_ < entries_) throw Failure::damaged();

  alphabet_.reserve(static_cast<size_t>(letters));
  for (int64_t i = 0; i < letters; ++i) {
    const auto cp = static_cast<char32_t>(word(kHeaderSize + 4 * i));
    // Symbols start at 1 because 0 ends a key, so 255 letters just fill a byte.
    symbolOf_.emplace(cp, static_cast<uint8_t>(i + 1));  // the first symbol of a code point wins
    alphabet_.push_back(cp);
  }

  // The extra last start is the end of the entry area. The other starts are checked in entry()
  // when used.
  const int64_t areaSize = word(starts_ + 4 * count_);
  if (areaSize > length_ - entries_) throw Failure::damaged();
}

std::shared_ptr<const Glosses> Glosses::open(std::shared_ptr<const ByteBuffer> data) {
  return std::make_shared<const Glosses>(std::move(data));
}

std::shared_ptr<const Glosses> Glosses::contentsOf(const std::filesystem::path& path) {
  return open(ByteBuffer::map(path));
}

std::shared_ptr<const Glosses> Glosses::bundledFrom(const Bundle& bundle) {
  try {
    if (auto path = bundle.resource("glosses", "bin")) return contentsOf(*path);
  } catch (const std::exception&) {
  }
  return nullptr;
}

std::shared_ptr<const Glosses> Glosses::bundled() {
  static std::once_flag once;
  static std::shared_ptr<const Glosses> glosses;
  // A null result also completes the flag, so later calls return it without another attempt.
  std::call_once(once, [] { glosses = bundledFrom(kavorCoreResources()); });
  return glosses;
}

uint32_t Glosses::word(int64_t offset) const {
  return clearU32(base_ + offset) ^ keystreamWord(mask_, static_cast<uint64_t>(offset) / 4);
}

uint8_t Glosses::byte(int64_t offset) const {
  return static_cast<uint8_t>(base_[offset] ^ keystreamByte(mask_, static_cast<uint64_t>(offset)));
}

std::optional<Glosses::Span> Glosses::entry(int64_t index) const {
  if (index < 0 || index >= count_) return std::nullopt;
  // Both starts lie inside the file: the load checked 36 + 4A + 4N bytes.
  const int64_t s = word(starts_ + 4 * index);
  const int64_t e = word(starts_ + 4 * (index + 1));
  if (e < s || e > length_ - entries_) return std::nullopt;
  return Span{entries_ + s, entries_ + e};
}

std::vector<std::string> Glosses::cyrillic(std::u32string_view key) const {
  std::vector<uint8_t> symbols;
  symbols.reserve(key.size());
  for (char32_t c : key) {
    auto it = symbolOf_.find(c);
    // A letter outside the alphabet cannot occur in a stored key, so no search is needed.
    if (it == symbolOf_.end()) return {};
    symbols.push_back(it->second);
  }

  int64_t lo = 0;
  int64_t hi = count_;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const auto span = entry(mid);
    if (!span) return {};
    // -1: the entry sorts before the key; 1: after it; 0: it is the key.
    int order = 0;
    int64_t at = span->lower;
    for (uint8_t symbol : symbols) {
      if (at == span->upper) {
        order = -1;
        break;
      }
      const uint8_t b = byte(at);
      // For key symbols 3 5, an entry starting 3 0 is a shorter key and sorts before it.
      if (b == 0 || b < symbol) {
        order = -1;
        break;
      }
      if (b > symbol) {
        order = 1;
        break;
      }
      ++at;
    }
    if (order == 0) {
      if (at == span->upper) return {};  // the key alone, with no glosses
      if (byte(at) == 0) return glosses(at + 1, span->upper);
      // For key 3 5, an entry starting 3 5 7 matches so far but sorts after, so the search moves
      // left.
      order = 1;  // the entry's key continues past the searched key
    }
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return {};
}

std::vector<std::string> Glosses::cyrillicOf(std::string_view word) const {
  return cyrillic(PackedDictionary::fold(toScalars(word)));
}

std::vector<std::string> Glosses::glosses(int64_t from, int64_t to) const {
  std::vector<std::string> out;
  std::u32string current;
  const auto letters = static_cast<int64_t>(alphabet_.size());
  for (int64_t at = from; at < to; ++at) {
    const uint8_t symbol = byte(at);
    if (symbol == 0 || symbol > letters) return out;  // drops the gloss in progress
    const char32_t cp = alphabet_[symbol - 1];
    if (!isScalarValue(cp)) return out;
    if (cp == kComma) {
      // Two commas in a row give an empty gloss, whereas a final comma adds nothing after it.
      out.push_back(fromScalars(current));
      current.clear();
    } else {
      current.push_back(cp);
    }
  }
  if (!current.empty()) out.push_back(fromScalars(current));
  return out;
}

}  // namespace kavor

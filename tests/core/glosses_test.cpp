/*
 * Checks the gloss file reader, from opening the bytes to looking up a word's Cyrillic glosses.
 * Well-formed files come from the packer. Files the packer wouldn't write are made either byte by
 * byte or by unscrambling a good file, changing fields and scrambling it again. The layout used
 * throughout is a 32-byte header, the alphabet, one more start than there are entries, and then
 * the entry bytes; numbers are stored low byte first. Opening reports a bad file by throwing,
 * while a lookup that finds nothing gives an empty list.
 */
#include "core/dictionary/glosses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

#include "core/resources/keystream.h"
#include "core/dictionary/packed_dictionary.h"
#include "pack/glosses_writer.h"
#include "platform/text/text.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using Failure = PackedDictionary::Failure;
using Strings = std::vector<std::string>;

// The letters are Mongolian code points. Keys are written with O and not U, because a lookup by
// key expects the folded form.
constexpr char32_t A = 0x1820, E = 0x1821, I = 0x1822, O = 0x1823, U = 0x1824, N = 0x1828, B = 0x182A,
                   G = 0x182D, M = 0x182E, L = 0x182F, R = 0x1837;

std::string text(std::u32string s) { return fromScalars(s); }

const std::u32string kBala = {B, A, L, A};
const std::u32string kBalaGa = {B, A, L, A, G, A};  // has kBala as a prefix
const std::u32string kBol = {B, O, L};
const std::u32string kMori = {M, O, R, I};
const std::u32string kNere = {N, E, R, E};

// A fixed seed makes the bytes the same on every run, and the header test computes its expected
// mask from the same number.
std::vector<uint8_t> packed(const std::vector<pack::GlossedWord>& words, uint32_t seed = 0x5EED) {
  return pack::packGlosses(words, {.version = 1, .seed = seed});
}

// The words are given out of key order, so finding each of them also depends on the order the
// packer stores them in.
std::vector<uint8_t> smallFile() {
  return packed({
      {text(kMori), {"морь", "адуу"}},
      {text(kBala), {"бал"}},
      {text(kBalaGa), {"балга", "хот"}},
      {text({B, U, L}), {"бул"}},  // folds to kBol
      {text(kNere), {"нэр"}},
  });
}

std::shared_ptr<const Glosses> load(const std::vector<uint8_t>& bytes) {
  return Glosses::open(ByteBuffer::copy(bytes));
}

// Turns the thrown failure into a value that can be compared. A file that opens gives nothing, and
// an exception of another type passes through and fails the test.
std::optional<Failure> loadFailure(const std::vector<uint8_t>& bytes) {
  try {
    load(bytes);
  } catch (const Failure& f) {
    return f;
  }
  return std::nullopt;
}

// Reads four bytes, low byte first. The top byte is widened to unsigned before the shift, since
// shifting it as an int could run into the sign bit.
uint32_t clearU32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Edits a file's bytes in the clear: unscrambles, edits, scrambles again.
std::vector<uint8_t> editedClear(std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& edit) {
  // The seed at byte 16 can be read while the file is still scrambled, otherwise the mask couldn't
  // be found. Applying the same mask a second time restores the bytes, so one function serves both
  // ways.
  const uint32_t mask = keystreamMask(clearU32(bytes, 16));
  scrambleBytes(bytes.data(), bytes.size(), mask);
  edit(bytes);
  // The seed is read again after the edit, so the new mask also fits a file whose seed was
  // changed.
  scrambleBytes(bytes.data(), bytes.size(), keystreamMask(clearU32(bytes, 16)));
  return bytes;
}

// A file written byte by byte: the alphabet and the raw entry bytes (key symbols, 0,
// gloss symbols), in the given order.
std::vector<uint8_t> rawFile(const std::u32string& alphabet, const std::vector<std::vector<uint8_t>>& entries) {
  std::vector<uint8_t> area;
  // Entry i runs from start i to start i + 1, measured from the beginning of the entry area. The
  // leading 0 and one end per entry make one more start than entries.
  std::vector<uint32_t> starts{0};
  for (const auto& e : entries) {
    area.insert(area.end(), e.begin(), e.end());
    starts.push_back(static_cast<uint32_t>(area.size()));
  }
  // For 4 letters and 2 entries the area begins at 32 + 16 + 12 = 60.
  const size_t areaAt = 32 + 4 * alphabet.size() + 4 * starts.size();
  std::vector<uint8_t> b(areaAt + area.size(), 0);
  std::copy_n("KVGL", 4, b.begin());
  b[4] = 1;
  putU32(b, 8, static_cast<uint32_t>(b.size()));
  // This seed must be the one used for the mask at the end, as the reader takes the seed from
  // here.
  putU32(b, 16, 0xABCDEF01u);
  putU32(b, 20, static_cast<uint32_t>(entries.size()));
  putU32(b, 24, static_cast<uint32_t>(alphabet.size()));
  for (size_t i = 0; i < alphabet.size(); ++i) putU32(b, 32 + 4 * i, alphabet[i]);
  for (size_t i = 0; i < starts.size(); ++i) putU32(b, 32 + 4 * alphabet.size() + 4 * i, starts[i]);
  std::copy(area.begin(), area.end(), b.begin() + static_cast<std::ptrdiff_t>(areaAt));
  scrambleBytes(b.data(), b.size(), keystreamMask(0xABCDEF01u));
  return b;
}

TEST(Glosses, LooksUpPackedWordsByFoldedKey) {
  const auto g = load(smallFile());
  // cyrillic takes a folded key as it is, and cyrillicOf takes UTF-8 text and folds it first.
  EXPECT_EQ(g->count(), 5);
  EXPECT_EQ(g->cyrillic(kMori), (Strings{"морь", "адуу"}));
  EXPECT_EQ(g->cyrillic(kBala), (Strings{"бал"}));
  EXPECT_EQ(g->cyrillic(kBalaGa), (Strings{"балга", "хот"}));
  EXPECT_EQ(g->cyrillic(kBol), (Strings{"бул"}));
  EXPECT_EQ(g->cyrillic(kNere), (Strings{"нэр"}));
  // The word is folded before the lookup: U is read as O.
  EXPECT_EQ(g->cyrillicOf(text({B, U, L})), (Strings{"бул"}));
  EXPECT_EQ(g->cyrillicOf(text({B, O, L})), (Strings{"бул"}));
}

TEST(Glosses, MissingKeysGiveNothing) {
  const auto g = load(smallFile());
  const std::vector<std::u32string> missing = {
      {},                    // empty key
      {B, A},                // a prefix of a stored key
      {B, A, L, A, G},       // between two stored keys
      {B, A, L, A, G, A, A}, // a stored key extended
      {A},                   // before every entry
      {R, R, R},             // after every entry
      {B, A, L, 0x1830},     // a code point outside the alphabet
      {0x0431},              // a Cyrillic letter of the glosses, not a key
  };
  for (const auto& key : missing) EXPECT_EQ(g->cyrillic(key), Strings{}) << text(key);
}

TEST(Glosses, EveryKeyOfALargerFileIsFound) {
  // Many keys, some prefixes of others, so that the search passes through every branch.
  std::vector<pack::GlossedWord> words;
  std::map<std::u32string, std::string> firstGloss;
  const std::u32string letters = {A, E, I, B, G, M, L, R};
  for (char32_t a : letters) {
    for (char32_t b : letters) {
      // B a is added again for every b, eight times for each a, while B a b is added once. That
      // makes 128 words but only 8 + 64 = 72 different keys, which is the count expected below.
      for (const std::u32string& key : {std::u32string{B, a}, std::u32string{B, a, b}}) {
        const std::string gloss = "г" + std::to_string(words.size());
        words.push_back({text(key), {gloss}});
        firstGloss.emplace(key, gloss);  // a key given again keeps its first gloss first
      }
    }
  }
  const auto g = load(packed(words));
  EXPECT_EQ(g->count(), static_cast<int64_t>(firstGloss.size()));
  for (const auto& [key, gloss] : firstGloss) {
    const auto found = g->cyrillic(key);
    ASSERT_FALSE(found.empty()) << text(key);
    EXPECT_EQ(found.front(), gloss) << text(key);
  }
  // The eight different glosses given for B A are all kept under the one key.
  EXPECT_EQ(g->cyrillic(std::u32string{B, A}).size(), letters.size());
}

TEST(Glosses, DecodesGlossesAsStored) {
  // Alphabet: 1 B, 2 A, 3 ",", 4 Cyrillic a, 5 Cyrillic b, 6 a surrogate, 7 L.
  const std::u32string alphabet = {B, A, U',', 0x0430, 0x0431, 0xD800, L};
  struct Case {
    const char* name;
    std::vector<uint8_t> glossBytes;  // after the key "BA" and its 0 byte
    Strings expected;
  };
  // A comma closes the gloss before it. The bytes 4, 5, 3, 5 give two glosses of two letters and
  // one. A comma at the end adds no empty gloss, but one at the front or after another comma does.
  // A bad symbol ends the reading: 4, 3, 5, 0, 4 keeps the closed first gloss and drops the one
  // begun with 5.
  const std::vector<Case> cases = {
      {"two glosses", {4, 5, 3, 5}, {"аб", "б"}},
      {"a comma at the end", {4, 3}, {"а"}},
      {"a comma first", {3, 4}, {"", "а"}},
      {"two commas", {4, 3, 3, 5}, {"а", "", "б"}},
      {"nothing after the 0", {}, {}},
      {"symbol 0 drops the gloss in progress", {4, 3, 5, 0, 4}, {"а"}},
      {"a symbol above the alphabet", {4, 3, 5, 8}, {"а"}},
      {"a code point that is not a scalar", {5, 3, 4, 6, 4}, {"б"}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> entry = {1, 2, 0};
    entry.insert(entry.end(), c.glossBytes.begin(), c.glossBytes.end());
    const auto g = load(rawFile(alphabet, {entry}));
    EXPECT_EQ(g->cyrillic(std::u32string{B, A}), c.expected) << c.name;
  }
}

TEST(Glosses, EntryWithoutSeparatorMatchesWithNoGlosses) {
  const std::u32string alphabet = {B, A, L, 0x0430};
  // The first entry is a bare key with no 0 after it. It still matches, with an empty list, and
  // doesn't disturb the search for the longer key behind it.
  const auto g = load(rawFile(alphabet, {{1, 2}, {1, 2, 3, 0, 4}}));
  EXPECT_EQ(g->cyrillic(std::u32string{B, A}), Strings{});
  EXPECT_EQ(g->cyrillic(std::u32string{B, A, L}), (Strings{"а"}));
}

TEST(Glosses, ARepeatedAlphabetCodePointTakesItsFirstSymbol) {
  // B is listed as symbols 1 and 3; keys are looked up with symbol 1.
  const std::u32string alphabet = {B, A, B, 0x0430};
  const auto g = load(rawFile(alphabet, {{1, 2, 0, 4}, {3, 2, 0, 4, 4}}));
  EXPECT_EQ(g->symbolOf().at(B), 1);
  EXPECT_EQ(g->cyrillic(std::u32string{B, A}), (Strings{"а"}));
}

TEST(Glosses, InconsistentStartsEndTheSearch) {
  const std::u32string alphabet = {B, A, L, 0x0430};
  auto bytes = rawFile(alphabet, {{1, 0, 4}, {1, 2, 0, 4}, {1, 2, 3, 0, 4}});
  // Entry 1 (the first probed) ends before it starts.
  bytes = editedClear(bytes, [&](std::vector<uint8_t>& b) { putU32(b, 32 + 16 + 8, 1); });
  const auto g = load(bytes);
  EXPECT_EQ(g->cyrillic(std::u32string{B, A}), Strings{});
  EXPECT_EQ(g->cyrillic(std::u32string{B}), Strings{});
}

TEST(Glosses, FieldsOfTheHeader) {
  const auto bytes = smallFile();
  const auto g = load(bytes);
  EXPECT_EQ(g->length(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(g->mask(), keystreamMask(0x5EED));
  const int64_t letters = static_cast<int64_t>(g->alphabet().size());
  // The starts follow the header and the alphabet. The entry area begins 4 * (count + 1) bytes
  // later, and the extra start accounts for the 36 in the next line.
  EXPECT_EQ(g->starts(), 32 + 4 * letters);
  EXPECT_EQ(g->entries(), 36 + 4 * letters + 4 * g->count());
}

// Every load error, in the order the load tests them: each damaged file also carries the
// faults that are tested later, so a check made out of order shows.
TEST(Glosses, LoadErrorsInPrecedenceOrder) {
  const auto good = smallFile();
  auto withClear = [&](const std::function<void(std::vector<uint8_t>&)>& edit) { return editedClear(good, edit); };
  auto wrongTotal = [](std::vector<uint8_t>& b) { putU32(b, 8, clearU32(b, 8) + 1); };
  auto bigAlphabet = [](std::vector<uint8_t>& b) { putU32(b, 24, 256); };
  auto badArea = [](std::vector<uint8_t>& b) {
    const uint32_t letters = clearU32(b, 24), count = clearU32(b, 20);
    // Overwrites the last start, which gives the end of the entry area, with the size of the whole
    // file. Counted from the beginning of the area, that end lies beyond the file.
    putU32(b, 32 + 4 * letters + 4 * count, static_cast<uint32_t>(b.size()));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Failure expected;
  };
  std::vector<Case> cases;
  // One byte less than the header needs.
  cases.push_back({"31 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 31), Failure::notADictionary()});
  cases.push_back({"empty", {}, Failure::notADictionary()});
  cases.push_back({"dictionary magic", withClear([&](auto& b) {
                     std::copy_n("KVDC", 4, b.begin());
                     b[4] = 2;
                   }),
                   Failure::notADictionary()});
  // The total length and the alphabet size are wrong as well, so a length test made before the
  // version test would report the wrong failure.
  cases.push_back({"version 3", withClear([&](auto& b) {
                     b[4] = 3;
                     wrongTotal(b);
                     bigAlphabet(b);
                   }),
                   Failure::unsupportedVersion(3)});
  // The version takes two bytes, low byte first: 1 in each gives 257.
  cases.push_back({"version 0x0101", withClear([](auto& b) { b[5] = 1; }), Failure::unsupportedVersion(0x0101)});
  // The extra byte is added to the scrambled file, so the stored total is now one less than the
  // real length.
  cases.push_back({"one byte longer", [&] {
                     auto b = good;
                     b.push_back(0);
                     return b;
                   }(),
                   Failure::damaged()});
  cases.push_back({"total length short", withClear([&](auto& b) {
                     wrongTotal(b);
                     badArea(b);
                   }),
                   Failure::damaged()});
  // Entry symbols are single bytes and 0 is the separator, so an alphabet can have 255 letters at
  // most.
  cases.push_back({"256 letters", withClear(bigAlphabet), Failure::damaged()});
  cases.push_back({"entry count past the file", withClear([](auto& b) { putU32(b, 20, clearU32(b, 20) + 1); }),
                   Failure::damaged()});
  cases.push_back({"entry area past the file", withClear(badArea), Failure::damaged()});
  for (const auto& c : cases) {
    const auto failure = loadFailure(c.bytes);
    ASSERT_TRUE(failure.has_value()) << c.name;
    EXPECT_EQ(*failure, c.expected) << c.name;
  }
}

TEST(Glosses, CountsNearTwoToThe32DoNotWrapOffsets) {
  // 4N alone is 2^32 or more: in 32-bit arithmetic 36 + 4A + 4N would wrap back into the
  // file and the starts would be read far outside it.
  for (uint32_t count : {0x40000000u, 0x3FFFFFFFu, 0xFFFFFFFFu, 0xBFFFFFF7u}) {
    // 4 * 0x40000000 is exactly 2^32, which is 0 in 32 bits. 4 * 0xBFFFFFF7 leaves -36, which
    // would cancel the 36 and put the entry area at 4A, inside the file.
    const auto bytes = editedClear(smallFile(), [&](std::vector<uint8_t>& b) { putU32(b, 20, count); });
    EXPECT_EQ(loadFailure(bytes), Failure::damaged()) << count;
  }
}

TEST(Glosses, AnEmptyFileHasNoGlosses) {
  const auto g = load(packed({}));
  EXPECT_EQ(g->count(), 0);
  EXPECT_EQ(g->cyrillic({}), Strings{});
  EXPECT_EQ(g->cyrillic(kBala), Strings{});
}

TEST(Glosses, ContentsOfMapsTheFile) {
  TempHome home;
  const auto path = home.path() / "glosses.bin";
  const auto bytes = smallFile();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is opened for reading.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(Glosses::contentsOf(path)->cyrillic(kBala), (Strings{"бал"}));
  // A missing file is a system error and not a dictionary failure.
  EXPECT_THROW(Glosses::contentsOf(home.path() / "missing.bin"), std::system_error);
}

TEST(Glosses, BundledFromAFolder) {
  TempHome home;
  const auto folder = home.path() / "Resources.bundle";
  std::filesystem::create_directories(folder);
  const auto bundle = Bundle::open(folder);
  ASSERT_TRUE(bundle.has_value());
  // bundledFrom gives null for a missing or damaged file and doesn't throw. The same bundle is
  // asked three times, and each answer has to follow what the folder holds at that moment.
  EXPECT_EQ(Glosses::bundledFrom(*bundle), nullptr);  // missing

  auto write = [&](const std::vector<uint8_t>& bytes) {
    // The file has to be replaced whole. The damaged version is one byte longer than the good one,
    // and a byte left over from it would make the good file fail too.
    std::ofstream(folder / "glosses.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  auto damaged = smallFile();
  damaged.push_back(0);
  write(damaged);
  EXPECT_EQ(Glosses::bundledFrom(*bundle), nullptr);

  write(smallFile());
  const auto g = Glosses::bundledFrom(*bundle);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cyrillic(kMori), (Strings{"морь", "адуу"}));
}

}  // namespace
}  // namespace kavor

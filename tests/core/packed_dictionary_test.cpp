/*
 * Tests how a packed dictionary is loaded, from a good file through to deliberately broken ones. A
 * small builder dictionary is packed into tagged sections, helpers drop, replace or patch one
 * section, and the result is assembled into a file and opened. Accepted files are checked through
 * accessors and a probe, rejected ones through the Failure that opening throws. Offsets and
 * expected values in the tests depend on the contents of the small dictionary and on the seed it
 * shares with the assembled files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "core/resources/keystream.h"
#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_probe.h"
#include "pack/dictionary_writer.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using Failure = PackedDictionary::Failure;
using pack::Section;

constexpr char32_t A = 0x1820, I = 0x1822, O = 0x1823, B = 0x182A, L = 0x182F, MVS = 0x180E;

std::string text(std::u32string s) { return fromScalars(s); }

// Together these words and suffixes use six distinct letters (MVS, A, I, O, B, L), which is
// exactly the alphabet the load test expects, so a new letter here changes that list and the
// symbol numbers.
const std::string kBala = text({B, A, L, A});
const std::string kBol = text({B, O, L});
const std::string kSuffixI = text({I});
const std::string kSuffixTwo = text({A, MVS, I});  // two pieces

// The load error cases patch fixed offsets that follow from these counts. Two words mean three
// starts after the count in WORD, so the closing start sits at byte 12. Two suffixes put the SUFX
// texts at byte 4 + 4 * 3 = 16, with starts 0, 1 and 4 for texts of one and three letters; setting
// the middle start to 5 makes the second suffix end before it begins. Adding a word or suffix
// moves these places.
DictionaryBuilder smallDictionary() {
  return DictionaryBuilder()
      .word(kBala, 100)
      .word(kBol, 10)
      .sentenceStart(kBol, 3)
      .suffix(kSuffixI, 40)
      .suffix(kSuffixTwo, 5)
      .stemSuffix(kBala, kSuffixI, 7)
      .seed(0xC0FFEE);
}

// Writes v with the lowest byte first and grows the buffer with zeros if needed. Passing b.size()
// as the position therefore appends, which is how u32s and alphabetOf build their lists.
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> u32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> b;
  for (uint32_t v : values) putU32(b, b.size(), v);
  return b;
}

// Returns a reference into the vector, so it must be used before anything is added or erased. An
// unknown tag throws std::runtime_error, which loadFailure does not catch, so a mistyped tag
// cannot pass for a load failure.
Section& sectionOf(std::vector<Section>& sections, const std::string& tag) {
  for (auto& s : sections) {
    if (s.tag == tag) return s;
  }
  throw std::runtime_error("no section " + tag);
}

// The seed is overwritten even when a header is passed in, so callers can vary the version or
// scale but not the scrambling.
std::vector<uint8_t> fileOf(const std::vector<Section>& sections, pack::Header header = {}) {
  header.seed = 0xC0FFEE;
  return pack::assemble(header, sections);
}

// Edits a file's bytes in the clear: unscrambles, edits, scrambles again.
std::vector<uint8_t> editedClear(std::vector<uint8_t> bytes, const std::function<void(std::vector<uint8_t>&)>& edit) {
  // The header is not scrambled, so the seed can be read straight from bytes 16 to 19, lowest
  // first. The top byte is cast before shifting because it would otherwise be shifted as a signed
  // int and could reach the sign bit.
  const uint32_t seed = bytes[16] | (bytes[17] << 8) | (bytes[18] << 16) | (static_cast<uint32_t>(bytes[19]) << 24);
  // Scrambling is its own inverse under the same mask, so this first call exposes the clear bytes
  // and the identical call after the edit hides them again. The seed is held in a local, so both
  // calls use one mask even if the edit touches the header.
  scrambleBytes(bytes.data(), bytes.size(), keystreamMask(seed));
  edit(bytes);
  scrambleBytes(bytes.data(), bytes.size(), keystreamMask(seed));
  return bytes;
}

// Gives nullopt when the file opens. Only Failure is turned into a value; another exception type
// escapes and fails the test.
std::optional<Failure> loadFailure(const std::vector<uint8_t>& bytes) {
  try {
    openDictionary(bytes);
  } catch (const Failure& f) {
    return f;
  }
  return std::nullopt;
}

// The small dictionary with one section edited and moved to the end of the file, so that
// whatever it lacks is missing from the file.
std::vector<uint8_t> editedSection(const std::string& tag, const std::function<void(std::vector<uint8_t>&)>& edit) {
  auto sections = pack::packSections(smallDictionary().source());
  // This must be a copy: the erase on the next line would invalidate a reference into the vector.
  Section moved = sectionOf(sections, tag);
  std::erase_if(sections, [&tag](const Section& s) { return s.tag == tag; });
  edit(moved.bytes);
  sections.push_back(std::move(moved));
  return fileOf(sections);
}

std::vector<uint8_t> withSection(const std::string& tag, std::vector<uint8_t> bytes) {
  // Capturing by reference is fine here because editedSection runs the edit before it returns.
  return editedSection(tag, [&bytes](std::vector<uint8_t>& b) { b = bytes; });
}

// Writes the count followed by that many consecutive code points. The default range has no repeats
// or surrogates, so with 256 letters the count alone is what gets rejected.
std::vector<uint8_t> alphabetOf(uint32_t count, uint32_t from = 0x4E00) {
  std::vector<uint8_t> b = u32s({count});
  for (uint32_t i = 0; i < count; ++i) putU32(b, b.size(), from + i);
  return b;
}

TEST(PackedDictionary, LoadsWhatThePackerWrites) {
  auto d = smallDictionary().marksY().build();
  EXPECT_EQ(d->scale(), 16.0);
  EXPECT_TRUE(d->marksY());
  EXPECT_EQ(d->wordCount(), 2);
  // The alphabet comes out in ascending code point order, not in order of first use, and symbols
  // are numbered from 1. MVS, the lowest, is thus symbol 1 and A is symbol 2, leaving 0 for no
  // letter.
  EXPECT_EQ(d->codePoints(), (std::u32string{MVS, A, I, O, B, L}));
  for (size_t s = 0; s < d->codePoints().size(); ++s) {
    EXPECT_EQ(d->symbolOf().at(d->codePoints()[s]), s + 1);
  }
  EXPECT_EQ(d->suffixTexts(), (std::vector<std::string>{kSuffixI, kSuffixTwo}));
  EXPECT_EQ(d->suffixID().at(kSuffixTwo), 1);
  EXPECT_EQ(d->suffixLongest(), 2);
  EXPECT_EQ(d->mask(), keystreamMask(0xC0FFEE));
  EXPECT_FALSE(smallDictionary().build()->marksY());
}

TEST(PackedDictionary, ScramblesEverythingBehindTheHeader) {
  const auto one = smallDictionary().seed(1).bytes();
  const auto two = smallDictionary().seed(2).bytes();
  // An ASSERT, because the loop below indexes both files by the size of the first.
  ASSERT_EQ(one.size(), two.size());
  EXPECT_TRUE(std::equal(one.begin() + 24, one.begin() + 32, two.begin() + 24));
  size_t differing = 0;
  for (size_t i = 32; i < one.size(); ++i) differing += one[i] != two[i];
  // Both files hold the same content, so bytes differ only through the seed. Asking for more than
  // half leaves room for positions where the two masks happen to agree.
  EXPECT_GT(differing, (one.size() - 32) / 2);
  // The section table's first tag is not readable in the clear.
  EXPECT_NE(std::string(one.begin() + 32, one.begin() + 36), "ALPH");
  EXPECT_EQ(PackedDictionaryProbe::spelling(*openDictionary(two), 1), toScalars(kBol));
}

// The file is made by a function, so each is built only when its turn comes in the loop. Some of
// these functions capture locals of the test by reference and must not outlive it.
struct LoadCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  Failure expected;
};

TEST(PackedDictionary, LoadErrorsInTheirOrder) {
  const auto valid = smallDictionary().bytes();
  auto version = [](uint16_t v) {
    pack::Header h;
    h.version = v;
    return fileOf(pack::packSections(smallDictionary().source()), h);
  };
  // Several counts are chosen so that a size worked out in 32 bits would look tiny: 8 *
  // 0x20000000, 4 * 0x40000000, 65536 * 65536, 0xFFFFFFFF + 1 and 9 * 0x1C71C71C + 4 all equal
  // 2^32, which wraps to 0. The loader has to see the true size and report damage.
  const LoadCase cases[] = {
      {"empty", [] { return std::vector<uint8_t>{}; }, Failure::notADictionary()},
      {"31 bytes", [&] { return std::vector<uint8_t>(valid.begin(), valid.begin() + 31); }, Failure::notADictionary()},
      {"glosses magic",
       [&] {
         auto b = valid;
         b[2] = 'G';
         b[3] = 'L';
         return b;
       },
       Failure::notADictionary()},
      {"glosses magic and version 2",
       [&] {
         // Both the magic and the version are wrong here; expecting notADictionary pins the magic
         // check ahead of the version check.
         auto b = version(2);
         b[2] = 'G';
         b[3] = 'L';
         return b;
       },
       Failure::notADictionary()},
      {"version 2", [&] { return version(2); }, Failure::unsupportedVersion(2)},
      {"version 0", [&] { return version(0); }, Failure::unsupportedVersion(0)},
      {"version 2, truncated",
       [&] {
         auto b = version(2);
         // Forty bytes keep the 32-byte header whole but cut the body, so this pins the version
         // check ahead of the length check.
         b.resize(40);
         return b;
       },
       Failure::unsupportedVersion(2)},
      {"one byte longer than its total length",
       [&] {
         auto b = valid;
         b.push_back(0);
         return b;
       },
       Failure::damaged()},
      {"truncated", [&] { return std::vector<uint8_t>(valid.begin(), valid.end() - 1); }, Failure::damaged()},
      {"scale 0",
       [] {
         pack::Header h;
         h.scale = 0;
         return fileOf(pack::packSections(smallDictionary().source()), h);
       },
       Failure::damaged()},
      {"section table beyond the file",
       [&] {
         auto b = valid;
         // Header bytes are stored in the clear, so they can be patched directly; anything from
         // byte 32 on has to go through editedClear.
         b[20] = 0xFF;
         b[21] = 0xFF;
         return b;
       },
       Failure::damaged()},
      {"section length beyond the file (would wrap in 32 bits)",
       [&] { return editedClear(valid, [](auto& b) { putU32(b, 32 + 8, 0xFFFFFFFF); }); }, Failure::damaged()},
      {"no section table", [] { return fileOf({}); }, Failure::damaged()},
      {"alphabet of 256 letters", [] { return withSection("ALPH", alphabetOf(256)); }, Failure::damaged()},
      {"alphabet beyond the file", [] { return withSection("ALPH", u32s({3, 0x1820})); }, Failure::damaged()},
      {"repeated alphabet letter", [] { return withSection("ALPH", u32s({2, 0x1820, 0x1820})); }, Failure::damaged()},
      {"alphabet letter U+D800", [] { return withSection("ALPH", u32s({1, 0xD800})); }, Failure::damaged()},
      {"alphabet letter above U+10FFFF", [] { return withSection("ALPH", u32s({1, 0x110000})); }, Failure::damaged()},
      {"word starts beyond the file",
       [] { return editedSection("WORD", [](auto& b) { putU32(b, 0, 0x00FFFFF0); }); }, Failure::damaged()},
      {"word bytes beyond the file",
       [] { return editedSection("WORD", [](auto& b) { putU32(b, 12, 0x7FFFFFFF); }); }, Failure::damaged()},
      {"unigrams shorter than the word list", [] { return withSection("UNIG", {1}); }, Failure::damaged()},
      {"bigram keys beyond the file (8n + 4 wraps in 32 bits)",
       [] { return withSection("BIGR", u32s({0x20000000})); }, Failure::damaged()},
      {"bigram entries beyond the file (4t wraps in 32 bits)",
       [] { return withSection("BIGR", u32s({0, 0x40000000})); }, Failure::damaged()},
      {"suffix starts beyond the file (S + 1 wraps in 32 bits)",
       [] { return editedSection("SUFX", [](auto& b) { putU32(b, 0, 0xFFFFFFFF); }); }, Failure::damaged()},
      {"suffix text byte 0",
       [] { return editedSection("SUFX", [](auto& b) { b[4 + 4 * 3] = 0; }); }, Failure::damaged()},
      {"suffix text byte above the alphabet",
       [] { return editedSection("SUFX", [](auto& b) { b[4 + 4 * 3] = 200; }); }, Failure::damaged()},
      {"suffix ending before it starts",
       [] { return editedSection("SUFX", [](auto& b) { putU32(b, 8, 5); }); }, Failure::damaged()},
      {"after-matrix beyond the file (S x S wraps in 32 bits)",
       [] {
         // 65536 empty suffixes with their global counts; the 2^32-byte matrix is missing.
         std::vector<uint8_t> b = u32s({65536});
         // The count, 65537 starts and one count byte per suffix are all present, and the zeros
         // make every start equal, so every suffix is empty. Nothing before the matrix is wrong,
         // which leaves its size as the reason for rejection.
         b.resize(4 + 4 * 65537 + 65536, 0);
         return withSection("SUFX", b);
       },
       Failure::damaged()},
      {"stem table beyond the file",
       [] { return editedSection("SUFX", [](auto& b) { b.resize(b.size() - 1); }); }, Failure::damaged()},
      {"letter contexts beyond the file (9L + 4 wraps in 32 bits)",
       [] { return editedSection("LTRS", [](auto& b) { putU32(b, 4, 0x1C71C71C); }); }, Failure::damaged()},
      {"letter entries beyond the file",
       [] { return editedSection("LTRS", [](auto& b) { b.resize(b.size() - 1); }); }, Failure::damaged()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loadFailure(c.make()), c.expected) << c.name;
  }
  EXPECT_EQ(loadFailure(valid), std::nullopt);
}

TEST(PackedDictionary, EverySectionIsRequired) {
  for (const char* tag : {"ALPH", "TRIE", "WORD", "UNIG", "BIGR", "SUFX", "LTRS"}) {
    auto sections = pack::packSections(smallDictionary().source());
    std::erase_if(sections, [tag](const Section& s) { return s.tag == tag; });
    EXPECT_EQ(loadFailure(fileOf(sections)), Failure::damaged()) << tag;
  }
}

TEST(PackedDictionary, AcceptsTheLargestAlphabet) {
  // The last letter is 0x10FF01 + 254 = 0x10FFFF, so this covers the highest code point as well.
  // 255 is the limit because symbols are single bytes starting at 1. The other sections use only
  // symbols 1 to 6 and stay valid.
  auto d = openDictionary(withSection("ALPH", alphabetOf(255, 0x10FF01)));
  EXPECT_EQ(d->codePoints().size(), 255u);
  EXPECT_EQ(d->codePoints().back(), U'\U0010FFFF');
}

TEST(PackedDictionary, TheLaterOfTwoSectionsWithOneTagWins) {
  auto sections = pack::packSections(smallDictionary().source());
  // One byte for each of the two words; the packed UNIG section stays in the file ahead of this
  // one.
  sections.push_back({"UNIG", {200, 201}});
  auto d = openDictionary(fileOf(sections));
  EXPECT_EQ(PackedDictionaryProbe::unigram(*d, 0), 200);
  EXPECT_EQ(PackedDictionaryProbe::unigram(*d, 1), 201);
}

TEST(PackedDictionary, EmptySuffixInventory) {
  auto d = DictionaryBuilder().word(kBala, 3).build();
  EXPECT_TRUE(d->suffixTexts().empty());
  EXPECT_TRUE(d->suffixID().empty());
  // With no suffixes the longest length is 1, not 0.
  EXPECT_EQ(d->suffixLongest(), 1);
}

TEST(PackedDictionary, TheFirstIndexOfARepeatedSuffixTextWins) {
  auto source = smallDictionary().source();
  // The repeat becomes index 2. It stays in the list of texts, but the lookup by text must still
  // give 0.
  source.suffixes.push_back({kSuffixI, 1});
  auto d = openDictionary(pack::packDictionary(source));
  ASSERT_EQ(d->suffixTexts().size(), 3u);
  EXPECT_EQ(d->suffixID().at(kSuffixI), 0);
}

// Word ids are 24-bit; 2^24 words would make the last id the sentence-start key.
TEST(PackedDictionary, WordCountBelowTwoToTheTwentyFour) {
  auto withWords = [](uint32_t count) {
    // A count, then count + 1 starts that are all zero, so every word is empty and no letter bytes
    // follow. The largest allowed count, 2^24 - 1, makes the last id 0xFFFFFE, one below the
    // sentence-start key 0xFFFFFF.
    std::vector<uint8_t> word(4 + 4 * (static_cast<size_t>(count) + 1), 0);
    putU32(word, 0, count);
    auto sections = pack::packSections(smallDictionary().source());
    sectionOf(sections, "WORD").bytes = std::move(word);
    // UNIG must grow with the word list, since a shorter one is itself reported as damage and
    // would hide the limit being tested.
    sectionOf(sections, "UNIG").bytes.assign(count, 0);
    return fileOf(sections);
  };
  EXPECT_EQ(loadFailure(withWords((1u << 24) - 1)), std::nullopt);
  EXPECT_EQ(loadFailure(withWords(1u << 24)), Failure::damaged());
}

TEST(PackedDictionary, InconsistentEntryStartsGiveEmptyRanges) {
  // Key 0xFFFFFF with starts 2, 1: the range is empty, the load still succeeds.
  std::vector<uint8_t> bigr = u32s({1, 0xFFFFFF, 2, 1, 0x05000000, 0x05000001});
  // The layout is key count, keys, one more start than there are keys, then entries. The last
  // start gives the number of entries, here 1, so the file is long enough and only the range from
  // 2 to 1 is inconsistent.
  auto d = openDictionary(withSection("BIGR", bigr));
  EXPECT_TRUE(PackedDictionaryProbe::bigrams(*d, 0xFFFFFF).empty());
  // Starts past the last start: empty as well.
  bigr = u32s({2, 0, 0xFFFFFF, 0, 3, 2, 0x05000000, 0x05000001});
  // Two keys with starts 0, 3 and 2: key 0 would run from 0 to 3, but the last start allows only
  // two entries.
  d = openDictionary(withSection("BIGR", bigr));
  EXPECT_TRUE(PackedDictionaryProbe::bigrams(*d, 0).empty());
  EXPECT_TRUE(PackedDictionaryProbe::bigrams(*d, 7).empty());  // not a key
}

TEST(PackedDictionaryFailure, EqualityComparesTheCaseAndTheVersion) {
  // The load error cases rely on this: if the version were ignored, an unsupported version
  // reported with the wrong number would still match.
  EXPECT_EQ(Failure::unsupportedVersion(2), Failure::unsupportedVersion(2));
  EXPECT_NE(Failure::unsupportedVersion(2), Failure::unsupportedVersion(3));
  EXPECT_NE(Failure::damaged(), Failure::notADictionary());
  EXPECT_EQ(Failure::damaged(), Failure::damaged());
}

TEST(PackedDictionary, ReadsAFileMapped) {
  TempHome home;
  const auto path = home.path() / "dictionary.bin";
  const auto bytes = smallDictionary().bytes();
  // The stream is a temporary, destroyed at the end of this statement, so the data is flushed and
  // the file closed before it is opened for reading.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  auto d = PackedDictionary::contentsOf(path);
  EXPECT_EQ(d->length(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(PackedDictionaryProbe::spelling(*d, 0), toScalars(kBala));
  // A file that cannot be opened raises std::system_error, keeping it distinct from a Failure
  // about the contents.
  EXPECT_THROW(PackedDictionary::contentsOf(home.path() / "missing.bin"), std::system_error);
}

TEST(PackedDictionary, BundledIsBuiltOnce) {
  auto first = PackedDictionary::bundled();
  EXPECT_EQ(PackedDictionary::bundled(), first);
}

}  // namespace
}  // namespace kavor

/*
 * Follows glosses from tab-separated source text to packed bytes and back. Source lines become
 * glossed words, packGlosses turns those into bytes, and Glosses opens the bytes for lookup or for
 * dumping as text. The small helpers each cover one step, so a test can start from source text or
 * from words built in code. Some tests read the bytes directly to pin the header layout and the
 * scrambling, whose mask comes from the seed stored in the header.
 */
#include "pack/glosses_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/resources/keystream.h"
#include "pack/dictionary_source.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

using Strings = std::vector<std::string>;

constexpr char32_t A = 0x1820, O = 0x1823, U = 0x1824, OE = 0x1825, UE = 0x1826, B = 0x182A, G = 0x182D,
                   M = 0x182E, L = 0x182F, R = 0x1837;

std::string text(std::u32string s) { return fromScalars(s); }

std::shared_ptr<const Glosses> load(const std::vector<uint8_t>& bytes) {
  return Glosses::open(ByteBuffer::copy(bytes));
}

// Puts four bytes together lowest first, whatever the byte order of the host. The top byte is
// widened before its shift, since 0x80 or more shifted by 24 does not fit a signed int. The caller
// must keep at + 3 inside the buffer.
uint32_t clearU32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

std::vector<pack::GlossedWord> read(const std::string& source) {
  std::istringstream in(source);
  return pack::readGlossesSource(in);
}

std::string dumped(const Glosses& g) {
  std::ostringstream out;
  EXPECT_TRUE(dumpGlosses(g, out));
  return out.str();
}

TEST(GlossesWriter, ReadsTheSource) {
  // The second gloss has a space on both sides and its line ends in CR LF; comparing with the bare
  // words shows that all of this is trimmed.
  const auto words = read("# comment\n\n" + text({B, A, L}) + "\tбал, зөгийн бал \r\n" + text({M, O, R}) + "\tморь\n");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].spelling, text({B, A, L}));
  EXPECT_EQ(words[0].glosses, (Strings{"бал", "зөгийн бал"}));
  EXPECT_EQ(words[1].spelling, text({M, O, R}));
  EXPECT_EQ(words[1].glosses, (Strings{"морь"}));
}

TEST(GlossesWriter, RejectsBadLinesByNumber) {
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"no tab", "бал"},
      {"two tabs", "a\tb\tc"},
      {"empty spelling", "\tб"},
      {"empty glosses", "a\t"},
      {"an empty gloss", "a\tб,,в"},
      {"a trailing comma", "a\tб,"},
      {"a blank gloss", "a\tб,  "},
      {"invalid UTF-8", "a\xFF\tб"},
  };
  for (const auto& [name, line] : bad) {
    try {
      read("# first\n" + line + "\n");
      ADD_FAILURE() << name;
    } catch (const pack::PackError& e) {
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << name << ": " << e.what();
    }
  }
}

TEST(GlossesWriter, AnEmptySourceIsRefused) {
  EXPECT_THROW(read("# nothing here\n"), pack::PackError);
}

TEST(GlossesWriter, WritesTheHeaderInTheClear) {
  const auto bytes = pack::packGlosses({{text({B, A}), {"ба"}}, {text({R, A}), {"ра"}}}, {.version = 1, .seed = 77});
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "KVGL");
  EXPECT_EQ(bytes[4] | (bytes[5] << 8), 1);
  EXPECT_EQ(clearU32(bytes, 8), bytes.size());
  EXPECT_EQ(clearU32(bytes, 16), 77u);
  EXPECT_EQ(clearU32(bytes, 20), 2u);
  // B, A, R, the comma and the Cyrillic б, а, р.
  EXPECT_EQ(clearU32(bytes, 24), 7u);
  // The alphabet is scrambled: its first word is not the comma in the clear.
  EXPECT_EQ(clearU32(bytes, 32) ^ keystreamWord(keystreamMask(77), 8), static_cast<uint32_t>(U','));
  const auto g = load(bytes);
  // Letters are stored by code point: the comma, then Cyrillic, then 0x1820 and up. They start at
  // byte 32, hence keystream word 32 / 4 = 8 in the check above.
  EXPECT_EQ(g->alphabet(), (std::u32string{U',', 0x0430, 0x0431, 0x0440, A, B, R}));
}

TEST(GlossesWriter, KeysByFoldAndMergesWordsThatFoldAlike) {
  // BOL and BUL fold alike; GOEL keeps OE (a GA in the word), BOELOE folds its later OE.
  const auto bytes = pack::packGlosses({
      {text({B, O, L}), {"бол", "болох"}},
      {text({B, U, L}), {"бул", "бол"}},
      {text({G, OE, L}), {"гөл"}},
      {text({B, OE, L, OE}), {"бөлө"}},
  });
  const auto g = load(bytes);
  // Four source words give three keys. The glosses of BOL and BUL join in source order and the
  // repeated one is dropped.
  EXPECT_EQ(g->count(), 3);
  EXPECT_EQ(g->cyrillic(PackedDictionary::fold(std::u32string{B, U, L})), (Strings{"бол", "болох", "бул"}));
  EXPECT_EQ(g->cyrillicOf(text({B, O, L})), (Strings{"бол", "болох", "бул"}));
  EXPECT_EQ(g->cyrillicOf(text({G, OE, L})), (Strings{"гөл"}));
  EXPECT_EQ(g->cyrillicOf(text({B, UE, L, UE})), (Strings{"бөлө"}));
}

TEST(GlossesWriter, DumpsEntriesInStoredOrder) {
  const auto bytes = pack::packGlosses({
      {text({R, A}), {"ра"}},
      {text({B, A, L}), {"бал", "балга"}},
      {text({B, A}), {"ба"}},
  });
  // Entries come out by key rather than input order, BA before the longer BAL.
  const std::string expected = text({B, A}) + "\tба\n" + text({B, A, L}) + "\tбал,балга\n" + text({R, A}) + "\tра\n";
  EXPECT_EQ(dumped(*load(bytes)), expected);
}

TEST(GlossesWriter, RefusesWhatCannotBePacked) {
  std::vector<pack::GlossedWord> many;
  // 254 Cyrillic-block code points, the comma and the key's letters: more than 255.
  std::u32string gloss;
  for (char32_t c = 0x0400; c < 0x0400 + 254; ++c) gloss.push_back(c);
  many.push_back({text({B, A}), {text(gloss)}});
  const std::vector<std::pair<const char*, std::vector<pack::GlossedWord>>> bad = {
      {"a spelling folding to nothing", {{"\u180B", {"а"}}}},
      {"a gloss holding a comma", {{text({B, A}), {"а,б"}}}},
      {"an empty gloss", {{text({B, A}), {""}}}},
      {"more than 255 letters", many},
  };
  for (const auto& [name, words] : bad) EXPECT_THROW(pack::packGlosses(words), pack::PackError) << name;
  // 253 letters of glosses, the comma and the key's two: exactly 255.
  many[0].glosses[0] = text(gloss.substr(0, 252));
  EXPECT_EQ(load(pack::packGlosses(many))->alphabet().size(), 255u);
}

TEST(GlossesWriter, DumpStopsAtADamagedEntry) {
  auto bytes = pack::packGlosses({{text({B, A}), {"а"}}, {text({R, A}), {"б"}}});
  // Unscramble, make the second entry's first key byte a symbol past the alphabet.
  const uint32_t mask = keystreamMask(clearU32(bytes, 16));
  scrambleBytes(bytes.data(), bytes.size(), mask);
  // The entry data follows the 32-byte header, the alphabet and one offset more than there are
  // entries. With 6 letters and 2 entries that is 32 + 24 + 12 = 68, and the offset of the second
  // entry is at 68 - 8 = 60.
  const size_t area = 32 + 4 * clearU32(bytes, 24) + 4 * (clearU32(bytes, 20) + 1);
  bytes[area + clearU32(bytes, area - 8)] = 200;
  // Applying the same mask again restores the scrambled form, as scrambleBytes undoes itself.
  scrambleBytes(bytes.data(), bytes.size(), mask);
  std::ostringstream out;
  EXPECT_FALSE(dumpGlosses(*load(bytes), out));
  EXPECT_EQ(out.str(), text({B, A}) + "\tа\n");
}

}  // namespace
}  // namespace kavor

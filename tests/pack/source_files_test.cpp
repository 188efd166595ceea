/*
 * Covers the route from text word lists to a packed dictionary, first through readSources in
 * memory and then through the kavor-pack command line tool. The reader tests feed string streams
 * and check the parsed records, or the place and reason named in the error. The tool test writes a
 * word list to a temporary directory, builds a dictionary from it, and checks both the dumped text
 * and the scale read back from the file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pack/dictionary_probe.h"
#include "pack/dictionary_writer.h"
#include "pack/source_files.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// Spellings used below: BALA, BOL, AL and the suffix I.
const std::string kBala = "\u182A\u1820\u182F\u1820";
const std::string kBol = "\u182A\u1823\u182F";
const std::string kAl = "\u1820\u182F";
const std::string kI = "\u1822";

TEST(ReadSources, ReadsEveryKindOfRecord) {
  // Words get their ids from the order of their records: BALA 0, BOL 1, AL 2. Comments and blank
  // lines take no id.
  std::istringstream words("# word list\n" + kBala + "\t120\n\n" + kBol + "\t7\ty\r\n" + kAl + "\t3\n");
  std::istringstream bigrams("<s>\t" + kAl + "\t2\n<s>\t" + kBala + "\t9\n<s>\t" + kBol + "\t2\n" + kBala + "\t" +
                             kBol + "\t4\n");
  std::istringstream suffixes("stem\t" + kBala + "\t" + kI + "\t6\nsuffix\t" + kI + "\t50\nafter\t" + kI + "\t" + kI +
                              "\t1\n");
  std::istringstream letters(kBala + "\n" + kAl + "\t4\n");
  const auto source = pack::readSources({&words, &bigrams, &suffixes, &letters});

  ASSERT_EQ(source.words.size(), 3u);
  EXPECT_EQ(source.words[1].spelling, kBol);
  EXPECT_EQ(source.words[1].count, 7u);
  EXPECT_TRUE(source.words[1].markedY);
  EXPECT_FALSE(source.words[0].markedY);
  // Next words by count, highest first, ties in line order.
  ASSERT_EQ(source.bigrams.size(), 2u);
  EXPECT_EQ(source.bigrams[0].previous, pack::kSentenceStart);
  std::vector<uint32_t> offered;
  for (const auto& n : source.bigrams[0].next) offered.push_back(n.id);
  // BALA leads with 9. AL and BOL tie at 2 and the line of AL comes first, which gives 0, 2, 1.
  EXPECT_EQ(offered, (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(source.bigrams[1].previous, 0u);
  ASSERT_EQ(source.suffixes.size(), 1u);
  EXPECT_EQ(source.stemSuffixes.size(), 1u);
  EXPECT_EQ(source.suffixAfter.size(), 1u);
  ASSERT_EQ(source.letterCorpus.size(), 2u);
  // A letter line without a count counts once.
  EXPECT_EQ(source.letterCorpus[0].count, 1u);
  EXPECT_EQ(source.letterCorpus[1].count, 4u);
  EXPECT_NO_THROW(pack::packDictionary(source));
}

TEST(ReadSources, NamesTheLineOfABadRecord) {
  struct Case {
    std::string words;
    std::string bigrams;
    std::string suffixes;
    std::string message;
  };
  // Line numbers include blank lines, as the bigram case shows. Byte offsets run from the start of
  // the list, not of the line: BALA takes 12 bytes, its tab, digit and newline 3, and "ab" 2, so
  // 0xFF stands at 17, the size of BALA plus 5.
  const Case cases[] = {
      {kBala + "\t12x\n", "", "", "word list line 1: not a count"},
      {kBala + "\t1\tn\n", "", "", "word list line 1"},
      {kBala + "\t1\n" + kBala + "\t2\n", "", "", "word list line 2: word listed twice"},
      {kBala + "\t99999999999999999999999\n", "", "", "count too large"},
      {kBala + "\t1\n", "\n" + kBala + "\t" + kBol + "\t1\n", "", "bigram list line 2: unknown word"},
      {kBala + "\t1\n", "", "stem\t" + kBala + "\t" + kI + "\t1\n", "suffix list line 1: unknown suffix"},
      {kBala + "\t1\n", "", "prefix\ta\t1\n", "suffix list line 1: unknown record"},
      // Invalid UTF-8 is refused with its byte offset, never read as U+FFFD (two different
      // bad words would become one spelling).
      {kBala + "\t1\nab\xFF\t1\n", "", "", "word list line 2, byte " + std::to_string(kBala.size() + 5) + ": not UTF-8"},
      {"\xED\xA0\x80\t1\n", "", "", "word list line 1, byte 0: not UTF-8"},
      {"\xC0\x80\t1\n", "", "", "word list line 1, byte 0: not UTF-8"},
      {kBala + "\t1\n", "", "suffix\t\xE1\xA0\t1\n", "suffix list line 1, byte 7: not UTF-8"},
      // Counts are plain decimal digits.
      {kBala + "\t 1\n", "", "", "word list line 1: not a count"},
      {kBala + "\t+1\n", "", "", "word list line 1: not a count"},
      {kBala + "\t-1\n", "", "", "word list line 1: not a count"},
      {"# only a comment\n\n", "", "", "word list holds no words"},
  };
  for (const auto& c : cases) {
    std::istringstream words(c.words), bigrams(c.bigrams), suffixes(c.suffixes);
    try {
      pack::readSources({&words, &bigrams, &suffixes, nullptr});
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const pack::PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Runs a shell command and returns its standard output. A failing command gets an "exit status"
// prefix, so comparing with the expected output also checks for success.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // On POSIX this is the wait status rather than the plain exit code, so callers should match the
  // prefix and not the number.
  const int status = pclose(pipe);
  return status == 0 ? out : "exit status " + std::to_string(status) + ": " + out;
}

TEST(KavorPack, BuildsAndDumpsADictionary) {
  const char* buildDir = std::getenv("KAVOR_BUILD_DIR");
  const std::filesystem::path tool = std::filesystem::path(buildDir ? buildDir : ".") / "bin" / "kavor-pack";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "kavor-pack is not built";
  TempHome home;
  const auto words = home.path() / "words.tsv";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool reads it.
  std::ofstream(words) << kBala << "\t120\n" << kBol << "\t0\n" << kAl << "\t3\ty\n";
  const auto out = home.path() / "out" / "dictionary.bin";
  // A successful build prints nothing. The test does not create the "out" directory, so the tool
  // has to.
  EXPECT_EQ(run("'" + tool.string() + "' build --words '" + words.string() + "' --seed 0x1234 --scale 8 --output '" +
                out.string() + "'"),
            "");
  // The dump shows the stored count byte instead of the source count: at scale 8, AL goes in with
  // 3 and comes out with 16, while 0 stays 0. The y mark is not printed.
  EXPECT_EQ(run("'" + tool.string() + "' dump '" + out.string() + "'"),
            kBala + "\t" + std::to_string(pack::countByte(120, 8)) + "\n" + kBol + "\t0\n" + kAl + "\t16\n");
  auto d = PackedDictionary::contentsOf(out);
  EXPECT_EQ(d->scale(), 8.0);
  // A word list is not a dictionary, so dumping it must fail. rfind with position 0 only matches
  // at the start of the output, and the redirect keeps the tool's error text out of the test log.
  EXPECT_EQ(run("'" + tool.string() + "' dump '" + words.string() + "' 2>/dev/null").rfind("exit status", 0), 0u);
}

}  // namespace
}  // namespace kavor

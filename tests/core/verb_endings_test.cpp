/*
 * Checks the reading of a JSON table of verb endings, voices and attached particles, and the
 * conditions that decide which ending may follow a root. Text goes through parse, which either
 * gives the full table or throws; bundledFrom reads the same form from a resource folder and gives
 * no table in place of the exception. The tests on a folder write their own file there and collect
 * the log lines, so they can tell a missing file from a malformed one.
 */
#include "core/suffixes/verb_endings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/text/json.h"
#include "platform/system/log.h"
#include "platform/text/text.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using H = Suffix::Harmony;

// A table in the file's form: masculine past "-ba" after any root with a linking vowel
// after consonants, a neutral gerund, a causative voice and an attached particle.
const char* const kTable = R"({
  "endings": [
    {"text": "ᠪᠠ", "cyrillic": "-в", "after": "any", "linkingAfter": "consonant",
     "harmony": "masculine", "linking": true, "note": "ignored"},
    {"text": "ᠵᠤ", "cyrillic": "-ж", "after": "vowel", "linkingAfter": "any",
     "harmony": "neutral", "linking": false}
  ],
  "voices": [
    {"cyrillic": "-уул", "masculine": "ᠭᠤᠯ", "feminine": "ᠭᠦᠯ", "linkingAfter": "any"}
  ],
  "attached": [
    {"text": "ᠴᠤ", "harmony": "feminine"}
  ],
  "comment": 5
})";

// The unknown members note and comment in kTable must be passed over without an error. Expected
// letters are given as code points because several letters of the script look alike. The fields of
// Ending are not in the order of the JSON members: harmony comes third, then after, linking and
// linkingAfter.
TEST(VerbEndings, ParsesEveryListInFileOrder) {
  const VerbEndings t = VerbEndings::parse(kTable);
  ASSERT_EQ(t.endings.size(), 2u);
  EXPECT_EQ(t.endings[0], (VerbEndings::Ending{U"\u182A\u1820", "-в", H::masculine, "any", true, "consonant"}));
  EXPECT_EQ(t.endings[1], (VerbEndings::Ending{U"\u1835\u1824", "-ж", H::neutral, "vowel", false, "any"}));
  ASSERT_EQ(t.voices.size(), 1u);
  EXPECT_EQ(t.voices[0], (VerbEndings::Voice{"-уул", U"\u182D\u1824\u182F", U"\u182D\u1826\u182F", "any"}));
  ASSERT_EQ(t.attached.size(), 1u);
  EXPECT_EQ(t.attached[0], (VerbEndings::Attached{U"\u1834\u1824", H::feminine}));
}

TEST(VerbEndings, KeepsLettersOneToOne) {
  // Selectors, the vowel separator and unnormalised text stay as written.
  const VerbEndings t = VerbEndings::parse(
      R"({"endings": [], "voices": [], "attached": [{"text": "\u180e\u1820\u180b", "harmony": "neutral"}]})");
  // The raw string leaves the escapes for the JSON decoder to turn into letters. All three scalars
  // must come out in the same order, with neither the leading separator nor the trailing selector
  // dropped.
  EXPECT_EQ(t.attached[0].text, (std::u32string{0x180E, 0x1820, 0x180B}));
}

// A list may be empty but not left out: the same file without attached is among the rejected ones
// below.
TEST(VerbEndings, EmptyListsGiveAnEmptyTable) {
  const VerbEndings t = VerbEndings::parse(R"({"endings": [], "voices": [], "attached": []})");
  EXPECT_EQ(t, VerbEndings{});
}

// A table is taken whole or not at all, so one wrong entry anywhere makes parse throw instead of
// giving the entries that were good.
TEST(VerbEndings, RejectsMalformedFilesWhole) {
  // Only the members, without braces, so that the last bad case can add one more member to a good
  // ending.
  const std::string ending =
      R"("text": "a", "cyrillic": "b", "after": "any", "linkingAfter": "any", "harmony": "neutral", "linking": true)";
  const std::string voice = R"("cyrillic": "a", "masculine": "b", "feminine": "c", "linkingAfter": "any")";
  auto file = [](const std::string& endings, const std::string& voices, const std::string& attached) {
    return R"({"endings": )" + endings + R"(, "voices": )" + voices + R"(, "attached": )" + attached + "}";
  };
  auto one = [](const std::string& members) { return "[{" + members + "}]"; };
  // The good file first, so that each bad case differs from it in one place.
  ASSERT_NO_THROW(VerbEndings::parse(file(one(ending), one(voice), one(R"("text": "a", "harmony": "feminine")"))));

  // Types and names are taken strictly: 1 or a quoted true is no boolean, and Masculine with a
  // capital is no harmony. In the last case the second ending repeats text as a number, and the
  // good ending before it must not save the file.
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"not JSON", "{"},
      {"not an object", "[]"},
      {"missing attached", R"({"endings": [], "voices": []})"},
      {"endings an object", file("{}", "[]", "[]")},
      {"endings null", file("null", "[]", "[]")},
      {"an ending not an object", file(R"(["a"])", "[]", "[]")},
      {"linking a string", file(one(R"("text": "a", "cyrillic": "b", "after": "any", "linkingAfter": "any",
                                       "harmony": "neutral", "linking": "true")"),
                                "[]", "[]")},
      {"linking a number", file(one(R"("text": "a", "cyrillic": "b", "after": "any", "linkingAfter": "any",
                                       "harmony": "neutral", "linking": 1)"),
                                "[]", "[]")},
      {"linking missing",
       file(one(R"("text": "a", "cyrillic": "b", "after": "any", "linkingAfter": "any", "harmony": "neutral")"),
            "[]", "[]")},
      {"text a number", file(one(R"("text": 5, "cyrillic": "b", "after": "any", "linkingAfter": "any",
                                    "harmony": "neutral", "linking": true)"),
                             "[]", "[]")},
      {"cyrillic a boolean", file(one(R"("text": "a", "cyrillic": true, "after": "any", "linkingAfter": "any",
                                         "harmony": "neutral", "linking": true)"),
                                  "[]", "[]")},
      {"after null", file(one(R"("text": "a", "cyrillic": "b", "after": null, "linkingAfter": "any",
                                 "harmony": "neutral", "linking": true)"),
                          "[]", "[]")},
      {"capitalised harmony", file(one(R"("text": "a", "cyrillic": "b", "after": "any", "linkingAfter": "any",
                                          "harmony": "Masculine", "linking": true)"),
                                   "[]", "[]")},
      {"harmony an array", file(one(R"("text": "a", "cyrillic": "b", "after": "any", "linkingAfter": "any",
                                       "harmony": ["neutral"], "linking": true)"),
                                "[]", "[]")},
      {"voice without feminine", file("[]", one(R"("cyrillic": "a", "masculine": "b", "linkingAfter": "any")"), "[]")},
      {"voice masculine an object",
       file("[]", one(R"("cyrillic": "a", "masculine": {}, "feminine": "c", "linkingAfter": "any")"), "[]")},
      {"attached without harmony", file("[]", "[]", one(R"("text": "a")"))},
      {"attached unknown harmony", file("[]", "[]", one(R"("text": "a", "harmony": "soft")"))},
      {"one bad entry among good ones", file("[{" + ending + "}, {" + ending + R"(, "text": 1}])", "[]", "[]")},
  };
  // Broken JSON and valid JSON of the wrong shape have to raise the same exception type, so a
  // caller needs to catch only one. EXPECT lets the loop go on, and the name tells which cases
  // failed.
  for (const auto& [name, bytes] : bad) EXPECT_THROW(VerbEndings::parse(bytes), json::DecodeError) << name;
}

// The condition is tested on the last letter, found by passing over selectors, separators and
// other marks from the end. A false answer needs both a known condition and a letter that fails
// it; without a letter, or with an unknown name, the answer is true.
TEST(VerbEndings, Fits) {
  struct Case {
    const char* condition;
    std::u32string letters;
    bool expected;
  };
  // The pairs sit on both sides of a limit: U+1827 is still a vowel and U+1828 is not, U+1842
  // counts as a letter and U+1843 is passed over. So N followed by U+1843 is judged as N, which
  // fails vowel.
  const std::vector<Case> cases = {
      {"vowel", U"", true},                   // no letter fits every condition
      {"n", U"\u180E", true},                 // still no letter
      {"consonant", U"\u202F\u180B", true},   // nor here
      {"vowel", U"\u1827", true},             // EE, the last vowel
      {"vowel", U"\u1828", false},
      {"consonant", U"\u1828", true},
      {"consonant", U"\u1827", false},
      {"consonant-not-n", U"\u1828", false},
      {"consonant-not-n", U"\u1829", true},
      {"n", U"\u1828\u180B", true},           // the selector is passed over
      {"n", U"\u1828\u180E\u1820", false},    // the last letter is A
      {"hard", U"\u1837", true},
      {"hard", U"\u182A", true},
      {"hard", U"\u182D", true},
      {"hard", U"\u1830", true},
      {"hard", U"\u1833", true},
      {"hard", U"\u182F", false},
      {"not-hard", U"\u1837", false},
      {"not-hard", U"\u182F", true},
      {"b", U"\u182A", true},
      {"b", U"\u182B", false},
      {"s", U"\u1830", true},
      {"s", U"\u1831", false},
      {"any", U"\u1837", true},
      {"people", U"\u1837", true},            // a name the table does not know
      {"Vowel", U"\u1828", true},             // names are exact
      {"vowel", U"\u1820\u1842", false},      // U+1842 is a letter
      {"vowel", U"\u1828\u1843", false},      // U+1843 is not: N is the last letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerbEndings::fits(c.condition, c.letters), c.expected) << c.condition << " " << fromScalars(c.letters);
  }
}

// Gives each test a resource folder of its own under a temporary home and keeps the log lines
// written meanwhile. No table is written up front, so a test that does not call write sees a
// folder without one.
class VerbEndingsBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before write is called, because opening a file stream does not
    // create directories.
    std::filesystem::create_directories(folder);
    setLogSinkForTesting([this](const std::string& line) { lines.push_back(line); });
  }
  // The sink holds a pointer to this fixture, so it must be taken out before the fixture is
  // destroyed; a later log line would otherwise be added to a vector that is gone.
  void TearDown() override { setLogSinkForTesting({}); }
  void write(const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a test opens the bundle. Binary mode keeps them as given, and an earlier table
    // is replaced.
    std::ofstream(folder / "verb-endings.json", std::ios::binary | std::ios::trunc) << bytes;
  }

  // Must stay above folder: members are initialised in the order they are declared, and folder is
  // made from the path of home.
  TempHome home;
  std::filesystem::path folder = home.path() / "Resources.bundle";
  std::vector<std::string> lines;
};

// A folder without a table is a normal state, so it gives no table and no log line, unlike a file
// that is there but cannot be parsed.
TEST_F(VerbEndingsBundle, MissingGivesNoTableQuietly) {
  EXPECT_EQ(VerbEndings::bundledFrom(*Bundle::open(folder)), std::nullopt);
  EXPECT_TRUE(lines.empty());
}

TEST_F(VerbEndingsBundle, MalformedGivesNoTableAndLogsOneLine) {
  // The harmony with a capital makes parse throw. The exception must not leave bundledFrom; it
  // ends as an empty result and one log line.
  write(R"({"endings": [], "voices": [], "attached": [{"text": "a", "harmony": "Masculine"}]})");
  EXPECT_EQ(VerbEndings::bundledFrom(*Bundle::open(folder)), std::nullopt);
  // Checked with ASSERT because the next line reads the first entry, which an empty list does not
  // have.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("verb-endings.json"), std::string::npos) << lines[0];
}

TEST_F(VerbEndingsBundle, ReadsAGoodTable) {
  write(kTable);
  const auto t = VerbEndings::bundledFrom(*Bundle::open(folder));
  ASSERT_TRUE(t.has_value());
  // Compared with parse on the same bytes, so the way through the file must neither change nor
  // lose anything.
  EXPECT_EQ(*t, VerbEndings::parse(kTable));
  EXPECT_TRUE(lines.empty());
}

// Compares addresses, not contents: all eight calls must return a reference to the same object,
// whether or not it holds a table.
TEST(VerbEndings, ConcurrentBundledIsMadeOnce) {
  std::vector<const std::optional<VerbEndings>*> seen(8);
  std::vector<std::thread> threads;
  // The vector has its full size before the first thread starts and each thread writes only its
  // own element, so the writes need no lock.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &VerbEndings::bundled(); });
  // The results may be read only after every thread has been joined; a thread still joinable when
  // its object is destroyed would also end the program.
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace kavor

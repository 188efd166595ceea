/*
 * Checks the suffix data from JSON text to the decision whether a suffix may follow a word. Strict
 * parsing, which throws on one bad row, is set against bundle loading, which turns the same
 * failures into an empty list. The letter tests then fix the sets and the vowel harmony rule, and
 * the stem tests apply them to the text before a caret, giving a harmony and a last letter that a
 * suffix is matched against. Apart from the bundle tests, which write real files below a temporary
 * home, the cases share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/text/letters.h"
#include "core/suffixes/stem.h"
#include "core/suffixes/suffix.h"
#include "platform/text/json.h"
#include "platform/text/text.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using namespace letter;
using Harmony = Suffix::Harmony;
using Condition = Suffix::Condition;

// The letter constants are char32_t while suffixes and stems take std::string, so expected values
// are built from scalars and encoded here.
std::string text(std::u32string scalars) { return fromScalars(scalars); }

// One row of a suffix file with every key present; tests replace or remove keys.
const char* kGoodRow =
    R"({"text": "\u182A\u1820\u1828", "category": "instrumental", "harmony": "masculine", "after": "vowel-or-n", "autoJoin": true})";

// The rows are pasted in as they are, so the caller writes the commas between them and can also
// pass something that is not a row, such as 3.
std::string fileWith(const std::string& rows) { return std::string(R"({"suffixes": [)") + rows + "]}"; }

TEST(Suffix, ParseReadsEveryFieldInFileOrder) {
  const std::string file = fileWith(std::string(kGoodRow) + R"(,
    {"text": "\u1033", "category": "x", "harmony": "neutral", "after": "consonant-not-n", "autoJoin": false, "note": 1},
    {"text": "a", "category": "", "harmony": "feminine", "after": "vowel-or-soft", "autoJoin": false})");
  const auto list = Suffix::parse(file);
  // ASSERT rather than EXPECT: with a shorter list the indexing below would run past its end.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (Suffix{text({kBA, kA, kNA}), "instrumental", Harmony::masculine, Condition::vowelOrN, true}));
  EXPECT_EQ(list[1].after, Condition::consonantNotN);
  EXPECT_EQ(list[1].harmony, Harmony::neutral);
  EXPECT_EQ(list[2], (Suffix{"a", "", Harmony::feminine, Condition::vowelOrSoft, false}));
}

// Each stored name must survive the trip to its enum value and back, so a name that maps to the
// wrong value fails as well as one that is not known.
TEST(Suffix, ParseKnowsEveryStoredName) {
  for (const char* h : {"masculine", "feminine", "neutral"}) {
    auto parsed = Suffix::harmonyNamed(h);
    ASSERT_TRUE(parsed) << h;
    EXPECT_EQ(Suffix::rawValue(*parsed), h);
  }
  for (const char* c : {"vowel", "consonant", "n", "hard", "people", "any", "consonant-not-n", "vowel-or-n",
                        "vowel-or-soft"}) {
    auto parsed = Suffix::conditionNamed(c);
    ASSERT_TRUE(parsed) << c;
    EXPECT_EQ(Suffix::rawValue(*parsed), c);
  }
  // The stored name is "vowel-or-n"; the spelling of the C++ enumerator is not accepted in its
  // place, and the next line shows that case counts too.
  EXPECT_EQ(Suffix::conditionNamed("vowelOrN"), std::nullopt);
  EXPECT_EQ(Suffix::harmonyNamed("Masculine"), std::nullopt);
}

// An empty array is a valid file and does not throw, and an unknown key beside "suffixes" is
// ignored.
TEST(Suffix, ParseAcceptsAnEmptyList) { EXPECT_TRUE(Suffix::parse(R"({"suffixes": [], "version": 2})").empty()); }

// Several files put the bad row after a good one: the rows already read must not come back as a
// partial list.
TEST(Suffix, ParseRejectsTheWholeFileForOneBadRow) {
  const std::string good(kGoodRow);
  // Works on a fresh copy of the good row each time and changes the first match only. The searched
  // text must occur in the row, otherwise find gives npos and replace throws std::out_of_range. To
  // remove a key, the caller includes one neighbouring comma (the one before it for autoJoin,
  // which is last), so that the row stays valid JSON and only the missing key can be at fault.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string row = good;
    row.replace(row.find(from), from.size(), to);
    return row;
  };
  const std::vector<std::pair<const char*, std::string>> files = {
      {"not JSON", "{"},
      {"root not an object", "[]"},
      {"no suffixes key", R"({"suffix": []})"},
      {"suffixes not an array", R"({"suffixes": {}})"},
      {"suffixes null", R"({"suffixes": null})"},
      {"row not an object", fileWith(good + ", 3")},
      {"missing text", fileWith(good + ", " + replaced(R"("text": "\u182A\u1820\u1828", )", ""))},
      {"empty text", fileWith(good + ", " + replaced(R"("\u182A\u1820\u1828")", R"("")"))},
      {"missing category", fileWith(replaced(R"("category": "instrumental", )", ""))},
      {"missing harmony", fileWith(replaced(R"("harmony": "masculine", )", ""))},
      {"missing after", fileWith(replaced(R"("after": "vowel-or-n", )", ""))},
      {"missing autoJoin", fileWith(good + ", " + replaced(R"(, "autoJoin": true)", ""))},
      {"text a number", fileWith(replaced(R"("\u182A\u1820\u1828")", "7"))},
      {"category null", fileWith(replaced(R"("instrumental")", "null"))},
      {"autoJoin a number", fileWith(replaced("true", "1"))},
      {"autoJoin a string", fileWith(replaced("true", R"("true")"))},
      {"autoJoin null", fileWith(replaced("true", "null"))},
      {"unknown harmony", fileWith(replaced(R"("masculine")", R"("male")"))},
      {"unknown condition", fileWith(good + ", " + replaced(R"("vowel-or-n")", R"("vowelOrN")"))},
      {"harmony not a string", fileWith(replaced(R"("masculine")", "[]"))},
  };
  for (const auto& [name, file] : files) {
    // The cases share one EXPECT line, so the trace is what tells which file failed.
    SCOPED_TRACE(name);
    EXPECT_THROW(Suffix::parse(file), json::DecodeError);
  }
}

class SuffixBundle : public ::testing::Test {
 protected:
  // With nullopt the folder is made but holds no suffixes.json, so the bundle can still be opened.
  // The temporary stream closes at the end of its statement, which puts the whole text on disk
  // before the caller reads it.
  std::filesystem::path bundleWith(const std::optional<std::string>& suffixes) {
    auto folder = home.path() / "Resources.bundle";
    std::filesystem::create_directories(folder);
    if (suffixes) std::ofstream(folder / "suffixes.json") << *suffixes;
    return folder;
  }
  TempHome home;
};

TEST_F(SuffixBundle, ReadsTheBundlesSuffixFile) {
  auto bundle = Bundle::open(bundleWith(fileWith(kGoodRow)));
  ASSERT_TRUE(bundle);
  auto list = Suffix::bundledFrom(*bundle);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].category, "instrumental");
}

// Unlike parse and load, bundledFrom reports no error: a missing file, a bad second row and text
// that is not JSON all give an empty list. In the second case the good first row is dropped too.
TEST_F(SuffixBundle, BadOrMissingFileGivesNoSuffixes) {
  std::string noAutoJoin(kGoodRow);
  // Cuts from the comma through the value true and leaves the closing brace, so the row is still
  // valid JSON.
  noAutoJoin.erase(noAutoJoin.find(", \"autoJoin\""), std::string(", \"autoJoin\": true").size());
  for (const std::optional<std::string>& file :
       std::vector<std::optional<std::string>>{std::nullopt, fileWith(std::string(kGoodRow) + ", " + noAutoJoin),
                                               std::string("not json")}) {
    // Clears the folder of the previous pass, so that a nullopt case finds no file wherever it
    // stands in the list. On the first pass there is nothing to remove, which is not an error.
    std::filesystem::remove_all(home.path() / "Resources.bundle");
    auto bundle = Bundle::open(bundleWith(file));
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(Suffix::bundledFrom(*bundle).empty());
  }
}

// A file that cannot be found raises the same exception type as a malformed one, so a caller has
// one type to catch.
TEST_F(SuffixBundle, LoadOfAMissingFileFails) {
  EXPECT_THROW(Suffix::load(home.path() / "none.json"), json::DecodeError);
}

// Both entries have the same text, and only the category and the later fields tell which one was
// returned.
TEST(Suffix, NamedTakesTheFirstEqualTextFromTheList) {
  const std::vector<Suffix> list = {
      {text({kDA, kU}), "dative-locative", Harmony::masculine, Condition::vowel, true},
      {text({kDA, kU}), "second", Harmony::masculine, Condition::any, false},
  };
  EXPECT_EQ(Suffix::named(text({kDA, kU}), list).category, "dative-locative");
}

TEST(Suffix, NamedMakesASuffixWhenTheListHasNone) {
  struct Case {
    std::u32string text;
    Harmony harmony;
    Condition after;
  };
  const std::vector<Case> cases = {
      {{kA}, Harmony::masculine, Condition::consonant},
      {{kE}, Harmony::feminine, Condition::consonant},
      {{kI}, Harmony::neutral, Condition::any},
      {{kA, kA}, Harmony::masculine, Condition::any},
      {{kDA, kUE}, Harmony::feminine, Condition::any},
      {{kE, kCHA, kA}, Harmony::masculine, Condition::any},  // both sets: masculine here
  };
  for (const auto& c : cases) {
    Suffix s = Suffix::named(text(c.text), {});
    EXPECT_EQ(s, (Suffix{text(c.text), "", c.harmony, c.after, false})) << text(c.text);
  }
}

TEST(Letters, Classes) {
  EXPECT_TRUE(Letters::isLetter(kA));
  EXPECT_TRUE(Letters::isLetter(U'\u1842'));
  // U+1842 is the last scalar counted as a letter, so this pins the upper bound from both sides.
  EXPECT_FALSE(Letters::isLetter(U'\u1843'));
  EXPECT_FALSE(Letters::isLetter(kMVS));
  // Wider than isLetter: marks and joiners belong to a word without being letters, as kMVS shows.
  // The next line takes the scalars on either side of the run from U+180A to U+180F, which must
  // stay outside.
  for (char32_t c : {kA, U'\u1842', kNirugu, kFVS1, kMVS, kFVS4, kZWNJ, kZWJ}) EXPECT_TRUE(Letters::isInWord(c));
  for (char32_t c : {U'\u1809', U'\u1810', U'\u1843', U'a', U' ', U'\u202F'}) EXPECT_FALSE(Letters::isInWord(c));
  EXPECT_EQ(Letters::masculine(), (std::unordered_set<char32_t>{kA, kO, kU}));
  EXPECT_EQ(Letters::feminine(), (std::unordered_set<char32_t>{kE, kOE, kUE, kEE}));
  EXPECT_EQ(Letters::soft(), (std::unordered_set<char32_t>{kMA, kLA, kANG}));
  EXPECT_EQ(Letters::hard(), (std::unordered_set<char32_t>{kBA, kGA, kRA, kSA, kDA}));
}

TEST(Letters, PairReadsAndKept) {
  // Both letters of a pair give the same pair, and its order carries meaning: the first may be
  // read as the second, but not the reverse. That is why UE stands before OE.
  EXPECT_EQ(Letters::pair(kO), (std::u32string{kO, kU}));
  EXPECT_EQ(Letters::pair(kU), (std::u32string{kO, kU}));
  EXPECT_EQ(Letters::pair(kOE), (std::u32string{kUE, kOE}));
  EXPECT_EQ(Letters::pair(kUE), (std::u32string{kUE, kOE}));
  EXPECT_EQ(Letters::pair(kA), std::nullopt);

  EXPECT_TRUE(Letters::reads(U"\u1823", U"\u1824"));   // O read as U
  EXPECT_FALSE(Letters::reads(U"\u1824", U"\u1823"));  // never U as O
  EXPECT_TRUE(Letters::reads(std::u32string{kDA, kUE}, std::u32string{kDA, kOE}));
  EXPECT_FALSE(Letters::reads(std::u32string{kDA, kOE}, std::u32string{kDA, kUE}));
  EXPECT_TRUE(Letters::reads(std::u32string{kBA, kA}, std::u32string{kBA, kA}));
  // Texts of different length do not read as each other, whatever their letters; two empty texts
  // do.
  EXPECT_FALSE(Letters::reads(std::u32string{kO}, std::u32string{kU, kA}));
  EXPECT_TRUE(Letters::reads(U"", U""));

  // Compared place by place up to the shorter length, so the fifth letter, A, is dropped. Where
  // the two letters form a pair, the pair's second letter results: U with O and O with U both give
  // U, OE with UE and UE with OE both give OE.
  EXPECT_EQ(Letters::kept(std::u32string{kU, kO, kOE, kUE, kA}, std::u32string{kO, kU, kUE, kOE}),
            (std::u32string{kU, kU, kOE, kOE}));
  // A and E are no pair, so the letter of the second argument is taken, once, because the first
  // has one letter.
  EXPECT_EQ(Letters::kept(std::u32string{kA}, std::u32string{kE, kE}), std::u32string{kE});
}

TEST(Letters, Selectors) {
  EXPECT_EQ(Letters::selectorScalar(0), "");
  EXPECT_EQ(Letters::selectorScalar(1), "\u180B");
  EXPECT_EQ(Letters::selectorScalar(2), "\u180C");
  EXPECT_EQ(Letters::selectorScalar(3), "\u180D");
  // The fourth selector does not follow the third directly: U+180E between them is kMVS, which has
  // selector number 0.
  EXPECT_EQ(Letters::selectorScalar(4), "\u180F");
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(Letters::selectorNumber(toScalars(Letters::selectorScalar(n))[0]), n);
  EXPECT_EQ(Letters::selectorNumber(kMVS), 0);
}

TEST(Letters, Harmony) {
  struct Case {
    std::u32string word;
    Harmony iAlone;
    Harmony expected;
  };
  const std::vector<Case> cases = {
      {{kBA, kA, kGA, kA}, Harmony::feminine, Harmony::masculine},
      {{kGA, kE, kRA}, Harmony::masculine, Harmony::feminine},
      {{kA, kE}, Harmony::masculine, Harmony::neutral},
      {{kBA, kI, kCHA, kI}, Harmony::feminine, Harmony::feminine},
      {{kBA, kI, kCHA, kI}, Harmony::neutral, Harmony::neutral},
      {{kBA, kI}, Harmony::masculine, Harmony::masculine},
      {{kBA, kGA}, Harmony::masculine, Harmony::neutral},  // no vowel letter at all
      {{kI, kA}, Harmony::feminine, Harmony::masculine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Letters::harmony(c.word, c.iAlone), c.expected) << text(c.word);
    // Harmony depends on which vowels occur, not on their order, so the reversed word must give
    // the same answer.
    const std::u32string backwards(c.word.rbegin(), c.word.rend());
    EXPECT_EQ(Letters::harmony(backwards, c.iAlone), c.expected) << text(c.word);
  }
}

TEST(Stem, FindsTheWordBeforeTheCaret) {
  const std::string word = text({kBA, kA, kGA, kA});
  struct Case {
    std::string before;
    bool allowingSpace;
    std::optional<Stem> expected;
  };
  // One space after the word is skipped when allowed; two spaces or a full stop end the search.
  // Marks after the last letter are passed over, so NA with kFVS1 still ends in NA.
  const std::vector<Case> cases = {
      {"", true, std::nullopt},
      {" ", true, std::nullopt},
      {word, false, Stem{Harmony::masculine, kA}},
      {word + " ", true, Stem{Harmony::masculine, kA}},
      {word + " ", false, std::nullopt},
      {word + "  ", true, std::nullopt},
      {word + "  ", false, std::nullopt},
      {word + ".", true, std::nullopt},
      {text({kBA, kE, kNA, kFVS1}), false, Stem{Harmony::feminine, kNA}},
      {text({kGA, kA, kRA, kZWJ, kMVS, kFVS2}), false, Stem{Harmony::masculine, kRA}},
      {"x " + text({kMVS, kFVS1}), false, std::nullopt},  // in-word marks without a letter
      {text({kE}) + " " + text({kBA, kI}), false, Stem{Harmony::feminine, kI}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    auto stem = Stem::before(c.before, c.allowingSpace, Harmony::feminine);
    // Stops here on a mismatch, so c.expected is known to hold a value when it is dereferenced
    // below.
    ASSERT_EQ(stem.has_value(), c.expected.has_value());
    if (stem) {
      EXPECT_EQ(*stem, *c.expected);
    }
  }
  // A word of I and consonants takes the caller's harmony.
  EXPECT_EQ(Stem::before(text({kBA, kI}), false, Harmony::neutral)->harmony, Harmony::neutral);
}

TEST(Stem, JudgesOnlyTheLast64Scalars) {
  // A masculine vowel at the start falls out of the window; what remains is feminine.
  std::u32string word{kA};
  // Adds GA and E in turn, 32 of each, which makes 65 scalars with the A as the 65th from the end.
  for (int i = 0; i < 64; ++i) word.push_back(i % 2 == 0 ? kGA : kE);
  auto stem = Stem::before(text(word), false, Harmony::neutral);
  ASSERT_TRUE(stem);
  EXPECT_EQ(stem->harmony, Harmony::feminine);
  word.erase(word.begin() + 1);  // now the A is the 64th scalar from the end: both sets, neutral
  EXPECT_EQ(Stem::before(text(word), false, Harmony::neutral)->harmony, Harmony::neutral);
  // A space as the 65th scalar from the end does not cut the word either.
  std::u32string withSpace(1, kSpace);
  withSpace += std::u32string(64, kE);
  EXPECT_TRUE(Stem::before(text(withSpace), false, Harmony::neutral));
}

TEST(Stem, AdmitsByLastLetter) {
  // The order here is the column order of the rows below, and each row needs nine answers because
  // it is indexed without a check.
  const std::vector<Condition> all = {Condition::vowel,         Condition::consonant, Condition::n,
                                      Condition::hard,          Condition::people,    Condition::any,
                                      Condition::consonantNotN, Condition::vowelOrN,  Condition::vowelOrSoft};
  // Expected answers per condition, in the order of `all`.
  struct Case {
    char32_t last;
    std::vector<bool> admits;
  };
  // The hard and vowel-or-soft conditions are not opposites. QA and SHA are in neither
  // Letters::hard() nor Letters::soft() and satisfy both, while GA and DA satisfy only hard, and
  // MA and ANG only vowel-or-soft. NA, also in neither set, is refused by hard.
  const std::vector<Case> cases = {
      {kA, {true, false, false, false, true, true, false, true, true}},
      {kI, {true, false, false, false, true, true, false, true, true}},
      {kEE, {true, false, false, false, true, true, false, true, true}},
      {kNA, {false, true, true, false, true, true, false, true, true}},
      {kMA, {false, true, false, false, true, true, true, false, true}},
      {kANG, {false, true, false, false, true, true, true, false, true}},
      {kGA, {false, true, false, true, true, true, true, false, false}},
      {kDA, {false, true, false, true, true, true, true, false, false}},
      {kQA, {false, true, false, true, true, true, true, false, true}},
      {kSHA, {false, true, false, true, true, true, true, false, true}},
  };
  for (const auto& c : cases) {
    // Stem and suffix are both neutral, so harmony cannot refuse and the condition alone decides.
    const Stem stem{Harmony::neutral, c.last};
    for (size_t i = 0; i < all.size(); ++i) {
      const Suffix s{"x", "", Harmony::neutral, all[i], false};
      EXPECT_EQ(stem.admits(s), c.admits[i]) << text({c.last}) << " " << Suffix::rawValue(all[i]);
    }
  }
}

// All nine pairings are listed: only masculine against feminine is refused, in either direction.
// Condition::any lets each last letter through, so harmony alone decides.
TEST(Stem, AdmitsByHarmony) {
  const Harmony m = Harmony::masculine, f = Harmony::feminine, n = Harmony::neutral;
  struct Case {
    Harmony stem, suffix;
    bool expected;
  };
  for (const auto& c : std::vector<Case>{{m, m, true}, {m, f, false}, {f, m, false}, {f, f, true},
                                         {n, m, true}, {n, f, true}, {m, n, true}, {f, n, true}, {n, n, true}}) {
    const Stem stem{c.stem, kA};
    EXPECT_EQ(stem.admits(Suffix{"x", "", c.suffix, Condition::any, false}), c.expected)
        << Suffix::rawValue(c.stem) << " " << Suffix::rawValue(c.suffix);
  }
}

}  // namespace
}  // namespace kavor

#include <gtest/gtest.h>

#include <string>

#include "core/text/word_boundary.h"
#include "core/finishing/word_finisher.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

const std::string A = "\u1820";
const std::string BA = "\u182A";
const std::string GA = "\u182D";
const std::string FVS1 = "\u180B";
const std::string MVS = "\u180E";
const std::string ZWJ = "\u200D";
// A Mongolian word.
const std::string word = BA + A + GA + A;


TEST(WordBoundary, SetsHoldTheirMarks) {
  EXPECT_EQ(WordBoundary::opening().size(), 24u);
  EXPECT_EQ(WordBoundary::closing().size(), 24u);
  EXPECT_EQ(WordBoundary::either().size(), 4u);
  EXPECT_EQ(WordFinisher::marks().size(), 14u);
  // A few pairs, including vertical presentation forms at both ends of their range.
  for (auto [open, close] : std::vector<std::pair<char32_t, char32_t>>{
           {U'(', U')'}, {U'\u00AB', U'\u00BB'}, {U'\u201E', U'\u201D'}, {U'\u201A', U'\u2019'},
           {U'\u3016', U'\u3017'}, {U'\uFE35', U'\uFE36'}, {U'\uFE47', U'\uFE48'}}) {
    EXPECT_TRUE(WordBoundary::opening().count(open)) << std::hex << static_cast<uint32_t>(open);
    EXPECT_TRUE(WordBoundary::closing().count(close)) << std::hex << static_cast<uint32_t>(close);
  }
  EXPECT_FALSE(WordBoundary::opening().count(U'\uFE45'));
  EXPECT_FALSE(WordBoundary::closing().count(U'\uFE46'));
  EXPECT_EQ(WordBoundary::either(), (std::unordered_set<char32_t>{U'"', U'\'', U'\u201C', U'\u2018'}));
  for (const char* m : {"\u1802", "\u1803", "\u1804", "\u1801", ",", ".", "?", "!", ":", ";", "\u00B7", "\u203C",
                        "\u2048", "\u2049"})
    EXPECT_TRUE(WordFinisher::marks().count(m)) << m;
}

TEST(WordBoundary, IsBracketCoversAllThreeSets) {
  EXPECT_TRUE(WordBoundary::isBracket(U'['));
  EXPECT_TRUE(WordBoundary::isBracket(U'\u300F'));
  EXPECT_TRUE(WordBoundary::isBracket(U'\u2018'));
  EXPECT_FALSE(WordBoundary::isBracket(U'a'));
  EXPECT_FALSE(WordBoundary::isBracket(U'\u1803'));
}

TEST(WordBoundary, One) {
  EXPECT_EQ(WordBoundary::one("a"), U'a');
  EXPECT_EQ(WordBoundary::one(A), U'\u1820');
  EXPECT_EQ(WordBoundary::one(""), std::nullopt);
  EXPECT_EQ(WordBoundary::one(A + FVS1), std::nullopt);
}

TEST(WordBoundary, Closes) {
  struct Case {
    std::string text, before;
    bool expected;
  };
  const std::vector<Case> cases = {
      {")", "", true},
      {"\u00BB", "x ", true},
      {"\"", word, true},             // a quote right after a word closes it
      {"\"", word + ZWJ, true},       // joiners are part of the word
      {"\"", word + ")", true},       // after another closing mark
      {"'", "\"", true},              // after another two-way mark
      {"\"", "", false},
      {"\"", word + " ", false},
      {"\"", "abc", false},           // Latin letters are not in-word scalars
      {"(", word, false},
      {"a", word, false},
      {"))", word, false},            // more than one scalar
  };
  for (const auto& c : cases) EXPECT_EQ(WordBoundary::closes(c.text, c.before), c.expected) << c.text << "|" << c.before;
}

TEST(WordBoundary, Finishes) {
  struct Case {
    std::string trigger, before;
    bool expected;
  };
  const std::vector<Case> cases = {
      {" ", "", true},
      {" ", "abc", true},
      {"\n", word, true},
      {"\n", "", true},
      {"\u1803", word, true},
      {"?", word, true},
      {"\u00BB", word, true},
      {"\"", word, true},
      {"\"", word + " ", false},
      {"\t", word, false},
      {"  ", word, false},
      {A, word, false},
      {"x", word, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WordBoundary::finishes(c.trigger, c.before), c.expected) << c.trigger << "|" << c.before;
}

TEST(WordBoundary, StartsWord) {
  struct Case {
    std::string before;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"(", true},
      {word + " ", true},
      {word + "\n", true},
      {word + "\u3000", true},       // ideographic space has the White_Space property
      {word + " \u00AB", true},
      {word, false},
      {"abc", false},
      {word + "\"", false},          // the quote closes the word
      {word + " \"", true},          // the quote opens after a space
      {"ab\"", true},                // after a Latin letter it opens
      {"\"", true},
      {word + ")", false},
      {word + ".", false},
      {A + FVS1, false},             // a letter with its selector is one character of two scalars
      {word + MVS, false},
  };
  for (const auto& c : cases) EXPECT_EQ(WordBoundary::startsWord(c.before), c.expected) << c.before;
}

TEST(WordBoundary, Spaces) {
  struct Case {
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"", true},
      {",", false},
      {" x", false},
      {"\n", false},
      {")", false},
      {"\u00BB", false},
      {"\u1802", false},
      {word, true},
      {A + FVS1 + "x", true},   // a character of several scalars
      {"(", true},
      {"\"", true},
      {"abc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(WordBoundary::spaces(c.text), c.expected) << c.text;
}

TEST(WordBoundary, EndsInWordAndSpace) {
  struct Case {
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {word + " ", true},
      {"abc " + word + " ", true},
      {word + "\u00BB ", true},
      {word + "\")) ", true},
      {word + "  ", false},
      {word, false},
      {"123 ", false},
      {" ", false},
      {"", false},
      {MVS + FVS1 + " ", false},      // in-word scalars without a letter
      {word + "( ", false},           // an opening mark is not skipped
      {word + "\u00BB\u00BB" + " ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(WordBoundary::endsInWordAndSpace(c.text), c.expected) << c.text;
}

TEST(WordBoundary, EndsInWordAndSpaceLooksAtTheLast65Scalars) {
  // A letter, then 63 closing marks and the space: the letter is the 65th scalar from the end.
  const std::string marks63 = [] {
    std::string s;
    for (int i = 0; i < 63; ++i) s += ")";
    return s;
  }();
  EXPECT_TRUE(WordBoundary::endsInWordAndSpace(A + marks63 + " "));
  // One more closing mark pushes the letter out of the window.
  EXPECT_FALSE(WordBoundary::endsInWordAndSpace(A + marks63 + ") "));
}

TEST(WordBoundary, Unfinished) {
  EXPECT_EQ(WordBoundary::unfinished(""), 0);
  EXPECT_EQ(WordBoundary::unfinished("abc"), 0);
  EXPECT_EQ(WordBoundary::unfinished("x " + word), 4);
  EXPECT_EQ(WordBoundary::unfinished(word + MVS + A + FVS1 + ZWJ), 8);
  EXPECT_EQ(WordBoundary::unfinished(word + " "), 0);
}

}  // namespace
}  // namespace kavor

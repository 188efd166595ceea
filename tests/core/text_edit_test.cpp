/*
 * Checks edits made of a number of characters to drop from the end of a text and a string to
 * append after that. One group of cases asks deleteBefore what a backspace should do, another asks
 * between for the edit that turns one text into another, and apply carries such edits out.
 * Characters are counted as a reader sees them, so a letter with its selector is one, while the
 * vowel separator counts by itself.
 */
#include <gtest/gtest.h>

#include "core/text/text_edit.h"

namespace kavor {
namespace {

// Letters and marks, spelled out so each case shows what it holds.
const std::string A = "\u1820";
const std::string E = "\u1821";
const std::string I = "\u1822";
const std::string SHA = "\u1831";
const std::string BA = "\u182A";
const std::string FVS1 = "\u180B";
const std::string FVS2 = "\u180C";
const std::string MVS = "\u180E";
const std::string ZWNJ = "\u200C";
const std::string ZWJ = "\u200D";

// No edit at all is told apart from an edit that drops nothing, so callers have to check for the
// empty result.
TEST(TextEdit, DeleteBeforeEmptyTextIsNoEdit) {
  EXPECT_EQ(TextEdit::deleteBefore("", false), std::nullopt);
  EXPECT_EQ(TextEdit::deleteBefore("", true), std::nullopt);
}

// The literal flag switches off the SHA rule: the same text is listed with both values and gives
// two different edits.
struct BackspaceCase {
  const char* name;
  std::string text;
  bool literal;
  TextEdit expected;
};

TEST(TextEdit, DeleteBeforeRemovesOneCharacterWithItsInvisibleMarks) {
  // An edit can only drop whole characters, so what should stay is appended again. BA, A and a
  // joiner are two characters; dropping the last takes A along with the joiner, hence one dropped
  // and A put back.
  const std::vector<BackspaceCase> cases = {
      {"plain letter", BA + A, false, {1, ""}},
      {"Latin letter", "ab", false, {1, ""}},
      {"letter with selector is one character", BA + A + FVS1, false, {1, ""}},
      {"trailing joiner goes alone", BA + A + ZWJ, false, {1, A}},
      {"trailing non-joiner goes alone", BA + A + ZWNJ, false, {1, A}},
      {"trailing joiners after a selector keep the selector", A + FVS1 + ZWNJ + ZWJ, false, {1, A + FVS1}},
      {"trailing separator goes alone", BA + A + MVS, false, {1, ""}},
      {"letter after separator takes the separator", BA + A + MVS + A, false, {2, ""}},
      {"letter after a joiner takes the joiner, the letter before it is put back", BA + ZWJ + A, false, {2, BA}},
      {"only invisible marks all go", MVS + ZWJ + ZWNJ, false, {2, ""}},
      {"a lone separator goes", MVS, false, {1, ""}},
      {"SHA selector 2 and I leave plain SHA", A + SHA + FVS2 + I, false, {2, SHA}},
      {"literal SHA selector 2 and I drop only the I", A + SHA + FVS2 + I, true, {1, ""}},
      {"SHA selector 2 and I at the very start", SHA + FVS2 + I, false, {2, SHA}},
      {"SHA and I without the selector drop only the I", SHA + I, false, {1, ""}},
      {"selector 1 between SHA and I is kept", SHA + FVS1 + I, false, {1, ""}},
      {"I with its own selector after SHA selector 2 also leaves plain SHA", SHA + FVS2 + I + FVS1, false, {2, SHA}},
      {"emoji is one character", "x\U0001F44D\U0001F3FD", false, {1, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto edit = TextEdit::deleteBefore(c.text, c.literal);
    // The edit is dereferenced next, so a missing one has to end the test here; the trace above
    // names the case.
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(*edit, c.expected);
  }
}

TEST(TextEdit, DeleteBeforeAppliedLeavesTheExpectedText) {
  // The SHA rule leaves a plain SHA; the joiner case leaves the letter without the joiner.
  auto sha = TextEdit::deleteBefore(A + SHA + FVS2 + I, false);
  ASSERT_TRUE(sha);
  EXPECT_EQ(sha->apply(A + SHA + FVS2 + I), A + SHA);
  auto joined = TextEdit::deleteBefore(BA + A + ZWJ, false);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->apply(BA + A + ZWJ), BA + A);
}

// Dropping more characters than there are empties the text without an error: 5 from ab leaves only
// the appended y.
TEST(TextEdit, ApplyDropsCharactersThenAppends) {
  EXPECT_EQ(TextEdit(0, "x").apply("ab"), "abx");
  EXPECT_EQ(TextEdit(1, "").apply("ab"), "a");
  EXPECT_EQ(TextEdit(5, "y").apply("ab"), "y");
  // A letter with its selector counts as one character; the separator as one of its own.
  EXPECT_EQ(TextEdit(1, "").apply(BA + A + FVS1), BA);
  // BA, separator and A are three characters; two go, BA stays and E follows it.
  EXPECT_EQ(TextEdit(2, E).apply(BA + MVS + A), BA + E);
}

// Sharing is judged by whole characters from the front. With a space replaced by the separator
// only BA is shared, so two characters go and the separator and A are appended.
TEST(TextEdit, BetweenKeepsTheSharedCharacters) {
  struct Case {
    std::string from, to;
    TextEdit expected;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", {0, ""}},
      {"abc", "abd", {1, "d"}},
      {"abc", "ab", {1, ""}},
      {"ab", "abcd", {0, "cd"}},
      {"", "xy", {0, "xy"}},
      {"xy", "", {2, ""}},
      // Adding a selector changes the whole last character.
      {BA + A, BA + A + FVS1, {1, A + FVS1}},
      {BA + " " + A, BA + MVS + A, {2, MVS + A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    TextEdit e = TextEdit::between(c.from, c.to);
    EXPECT_EQ(e, c.expected);
    EXPECT_EQ(e.apply(c.from), c.to);
  }
}

// The selectors are not in this set; backspace takes them together with their letter.
TEST(TextEdit, UnseenHoldsTheThreeInvisibleMarks) {
  EXPECT_EQ(TextEdit::unseen(), (std::unordered_set<char16_t>{0x180E, 0x200C, 0x200D}));
}

}  // namespace
}  // namespace kavor

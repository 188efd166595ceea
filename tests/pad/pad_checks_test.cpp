// Marks across edits and under the word being typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pad/pad_checks.h"
#include "pad_printers.h"

namespace kavor {
namespace {

const std::u16string A = u"\u1820", NA = u"\u1828", BA = u"\u182A", E = u"\u1821";

PadMark mark(int64_t location, int64_t length, PadMark::Kind kind = PadMark::Kind::spelling) {
  return PadMark{Utf16Range(location, length), kind, "", std::nullopt};
}

std::vector<Utf16Range> ranges(const std::vector<PadMark>& marks) {
  std::vector<Utf16Range> out;
  for (const auto& m : marks) out.push_back(m.range);
  return out;
}

TEST(PadChecks, CarriesMarksAcrossAnEdit) {
  // "BA A NA" + " " + "A NA" + " " + "E": marks on the first word (0, 3) and the second (4, 2).
  const std::u16string text = BA + A + NA + u" " + A + NA + u" " + E;
  const std::vector<PadMark> marks = {mark(0, 3), mark(4, 2, PadMark::Kind::error)};
  struct Case {
    const char* what;
    std::u16string now;
    std::vector<Utf16Range> kept;
  };
  const std::vector<Case> cases = {
      {"no edit", text, {{0, 3}, {4, 2}}},
      {"a letter right after the first word continues it", BA + A + NA + E + u" " + A + NA + u" " + E, {{5, 2}}},
      {"a space right after the first word keeps it", BA + A + NA + u"  " + A + NA + u" " + E, {{0, 3}, {5, 2}}},
      {"a letter right before the second word runs into it", BA + A + NA + u" " + E + A + NA + u" " + E, {{0, 3}}},
      {"a space right before the second word moves it", BA + A + NA + u"  " + A + NA + u" " + E, {{0, 3}, {5, 2}}},
      {"typing at the end moves nothing", text + E + E, {{0, 3}, {4, 2}}},
      {"typing at the start, a unit away, moves both", E + u" " + text, {{2, 3}, {6, 2}}},
      {"an edit inside the first mark drops it", BA + E + NA + u" " + A + NA + u" " + E, {{4, 2}}},
      {"deleting the second word drops it", BA + A + NA + u"  " + E, {{0, 3}}},
      {"deleting everything drops every mark", u"", {}},
      {"deleting the last unit keeps both", BA + A + NA + u" " + A + NA + u" ", {{0, 3}, {4, 2}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ranges(PadChecks::shifted(marks, text, c.now)), c.kept) << c.what;
  }
}

TEST(PadChecks, KeepsWhatAMarkSays) {
  const std::vector<PadMark> marks = {PadMark{Utf16Range(4, 2), PadMark::Kind::warning, "message", "fix"}};
  const auto moved = PadChecks::shifted(marks, u"ab  cd", u"xyzab  cd");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], (PadMark{Utf16Range(7, 2), PadMark::Kind::warning, "message", "fix"}));
  // A mark that is no place in the text is not carried.
  EXPECT_TRUE(PadChecks::shifted({mark(Utf16Range::notFound, 1), mark(-1, 1)}, u"ab", u"abc").empty());
}

TEST(PadChecks, FindsTheOpenWord) {
  const std::u16string text = u"x " + A + NA + u"\u200D" + BA + u"\u202F" + E + u" b";
  struct Case {
    int64_t caret;
    std::optional<Utf16Range> word;
  };
  const std::vector<Case> cases = {
      {0, std::nullopt},      {2, std::nullopt},  // just before a word, after a space
      {3, Utf16Range(2, 4)},  {6, Utf16Range(2, 4)},
      {7, std::nullopt},      {8, Utf16Range(7, 1)},  // U+202F ends a word
      {9, std::nullopt},      {10, std::nullopt},  // after a Latin letter: never open
      {11, std::nullopt},     {-1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PadChecks::openWord(text, c.caret), c.word) << "caret " << c.caret;
}

TEST(PadChecks, HidesMarksUnderTheWordBeingTyped) {
  // "A NA BA" + " " + "E": marks on the word (0, 3), at its end (3, 0), right after it (3, 2),
  // and on the last word (4, 1).
  const std::u16string text = A + NA + BA + u" " + E;
  const std::vector<PadMark> marks = {mark(0, 3), mark(3, 0), mark(3, 2), mark(4, 1)};
  struct Case {
    const char* what;
    int64_t caret;
    bool typing;
    std::optional<Utf16Range> marked;
    std::vector<Utf16Range> shown;
  };
  const std::vector<Case> cases = {
      {"typing at the end of the word", 3, true, std::nullopt, {{4, 1}}},
      {"not typing: only the marked range hides", 3, false, std::nullopt, {{0, 3}, {3, 0}, {3, 2}, {4, 1}}},
      {"after the space the word is back", 4, true, std::nullopt, {{0, 3}, {3, 0}, {3, 2}, {4, 1}}},
      {"marked text hides what it covers and what starts at its end", 5, false, Utf16Range(4, 1),
       {{0, 3}, {3, 0}}},
      {"both", 3, true, Utf16Range(4, 1), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ranges(PadChecks::settled(marks, text, c.caret, c.typing, c.marked)), c.shown) << c.what;
  }
  // Marks on a Latin word are never hidden by typing.
  EXPECT_EQ(PadChecks::settled({mark(0, 3)}, u"abc", 3, true, std::nullopt).size(), 1u);
}

}  // namespace
}  // namespace kavor

// The pad's text model: selection clamping, the composer's reads with and without marked
// text, client calls and composer actions, deletion and motion by character, word and
// paragraph over surrogate pairs, combining marks and the Mongolian spaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pad/pad_document.h"
#include "pad_printers.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

using Unit = PadDocument::Unit;

// Letters and the characters the word rules care about.
const std::u16string A = u"\u1820", E = u"\u1821", NA = u"\u1828", BA = u"\u182A", MVS = u"\u180E",
                     NNBSP = u"\u202F", FVS1 = u"\u180B", SMILE = u"\U0001F600", ACUTE = u"\u0301";

// The start is clamped first and the length counted from there, so (-3, 2) gives 0 and 2, not an
// end of -1, and (4, 100) stops at 6. A negative length counts as zero; an absent range or
// notFound puts the caret at the end.
TEST(PadDocument, StartsWithTheCaretWhereTheSelectionSays) {
  struct Case {
    std::optional<Utf16Range> selection;
    int64_t anchor, head;
  };
  const std::u16string text = u"abcdef";
  const std::vector<Case> cases = {
      {std::nullopt, 6, 6},
      {Utf16Range(Utf16Range::notFound, 0), 6, 6},
      {Utf16Range(2, 3), 2, 5},
      {Utf16Range(4, 100), 4, 6},
      {Utf16Range(-3, 2), 0, 2},
      {Utf16Range(3, -5), 3, 3},
      {Utf16Range(99, 1), 6, 6},
  };
  for (const auto& c : cases) {
    PadDocument d(text, c.selection);
    EXPECT_EQ(d.anchor(), c.anchor);
    EXPECT_EQ(d.head(), c.head);
    EXPECT_FALSE(d.marked());
  }
}

// A caret inside a pair falls back to its first unit, while a range grows outward at whichever end
// cuts the pair, so an edit does not leave half a pair behind.
TEST(PadDocument, RangesInsideASurrogatePairTakeTheWholePair) {
  // "a😀b": the pair is units 1 and 2.
  PadDocument d(u"a" + SMILE + u"b", Utf16Range(2, 0));
  EXPECT_EQ(d.selection(), Utf16Range(1, 0));
  d.select({0, 2});
  EXPECT_EQ(d.selection(), Utf16Range(0, 3));
  d.replace({2, 2}, u"x");  // from inside the pair to past "b"
  EXPECT_EQ(d.text(), u"ax");
  EXPECT_EQ(d.head(), 2);
  d.moveHead(-7, false);
  EXPECT_EQ(d.selection(), Utf16Range(0, 0));
}

// Reads return UTF-8 but their limits count UTF-16 units, outward from the edges of the selection
// or, when there is one, of the marked range.
TEST(PadDocument, ReadsAroundTheCaretOrTheMarkedText) {
  // "ab|cd|ef" with "cd" selected.
  PadDocument d(u"abcdef", Utf16Range(2, 2));
  EXPECT_EQ(d.textBefore(1), "b");
  EXPECT_EQ(d.textBefore(100), "ab");
  EXPECT_EQ(d.textAfter(1), "e");
  EXPECT_EQ(d.textAfter(100), "ef");
  EXPECT_EQ(d.textMarked(), "cd");
  EXPECT_TRUE(d.hasSelection());

  // A caret: the marked text is the empty string, never absent.
  d.select({6, 0});
  EXPECT_EQ(d.textMarked(), "");
  EXPECT_EQ(d.textAfter(5), "");
  EXPECT_FALSE(d.hasSelection());

  // Marked text "cd" while anchor and head still differ: the reads go around it.
  d.select({1, 0});
  d.apply(ClientCall::mark("X"));  // "aXbcdef", X marked
  // The selection now spans 0 to 4 across the mark at 1. The mark wins: text before it ends at 1,
  // text after it starts at 2, and hasSelection is false although anchor and head differ.
  d.select({0, 4});
  ASSERT_EQ(d.marked(), Utf16Range(1, 1));
  EXPECT_EQ(d.textBefore(10), "a");
  EXPECT_EQ(d.textAfter(2), "bc");
  EXPECT_EQ(d.textMarked(), "X");
  EXPECT_FALSE(d.hasSelection());
  EXPECT_EQ(d.textBefore(0), "");
  EXPECT_EQ(d.textBefore(-4), "");
}

// The emoji take units 0-1 and 3-4, with the selected "a" at 2. A limit that lands inside a pair
// is rounded towards the selection, so the read returns fewer units than asked for.
TEST(PadDocument, ReadsNeverCutASurrogatePair) {
  PadDocument d(SMILE + u"a" + SMILE, Utf16Range(2, 1));
  // One unit before "a" would be the second half of the pair: the read stops short of it.
  EXPECT_EQ(d.textBefore(1), "");
  EXPECT_EQ(d.textBefore(2), fromUtf16(SMILE));
  EXPECT_EQ(d.textAfter(1), "");
  EXPECT_EQ(d.textAfter(2), fromUtf16(SMILE));
}

// The call's target is the marked text if there is any, otherwise the range an insert carries,
// otherwise the selection.
TEST(PadDocument, ClientCallsEditTheMarkedTextOrTheSelection) {
  struct Case {
    const char* what;
    std::u16string text;
    Utf16Range selection;
    std::optional<std::string> premark;  // marked before the call, at the selection
    ClientCall call;
    std::u16string after;
    std::optional<Utf16Range> marked;
    int64_t caret;
  };
  // With "XY" marked in "aXYbc" the range 0 to 3 would have taken the "a" too, and the result
  // keeps it. A range past the end is cut to the text, so (3, 50) replaces just "d";
  // Utf16Range::none() counts as no range.
  const std::vector<Case> cases = {
      {"mark at a caret", u"ab", {1, 0}, {}, ClientCall::mark("XY"), u"aXYb", Utf16Range(1, 2), 3},
      {"mark over a selection", u"abcd", {1, 2}, {}, ClientCall::mark("X"), u"aXd", Utf16Range(1, 1), 2},
      {"mark replaces the marked text", u"ab", {1, 0}, "XY", ClientCall::mark("Z"), u"aZb", Utf16Range(1, 1), 2},
      {"an empty mark removes the marked text", u"ab", {1, 0}, "XY", ClientCall::mark(""), u"ab", std::nullopt, 1},
      {"an empty mark with nothing marked", u"ab", {2, 0}, {}, ClientCall::mark(""), u"ab", std::nullopt, 2},
      {"insert ends the marked text", u"ab", {1, 0}, "XY", ClientCall::insert("Q"), u"aQb", std::nullopt, 2},
      {"insert with a range while marked ignores the range", u"abc", {1, 0}, "XY",
       ClientCall::insert("Q", Utf16Range(0, 3)), u"aQbc", std::nullopt, 2},
      {"insert with a range", u"abcd", {4, 0}, {}, ClientCall::insert("Q", Utf16Range(1, 2)), u"aQd", std::nullopt, 2},
      {"insert with a range past the end", u"abcd", {0, 0}, {}, ClientCall::insert("Q", Utf16Range(3, 50)), u"abcQ",
       std::nullopt, 4},
      {"insert with an absent range", u"abcd", {1, 1}, {}, ClientCall::insert("Q", Utf16Range::none()), u"aQcd",
       std::nullopt, 2},
  };
  for (const auto& c : cases) {
    PadDocument d(c.text, c.selection);
    if (c.premark) d.apply(ClientCall::mark(*c.premark));
    d.apply(c.call);
    EXPECT_EQ(d.text(), c.after) << c.what;
    EXPECT_EQ(d.marked(), c.marked) << c.what;
    EXPECT_EQ(d.selection(), Utf16Range(c.caret, 0)) << c.what;
  }
}

TEST(PadDocument, ComposerActionsBecomeClientCalls) {
  // A word typed as marked text, then committed replacing the two units before it.
  PadDocument d(u"xy ", std::nullopt);
  d.apply(ComposerAction::mark(fromUtf16(A + NA)));
  EXPECT_EQ(d.text(), u"xy " + A + NA);
  EXPECT_EQ(d.marked(), Utf16Range(3, 2));
  // The second argument is the text to replace, not a count, and it lies directly before the mark.
  // Units 1 to 5, "y " and the two marked letters, become one letter.
  d.apply(ComposerAction::commit(fromUtf16(E), "y "));
  EXPECT_EQ(d.text(), u"x" + E);
  EXPECT_FALSE(d.marked());
  EXPECT_EQ(d.head(), 2);

  // A commit with nothing to replace ends the marked text where it is.
  d.apply(ComposerAction::mark("ab"));
  d.apply(ComposerAction::commit("ab"));
  EXPECT_EQ(d.text(), u"x" + E + u"ab");
  EXPECT_FALSE(d.marked());

  // Committing nothing with nothing marked changes nothing.
  const uint64_t revision = d.revision();
  d.apply(ComposerAction::commit(""));
  EXPECT_EQ(d.revision(), revision);
}

TEST(PadDocument, DeletesByCharacterWordParagraphAndDocument) {
  struct Case {
    const char* what;
    std::u16string text;
    int64_t caret;
    bool backward;
    Unit unit;
    std::u16string after;
    int64_t caretAfter;
  };
  const std::u16string word = BA + A + NA;
  // By word, spaces and punctuation next to the caret go together with the word beyond them: from
  // 9 in "one two, " the cut reaches back to 4. U+180E and U+202F stop the run and stay in the
  // text. By paragraph, a caret next to a line end takes that line end and the whole paragraph
  // beyond it.
  const std::vector<Case> cases = {
      {"nothing before the start", u"ab", 0, true, Unit::character, u"ab", 0},
      {"nothing after the end", u"ab", 2, false, Unit::character, u"ab", 2},
      {"a surrogate pair backward", u"a" + SMILE, 3, true, Unit::character, u"a", 1},
      {"a surrogate pair forward", SMILE + u"a", 0, false, Unit::character, u"a", 0},
      {"a letter with a combining mark", u"xe" + ACUTE, 3, true, Unit::character, u"x", 1},
      {"a letter with its variation selector", A + NA + FVS1, 3, true, Unit::character, A, 1},
      {"word, comma and space together", u"one two, ", 9, true, Unit::word, u"one ", 4},
      {"a word stops after U+180E", word + MVS + A + E, 6, true, Unit::word, word + MVS, 4},
      {"a word stops after U+202F", word + NNBSP + A + E, 6, true, Unit::word, word + NNBSP, 4},
      {"a word forward", u"ab, cd", 2, false, Unit::word, u"ab", 2},
      {"a word forward over an emoji", u"a" + SMILE + u" b", 0, false, Unit::word, u" b", 0},
      {"a paragraph backward", u"ab\ncd", 5, true, Unit::paragraph, u"ab\n", 3},
      {"a paragraph backward over its line end", u"ab\ncd", 3, true, Unit::paragraph, u"cd", 0},
      {"a paragraph forward", u"ab\ncd", 0, false, Unit::paragraph, u"\ncd", 0},
      {"a paragraph forward over its line end", u"ab\ncd", 2, false, Unit::paragraph, u"ab", 2},
      {"the document backward", u"ab\ncd", 4, true, Unit::document, u"d", 0},
      {"the document forward", u"ab\ncd", 1, false, Unit::document, u"a", 1},
  };
  for (const auto& c : cases) {
    PadDocument d(c.text, Utf16Range(c.caret, 0));
    if (c.backward) {
      d.deleteBackward(c.unit);
    } else {
      d.deleteForward(c.unit);
    }
    EXPECT_EQ(d.text(), c.after) << c.what;
    EXPECT_EQ(d.selection(), Utf16Range(c.caretAfter, 0)) << c.what;
  }
}

// A selection overrides the unit: units 1 to 4, "b c", go even when the unit is the document, and
// the caret ends at 1.
TEST(PadDocument, DeletesTheSelectionWhateverTheUnit) {
  for (Unit unit : {Unit::character, Unit::word, Unit::paragraph, Unit::document}) {
    PadDocument d(u"ab cd\nef", Utf16Range(1, 3));
    d.deleteForward(unit);
    EXPECT_EQ(d.text(), u"ad\nef");
    EXPECT_EQ(d.head(), 1);
  }
}

// Without extending, a character step from a selection only collapses it to the edge in that
// direction. Larger units go on from that edge, so from (0, 4) in "ab cd ef" a word forward ends
// at 5, the end of "cd".
TEST(PadDocument, MovesTheCaret) {
  struct Case {
    const char* what;
    std::u16string text;
    Utf16Range selection;
    bool forward;
    Unit unit;
    bool extending;
    int64_t anchor, head;
  };
  // Paragraph motion stops before a line end going forward and after one going back. At 6 the
  // caret already stands after one, so it has to pass over it to reach 3 instead of staying put.
  const std::vector<Case> cases = {
      {"over a surrogate pair", u"a" + SMILE + u"b", {1, 0}, true, Unit::character, false, 3, 3},
      {"back over a combining mark", u"e" + ACUTE + u"x", {2, 0}, false, Unit::character, false, 0, 0},
      {"a selection collapses to its end", u"abcdef", {1, 3}, true, Unit::character, false, 4, 4},
      {"a selection collapses to its start", u"abcdef", {1, 3}, false, Unit::character, false, 1, 1},
      {"a word from the selection's end", u"ab cd ef", {0, 4}, true, Unit::word, false, 5, 5},
      {"extending keeps the anchor", u"ab cd ef", {0, 4}, true, Unit::word, true, 0, 5},
      {"a paragraph back steps over the line end first", u"ab\ncd\n", {6, 0}, false, Unit::paragraph, false, 3, 3},
      {"a paragraph forward", u"ab\ncd", {0, 0}, true, Unit::paragraph, false, 2, 2},
      {"the document", u"ab\ncd", {2, 0}, true, Unit::document, false, 5, 5},
      {"nowhere before the start", u"ab", {0, 0}, false, Unit::word, false, 0, 0},
  };
  for (const auto& c : cases) {
    PadDocument d(c.text, c.selection);
    d.move(c.forward, c.unit, c.extending);
    EXPECT_EQ(d.anchor(), c.anchor) << c.what;
    EXPECT_EQ(d.head(), c.head) << c.what;
  }
}

// The emoji fills units 5 and 6 and counts as part of the word, so "c😀d" is one range from 4 to 8.
// An index equal to the length is a valid caret but has no unit under it, hence no word.
TEST(PadDocument, FindsWordsAndParagraphs) {
  // "ab, c😀d  e"
  const std::u16string text = u"ab, c" + SMILE + u"d  e";
  PadDocument d(text);
  EXPECT_EQ(d.word(0), Utf16Range(0, 2));
  EXPECT_EQ(d.word(1), Utf16Range(0, 2));
  EXPECT_EQ(d.word(2), Utf16Range(2, 1));  // the comma alone
  EXPECT_EQ(d.word(3), std::nullopt);      // a space
  EXPECT_EQ(d.word(6), Utf16Range(4, 4));  // inside the pair: the whole word
  EXPECT_EQ(d.word(-1), std::nullopt);
  EXPECT_EQ(d.word(d.length()), std::nullopt);

  struct Case {
    std::u16string text;
    int64_t at;
    Utf16Range paragraph;
  };
  // A paragraph includes its line end, so index 1 in the first text still belongs to (0, 2). A
  // carriage return and the line feed after it count separately, which makes the line feed a
  // paragraph by itself. Positions outside the text are clamped: 9 gives the last paragraph, -3
  // the first.
  const std::vector<Case> cases = {
      {A + u"\n" + E, 0, {0, 2}}, {A + u"\n" + E, 1, {0, 2}}, {A + u"\n" + E, 2, {2, 1}},
      {A + u"\n" + E, 3, {2, 1}}, {u"", 0, {0, 0}},          {u"a\r\nb", 2, {2, 1}},
      {u"a\u2029b", 9, {2, 1}},   {u"\n\n", 1, {1, 1}},       {u"ab", -3, {0, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(PadDocument(c.text).paragraph(c.at), c.paragraph);
}

TEST(PadDocument, KnowsItsLineEnds) {
  for (char16_t u : {u'\n', u'\r', u'\u2028', u'\u2029'}) EXPECT_TRUE(PadDocument::endsLine(u));
  // U+202F and U+180E occur inside Mongolian words, so taking them for line ends would split a
  // word over two paragraphs.
  for (char16_t u : {u' ', u'\t', u'\u0085', u'\u202F', u'\u180E', u'\0'}) EXPECT_FALSE(PadDocument::endsLine(u));
}

TEST(PadDocument, RestoreClearsTheMarkedText) {
  PadDocument d(u"abc", Utf16Range(1, 0));
  d.apply(ClientCall::mark("X"));
  // The mark belonged to the old text; the new selection is clamped to the new length of 5.
  d.restore(u"hello", {2, 99});
  EXPECT_FALSE(d.marked());
  EXPECT_EQ(d.text(), u"hello");
  EXPECT_EQ(d.selection(), Utf16Range(2, 3));
}

TEST(PadDocument, KeepsTheMarkedRangeInsideTheText) {
  // An outside replacement that shortens the text past the marked range.
  PadDocument d(u"abcdef", Utf16Range(4, 0));
  d.apply(ClientCall::mark("XY"));
  // "abcdXYef" becomes "z", which leaves nothing under the mark at 4. The mark is dropped, and
  // reads start from the caret again.
  d.replace({0, 100}, u"z");
  EXPECT_FALSE(d.marked());
  EXPECT_EQ(d.textBefore(5), "z");

  // An edit before the marked range leaves it where it was, but never on half a pair.
  PadDocument pair(u"ab" + SMILE);
  pair.apply(ClientCall::mark(fromUtf16(SMILE)));  // "ab😀😀", the second pair marked
  ASSERT_EQ(pair.marked(), Utf16Range(4, 2));
  // The replacement does not shift the mark. In a text of five units its end is cut to 5, and its
  // start, on the second half of a pair, moves back to 3.
  pair.replace({0, 1}, u"");  // "b😀😀": (4, 2) would now start on half a pair
  EXPECT_EQ(pair.marked(), Utf16Range(3, 2));
  EXPECT_EQ(pair.textMarked(), fromUtf16(SMILE));
}

}  // namespace
}  // namespace kavor

#include "compose/picture_text.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/text/text.h"

namespace kavor {
namespace {

using PictureText::Choice;

// A client document held as UTF-16, answering like a text client does.
class FakeSource : public PictureSource {
 public:
  std::u16string document;
  std::optional<Utf16Range> selected;
  std::optional<int64_t> reportedLength;          // the document's length unless set
  bool hidesLength = false;
  std::function<bool(Utf16Range)> gives = [](Utf16Range) { return true; };
  std::vector<Utf16Range> asked;

  FakeSource(std::u16string doc, std::optional<Utf16Range> selection) : document(std::move(doc)), selected(selection) {}

  std::optional<Utf16Range> selection() override { return selected; }
  std::optional<int64_t> length() override {
    if (hidesLength) return std::nullopt;
    return reportedLength ? reportedLength : static_cast<int64_t>(document.size());
  }
  std::optional<std::string> text(Utf16Range range) override {
    asked.push_back(range);
    if (!gives(range)) return std::nullopt;
    const auto size = static_cast<int64_t>(document.size());
    const int64_t start = std::clamp<int64_t>(range.location, 0, size);
    const int64_t end = std::clamp<int64_t>(range.end(), start, size);
    return fromUtf16(std::u16string_view(document).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
};

std::string repeated(std::string_view piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// "a" with two combining marks: one character of three UTF-16 units.
const std::string kCluster = "a\u0301\u0302";

// 30000 units in periods of ten: three three-unit characters, then a blank.
std::u16string longDocument() { return toUtf16(repeated(kCluster + kCluster + kCluster + " ", 3000)); }

std::string unitsOf(const std::u16string& document, int64_t start, int64_t end) {
  return fromUtf16(document.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

TEST(PictureText, ChoiceEquality) {
  EXPECT_EQ(Choice::ofText("a"), Choice::ofText("a"));
  EXPECT_NE(Choice::ofText("a"), Choice::ofText("b"));
  EXPECT_NE(Choice::ofText(""), Choice::nothing());
  EXPECT_EQ(Choice::nothing(), Choice::nothing());
  EXPECT_NE(Choice::nothing(), Choice::unreadable());
}

TEST(PictureText, NoSelectionIsUnreadable) {
  for (const auto& selection : {std::optional<Utf16Range>(), std::optional<Utf16Range>(Utf16Range::none()),
                                std::optional<Utf16Range>(Utf16Range(Utf16Range::notFound, 5))}) {
    FakeSource source(u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ", selection);
    EXPECT_EQ(PictureText::choose(source), Choice::unreadable());
    EXPECT_TRUE(source.asked.empty());
  }
}

TEST(PictureText, Selection) {
  FakeSource source(toUtf16("ᠨᠢᠭᠡ ᠬᠣᠶᠠᠷ ᠭᠤᠷᠪᠠ"), Utf16Range(5, 5));
  EXPECT_EQ(PictureText::choose(source), Choice::ofText("ᠬᠣᠶᠠᠷ"));
  EXPECT_EQ(source.asked, (std::vector<Utf16Range>{{5, 5}}));

  // A long selection is read up to 12000 units.
  FakeSource longOne(longDocument(), Utf16Range(0, 20000));
  PictureText::choose(longOne);
  ASSERT_FALSE(longOne.asked.empty());
  EXPECT_EQ(longOne.asked.front(), Utf16Range(0, 12000));

  // A selection of blanks and line breaks has nothing to draw.
  FakeSource blank(u" \n\t\u3000\u2028 xyz", Utf16Range(0, 6));
  EXPECT_EQ(PictureText::choose(blank), Choice::nothing());
}

TEST(PictureText, SelectionTextCutToTheLimit) {
  // Words of nine letters and a blank: the cut falls at the last blank in the first
  // 6000 characters.
  FakeSource ascii(toUtf16(repeated("abcdefghi ", 1000)), Utf16Range(0, 10000));
  const std::string expected = repeated("abcdefghi ", 600);
  EXPECT_EQ(PictureText::choose(ascii), Choice::ofText(expected.substr(0, expected.size() - 1)));
}

TEST(PictureText, CaretTakesTheWholeShortDocument) {
  FakeSource source(toUtf16(repeated("ᠠ", 100)), Utf16Range(10, 0));
  EXPECT_EQ(PictureText::choose(source), Choice::ofText(repeated("ᠠ", 100)));
  EXPECT_EQ(source.asked, (std::vector<Utf16Range>{{0, 100}}));
}

TEST(PictureText, DocumentWindowAroundTheCaret) {
  const std::u16string document = longDocument();
  struct Case {
    int64_t caret;
    Utf16Range window;
    int64_t from;
    int64_t to;
  };
  // The first blank of a cut-at-start window stays first; a cut-at-end window ends
  // before its last blank.
  const Case cases[] = {
      {1000, {0, 12000}, 0, 11999},            // cut only at its end
      {29000, {18000, 12000}, 18009, 30000},   // cut only at its start
      {15000, {9000, 12000}, 9009, 20999},     // cut at both ends
      {30000, {18000, 12000}, 18009, 30000},   // caret at the end
      {-50, {0, 12000}, 0, 11999},             // a caret before the start
      {Utf16Range::notFound - 1, {18000, 12000}, 18009, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caret);
    FakeSource source(document, Utf16Range(c.caret, 0));
    EXPECT_EQ(PictureText::choose(source), Choice::ofText(unitsOf(document, c.from, c.to)));
    EXPECT_EQ(source.asked, (std::vector<Utf16Range>{c.window}));
  }
}

TEST(PictureText, WindowWithoutWhitespaceStaysWhole) {
  std::u16string document(30000, u'x');
  FakeSource source(document, Utf16Range(15000, 0));
  EXPECT_EQ(PictureText::choose(source), Choice::ofText(std::string(6000, 'x')));
}

TEST(PictureText, WindowWhoseOnlyWhitespaceIsCutAway) {
  std::u16string document(30000, u'x');
  document[15000] = u' ';
  FakeSource source(document, Utf16Range(15000, 0));
  EXPECT_EQ(PictureText::choose(source), Choice::nothing());

  // U+202F between a stem and its suffix is whitespace too.
  document[15000] = u'\u202F';
  FakeSource narrow(document, Utf16Range(15000, 0));
  EXPECT_EQ(PictureText::choose(narrow), Choice::nothing());
}

TEST(PictureText, FallbacksAndMissingAnswers) {
  // The selection's text is refused: the document window is used instead.
  FakeSource refused(u"ᠠᠪᠤ ᠡᠵᠢ", Utf16Range(0, 3));
  refused.gives = [](Utf16Range r) { return r != Utf16Range(0, 3); };
  EXPECT_EQ(PictureText::choose(refused), Choice::ofText("ᠠᠪᠤ ᠡᠵᠢ"));
  EXPECT_EQ(refused.asked, (std::vector<Utf16Range>{{0, 3}, {0, 7}}));

  // ...and with an empty document there is nothing to draw.
  FakeSource empty(u"", Utf16Range(0, 3));
  empty.gives = [](Utf16Range r) { return r != Utf16Range(0, 3); };
  EXPECT_EQ(PictureText::choose(empty), Choice::nothing());

  FakeSource noLength(u"ᠠᠪᠤ", Utf16Range(1, 0));
  noLength.hidesLength = true;
  EXPECT_EQ(PictureText::choose(noLength), Choice::unreadable());

  FakeSource notFoundLength(u"ᠠᠪᠤ", Utf16Range(1, 0));
  notFoundLength.reportedLength = Utf16Range::notFound;
  EXPECT_EQ(PictureText::choose(notFoundLength), Choice::unreadable());

  FakeSource negativeLength(u"ᠠᠪᠤ", Utf16Range(1, 0));
  negativeLength.reportedLength = -4;
  EXPECT_EQ(PictureText::choose(negativeLength), Choice::nothing());
  EXPECT_TRUE(negativeLength.asked.empty());

  FakeSource noWindow(u"ᠠᠪᠤ", Utf16Range(1, 0));
  noWindow.gives = [](Utf16Range) { return false; };
  EXPECT_EQ(PictureText::choose(noWindow), Choice::unreadable());
}

TEST(PictureText, Limited) {
  const std::string letter = "ᠠ";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", repeated(letter, 6000), repeated(letter, 6000)},
      {"cut at the last blank", repeated(letter, 5000) + " " + repeated(letter, 1000), repeated(letter, 5000)},
      {"no whitespace", repeated(letter, 6001), repeated(letter, 6000)},
      {"only a leading blank", " " + repeated(letter, 6000), ""},
      {"narrow no-break space", repeated(letter, 5990) + "\u202F" + repeated(letter, 20), repeated(letter, 5990)},
      {"blank past the limit", repeated(letter, 6000) + " ᠠ", repeated(letter, 6000)},
      {"characters, not units", repeated(kCluster, 6000), repeated(kCluster, 6000)},
      {"line break", repeated(letter, 10) + "\n" + repeated(letter, 5995), repeated(letter, 10)},
      {"short", "ᠠ ", "ᠠ "},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PictureText::limited(c.text), c.expected) << c.name;
  }
}

TEST(PictureText, FromClipboard) {
  const std::string mongolian = "ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ";
  EXPECT_EQ(PictureText::fromClipboard(std::nullopt, {}), Choice::nothing());
  EXPECT_EQ(PictureText::fromClipboard("Latin text only", {}), Choice::nothing());
  EXPECT_EQ(PictureText::fromClipboard("ᠠ", {}), Choice::ofText("ᠠ"));
  EXPECT_EQ(PictureText::fromClipboard(mongolian, {"public.utf8-plain-text"}), Choice::ofText(mongolian));
  // U+18AA is the last Mongolian letter; U+18AB is past it.
  EXPECT_EQ(PictureText::fromClipboard("x\u18AA", {}), Choice::ofText("x\u18AA"));
  EXPECT_EQ(PictureText::fromClipboard("x\u18AB", {}), Choice::nothing());
  // Mongolian digits and punctuation are no letters.
  EXPECT_EQ(PictureText::fromClipboard("\u1810\u1803", {}), Choice::nothing());
  for (const auto& marker : PictureText::markerTypes()) {
    EXPECT_EQ(PictureText::fromClipboard(mongolian, {"public.utf8-plain-text", marker}), Choice::nothing()) << marker;
  }
  EXPECT_EQ(PictureText::markerTypes(),
            (std::vector<std::string>{"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
                                      "org.nspasteboard.AutoGeneratedType"}));
  EXPECT_EQ(PictureText::fromClipboard(mongolian, {"org.nspasteboard.transienttype"}), Choice::ofText(mongolian));
}

TEST(PictureText, ClipboardTakesTheFirst12000CharactersThenLimits) {
  // 12000 characters of "ᠠ" then a blank: the blank lies past the first 12000, so the
  // limit cuts the 6000-character prefix without whitespace.
  EXPECT_EQ(PictureText::fromClipboard(repeated("ᠠ", 12000) + " ᠡ", {}), Choice::ofText(repeated("ᠠ", 6000)));
  // A Mongolian letter past the first 12000 characters still lets the Latin text through.
  const std::string latin = repeated("abc ", 4000);
  EXPECT_EQ(PictureText::fromClipboard(latin + "ᠠ", {}), Choice::ofText(latin.substr(0, 5999)));
}

}  // namespace
}  // namespace kavor

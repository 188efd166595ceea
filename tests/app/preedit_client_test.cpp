// The client over a preedit kept outside the client's text: splicing, ranged inserts in code
// points, the shadow of our own edits, and reports that are too long or out of range.
#include "platform/input/preedit_client.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/text/text.h"

namespace kavor {
namespace {

struct Recorder : PreeditClient::Output {
  void showPreedit(const std::string& text, int64_t caret, bool commitsOnEnd) override {
    log.push_back("show " + text + " @" + std::to_string(caret) + (commitsOnEnd ? "" : " (dropped at the end)"));
  }
  void hidePreedit() override { log.push_back("hide"); }
  void commit(const std::string& text) override { log.push_back("commit " + text); }
  void deleteSurrounding(int64_t offset, int64_t count) override {
    log.push_back("delete " + std::to_string(offset) + " " + std::to_string(count));
  }
  std::vector<std::string> log;
};

// A client reporting `text` (caret and anchor in code points) with `preedit` shown: what it is
// told for `edits`, made in one batch, and its text afterwards.
struct Told {
  std::vector<std::string> calls;
  std::string after;
};
Told afterEdits(const char* text, int64_t cursor, int64_t anchor, const char* preedit,
                const std::function<void(PreeditClient&)>& edits) {
  Recorder o;
  PreeditClient p(o);
  p.setReportsText(true);
  p.surroundingText(text, cursor, anchor);
  if (*preedit) p.setMarkedText(preedit);
  o.log.clear();
  {
    PreeditClient::Batch batch(p);
    edits(p);
    EXPECT_TRUE(o.log.empty());
  }
  return {o.log, fromUtf16(p.text())};
}

class PreeditClientTest : public ::testing::Test {
 protected:
  PreeditClientTest() { client.setReportsText(true); }
  std::string whole() {
    auto s = client.stringFromRange(Utf16Range(0, 1 << 30));
    return s ? fromUtf16(s->text) : "<none>";
  }
  Recorder out;
  PreeditClient client{out};
};

TEST_F(PreeditClientTest, ThePreeditIsSplicedInAtTheCaret) {
  client.surroundingText("ab\U0001F600c", 3, 3);  // the caret after the emoji, in code points
  EXPECT_EQ(client.selectedRange(), Utf16Range(4, 0));
  client.setMarkedText("xy");
  EXPECT_EQ(out.log, (std::vector<std::string>{"show xy @2"}));
  EXPECT_EQ(client.markedRange(), Utf16Range(4, 2));
  EXPECT_EQ(client.selectedRange(), Utf16Range(6, 0));
  EXPECT_EQ(whole(), "ab\U0001F600xyc");
  EXPECT_EQ(client.length(), 7);
  auto piece = client.stringFromRange(Utf16Range(2, 3));
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->actualRange, Utf16Range(2, 3));
  EXPECT_FALSE(client.stringFromRange(Utf16Range(8, 1)));
  client.setMarkedText("");
  EXPECT_EQ(out.log.back(), "hide");
  EXPECT_EQ(whole(), "ab\U0001F600c");
}

TEST_F(PreeditClientTest, RangedInsertsBecomeDeletesAroundTheCaretInCodePoints) {
  struct Case {
    const char* text;
    int64_t cursor;  // code points
    const char* preedit;
    Utf16Range range;
    const char* insert;
    std::vector<std::string> calls;
    const char* after;
  };
  const Case cases[] = {
      // The emoji (two units, one code point) and the preedit after it are replaced.
      {"ab\U0001F600c", 3, "xy", Utf16Range(2, 4), "Z", {"hide", "delete -1 1", "commit Z"}, "abZc"},
      // A range before the caret, not touching it: the text between is written again.
      {"hello world", 11, "", Utf16Range(0, 5), "HI", {"delete -11 11", "commit HI world"}, "HI world"},
      // A range after the caret.
      {"hello world", 0, "", Utf16Range(6, 5), "there", {"delete 0 11", "commit hello there"}, "hello there"},
      // A range ending at the caret: the usual replacement of the word before it.
      {"one two", 7, "", Utf16Range(4, 3), "2", {"delete -3 3", "commit 2"}, "one 2"},
      // A range past the end is clamped to the text.
      {"abc", 3, "", Utf16Range(1, 1000), "Q", {"delete -2 2", "commit Q"}, "aQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Told told = afterEdits(c.text, c.cursor, c.cursor, c.preedit,
                                 [&](PreeditClient& p) { p.insertText(c.insert, c.range); });
    EXPECT_EQ(told.calls, c.calls);
    EXPECT_EQ(told.after, c.after);
  }
}

TEST_F(PreeditClientTest, PlainInsertsReplaceThePreeditOrTheSelection) {
  client.surroundingText("hello", 5, 0);  // all selected
  client.insertText("x");
  EXPECT_EQ(out.log, (std::vector<std::string>{"commit x"}));
  EXPECT_EQ(whole(), "x");
  client.setMarkedText("ab");
  client.insertText("AB");
  EXPECT_EQ(whole(), "xAB");
  EXPECT_EQ(out.log.back(), "commit AB");
}

TEST_F(PreeditClientTest, MarkedTextTakesTheSelectionsPlace) {
  client.surroundingText("hello", 1, 4);
  client.setMarkedText("m");
  EXPECT_EQ(out.log, (std::vector<std::string>{"delete 0 3", "show m @1"}));
  EXPECT_EQ(whole(), "hmo");
}

TEST_F(PreeditClientTest, ALateReportDoesNotUndoOurOwnEdits) {
  client.surroundingText("ab", 2, 2);
  client.insertText("c");
  client.insertText("d");
  client.surroundingText("ab", 2, 2);  // the client has not caught up yet
  EXPECT_EQ(whole(), "abcd");
  client.surroundingText("abc", 3, 3);  // the first edit arrived, not yet the second
  EXPECT_EQ(whole(), "abcd");
  client.surroundingText("abcd", 4, 4);
  client.surroundingText("xy", 1, 1);  // the user's own change is taken
  EXPECT_EQ(whole(), "xy");
  EXPECT_EQ(client.selectedRange(), Utf16Range(1, 0));
}

// A ranged insert reaches the client as a delete and then a commit; a report of the text
// between the two (as a GTK entry sends it) is of our own edit and does not replace the shadow,
// so the next word reads the text before it right.
TEST_F(PreeditClientTest, AReportBetweenTheDeleteAndTheCommitOfARangedInsertIsOurs) {
  client.surroundingText("minu ger ", 9, 9);
  client.setMarkedText("tu");
  client.insertText("\u180Etu ", Utf16Range(8, 3));  // " tu" after "ger" joined as a suffix
  EXPECT_EQ(whole(), "minu ger\u180Etu ");
  client.surroundingText("minu ger ", 9, 9);  // the delete not yet taken
  client.surroundingText("minu ger", 8, 8);   // the delete taken, the commit not yet
  EXPECT_EQ(whole(), "minu ger\u180Etu ");
  EXPECT_EQ(client.selectedRange(), Utf16Range(12, 0));
  client.surroundingText("minu ger\u180Etu ", 12, 12);
  EXPECT_EQ(whole(), "minu ger\u180Etu ");
  // A change of the user's afterwards is taken as it stands.
  client.surroundingText("minu", 4, 4);
  EXPECT_EQ(whole(), "minu");
}

// A key's edits reach the client as one deletion around the caret, then one commit, then the
// preedit: a commit of the word being typed followed by a replacement over it (a word ended
// and finished), a suffix joined over the space before it, a selection replaced.
TEST_F(PreeditClientTest, TheEditsOfABatchReachTheClientAsOneDeletionThenOneCommit) {
  struct Case {
    const char* text;
    int64_t cursor, anchor;  // code points
    const char* preedit;
    std::function<void(PreeditClient&)> edits;
    std::vector<std::string> calls;
    const char* after;
  };
  const Case cases[] = {
      // The word put in, then the word and the space before it replaced: only the change.
      {"minu ger ", 9, 9, "tu",
       [](PreeditClient& p) {
         p.insertText("tu");
         p.insertText("\u180Etu ", Utf16Range(8, 3));
       },
       {"hide", "delete -1 1", "commit \u180Etu "}, "minu ger\u180Etu "},
      // Two commits and a new word: one commit, then the new preedit.
      {"ab ", 3, 3, "cd",
       [](PreeditClient& p) {
         p.insertText("cd");
         p.insertText("1");
         p.setMarkedText("e");
       },
       {"hide", "commit cd1", "show e @1"}, "ab cd1"},
      // A finished word written over the one before the caret, sharing its start.
      {"sara", 4, 4, "",
       [](PreeditClient& p) {
         p.insertText(" ");
         p.insertText("sar\u180Ea ", Utf16Range(0, 5));
       },
       {"delete -1 1", "commit \u180Ea "}, "sar\u180Ea "},
      // A selection replaced by a commit: the client replaces it itself.
      {"hello", 5, 0, "",
       [](PreeditClient& p) { p.insertText("x"); }, {"commit x"}, "x"},
      // Marked text over a selection: the selection goes first.
      {"hello", 1, 4, "",
       [](PreeditClient& p) { p.setMarkedText("m"); }, {"delete 0 3", "show m @1"}, "ho"},
      // Nothing changed in the end: nothing sent.
      {"ab", 2, 2, "c",
       [](PreeditClient& p) {
         p.setMarkedText("");
         p.setMarkedText("c");
       },
       {}, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Told told = afterEdits(c.text, c.cursor, c.anchor, c.preedit, c.edits);
    EXPECT_EQ(told.calls, c.calls);
    EXPECT_EQ(told.after, c.after);
  }
}

// The word being typed is the client's to put in when it ends the composition itself (a
// reset, the focus leaving); a preview of a candidate is the client's to drop. Either way we
// send nothing more, and the client's text is forgotten when it loses the focus.
TEST_F(PreeditClientTest, TheClientEndsTheCompositionItself) {
  client.surroundingText("minu ", 5, 5);
  client.setMarkedText("bag");
  EXPECT_EQ(out.log.back(), "show bag @3");
  out.log.clear();
  EXPECT_TRUE(client.clientEndedComposition());
  EXPECT_TRUE(out.log.empty());
  EXPECT_EQ(whole(), "minu bag");
  EXPECT_FALSE(client.markedRange().found());
  // Its late report of the text before it put the word in changes nothing.
  client.surroundingText("minu ", 5, 5);
  EXPECT_EQ(whole(), "minu bag");
  EXPECT_FALSE(client.clientEndedComposition());

  client.setMarkedTextCommitsOnEnd(false);
  client.setMarkedText("ger");
  EXPECT_EQ(out.log.back(), "show ger @3 (dropped at the end)");
  EXPECT_TRUE(client.clientEndedComposition());
  EXPECT_EQ(whole(), "minu bag");

  client.forgetText();
  EXPECT_EQ(whole(), "");
  EXPECT_EQ(client.selectedRange(), Utf16Range(0, 0));
}

TEST_F(PreeditClientTest, AClientWithoutTextIsNeverAskedToDelete) {
  client.setReportsText(false);
  client.surroundingText("abc", 3, 3);
  EXPECT_FALSE(client.stringFromRange(Utf16Range(0, 1)));
  EXPECT_FALSE(client.length());
  client.setMarkedText("m");
  client.insertText("word", Utf16Range(0, 3));
  EXPECT_EQ(out.log, (std::vector<std::string>{"show m @1", "hide", "commit word"}));
}

TEST_F(PreeditClientTest, ReportsOutOfRangeAreClamped) {
  client.surroundingText("abc", 999, -5);
  EXPECT_EQ(client.selectedRange(), Utf16Range(0, 3));
  client.surroundingText(std::string("\xff\xfe" "ab", 4), 4, 4);
  EXPECT_TRUE(isValidUtf8(whole()));
  EXPECT_EQ(client.selectedRange(), Utf16Range(4, 0));
  client.insertText("z", Utf16Range(-3, 2));  // a range that cannot be: nothing happens
  EXPECT_EQ(fromUtf16(client.text()), "\uFFFD\uFFFDab");
}

TEST_F(PreeditClientTest, AHugeTextIsKeptAsAWindowAroundTheCaret) {
  std::string text(150000, 'a');
  text += "XYZ";
  text += std::string(150000, 'b');
  client.surroundingText(text, 150003, 150003);
  EXPECT_LE(client.text().size(), static_cast<size_t>(2 * PreeditClient::window + 3));
  const int64_t caret = client.selectedRange().location;
  auto before = client.stringFromRange(Utf16Range(caret - 3, 3));
  ASSERT_TRUE(before);
  EXPECT_EQ(fromUtf16(before->text), "XYZ");
  out.log.clear();
  client.insertText("W", Utf16Range(caret - 3, 3));
  EXPECT_EQ(out.log, (std::vector<std::string>{"delete -3 3", "commit W"}));
}

}  // namespace
}  // namespace kavor

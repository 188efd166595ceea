/*
 * Tests a fake text client, the host that reads the text around its caret, and the driver that
 * carries a composer's answers to it. Most checks compare the client's picture, where "|" is the
 * caret, "{}" a selection and "[]" the marked text. Ranges are a location and a length in UTF-16
 * units. In the driver tests an Outcome's actions become client calls, a commit that also rewrites
 * earlier text waits in a queue, and a key left unhandled goes on to the client. Towards the end a
 * scripted composer supplies the outcomes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compose/composer_vocabulary.h"
#include "support/fake_client.h"
#include "support/outcome_driver.h"

namespace kavor {
namespace {

using Call = FakeClient::Call;

// A letter outside the basic plane: two UTF-16 units.
const std::string kPair = "\U0001D400";

// ---- The client ----

TEST(FakeClient, ReplacesMarkedTextElseSelectionElseTheGivenRange) {
  struct Case {
    const char* name;
    std::function<void(FakeClient&)> steps;
    std::string picture;
  };
  // Every case starts from "abcd" with the caret at the end. Ranges are clamped by their two ends,
  // not shifted: {-2, 3} runs from -2 to 1, so only "a" is replaced, and {3, 40} takes just "d".
  // In the last case the third argument is a selection counted from the start of the marked text,
  // so {1, 1} picks "y" out of "xyz".
  const Case cases[] = {
      {"insert at the caret", [](FakeClient& c) { c.insertText("x"); }, "abcdx|"},
      {"insert over the selection",
       [](FakeClient& c) {
         c.select({1, 2});
         c.insertText("x");
       },
       "ax|d"},
      {"mark at the caret", [](FakeClient& c) { c.setMarkedText("xy"); }, "abcd[xy]|"},
      {"mark over the selection",
       [](FakeClient& c) {
         c.select({1, 2});
         c.setMarkedText("x");
       },
       "a[x]|d"},
      {"mark replaces the marked text",
       [](FakeClient& c) {
         c.setMarkedText("xy");
         c.setMarkedText("z");
       },
       "abcd[z]|"},
      {"marking the empty text removes the marked text",
       [](FakeClient& c) {
         c.setMarkedText("xy");
         c.setMarkedText("");
       },
       "abcd|"},
      {"insert replaces the marked text",
       [](FakeClient& c) {
         c.setMarkedText("xy");
         c.insertText("Q");
       },
       "abcdQ|"},
      {"insert of the empty text removes the marked text",
       [](FakeClient& c) {
         c.setMarkedText("xy");
         c.insertText("");
       },
       "abcd|"},
      {"insert over a range leaves other marked text as plain text",
       [](FakeClient& c) {
         c.setMarkedText("xy");
         // The text is "abcdxy" here and {1, 2} is "bc". The marked "xy" lies outside the range,
         // so it stays in the document but loses its mark.
         c.insertText("Q", {1, 2});
       },
       "aQ|dxy"},
      {"insert over a range that covers the marked text",
       [](FakeClient& c) {
         c.setMarkedText("xy");
         // Units 2 to 6 are "cdxy", so plain and marked text go together.
         c.insertText("Q", {2, 4});
       },
       "abQ|"},
      {"mark over a range",
       [](FakeClient& c) {
         c.setMarkedText("xy");
         // Only one stretch can be marked: "Q" takes the mark over and the earlier "xy" stays
         // behind as plain text.
         c.setMarkedText("Q", {0, 1});
       },
       "[Q]|bcdxy"},
      {"a range past the end is clamped",
       [](FakeClient& c) { c.insertText("Q", {3, 40}); },
       "abcQ|"},
      {"a range starting past the end inserts at the end",
       [](FakeClient& c) {
         // The caret is moved to the start first, so that the result shows the text landing at the
         // end of the document and not at the caret.
         c.select({0, 0});
         c.insertText("Q", {9, 1});
       },
       "abcdQ|"},
      {"a negative location is clamped",
       [](FakeClient& c) { c.insertText("Q", {-2, 3}); },
       "Q|bcd"},
      {"a selection inside the marked text",
       [](FakeClient& c) { c.setMarkedText("xyz", Utf16Range::none(), Utf16Range(1, 1)); },
       "abcd[x{y}z]"},
  };
  for (const Case& k : cases) {
    FakeClient client("abcd");
    k.steps(client);
    EXPECT_EQ(client.picture(), k.picture) << k.name;
  }
}

TEST(FakeClient, MarkedRangeAndTextFollowTheDocument) {
  FakeClient client("ab");
  client.setMarkedText(kPair + "c");
  // "ab" takes two units and the marked text three, a pair plus "c", so the mark is {2, 3} and the
  // caret stands at 5.
  EXPECT_EQ(client.markedRange(), Utf16Range(2, 3));
  EXPECT_EQ(client.selectedRange(), Utf16Range(5, 0));
  EXPECT_EQ(client.markedText(), kPair + "c");
  client.insertText("d");
  EXPECT_EQ(client.markedRange(), Utf16Range::none());
  EXPECT_EQ(client.text(), "abd");
  EXPECT_EQ(client.caret(), 3);
}

TEST(FakeClient, ReadsAreClampedToTheDocument) {
  struct Case {
    Utf16Range asked;
    std::optional<std::u16string> text;
    Utf16Range actual;
  };
  // A read is cut to the part that exists and reports that part: {2, 10} gives {2, 2} and {-1, 2}
  // gives {0, 1}. Starting exactly at the end, 4, is still a valid read of nothing, while 5 is
  // refused, as are the missing range and a negative length. An insert differs, since it accepts a
  // location past the end.
  const Case cases[] = {
      {{1, 2}, u"bc", {1, 2}},
      {{2, 10}, u"cd", {2, 2}},
      {{4, 3}, u"", {4, 0}},  // at the end: the empty text
      {{-1, 2}, u"a", {0, 1}},
      {{0, Utf16Range::notFound}, u"abcd", {0, 4}},  // the end saturates instead of wrapping
      {{5, 1}, std::nullopt, {}},
      {Utf16Range::none(), std::nullopt, {}},
      {{1, -1}, std::nullopt, {}},
  };
  FakeClient client("abcd");
  for (const Case& k : cases) {
    const auto got = client.stringFromRange(k.asked);
    // ASSERT ends the test on a mismatch, so past this line either both texts are present or
    // neither is, and *k.text is reached only when it holds a value.
    ASSERT_EQ(got.has_value(), k.text.has_value()) << k.asked.location << "+" << k.asked.length;
    if (!got) continue;
    EXPECT_EQ(got->text, *k.text);
    EXPECT_EQ(got->actualRange, k.actual);
  }
}

TEST(FakeClient, LogsEveryCallWithItsArguments) {
  FakeClient client("ab");
  client.setMarkedText("cd");
  client.markedRange();
  client.selectedRange();
  client.stringFromRange({0, 2});
  client.insertText("x", {0, 1});
  const std::vector<Call> expected = {
      Call::mark("cd"), Call::readMarkedRange(), Call::readSelectedRange(),
      Call::read({0, 2}), Call::insert("x", {0, 1})};
  // The log keeps reads and edits in one sequence; edits() picks out only the calls that mark or
  // insert.
  EXPECT_EQ(client.log(), expected);
  EXPECT_EQ(client.edits(), (std::vector<Call>{Call::mark("cd"), Call::insert("x", {0, 1})}));
}

TEST(FakeClient, ThatCannotReportItsText) {
  FakeClient client("abc");
  client.setReportsText(false);
  EXPECT_EQ(client.stringFromRange({0, 1}), std::nullopt);
  client.select({1, 1});
  // The second argument is the length of the marked text as the host knows it, here none.
  FakeClientHost host(client, 0);
  EXPECT_EQ(host.textBefore(256), std::nullopt);
  EXPECT_EQ(host.textAfter(16), std::nullopt);
  EXPECT_TRUE(host.hasSelection());  // ranges are still reported

  // An application known not to report its text is not even asked.
  client.clearLog();
  // With false as the third argument the host gives up before making a call, which is why the log
  // is still empty after three questions.
  FakeClientHost silent(client, 0, false);
  EXPECT_EQ(silent.textBefore(256), std::nullopt);
  EXPECT_EQ(silent.textMarked(), std::nullopt);
  EXPECT_FALSE(silent.hasSelection());
  EXPECT_TRUE(client.log().empty());
}

TEST(FakeClient, ThatReportsNoMarkedRange) {
  FakeClient client("ab");
  client.setReportsMarkedRange(false);
  client.setMarkedText("cd");
  // Only the report is switched off. The client still marks the text, as the picture shows, but a
  // caller asking for the range gets none.
  EXPECT_EQ(client.picture(), "ab[cd]|");
  EXPECT_EQ(client.markedRange(), Utf16Range::none());

  // Knowing how much it marked, the host finds the marked text where the selection ends.
  FakeClientHost host(client, 2);
  EXPECT_EQ(host.textMarked(), "cd");
  EXPECT_EQ(host.textBefore(256), "ab");
  EXPECT_FALSE(host.hasSelection());
  // Marked text longer than the text before the caret cannot be placed.
  FakeClientHost lost(client, 5);
  EXPECT_EQ(lost.textBefore(256), std::nullopt);
  EXPECT_EQ(lost.textAfter(16), std::nullopt);
}

TEST(FakeClient, ThatDropsMarkedText) {
  FakeClient client("ab");
  client.setDropsMarkedText(true);
  client.setMarkedText("cd");
  EXPECT_EQ(client.picture(), "ab|");
  // The call is logged although no text came of it: edits() tells what was sent, picture() what
  // became of it.
  EXPECT_EQ(client.edits(), std::vector<Call>{Call::mark("cd")});
  client.insertText("cd");  // the commit still arrives
  EXPECT_EQ(client.picture(), "abcd|");

  FakeClient page("ab");
  page.setMarkedText("cd");
  // Here the text was marked as usual and is taken away afterwards, without any call from the
  // input side.
  page.dropMarkedText();
  EXPECT_EQ(page.picture(), "ab|");
  EXPECT_EQ(page.markedRange(), Utf16Range::none());
}

TEST(FakeClient, OwnEditingMovesAndDeletesByCharacter) {
  // U+1820 with a variation selector is one character; U+180E is one of its own.
  const std::string a = "\u1820", fvs = "\u180B", mvs = "\u180E";
  struct Case {
    std::string text;
    Utf16Range selection;
    std::function<void(FakeClient&)> edit;
    std::string picture;
  };
  // The Mongolian letter, the selector and U+180E take one unit each and kPair takes two, so {3,
  // 0} is the end in the first rows. Deleting there goes back two units over a letter with its
  // selector, but one unit over U+180E. With {1, 2} selected, a move does not step from the caret:
  // left collapses to 1 and right to 3, while deleting or typing replaces the selection.
  const Case cases[] = {
      {"x" + a + fvs, {3, 0}, [](FakeClient& c) { c.deleteBackward(); }, "x|"},
      {"x" + a + mvs, {3, 0}, [](FakeClient& c) { c.deleteBackward(); }, "x" + a + "|"},
      {"x" + kPair, {3, 0}, [](FakeClient& c) { c.deleteBackward(); }, "x|"},
      {"abc", {0, 0}, [](FakeClient& c) { c.deleteBackward(); }, "|abc"},
      {"abcd", {1, 2}, [](FakeClient& c) { c.deleteBackward(); }, "a|d"},
      {"x" + a + fvs, {3, 0}, [](FakeClient& c) { c.moveLeft(); }, "x|" + a + fvs},
      {"x" + a + fvs, {1, 0}, [](FakeClient& c) { c.moveRight(); }, "x" + a + fvs + "|"},
      {"abc", {3, 0}, [](FakeClient& c) { c.moveRight(); }, "abc|"},
      {"abcd", {1, 2}, [](FakeClient& c) { c.moveLeft(); }, "a|bcd"},
      {"abcd", {1, 2}, [](FakeClient& c) { c.moveRight(); }, "abc|d"},
      {"abc", {1, 0}, [](FakeClient& c) { c.moveToStart(); }, "|abc"},
      {"abc", {1, 0}, [](FakeClient& c) { c.moveToEnd(); }, "abc|"},
      {"abcd", {1, 2}, [](FakeClient& c) { c.typeText(" "); }, "a |d"},
  };
  for (const Case& k : cases) {
    FakeClient client(k.text);
    client.select(k.selection);
    k.edit(client);
    EXPECT_EQ(client.picture(), k.picture) << k.text;
  }
}

// ---- The host ----

TEST(FakeClientHost, ReadsAroundTheMarkedTextOrSelection) {
  FakeClient client("one two");
  client.select({4, 0});
  client.setMarkedText("xy");  // "one [xy]|two"
  // The marked text is {4, 2}, so reading back ends at 4 and reading on starts at 6; "xy" itself
  // appears in neither. The argument is a limit in units: 2 gives "e " and 0 gives the empty text.
  FakeClientHost marking(client, 2);
  EXPECT_EQ(marking.textBefore(256), "one ");
  EXPECT_EQ(marking.textBefore(2), "e ");
  EXPECT_EQ(marking.textBefore(0), "");
  EXPECT_EQ(marking.textAfter(16), "two");
  EXPECT_EQ(marking.textAfter(1), "t");
  EXPECT_EQ(marking.textMarked(), "xy");
  EXPECT_FALSE(marking.hasSelection());

  client.select({1, 2});  // "o{ne} [...]": the marked text is now plain
  // With nothing marked the selection takes the role of the marked text: textMarked() returns it,
  // and the text before and after is counted from its two ends.
  FakeClientHost selecting(client, 0);
  EXPECT_EQ(selecting.textBefore(256), "o");
  EXPECT_EQ(selecting.textAfter(3), " xy");
  EXPECT_EQ(selecting.textMarked(), "ne");
  EXPECT_TRUE(selecting.hasSelection());

  // The document is "one xytwo" by now, nine units long, so 9 is its end. Nothing to read there
  // gives an empty text, not the missing value that means the text cannot be read.
  client.select({9, 0});
  FakeClientHost atEnd(client, 0);
  EXPECT_EQ(atEnd.textAfter(16), "");
  EXPECT_FALSE(atEnd.hasSelection());
}

TEST(FakeClientHost, NeverSplitsASurrogatePair) {
  FakeClient client("a" + kPair + "b");  // units: a, pair, pair, b
  FakeClientHost end(client, 0);
  // Two units back from 4 is 2, the middle of the pair, so the half is left out and only "b"
  // returned. Three units back is 1, where the pair begins.
  EXPECT_EQ(end.textBefore(2), "b");
  EXPECT_EQ(end.textBefore(3), kPair + "b");
  client.select({0, 0});
  FakeClientHost start(client, 0);
  // The same holds at the far end: units 0 to 2 would cut the pair, units 0 to 3 hold it whole.
  EXPECT_EQ(start.textAfter(2), "a");
  EXPECT_EQ(start.textAfter(3), "a" + kPair);
}

// ---- The driver ----

Outcome answer(std::vector<ComposerAction> actions, bool handled = true) {
  // With handled left at true the driver keeps the key from the client; false lets the client act
  // on it once the actions are done.
  Outcome o;
  o.actions = std::move(actions);
  o.handled = handled;
  return o;
}

TEST(OutcomeDriver, MarksAndCommitsFollowingTheMarkedText) {
  FakeClient client("ab ");
  OutcomeDriver driver(client);
  driver.apply(answer({ComposerAction::mark("c")}), ComposerKey::makeText("c"));
  // A mark carries the whole marked text, "cd" and not just the new "d", because marking replaces
  // what was marked before.
  driver.apply(answer({ComposerAction::mark("cd")}), ComposerKey::makeText("d"));
  EXPECT_EQ(client.picture(), "ab [cd]|");
  EXPECT_EQ(driver.markedText(), "cd");
  EXPECT_EQ(driver.host().textBefore(256), "ab ");

  // This commit names no earlier text to replace, so one insert without a range is enough: the
  // client puts it in place of the marked "cd".
  driver.apply(answer({ComposerAction::commit("cd ")}), ComposerKey::space());
  EXPECT_EQ(client.picture(), "ab cd |");
  EXPECT_EQ(driver.markedText(), "");
  EXPECT_EQ(client.edits(), (std::vector<Call>{Call::mark("c"), Call::mark("cd"),
                                               Call::insert("cd ")}));
}

TEST(OutcomeDriver, CommitReplacesTextBeforeTheMarkedWord) {
  // "ab cd[ef]": the finished word rewrites "cd" as well as the marked "ef".
  for (const bool reportsMarkedRange : {true, false}) {
    FakeClient client("ab cd");
    client.setReportsMarkedRange(reportsMarkedRange);
    OutcomeDriver driver(client);
    driver.apply(answer({ComposerAction::mark("ef")}), ComposerKey::makeText("f"));
    client.clearLog();
    // Two calls result. The first inserts "ef", which turns the marked text into plain text; the
    // second replaces "cdef". Its range starts at 5, where "ef" began, less 2 for "cd", and is 2 +
    // 2 units long: {3, 4}.
    driver.apply(answer({ComposerAction::commit("XYef ", "cd")}), ComposerKey::space());
    EXPECT_EQ(client.picture(), "ab XYef |") << reportsMarkedRange;
    EXPECT_EQ(client.edits(), (std::vector<Call>{Call::insert("ef"),
                                                 Call::insert("XYef ", {3, 4})}));
    EXPECT_EQ(driver.markedText(), "");
  }
}

TEST(OutcomeDriver, CommitReplacesTextBeforeTheCaretAndTheSelection) {
  FakeClient client("ab cdgh");
  client.select({5, 2});
  OutcomeDriver driver(client);
  // The selected "gh" plays the part of the marked text: the range starts at 5 - 2 = 3 and covers
  // "cd" and "gh", four units. With nothing marked, no insert has to come first.
  driver.apply(answer({ComposerAction::commit("XY", "cd")}), ComposerKey::other());
  EXPECT_EQ(client.picture(), "ab XY|");
  EXPECT_EQ(client.edits(), std::vector<Call>{Call::insert("XY", {3, 4})});
}

TEST(OutcomeDriver, QueuedReplacementIsDroppedWhenTextIsMarkedAgain) {
  FakeClient client("ab cd");
  OutcomeDriver driver(client);
  driver.perform(ComposerAction::mark("ef"));
  driver.perform(ComposerAction::commit("XYef ", "cd"));
  // perform() leaves the replacement waiting until runQueue(). The insert of "ef" has already been
  // made, which is why "ef" stands as plain text in the picture below.
  ASSERT_EQ(driver.queued().size(), 1u);
  // Marking again makes the waiting call out of date. An insert over {3, 4} would leave the new
  // "g" as plain text in the client while the driver still held it as marked, so the call is
  // dropped and recorded.
  driver.perform(ComposerAction::mark("g"));
  driver.runQueue();
  EXPECT_EQ(client.picture(), "ab cdef[g]|");
  EXPECT_EQ(driver.dropped(),
            std::vector<ClientCall>{ClientCall::insert("XYef ", Utf16Range(3, 4))});
  EXPECT_TRUE(driver.queued().empty());
  EXPECT_EQ(driver.markedText(), "g");
}

TEST(OutcomeDriver, KeysNotHandledGoToTheClient) {
  struct Case {
    std::string text;
    Utf16Range selection;
    Outcome outcome;
    ComposerKey key;
    std::string picture;
  };
  const std::string a = "\u1820", fvs = "\u180B";
  // Actions come before the key: committing "c" and then passing on Enter gives "abc" and a line
  // break after it. Up and down go to the start and the end of this one-line text, and Escape
  // changes nothing. The last row repeats the first with the key handled, so no blank is typed.
  const Case cases[] = {
      {"ab", {2, 0}, answer({}, false), ComposerKey::space(), "ab |"},
      {"ab", {2, 0}, answer({}, false), ComposerKey::enter(), "ab\n|"},
      {"ab", {2, 0}, answer({ComposerAction::commit("c")}, false), ComposerKey::enter(),
       "abc\n|"},
      {"x" + a + fvs, {3, 0}, answer({}, false), ComposerKey::deleteKey(), "x|"},
      {"abcd", {1, 2}, answer({}, false), ComposerKey::deleteKey(), "a|d"},
      {"ab", {2, 0}, answer({}, false), ComposerKey::left(), "a|b"},
      {"ab", {0, 0}, answer({}, false), ComposerKey::right(), "a|b"},
      {"ab", {1, 0}, answer({}, false), ComposerKey::up(), "|ab"},
      {"ab", {1, 0}, answer({}, false), ComposerKey::down(), "ab|"},
      {"ab", {1, 0}, answer({}, false), ComposerKey::escape(), "a|b"},
      {"ab", {2, 0}, answer({}, true), ComposerKey::space(), "ab|"},
  };
  for (const Case& k : cases) {
    FakeClient client(k.text);
    client.select(k.selection);
    OutcomeDriver driver(client);
    driver.apply(k.outcome, k.key);
    // Many rows share the text "ab", so the message adds the kind of key to tell them apart.
    EXPECT_EQ(client.picture(), k.picture) << k.text << " key " << static_cast<int>(k.key.kind);
  }
}

TEST(OutcomeDriver, DeleteAfterRemovingTheMarkedTextTakesTheRestOfTheCharacter) {
  // The marked text is a variation selector after a committed letter; the composer removes
  // it and lets the client delete the letter.
  FakeClient client("x\u1820");
  OutcomeDriver driver(client);
  driver.apply(answer({ComposerAction::mark("\u180B")}), ComposerKey::makeText("\u180B"));
  // The empty mark has to arrive before the delete. It leaves the caret right after U+1820, and
  // the client's own delete then takes that letter.
  driver.apply(answer({ComposerAction::mark("")}, false), ComposerKey::deleteKey());
  EXPECT_EQ(client.picture(), "x|");
  EXPECT_EQ(driver.markedText(), "");
}

TEST(OutcomeDriver, ReturnReachesTheClientBeforeTheQueuedReplacement) {
  FakeClient client("ab cd");
  OutcomeDriver driver(client);
  driver.apply(answer({ComposerAction::mark("ef")}), ComposerKey::makeText("f"));
  // In order: "ef" becomes plain text, Enter puts a line break after "ab cdef", and only then does
  // the queued insert replace {3, 4}. The line break lies behind that range, so the location is
  // still right.
  driver.apply(answer({ComposerAction::commit("XYef", "cd")}, false), ComposerKey::enter());
  // The replacement lands over the old word and leaves the caret after it.
  EXPECT_EQ(client.picture(), "ab XYef|\n");
}

TEST(OutcomeDriver, ShowsAndHidesCandidates) {
  FakeClient client;
  OutcomeDriver driver(client);
  Outcome o = answer({ComposerAction::mark("\u1820")});
  o.candidates = {{BarItem::word("one")}, {BarItem::suffix("\u180Etwo")}};
  o.highlighted = 1;
  driver.apply(o, ComposerKey::makeText("\u1820"));
  EXPECT_TRUE(driver.panel().shown);
  EXPECT_EQ(driver.panel().texts, (std::vector<std::string>{"one", "\u180Etwo"}));
  EXPECT_EQ(driver.panel().highlighted, 1);
  // An answer that brings no candidates hides the panel; no separate call is needed.
  driver.apply(answer({}), ComposerKey::tab(false));
  EXPECT_FALSE(driver.panel().shown);
}

// A composer that answers from a script and records what it read.
struct ScriptedComposer {
  // One answer is used up by each key or pick, in order.
  std::vector<Outcome> answers;
  size_t next = 0;
  // Set by the tests, not by handle(); only discard() clears it.
  bool composing = false;
  int discards = 0;
  // The text before the caret at each call, or no value where the host could not read it.
  std::vector<std::optional<std::string>> before;
  std::vector<ComposerAction> finalActions;

  Outcome handle(const ComposerKey&, ComposerHost& host) {
    // Read before the answer is returned, so an entry shows the document as it was before the
    // driver carried out that answer.
    before.push_back(host.textBefore(256));
    // at() throws if a test sends more keys than it has scripted answers.
    return answers.at(next++);
  }
  // The index is ignored: a pick takes the next scripted answer just as a key does.
  Outcome pick(int, ComposerHost& host) { return handle(ComposerKey::other(), host); }
  bool isComposing() const { return composing; }
  void discard() {
    composing = false;
    ++discards;
  }
  std::vector<ComposerAction> commitAll() { return finalActions; }
};

TEST(OutcomeDriver, PressAndPickDriveAComposer) {
  FakeClient client("ab ");
  OutcomeDriver driver(client);
  ScriptedComposer composer;
  composer.answers = {answer({ComposerAction::mark("c")}), answer({ComposerAction::mark("cd")}),
                      answer({ComposerAction::commit("cde ")})};
  driver.press(composer, ComposerKey::makeText("c"));
  driver.press(composer, ComposerKey::makeText("d"));
  driver.pick(composer, 0);
  EXPECT_EQ(client.picture(), "ab cde |");
  // The host reads up to the marked text each time.
  EXPECT_EQ(composer.before,
            (std::vector<std::optional<std::string>>{"ab ", "ab ", "ab "}));

  // Committing the empty text with nothing marked must leave the document as it is.
  composer.finalActions = {ComposerAction::commit("")};
  driver.commitAll(composer);
  EXPECT_EQ(client.picture(), "ab cde |");
}

TEST(OutcomeDriver, DiscardsWhatAWebClientDropped) {
  FakeClient client("ab");
  OutcomeDriver driver(client);
  driver.setChecksDroppedMarkedText(true);
  ScriptedComposer composer;
  composer.answers = {answer({ComposerAction::mark("c")}), answer({ComposerAction::mark("d")})};
  driver.press(composer, ComposerKey::makeText("c"));
  // The scripted composer does not follow its own answers, so the test states that a word is under
  // way.
  composer.composing = true;
  // The client drops "c" on its own, while the driver and the composer still count on it.
  client.dropMarkedText();
  EXPECT_TRUE(driver.clientDroppedMarkedText());
  client.clearLog();
  // The composer is told to discard before it sees the new key, so it reads "ab" as the text
  // before and "d" starts a new word.
  driver.press(composer, ComposerKey::makeText("d"));
  EXPECT_EQ(composer.discards, 1);
  EXPECT_EQ(client.edits(), std::vector<Call>{Call::mark("d")});  // nothing sent for the drop
  EXPECT_EQ(client.picture(), "ab[d]|");
  EXPECT_EQ(composer.before.back(), "ab");
}

}  // namespace
}  // namespace kavor

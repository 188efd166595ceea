// The pad editor: keys through the composer or the key table, the pad's own keys and the
// Command keys, column motion, undo grouping, and the whole-text operations.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compose/composer.h"
#include "core/data/kavor_data.h"
#include "pad/pad_document.h"
#include "pad/pad_editor.h"
#include "pad_printers.h"
#include "platform/text/text.h"
#include "platform/windows/undo_manager.h"

namespace kavor {
namespace {

const std::u16string A = u"\u1820", E = u"\u1821", NA = u"\u1828", BA = u"\u182A";

namespace code {
constexpr uint16_t a = 0, z = 6, x = 7, c = 8, v = 9, b = 11, w = 13, e = 14, y = 16, q = 12, ret = 36,
                   n = 45, tab = 48, space = 49, del = 51, escape = 53, home = 115, forwardDelete = 117,
                   end = 119, left = 123, right = 124, down = 125, up = 126, f5 = 96, quote = 39;
}  // namespace code

const KeyState none{}, cmd = KeyState::command, shift = KeyState::shift, option = KeyState::option,
               control = KeyState::control;

// Columns of a fixed number of units each, for the motions between and along columns.
class FixedColumns : public PadColumns {
 public:
  // Keeps a reference to the document and reads its length at each call, so edits need no notice,
  // but the document has to outlive the layout.
  FixedColumns(const PadDocument& d, int64_t size) : document_(d), size_(size) {}
  // Moves by whole columns without looking at line ends or pairs. With size 4 and 11 units, 1 goes
  // forward to 5, 2 goes back to 0 and 9 goes forward to 11.
  int64_t index(int64_t besides, bool forward) override {
    const int64_t p = besides + (forward ? size_ : -size_);
    return std::clamp<int64_t>(p, 0, document_.length());
  }
  // Integer division finds the column: position 6 with size 4 gives 6 / 4 * 4 = 4. The last column
  // is cut to the text, so with 11 units position 9 gives (8, 3). A position on a border, such as
  // 8, belongs to the column that starts there.
  Utf16Range columnBounds(int64_t position) override {
    const int64_t start = position / size_ * size_;
    return {start, std::min(size_, document_.length() - start)};
  }

 private:
  const PadDocument& document_;
  int64_t size_;
};

// A pad: document, optional composer over a set without a dictionary, editor, undo manager.
struct Pad {
  explicit Pad(std::u16string text = {}, bool withComposer = true)
      : document(std::move(text)),
        set(1, nullptr, SpellingFix(std::unordered_map<std::string, std::string>{}), {}, false),
        composer(withComposer ? std::make_unique<Composer>(set, nullptr) : nullptr),
        editor(document, composer.get()) {
    if (composer) composer->setSuggests(false);
    editor.setUndoManager(&undo);
    editor.onChange = [this] { ++changes; };
  }
  PadEditor::Result key(uint16_t code, KeyState state = {}) { return editor.key(code, state); }
  void keys(std::initializer_list<uint16_t> codes) {
    for (uint16_t c : codes) key(c);
  }
  std::u16string text() const { return document.text(); }

  // The order of these members matters. The editor works on the document, composer and manager, so
  // it is declared after them and destroyed before them; its destruction removes its steps from
  // the manager, which must still exist then.
  PadDocument document;
  KavorDataSet set;
  std::unique_ptr<Composer> composer;
  UndoManager undo;
  PadEditor editor;
  int changes = 0;
};

// Undo has to bring back the caret and drop the composer's word as well as the text, or the next
// key would go on with letters that are gone. Typing has to group alike with and without a
// composer.
TEST(PadEditor, ATypingRunIsOneUndoStep) {
  for (bool withComposer : {true, false}) {
    Pad pad(u"x", withComposer);
    pad.keys({code::a, code::n, code::a});
    EXPECT_EQ(pad.text(), u"x" + A + NA + A);
    EXPECT_TRUE(pad.editor.typedLast());
    pad.editor.undo();
    EXPECT_EQ(pad.text(), u"x");
    EXPECT_EQ(pad.document.selection(), Utf16Range(1, 0));
    EXPECT_FALSE(pad.document.marked());
    EXPECT_FALSE(pad.editor.typedLast());
    if (pad.composer) {
      EXPECT_FALSE(pad.composer->isComposing());
    }
    pad.editor.redo();
    EXPECT_EQ(pad.text(), u"x" + A + NA + A);
  }
}

// The space ends the word and still belongs to its step, so the first undo takes only the second
// word and the next takes the first word with its space. Five keys leave exactly two steps.
TEST(PadEditor, AFinishedWordStartsANewStep) {
  Pad pad;
  pad.keys({code::a, code::n, code::space, code::b, code::e});
  ASSERT_EQ(pad.text(), A + NA + u" " + BA + E);
  pad.editor.undo();
  EXPECT_EQ(pad.text(), A + NA + u" ");
  pad.editor.undo();
  EXPECT_EQ(pad.text(), u"");
  EXPECT_FALSE(pad.undo.canUndo());
}

TEST(PadEditor, TypingDeletingTypingAreThreeSteps) {
  // Without a composer Delete is the pad's own key.
  Pad pad(u"", false);
  // Each change between typing and deleting opens a step, while the two deletions share one. Undo
  // therefore shows one letter, then three, then none.
  pad.keys({code::a, code::n, code::e, code::del, code::del, code::b});
  ASSERT_EQ(pad.text(), A + BA);
  pad.editor.undo();
  EXPECT_EQ(pad.text(), A);
  pad.editor.undo();
  EXPECT_EQ(pad.text(), A + NA + E);
  pad.editor.undo();
  EXPECT_EQ(pad.text(), u"");

  // A Delete the composer takes inside its word is typing: the run stays one step.
  Pad composing;
  composing.keys({code::a, code::n, code::e, code::del, code::b});
  ASSERT_EQ(composing.text(), A + NA + BA);
  composing.editor.undo();
  EXPECT_EQ(composing.text(), u"");
}

// Two pastes in a row do not merge, unlike typed letters. Six operations need exactly six undos to
// get back, and each undo must restore the text just before its operation.
TEST(PadEditor, WholeTextOperationsAreStepsOfTheirOwn) {
  Pad pad(u"one two");
  pad.editor.paste("A");          // "one twoA"
  pad.editor.paste("B");          // "one twoAB"
  pad.editor.select({0, 4});
  pad.editor.cut();               // "twoAB"
  // A replacement names the text it expects in the range, here "two" at 0 to 3, and goes ahead
  // only if that text is still there.
  ASSERT_TRUE(pad.editor.replace({0, 3}, "two", "2"));  // "2AB"
  pad.editor.replaceAll("new");   // "new"
  pad.editor.clear();             // ""
  const std::vector<std::u16string> back = {u"new", u"2AB", u"twoAB", u"one twoAB", u"one twoA", u"one two"};
  for (const auto& text : back) {
    pad.editor.undo();
    EXPECT_EQ(pad.text(), text);
  }
  EXPECT_FALSE(pad.undo.canUndo());
  // The cut's undo put its selection back.
  pad.editor.redo();
  pad.editor.redo();
  pad.editor.redo();
  EXPECT_EQ(pad.text(), u"twoAB");
  pad.editor.undo();
  EXPECT_EQ(pad.document.selection(), Utf16Range(0, 4));

  // Typing after a paste is a step of its own.
  Pad typed;
  typed.editor.paste("p");
  typed.keys({code::a});
  typed.editor.undo();
  EXPECT_EQ(typed.text(), u"p");
}

// Refused operations must return without recording a step or calling onChange; an empty step would
// make a later undo appear to do nothing.
TEST(PadEditor, OperationsWithNothingToDoLeaveNoStep) {
  Pad pad(u"abc");
  pad.editor.paste("");
  pad.editor.cut();  // empty selection
  EXPECT_FALSE(pad.editor.replace({1, 5}, "bc", "x"));     // ends past the text
  EXPECT_FALSE(pad.editor.replace({1, 1}, "c", "x"));      // stale
  EXPECT_FALSE(pad.editor.replace(Utf16Range::none(), "", "x"));
  EXPECT_FALSE(pad.editor.replace({-1, 1}, "", "x"));
  EXPECT_EQ(pad.text(), u"abc");
  EXPECT_FALSE(pad.undo.canUndo());
  EXPECT_EQ(pad.changes, 0);
  Pad empty;
  empty.editor.clear();
  EXPECT_FALSE(empty.undo.canUndo());

  // A fix whose range would cut a surrogate pair is refused.
  Pad pair(u"a\U0001F600b");
  // The empty range at 2 matches the empty expected text, so only the pair check can refuse it.
  // The next call expects U+FFFD, the usual replacement for half a pair, so a comparison of
  // converted text could match by accident.
  EXPECT_FALSE(pair.editor.replace({2, 0}, "", "x"));
  EXPECT_FALSE(pair.editor.replace({0, 2}, "a\xEF\xBF\xBD", "x"));
  EXPECT_EQ(pair.text(), u"a\U0001F600b");
}

// A motion key ends the typing run without adding a step, and so does a key that is not handled.
// The single undo at the end proves it: it reaches "abc" directly and nothing is left to undo.
TEST(PadEditor, KeysThatChangeNothingRecordNothing) {
  Pad pad(u"abc", false);
  pad.keys({code::a});
  ASSERT_TRUE(pad.editor.typedLast());
  const int changes = pad.changes;
  for (uint16_t c : {code::up, code::down, code::home, code::end, code::f5}) {
    pad.key(c);
    EXPECT_FALSE(pad.editor.typedLast());
  }
  EXPECT_EQ(pad.changes, changes);
  pad.editor.undo();
  EXPECT_EQ(pad.text(), u"abc");
  EXPECT_FALSE(pad.undo.canUndo());
}

// Cut, copy, paste and close come back as commands for the caller to carry out; undo, selection,
// motion and deletion are done at once and return a plain handled result.
TEST(PadEditor, AnswersTheCommandKeys) {
  struct Case {
    const char* what;
    uint16_t code;
    KeyState state;
    PadEditor::Result result;
  };
  using C = PadEditor::Command;
  const PadEditor::Result handled{}, notHandled{false, {}, {}, {}};
  auto with = [](C c) { return PadEditor::Result{true, c, {}, {}}; };
  // Caps Lock is ignored, but other extra modifiers count: adding Option to Command-Z makes it
  // unhandled, and redo by Y needs Shift. Undo counts as handled even in these fresh pads, which
  // have no step to undo.
  const std::vector<Case> cases = {
      {"Command-A", code::a, cmd, handled},
      {"Command-Z", code::z, cmd, handled},
      {"Command-Shift-Z", code::z, cmd | shift, handled},
      {"Command-Shift-Y", code::y, cmd | shift, handled},
      {"Command-Y", code::y, cmd, notHandled},
      {"Command-X", code::x, cmd, with(C::cut)},
      {"Command-C", code::c, cmd, with(C::copy)},
      {"Command-V", code::v, cmd, with(C::paste)},
      {"Command-W", code::w, cmd, with(C::close)},
      {"Command-Delete", code::del, cmd, handled},
      {"Command-Left", code::left, cmd, handled},
      {"Command-Right", code::right, cmd, handled},
      {"Command-Down", code::down, cmd, handled},
      {"Command-Up", code::up, cmd, handled},
      {"Command-Q", code::q, cmd, notHandled},
      {"Command-Option-Z", code::z, cmd | option, notHandled},
      {"Control-Command-A", code::a, cmd | control, notHandled},
      {"Control-Command-C: the second picture shortcut", code::c, cmd | control, with(C::copyPicture)},
      {"Control-Shift-P: the picture shortcut", 35, control | shift, with(C::copyPicture)},
      {"Command with Caps Lock", code::c, cmd | KeyState::capsLock, with(C::copy)},
      {"Escape", code::escape, none, with(C::close)},
      {"Control-A", code::a, control, notHandled},
      {"a key no table lists", code::f5, none, notHandled},
  };
  for (const auto& c : cases) {
    for (bool withComposer : {true, false}) {
      Pad pad(u"ab\ncd", withComposer);
      EXPECT_EQ(pad.key(c.code, c.state), c.result) << c.what << (withComposer ? "" : " without a composer");
    }
  }
}

// An unfinished word is still marked text that the composer may rewrite. Each of these keys has to
// settle it first, so that a copy, a close or a motion meets final text; the letters stay and only
// the mark goes.
TEST(PadEditor, CommandKeysCommitTheWordFirst) {
  for (auto [code, state] : std::vector<std::pair<uint16_t, KeyState>>{
           {code::c, cmd}, {code::c, cmd | control}, {code::w, cmd}, {code::a, cmd}, {code::left, cmd}}) {
    Pad pad;
    pad.keys({code::a, code::n});
    ASSERT_TRUE(pad.document.marked());
    pad.key(code, state);
    EXPECT_FALSE(pad.document.marked());
    EXPECT_FALSE(pad.composer->isComposing());
    EXPECT_EQ(pad.text(), A + NA);
  }
  // Command-A selects everything.
  Pad pad(u"abc");
  pad.key(code::a, cmd);
  EXPECT_EQ(pad.document.selection(), Utf16Range(0, 3));
  // Command-Z and Command-Shift-Z / Command-Shift-Y undo and redo.
  pad.editor.paste("d");
  pad.key(code::z, cmd);
  EXPECT_EQ(pad.text(), u"abc");
  pad.key(code::z, cmd | shift);
  EXPECT_EQ(pad.text(), u"d");
  pad.key(code::z, cmd);
  pad.key(code::y, cmd | shift);
  EXPECT_EQ(pad.text(), u"d");
}

TEST(PadEditor, OwnKeysInsertAndDelete) {
  struct Case {
    const char* what;
    uint16_t code;
    KeyState state;
    std::u16string after;
    int64_t caret;
  };
  // "ab cd|ef" (caret at 5).
  const std::vector<Case> cases = {
      {"Return", code::ret, none, u"ab cd\nef", 6},
      {"Shift-Return", code::ret, shift, u"ab cd\nef", 6},
      {"keypad Enter", 76, none, u"ab cd\nef", 6},
      {"Tab", code::tab, none, u"ab cd\tef", 6},
      {"Space", code::space, none, u"ab cd ef", 6},
      {"Delete", code::del, none, u"ab cef", 4},
      {"Option-Delete", code::del, option, u"ab ef", 3},
      {"Forward Delete", code::forwardDelete, none, u"ab cdf", 5},
      {"Option-Forward Delete", code::forwardDelete, option, u"ab cd", 5},
      {"the next-form key", code::quote, none, u"ab cd\u180Bef", 6},
  };
  for (const auto& c : cases) {
    Pad pad(u"ab cdef", false);
    pad.editor.select({5, 0});
    EXPECT_TRUE(pad.key(c.code, c.state).handled) << c.what;
    EXPECT_EQ(pad.text(), c.after) << c.what;
    EXPECT_EQ(pad.document.selection(), Utf16Range(c.caret, 0)) << c.what;
  }
}

// Text runs down a column and columns follow one another to the right, so Down and Up step through
// characters while Right and Left change column.
TEST(PadEditor, MovesAlongAndBetweenColumns) {
  struct Case {
    const char* what;
    Utf16Range selection;
    uint16_t code;
    KeyState state;
    int64_t anchor, head;
  };
  // "ab cd ef gh" in columns of four units: "ab c", "d ef", " gh".
  const std::vector<Case> cases = {
      {"Down moves one character", {1, 0}, code::down, none, 2, 2},
      {"Up moves one character", {1, 0}, code::up, none, 0, 0},
      {"Down collapses a selection to its end", {1, 3}, code::down, none, 4, 4},
      {"Up collapses a selection to its start", {1, 3}, code::up, none, 1, 1},
      {"Shift-Down extends", {1, 0}, code::down, shift, 1, 2},
      {"Option-Down moves by words", {0, 0}, code::down, option, 2, 2},
      {"Option-Up moves by words", {7, 0}, code::up, option, 6, 6},
      {"Shift-Option-Up extends by words", {7, 0}, code::up, shift | option, 7, 6},
      {"Right goes to the next column", {1, 0}, code::right, none, 5, 5},
      {"Left goes to the previous column", {5, 0}, code::left, none, 1, 1},
      {"Left in the first column goes to the start", {2, 0}, code::left, none, 0, 0},
      {"Right in the last column goes to the end", {9, 0}, code::right, none, 11, 11},
      {"Right from a selection starts at its end", {1, 2}, code::right, none, 7, 7},
      {"Left from a selection starts at its start", {5, 2}, code::left, none, 1, 1},
      {"Shift-Right extends from the head", {1, 2}, code::right, shift, 1, 7},
      {"Home", {5, 2}, code::home, none, 0, 0},
      {"Shift-End", {5, 0}, code::end, shift, 5, 11},
      {"Command-Down goes to the end of the column", {5, 0}, code::down, cmd, 8, 8},
      {"Command-Up goes to its start", {6, 0}, code::up, cmd, 4, 4},
      {"Shift-Command-Up extends", {6, 0}, code::up, cmd | shift, 6, 4},
      {"Command-Left", {6, 1}, code::left, cmd, 0, 0},
      {"Shift-Command-Right", {6, 0}, code::right, cmd | shift, 6, 11},
  };
  for (bool withComposer : {true, false}) {
    for (const auto& c : cases) {
      Pad pad(u"ab cd ef gh", withComposer);
      // The editor does not keep the layout alive, so this pointer has to last until the key is
      // handled.
      auto columns = std::make_shared<FixedColumns>(pad.document, 4);
      pad.editor.columns = columns;
      pad.editor.select(c.selection);
      EXPECT_TRUE(pad.key(c.code, c.state).handled) << c.what;
      EXPECT_EQ(pad.document.anchor(), c.anchor) << c.what;
      EXPECT_EQ(pad.document.head(), c.head) << c.what;
      EXPECT_EQ(pad.text(), u"ab cd ef gh") << c.what;
    }
  }
}

TEST(PadEditor, WithoutAColumnLayout) {
  // Left and Right move nothing; Command-Up and Command-Down go to the paragraph's start.
  for (auto [code, state] : std::vector<std::pair<uint16_t, KeyState>>{
           {code::left, none}, {code::right, none}}) {
    Pad pad(u"ab\ncd ef", false);
    pad.editor.select({5, 0});
    EXPECT_TRUE(pad.key(code, state).handled);
    EXPECT_EQ(pad.document.selection(), Utf16Range(5, 0));
  }
  for (uint16_t code : {code::up, code::down}) {
    Pad pad(u"ab\ncd ef", false);
    pad.editor.select({5, 0});
    pad.key(code, cmd);
    EXPECT_EQ(pad.document.selection(), Utf16Range(3, 0));
  }
  // A dropped layout is no layout.
  Pad pad(u"ab\ncd ef", false);
  {
    auto columns = std::make_shared<FixedColumns>(pad.document, 2);
    pad.editor.columns = columns;
  }
  // A live layout of size 2 would take the caret from 5 to 7; staying at 5 shows that the editor
  // did not keep the layout after its last owner went.
  pad.editor.select({5, 0});
  pad.key(code::right);
  EXPECT_EQ(pad.document.selection(), Utf16Range(5, 0));
}

TEST(PadEditor, CommandDeleteDeletesBackToTheColumnStart) {
  struct Case {
    const char* what;
    bool columns;
    Utf16Range selection;
    std::u16string after;
  };
  // "ab cd |ef gh" in columns of four: "ab c", "d ef", " gh".
  const std::vector<Case> cases = {
      {"inside a column", true, {6, 0}, u"ab cef gh"},
      {"at a column start: nothing", true, {4, 0}, u"ab cd ef gh"},
      {"a selection", true, {1, 6}, u"af gh"},
      {"no layout: to the paragraph start", false, {6, 0}, u"ef gh"},
      {"no layout, at the paragraph start: nothing", false, {0, 0}, u"ab cd ef gh"},
  };
  for (const auto& c : cases) {
    Pad pad(u"ab cd ef gh", false);
    // Declared outside the if so that the layout still exists when the key arrives.
    std::shared_ptr<FixedColumns> columns;
    if (c.columns) {
      columns = std::make_shared<FixedColumns>(pad.document, 4);
      pad.editor.columns = columns;
    }
    pad.editor.select(c.selection);
    pad.key(code::del, cmd);
    EXPECT_EQ(pad.text(), c.after) << c.what;
  }
  // At the start of a second paragraph the first one stays.
  Pad pad(u"ab\ncd", false);
  // Unlike deletion by paragraph, which takes the line end when the caret stands after it, this
  // key stops at the paragraph start and does not join the two.
  pad.editor.select({3, 0});
  pad.key(code::del, cmd);
  EXPECT_EQ(pad.text(), u"ab\ncd");
}

TEST(PadEditor, TypesThroughTheKeyTableWithoutAComposer) {
  Pad pad(u"", false);
  pad.keys({code::b, code::a});
  pad.key(code::a, shift);   // an empty text in the Shift table: swallowed
  EXPECT_EQ(pad.text().substr(0, 2), BA + A);
  // The layout change applies from the next key on. The caret goes to 0 because the text begins
  // with BA there: the first unit can only be A if the new key typed it.
  pad.editor.layout = KeyLayout::mns;
  pad.editor.select({0, 0});
  pad.key(code::a);
  EXPECT_EQ(pad.text().substr(0, 1), A);
}

// An undo can come through the manager alone, so resetting the composer only in editor.undo()
// would not be enough. The reset must not record an edit, since redo has to remain possible.
TEST(PadEditor, UndoForgetsTheComposersWord) {
  Pad pad(u"x ");
  pad.editor.paste("y");
  pad.keys({code::a, code::n});
  ASSERT_TRUE(pad.composer->isComposing());
  pad.undo.undo();  // straight through the window's manager, without committing first
  EXPECT_FALSE(pad.composer->isComposing());
  EXPECT_FALSE(pad.document.marked());
  EXPECT_EQ(pad.text(), u"x y");
  EXPECT_TRUE(pad.undo.canRedo());
}

TEST(PadEditor, PicksWriteTheCandidate) {
  // Without a composer a pick does nothing.
  Pad pad(u"", false);
  EXPECT_EQ(pad.editor.pick(0), PadEditor::Result{});
  EXPECT_EQ(pad.text(), u"");
}

// Undo takes two letters back in one step and reports once, not once per letter. A new selection
// leaves the text alone and is not reported.
TEST(PadEditor, TellsEveryChange) {
  Pad pad;
  pad.keys({code::a, code::n});
  EXPECT_EQ(pad.changes, 2);
  pad.editor.undo();
  EXPECT_EQ(pad.changes, 3);
  pad.editor.redo();
  EXPECT_EQ(pad.changes, 4);
  pad.editor.select({0, 1});
  EXPECT_EQ(pad.changes, 4);
}

// With an empty selection the whole text is copied. Ranges count UTF-16 units, so (1, 3) holds "b"
// and the two units of the emoji.
TEST(PadEditor, TextToCopy) {
  Pad pad(u"ab\U0001F600");
  EXPECT_EQ(pad.editor.textToCopy(), "ab\U0001F600");
  pad.editor.select({1, 3});
  EXPECT_EQ(pad.editor.textToCopy(), "b\U0001F600");
}

TEST(PadEditor, WorksWithoutAnUndoManager) {
  Pad pad;
  // This detaches the manager the constructor attached. Typing goes on, undo does nothing, and the
  // old manager gets no step.
  pad.editor.setUndoManager(nullptr);
  pad.keys({code::a});
  pad.editor.undo();
  EXPECT_EQ(pad.text(), A);
  EXPECT_FALSE(pad.undo.canUndo());
}

TEST(PadEditor, LeavesNoStepsBehindInTheWindowsManager) {
  // Declared outside the block so that it outlives the editor. A step left behind would act on a
  // destroyed editor and document when undone.
  UndoManager undo;
  {
    PadDocument document(u"");
    PadEditor editor(document, nullptr);
    editor.setUndoManager(&undo);
    editor.paste("a");
    ASSERT_TRUE(undo.canUndo());
  }
  EXPECT_FALSE(undo.canUndo());
}

// endEvent closes what the event recorded, so the letter and the paste lie in two groups and are
// undone one at a time.
TEST(PadEditor, GroupsByEventInTheWindowsManager) {
  Pad pad(u"", false);
  pad.undo.setGroupsByEvent(true);
  pad.keys({code::a});
  pad.undo.endEvent();
  pad.editor.paste("b");
  pad.undo.endEvent();
  pad.editor.undo();
  EXPECT_EQ(pad.text(), A);
  pad.editor.undo();
  EXPECT_EQ(pad.text(), u"");
  pad.editor.redo();
  EXPECT_EQ(pad.text(), A);
}

}  // namespace
}  // namespace kavor

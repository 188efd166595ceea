/*
 * Turns key presses, candidate picks and whole-text operations into changes of the pad document,
 * and groups those changes into undo steps. A key is tried as the picture shortcut, then as a
 * Command key, then goes to the composer or, without one, to the key table; what these decline
 * falls to own() and from there to ownByCode(). Text changes run through change(), which takes a
 * snapshot when a step begins; only restoreStep() writes the text directly. lastKind_ is the kind
 * of the running step, and resetting it makes the next change begin a new one.
 */
#include "pad/pad_editor.h"

#include <algorithm>
#include <utility>

#include "keys/key_table.h"
#include "pad/composed_characters.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

namespace code {
// Matched by key, not by the character typed: commandKey() does not consult `layout`, so its
// shortcuts stay on the same keys under each layout.
constexpr uint16_t a = 0, z = 6, x = 7, c = 8, v = 9, w = 13, y = 16, ret = 36, space = 49, del = 51,
                   enter = 76, home = 115, forwardDelete = 117, end = 119, left = 123, right = 124, down = 125,
                   up = 126;
}  // namespace code

}  // namespace

PadEditor::PadEditor(PadDocument& document, Composer* composer) : document_(document), composer_(composer) {}

PadEditor::~PadEditor() {
  // The registered actions capture `this`, so they must not outlive the editor.
  if (undoManager_) undoManager_->removeAllActions(this);
}

void PadEditor::setUndoManager(UndoManager* manager) {
  // Setting the same manager again keeps its steps.
  if (undoManager_ && undoManager_ != manager) undoManager_->removeAllActions(this);
  undoManager_ = manager;
}

// ---- Changes and undo steps ----

void PadEditor::change(Kind kind, const std::function<void()>& body) {
  // Kind::other always begins a step, so two pastes in a row are undone one by one. Typing "a" and
  // "b" and then deleting gives two steps: "b" joins the step whose snapshot was taken before "a",
  // and the deletion begins one whose snapshot holds "ab".
  const bool newStep = !lastKind_ || kind == Kind::other || kind != *lastKind_;
  // A change that joins the running step needs no snapshot: the step's snapshot was taken
  // before the first change of the run.
  std::optional<Snapshot> snapshot;
  if (newStep) snapshot = Snapshot{document_.text(), document_.selection()};
  const uint64_t revision = document_.revision();
  body();
  // A body that left the text alone, such as a deletion at the start, neither ends the running
  // step nor calls onChange.
  if (document_.revision() == revision) return;
  // Several actions in one body can cancel out: the revision has moved, yet an undo step would
  // bring back the same text. A change that joined a run has no snapshot and skips this test.
  if (snapshot && document_.text() == snapshot->text) return;
  if (snapshot) registerStep(std::move(*snapshot));
  lastKind_ = kind;
  typedLast_ = kind != Kind::other;
  if (onChange) onChange();
}

void PadEditor::registerStep(Snapshot snapshot) {
  if (!undoManager_) return;
  // The action owns its copy of the text, so later changes of the document cannot reach it.
  auto action = [this, snapshot = std::move(snapshot)] { restoreStep(snapshot); };
  // With grouping by event off and no group open, the action has no group to join, so the step
  // opens and closes one of its own.
  if (undoManager_->groupsByEvent() || undoManager_->groupingLevel() != 0) {
    undoManager_->registerUndo(this, std::move(action));
  } else {
    undoManager_->beginUndoGrouping();
    undoManager_->registerUndo(this, std::move(action));
    undoManager_->endUndoGrouping();
  }
}

void PadEditor::restoreStep(const Snapshot& snapshot) {
  // Registered before the text is put back, while the document still holds the state to return to.
  // Registered during an undo, this becomes the redo step, and during a redo the undo step.
  registerStep(Snapshot{document_.text(), document_.selection()});
  // The word the composer holds belongs to the text being replaced; kept, it could be written into
  // the restored text later.
  if (composer_) composer_->discard();
  document_.restore(snapshot.text, snapshot.selection);
  lastKind_.reset();
  typedLast_ = false;
  if (onChange) onChange();
}

void PadEditor::applyActions(const std::vector<ComposerAction>& actions, Kind kind) {
  if (actions.empty()) return;
  // All actions of one outcome share one change(), so a commit followed by new marked text cannot
  // be split into two steps.
  change(kind, [&] {
    for (const ComposerAction& action : actions) document_.apply(action);
  });
}

void PadEditor::insertAsTyping(std::u16string_view text) {
  change(Kind::typing, [&] { document_.insert(text); });
}

void PadEditor::commit() {
  if (!composer_) return;
  const auto actions = composer_->commitAll();
  // With nothing to write the running step stays open; callers that need it closed reset lastKind_
  // themselves.
  if (actions.empty()) return;
  // Written as typing, the held word joins the run that its keys began, and only then is the run
  // closed.
  applyActions(actions, Kind::typing);
  lastKind_.reset();
}

// ---- Keys ----

PadEditor::Result PadEditor::key(uint16_t keyCode, KeyState state) {
  const uint64_t revision = document_.revision();
  Result result;
  if (shortcuts.copiesPicture(keyCode, state)) {
    commit();
    result = Result{true, Command::copyPicture, {}, std::nullopt};
  } else if (state.contains(KeyState::command)) {
    result = commandKey(keyCode, state);
  } else if (!composer_) {
    const KeyAction action = KeyTable::action(keyCode, state, layout);
    if (action.kind == KeyAction::Kind::type) {
      if (!action.text.empty()) insertAsTyping(toUtf16(action.text));
    } else {
      result = own(ComposerKey::forKey(keyCode, state, layout), keyCode, state);
    }
  } else {
    const ComposerKey key = ComposerKey::forKey(keyCode, state, layout);
    const Outcome& outcome = composer_->handle(key, document_);
    // The composer may hand back actions along with a key it declines. Their kind is chosen to
    // match what own() does next: for a delete key both are deletions, and for a space the
    // finished word and the space are both typing, so each pair shares a step.
    Kind kind = Kind::typing;
    if (!outcome.handled) {
      switch (key.kind) {
        case ComposerKey::Kind::deleteKey:
          kind = Kind::deleting;
          break;
        case ComposerKey::Kind::left:
        case ComposerKey::Kind::right:
        case ComposerKey::Kind::other:
          kind = Kind::other;
          break;
        default:
          break;
      }
    }
    // Applied before own(), so that a held word is in the text before the key's own character or
    // deletion.
    applyActions(outcome.actions, kind);
    if (!outcome.handled) {
      result = own(key, keyCode, state);
    } else {
      // A commit that leaves text marked has already begun the next word, so the run goes on.
      const bool committed = std::any_of(outcome.actions.begin(), outcome.actions.end(), [](const ComposerAction& a) {
        return a.kind == ComposerAction::Kind::commit;
      });
      // A finished word ends the typing run.
      if (!document_.marked() && committed) lastKind_.reset();
      result = Result{true, std::nullopt, outcome.candidates, outcome.highlighted};
    }
  }
  if (document_.revision() == revision) typedLast_ = false;
  return result;
}

Utf16Range PadEditor::caretColumn() {
  // The editor holds the layout weakly; lock() keeps it alive for the length of the call.
  if (auto layout = columns.lock()) return layout->columnBounds(document_.head());
  // Without a layout a column is taken to start where the caret's paragraph starts.
  return {document_.paragraph(document_.head()).location, 0};
}

void PadEditor::moveTo(bool columnStart, bool extending) {
  const Utf16Range bounds = caretColumn();
  // The bounds are those of the head's column, so an extending move carries the moving end and
  // leaves the anchor.
  document_.moveHead(columnStart ? bounds.location : bounds.end(), extending);
  lastKind_.reset();
}

PadEditor::Result PadEditor::commandKey(uint16_t keyCode, KeyState state) {
  // Tested before the switch, so Command-Option-A, for one, is not taken for select all.
  if (state.contains(KeyState::option) || state.contains(KeyState::control)) return Result{false, {}, {}, {}};
  const bool shift = state.contains(KeyState::shift);
  switch (keyCode) {
    case code::a:
      commit();
      // The length is read after the commit, which may have changed it.
      select({0, document_.length()});
      return {};
    case code::z:
      if (shift) {
        redo();
      } else {
        undo();
      }
      return {};
    case code::y:
      if (!shift) return Result{false, {}, {}, {}};
      redo();
      return {};
    case code::x:
      // cut() and paste() commit for themselves, while textToCopy() only reads the document, so
      // the copy case below commits here.
      return Result{true, Command::cut, {}, {}};
    case code::c:
      commit();
      return Result{true, Command::copy, {}, {}};
    case code::v:
      return Result{true, Command::paste, {}, {}};
    case code::w:
      commit();
      return Result{true, Command::close, {}, {}};
    case code::del: {
      commit();
      const Utf16Range selection = document_.selection();
      if (selection.length > 0) {
        change(Kind::deleting, [&] { document_.replace(selection, u""); });
      } else {
        // Deletes from the start of the column to the caret: with the column at 10 and the head at
        // 14 the range is {10, 4}. At 10 nothing is deleted, so the key does not reach into the
        // column before.
        const int64_t start = caretColumn().location;
        const int64_t head = document_.head();
        if (start < head) change(Kind::deleting, [&] { document_.replace({start, head - start}, u""); });
      }
      return {};
    }
    // Text runs down the columns, so Left and Right go to the ends of the whole text, Up and Down
    // to the ends of the caret's column.
    case code::left:
      commit();
      document_.moveHead(0, shift);
      lastKind_.reset();
      return {};
    case code::right:
      commit();
      document_.moveHead(document_.length(), shift);
      lastKind_.reset();
      return {};
    case code::down:
      commit();
      moveTo(false, shift);
      return {};
    case code::up:
      commit();
      moveTo(true, shift);
      return {};
    default:
      return Result{false, {}, {}, {}};
  }
}

PadEditor::Result PadEditor::own(const ComposerKey& key, uint16_t keyCode, KeyState state) {
  if (state.contains(KeyState::control)) return Result{false, {}, {}, {}};
  switch (key.kind) {
    case ComposerKey::Kind::text:
      if (!key.text.empty()) insertAsTyping(toUtf16(key.text));
      return {};
    case ComposerKey::Kind::tab:
      insertAsTyping(u"\t");
      return {};
    case ComposerKey::Kind::space:
      insertAsTyping(u" ");
      return {};
    case ComposerKey::Kind::enter:
      insertAsTyping(u"\n");
      return {};
    case ComposerKey::Kind::nextForm:
      // U+180B is a Mongolian variation selector: it has no shape of its own and alters that of
      // the letter before it.
      insertAsTyping(u"\u180B");
      return {};
    case ComposerKey::Kind::deleteKey:
      change(Kind::deleting, [&] { document_.deleteBackward(PadDocument::Unit::character); });
      return {};
    case ComposerKey::Kind::escape:
      return Result{true, Command::close, {}, {}};
    case ComposerKey::Kind::up:
    case ComposerKey::Kind::down:
      // Motion from here goes by character and does not extend; the arrows that reach ownByCode()
      // honour Option and Shift.
      document_.move(key.kind == ComposerKey::Kind::down, PadDocument::Unit::character, false);
      lastKind_.reset();
      return {};
    case ComposerKey::Kind::left:
    case ComposerKey::Kind::right:
    case ComposerKey::Kind::other:
      return ownByCode(keyCode, state);
  }
  return Result{false, {}, {}, {}};
}

PadEditor::Result PadEditor::ownByCode(uint16_t keyCode, KeyState state) {
  const bool option = state.contains(KeyState::option);
  const bool shift = state.contains(KeyState::shift);
  // Option widens deletions and Up and Down to words; Left and Right go by column and ignore it.
  const auto unit = option ? PadDocument::Unit::word : PadDocument::Unit::character;
  switch (keyCode) {
    case code::ret:
    case code::enter:
      insertAsTyping(u"\n");
      return {};
    case code::space:
      insertAsTyping(u" ");
      return {};
    case code::del:
      change(Kind::deleting, [&] { document_.deleteBackward(unit); });
      return {};
    case code::forwardDelete:
      change(Kind::deleting, [&] { document_.deleteForward(unit); });
      return {};
    case code::home:
      document_.moveHead(0, shift);
      lastKind_.reset();
      return {};
    case code::end:
      document_.moveHead(document_.length(), shift);
      lastKind_.reset();
      return {};
    case code::left:
    case code::right:
      toNeighbourColumn(keyCode == code::right, shift);
      lastKind_.reset();
      return {};
    case code::down:
    case code::up:
      document_.move(keyCode == code::down, unit, shift);
      lastKind_.reset();
      return {};
    default:
      return Result{false, {}, {}, {}};
  }
}

void PadEditor::toNeighbourColumn(bool forward, bool extending) {
  auto layout = columns.lock();
  if (!layout) return;
  int64_t start = document_.head();
  const Utf16Range selection = document_.selection();
  // A plain move leaves a selection from the edge it heads for, whichever end the head is at: with
  // 5 to 9 selected, Left starts from 5 and Right from 9. An extending move starts from the head.
  if (!extending && selection.length > 0) start = forward ? selection.end() : selection.location;
  document_.moveHead(layout->index(start, forward), extending);
}

// ---- Picks, selection, whole-text operations ----

PadEditor::Result PadEditor::pick(int index) {
  if (!composer_) return {};
  const Outcome& outcome = composer_->pick(index, document_);
  // Picking counts as typing, so the chosen word can share the step of the keys that led to it;
  // the reset then closes that step.
  applyActions(outcome.actions, Kind::typing);
  lastKind_.reset();
  return Result{true, std::nullopt, outcome.candidates, outcome.highlighted};
}

void PadEditor::select(Utf16Range range) {
  document_.select(range);
  lastKind_.reset();
  typedLast_ = false;
}

std::string PadEditor::textToCopy() const {
  const Utf16Range selection = document_.selection();
  return fromUtf16(selection.length > 0 ? document_.selectedText() : document_.text());
}

void PadEditor::cut() {
  commit();
  // Closed here because commit() may have had nothing to write and the return below may come
  // before any change.
  lastKind_.reset();
  const Utf16Range selection = document_.selection();
  if (selection.length == 0) return;
  change(Kind::other, [&] { document_.replace(selection, u""); });
  lastKind_.reset();
}

void PadEditor::paste(std::string_view text) {
  commit();
  lastKind_.reset();
  if (text.empty()) return;
  const std::u16string string = toUtf16(text);
  change(Kind::other, [&] { document_.insert(string); });
  lastKind_.reset();
}

void PadEditor::clear() {
  commit();
  lastKind_.reset();
  if (document_.length() == 0) return;
  change(Kind::other, [&] { document_.restore(u"", {0, 0}); });
  if (composer_) composer_->discard();
  lastKind_.reset();
}

void PadEditor::replaceAll(std::string_view text) {
  commit();
  lastKind_.reset();
  std::u16string string = toUtf16(text);
  // Measured before the string is moved away; it puts the caret at the end of the new text.
  const auto length = static_cast<int64_t>(string.size());
  change(Kind::other, [&] { document_.restore(std::move(string), {length, 0}); });
  lastKind_.reset();
}

bool PadEditor::replace(Utf16Range range, std::string_view expected, std::string_view text) {
  commit();
  lastKind_.reset();
  // A view into the document's own text, valid only until the text changes: it is taken after the
  // commit, and the checks that use it come before the replacement.
  const std::u16string_view current = document_.text();
  if (!range.found() || range.location < 0 || range.length < 0 || range.end() > document_.length()) return false;
  // A range that cuts a surrogate pair cannot be what a check found.
  if (ComposedCharacters::scalarStart(current, range.location) != range.location ||
      ComposedCharacters::scalarStart(current, range.end()) != range.end()) {
    return false;
  }
  // The text may have changed since the range was found. If a letter was typed before it, the
  // range now covers other characters and the call returns false, though the commit above stands.
  if (current.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length)) != toUtf16(expected))
    return false;
  const std::u16string string = toUtf16(text);
  change(Kind::other, [&] { document_.replace(range, string); });
  lastKind_.reset();
  return true;
}

void PadEditor::undo() {
  // Committing first puts the held word into the text as typing, so the undo can take it back too.
  commit();
  if (undoManager_ && undoManager_->canUndo()) undoManager_->undo();
}

void PadEditor::redo() {
  commit();
  if (undoManager_ && undoManager_->canRedo()) undoManager_->redo();
}

}  // namespace kavor

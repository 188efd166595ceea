#pragma once
// The editing engine of the writing pad. Each key press (a virtual key code and the held
// modifiers) goes through the pad's own composer with the pad document as its host, or
// through the key table when there is no composer; the editor also handles the Command-key
// commands and the pad's own keys (caret motion along and between columns, deletion, new
// lines), and records every change of the text as undo steps: a run of typing or of
// deleting is one step, and a paste, a cut, a clear, a fix or a whole-text replacement is a
// step of its own. It never touches the pasteboard, the panel or the view: it changes the
// document and reports what the window must do. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composer.h"
#include "compose/composer_vocabulary.h"
#include "keys/key_layout.h"
#include "keys/key_state.h"
#include "keys/shortcuts.h"
#include "pad/pad_columns.h"
#include "pad/pad_document.h"
#include "platform/windows/undo_manager.h"
#include "platform/text/utf16_range.h"

namespace kavor {

class PadEditor {
 public:
  // A window command the controller carries out.
  enum class Command : uint8_t { close, copy, cut, paste, copyPicture };

  struct Result {
    bool handled = true;  // false lets the key go on to the window and the menus
    std::optional<Command> command;
    std::vector<Candidate> candidates;
    std::optional<int> highlighted;

    friend bool operator==(const Result&, const Result&) = default;
  };

  // The document and the composer (may be null) outlive the editor.
  PadEditor(PadDocument& document, Composer* composer);
  ~PadEditor();
  PadEditor(const PadEditor&) = delete;
  PadEditor& operator=(const PadEditor&) = delete;

  PadDocument& document() { return document_; }
  Composer* composer() { return composer_; }

  std::weak_ptr<PadColumns> columns;
  // Unowned; the view sets it to its window's undo manager (and clears it before the
  // manager goes). Setting another manager drops this editor's steps from the old one.
  UndoManager* undoManager() const { return undoManager_; }
  void setUndoManager(UndoManager* manager);
  // Called after every change of the document's text.
  std::function<void()> onChange;
  KeyLayout layout = KeyLayout::kavor;
  Shortcuts shortcuts = Shortcuts::standard();

  // The last change was typing or deleting and the last key changed the text.
  bool typedLast() const { return typedLast_; }

  Result key(uint16_t keyCode, KeyState state);
  Result pick(int index);
  // Ends the composer's word and writes what it holds into the document.
  void commit();
  // Sets the selection (clamped) and ends the undo step; does not commit.
  void select(Utf16Range range);
  // The selected text, or the whole text when nothing is selected.
  std::string textToCopy() const;

  void cut();
  void paste(std::string_view text);
  void clear();
  void replaceAll(std::string_view text);
  // Replaces `range` when it lies inside the text and holds `expected`; false otherwise.
  bool replace(Utf16Range range, std::string_view expected, std::string_view text);

  void undo();
  void redo();

 private:
  enum class Kind : uint8_t { typing, deleting, other };

  struct Snapshot {
    std::u16string text;
    Utf16Range selection;
  };

  void change(Kind kind, const std::function<void()>& body);
  void registerStep(Snapshot snapshot);
  void restoreStep(const Snapshot& snapshot);
  void applyActions(const std::vector<ComposerAction>& actions, Kind kind);

  Result commandKey(uint16_t keyCode, KeyState state);
  Result own(const ComposerKey& key, uint16_t keyCode, KeyState state);
  Result ownByCode(uint16_t keyCode, KeyState state);
  Utf16Range caretColumn();
  void moveTo(bool columnStart, bool extending);
  void toNeighbourColumn(bool forward, bool extending);
  void insertAsTyping(std::u16string_view text);

  PadDocument& document_;
  Composer* composer_;
  UndoManager* undoManager_ = nullptr;
  std::optional<Kind> lastKind_;
  bool typedLast_ = false;
};

}  // namespace kavor

#pragma once
// The values through which the composer talks to its drivers: the key it is given, what it
// asks to be done to the client's text, the candidate-bar cells it offers, its answer to a
// key or a pick, and what it reads from a text host.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bar/bar_item.h"
#include "keys/key_layout.h"
#include "keys/key_state.h"
#include "platform/text/utf16_range.h"

namespace kavor {

// The key the composer is given.
struct ComposerKey {
  // `deleteKey` is the Delete (backspace) key.
  enum class Kind : uint8_t {
    text, tab, space, enter, deleteKey, escape, nextForm, up, down, left, right, other
  };

  Kind kind = Kind::other;
  std::string text;  // only for `text`; may be empty
  bool back = false;  // only for `tab`: Shift was held

  static ComposerKey makeText(std::string t) { return {Kind::text, std::move(t), false}; }
  static ComposerKey tab(bool back) { return {Kind::tab, {}, back}; }
  static ComposerKey space() { return {Kind::space, {}, false}; }
  static ComposerKey enter() { return {Kind::enter, {}, false}; }
  static ComposerKey deleteKey() { return {Kind::deleteKey, {}, false}; }
  static ComposerKey escape() { return {Kind::escape, {}, false}; }
  static ComposerKey nextForm() { return {Kind::nextForm, {}, false}; }
  static ComposerKey up() { return {Kind::up, {}, false}; }
  static ComposerKey down() { return {Kind::down, {}, false}; }
  static ComposerKey left() { return {Kind::left, {}, false}; }
  static ComposerKey right() { return {Kind::right, {}, false}; }
  static ComposerKey other() { return {Kind::other, {}, false}; }

  // The composer's key for a key-down event: the layout's meaning first, then the keys the
  // composer handles itself. Caps lock is ignored throughout.
  static ComposerKey forKey(uint16_t keyCode, KeyState state, KeyLayout layout);

  friend bool operator==(const ComposerKey& a, const ComposerKey& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::text) return a.text == b.text;
    if (a.kind == Kind::tab) return a.back == b.back;
    return true;
  }
};

// What a text client is told to do.
struct ClientCall {
  enum class Kind : uint8_t { mark, insert };

  Kind kind = Kind::mark;
  std::string text;
  // Only for `insert`: the UTF-16 range of the client's text to replace; absent replaces
  // the marked text or, with nothing marked, the selection.
  std::optional<Utf16Range> replacing;

  static ClientCall mark(std::string t) { return {Kind::mark, std::move(t), std::nullopt}; }
  static ClientCall insert(std::string t, std::optional<Utf16Range> range = std::nullopt) {
    return {Kind::insert, std::move(t), range};
  }

  friend bool operator==(const ClientCall&, const ClientCall&) = default;
};

// What the composer asks to be done to the client's text.
struct ComposerAction {
  enum class Kind : uint8_t { mark, commit };

  Kind kind = Kind::mark;
  // `mark`: the marked text now shown (empty removes it). `commit`: the text put in for good.
  std::string text;
  // Only for `commit`: the text standing immediately before the marked text (or the caret)
  // that the committed text replaces; empty for a plain insertion.
  std::string replacing;

  static ComposerAction mark(std::string t) { return {Kind::mark, std::move(t), {}}; }
  static ComposerAction commit(std::string t, std::string replacing = {}) {
    return {Kind::commit, std::move(t), std::move(replacing)};
  }

  // The client calls for this action. `markedText` is the text the driver has marked in the
  // client now; `marked` and `selected` read the client's marked range and selection and
  // are called only when needed, `marked` first.
  std::vector<ClientCall> calls(const std::string& markedText,
                                const std::function<Utf16Range()>& marked,
                                const std::function<Utf16Range()>& selected) const;

  friend bool operator==(const ComposerAction&, const ComposerAction&) = default;
};

// One cell of the candidate bar.
struct Candidate {
  BarItem item;

  const std::string& text() const { return item.text; }

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// The composer's answer to one key or one pick.
struct Outcome {
  std::vector<ComposerAction> actions;  // applied in order
  bool handled = false;  // false: the client handles the key as well, after the actions
  std::vector<Candidate> candidates;  // empty hides the bar
  std::optional<int> highlighted;  // index into `candidates`

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// What the composer reads from the text it writes into. Lengths are UTF-16 units.
class ComposerHost {
 public:
  virtual ~ComposerHost() = default;

  // At most `n` units ending where the marked text (else the selection or caret) begins;
  // absent when the text cannot be read.
  virtual std::optional<std::string> textBefore(int64_t n) = 0;
  // At most `n` units beginning where the marked text (else the selection) ends.
  virtual std::optional<std::string> textAfter(int64_t n) = 0;
  // The text marked in the client now; absent when it cannot be read.
  virtual std::optional<std::string> textMarked() = 0;
  // A non-empty selection and no marked text.
  virtual bool hasSelection() = 0;
};

}  // namespace kavor

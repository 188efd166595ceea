#pragma once
// A stand-in for a client application's text field, with the marked-text behaviour of a
// native text view: a UTF-16 document, a selection, and marked text that sits inside the
// document with the caret at its end. Every call made through the client's protocol is
// logged with its arguments. Switches make it behave like the clients that misbehave: one
// that cannot report its text, one that reports no marked range although it marks, and one
// that drops marked text.
//
// FakeClientHost reads such a client the way the input controller's host reads a real one.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composer_vocabulary.h"
#include "platform/input/input_client.h"
#include "platform/text/utf16_range.h"

namespace kavor {

class FakeClient : public InputClient {
 public:
  // One call received through the client's protocol.
  struct Call {
    enum class Kind : uint8_t {
      setMarkedText, insertText, markedRange, selectedRange, stringFromRange
    };

    Kind kind = Kind::insertText;
    std::string text;  // setMarkedText, insertText
    // setMarkedText, insertText: the replacement range; stringFromRange: the range asked for.
    Utf16Range range;
    // setMarkedText: the selection inside the marked text.
    Utf16Range selection;

    // setMarkedText with the caret at the end of the text, as drivers send it.
    static Call mark(std::string t, Utf16Range replacement = Utf16Range::none());
    static Call insert(std::string t, Utf16Range replacement = Utf16Range::none());
    static Call readMarkedRange() { return {Kind::markedRange, {}, {}, {}}; }
    static Call readSelectedRange() { return {Kind::selectedRange, {}, {}, {}}; }
    static Call read(Utf16Range r) { return {Kind::stringFromRange, {}, r, {}}; }

    bool edits() const { return kind == Kind::setMarkedText || kind == Kind::insertText; }

    friend bool operator==(const Call&, const Call&) = default;
  };

  // A piece of the document as the client hands it out.
  using Substring = InputClient::Substring;

  FakeClient() = default;
  // A document of the given text with the caret at its end.
  explicit FakeClient(std::string_view utf8);

  // ---- The client's protocol (logged) ----

  // Sets the marked text. `replacement` not found replaces the marked text, else the
  // selection; a found one replaces that range (clamped to the document), and any marked
  // text outside it stays as plain text. `selection` is the selection inside the new marked
  // text; absent puts the caret at its end. The empty text removes the marked text.
  void setMarkedText(std::string_view text, Utf16Range replacement = Utf16Range::none(),
                     std::optional<Utf16Range> selection = std::nullopt) override;
  // Inserts text for good. `replacement` not found replaces the marked text, else the
  // selection; a found one replaces that range (clamped), any marked text becoming plain
  // text first. The caret ends after the inserted text.
  void insertText(std::string_view text, Utf16Range replacement = Utf16Range::none()) override;
  // The marked range; not found when nothing is marked or the client does not report it.
  Utf16Range markedRange() override;
  // The selection (the caret when its length is 0).
  Utf16Range selectedRange() override;
  // The text of `range` clamped to the document, with the range actually returned; absent
  // when the client cannot report its text, for a range that is not found or has a negative
  // length, and for one that starts past the end of the document.
  std::optional<Substring> stringFromRange(Utf16Range range) override;

  // The caret's line rectangle, the orientation, the identity and the window level, as
  // set by the test (not logged).
  std::optional<int64_t> length() override {
    if (!reportsText_) return std::nullopt;
    return static_cast<int64_t>(document_.size());
  }
  Rect caretRectangle() override { return caretRectangle_; }
  std::optional<bool> saysVertical() override { return saysVertical_; }
  std::optional<std::string> bundleIdentifier() override { return bundleIdentifier_; }
  std::optional<int64_t> windowLevel() override { return windowLevel_; }

  // ---- Set-up and inspection (not logged) ----

  void setCaretRectangle(Rect r) { caretRectangle_ = r; }
  void setSaysVertical(std::optional<bool> v) { saysVertical_ = v; }
  void setBundleIdentifier(std::optional<std::string> id) { bundleIdentifier_ = std::move(id); }
  void setWindowLevel(std::optional<int64_t> level) { windowLevel_ = level; }
  // Makes the client report this selection and marked range, whatever its document holds,
  // as clients that report ranges outside their text do; absent returns to the true ones.
  void setReportedRanges(std::optional<Utf16Range> selected, std::optional<Utf16Range> marked) {
    reportedSelection_ = selected;
    reportedMarked_ = marked;
  }

  // Replaces the document; nothing is marked and the caret goes to the end (or `caret`).
  void setText(std::string_view utf8, std::optional<int64_t> caret = std::nullopt);
  // Sets the selection, clamped to the document; marked text becomes plain text.
  void select(Utf16Range range);
  const std::u16string& document() const { return document_; }
  std::string text() const;
  Utf16Range selection() const { return selection_; }
  int64_t caret() const { return selection_.location + selection_.length; }
  // The marked range whether or not the client reports it.
  std::optional<Utf16Range> marked() const { return marked_; }
  // The marked text; empty when nothing is marked.
  std::string markedText() const;
  // The document with the marked text in [brackets] and the selection as | (a caret) or
  // {braces}: for readable expectations.
  std::string picture() const;

  // ---- Misbehaviour ----

  // false: stringFromRange answers nothing, as clients that keep their text to themselves.
  void setReportsText(bool v) { reportsText_ = v; }
  // false: markedRange answers not found, although marking works as usual.
  void setReportsMarkedRange(bool v) { reportsMarkedRange_ = v; }
  // true: setMarkedText leaves the document as it is and nothing is marked, as some web
  // clients do when their page has let the composition go.
  void setDropsMarkedText(bool v) { dropsMarkedText_ = v; }
  // The client loses its marked text now: it vanishes from the document.
  void dropMarkedText();
  // The client ends the composition itself: the marked text stays as plain text.
  void unmarkText() { marked_.reset(); }

  // ---- The user's own editing (not logged): what the field does with a key ----

  // Marked text still shown when the field handles a key itself becomes plain text first.

  void typeText(std::string_view utf8);  // replaces the selection
  void deleteBackward();                 // the selection, else one character before the caret
  void moveLeft();                       // one character, or to the selection's start
  void moveRight();                      // one character, or to the selection's end
  void moveToStart();
  void moveToEnd();

  // ---- The log ----

  const std::vector<Call>& log() const { return log_; }
  // Only the calls that change the text: setMarkedText and insertText.
  std::vector<Call> edits() const;
  void clearLog() { log_.clear(); }

 private:
  int64_t size() const { return static_cast<int64_t>(document_.size()); }
  Utf16Range clamp(Utf16Range r) const;
  // Replaces the range (already clamped) and returns where the new text starts.
  int64_t replace(Utf16Range r, const std::u16string& text);
  Utf16Range target(Utf16Range replacement) const;
  // Where the character that ends at or contains unit `at - 1` starts.
  int64_t characterStartBefore(int64_t at) const;

  std::u16string document_;
  Utf16Range selection_{0, 0};
  std::optional<Utf16Range> marked_;
  bool reportsText_ = true;
  bool reportsMarkedRange_ = true;
  bool dropsMarkedText_ = false;
  std::vector<Call> log_;
  Rect caretRectangle_;
  std::optional<bool> saysVertical_;
  std::optional<std::string> bundleIdentifier_;
  std::optional<int64_t> windowLevel_;
  std::optional<Utf16Range> reportedSelection_;
  std::optional<Utf16Range> reportedMarked_;
};

// A ComposerHost over a FakeClient, reading it as the input controller's host reads a real
// client. Made for one key or pick, with the UTF-16 length of the text the driver has marked
// at that moment. Reads never split a surrogate pair: a half pair at the far end of a read is
// left out. With `reportsText` false (an application known not to report its text) every read
// is absent and there is no selection.
class FakeClientHost : public ComposerHost {
 public:
  FakeClientHost(FakeClient& client, int64_t markedLength, bool reportsText = true)
      : client_(client), markedLength_(markedLength), reportsText_(reportsText) {}

  std::optional<std::string> textBefore(int64_t n) override;
  std::optional<std::string> textAfter(int64_t n) override;
  std::optional<std::string> textMarked() override;
  bool hasSelection() override;

  // The range the composition occupies in the client: the marked range when the client
  // reports one, else the marked length ending where the selection ends, else the selection.
  std::optional<Utf16Range> anchor();

 private:
  std::optional<std::u16string> read(Utf16Range range, int64_t endingAt);

  FakeClient& client_;
  int64_t markedLength_;
  bool reportsText_;
};

void PrintTo(const FakeClient::Call& call, std::ostream* os);

}  // namespace kavor

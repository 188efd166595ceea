#pragma once
// An input client over an input-method server whose marked text is a preedit kept outside
// the client's own text (IBus): the client reports its text around the caret (surrounding
// text, counted in code points) and knows nothing of the preedit. This client splices the
// preedit into that text so the controller sees one text with marked text at the caret, as a
// native text view shows it; it turns ranged inserts into "delete around the caret" plus a
// commit, converting between UTF-16 units and code points exactly; and it keeps a shadow of
// what it committed and deleted itself until the client's next report, because clients in
// asynchronous mode report their text late.
//
// A client that does not report surrounding text is a client without text: every read of
// its text is absent, and no ranged edit is ever sent to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/input_client.h"

namespace kavor {

class PreeditClient : public InputClient {
 public:
  // What the client is told; counts and offsets in code points.
  class Output {
   public:
    virtual ~Output() = default;
    // Shows the preedit with the caret `caret` code points into it.
    virtual void showPreedit(const std::string& text, int64_t caret) = 0;
    virtual void hidePreedit() = 0;
    virtual void commit(const std::string& text) = 0;
    // Deletes `count` code points starting `offset` code points from the caret.
    virtual void deleteSurrounding(int64_t offset, int64_t count) = 0;
    // The candidates handed to the server's own candidate list, for desktops where our
    // panel cannot be placed at the client's caret; the default shows nothing.
    virtual void showCandidateList(const std::vector<std::string>& texts, std::optional<size_t> highlighted) {
      (void)texts, (void)highlighted;
    }
    virtual void hideCandidateList() {}
  };

  // Reports longer than this many UTF-16 units are cut to a window around the caret.
  static constexpr int64_t window = 20000;

  explicit PreeditClient(Output& output) : output_(output) {}

  // ---- What the server tells about the client ----

  // Whether the client reports its text.
  void setReportsText(bool v);
  bool reportsText() const { return reportsText_; }
  // The client's text around the caret; `cursor` and `anchor` in code points (clamped to the
  // text). A report equal to the text as it stood before one of our own edits that the
  // client has not yet reported is late, and is ignored.
  void surroundingText(std::string_view utf8, int64_t cursor, int64_t anchor);
  // The client dropped the preedit itself (a reset from the client).
  void forgetPreedit() { preedit_.clear(); }
  void setCaretRectangle(Rect r) { caret_ = r; }
  void setIdentity(std::optional<std::string> identity) { identity_ = std::move(identity); }

  // ---- What the application shows beside the client ----

  void showCandidateList(const std::vector<std::string>& texts, std::optional<size_t> highlighted) {
    output_.showCandidateList(texts, highlighted);
  }
  void hideCandidateList() { output_.hideCandidateList(); }

  // ---- InputClient ----

  Utf16Range selectedRange() override;
  Utf16Range markedRange() override;
  std::optional<Substring> stringFromRange(Utf16Range range) override;
  void setMarkedText(std::string_view text, Utf16Range replacement = Utf16Range::none(),
                     std::optional<Utf16Range> selection = std::nullopt) override;
  void insertText(std::string_view text, Utf16Range replacement = Utf16Range::none()) override;
  std::optional<int64_t> length() override;
  Rect caretRectangle() override { return caret_; }
  std::optional<std::string> bundleIdentifier() override { return identity_; }

  // ---- Inspection ----

  const std::u16string& text() const { return text_; }
  const std::u16string& preedit() const { return preedit_; }
  int64_t cursor() const { return cursor_; }

 private:
  struct Report {
    std::u16string text;
    int64_t cursor = 0;
    int64_t anchor = 0;
    friend bool operator==(const Report&, const Report&) = default;
  };

  int64_t size() const { return static_cast<int64_t>(text_.size()); }
  // Code points in text_[from, to).
  int64_t codePoints(int64_t from, int64_t to) const;
  // Deletes text_[a, b) around the caret and commits `text` so that the result is
  // text_[0, a) + text + text_[b, end); the caret ends after `text`.
  void replace(int64_t a, int64_t b, const std::u16string& text);
  void noteEdit();

  Output& output_;
  bool reportsText_ = false;
  std::u16string text_;
  int64_t cursor_ = 0;
  int64_t anchor_ = 0;
  std::u16string preedit_;
  // The text before each of our edits that the client has not yet reported, oldest first.
  std::vector<Report> beforeEdits_;
  Rect caret_;
  std::optional<std::string> identity_;
};

}  // namespace kavor

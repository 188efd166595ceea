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
// The edits of one key (or pick, or command) reach the client as one: at most one deletion
// around the caret, then at most one commit, then the preedit. The Wayland text-input route
// (GNOME's, for clients without an input-method module) applies no more than one deletion and
// one commit at a time, in that order, so a key that sent two commits, or a commit and then a
// deletion, would lose all but the last.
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
    // Shows the preedit with the caret `caret` code points into it. `commitsOnEnd`: the
    // client (or the server on its behalf) puts the preedit in for good when it ends the
    // composition itself (a click, a reset, the focus leaving); else it drops it.
    virtual void showPreedit(const std::string& text, int64_t caret, bool commitsOnEnd) = 0;
    virtual void hidePreedit() = 0;
    virtual void commit(const std::string& text) = 0;
    // Deletes `count` code points starting `offset` code points from the caret.
    virtual void deleteSurrounding(int64_t offset, int64_t count) = 0;
    // Whether the candidates go to the server's own candidate list instead of our panel:
    // where no panel of ours can stand at the client's caret.
    virtual bool usesServerCandidateList() { return false; }
    // The candidates handed to the server's own candidate list; the default shows nothing.
    virtual void showCandidateList(const std::vector<std::string>& texts, std::optional<size_t> highlighted) {
      (void)texts, (void)highlighted;
    }
    virtual void hideCandidateList() {}
  };

  // The edits made while one is open reach the client together when the outermost one
  // closes. Edits outside any batch reach it at once, each as a batch of its own.
  class Batch {
   public:
    explicit Batch(PreeditClient& client) : client_(client) { ++client_.batches_; }
    ~Batch() {
      if (--client_.batches_ == 0) client_.flush();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    PreeditClient& client_;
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
  // The client ended the composition itself (a reset, the focus leaving, the engine switched
  // off): it has put the preedit in for good where it was shown as a word being typed, or
  // dropped it where it was shown as a preview. True when a preedit was shown.
  bool clientEndedComposition();
  // The engine was switched off: what we knew of the client's text is forgotten until a
  // client reports again.
  void forgetText();
  void setCaretRectangle(Rect r) { caret_ = r; }
  void setIdentity(std::optional<std::string> identity) { identity_ = std::move(identity); }

  // ---- What the application shows beside the client ----

  bool usesServerCandidateList() { return output_.usesServerCandidateList(); }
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
  void setMarkedTextCommitsOnEnd(bool commits) override { commitsOnEnd_ = commits; }
  bool takesEditsAtOnce() override { return true; }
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
  // Code points in s[from, to).
  static int64_t codePoints(const std::u16string& s, int64_t from, int64_t to);
  // The text is about to change: its state before the batch's first change is kept.
  void editing();
  // Notes a state the client may still report although our edits have changed it since.
  void noteBefore(Report state);
  // Sends what the batch changed.
  void flush();
  // The batch's change of the text as one deletion around the caret and one commit.
  void sendTextChange();

  Output& output_;
  bool reportsText_ = false;
  std::u16string text_;
  int64_t cursor_ = 0;
  int64_t anchor_ = 0;
  std::u16string preedit_;
  int64_t preeditCaret_ = 0;  // code points into the preedit
  bool commitsOnEnd_ = true;
  // The text before each of our edits that the client has not yet reported, oldest first.
  std::vector<Report> beforeEdits_;
  Rect caret_;
  std::optional<std::string> identity_;

  // The open batches and what the current one changed.
  int batches_ = 0;
  bool edited_ = false;
  Report atStart_;                 // the text as the batch found it (when it changed it)
  std::u16string commitsWithoutText_;  // a client without text: the batch's commits
  // What the client shows now.
  std::u16string shownPreedit_;
  int64_t shownCaret_ = 0;
  bool shownCommitsOnEnd_ = true;
};

}  // namespace kavor

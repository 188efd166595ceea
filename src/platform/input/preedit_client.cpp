#include "platform/input/preedit_client.h"

#include <algorithm>

#include "platform/text/text.h"

namespace kavor {

namespace {

bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The unit index of the code point `n` (clamped to the end of the text).
int64_t unitOfCodePoint(const std::u16string& s, int64_t n) {
  int64_t i = 0;
  const int64_t size = static_cast<int64_t>(s.size());
  for (int64_t k = 0; k < n && i < size; ++k) {
    i += (isHigh(s[i]) && i + 1 < size && isLow(s[i + 1])) ? 2 : 1;
  }
  return i;
}

// Moves a unit index off the middle of a surrogate pair.
int64_t onBoundary(const std::u16string& s, int64_t i) {
  if (i > 0 && i < static_cast<int64_t>(s.size()) && isLow(s[i]) && isHigh(s[i - 1])) return i - 1;
  return i;
}

std::u16string piece(const std::u16string& s, int64_t from, int64_t to) {
  return s.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

}  // namespace

void PreeditClient::setReportsText(bool v) {
  reportsText_ = v;
  if (!v) {
    text_.clear();
    cursor_ = anchor_ = 0;
    beforeEdits_.clear();
    edited_ = false;
  }
}

int64_t PreeditClient::codePoints(const std::u16string& s, int64_t from, int64_t to) {
  int64_t n = 0;
  for (int64_t i = from; i < to; ++i) {
    if (!(isLow(s[i]) && i > from && isHigh(s[i - 1]))) ++n;
  }
  return n;
}

void PreeditClient::surroundingText(std::string_view utf8, int64_t cursor, int64_t anchor) {
  if (!reportsText_) return;
  Report report;
  report.text = toUtf16(utf8);
  report.cursor = unitOfCodePoint(report.text, std::max<int64_t>(0, cursor));
  report.anchor = unitOfCodePoint(report.text, std::max<int64_t>(0, anchor));
  // A very long text is kept as a window around the caret: every read and edit is near it.
  const int64_t total = static_cast<int64_t>(report.text.size());
  if (total > 2 * window) {
    const int64_t low = std::min(report.cursor, report.anchor);
    const int64_t high = std::max(report.cursor, report.anchor);
    int64_t from = onBoundary(report.text, std::max<int64_t>(0, low - window));
    int64_t to = onBoundary(report.text, std::min(total, high + window));
    report.text = piece(report.text, from, to);
    report.cursor -= from;
    report.anchor -= from;
  }
  // A report of the text before one of our edits is late: the client has taken the edits
  // before that one, not yet the rest.
  for (size_t k = 0; k < beforeEdits_.size(); ++k) {
    if (report == beforeEdits_[k]) {
      beforeEdits_.erase(beforeEdits_.begin(), beforeEdits_.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  }
  beforeEdits_.clear();
  text_ = std::move(report.text);
  cursor_ = report.cursor;
  anchor_ = report.anchor;
}

bool PreeditClient::clientEndedComposition() {
  if (shownPreedit_.empty() && preedit_.empty()) return false;
  if (!shownPreedit_.empty() && shownCommitsOnEnd_ && reportsText_) {
    // The client put the word in at the caret; it may still report its text from before.
    noteBefore({text_, cursor_, anchor_});
    const int64_t at = std::min(cursor_, anchor_);
    text_.erase(static_cast<size_t>(at), static_cast<size_t>(std::abs(cursor_ - anchor_)));
    text_.insert(static_cast<size_t>(at), shownPreedit_);
    cursor_ = anchor_ = at + static_cast<int64_t>(shownPreedit_.size());
  }
  preedit_.clear();
  shownPreedit_.clear();
  preeditCaret_ = shownCaret_ = 0;
  return true;
}

void PreeditClient::forgetText() {
  if (edited_ || !commitsWithoutText_.empty() || preedit_ != shownPreedit_) flush();
  text_.clear();
  cursor_ = anchor_ = 0;
  beforeEdits_.clear();
  preedit_.clear();
  shownPreedit_.clear();
  preeditCaret_ = shownCaret_ = 0;
}

void PreeditClient::noteBefore(Report state) {
  if (beforeEdits_.empty() || !(beforeEdits_.back() == state)) beforeEdits_.push_back(std::move(state));
  // A client that never reports keeps the list short.
  if (beforeEdits_.size() > 16) beforeEdits_.erase(beforeEdits_.begin());
}

void PreeditClient::editing() {
  if (edited_) return;
  edited_ = true;
  atStart_ = {text_, cursor_, anchor_};
}

Utf16Range PreeditClient::selectedRange() {
  if (!preedit_.empty()) return Utf16Range(cursor_ + static_cast<int64_t>(preedit_.size()), 0);
  return Utf16Range(std::min(cursor_, anchor_), std::abs(cursor_ - anchor_));
}

Utf16Range PreeditClient::markedRange() {
  if (preedit_.empty()) return Utf16Range::none();
  return Utf16Range(cursor_, static_cast<int64_t>(preedit_.size()));
}

std::optional<int64_t> PreeditClient::length() {
  if (!reportsText_) return std::nullopt;
  return size() + static_cast<int64_t>(preedit_.size());
}

std::optional<InputClient::Substring> PreeditClient::stringFromRange(Utf16Range range) {
  if (!reportsText_ || !range.found() || range.location < 0 || range.length < 0) return std::nullopt;
  std::u16string whole = text_.substr(0, static_cast<size_t>(cursor_)) + preedit_ + text_.substr(static_cast<size_t>(cursor_));
  const int64_t total = static_cast<int64_t>(whole.size());
  if (range.location > total) return std::nullopt;
  const int64_t end = std::min(total, range.end());
  return Substring{piece(whole, range.location, end), Utf16Range(range.location, end - range.location)};
}

void PreeditClient::setMarkedText(std::string_view text, Utf16Range, std::optional<Utf16Range> selection) {
  Batch batch(*this);
  const std::u16string units = toUtf16(text);
  if (units.empty()) {
    preedit_.clear();
    preeditCaret_ = 0;
    return;
  }
  // Marked text takes the selection's place, as in a native text view.
  if (preedit_.empty() && cursor_ != anchor_ && reportsText_) {
    editing();
    const int64_t a = std::min(cursor_, anchor_);
    text_.erase(static_cast<size_t>(a), static_cast<size_t>(std::abs(cursor_ - anchor_)));
    cursor_ = anchor_ = a;
  }
  preedit_ = units;
  int64_t caret = static_cast<int64_t>(units.size());
  if (selection && selection->found()) caret = std::clamp<int64_t>(selection->location, 0, caret);
  preeditCaret_ = static_cast<int64_t>(utf16ToScalars(units.substr(0, static_cast<size_t>(caret))).size());
}

void PreeditClient::insertText(std::string_view text, Utf16Range replacement) {
  Batch batch(*this);
  const std::u16string units = toUtf16(text);
  const int64_t marked = static_cast<int64_t>(preedit_.size());
  preedit_.clear();
  preeditCaret_ = 0;
  if (!reportsText_) {
    // A client without text takes every insert as a commit at its caret.
    commitsWithoutText_ += units;
    return;
  }
  if (!replacement.found()) {
    // Replaces the preedit, else the selection.
    editing();
    const int64_t a = std::min(cursor_, anchor_);
    const int64_t b = std::max(cursor_, anchor_);
    text_ = text_.substr(0, static_cast<size_t>(a)) + units + text_.substr(static_cast<size_t>(b));
    cursor_ = anchor_ = a + static_cast<int64_t>(units.size());
    return;
  }
  // The range counts the preedit that stood at the caret; without it, positions after the
  // preedit move back and the part inside it is gone.
  auto withoutPreedit = [&](int64_t p) {
    if (p <= cursor_) return p;
    if (p <= cursor_ + marked) return cursor_;
    return p - marked;
  };
  if (replacement.location < 0 || replacement.length < 0) return;
  int64_t a = onBoundary(text_, std::clamp<int64_t>(withoutPreedit(replacement.location), 0, size()));
  int64_t b = onBoundary(text_, std::clamp<int64_t>(withoutPreedit(replacement.end()), a, size()));
  editing();
  const int64_t c = cursor_;
  text_ = text_.substr(0, static_cast<size_t>(a)) + units + text_.substr(static_cast<size_t>(b));
  // The caret ends after the text; a caret that stood after the range keeps its place after
  // the text between them.
  cursor_ = a + static_cast<int64_t>(units.size()) + (b < c ? c - b : 0);
  anchor_ = cursor_;
}

void PreeditClient::sendTextChange() {
  const std::u16string& before = atStart_.text;
  const int64_t c0 = atStart_.cursor;
  const int64_t low0 = std::min(atStart_.cursor, atStart_.anchor);
  const int64_t high0 = std::max(atStart_.cursor, atStart_.anchor);
  const int64_t size0 = static_cast<int64_t>(before.size());
  // What stays before the change: at most up to the selection (or the caret) as the batch
  // found it, and up to the caret where it left it.
  const int64_t limit = std::min({low0, cursor_, size0, size()});
  int64_t a = 0;
  while (a < limit && before[static_cast<size_t>(a)] == text_[static_cast<size_t>(a)]) ++a;
  if (a > 0 && a < size0 && isHigh(before[static_cast<size_t>(a - 1)])) --a;
  // What stays after it: every edit leaves the text after the caret as it found it, less
  // what it deleted there.
  int64_t b = cursor_ + size0 - size();
  if (b < high0 || b > size0 || before.compare(static_cast<size_t>(b), std::u16string::npos, text_, static_cast<size_t>(cursor_)) != 0) {
    // Not such a change: everything from the start of the change is written again, and the
    // caret ends after it.
    b = size0;
    cursor_ = anchor_ = size();
  }
  const std::u16string committed = piece(text_, a, cursor_);
  if (b == a && committed.empty()) return;
  noteBefore(atStart_);
  // A client replaces its selection with a commit itself.
  const bool replacesSelection = low0 < high0 && a == low0 && b == high0 && !committed.empty();
  if (b > a && !replacesSelection) {
    output_.deleteSurrounding(-codePoints(before, a, c0), codePoints(before, a, b));
    // The client may report the text between the deletion and the commit: that is ours too.
    if (!committed.empty()) noteBefore({before.substr(0, static_cast<size_t>(a)) + before.substr(static_cast<size_t>(b)), a, a});
  }
  if (!committed.empty()) output_.commit(fromUtf16(committed));
}

void PreeditClient::flush() {
  const bool textChanges = edited_ || !commitsWithoutText_.empty();
  if (textChanges && !shownPreedit_.empty()) {
    output_.hidePreedit();
    shownPreedit_.clear();
  }
  if (edited_) {
    edited_ = false;
    sendTextChange();
    atStart_ = {};
  }
  if (!commitsWithoutText_.empty()) {
    output_.commit(fromUtf16(commitsWithoutText_));
    commitsWithoutText_.clear();
  }
  const bool changed = preedit_ != shownPreedit_ ||
                       (!preedit_.empty() && (preeditCaret_ != shownCaret_ || commitsOnEnd_ != shownCommitsOnEnd_));
  if (!changed) return;
  if (preedit_.empty()) {
    output_.hidePreedit();
  } else {
    output_.showPreedit(fromUtf16(preedit_), preeditCaret_, commitsOnEnd_);
  }
  shownPreedit_ = preedit_;
  shownCaret_ = preeditCaret_;
  shownCommitsOnEnd_ = commitsOnEnd_;
}

}  // namespace kavor

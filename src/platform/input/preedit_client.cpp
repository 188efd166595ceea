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

}  // namespace

void PreeditClient::setReportsText(bool v) {
  reportsText_ = v;
  if (!v) {
    text_.clear();
    cursor_ = anchor_ = 0;
    beforeEdits_.clear();
  }
}

int64_t PreeditClient::codePoints(int64_t from, int64_t to) const {
  int64_t n = 0;
  for (int64_t i = from; i < to; ++i) {
    if (!(isLow(text_[i]) && i > from && isHigh(text_[i - 1]))) ++n;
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
    report.text = report.text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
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

void PreeditClient::noteEdit() {
  Report now{text_, cursor_, anchor_};
  if (beforeEdits_.empty() || !(beforeEdits_.back() == now)) beforeEdits_.push_back(std::move(now));
  // A client that never reports keeps the list short.
  if (beforeEdits_.size() > 16) beforeEdits_.erase(beforeEdits_.begin());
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
  return Substring{whole.substr(static_cast<size_t>(range.location), static_cast<size_t>(end - range.location)),
                   Utf16Range(range.location, end - range.location)};
}

void PreeditClient::setMarkedText(std::string_view text, Utf16Range, std::optional<Utf16Range> selection) {
  const std::u16string units = toUtf16(text);
  if (units.empty()) {
    if (!preedit_.empty()) output_.hidePreedit();
    preedit_.clear();
    return;
  }
  // Marked text takes the selection's place, as in a native text view.
  if (preedit_.empty() && cursor_ != anchor_ && reportsText_) {
    const int64_t a = std::min(cursor_, anchor_);
    const int64_t b = std::max(cursor_, anchor_);
    noteEdit();
    output_.deleteSurrounding(-codePoints(a, cursor_), codePoints(a, b));
    text_.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    cursor_ = anchor_ = a;
  }
  preedit_ = units;
  int64_t caret = static_cast<int64_t>(units.size());
  if (selection && selection->found()) caret = std::clamp<int64_t>(selection->location, 0, caret);
  int64_t caretPoints = static_cast<int64_t>(utf16ToScalars(units.substr(0, static_cast<size_t>(caret))).size());
  output_.showPreedit(fromUtf16(units), caretPoints);
}

void PreeditClient::replace(int64_t a, int64_t b, const std::u16string& text) {
  const int64_t c = cursor_;
  std::u16string committed = text;
  // The client takes the delete and the commit one after the other and may report the text
  // between them: that report is of our own edit too, not a change of the user's.
  auto deleted = [&](int64_t from, int64_t to) {
    Report between{text_.substr(0, static_cast<size_t>(from)) + text_.substr(static_cast<size_t>(to)), from, from};
    beforeEdits_.push_back(std::move(between));
  };
  if (a <= c && c <= b) {
    if (b > a) {
      output_.deleteSurrounding(-codePoints(a, c), codePoints(a, b));
      deleted(a, b);
    }
  } else if (b < c) {
    // The caret lies after the range: the text between them is written again after `text`.
    output_.deleteSurrounding(-codePoints(a, c), codePoints(a, c));
    deleted(a, c);
    committed += text_.substr(static_cast<size_t>(b), static_cast<size_t>(c - b));
  } else {
    // The range lies after the caret: the text between them is written again before `text`.
    output_.deleteSurrounding(0, codePoints(c, b));
    deleted(c, b);
    committed = text_.substr(static_cast<size_t>(c), static_cast<size_t>(a - c)) + text;
  }
  output_.commit(fromUtf16(committed));
  text_ = text_.substr(0, static_cast<size_t>(a)) + text + text_.substr(static_cast<size_t>(b));
  cursor_ = anchor_ = a + static_cast<int64_t>(text.size()) + (b < c ? c - b : 0);
  if (a > c) cursor_ = anchor_ = a + static_cast<int64_t>(text.size());
}

void PreeditClient::insertText(std::string_view text, Utf16Range replacement) {
  const std::u16string units = toUtf16(text);
  const int64_t marked = static_cast<int64_t>(preedit_.size());
  if (!preedit_.empty()) {
    output_.hidePreedit();
    preedit_.clear();
  }
  if (!replacement.found() || !reportsText_) {
    // Replaces the preedit, else the selection (the client removes it before inserting).
    noteEdit();
    output_.commit(std::string(text));
    if (reportsText_) {
      const int64_t a = std::min(cursor_, anchor_);
      const int64_t b = std::max(cursor_, anchor_);
      text_ = text_.substr(0, static_cast<size_t>(a)) + units + text_.substr(static_cast<size_t>(b));
      cursor_ = anchor_ = a + static_cast<int64_t>(units.size());
    }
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
  int64_t a = std::clamp<int64_t>(withoutPreedit(replacement.location), 0, size());
  int64_t b = std::clamp<int64_t>(withoutPreedit(replacement.end()), a, size());
  a = onBoundary(text_, a);
  b = onBoundary(text_, b);
  noteEdit();
  anchor_ = cursor_;
  replace(a, b, units);
}

}  // namespace kavor

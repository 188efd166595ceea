/*
 * Plays a text field for an input method: a UTF-16 document with a selection and an optional
 * marked range, all measured in UTF-16 units. The protocol calls are logged before they act, so a
 * test sees them even when the client is set to ignore or misreport. The user's own editing
 * changes the same document but is not logged, and it ends the marking while leaving the marked
 * text in place. `FakeClientHost` reads the text around the composition through the protocol
 * calls, so its reads appear in the log too.
 */
#include "support/fake_client.h"

#include <algorithm>

#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

// A character beyond U+FFFF takes two units, a high one and then a low one: U+1F600 is D83D DE00.
bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

FakeClient::Call FakeClient::Call::mark(std::string t, Utf16Range replacement) {
  // The caret after the text is what `setMarkedText` logs when it is given no selection, so an
  // expected call built here equals such a logged one.
  const Utf16Range caret(utf16Length(t), 0);
  return {Kind::setMarkedText, std::move(t), replacement, caret};
}

FakeClient::Call FakeClient::Call::insert(std::string t, Utf16Range replacement) {
  return {Kind::insertText, std::move(t), replacement, {}};
}

FakeClient::FakeClient(std::string_view utf8) { setText(utf8); }

// ---- The client's protocol ----

Utf16Range FakeClient::clamp(Utf16Range r) const {
  // Cuts a range to the document. With 10 units, 8+5 becomes 8+2, and -3+5 becomes 0+2, because
  // the end is worked out from the original location.
  const int64_t location = std::clamp<int64_t>(r.location, 0, size());
  if (r.length < 0) return {location, 0};
  // A negative location plus a length cannot overflow; a non-negative one saturates.
  const int64_t rawEnd = r.location < 0 ? r.location + r.length : r.end();
  // The lower bound is the clamped location, so a range wholly before the document, such as -5+3,
  // becomes 0+0 and not a negative length.
  const int64_t end = std::clamp<int64_t>(rawEnd, location, size());
  return {location, end - location};
}

Utf16Range FakeClient::target(Utf16Range replacement) const {
  // An explicit replacement wins, then the marked text, then the selection. Callers have to ask
  // before they reset `marked_`, or the new text would land beside the old marked text instead of
  // replacing it.
  if (replacement.found()) return clamp(replacement);
  if (marked_) return *marked_;
  return selection_;
}

int64_t FakeClient::replace(Utf16Range r, const std::u16string& text) {
  // The range must already lie inside the document: `replace` on a string throws for a start past
  // the end.
  document_.replace(static_cast<size_t>(r.location), static_cast<size_t>(r.length), text);
  return r.location;
}

void FakeClient::setMarkedText(std::string_view text, Utf16Range replacement,
                               std::optional<Utf16Range> selection) {
  const std::u16string units = toUtf16(text);
  const auto length = static_cast<int64_t>(units.size());
  const Utf16Range inside = selection.value_or(Utf16Range(length, 0));
  log_.push_back({Call::Kind::setMarkedText, std::string(text), replacement, inside});
  // The call is already in the log, but document, marking and selection stay as they were.
  if (dropsMarkedText_) return;

  const Utf16Range r = target(replacement);
  marked_.reset();
  const int64_t start = replace(r, units);
  // Empty text leaves nothing marked, which is how a composition is cancelled.
  if (length > 0) marked_ = Utf16Range(start, length);
  // The selection is given inside the marked text; keep it there.
  const int64_t from = inside.found() ? std::clamp<int64_t>(inside.location, 0, length) : length;
  // With 4 units of marked text, a selection of 3+5 is cut to 3+1.
  const int64_t span = std::clamp<int64_t>(inside.length, 0, length - from);
  selection_ = Utf16Range(start + from, span);
}

void FakeClient::insertText(std::string_view text, Utf16Range replacement) {
  log_.push_back({Call::Kind::insertText, std::string(text), replacement, {}});
  const std::u16string units = toUtf16(text);
  const Utf16Range r = target(replacement);
  marked_.reset();
  const int64_t start = replace(r, units);
  selection_ = Utf16Range(start + static_cast<int64_t>(units.size()), 0);
}

Utf16Range FakeClient::markedRange() {
  log_.push_back(Call::readMarkedRange());
  // A range set by the test comes before everything else, so a client can report a marking it does
  // not have.
  if (reportedMarked_) return *reportedMarked_;
  if (!reportsMarkedRange_ || !marked_) return Utf16Range::none();
  return *marked_;
}

Utf16Range FakeClient::selectedRange() {
  log_.push_back(Call::readSelectedRange());
  if (reportedSelection_) return *reportedSelection_;
  return selection_;
}

std::optional<FakeClient::Substring> FakeClient::stringFromRange(Utf16Range range) {
  log_.push_back(Call::read(range));
  // A start exactly at the end of the document is allowed and gives an empty string; only one past
  // it is refused.
  if (!reportsText_ || !range.found() || range.length < 0 || range.location > size()) {
    return std::nullopt;
  }
  // May be shorter than asked near the end, so the range returned with the text is the one to
  // trust for positions.
  const Utf16Range actual = clamp(range);
  return Substring{document_.substr(static_cast<size_t>(actual.location),
                                    static_cast<size_t>(actual.length)),
                   actual};
}

// ---- Set-up and inspection ----

void FakeClient::setText(std::string_view utf8, std::optional<int64_t> caret) {
  document_ = toUtf16(utf8);
  marked_.reset();
  const int64_t at = std::clamp<int64_t>(caret.value_or(size()), 0, size());
  selection_ = Utf16Range(at, 0);
}

void FakeClient::select(Utf16Range range) {
  marked_.reset();
  // A range that is not found puts the caret at the end.
  selection_ = clamp(range.found() ? range : Utf16Range(size(), 0));
}

std::string FakeClient::text() const { return fromUtf16(document_); }

std::string FakeClient::markedText() const {
  if (!marked_) return {};
  return fromUtf16(std::u16string_view(document_).substr(static_cast<size_t>(marked_->location),
                                                         static_cast<size_t>(marked_->length)));
}

std::string FakeClient::picture() const {
  std::u16string out;
  // Runs one step past the last unit so that marks at the end are drawn too. At one position
  // closing marks come before opening ones: "abc" with 1+2 marked and the caret at 3 gives
  // `a[bc]|`.
  for (int64_t p = 0; p <= size(); ++p) {
    if (marked_ && marked_->end() == p) out += u']';
    if (selection_.length > 0 && selection_.end() == p) out += u'}';
    if (selection_.length == 0 && selection_.location == p) out += u'|';
    if (selection_.length > 0 && selection_.location == p) out += u'{';
    if (marked_ && marked_->location == p) out += u'[';
    if (p < size()) out += document_[static_cast<size_t>(p)];
  }
  return fromUtf16(out);
}

// ---- Misbehaviour ----

void FakeClient::dropMarkedText() {
  // Unlike the user's edits, this takes the marked text out of the document and leaves the caret
  // where it began.
  if (!marked_) return;
  const Utf16Range r = *marked_;
  marked_.reset();
  replace(r, {});
  selection_ = Utf16Range(r.location, 0);
}

// ---- The user's own editing ----

int64_t FakeClient::characterStartBefore(int64_t at) const {
  // The start of the character that holds the unit before `at`: the last boundary before
  // it, found from there rather than from the start of a long document.
  if (at <= 0) return 0;
  // Asks for the cluster holding the unit before `at`, so a caret after a letter with combining
  // marks goes back over all of it.
  return clusterStart(document_, at - 1);
}

void FakeClient::typeText(std::string_view utf8) {
  // Only the marking is dropped. The text that was marked stays, and the typed text replaces the
  // selection.
  marked_.reset();
  const std::u16string units = toUtf16(utf8);
  const int64_t start = replace(selection_, units);
  selection_ = Utf16Range(start + static_cast<int64_t>(units.size()), 0);
}

void FakeClient::deleteBackward() {
  marked_.reset();
  if (selection_.length > 0) {
    // With a selection, only the selection goes; the character before it is kept.
    selection_ = Utf16Range(replace(selection_, {}), 0);
    return;
  }
  const int64_t at = selection_.location;
  if (at == 0) return;
  const int64_t start = characterStartBefore(at);
  selection_ = Utf16Range(replace(Utf16Range(start, at - start), {}), 0);
}

void FakeClient::moveLeft() {
  marked_.reset();
  if (selection_.length > 0) {
    // An arrow key on a selection only collapses it, here to its start, without moving a further
    // character.
    selection_ = Utf16Range(selection_.location, 0);
  } else if (selection_.location > 0) {
    selection_ = Utf16Range(characterStartBefore(selection_.location), 0);
  }
}

void FakeClient::moveRight() {
  marked_.reset();
  if (selection_.length > 0) {
    selection_ = Utf16Range(selection_.end(), 0);
    return;
  }
  // Takes the first boundary past the caret. At the end of the document there is none and the
  // caret stays.
  for (const int64_t b : graphemeBoundaries(document_)) {
    if (b > selection_.location) {
      selection_ = Utf16Range(b, 0);
      return;
    }
  }
}

void FakeClient::moveToStart() {
  marked_.reset();
  selection_ = Utf16Range(0, 0);
}

void FakeClient::moveToEnd() {
  marked_.reset();
  selection_ = Utf16Range(size(), 0);
}

std::vector<FakeClient::Call> FakeClient::edits() const {
  std::vector<Call> out;
  for (const Call& c : log_) {
    // Leaves out the logged reads, so a test can compare the edits without depending on how often
    // the client was asked.
    if (c.edits()) out.push_back(c);
  }
  return out;
}

// ---- The host ----

std::optional<Utf16Range> FakeClientHost::anchor() {
  if (!reportsText_) return std::nullopt;
  // The marked range the client reports comes first, and the selection stands in only when there
  // is none.
  const Utf16Range k = client_.markedRange();
  if (k.found() && k.length >= 1) return k;
  const Utf16Range s = client_.selectedRange();
  if (!s.found()) return std::nullopt;
  // Nothing has been sent as marked text, so the selection itself is where reading starts.
  if (markedLength_ == 0) return s;
  // The client does not report the marked text it was sent: take it to end where the
  // selection ends.
  const int64_t end = s.end();
  // With 3 marked units and a selection ending at 7 the answer is 4+3. If the selection ends
  // before unit 3, the marked text cannot fit in front of it and there is no answer.
  if (end < markedLength_) return std::nullopt;
  return Utf16Range(end - markedLength_, markedLength_);
}

std::optional<std::u16string> FakeClientHost::read(Utf16Range range, int64_t endingAt) {
  if (range.length == 0) return std::u16string();
  const auto sub = client_.stringFromRange(range);
  // Accepts the text only if it ends exactly where expected and has as many units as its range
  // says. Text from a shifted or shortened range would otherwise be taken for the text beside the
  // caret.
  if (!sub || !sub->actualRange.found() || sub->actualRange.end() != endingAt ||
      static_cast<int64_t>(sub->text.size()) != sub->actualRange.length) {
    return std::nullopt;
  }
  return sub->text;
}

std::optional<std::string> FakeClientHost::textBefore(int64_t n) {
  const auto a = anchor();
  if (!a || a->location < 0) return std::nullopt;
  n = std::max<int64_t>(n, 0);
  // With the anchor at 10, asking for 4 units starts at 6. Comparing before subtracting keeps the
  // start from going below 0.
  const int64_t start = n >= a->location ? 0 : a->location - n;
  auto text = read(Utf16Range(start, a->location - start), a->location);
  if (!text) return std::nullopt;
  // The first unit is the second half of a pair whose first half lies outside the window.
  if (start > 0 && !text->empty() && isLowSurrogate(text->front())) text->erase(0, 1);
  return fromUtf16(*text);
}

std::optional<std::string> FakeClientHost::textAfter(int64_t n) {
  const auto r = anchor();
  if (!r) return std::nullopt;
  const int64_t from = r->end();
  if (from == Utf16Range::notFound) return std::nullopt;
  n = std::max<int64_t>(n, 0);
  // Asks the client directly and not through `read`, because near the end of the document the
  // answer may rightly be shorter than `n`.
  auto sub = client_.stringFromRange(Utf16Range(from, n));
  if (!sub) return std::nullopt;
  if (sub->actualRange.location != from && !sub->text.empty()) return std::nullopt;
  std::u16string& text = sub->text;
  // A full window ending in the first half of a pair would split it.
  if (static_cast<int64_t>(text.size()) == n && !text.empty() && isHighSurrogate(text.back())) {
    text.pop_back();
  }
  return fromUtf16(text);
}

// Without marked text the anchor is the selection, so this answers the selected text, or an empty
// string at a caret.
std::optional<std::string> FakeClientHost::textMarked() {
  const auto a = anchor();
  if (!a) return std::nullopt;
  const auto text = read(*a, a->end());
  if (!text) return std::nullopt;
  return fromUtf16(*text);
}

bool FakeClientHost::hasSelection() {
  // While marked text is out, a selection lies within the composition and does not count as the
  // user's.
  if (!reportsText_ || markedLength_ != 0) return false;
  const Utf16Range k = client_.markedRange();
  if (k.found() && k.length >= 1) return false;
  const Utf16Range s = client_.selectedRange();
  return s.found() && s.length > 0;
}

void PrintTo(const FakeClient::Call& call, std::ostream* os) {
  // Indexed by the call's kind, so the names must stay in the order of `Kind`. GoogleTest finds
  // `PrintTo` through the namespace of `FakeClient` and uses it in failure messages.
  static constexpr const char* kNames[] = {"setMarkedText", "insertText", "markedRange",
                                           "selectedRange", "stringFromRange"};
  *os << kNames[static_cast<int>(call.kind)] << "(";
  if (call.edits()) *os << '"' << call.text << "\", ";
  if (call.range.found()) {
    *os << call.range.location << "+" << call.range.length;
  } else {
    *os << "notFound";
  }
  if (call.kind == FakeClient::Call::Kind::setMarkedText) {
    *os << ", sel " << call.selection.location << "+" << call.selection.length;
  }
  *os << ")";
}

}  // namespace kavor

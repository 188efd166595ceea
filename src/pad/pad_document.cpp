/*
 * Edits the pad's UTF-16 text and keeps a selection, as a fixed anchor and a moving head, plus an
 * optional marked range. Insertions, deletions and client calls go through `replace`, which limits
 * the range to the text, changes the units, counts the revision and puts the caret after the new
 * text; `restore` swaps the whole text instead. While a marked range exists, insertions and client
 * calls replace it rather than the selection. Moving and deleting share `placeBefore` and
 * `placeAfter`, which find a position without changing anything.
 */
#include "pad/pad_document.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "pad/composed_characters.h"
#include "platform/text/text.h"

namespace kavor {

PadDocument::PadDocument(std::u16string text, std::optional<Utf16Range> selection) : text_(std::move(text)) {
  if (selection) {
    select(*selection);
  } else {
    anchor_ = head_ = length();
  }
}

Utf16Range PadDocument::selection() const {
  // The head may lie before the anchor: anchor 7 and head 3 give location 3, length 4.
  return {std::min(anchor_, head_), anchor_ > head_ ? anchor_ - head_ : head_ - anchor_};
}

std::u16string PadDocument::selectedText() const {
  const Utf16Range s = selection();
  return text_.substr(static_cast<size_t>(s.location), static_cast<size_t>(s.length));
}

bool PadDocument::endsLine(char16_t unit) {
  return unit == u'\n' || unit == u'\r' || unit == u'\u2028' || unit == u'\u2029';
}

int64_t PadDocument::clamp(int64_t position) const { return std::clamp<int64_t>(position, 0, length()); }

Utf16Range PadDocument::clamped(Utf16Range range) const {
  // A location of `notFound` is the largest value and lands at the end.
  const int64_t from = clamp(range.location);
  // The length is limited by what remains after `from`; adding it to the raw location could
  // overflow for `notFound`. In a text of 10 units, location 8 with length 5 becomes 8 with length
  // 2.
  const int64_t to = from + std::clamp<int64_t>(range.length, 0, length() - from);
  const int64_t location = ComposedCharacters::scalarStart(text_, from);
  // An empty range inside a surrogate pair moves to the pair's start and stays empty; widening its
  // end as well would turn a caret into a selection of the pair.
  if (to == from) return {location, 0};
  return {location, ComposedCharacters::scalarEnd(text_, to) - location};
}

void PadDocument::select(Utf16Range range) {
  const Utf16Range r = clamped(range);
  // The direction is not kept: the anchor goes to the start and the head to the end.
  anchor_ = r.location;
  head_ = r.location + r.length;
}

void PadDocument::moveHead(int64_t position, bool extending) {
  head_ = ComposedCharacters::scalarStart(text_, clamp(position));
  if (!extending) anchor_ = head_;
}

void PadDocument::keepMarkedInside() {
  if (!marked_) return;
  // The marked range is not moved by edits elsewhere; it is only kept inside the text and
  // off the middle of surrogate pairs.
  const int64_t location = ComposedCharacters::scalarStart(text_, std::min(marked_->location, length()));
  const int64_t end = ComposedCharacters::scalarEnd(text_, std::clamp<int64_t>(marked_->end(), location, length()));
  // A marked range with nothing left is dropped, so a present one is not empty after an edit. With
  // the mark at 6, length 3, a text cut to 7 units leaves length 1, and one cut to 6 units leaves
  // none.
  if (end <= location) {
    marked_.reset();
  } else {
    marked_ = Utf16Range(location, end - location);
  }
}

void PadDocument::replace(Utf16Range range, std::u16string_view string) {
  const Utf16Range r = clamped(range);
  const auto location = static_cast<size_t>(r.location);
  const auto count = static_cast<size_t>(r.length);
  // The revision counts real changes only: putting back the same units is none.
  if (std::u16string_view(text_).substr(location, count) != string) {
    text_.replace(location, count, string);
    ++revision_;
  }
  // The caret moves even when the units were the same and the revision stayed.
  anchor_ = head_ = r.location + static_cast<int64_t>(string.size());
  keepMarkedInside();
}

Utf16Range PadDocument::target() const { return marked_ ? *marked_ : selection(); }

void PadDocument::insert(std::u16string_view string) {
  replace(target(), string);
  // Cleared last, because `target` needs the marked range to know what to replace.
  marked_.reset();
}

void PadDocument::restore(std::u16string text, Utf16Range selection) {
  if (text != text_) {
    text_ = std::move(text);
    ++revision_;
  }
  marked_.reset();
  // Comes after the text is swapped, since the selection is limited to the text now held.
  select(selection);
}

void PadDocument::apply(const ClientCall& call) {
  Utf16Range range = target();
  if (call.kind == ClientCall::Kind::insert) {
    // A range without a location is no range: the selection is replaced.
    if (!marked_ && call.replacing && call.replacing->found()) range = *call.replacing;
    replace(range, toUtf16(call.text));
    marked_.reset();
    return;
  }
  const std::u16string string = toUtf16(call.text);
  // Taken before `replace`, which moves the selection and may change the marked range. Replacing
  // marked text at 4 by three units gives a new mark at 4, length 3.
  const int64_t location = clamped(range).location;
  replace(range, string);
  if (string.empty()) {
    // Empty text from a call of this kind ends the marking.
    marked_.reset();
  } else {
    marked_ = Utf16Range(location, static_cast<int64_t>(string.size()));
  }
}

void PadDocument::apply(const ComposerAction& action) {
  const std::string markedText =
      marked_ ? fromUtf16(std::u16string_view(text_).substr(static_cast<size_t>(marked_->location),
                                                            static_cast<size_t>(marked_->length)))
              : std::string();
  // The action gets the marked text, a range that is `notFound` when nothing is marked, and the
  // selection, for which the caret at the mark's end stands in while there is a mark. The
  // resulting calls are applied in order, each to the document as the one before left it.
  const auto calls = action.calls(
      markedText, [&] { return marked_ ? *marked_ : Utf16Range(Utf16Range::notFound, 0); },
      [&] { return marked_ ? Utf16Range(marked_->end(), 0) : selection(); });
  for (const ClientCall& call : calls) apply(call);
}

void PadDocument::deleteBackward(Unit unit) {
  const Utf16Range s = selection();
  if (s.length > 0) {
    replace(s, u"");
    return;
  }
  const int64_t from = placeBefore(head_, unit);
  // At the start of the text the place equals the head, and nothing is replaced or counted.
  if (from < head_) replace({from, head_ - from}, u"");
}

void PadDocument::deleteForward(Unit unit) {
  const Utf16Range s = selection();
  if (s.length > 0) {
    replace(s, u"");
    return;
  }
  const int64_t to = placeAfter(head_, unit);
  if (to > head_) replace({head_, to - head_}, u"");
}

PadDocument::Class PadDocument::classAt(int64_t position) const {
  if (position < 0 || position >= length()) return Class::space;
  char32_t c = 0;
  auto i = static_cast<int32_t>(position);
  // Reads a whole surrogate pair as one scalar, so `position` should be the start of a character
  // and not its second unit.
  U16_NEXT(text_.data(), i, static_cast<int32_t>(std::min<int64_t>(length(), INT32_MAX)), c);
  // U+180E is named because the Unicode White_Space property does not include it; as a format
  // character it would otherwise count as part of a word. `PadChecks::isInWord` does count it as
  // inside a word, so the two ideas of a word differ.
  if (c == 0x180E || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) return Class::space;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return Class::punctuation;
    default:
      // Symbols, marks and format characters count as word too, not just letters and digits.
      return Class::word;
  }
}

int64_t PadDocument::characterBefore(int64_t position) const {
  return ComposedCharacters::start(text_, position - 1);
}

int64_t PadDocument::characterAfter(int64_t position) const { return ComposedCharacters::end(text_, position); }

int64_t PadDocument::placeBefore(int64_t position, Unit unit) const {
  const int64_t p = std::min(position, length());
  if (p <= 0 || unit == Unit::document) return 0;
  switch (unit) {
    case Unit::character:
      return characterBefore(p);
    case Unit::word: {
      // The first walk skips spaces and punctuation, the second crosses the word before them: in
      // "ab, cd" position 4 goes to 2 and then to 0, while position 6 goes straight to 4.
      const int64_t q = ComposedCharacters::walkBack(text_, p, [&](int64_t s) { return classAt(s) != Class::word; });
      return ComposedCharacters::walkBack(text_, q, [&](int64_t s) { return classAt(s) == Class::word; });
    }
    case Unit::paragraph: {
      int64_t q = p;
      // Steps over one line end first, so that a caret at a paragraph's start reaches the previous
      // one: in "ab\ncd" position 3 gives 0 and position 5 gives 3.
      if (endsLine(text_[static_cast<size_t>(q - 1)])) --q;
      while (q > 0 && !endsLine(text_[static_cast<size_t>(q - 1)])) --q;
      return q;
    }
    case Unit::document:
      break;
  }
  return 0;
}

int64_t PadDocument::placeAfter(int64_t position, Unit unit) const {
  const int64_t p = std::max<int64_t>(position, 0);
  if (p >= length() || unit == Unit::document) return length();
  switch (unit) {
    case Unit::character:
      return characterAfter(p);
    case Unit::word: {
      const int64_t q = ComposedCharacters::walkForward(text_, p, [&](int64_t s) { return classAt(s) != Class::word; });
      return ComposedCharacters::walkForward(text_, q, [&](int64_t s) { return classAt(s) == Class::word; });
    }
    case Unit::paragraph: {
      int64_t q = p;
      // A caret already at a line end steps over it, or it would never move on: in "ab\ncd"
      // position 0 gives 2 and position 2 gives 5.
      if (endsLine(text_[static_cast<size_t>(q)])) ++q;
      while (q < length() && !endsLine(text_[static_cast<size_t>(q)])) ++q;
      return q;
    }
    case Unit::document:
      break;
  }
  return length();
}

void PadDocument::move(bool forward, Unit unit, bool extending) {
  int64_t start = head_;
  const Utf16Range s = selection();
  // Moving without extending gives up the selection. By character the caret just lands on the edge
  // in the direction of travel, so a selection of units 2 to 4 gives 5 going forward; by a larger
  // unit the move starts from that edge.
  if (!extending && s.length > 0) {
    if (unit == Unit::character) {
      anchor_ = head_ = forward ? s.end() : s.location;
      return;
    }
    start = forward ? s.end() : s.location;
  }
  head_ = clamp(forward ? placeAfter(start, unit) : placeBefore(start, unit));
  if (!extending) anchor_ = head_;
}

std::optional<Utf16Range> PadDocument::word(int64_t position) const {
  if (position < 0 || position >= length()) return std::nullopt;
  const int64_t start = ComposedCharacters::start(text_, position);
  const int64_t end = ComposedCharacters::end(text_, position);
  switch (classAt(start)) {
    case Class::space:
      return std::nullopt;
    case Class::punctuation:
      return Utf16Range(start, end - start);
    case Class::word: {
      // Searching back from the character's end and forward from its start makes both walks begin
      // on the word itself, so neither skips to a neighbour: in "ab cd" position 3 gives location
      // 3, length 2.
      const int64_t from = placeBefore(end, Unit::word);
      const int64_t to = placeAfter(start, Unit::word);
      return Utf16Range(from, to - from);
    }
  }
  return std::nullopt;
}

Utf16Range PadDocument::paragraph(int64_t position) const {
  const int64_t q = clamp(position);
  int64_t start = q;
  while (start > 0 && !endsLine(text_[static_cast<size_t>(start - 1)])) --start;
  int64_t end = q;
  while (end < length() && !endsLine(text_[static_cast<size_t>(end)])) ++end;
  // The closing line end belongs to the paragraph, one unit of it: in "ab\ncd" position 1 gives
  // units 0 to 2. The last paragraph may have none.
  if (end < length()) ++end;
  return {start, end - start};
}

std::optional<std::string> PadDocument::textBefore(int64_t count) {
  const int64_t end = marked_ ? marked_->location : selection().location;
  // Counts UTF-16 units back from the marked text or selection, and gives one unit fewer rather
  // than half a pair: with a pair at 4 and 5, an end of 8 and a count of 3, the text starts at 6.
  const int64_t start = ComposedCharacters::scalarEnd(text_, std::max<int64_t>(0, end - std::max<int64_t>(count, 0)));
  if (start >= end) return std::string();
  return fromUtf16(std::u16string_view(text_).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::optional<std::string> PadDocument::textAfter(int64_t count) {
  const int64_t start = marked_ ? marked_->end() : selection().end();
  const int64_t end =
      ComposedCharacters::scalarStart(text_, start + std::clamp<int64_t>(count, 0, length() - start));
  if (end <= start) return std::string();
  return fromUtf16(std::u16string_view(text_).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::optional<std::string> PadDocument::textMarked() {
  if (marked_) {
    return fromUtf16(std::u16string_view(text_).substr(static_cast<size_t>(marked_->location),
                                                       static_cast<size_t>(marked_->length)));
  }
  // Without a marked range the selected text stands in, which is empty for a bare caret.
  return fromUtf16(selectedText());
}

// While text is marked the selection is reported as absent, even if it has a length.
bool PadDocument::hasSelection() { return !marked_ && selection().length > 0; }

}  // namespace kavor

/*
 * Finds character boundaries by running a per-thread ICU break iterator over a UText that wraps
 * the caller's text without copying it. A query opens the UText, gives withText the walk to do and
 * closes it afterwards. Splitting, dropping and taking characters work from the full list of
 * boundaries, while the queries about one place or the end move the iterator there directly.
 * Offsets are in the units of the input: bytes for UTF-8, 16-bit units for UTF-16.
 */
#include "platform/text/graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace kavor {

namespace {

icu::BreakIterator& iterator() {
  // Break iterators carry a position and a text, so threads cannot share one; the root locale
  // keeps the results independent of the user's language.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) std::abort();
    return made;
  }();
  return *it;
}

// Runs `f` with the thread's iterator set over the text; the text is detached afterwards.
template <typename F>
void withText(UText* ut, F&& f) {
  // The iterator is shared by all queries of the thread, so `f` must not start another one: that
  // would replace the text under it.
  icu::BreakIterator& it = iterator();
  UErrorCode status = U_ZERO_ERROR;
  it.setText(ut, status);
  if (U_SUCCESS(status)) f(it);
  // The iterator outlives the caller's text, so it is left on a static empty string instead of
  // memory that may soon be gone.
  UText* empty = utext_openUChars(nullptr, u"", 0, &status);
  it.setText(empty, status);
  utext_close(empty);
}

}  // namespace

void prepareGraphemes() { iterator(); }

// For "e", U+0301, "x" the accent joins its letter: the boundaries are 0, 2, 3 here and 0, 3, 4 in
// the UTF-8 form, where the accent takes two bytes.
std::vector<int64_t> graphemeBoundaries(std::u16string_view text) {
  std::vector<int64_t> out;
  // A lone 0 keeps the rule that the list has one entry more than there are characters.
  if (text.empty()) return {0};
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUChars(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  withText(ut, [&](icu::BreakIterator& it) {
    for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next()) out.push_back(p);
  });
  utext_close(ut);
  return out;
}

std::vector<size_t> graphemeBoundaries(std::string_view text) {
  std::vector<size_t> out;
  if (text.empty()) return {0};
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  withText(ut, [&](icu::BreakIterator& it) {
    for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next()) out.push_back(static_cast<size_t>(p));
  });
  utext_close(ut);
  return out;
}

int64_t clusterStart(std::u16string_view text, int64_t index) {
  if (index <= 0) return 0;
  // An index past the end counts as the last unit: 9 in a text of 3 units becomes 2.
  if (index >= static_cast<int64_t>(text.size())) index = static_cast<int64_t>(text.size()) - 1;
  int64_t start = 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUChars(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  withText(ut, [&](icu::BreakIterator& it) {
    // The last boundary at or before `index`. On the second half of a surrogate pair, ask
    // about the pair's first unit: ICU would otherwise snap to it and then look before it.
    auto i = static_cast<int32_t>(index);
    if (U16_IS_TRAIL(text[static_cast<size_t>(i)]) && U16_IS_LEAD(text[static_cast<size_t>(i) - 1])) --i;
    // preceding() looks strictly before `i`, so a boundary at `i` itself has to be tested first.
    // In "e", U+0301, "x", index 1 is no boundary and goes back to 0, while index 2 stays.
    int32_t p = it.isBoundary(i) ? i : it.preceding(i);
    start = p == icu::BreakIterator::DONE ? 0 : p;
  });
  utext_close(ut);
  return start;
}

int64_t characterCount(std::string_view utf8) {
  // The boundaries counted as they are found, without a list of them.
  if (utf8.empty()) return 0;
  int64_t boundaries = 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  withText(ut, [&](icu::BreakIterator& it) {
    for (int32_t p = it.first(); p != icu::BreakIterator::DONE; p = it.next()) ++boundaries;
  });
  utext_close(ut);
  // The start of the text was counted too: two characters have three boundaries.
  return boundaries - 1;
}

int64_t characterCount(std::u16string_view utf16) {
  return static_cast<int64_t>(graphemeBoundaries(utf16).size()) - 1;
}

std::string dropLastCharacters(std::string_view utf8, int64_t count) {
  if (count <= 0) return std::string(utf8);
  auto b = graphemeBoundaries(utf8);
  int64_t chars = static_cast<int64_t>(b.size()) - 1;
  if (count >= chars) return {};
  // "abc" without its last character: boundaries 0, 1, 2, 3 and 3 characters, so the cut is at
  // b[2] = 2 and "ab" remains. The check above keeps the index at 1 or more.
  return std::string(utf8.substr(0, b[static_cast<size_t>(chars - count)]));
}

std::string lastCharacters(std::string_view utf8, int64_t count) {
  if (count <= 0) return {};
  auto b = graphemeBoundaries(utf8);
  int64_t chars = static_cast<int64_t>(b.size()) - 1;
  if (count >= chars) return std::string(utf8);
  // The same index marks where the kept tail begins: the last 2 of "abc" start at b[1] = 1, giving
  // "bc".
  return std::string(utf8.substr(b[static_cast<size_t>(chars - count)]));
}

size_t lastCharacterStart(std::string_view utf8) {
  if (utf8.empty()) return 0;
  size_t start = 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  withText(ut, [&](icu::BreakIterator& it) {
    // Moves to the end of the text, so that previous() answers the start of the last character.
    it.last();
    const int32_t p = it.previous();
    start = p == icu::BreakIterator::DONE ? 0 : static_cast<size_t>(p);
  });
  utext_close(ut);
  return start;
}

size_t lastCharactersStart(std::string_view utf8, int64_t count) {
  if (count <= 0) return utf8.size();
  if (utf8.empty()) return 0;
  size_t start = 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  withText(ut, [&](icu::BreakIterator& it) {
    int32_t p = it.last();
    // Each step back passes one character, and reaching 0 ends the walk however large `count` is.
    // For "abc" and 2, p goes 3, 2, 1.
    for (int64_t i = 0; i < count && p != icu::BreakIterator::DONE && p > 0; ++i) p = it.previous();
    start = p == icu::BreakIterator::DONE ? 0 : static_cast<size_t>(p);
  });
  utext_close(ut);
  return start;
}

size_t boundaryAtOrBefore(std::string_view utf8, size_t index) {
  if (index == 0 || utf8.empty()) return 0;
  if (index >= utf8.size()) return utf8.size();
  size_t start = 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  withText(ut, [&](icu::BreakIterator& it) {
    // Inside a scalar ICU moves to the scalar's start and looks before it; step forward
    // again to the last boundary that is not past `index`.
    const auto i = static_cast<int32_t>(index);
    int32_t p = it.preceding(i);
    if (p == icu::BreakIterator::DONE) p = 0;
    // preceding() never answers `i` itself, so this walk also finds a boundary exactly at `i`. For
    // "abc" and 2, p starts at 1, moves to 2 and stops as 3 is past the index.
    for (int32_t q = it.following(p); q != icu::BreakIterator::DONE && q <= i; q = it.next()) p = q;
    start = static_cast<size_t>(p);
  });
  utext_close(ut);
  return start;
}

std::vector<size_t> graphemeBoundariesFrom(std::string_view utf8, size_t from) {
  std::vector<size_t> out;
  graphemeBoundariesFromInto(utf8, from, out);
  return out;
}

void graphemeBoundariesFromInto(std::string_view utf8, size_t from, std::vector<size_t>& out) {
  out.clear();
  // At or past the end only the text's size is answered, so the list is never empty.
  if (from >= utf8.size()) {
    out.push_back(utf8.size());
    return;
  }
  // following() answers only boundaries after `from`, so `from` is put in first, unchecked. For
  // "abc" from 1 the list is 1, 2, 3.
  out.push_back(from);
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  withText(ut, [&](icu::BreakIterator& it) {
    for (int32_t p = it.following(static_cast<int32_t>(from)); p != icu::BreakIterator::DONE; p = it.next())
      out.push_back(static_cast<size_t>(p));
  });
  utext_close(ut);
}

std::vector<std::string> characters(std::string_view utf8) {
  auto b = graphemeBoundaries(utf8);
  std::vector<std::string> out;
  // Neighbouring boundaries enclose one character. Writing the test as i + 1 lets the lone 0 of an
  // empty text give no characters.
  for (size_t i = 0; i + 1 < b.size(); ++i) out.emplace_back(utf8.substr(b[i], b[i + 1] - b[i]));
  return out;
}

}  // namespace kavor

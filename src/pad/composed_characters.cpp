/*
 * Finds the edges of composed characters and walks over them with ICU's character iterator. Each
 * thread keeps one iterator, which `withText` points at the caller's text for the length of one
 * query and then at an empty text. The two scalar functions only compare neighbouring units and
 * need no iterator.
 */
#include "pad/composed_characters.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <memory>

#include "platform/text/graphemes.h"

namespace kavor {

namespace {

// An iterator carries its text and position, so each thread has its own, made on first use and
// kept until the thread ends. Failing to make one ends the process.
icu::BreakIterator& iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) std::abort();
    return made;
  }();
  return *it;
}

// Runs `f` with the thread's iterator over the text (no copy); detaches it afterwards.
template <typename F>
auto withText(std::u16string_view text, F&& f) {
  icu::BreakIterator& it = iterator();
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUChars(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  it.setText(ut, status);
  auto result = f(it);
  // The iterator outlives the caller's buffer, so it must not stay pointed at it.
  UText* empty = utext_openUChars(nullptr, u"", 0, &status);
  it.setText(empty, status);
  utext_close(empty);
  utext_close(ut);
  return result;
}

}  // namespace

int64_t ComposedCharacters::start(std::u16string_view text, int64_t index) {
  return clusterStart(text, index);
}

int64_t ComposedCharacters::end(std::u16string_view text, int64_t index) {
  const auto size = static_cast<int64_t>(text.size());
  if (size == 0) return 0;
  if (index >= size - 1) return size;
  if (index < 0) index = 0;
  return withText(text, [&](icu::BreakIterator& it) -> int64_t {
    // `following` gives the first boundary after the index, which is the character's end even when
    // the index is its first unit.
    const int32_t p = it.following(static_cast<int32_t>(index));
    return p == icu::BreakIterator::DONE ? size : p;
  });
}

bool ComposedCharacters::isBoundary(std::u16string_view text, int64_t index) {
  const auto size = static_cast<int64_t>(text.size());
  if (index <= 0 || index >= size) return true;
  // ICU snaps the second unit of a surrogate pair back to the pair's start and would call
  // that a boundary; the middle of a pair never is one.
  if (U16_IS_TRAIL(text[static_cast<size_t>(index)]) && U16_IS_LEAD(text[static_cast<size_t>(index) - 1]))
    return false;
  return withText(text, [&](icu::BreakIterator& it) -> bool { return it.isBoundary(static_cast<int32_t>(index)); });
}

int64_t ComposedCharacters::nearest(std::u16string_view text, int64_t index) {
  const auto size = static_cast<int64_t>(text.size());
  if (index <= 0) return 0;
  if (index >= size) return size;
  const int64_t s = start(text, index);
  if (s == index) return index;
  const int64_t e = end(text, index);
  // For a character covering units 4, 5 and 6, index 5 gives 4 and index 6 gives 7. The middle of
  // a surrogate pair is a tie and gives the start.
  return e - index < index - s ? e : s;
}

int64_t ComposedCharacters::scalarStart(std::u16string_view text, int64_t index) {
  const auto size = static_cast<int64_t>(text.size());
  if (index <= 0 || index >= size) return index;
  const auto i = static_cast<size_t>(index);
  return U16_IS_TRAIL(text[i]) && U16_IS_LEAD(text[i - 1]) ? index - 1 : index;
}

int64_t ComposedCharacters::scalarEnd(std::u16string_view text, int64_t index) {
  const auto size = static_cast<int64_t>(text.size());
  if (index <= 0 || index >= size) return index;
  const auto i = static_cast<size_t>(index);
  return U16_IS_TRAIL(text[i]) && U16_IS_LEAD(text[i - 1]) ? index + 1 : index;
}

}  // namespace kavor

namespace kavor {

// `keep` runs while the thread's iterator is set on this text, so it must not call `end`,
// `isBoundary` or another walk, which would point the iterator elsewhere.
int64_t ComposedCharacters::walkBack(std::u16string_view text, int64_t from,
                                     const std::function<bool(int64_t)>& keep) {
  const auto size = static_cast<int64_t>(text.size());
  if (from > size) from = size;
  if (from <= 0) return 0;
  return withText(text, [&](icu::BreakIterator& it) -> int64_t {
    int64_t p = from;
    int32_t q = it.preceding(static_cast<int32_t>(p));
    // `q` is one character ahead of the accepted `p`; when `keep` refuses it, the walk ends at
    // `p`.
    while (q != icu::BreakIterator::DONE && keep(q)) {
      p = q;
      if (p == 0) break;
      q = it.previous();
    }
    return p;
  });
}

int64_t ComposedCharacters::walkForward(std::u16string_view text, int64_t from,
                                        const std::function<bool(int64_t)>& keep) {
  const auto size = static_cast<int64_t>(text.size());
  if (from < 0) from = 0;
  if (from >= size) return size;
  return withText(text, [&](icu::BreakIterator& it) -> int64_t {
    int64_t p = from;
    int32_t q = it.following(static_cast<int32_t>(p));
    // Here `keep` is asked about `p`, the start of the character to be crossed, and `q` is that
    // character's end. A refusal at the first question returns `from` unchanged.
    while (q != icu::BreakIterator::DONE && keep(p)) {
      p = q;
      if (p >= size) break;
      q = it.next();
    }
    return p;
  });
}

}  // namespace kavor

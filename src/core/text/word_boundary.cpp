/*
 * Decides from the text around the caret whether a word has ended, a new one may start or a space
 * belongs between. White space and finishing marks are tested on a whole character, brackets and
 * quotation marks on a single scalar, against constant sets built on first use. Whether a two-way
 * quotation mark closes depends on what stands before it; finishes() and startsWord() both leave
 * that to closes(), so they agree.
 */
#include "core/text/word_boundary.h"

#include <unicode/uchar.h>

#include "core/text/letters.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

// The last scalar of a UTF-8 text, absent when it is empty.
std::optional<char32_t> lastScalar(std::string_view text) {
  const std::u32string scalars = lastScalars(text, 1);
  if (scalars.empty()) return std::nullopt;
  return scalars.back();
}

// A character is white space when its first scalar has the White_Space property.
bool isWhiteSpace(std::string_view character) {
  std::u32string scalars = toScalars(character);
  // Only the first scalar counts, so a space carrying a combining mark is still white space.
  return !scalars.empty() && u_isUWhiteSpace(static_cast<UChar32>(scalars.front()));
}

}  // namespace

const std::unordered_set<std::string>& WordBoundary::marks() {
  static const std::unordered_set<std::string> set{
      "\u1802", "\u1803", "\u1804", "\u1801", ",", ".", "?", "!", ":", ";", "\u00B7", "\u203C", "\u2048", "\u2049",
  };
  return set;
}

const std::unordered_set<char32_t>& WordBoundary::opening() {
  static const std::unordered_set<char32_t> set{
      0x0028, 0x005B, 0x007B, 0x003C, 0x00AB, 0x2039, 0x201E, 0x201A, 0x300A, 0x3008, 0x300C, 0x300E,
      0x3010, 0x3014, 0x3016, 0xFE35, 0xFE37, 0xFE39, 0xFE3B, 0xFE3D, 0xFE3F, 0xFE41, 0xFE43, 0xFE47,
  };
  return set;
}

const std::unordered_set<char32_t>& WordBoundary::closing() {
  static const std::unordered_set<char32_t> set{
      0x0029, 0x005D, 0x007D, 0x003E, 0x00BB, 0x203A, 0x201D, 0x2019, 0x300B, 0x3009, 0x300D, 0x300F,
      0x3011, 0x3015, 0x3017, 0xFE36, 0xFE38, 0xFE3A, 0xFE3C, 0xFE3E, 0xFE40, 0xFE42, 0xFE44, 0xFE48,
  };
  return set;
}

const std::unordered_set<char32_t>& WordBoundary::either() {
  static const std::unordered_set<char32_t> set{0x0022, 0x0027, 0x201C, 0x2018};
  return set;
}

bool WordBoundary::isBracket(char32_t scalar) {
  return opening().count(scalar) != 0 || closing().count(scalar) != 0 || either().count(scalar) != 0;
}

std::optional<char32_t> WordBoundary::one(std::string_view text) {
  std::u32string scalars = toScalars(text);
  // A bracket with a combining mark is two scalars and gives nothing, so callers do not take it
  // for a bracket.
  if (scalars.size() != 1) return std::nullopt;
  return scalars.front();
}

bool WordBoundary::closes(std::string_view text, std::string_view before) {
  auto c = one(text);
  if (!c) return false;
  if (closing().count(*c) != 0) return true;
  if (either().count(*c) == 0) return false;
  // A two-way mark needs something to close: after a letter it closes, after a space, an opening
  // bracket or nothing it does not.
  auto l = lastScalar(before);
  if (!l) return false;
  if (Letters::isInWord(*l)) return true;
  if (closing().count(*l) != 0) return true;
  return either().count(*l) != 0;
}

bool WordBoundary::finishes(std::string_view trigger, std::string_view before) {
  if (trigger == " " || trigger == "\n") return true;
  if (marks().count(std::string(trigger)) != 0) return true;
  return closes(trigger, before);
}

bool WordBoundary::startsWord(std::string_view before) {
  if (before.empty()) return true;
  const size_t start = lastCharacterStart(before);
  const std::string_view c = before.substr(start);
  if (isWhiteSpace(c)) return true;
  auto s = one(c);
  if (!s) return false;
  if (opening().count(*s) != 0) return true;
  // The mark is judged by the text before it, itself left out: after an opening bracket it opens
  // and a word starts, after a letter it closes and none does.
  if (either().count(*s) != 0) return !closes(c, before.substr(0, start));
  return false;
}

bool WordBoundary::spaces(std::string_view text) {
  if (text.empty()) return true;
  const auto boundaries = graphemeBoundaries(text);
  const std::string_view f = text.substr(0, boundaries.size() > 1 ? boundaries[1] : text.size());
  if (isWhiteSpace(f)) return false;
  if (marks().count(std::string(f)) != 0) return false;
  auto s = one(f);
  if (!s) return true;
  // Opening and two-way marks take a space before them; of the brackets only a closing one refuses
  // it.
  return closing().count(*s) == 0;
}

bool WordBoundary::endsInWordAndSpace(std::string_view text) {
  constexpr size_t kWindow = 65;
  const std::u32string scalars = lastScalars(text, kWindow);
  std::u32string_view s(scalars);
  if (s.empty() || s.back() != letter::kSpace) return false;
  // Only one space comes off; a second would stop the run below at once and give false.
  s.remove_suffix(1);
  while (!s.empty() && (closing().count(s.back()) != 0 || either().count(s.back()) != 0)) s.remove_suffix(1);
  bool hasLetter = false;
  size_t runLength = 0;
  while (!s.empty() && Letters::isInWord(s.back())) {
    // Selectors and joiners lengthen the run but do not make a word without a letter.
    hasLetter = hasLetter || Letters::isLetter(s.back());
    ++runLength;
    s.remove_suffix(1);
  }
  return runLength > 0 && hasLetter;
}

int64_t WordBoundary::unfinished(std::string_view text) {
  // Read from the end in growing pieces: a piece decides once it holds a scalar that is
  // not in a word, or once it is the whole text.
  for (size_t window = 64;; window *= 4) {
    const std::string_view tail = scalarTail(text, window);
    const std::u32string scalars = toScalars(tail);
    int64_t count = 0;
    for (auto it = scalars.rbegin(); it != scalars.rend() && Letters::isInWord(*it); ++it) ++count;
    // A count short of the piece means a scalar outside the word was met, so it is final. With 100
    // letters after a space, the first 64 scalars are all in the word, so the next piece of up to
    // 256 is counted afresh and gives 100. An empty text returns 0 in the first round.
    if (count < static_cast<int64_t>(scalars.size()) || tail.size() == text.size()) return count;
  }
}

}  // namespace kavor

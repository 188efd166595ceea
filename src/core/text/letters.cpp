/*
 * Sorts scalars of the Mongolian script into classes, and compares or merges spellings by them.
 * The sets and the belly map are built on first use, handed out by reference and constant from
 * then on, and they are the only state. A spelling check looks typed letters up in that map, and
 * the harmony test runs a word once through the two vowel sets.
 */
#include "core/text/letters.h"

#include <algorithm>

#include "platform/text/text.h"

namespace kavor {

using namespace letter;

bool Letters::isLetter(char32_t c) { return c >= kA && c <= kLastLetter; }

bool Letters::isInWord(char32_t c) {
  // U+180A to U+180F is one unbroken run, so the range takes in the vowel separator U+180E along
  // with the selectors.
  return isLetter(c) || (c >= kNirugu && c <= kFVS4) || c == kZWNJ || c == kZWJ;
}

const std::unordered_set<char32_t>& Letters::masculine() {
  static const std::unordered_set<char32_t> set{kA, kO, kU};
  return set;
}

const std::unordered_set<char32_t>& Letters::feminine() {
  static const std::unordered_set<char32_t> set{kE, kOE, kUE, kEE};
  return set;
}

const std::unordered_set<char32_t>& Letters::soft() {
  static const std::unordered_set<char32_t> set{kMA, kLA, kANG};
  return set;
}

const std::unordered_set<char32_t>& Letters::hard() {
  static const std::unordered_set<char32_t> set{kBA, kGA, kRA, kSA, kDA};
  return set;
}

const std::unordered_map<char32_t, char32_t>& Letters::belly() {
  // One way only: typed O passes for the word's U, but typed U does not pass for O.
  static const std::unordered_map<char32_t, char32_t> map{{kO, kU}, {kUE, kOE}};
  return map;
}

std::optional<std::u32string> Letters::pair(char32_t c) {
  if (c == kO || c == kU) return std::u32string{kO, kU};
  if (c == kOE || c == kUE) return std::u32string{kUE, kOE};
  return std::nullopt;
}

bool Letters::reads(std::u32string_view typed, std::u32string_view word) {
  if (typed.size() != word.size()) return false;
  const auto& bellies = belly();
  for (size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == word[i]) continue;
    auto other = bellies.find(typed[i]);
    if (other == bellies.end() || other->second != word[i]) return false;
  }
  return true;
}

std::u32string Letters::kept(std::u32string_view typed, std::u32string_view dictionary) {
  const size_t n = std::min(typed.size(), dictionary.size());
  std::u32string out;
  out.reserve(n);
  // U and OE are no keys of belly(), so typed they stand only for themselves and win. Typed O U
  // over dictionary U O gives U U.
  for (size_t i = 0; i < n; ++i) out.push_back(typed[i] == kU || typed[i] == kOE ? typed[i] : dictionary[i]);
  return out;
}

std::string Letters::selectorScalar(int64_t n) {
  // Spelled out because the code points have a gap: the one after FVS3 is the vowel separator, not
  // selector 4.
  switch (n) {
    case 1: return fromScalars(std::u32string(1, kFVS1));
    case 2: return fromScalars(std::u32string(1, kFVS2));
    case 3: return fromScalars(std::u32string(1, kFVS3));
    case 4: return fromScalars(std::u32string(1, kFVS4));
    default: return {};
  }
}

int Letters::selectorNumber(char32_t c) {
  switch (c) {
    case kFVS1: return 1;
    case kFVS2: return 2;
    case kFVS3: return 3;
    case kFVS4: return 4;
    default: return 0;
  }
}

Harmony Letters::harmony(std::u32string_view word, Harmony iAlone) {
  const auto& m = masculine();
  const auto& f = feminine();
  bool hasMasculine = false;
  bool hasFeminine = false;
  bool hasI = false;
  for (char32_t c : word) {
    hasMasculine = hasMasculine || m.count(c) != 0;
    hasFeminine = hasFeminine || f.count(c) != 0;
    hasI = hasI || c == kI;
  }
  // Must come before the single tests, or a mixed word would count as feminine.
  if (hasMasculine && hasFeminine) return Harmony::neutral;
  if (hasFeminine) return Harmony::feminine;
  if (hasMasculine) return Harmony::masculine;
  return hasI ? iAlone : Harmony::neutral;
}

}  // namespace kavor

#include "core/text/letters.h"

#include <algorithm>

#include "core/support/kept_room.h"
#include "platform/text/text.h"

namespace kavor {

using namespace letter;

bool Letters::isLetter(char32_t c) { return c >= kA && c <= kLastLetter; }

bool Letters::isInWord(char32_t c) {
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
  for (size_t i = 0; i < n; ++i) out.push_back(typed[i] == kU || typed[i] == kOE ? typed[i] : dictionary[i]);
  return out;
}

std::string Letters::selectorScalar(int64_t n) {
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

Suffix::Harmony Letters::harmony(std::u32string_view word, Suffix::Harmony iAlone) {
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
  if (hasMasculine && hasFeminine) return Suffix::Harmony::neutral;
  if (hasFeminine) return Suffix::Harmony::feminine;
  if (hasMasculine) return Suffix::Harmony::masculine;
  return hasI ? iAlone : Suffix::Harmony::neutral;
}

std::optional<Stem> Stem::before(std::string_view text, bool allowingSpace, Suffix::Harmony iAlone) {
  // The decoded text in room kept for the thread: the bar reads the stem on every key.
  thread_local std::u32string scalars = withRoom<std::u32string>();
  toScalarsInto(text, scalars);
  constexpr size_t kWindow = 64;
  std::u32string_view list(scalars);
  if (list.size() > kWindow) list = list.substr(list.size() - kWindow);
  if (allowingSpace && !list.empty() && list.back() == kSpace) list.remove_suffix(1);
  size_t start = list.size();
  while (start > 0 && Letters::isInWord(list[start - 1])) --start;
  const std::u32string_view run = list.substr(start);
  if (run.empty()) return std::nullopt;
  auto lastLetter = std::find_if(run.rbegin(), run.rend(), Letters::isLetter);
  if (lastLetter == run.rend()) return std::nullopt;
  return Stem{Letters::harmony(run, iAlone), *lastLetter};
}

bool Stem::admits(const Suffix& suffix) const {
  using Harmony = Suffix::Harmony;
  using Condition = Suffix::Condition;
  if (suffix.harmony != Harmony::neutral && harmony != Harmony::neutral && suffix.harmony != harmony) return false;
  const bool vowel = last >= kA && last <= kEE;
  const bool n = last == kNA;
  const bool soft = Letters::soft().count(last) != 0;
  const bool hard = Letters::hard().count(last) != 0;
  const bool unclassified = !vowel && !n && !soft && !hard;
  switch (suffix.after) {
    case Condition::vowel: return vowel;
    case Condition::consonant: return !vowel;
    case Condition::n: return n;
    case Condition::hard: return hard || unclassified;
    case Condition::people: return true;
    case Condition::any: return true;
    case Condition::consonantNotN: return !vowel && !n;
    case Condition::vowelOrN: return vowel || n;
    case Condition::vowelOrSoft: return vowel || n || soft || unclassified;
  }
  return false;
}

}  // namespace kavor

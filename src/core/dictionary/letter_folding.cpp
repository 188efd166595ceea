// Letter folding and the drawn-alike letter operations of the dictionary.
#include <algorithm>

#include "core/support/kept_room.h"
#include "core/text/letters.h"
#include "core/dictionary/packed_dictionary.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

using namespace letter;

// U+180A and the free variation selectors: what folding removes.
bool isIgnored(char32_t c) { return c == 0x180A || c == 0x180B || c == 0x180C || c == 0x180D || c == 0x180F; }
// The free variation selectors 1 to 4.
bool isSelector(char32_t c) { return c == 0x180B || c == 0x180C || c == 0x180D || c == 0x180F; }
bool isRounded(char32_t c) { return c >= kO && c <= kUE; }

int64_t firstSeparator(std::u32string_view s) {
  auto at = s.find(kMVS);
  return at == std::u32string_view::npos ? static_cast<int64_t>(s.size()) : static_cast<int64_t>(at);
}

}  // namespace

std::u32string PackedDictionary::fold(std::u32string_view scalars) {
  std::u32string out;
  fold(scalars, out);
  return out;
}

void PackedDictionary::fold(std::u32string_view scalars, std::u32string& out) {
  // The scalars without the ignored ones, in place in `out`.
  out.clear();
  for (char32_t c : scalars) {
    if (!isIgnored(c)) out.push_back(c);
  }

  // U to O, UE to OE, and a Y between a vowel and I left out. The write index never passes
  // the read index, and a scalar written over keeps whether it is a vowel, so the
  // neighbours tested are those of the unfolded scalars.
  const size_t n = out.size();
  size_t w = 0;
  bool qaOrGa = false;
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = out[i];
    if (c == kYA && i > 0 && i + 1 < n && isVowel(out[i - 1]) && out[i + 1] == kI) continue;
    qaOrGa = qaOrGa || c == kQA || c == kGA;
    out[w++] = c == kU ? kO : c == kUE ? kOE : c;
  }
  out.resize(w);

  if (qaOrGa) return;
  size_t i = 0;
  while (i < out.size() && !isVowel(out[i])) ++i;
  while (i < out.size() && isVowel(out[i])) ++i;
  for (; i < out.size(); ++i) {
    if (out[i] == kOE) out[i] = kO;
  }
}

std::string PackedDictionary::foldText(std::string_view text) { return fromScalars(fold(toScalars(text))); }

bool PackedDictionary::drawSame(std::u32string_view a, std::u32string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  const int64_t m = firstSeparator(a);
  // A two-letter stem of rounded vowels: its letters are not drawn alike.
  if (m == 2 && a != b && isRounded(a[0]) && isRounded(a[1])) return false;
  for (size_t j = 0; j < a.size(); ++j) {
    if (a[j] == b[j]) continue;
    if (!isRounded(a[j]) || !isRounded(b[j])) return false;
    if (static_cast<int64_t>(j) > m) return false;
    if (j + 1 < a.size() && isSelector(a[j + 1])) return false;
  }
  return true;
}

namespace {

// The indices of the vowels of the first vowel run of `scalars` into `vowels`; `at` is
// room for the indices of the scalars that folding keeps. Both keep their room.
void firstSyllableInto(std::u32string_view scalars, std::vector<int64_t>& at, std::vector<int64_t>& vowels) {
  at.clear();
  vowels.clear();
  for (size_t i = 0; i < scalars.size(); ++i) {
    if (!isIgnored(scalars[i])) at.push_back(static_cast<int64_t>(i));
  }
  bool seenVowel = false;
  const size_t n = at.size();
  for (size_t k = 0; k < n; ++k) {
    const char32_t c = scalars[at[k]];
    if (PackedDictionary::isVowel(c)) {
      vowels.push_back(at[k]);
      seenVowel = true;
    } else if (!seenVowel) {
      continue;
    } else if (c == kYA && k + 1 < n && PackedDictionary::isVowel(scalars[at[k - 1]]) && scalars[at[k + 1]] == kI) {
      continue;  // a droppable Y inside the run
    } else {
      break;
    }
  }
}

}  // namespace

std::vector<int64_t> PackedDictionary::firstSyllable(std::u32string_view scalars) {
  std::vector<int64_t> at;  // indices of the scalars that are not ignored
  std::vector<int64_t> vowels;
  firstSyllableInto(scalars, at, vowels);
  return vowels;
}

std::optional<std::u32string> PackedDictionary::keepingFirst(std::u32string_view typed, std::u32string_view spelled) {
  std::u32string result;
  if (!keepingFirstInto(typed, spelled, result)) return std::nullopt;
  return result;
}

bool PackedDictionary::keepingFirstInto(std::u32string_view typed, std::u32string_view spelled, std::u32string& out) {
  // Room kept for the thread: the bar asks this for several candidates on every key.
  thread_local std::vector<int64_t> at = withRoom<std::vector<int64_t>>(256);
  thread_local std::vector<int64_t> t = withRoom<std::vector<int64_t>>(256);
  thread_local std::vector<int64_t> w = withRoom<std::vector<int64_t>>(256);
  firstSyllableInto(typed, at, t);
  firstSyllableInto(spelled, at, w);
  reserveKept(out, spelled.size());
  out.assign(spelled);
  for (size_t i = 0; i < t.size() && i < w.size(); ++i) {
    const char32_t x = typed[t[i]];
    const char32_t y = spelled[w[i]];
    if (x == y || !isRounded(x) || !isRounded(y)) continue;
    const bool sameSide = (x <= kU) == (y <= kU);
    if (sameSide) out[w[i]] = x;
  }
  return drawSame(out, spelled);
}

std::optional<std::string> PackedDictionary::keepingFirst(std::string_view typed, std::string_view spelled) {
  auto r = keepingFirst(toScalars(typed), toScalars(spelled));
  if (!r) return std::nullopt;
  return fromScalars(*r);
}

std::optional<std::u32string> PackedDictionary::droppingY(std::u32string_view typed, std::u32string_view spelled) {
  if (typed.empty()) return std::nullopt;
  const int64_t m = firstSeparator(typed);
  const int64_t n = static_cast<int64_t>(typed.size());
  const int64_t spelledSize = static_cast<int64_t>(spelled.size());
  std::u32string result;
  bool dropped = false;
  bool afterDroppedY = false;
  for (int64_t j = 0; j < n; ++j) {
    const char32_t c = typed[j];
    if (c == kYA && j > 0 && j < m && j + 1 < n && isVowel(typed[j - 1]) && typed[j + 1] == kI) {
      const int64_t p = static_cast<int64_t>(result.size());
      if (p > 0 && p < spelledSize && spelled[p] == kI && isVowel(spelled[p - 1])) {
        dropped = true;
        afterDroppedY = true;
        continue;
      }
    }
    result.push_back(c);
    if (afterDroppedY) {
      // The I after a dropped Y: carry the dictionary's selector 3 when the typed word has
      // no selector of its own there.
      afterDroppedY = false;
      const int64_t p = static_cast<int64_t>(result.size()) - 1;
      if (p + 1 < spelledSize && spelled[p + 1] == 0x180D) {
        const bool nextAbsent = j + 1 >= n;
        const char32_t next = nextAbsent ? 0 : typed[j + 1];
        if (nextAbsent || next < 0x180B || next > 0x180F || next == kMVS) result.push_back(0x180D);
      }
    }
  }
  if (!dropped || !drawSame(result, spelled)) return std::nullopt;
  return result;
}

std::u32string PackedDictionary::laterRule(std::u32string_view scalars) {
  std::u32string result;
  laterRuleInto(scalars, result);
  return result;
}

void PackedDictionary::laterRuleInto(std::u32string_view scalars, std::u32string& out) {
  // Room kept for the thread: the bar asks this on every letter.
  thread_local std::vector<int64_t> at = withRoom<std::vector<int64_t>>(256);
  thread_local std::vector<int64_t> first = withRoom<std::vector<int64_t>>(256);
  firstSyllableInto(scalars, at, first);
  reserveKept(out, scalars.size());
  out.assign(scalars);
  for (size_t i = 0; i < scalars.size() && scalars[i] != kMVS; ++i) {
    const char32_t c = scalars[i];
    if (c != kO && c != kOE) continue;
    // The first syllable's vowels are few and in ascending order.
    if (std::find(first.begin(), first.end(), static_cast<int64_t>(i)) != first.end()) continue;
    if (i + 1 < scalars.size() && isSelector(scalars[i + 1])) continue;
    out[i] = c + 1;
  }
  if (!drawSame(scalars, out)) out.assign(scalars);
}

std::vector<int64_t> PackedDictionary::ngPairs(std::u32string_view scalars) {
  std::vector<int64_t> pairs;
  ngPairsInto(scalars, pairs);
  return pairs;
}

void PackedDictionary::ngPairsInto(std::u32string_view scalars, std::vector<int64_t>& pairs) {
  pairs.clear();
  const size_t n = scalars.size();
  if (n < 2) return;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (scalars[i] == kMVS) break;
    if (scalars[i] != kNA || scalars[i + 1] != kGA) continue;
    if (i + 2 >= n || scalars[i + 2] < 0x180B || scalars[i + 2] > 0x180F || scalars[i + 2] == kMVS) {
      pairs.push_back(static_cast<int64_t>(i));
    }
  }
}

std::vector<int64_t> PackedDictionary::forcedNg(const std::vector<int64_t>& pairs, std::u32string_view scalars) {
  std::vector<int64_t> forced;
  const int64_t n = static_cast<int64_t>(scalars.size());
  for (int64_t p : pairs) {
    if (p > 0 && p + 2 < n && (scalars[p + 2] == kQA || scalars[p + 2] == kGA)) forced.push_back(p);
  }
  return forced;
}

std::u32string PackedDictionary::mergingNg(std::u32string_view scalars, const std::set<int64_t>& at) {
  std::u32string out;
  out.reserve(scalars.size());
  const int64_t n = static_cast<int64_t>(scalars.size());
  for (int64_t i = 0; i < n; ++i) {
    if (i + 1 < n && at.count(i)) {
      out.push_back(kANG);
      ++i;
    } else {
      out.push_back(scalars[i]);
    }
  }
  return out;
}

std::u32string PackedDictionary::wordBefore(std::string_view text) { return wordAtEnd(text, true); }

std::u32string PackedDictionary::wordAtEnd(std::string_view text, bool pastSpace) {
  std::u32string word;
  wordAtEndInto(text, pastSpace, word);
  return word;
}

void PackedDictionary::wordAtEndInto(std::string_view text, bool pastSpace, std::u32string& out) {
  constexpr size_t kWindow = 64;
  // The decoded end of the text, room kept for the thread.
  thread_local std::u32string s = withRoom<std::u32string>();
  // The run of in-word scalars at the end of `s`, one final space passed over first when
  // pastSpace: [start, end).
  auto runOf = [pastSpace](size_t& start) {
    size_t end = s.size();
    if (pastSpace && end > 0 && s[end - 1] == U' ') --end;
    start = end;
    while (start > 0 && isInWord(s[start - 1])) --start;
    return end;
  };
  // A short end of the text first: a run that starts inside it, after its first scalar, is
  // the same run in the last 64 scalars of the whole text.
  constexpr size_t kFirstTry = 24;
  const std::string_view tail = scalarTail(text, kFirstTry);
  if (tail.size() < text.size()) {
    toScalarsInto(tail, s);
    size_t start = 0;
    const size_t end = runOf(start);
    if (s.size() <= kWindow && start > 0) {
      out.assign(s, start, end - start);
      return;
    }
  }
  // The last 64 scalars of the whole text.
  toScalarsInto(scalarTail(text, kWindow), s);
  if (s.size() > kWindow) s.erase(0, s.size() - kWindow);
  size_t start = 0;
  const size_t end = runOf(start);
  out.assign(s, start, end - start);
}

std::vector<std::u32string> PackedDictionary::prefixKeys(std::u32string_view scalars, bool ng) {
  std::vector<std::u32string> keys;
  prefixKeysInto(scalars, ng, keys);
  return keys;
}

void PackedDictionary::prefixKeysInto(std::u32string_view scalars, bool ng, std::vector<std::u32string>& keys) {
  // The keys in use are the first `n`; the strings past them keep their room.
  size_t n = 0;
  thread_local std::u32string x = withRoom<std::u32string>();
  thread_local std::u32string k = withRoom<std::u32string>();
  // The keys cut off at the end, with their room, for the next call's keys.
  thread_local std::vector<std::u32string> spare;
  // A key that extends a key in use adds nothing; keys in use that extend it give way
  // (the others keep their order) and it goes last.
  auto merge = [&keys, &n](const std::u32string& key) {
    for (size_t i = 0; i < n; ++i) {
      if (keys[i].size() <= key.size() && key.compare(0, keys[i].size(), keys[i]) == 0) return;
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
      if (keys[i].compare(0, key.size(), key) == 0 && key.size() <= keys[i].size()) continue;
      if (kept != i) std::swap(keys[kept], keys[i]);
      ++kept;
    }
    n = kept;
    if (n == keys.size()) addKept(keys, spare);
    keys[n++].assign(key);
  };
  auto add = [&](std::u32string_view word) {
    x.assign(word);
    fold(x, k);
    merge(k);
    x.push_back(kGA);
    fold(x, k);
    k.pop_back();
    merge(k);
    x.back() = kI;
    fold(x, k);
    merge(k);
    x.push_back(kGA);
    fold(x, k);
    k.pop_back();
    merge(k);
  };
  add(scalars);
  if (ng) {
    const auto pairs = ngPairs(scalars);
    if (!pairs.empty()) add(mergingNg(scalars, std::set<int64_t>(pairs.begin(), pairs.end())));
  }
  keepOnly(keys, n, spare);
}

}  // namespace kavor

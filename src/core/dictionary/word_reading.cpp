// Reading typed words against the dictionary: the spelling the dictionary keeps for what
// was typed (ANG for NA+GA, a final A or E written apart, a dropped Y, the O/U and OE/UE
// choices and the belly letters), and the text-level rewrites built on it.
#include <algorithm>
#include <set>

#include "core/support/kept_room.h"
#include "core/text/letters.h"
#include "core/dictionary/packed_dictionary.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

using namespace letter;

// At most this many NA+GA pairs, or belly-letter candidates, are tried in every combination.
constexpr size_t kMaxTried = 3;

bool isSelector(char32_t c) { return c == 0x180B || c == 0x180C || c == 0x180D || c == 0x180F; }

bool hasSeparator(std::u32string_view s) { return s.find(kMVS) != std::u32string_view::npos; }

size_t firstSeparator(std::u32string_view s) {
  const size_t at = s.find(kMVS);
  return at == std::u32string_view::npos ? s.size() : at;
}

bool endsWith(std::u32string_view s, std::u32string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A final A or E of a stem of more than one letter, moved behind the vowel separator;
// written in room kept for the thread (every key's bar asks), valid until the next call.
const std::u32string* writtenApart(std::u32string_view w) {
  if (w.size() < 2 || (w.back() != kA && w.back() != kE) || hasSeparator(w)) return nullptr;
  thread_local std::u32string a = withRoom<std::u32string>();
  a.assign(w.substr(0, w.size() - 1));
  a.push_back(kMVS);
  a.push_back(w.back());
  return &a;
}

// Where the last word of `text` (as wordBefore finds it, `length` scalars) ends: the
// text's end, or just before one final space.
size_t wordEnd(const std::u32string& text) {
  return !text.empty() && text.back() == U' ' ? text.size() - 1 : text.size();
}

}  // namespace

std::optional<PackedDictionary::Node> PackedDictionary::wordNode(std::u32string_view spelling) const {
  // The folded spelling in room kept for the thread: this is asked several times a key.
  thread_local std::u32string folded = withRoom<std::u32string>();
  fold(spelling, folded);
  auto at = walk(folded);
  if (!at) return std::nullopt;
  auto n = node(*at);
  if (!n || !n->word) return std::nullopt;
  return n;
}

bool PackedDictionary::isWord(std::u32string_view w) const {
  if (wordNode(w)) return true;
  if (auto r = readNg(w); r && wordNode(*r)) return true;
  if (auto a = writtenApart(w); a && wordNode(*a)) return true;
  return false;
}

std::optional<std::u32string> PackedDictionary::corrected(std::u32string_view typed, bool apart, bool bellies,
                                                          bool ng) const {
  std::u32string out;
  if (!correctedInto(typed, apart, bellies, ng, out)) return std::nullopt;
  return out;
}

bool PackedDictionary::correctedInto(std::u32string_view typed, bool apart, bool bellies, bool ng,
                                     std::u32string& out) const {
  // Room kept for the thread: the bar reads the standing text on every key.
  thread_local Split parts = splitWithRoom<Split>();
  thread_local std::u32string stem = withRoom<std::u32string>();
  thread_local std::u32string tail = withRoom<std::u32string>();
  thread_local std::u32string piece = withRoom<std::u32string>();
  thread_local std::u32string s = withRoom<std::u32string>();
  thread_local std::u32string kept = withRoom<std::u32string>();
  splitInto(typed, bellies, parts);
  stem.assign(parts.stem);
  if (ng) {
    if (auto r = readNg(stem)) stem = std::move(*r);
  }
  tail.clear();
  for (const auto& text : parts.suffixes) {
    tail.push_back(kMVS);
    toScalarsInto(text, piece);
    tail += piece;
  }

  // The corrected stem `x` (never `out` itself) with the suffixes after it; false when
  // that is what was typed.
  auto finish = [&](std::u32string_view x) {
    out.assign(x);
    out += tail;
    return out != typed;
  };
  // `x` with the first syllable's typed O/U choice kept where it is drawn alike.
  auto keepingFirstOf = [&](std::u32string_view x, std::u32string_view spelled) {
    return finish(keepingFirstInto(x, spelled, kept) ? std::u32string_view(kept) : spelled);
  };

  // A final A or E written apart after the vowel separator.
  if (apart && !wordNode(stem)) {
    if (auto a = writtenApart(stem)) {
      if (auto n = wordNode(*a)) {
        spelledInto(*n->word, s);
        if (bellies) {
          if (a->size() == s.size()) s = Letters::kept(*a, s);
          return finish(drawSame(*a, s) ? std::u32string_view(s) : std::u32string_view(*a));
        }
        if (drawSame(*a, s)) return keepingFirstOf(*a, s);
        if (n->marked) {
          if (auto d = droppingY(*a, s)) return keepingFirstOf(*d, s);
        }
        return finish(*a);
      }
    }
  }

  // A known stem: its stored spelling, with what the typist chose where it is not drawn.
  if (auto n = wordNode(stem)) {
    spelledInto(*n->word, s);
    if (bellies) {
      if (stem.size() == s.size()) s = Letters::kept(stem, s);
      if (!drawSame(stem, s) && !Letters::reads(stem, s)) s = readBellies(stem);
      return finish(s);
    }
    if (drawSame(stem, s)) return keepingFirstOf(stem, s);
    if (auto d = apart && n->marked ? droppingY(stem, s) : std::nullopt) return keepingFirstOf(*d, s);
    return finish(stem);
  }

  // An unknown stem: the belly letters by the letter model, or the rules.
  if (bellies) return finish(readBellies(stem));
  if (typedOnto(stem)) return finish(stem);
  if (apart) {
    if (auto d = droppingYByRule(stem)) {
      laterRuleInto(*d, s);
      return finish(s);
    }
  }
  laterRuleInto(stem, s);
  return finish(s);
}

bool PackedDictionary::typedOnto(std::u32string_view w) const {
  // The suffix texts that hold a YA, as scalars: the same for the same dictionary, so
  // they are kept per thread for the last one asked about (told apart by serial).
  struct WithYa {
    std::optional<uint64_t> serial;
    std::vector<std::u32string> texts;
  };
  thread_local WithYa withYa;
  if (withYa.serial != serial()) {
    withYa.texts.clear();
    for (const auto& text : suffixTexts_) {
      std::u32string x = toScalars(text);
      if (x.find(kYA) != std::u32string::npos) withYa.texts.push_back(std::move(x));
    }
    withYa.serial = serial();
  }
  for (const std::u32string& x : withYa.texts) {
    if (x.size() >= w.size()) continue;
    if (endsWith(w, x) && isWord(w.substr(0, w.size() - x.size()))) return true;
  }
  return false;
}

std::optional<std::u32string> PackedDictionary::readNg(std::u32string_view stem) const {
  // Asked of most words the finisher and the bar read: the pairs are found in kept room.
  thread_local std::vector<int64_t> pairs = withRoom<std::vector<int64_t>>(16);
  ngPairsInto(stem, pairs);
  if (pairs.empty() || wordNode(stem)) return std::nullopt;
  const std::vector<int64_t> forced = forcedNg(pairs, stem);
  std::u32string base(stem);
  if (!forced.empty()) {
    base = mergingNg(stem, std::set<int64_t>(forced.begin(), forced.end()));
    if (wordNode(base)) return base;
  }
  std::vector<int64_t> r = ngPairs(base);
  if (r.size() > kMaxTried) r.resize(kMaxTried);
  const size_t b = r.size();
  // Every combination, the first pair the highest bit: all merged first.
  for (uint32_t mask = (1u << b) - 1; mask >= 1; --mask) {
    std::set<int64_t> at;
    for (size_t i = 0; i < b; ++i) {
      if (mask & (1u << (b - 1 - i))) at.insert(r[i]);
    }
    std::u32string merged = mergingNg(base, at);
    if (wordNode(merged)) return merged;
  }
  if (!forced.empty()) return base;
  return std::nullopt;
}

std::u32string PackedDictionary::readBellies(std::u32string_view w) const {
  const auto& belly = Letters::belly();
  std::u32string working(w);
  std::vector<size_t> candidates;
  bool vowelSeen = false;
  bool pastFirst = false;
  const size_t m = firstSeparator(w);
  for (size_t i = 0; i < m; ++i) {
    const char32_t c = w[i];
    if (isVowel(c)) {
      vowelSeen = true;
      const bool selected = i + 1 < w.size() && isSelector(w[i + 1]);
      if (belly.count(c) && !selected) {
        if (!pastFirst) {
          candidates.push_back(i);
        } else if (c == kO) {
          working[i] = kU;
        }
      }
    } else if (c >= 0x1828 && c <= 0x1842 && vowelSeen) {
      pastFirst = true;
    }
  }
  if (candidates.size() > kMaxTried) candidates.resize(kMaxTried);
  const size_t b = candidates.size();
  std::u32string kept = working;
  int64_t keptCost = 0;
  for (uint32_t mask = 0; mask < (1u << b); ++mask) {
    std::u32string variant = working;
    for (size_t j = 0; j < b; ++j) {
      if (mask & (1u << (b - 1 - j))) variant[candidates[j]] = belly.at(w[candidates[j]]);
    }
    const int64_t cost = wordCost(variant);
    if (mask == 0 || cost < keptCost) {
      kept = std::move(variant);
      keptCost = cost;
    }
  }
  return drawSame(w, kept) ? kept : std::u32string(w);
}

std::optional<std::u32string> PackedDictionary::droppingYByRule(std::u32string_view w) const {
  if (!marksY_) return std::nullopt;
  const size_t m = firstSeparator(w);
  const size_t n = w.size();
  std::vector<std::u32string> suffixes;
  suffixes.reserve(suffixTexts_.size());
  for (const auto& text : suffixTexts_) suffixes.push_back(toScalars(text));

  std::u32string result;
  result.reserve(n);
  bool dropped = false;
  for (size_t j = 0; j < n; ++j) {
    const bool candidate = w[j] == kYA && j > 0 && j < m && j + 1 < n && isVowel(w[j - 1]) && w[j + 1] == kI;
    if (candidate) {
      // A known stem before a suffix that starts after the I keeps its Y, unless the
      // stem itself takes the Y rule and its stored spelling drops it.
      bool keep = false;
      for (const auto& x : suffixes) {
        if (!endsWith(w, x) || n - x.size() < j + 2) continue;
        const std::u32string_view stem = w.substr(0, n - x.size());
        auto node = wordNode(stem);
        if (!node) continue;
        if (node->marked && droppingY(stem, spelled(*node->word))) continue;
        keep = true;
        break;
      }
      if (!keep) {
        dropped = true;
        continue;
      }
    }
    result.push_back(w[j]);
  }
  if (!dropped) return std::nullopt;
  return result;
}

std::string PackedDictionary::standing(std::string_view before, bool apart, bool bellies, bool ng) const {
  std::string out;
  standingInto(before, apart, bellies, ng, out);
  return out;
}

void PackedDictionary::standingInto(std::string_view before, bool apart, bool bellies, bool ng,
                                    std::string& out) const {
  // Room kept for the thread: the bar reads the standing text on every key.
  thread_local std::u32string w = withRoom<std::u32string>();
  thread_local std::u32string c = withRoom<std::u32string>();
  thread_local std::u32string text = withRoom<std::u32string>();
  wordAtEndInto(before, true, w);
  if (w.empty() || !correctedInto(w, apart, bellies, ng, c)) {
    out.assign(before);
    return;
  }
  // The word is the last scalars before a final space. In well-formed text it is replaced
  // in the bytes, so that nothing is kept of the whole text but `out`; other text is read
  // as scalars and written back, its ill-formed bytes as U+FFFD.
  if (isValidUtf8(before)) {
    const size_t end = before.size() - (!before.empty() && before.back() == ' ' ? 1 : 0);
    const size_t start = end - scalarTail(before.substr(0, end), w.size()).size();
    out.assign(before.substr(0, start));
    for (char32_t x : c) appendUtf8(out, x);
    out.append(before.substr(end));
    return;
  }
  toScalarsInto(before, text);
  const size_t end = wordEnd(text);
  text.replace(end - w.size(), w.size(), c);
  out.clear();
  for (char32_t x : text) appendUtf8(out, x);
}

std::string PackedDictionary::readingNg(std::string_view before) const {
  const std::u32string w = wordBefore(before);
  if (w.empty()) return std::string(before);
  const std::u32string stem = split(w, false).stem;
  auto r = readNg(stem);
  if (!r) return std::string(before);
  std::u32string text = toScalars(before);
  const size_t start = wordEnd(text) - w.size();
  text.replace(start, stem.size(), *r);
  return fromScalars(text);
}

}  // namespace kavor

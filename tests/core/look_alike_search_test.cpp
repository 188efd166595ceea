// The look-alike search and the split of a typed word against their plain forms: the
// search against rounds of every swap drawn the same with a set of the sequences met,
// and the split against cutting the key into its parts, on many generated dictionaries
// and words.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>
#include <unordered_set>

#include "core/spelling/spell_check.h"
#include "spell_check_fixture.h"

namespace kavor {
namespace {

using namespace spelltest;
using V = std::vector<std::string>;

// The split as the key cut at its separators: the first part, or the first two when the
// second is a lone A or E; the rest is what follows those letters as typed.
SpellCheck::Split splitByParts(const S& s) {
  auto noKey = [](char32_t c) { return SpellCheck::leftOutOfKey(c); };
  S k = SpellCheck::key(s);
  const size_t first = k.find_first_not_of(MVS);
  k.erase(0, first == S::npos ? k.size() : first);
  std::vector<S> parts{S{}};
  for (char32_t x : k) {
    if (x == MVS) {
      parts.emplace_back();
    } else {
      parts.back().push_back(x);
    }
  }
  const bool apart = parts.size() >= 2 && parts[1].size() == 1 && (parts[1][0] == A || parts[1][0] == E);
  SpellCheck::Split out;
  out.head = parts[0];
  if (apart) out.head += S{MVS, parts[1][0]};
  size_t at = 0;
  while (at < s.size() && (s[at] == NNBSP || s[at] == MVS || noKey(s[at]))) ++at;
  if (at == s.size()) return out;
  size_t counted = 0;
  while (counted < out.head.size()) {
    if (at == s.size()) return out;
    if (!noKey(s[at])) ++counted;
    ++at;
  }
  while (at < s.size() && noKey(s[at])) ++at;
  for (; at < s.size(); ++at) out.rest.push_back(s[at] == NNBSP ? MVS : s[at]);
  return out;
}

// The letters swapped in the look-alike swaps, and how each may be changed.
const S kVowels{A, E, I, O, U, OE, UE};
const S kConsonants{NA, B, QA, GA, MA, LA, SA, TA, DA, YA, RA, J, CHA};

// A swap drawn the same at a random index where one applies; the word unchanged when
// none does.
void swapOnce(S& w, std::mt19937& random) {
  std::vector<std::pair<size_t, char32_t>> options;
  for (size_t n = 0; n < w.size(); ++n) {
    for (const auto& swap : SpellCheck::swaps()) {
      if (swap.same && SpellCheck::applies(swap, w, static_cast<int64_t>(n))) options.emplace_back(n, swap.to);
    }
  }
  if (options.empty()) return;
  const auto& [n, to] = options[random() % options.size()];
  w[n] = to;
}

// A dictionary full of words drawn alike: random stems rich in O, U, OE, UE, TA, DA and
// final NA and I, each with some of its look-alikes, and verb citation forms.
Material material(uint32_t seed, size_t count) {
  std::mt19937 random(seed);
  auto pick = [&random](const S& from) { return from[random() % from.size()]; };
  auto stem = [&](size_t syllables) {
    S s;
    for (size_t i = 0; i < syllables; ++i) {
      if (i > 0 || random() % 4 != 0) s.push_back(random() % 3 == 0 ? (random() % 2 ? TA : DA) : pick(kConsonants));
      s.push_back(random() % 2 ? pick(S{O, U, OE, UE}) : pick(kVowels));
      if (random() % 3 == 0) s.push_back(pick(kConsonants));
    }
    return s;
  };
  Material m;
  auto add = [&](S w, bool marked) { m.add(std::move(w), marked, random); };
  for (size_t i = 0; i < count; ++i) {
    S w = stem(1 + random() % 4);
    switch (random() % 6) {
      case 0:
        w.push_back(NA);
        break;
      case 1:
        w.push_back(I);
        break;
      case 2:
        w.insert(w.begin() + static_cast<std::ptrdiff_t>(random() % w.size()), FVS1);
        break;
      case 3:
        w.insert(w.end(), {A, YA, I, LA});
        break;
      default:
        break;
    }
    const bool marked = random() % 7 == 0;
    add(w, marked);
    // Look-alikes of the word as other dictionary words.
    for (size_t k = random() % 4; k > 0; --k) {
      S v = w;
      for (size_t swaps = 1 + random() % 3; swaps > 0; --swaps) swapOnce(v, random);
      add(v, marked);
    }
  }
  for (size_t i = 0; i < count / 6; ++i) m.addCitation(stem(1 + random() % 3), random);
  return m;
}

// A typed word near the material: a dictionary word, a verb form or a word with an
// attached ending, with look-alike swaps, other changes, separators and suffixes.
S typedWord(const Material& m, std::mt19937& random) {
  S w;
  if (!m.roots.empty() && random() % 4 == 0) {
    w = m.roots[random() % m.roots.size()];
    static const std::vector<S> tails = {{B, A}, {B, E}, {U, B, A}, {UE, B, E}, {J, U}, {GA, U, LA, B, A},
                                         {GA, UE, LA, B, E}, {GA, DA, U, B, A}, {GA, DA, B, A}};
    const S& tail = tails[random() % tails.size()];
    w.insert(w.end(), tail.begin(), tail.end());
  } else {
    w = m.words[random() % m.words.size()];
    // Sometimes two words end to end, for long heads with many letters to swap.
    if (random() % 5 == 0) w += m.words[random() % m.words.size()];
    if (random() % 6 == 0) w.insert(w.end(), {CHA, random() % 2 ? A : E});
    if (random() % 8 == 0) w.insert(w.end(), {MA, I});
  }
  for (size_t swaps = random() % 5; swaps > 0; --swaps) swapOnce(w, random);
  if (random() % 5 == 0 && !w.empty()) w[random() % w.size()] = std::vector<char32_t>{A, E, NA, QA, GA, I}[random() % 6];
  if (random() % 6 == 0 && !w.empty()) {
    const auto at = static_cast<std::ptrdiff_t>(random() % w.size());
    w.insert(w.begin() + at, std::vector<char32_t>{FVS1, FVS2, NIRUGU, ZWJ, ZWNJ}[random() % 5]);
  }
  switch (random() % 8) {
    case 0:
      w.insert(w.end(), {NNBSP, DA, U});
      break;
    case 1:
      w.insert(w.end(), {MVS, QA, A});
      break;
    case 2:
      w.insert(w.end(), {MVS, A});
      break;
    case 3:
      w.insert(w.end(), {MVS, E, MVS, DA, U});
      break;
    case 4:
      w.insert(w.begin(), MVS);
      break;
    default:
      break;
  }
  return w;
}

std::shared_ptr<SpellCheck> checkerOf(const Material& m) { return checker(m.builder); }

TEST(LookAlikeSearch, AgreesWithRoundsOfSwapsOnGeneratedDictionaries) {
  // Two checkers over different dictionaries asked in turn, so that what one search keeps
  // between calls never leaks into another dictionary's.
  for (uint32_t seed : {11u, 12u, 13u}) {
    const Material first = material(seed, 400);
    const Material second = material(seed + 100, 150);
    const std::shared_ptr<SpellCheck> checkers[2] = {checkerOf(first), checkerOf(second)};
    const Material* materials[2] = {&first, &second};
    std::mt19937 random(seed * 17);
    int64_t found = 0;
    int64_t several = 0;
    for (int i = 0; i < 700; ++i) {
      const int which = static_cast<int>(random() % 2);
      const SpellCheck& c = *checkers[which];
      const SpellCheck::Split s = SpellCheck::split(typedWord(*materials[which], random));
      if (s.head.size() > static_cast<size_t>(SpellCheck::longestHead)) continue;
      const V expected = lookAlikesByRounds(c, s.head, s.rest);
      ASSERT_EQ(c.lookAlikeSearch(s.head, s.rest), expected) << "seed " << seed << ": " << t(s.head);
      found += expected.empty() ? 0 : 1;
      several += expected.size() > 1 ? 1 : 0;
    }
    // The material gives look-alikes in plenty, and often more than one, whose order counts.
    EXPECT_GT(found, 100) << seed;
    EXPECT_GT(several, 20) << seed;
  }
}

TEST(LookAlikeSearch, AgreesWithRoundsOfSwapsOnHeadsWithManyLettersToSwap) {
  // Long heads of O, U, OE, UE, TA and DA with a final NA or I: every round has many
  // sequences, and the dictionary holds some of them two and three swaps away.
  std::mt19937 random(21);
  for (int trial = 0; trial < 12; ++trial) {
    S head;
    const size_t length = 6 + random() % 20;
    for (size_t i = 0; i + 1 < length; ++i) {
      head.push_back(i % 2 == 0 ? S{TA, DA, LA, B}[random() % 4] : S{O, U, OE, UE, A}[random() % 5]);
    }
    head.push_back(random() % 2 ? NA : I);
    if (random() % 3 == 0) head += S{MVS, A};
    DictionaryBuilder b;
    std::set<S> words;
    for (int k = 0; k < 40; ++k) {
      S v = head;
      for (size_t swaps = 1 + random() % 3; swaps > 0; --swaps) swapOnce(v, random);
      if (v != head && words.insert(v).second) b.word(v, 1 + random() % 9, random() % 5 == 0);
    }
    auto c = checker(b);
    const S rest = random() % 2 ? S{} : S{MVS, DA, U};
    const V expected = lookAlikesByRounds(*c, head, rest);
    EXPECT_EQ(c->lookAlikeSearch(head, rest), expected) << t(head);
    EXPECT_GT(expected.size(), 1u) << t(head);
  }
}

TEST(LookAlikeSearch, SwappedInLettersOnlySwapBack) {
  // The search makes every sequence once without remembering them, which holds while a
  // letter swapped in has no swap drawn the same but the one back to the letter it
  // replaced, no swap drawn the same touches a separator, and the swaps from one letter
  // give different letters.
  const auto& swaps = SpellCheck::swaps();
  for (const auto& s : swaps) {
    if (!s.same) continue;
    EXPECT_NE(s.from, s.to);
    EXPECT_NE(s.from, MVS);
    EXPECT_NE(s.to, MVS);
    for (const auto& back : swaps) {
      if (!back.same || back.from != s.to) continue;
      for (auto p : {SpellCheck::Place::initial, SpellCheck::Place::medial, SpellCheck::Place::final}) {
        if (!s.places.contains(p) || !back.places.contains(p)) continue;
        EXPECT_EQ(back.to, s.from) << t({s.from}) << " to " << t({s.to});
      }
    }
    for (const auto& other : swaps) {
      if (&other == &s || !other.same || other.from != s.from) continue;
      EXPECT_TRUE(other.to != s.to || (other.places.bits & s.places.bits) == 0);
    }
  }
}

TEST(LookAlikeSearch, SwapsOfOAndUKeepTheFoldedForm) {
  // The search walks the trie once for all the sequences that differ only by O and U or
  // OE and UE: folding must give them one form, wherever the letter stands (first
  // syllable or later, next to a Y before I, with or without QA and GA).
  std::mt19937 random(61);
  const S pool{A, E, I, O, U, OE, UE, NA, QA, GA, YA, LA, TA, MVS};
  for (int i = 0; i < 5000; ++i) {
    S w;
    for (size_t n = 1 + random() % 10; n > 0; --n) w.push_back(pool[random() % pool.size()]);
    const S folded = PackedDictionary::fold(w);
    for (size_t n = 0; n < w.size(); ++n) {
      S v = w;
      if (v[n] == O || v[n] == U) v[n] = v[n] == O ? U : O;
      if (v[n] == OE || v[n] == UE) v[n] = v[n] == OE ? UE : OE;
      ASSERT_EQ(PackedDictionary::fold(v), folded) << t(w) << " at " << n;
    }
  }
}

TEST(LookAlikeSearch, SplitAgreesWithCuttingTheKeyIntoParts) {
  std::mt19937 random(31);
  const S pool{A, E, B, LA, DA, O, MVS, MVS, NNBSP, FVS1, FVS2, NIRUGU, ZWJ, ZWNJ, 0x180F};
  for (int i = 0; i < 20000; ++i) {
    S s;
    for (size_t n = random() % 9; n > 0; --n) s.push_back(pool[random() % pool.size()]);
    ASSERT_EQ(SpellCheck::split(s), splitByParts(s)) << t(s);
  }
  const Material m = material(41, 100);
  for (int i = 0; i < 3000; ++i) {
    const S s = typedWord(m, random);
    ASSERT_EQ(SpellCheck::split(s), splitByParts(s)) << t(s);
  }
}

TEST(LookAlikeSearch, ConcurrentSearchesAgreeWithOneThread) {
  const Material first = material(51, 300);
  const Material second = material(52, 300);
  const std::shared_ptr<SpellCheck> checkers[2] = {checkerOf(first), checkerOf(second)};
  std::mt19937 random(53);
  struct Ask {
    int which = 0;
    SpellCheck::Split split;
    V expected;
  };
  std::vector<Ask> asks;
  for (int i = 0; i < 200; ++i) {
    const int which = static_cast<int>(random() % 2);
    SpellCheck::Split s = SpellCheck::split(typedWord(which == 0 ? first : second, random));
    if (s.head.size() > static_cast<size_t>(SpellCheck::longestHead)) continue;
    V expected = checkers[which]->lookAlikeSearch(s.head, s.rest);
    asks.push_back(Ask{which, std::move(s), std::move(expected)});
  }
  std::vector<int64_t> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < mismatches.size(); ++k) {
    threads.emplace_back([&, k] {
      for (size_t i = 0; i < asks.size(); ++i) {
        const Ask& a = asks[(i * (k + 1)) % asks.size()];
        if (checkers[a.which]->lookAlikeSearch(a.split.head, a.split.rest) != a.expected) ++mismatches[k];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int64_t m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace kavor

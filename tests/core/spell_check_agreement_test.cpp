// The spell checker's quick paths against the plain readings they stand for, on many
// generated words and texts: the known-word test against whole-word readings of the key's
// leading parts, the look-alike search against rounds of swaps made with `applies`, and
// the scan of a text's bytes against toScalars and checking each word alone.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <unordered_set>

#include "core/spelling/spell_check.h"
#include "spell_check_fixture.h"

namespace kavor {
namespace {

using namespace spelltest;
using Set = std::unordered_set<std::string>;

constexpr char32_t CH = CHA;

Suffix suffix(const S& text) {
  return Suffix{t(text), "case", Suffix::Harmony::neutral, Suffix::Condition::any, false};
}

// Random words over letters that exercise folding (O/U, OE/UE, Y between a vowel and I),
// the look-alike swaps (TA/DA, a final NA or I) and the verb endings of the fixture's
// table; some marked, some ending in NA, some verb citation forms (root, QA, U or UE).
Material material(uint32_t seed) {
  std::mt19937 random(seed);
  const S vowels{A, E, I, O, U, OE, UE};
  const S consonants{NA, B, QA, GA, MA, LA, SA, TA, DA, YA, RA, J};
  auto pick = [&random](const S& from) { return from[random() % from.size()]; };
  auto stem = [&] {
    S s;
    const size_t syllables = 1 + random() % 3;
    for (size_t i = 0; i < syllables; ++i) {
      if (i > 0 || random() % 4 != 0) s.push_back(pick(consonants));
      s.push_back(pick(vowels));
      if (random() % 3 == 0) s.push_back(pick(consonants));
    }
    return s;
  };
  Material m;
  auto add = [&](S w, bool marked) { m.add(std::move(w), marked, random); };
  for (int i = 0; i < 300; ++i) {
    S w = stem();
    switch (random() % 6) {
      case 0:
        w.push_back(NA);
        break;
      case 1:
        // A Y between a vowel and I.
        w.insert(w.end(), {A, YA, I, LA});
        break;
      case 2:
        w.insert(w.begin() + static_cast<std::ptrdiff_t>(random() % w.size()), FVS1);
        break;
      default:
        break;
    }
    add(w, random() % 7 == 0);
  }
  for (int i = 0; i < 40; ++i) m.addCitation(stem(), random);
  return m;
}

// One typed word made from the material: a dictionary word, a verb form or something
// near them, with selectors, joiners, separators and suffixes mixed in.
S typedWord(const Material& m, std::mt19937& random) {
  auto chance = [&random](int in) { return random() % in == 0; };
  S w;
  if (!m.roots.empty() && chance(4)) {
    w = m.roots[random() % m.roots.size()];
    static const std::vector<S> tails = {{B, A},     {B, E},         {U, B, A},      {UE, B, E}, {J, U},
                                         {GA, U, LA, B, A}, {GA, UE, LA, B, E}, {GA, DA, U, B, A}, {GA, DA, B, A}};
    const S& tail = tails[random() % tails.size()];
    w.insert(w.end(), tail.begin(), tail.end());
  } else {
    w = m.words[random() % m.words.size()];
  }
  // Changes a writer might make, or that make a word unknown.
  for (int round = 0; round < 2; ++round) {
    if (w.empty()) break;
    const size_t at = random() % w.size();
    switch (random() % 12) {
      case 0:
        if (w[at] == O || w[at] == U) w[at] = w[at] == O ? U : O;
        if (w[at] == OE || w[at] == UE) w[at] = w[at] == OE ? UE : OE;
        break;
      case 1:
        if (w[at] == TA || w[at] == DA) w[at] = w[at] == TA ? DA : TA;
        break;
      case 2:
        w[at] = std::vector<char32_t>{A, E, NA, QA, GA, I}[random() % 6];
        break;
      case 3:
        if (at > 0 && PackedDictionary::isVowel(w[at - 1]) && w[at] == I) w.insert(w.begin() + at, YA);
        break;
      case 4:
        w.insert(w.begin() + at, std::vector<char32_t>{FVS1, FVS2, NIRUGU, ZWJ, ZWNJ}[random() % 5]);
        break;
      case 5:
        w.erase(w.begin() + at);
        break;
      default:
        break;
    }
  }
  // Suffixes: apart, joined, after a dropped final NA, or an attached ending.
  switch (random() % 8) {
    case 0:
      w.insert(w.end(), {NNBSP, DA, U});
      break;
    case 1:
      w.insert(w.end(), {MVS, QA, A});
      break;
    case 2:
      if (!w.empty() && w.back() == NA) w.pop_back();
      w.insert(w.end(), {MVS, U});
      break;
    case 3:
      w.insert(w.end(), {CH, random() % 2 ? A : E});
      break;
    case 4:
      w.insert(w.end(), {MA, I});
      break;
    case 5:
      w.insert(w.begin(), MVS);
      break;
    case 6:
      w.insert(w.end(), {MVS, A});
      break;
    default:
      break;
  }
  return w;
}

// The known-word test as whole-word readings: a particle, or the key's first i parts
// (or those without a final NA that drops before a suffix) read whole, for i from all
// parts down to one.
bool knownByReadings(const SpellCheck& c, std::string_view word) {
  const S k = toScalars(SpellCheck::keyOf(word));
  if (c.particles().count(k)) return true;
  std::vector<S> parts{S{}};
  for (char32_t x : k) {
    if (x == MVS) {
      parts.emplace_back();
    } else {
      parts.back().push_back(x);
    }
  }
  for (size_t i = parts.size(); i >= 1; --i) {
    S q;
    for (size_t j = 0; j < i; ++j) {
      if (j > 0) q.push_back(MVS);
      q += parts[j];
    }
    if (q.empty()) return false;
    if (c.readWhole(q)) return true;
    if (i < parts.size() && q.back() == NA && c.readWhole(q.substr(0, q.size() - 1))) return true;
  }
  return false;
}

bool isWordScalar(char32_t c) {
  return (c >= 0x1820 && c <= 0x18AA) || (c >= 0x180A && c <= 0x180F) || c == 0x200C || c == 0x200D || c == 0x202F;
}

// `check` as a scan of toScalars, each word asked alone through isKnown and lookAlikes.
std::vector<SpellFinding> checkWordByWord(const SpellCheck& c, std::string_view text, const Set& learnt,
                                          const Set& ignored) {
  std::vector<SpellFinding> out;
  const S s = toScalars(text);
  int64_t offset = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (!isWordScalar(s[i])) {
      offset += s[i] > 0xFFFF ? 2 : 1;
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && isWordScalar(s[j])) ++j;
    const S word = s.substr(i, j - i);
    const auto letters = std::count_if(word.begin(), word.end(), [](char32_t x) { return x >= A && x <= 0x1842; });
    const bool extended = std::any_of(word.begin(), word.end(), [](char32_t x) { return x >= 0x1843 && x <= 0x18AA; });
    const std::string typed = t(word);
    if (letters >= 2 && !extended && !c.isKnown(typed, learnt) && !ignored.count(SpellCheck::keyOf(typed))) {
      SpellFinding f{Utf16Range(offset, static_cast<int64_t>(word.size())), typed, std::nullopt};
      if (letters <= SpellCheck::longestHead) {
        auto alike = c.lookAlikes(typed);
        if (alike.size() == 1) f.fix = alike.front();
      }
      out.push_back(std::move(f));
    }
    offset += static_cast<int64_t>(word.size());
    i = j;
  }
  return out;
}

std::shared_ptr<SpellCheck> checkerOf(const Material& m, VerbEndings endings = endingsTable()) {
  return checker(m.builder, std::move(endings), nullptr, {suffix({DA, U}), suffix({QA, A})});
}

// The fixture's table with endings and attached endings without text among the others
// (they end every word, so that they join the lists of every last letter).
VerbEndings endingsWithEmptyTexts() {
  VerbEndings v = endingsTable();
  v.endings.insert(v.endings.begin() + 1, {S{}, "-", Suffix::Harmony::neutral, "any", false, "any"});
  v.attached.insert(v.attached.begin() + 1, {S{}, Suffix::Harmony::feminine});
  return v;
}

TEST(SpellCheck, KnownWordTestAgreesWithWholeWordReadings) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    const Material m = material(seed);
    // The last seed with endings that have no text.
    auto c = checkerOf(m, seed == 4 ? endingsWithEmptyTexts() : endingsTable());
    std::mt19937 random(seed * 7);
    int64_t known = 0;
    for (int i = 0; i < 1500; ++i) {
      const std::string word = t(typedWord(m, random));
      const bool expected = knownByReadings(*c, word);
      ASSERT_EQ(c->isKnown(word, {}), expected) << "seed " << seed << ": " << word;
      known += expected ? 1 : 0;
    }
    // The material has both kinds in plenty.
    EXPECT_GT(known, 300) << seed;
    EXPECT_LT(known, 1200) << seed;
  }
}

TEST(SpellCheck, UncachedAndConcurrentlyPreparedKnownWordTestsAgreeWithReadings) {
  // The uncached test agrees with the readings; so does the cached one over a dictionary
  // whose table of word keys is being made on another thread meanwhile (a key asked
  // before the table is ready is walked instead). The thread keeps its dictionary alive
  // when the caller lets go of it.
  for (uint32_t seed : {7u, 8u}) {
    const Material m = material(seed);
    auto reference = checkerOf(m);
    auto d = m.builder.build();
    PackedDictionary::prepareInBackground(d);
    auto c = std::make_shared<SpellCheck>(d, std::vector<Suffix>{suffix({DA, U}), suffix({QA, A})}, endingsTable(),
                                          nullptr);
    d.reset();
    // A dictionary nobody else holds.
    PackedDictionary::prepareInBackground(m.builder.build());
    PackedDictionary::Walker walker(c->dictionary());
    std::mt19937 random(seed * 13);
    for (int i = 0; i < 1500; ++i) {
      const std::string word = t(typedWord(m, random));
      const bool expected = knownByReadings(*reference, word);
      ASSERT_EQ(c->isKnown(word, {}), expected) << "seed " << seed << ": " << word;
      ASSERT_EQ(c->isKnownUncached(word, walker), expected) << "seed " << seed << ": " << word;
      // Bytes that are not three-byte sequences of the script, read as isKnown reads them.
      static const std::vector<std::string> odd = {"\xE1\xA0", "a", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC0\xAF",
                                                   "\xE0\x80\x80"};
      const std::string marred = i % 2 ? word + odd[i % odd.size()] : odd[i % odd.size()] + word;
      ASSERT_EQ(c->isKnownUncached(marred, walker), reference->isKnown(marred, {})) << "seed " << seed << ": " << i;
    }
  }
}

TEST(LookAlikes, SearchAgreesWithRoundsOfSwaps) {
  for (uint32_t seed : {4u, 5u}) {
    const Material m = material(seed);
    auto c = checkerOf(m);
    std::mt19937 random(seed * 11);
    int64_t found = 0;
    for (int i = 0; i < 600; ++i) {
      const SpellCheck::Split s = SpellCheck::split(typedWord(m, random));
      const auto expected = lookAlikesByRounds(*c, s.head, s.rest);
      ASSERT_EQ(c->lookAlikeSearch(s.head, s.rest), expected) << "seed " << seed << ": " << t(s.head);
      found += expected.empty() ? 0 : 1;
    }
    EXPECT_GT(found, 50) << seed;
  }
}

TEST(SpellCheck, CheckOfATextAgreesWithCheckingEachWord) {
  const Material m = material(6);
  std::mt19937 random(66);
  // Separators: spaces, marks, a line feed, an emoji, scalars next to the word scalars
  // (U+18C0, U+200B), bytes that are not UTF-8 (a lone continuation byte, sequences cut
  // before a word or before ASCII, an overlong form, a surrogate, a cut four-byte lead),
  // and a letter of the extended block, which makes its word skipped.
  const std::vector<std::string> between = {" ",
                                            " ",
                                            ", ",
                                            "\xE1\xA0\x83 ",
                                            "\n",
                                            "\xF0\x9F\x98\x80",
                                            "\xE1\xA3\x80",
                                            "\xE2\x80\x8B",
                                            "\x80",
                                            "\xE1\xA0",
                                            "\xE2\x80",
                                            "\xE1\xA0\x41",
                                            "\xC0\xAF",
                                            "\xED\xA0\x80",
                                            "\xF0\x9F",
                                            "a1"};
  const std::string extended = t({0x1844});
  for (int textNumber = 0; textNumber < 20; ++textNumber) {
    std::string text;
    std::vector<std::string> words;
    for (int i = 0; i < 150; ++i) {
      std::string word = t(typedWord(m, random));
      if (random() % 40 == 0) word += extended;
      words.push_back(word);
      text += word + between[random() % between.size()];
    }
    // A learnt and an ignored word from the text, so that both sets are consulted.
    const Set learnt{t(PackedDictionary::fold(toScalars(SpellCheck::keyOf(words[3]))))};
    const Set ignored{SpellCheck::keyOf(words[5])};
    for (const auto& [l, g] : std::vector<std::pair<Set, Set>>{{{}, {}}, {learnt, ignored}}) {
      auto fresh = checkerOf(m);
      auto reference = checkerOf(m);
      const auto expected = checkWordByWord(*reference, text, l, g);
      ASSERT_EQ(fresh->check(text, l, g), expected) << "text " << textNumber;
      // Again, answered from the caches.
      ASSERT_EQ(fresh->check(text, l, g), expected) << "text " << textNumber;
    }
  }
}

}  // namespace
}  // namespace kavor

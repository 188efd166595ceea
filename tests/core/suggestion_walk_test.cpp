// The suggestion search's walk against the simple search it replaces: edits made one by
// one as copies of the word, and every one of them read as a whole word.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/spelling/spell_check.h"
#include "core/suggestions/suggestion_walk.h"
#include "spell_check_fixture.h"

namespace kavor {
namespace {

using namespace spelltest;

// Every single edit of w, each a copy, in the search's order.
std::vector<Edit> simpleEdits(const S& w, bool sameOnly) {
  std::vector<Edit> out;
  const auto& table = SpellCheck::swaps();
  const auto& alphabet = SpellCheck::letters();
  const int64_t n = static_cast<int64_t>(w.size());
  for (int64_t a = 0; a < n; ++a) {
    S tried;
    for (const auto& swap : table) {
      if (!SpellCheck::applies(swap, w, a) || (!swap.same && sameOnly)) continue;
      tried.push_back(swap.to);
      S edited = w;
      edited[a] = swap.to;
      out.push_back({edited, swap.same ? 1 : 4, swap.same});
    }
    if (sameOnly || w[a] == MVS) continue;
    for (char32_t x : alphabet) {
      if (x == w[a] || tried.find(x) != S::npos) continue;
      S edited = w;
      edited[a] = x;
      out.push_back({edited, 10, false});
    }
    S removed = w;
    removed.erase(a, 1);
    out.push_back({removed, 10, false});
    if (a + 1 < n && w[a + 1] != MVS && w[a + 1] != w[a]) {
      S exchanged = w;
      std::swap(exchanged[a], exchanged[a + 1]);
      out.push_back({exchanged, 10, false});
    }
  }
  if (sameOnly) return out;
  for (int64_t i = 0; i <= n; ++i) {
    for (char32_t x : alphabet) {
      S inserted = w;
      inserted.insert(inserted.begin() + i, x);
      out.push_back({inserted, 10, false});
    }
  }
  return out;
}

// The suggestions as the simple search finds them: every edit of the head and every edit
// of its swaps read in full, ranked by cost, frequency and spelling.
std::vector<SpellSuggestion> simpleSuggestions(const SpellCheck& c, std::string_view word) {
  const auto split = SpellCheck::split(toScalars(word));
  const S& head = split.head;
  if (head.empty() || static_cast<int64_t>(head.size()) > SpellCheck::longestHead) return {};
  const auto& d = c.dictionary();
  struct Found {
    int64_t cost = 0;
    bool same = false;
    SpellCheck::Entry entry;
  };
  std::map<S, Found> found;
  auto offer = [&](int64_t cost, bool same, SpellCheck::Entry entry) {
    if (auto kept = PackedDictionary::keepingFirst(head, entry.spelling)) entry.spelling = *kept;
    auto at = found.find(entry.spelling);
    if (at != found.end() && at->second.cost <= cost) return;
    found.insert_or_assign(entry.spelling, Found{cost, same, entry});
  };
  // The dictionary word that folds like the head, when the head is not listed itself.
  if (!c.listed(head)) {
    if (auto at = d.walk(PackedDictionary::fold(head)); at) {
      if (auto node = d.node(*at); node && node->word) {
        const S f = d.spelled(*node->word);
        const auto kept = PackedDictionary::keepingFirst(head, f);
        const S sp = kept ? *kept : f;
        const bool same = PackedDictionary::drawSame(head, SpellCheck::key(sp));
        found.insert_or_assign(sp, Found{same ? 1 : 4, same,
                                         SpellCheck::Entry{*node->word, sp, PackedDictionary::fold(f), std::nullopt}});
      }
    }
  }
  std::vector<Edit> kept;
  for (const auto& e : simpleEdits(head, false)) {
    if (!e.word.empty() && e.word != head) {
      if (auto entry = c.readWhole(e.word)) offer(e.cost, e.same, *entry);
    }
    if (e.cost < 10) kept.push_back(e);
  }
  for (const auto& first : kept) {
    for (const auto& e : simpleEdits(first.word, false)) {
      if (e.word.empty() || e.word == head) continue;
      if (auto entry = c.readWhole(e.word)) offer(first.cost + e.cost, first.same && e.same, *entry);
    }
  }
  std::vector<const Found*> ranked;
  for (const auto& [spelling, f] : found) ranked.push_back(&f);
  std::sort(ranked.begin(), ranked.end(), [&](const Found* x, const Found* y) {
    if (x->cost != y->cost) return x->cost < y->cost;
    if (d.unigram(x->entry.id) != d.unigram(y->entry.id)) return d.unigram(x->entry.id) > d.unigram(y->entry.id);
    return x->entry.spelling < y->entry.spelling;
  });
  std::vector<SpellSuggestion> out;
  for (size_t i = 0; i < ranked.size() && i < static_cast<size_t>(SpellCheck::mostSuggestions); ++i) {
    const Found& f = *ranked[i];
    std::vector<std::string> cyrillic;
    if (c.glosses()) {
      cyrillic = c.glosses()->cyrillic(f.entry.gloss);
      if (cyrillic.size() > 2) cyrillic.resize(2);
    }
    out.push_back(SpellSuggestion{SpellCheck::string(f.entry.spelling + split.rest), cyrillic, f.entry.ending, f.same});
  }
  return out;
}

// Random words of a few letters, so that edits often meet dictionary words: consonants and
// vowels in turn, with Y between a vowel and I, QA and GA (which keep OE after the first
// syllable), and OE and UE among the vowels.
class Words {
 public:
  explicit Words(uint32_t seed) : random_(seed) {}

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool chance(int percent) { return static_cast<int>(below(100)) < percent; }
  // Mostly a few common letters, so that words lie close together.
  char32_t vowel() { return chance(80) ? kVowels[below(4)] : kVowels[4 + below(std::size(kVowels) - 4)]; }
  char32_t consonant() {
    return chance(75) ? kConsonants[below(4)] : kConsonants[4 + below(std::size(kConsonants) - 4)];
  }

  S word(size_t letters) {
    S w;
    bool vowelNext = chance(40);
    while (w.size() < letters) {
      if (vowelNext && chance(10) && !w.empty() && PackedDictionary::isVowel(w.back())) {
        w += S{YA, I};
      } else {
        w.push_back(vowelNext ? vowel() : consonant());
      }
      vowelNext = !vowelNext || chance(15);
    }
    w.resize(letters);
    return w;
  }

  // One random edit of w: a letter replaced, put in, left out or two exchanged.
  S misspelt(S w) {
    const auto& letters = SpellCheck::letters();
    const char32_t x = chance(70) ? (chance(50) ? vowel() : consonant()) : letters[below(letters.size())];
    switch (below(4)) {
      case 0:
        if (!w.empty()) w[below(w.size())] = x;
        break;
      case 1:
        w.insert(w.begin() + static_cast<std::ptrdiff_t>(below(w.size() + 1)), x);
        break;
      case 2:
        if (w.size() > 1) w.erase(below(w.size()), 1);
        break;
      default:
        if (w.size() > 1) {
          const size_t a = below(w.size() - 1);
          std::swap(w[a], w[a + 1]);
        }
    }
    return w;
  }

  // Selectors, U+180A and joiners put in here and there: the split leaves them out.
  S decorated(S w) {
    static constexpr char32_t marks[] = {FVS1, FVS2, NIRUGU, ZWJ, ZWNJ};
    const size_t count = chance(30) ? 1 + below(3) : 0;
    for (size_t i = 0; i < count; ++i) {
      w.insert(w.begin() + static_cast<std::ptrdiff_t>(below(w.size() + 1)), marks[below(std::size(marks))]);
    }
    return w;
  }

 private:
  static constexpr char32_t kVowels[] = {A, E, O, U, I, OE, UE};
  static constexpr char32_t kConsonants[] = {NA, B, GA, LA, QA, TA, DA, CHA, J, YA, MA};
  std::mt19937 random_;
};

struct Lexicon {
  DictionaryBuilder builder;
  std::vector<S> words;
  std::vector<S> roots;
  std::vector<S> longWords;
};

// Short and long words, a few with the Y rule marked, and verb roots by their citation
// forms (root, QA and U or UE).
Lexicon lexicon() {
  Lexicon l;
  Words random(7);
  std::set<S> listed;
  auto add = [&](const S& w, uint64_t count) {
    if (!listed.insert(w).second) return;
    l.builder.word(w, count);
    l.words.push_back(w);
  };
  for (int i = 0; i < 1500; ++i) add(random.word(2 + random.below(5)), 1 + random.below(5000));
  for (int i = 0; i < 60; ++i) {
    const S w = random.word(14 + random.below(17));
    add(w, 1 + random.below(50));
    l.longWords.push_back(w);
  }
  for (int i = 0; i < 80; ++i) {
    const S root = random.word(2 + random.below(6));
    l.roots.push_back(root);
    add(root + S{QA, random.chance(50) ? U : UE}, 1 + random.below(500));
  }
  for (int i = 0; i < 20; ++i) {
    S w = random.word(3) + S{A, YA, I} + random.word(2);
    if (!listed.insert(w).second) continue;
    l.builder.markedWord(t(w), 10);
    l.words.push_back(w);
  }
  l.builder.marksY();
  return l;
}

// A typed word that the search may correct: a dictionary word, a verb form, a word with an
// attached ending or several words run together (up to 34 letters), one edit away or two
// and sometimes none, with selectors and joiners, and sometimes a suffix typed after it.
std::string typedWord(const Lexicon& l, Words& random) {
  const auto& endings = endingsTable();
  S w = l.words[random.below(l.words.size())];
  switch (random.below(10)) {
    case 0:
    case 1: {
      const S& root = l.roots[random.below(l.roots.size())];
      const bool consonant = !PackedDictionary::isVowel(root.back());
      w = root + (random.chance(20) ? endings.voices[random.below(endings.voices.size())].masculine : S{}) +
          (consonant && random.chance(80) ? S{U} : S{}) + endings.endings[random.below(endings.endings.size())].text;
      break;
    }
    case 2:
      w += endings.attached[random.below(endings.attached.size())].text;
      break;
    case 3:
      while (w.size() < 20 + random.below(15)) w += l.words[random.below(l.words.size())];
      w.resize(std::min<size_t>(w.size(), 34));
      break;
    case 4:
      w = l.longWords[random.below(l.longWords.size())];
      if (random.chance(50)) w += endings.attached[random.below(endings.attached.size())].text;
      break;
    default:
      break;
  }
  if (random.chance(80)) w = random.misspelt(w);
  if (random.chance(15)) w = random.misspelt(w);
  w = random.decorated(w);
  if (random.chance(25)) {
    static const S rests[] = {{MVS, DA, U}, {NNBSP, DA, U}, {MVS, A}, {NNBSP, E, MVS, DA, U}, {MVS, YA, I}};
    w += rests[random.below(std::size(rests))];
  }
  return t(w);
}

TEST(SuggestionWalk, EditsComeInTheOrderOfTheSimpleGenerator) {
  Words random(3);
  std::vector<S> words{{}, {A}, {MVS}, {B, B}, {A, NA}, {B, MVS, A}, {TA, A, MVS, E}, {O, U, OE, UE, QA, GA}};
  for (int i = 0; i < 200; ++i) {
    S w = random.word(1 + random.below(12));
    if (random.chance(20)) w.insert(w.begin() + static_cast<std::ptrdiff_t>(random.below(w.size() + 1)), MVS);
    words.push_back(w);
  }
  for (const S& w : words) {
    for (bool sameOnly : {false, true}) {
      std::vector<Edit> described;
      forEachEdit(w, sameOnly, [&](const LetterEdit& e) {
        S edited;
        e.apply(w, edited);
        ASSERT_EQ(e.editedLength(static_cast<int64_t>(w.size())), static_cast<int64_t>(edited.size()));
        for (size_t i = 0; i < edited.size(); ++i) ASSERT_EQ(e.scalar(w, static_cast<int64_t>(i)), edited[i]);
        described.push_back({edited, e.cost, e.same});
      });
      ASSERT_EQ(described, simpleEdits(w, sameOnly)) << t(w) << " sameOnly " << sameOnly;
      const std::vector<Edit> sunk = editsOf(w, sameOnly);
      ASSERT_EQ(sunk, described);
    }
  }
}

TEST(SuggestionWalk, FoldsLikeTheDictionary) {
  Words random(5);
  const std::vector<S> table{
      {},
      {A, YA, I},                 // a Y between a vowel and I folds to nothing
      {YA, I},                    // not at the start
      {A, YA},                    // nor at the end
      {B, OE, LA, OE},          // OE after the first syllable folds to O
      {B, OE, LA, OE, GA},      // but not in a word with QA or GA
      {QA, UE, LA, UE, MVS, A},   // UE and U fold to OE and O
      {B, A, MVS, YA, I, EXT},
  };
  std::vector<S> words = table;
  for (int i = 0; i < 500; ++i) words.push_back(random.word(random.below(16)));
  for (const S& w : words) EXPECT_EQ(SuggestionWalk::foldLikeTheWalk(w), PackedDictionary::fold(w)) << t(w);
}

// Every edited word of `head` that reads, with the cheapest cost the plain search makes
// it at and the place of the first such making in the plain search's order.
struct Made {
  int64_t cost = 0;
  int64_t order = 0;
};
std::map<S, Made> readingEdits(const SpellCheck& c, const S& head) {
  std::map<S, Made> out;
  int64_t order = 0;
  const auto make = [&](const S& w, int64_t cost) {
    ++order;
    if (w.empty() || w == head || !c.readWhole(w)) return;
    auto [at, fresh] = out.try_emplace(w, Made{cost, order});
    if (!fresh && cost < at->second.cost) at->second = Made{cost, order};
  };
  std::vector<Edit> kept;
  for (const auto& e : simpleEdits(head, false)) {
    make(e.word, e.cost);
    if (e.cost < 10) kept.push_back(e);
  }
  for (const auto& first : kept) {
    for (const auto& e : simpleEdits(first.word, false)) make(e.word, first.cost + e.cost);
  }
  return out;
}

// The walk's candidates against every edit read in full: each edited word that reads is a
// candidate, at the cheapest cost, and of two of equal cost the one made first by the
// plain search has the lower rank.
void expectTheWalkFindsEveryReading(const SpellCheck& c, const std::vector<S>& heads, int64_t& reads,
                                    int64_t& candidates) {
  SuggestionWalk walk(c.dictionary(), c.endings());
  for (const S& head : heads) {
    const auto expected = readingEdits(c, head);
    walk.search(head);
    std::map<S, SuggestionWalk::Candidate> found;
    for (const auto& candidate : walk.candidates()) {
      ASSERT_TRUE(found.emplace(S(walk.word(candidate)), candidate).second) << t(head) << ": a word twice";
    }
    candidates += static_cast<int64_t>(found.size());
    std::vector<std::pair<Made, int64_t>> ranks;
    for (const auto& [w, made] : expected) {
      ++reads;
      const auto at = found.find(w);
      ASSERT_NE(at, found.end()) << t(head) << " -> " << t(w);
      ASSERT_EQ(at->second.cost, made.cost) << t(head) << " -> " << t(w);
      ASSERT_EQ(at->second.same, made.cost <= 2) << t(head) << " -> " << t(w);
      ranks.emplace_back(made, at->second.rank);
    }
    std::sort(ranks.begin(), ranks.end(), [](const auto& x, const auto& y) {
      return x.first.cost != y.first.cost ? x.first.cost < y.first.cost : x.first.order < y.first.order;
    });
    for (size_t i = 1; i < ranks.size(); ++i) {
      if (ranks[i].first.cost == ranks[i - 1].first.cost) {
        ASSERT_LT(ranks[i - 1].second, ranks[i].second) << t(head);
      }
    }
  }
}

TEST(SuggestionWalk, EveryEditedWordThatReadsIsACandidateAtItsCheapestCost) {
  const Lexicon l = lexicon();
  auto c = checker(l.builder);
  Words random(11);
  std::vector<S> heads;
  while (heads.size() < 300) {
    // Heads in key form: selectors and joiners are left out, an apart vowel kept.
    S head = SpellCheck::split(toScalars(typedWord(l, random))).head;
    if (!head.empty() && head.size() <= 32) heads.push_back(head);
  }
  int64_t reads = 0;
  int64_t candidates = 0;
  expectTheWalkFindsEveryReading(*c, heads, reads, candidates);
  // The words are made so that many edits read.
  EXPECT_GT(reads, 1000);
}

TEST(SuggestionWalk, WordsThatReadOnlyThroughAStemAreFoundAndFewOthers) {
  // Words that read only through a stem cut from their end: a verb root with a linking
  // vowel, a voice suffix and the linking vowels around it, and a word before an attached
  // ending; a word with a Y between a vowel and I. Each is misspelt at every index (a letter
  // left out, or replaced by B): every edited word of the misspelling that reads must be
  // found, and most of the words found read.
  DictionaryBuilder b;
  b.word(S{NA, A, DA, QA, U});        // the verb root NA A DA
  b.word(S{TA, A, LA});
  b.word(S{LA, A, MA});
  b.word(S{NA, A, DA});                // a word that is not a verb root's citation
  b.markedWord(t(S{B, A, YA, I, LA}));
  b.marksY();
  auto c = checker(b);
  const std::vector<S> table{
      {NA, A, DA, U, B, A},                   // root, linking vowel, ending
      {NA, A, DA, GA, U, LA, U, B, A},        // root, voice, linking vowel, ending
      {NA, A, DA, U, GA, DA, U, B, A},        // root, linking vowel, voice, linking vowel, ending
      {NA, A, DA, J, U},                      // root and an ending without a linking vowel
      {TA, A, LA, CHA, A},                    // a word and an attached ending
      {LA, A, MA, MA, I},
      {B, A, YA, I, LA},                      // a Y between a vowel and I
  };
  std::vector<S> heads;
  for (const S& word : table) {
    ASSERT_TRUE(c->readWhole(word)) << t(word);
    for (size_t i = 0; i < word.size(); ++i) {
      heads.push_back(S(word).erase(i, 1));
      if (word[i] != B) heads.push_back(S(word).replace(i, 1, S{B}));
    }
  }
  int64_t reads = 0;
  int64_t candidates = 0;
  expectTheWalkFindsEveryReading(*c, heads, reads, candidates);
  EXPECT_GT(reads, 50);
  // A stem is looked for only where it can be a word: few words found do not read.
  EXPECT_LT(candidates - reads, reads) << candidates << " found, " << reads << " read";
}

TEST(SpellingSuggestions, AgreeWithTheSimpleSearchOnRandomMisspellings) {
  const Lexicon l = lexicon();
  auto c = checker(l.builder);
  Words random(13);
  int64_t offered = 0;
  int64_t longHeads = 0;
  for (int i = 0; i < 120; ++i) {
    const std::string word = typedWord(l, random);
    const auto expected = simpleSuggestions(*c, word);
    ASSERT_EQ(c->suggestions(word), expected) << word;
    offered += static_cast<int64_t>(expected.size());
    if (SpellCheck::split(toScalars(word)).head.size() >= 24) ++longHeads;
  }
  EXPECT_GT(offered, 120);
  EXPECT_GT(longHeads, 6);
}

TEST(SpellingSuggestions, SearchesOnOneThreadOverTwoDictionariesTakeNothingFromEachOther) {
  // The searches of a thread share their tables of child lookups and nodes read: a search
  // over one dictionary must find none of another's, however many searches went before
  // (more than the table tells apart by their generation). Each answer is compared with
  // that of a search on a thread of its own, by a checker of its own (answers are cached),
  // and a few with the simple search.
  const Lexicon l = lexicon();
  DictionaryBuilder half;
  for (size_t i = 0; i < l.words.size(); i += 2) half.word(l.words[i], 1 + i % 7);
  const std::shared_ptr<SpellCheck> checkers[] = {checker(l.builder), checker(half)};
  const std::shared_ptr<SpellCheck> alone[] = {checker(l.builder), checker(half)};
  Words random(23);
  int64_t offered = 0;
  for (int i = 0; i < 160; ++i) {
    const std::string word = typedWord(l, random);
    for (size_t k = 0; k < 2; ++k) {
      std::vector<SpellSuggestion> expected;
      std::thread([&] { expected = alone[k]->suggestions(word); }).join();
      ASSERT_EQ(checkers[k]->suggestions(word), expected) << word;
      if (i % 20 == 0) {
        ASSERT_EQ(simpleSuggestions(*checkers[k], word), expected) << word;
      }
      offered += static_cast<int64_t>(expected.size());
    }
  }
  EXPECT_GT(offered, 160);
}

TEST(SpellingSuggestions, AgreeWithTheSimpleSearchAtEveryLength) {
  // Heads of 1, 8, 16 and 32 letters (and 33, which get none), misspelt dictionary words
  // and random letters, with suffixes joined by U+180E or U+202F, selectors, and bytes that
  // are not the script's (Latin letters, digits, a lone continuation byte).
  const Lexicon l = lexicon();
  auto c = checker(l.builder);
  Words random(19);
  static const S rests[] = {{}, {MVS, DA, U}, {NNBSP, DA, U}, {MVS, A}, {NNBSP, E, MVS, DA, U}};
  static const std::string outside[] = {"", "abc", "7", "\x80", "\xC3\xA9"};
  int64_t offered = 0;
  for (size_t letters : {size_t{1}, size_t{8}, size_t{16}, size_t{32}, size_t{33}}) {
    for (int i = 0; i < 12; ++i) {
      S w;
      if (random.chance(60)) {
        // A misspelt dictionary word, or several run together, of that length.
        while (w.size() < letters) w += l.words[random.below(l.words.size())];
        w.resize(letters);
        w = random.misspelt(w);
      } else {
        w = random.word(letters);
      }
      w = random.decorated(w) + rests[random.below(std::size(rests))];
      std::string word = t(w);
      const std::string& extra = outside[random.below(std::size(outside))];
      if (random.chance(50)) {
        word = extra + word;
      } else {
        word += extra;
      }
      const auto expected = simpleSuggestions(*c, word);
      ASSERT_EQ(c->suggestions(word), expected) << word;
      offered += static_cast<int64_t>(expected.size());
    }
  }
  EXPECT_GT(offered, 20);
}

}  // namespace
}  // namespace kavor

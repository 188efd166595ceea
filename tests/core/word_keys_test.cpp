#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_writer.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using PD = PackedDictionary;
using S = std::u32string;

constexpr char32_t A = 0x1820, E = 0x1821, I = 0x1822, O = 0x1823, U = 0x1824, OE = 0x1825, UE = 0x1826;
constexpr char32_t NA = 0x1828, B = 0x182A, QA = 0x182C, GA = 0x182D, L = 0x182F, YA = 0x1836;
constexpr char32_t MVS = 0x180E, NIRUGU = 0x180A, FVS1 = 0x180B, ZWJ = 0x200D, NNBSP = 0x202F;

std::string t(const S& s) { return fromScalars(s); }

// The key a spelling is typed as, made plainly.
S keyOf(const S& spelling) {
  S out;
  for (char32_t c : spelling) {
    if (!PD::leftOutOfKey(c)) out.push_back(c == NNBSP ? MVS : c);
  }
  return out;
}

// What a walk from the root says: `k`, folded, reaches a node whose word has `k` as its key.
bool walkedWordKey(const PD& d, const S& k) {
  if (k.empty()) return false;
  const auto at = d.walk(PD::fold(k));
  if (!at) return false;
  const auto n = d.node(*at);
  if (!n || !n->word) return false;
  const S s = d.spelled(*n->word);
  return !s.empty() && keyOf(s) == k;
}

bool inTable(const PD& d, const S& k) { return d.inWordKeys(k, PD::keyHash(k)); }

// The letters random words of these tests are spelled with: letters that fold alike (O and
// U, OE and UE, a bare Y), scalars the key leaves out or rewrites, and separators, so that
// many words share a node with another spelling.
constexpr char32_t kRandomLetters[] = {A, E, I, O, U, OE, UE, NA, B, QA, GA, L, YA, MVS, NIRUGU, FVS1, ZWJ, NNBSP};

// `count` distinct random words of one to eight of kRandomLetters, none that starts with a
// separator or folds to nothing, each with a count from 1 to 50 in `b`.
std::vector<S> randomWords(std::mt19937& random, size_t count, DictionaryBuilder& b) {
  std::uniform_int_distribution<int> letter(0, static_cast<int>(std::size(kRandomLetters)) - 1);
  std::uniform_int_distribution<int> length(1, 8);
  std::vector<S> words;
  std::set<S> seen;
  while (words.size() < count) {
    S w;
    for (int i = length(random); i > 0; --i) w.push_back(kRandomLetters[letter(random)]);
    if (w.front() == MVS || w.front() == NNBSP || PD::fold(w).empty() || !seen.insert(w).second) continue;
    words.push_back(w);
    b.word(w, 1 + random() % 50);
  }
  return words;
}

TEST(PackedDictionaryWordKeys, AgreesWithTheWalkOnRandomDictionaries) {
  std::mt19937 random(2026);
  int64_t held = 0;
  int64_t notHeld = 0;
  // Dictionaries of several sizes, so that the table's room (half again its keys) varies
  // and probes run past the table's end and start again at its beginning.
  const size_t sizes[] = {1, 2, 3, 5, 80, 80, 257, 600};
  for (int round = 0; round < 8; ++round) {
    DictionaryBuilder b;
    const std::vector<S> words = randomWords(random, sizes[round], b);
    // One spelling longer than the table holds: never in it, found by the walk.
    S longWord(300, A);
    longWord.back() = B;
    b.word(longWord, 3);
    auto d = b.build();

    auto agree = [&](const S& k) {
      const bool walked = walkedWordKey(*d, k);
      const bool table = inTable(*d, k);
      (table ? held : notHeld) += 1;
      if (table) {
        EXPECT_TRUE(walked) << "round " << round << " " << t(k);
      }
      if (k.size() <= 255) {
        EXPECT_EQ(table, walked) << "round " << round << " " << t(k);
      }
    };
    for (const S& w : words) {
      agree(keyOf(w));
      agree(w);
      const S k = keyOf(w);
      for (size_t cut = 1; cut < k.size(); ++cut) agree(k.substr(0, cut));
      for (size_t at = 0; at < k.size(); ++at) {
        for (char32_t x : kRandomLetters) {
          S replaced = k;
          replaced[at] = x;
          agree(replaced);
        }
      }
    }
    agree(longWord);
    EXPECT_FALSE(inTable(*d, longWord));
    EXPECT_TRUE(walkedWordKey(*d, longWord));
    agree(S{});
    agree(S{0x1843});  // a scalar outside the alphabet
  }
  EXPECT_GT(held, 0);
  EXPECT_GT(notHeld, 0);
}

// The words B A and L A, and what a trie written by hand for them needs: the symbols of B
// and A, and a node's bits for a word and for the best count below it.
struct TwoWords {
  static constexpr uint32_t word = 0x100, best = 0xFF0000;
  DictionaryBuilder builder;
  uint32_t symbolB = 0;
  uint32_t symbolA = 0;
  TwoWords() {
    builder.words({{t({B, A}), 5}, {t({L, A}), 9}});
    const auto built = builder.build();
    symbolB = built->symbolOf().at(B);
    symbolA = built->symbolOf().at(A);
  }
};

// The damaged tries of the two words' dictionary: damagedTries's, a loop below the root
// (B, then A back to the node of B: every path B A A ... reaches a word) and the root's
// children B and L in the wrong order (the walk's binary search finds B but not L, which a
// plain reading of the list would enter).
std::vector<DamagedTrie> damagedTwoWordTries(const TwoWords& two) {
  const uint32_t word = TwoWords::word, best = TwoWords::best;
  auto swapped = pack::packSections(two.builder.source());
  std::vector<uint8_t> bytes = sectionBytes(swapped, "TRIE");
  std::swap_ranges(bytes.begin() + 4, bytes.begin() + 8, bytes.begin() + 8);
  std::vector<DamagedTrie> cases = damagedTries(two.symbolB);
  cases.push_back(
      {"loop below", words32({best | 1, (2u << 8) | two.symbolB, best | word | 1, 0, (2u << 8) | two.symbolA})});
  cases.push_back({"children out of order", bytes});
  return cases;
}

TEST(PackedDictionaryWordKeys, DamagedTriesGiveOnlyWhatTheWalkGives) {
  const TwoWords two;
  const DictionaryBuilder& b = two.builder;
  const std::vector<DamagedTrie> cases = damagedTwoWordTries(two);
  const S keys[] = {S{B, A}, S{L, A}, S{B}, S{B, A, A}, S{L}, S{A}};
  for (const auto& c : cases) {
    auto d = withTrie(b, c.trie);
    for (const S& k : keys) {
      if (inTable(*d, k)) {
        EXPECT_TRUE(walkedWordKey(*d, k)) << c.name << " " << t(k);
      }
    }
  }
  // The children out of order (the last case).
  auto d = withTrie(b, cases.back().trie);
  EXPECT_TRUE(inTable(*d, S{B, A}));
  EXPECT_FALSE(inTable(*d, S{L, A}));
  EXPECT_FALSE(walkedWordKey(*d, S{L, A}));
}

// What a walk from the root says: `k`, folded, reaches a node that holds a word.
bool walkReachesWord(const PD& d, const S& k) {
  const auto at = d.walk(PD::fold(k));
  if (!at) return false;
  const auto n = d.node(*at);
  return n && n->word;
}

// The sizes of the random dictionaries the filters are tried on.
constexpr size_t kFilterRounds[] = {1, 3, 80, 600};

// What a filter answered, against the truth: it must let through everything there is, and
// should turn away most of what there is not, or it saves no lookup.
struct FilterTally {
  int64_t there = 0;
  int64_t turnedAway = 0;
  int64_t letThrough = 0;
  // Counts one answer; false when the filter turned away something that is there.
  bool add(bool isThere, bool may) {
    if (isThere) {
      ++there;
      return may;
    }
    (may ? letThrough : turnedAway) += 1;
    return true;
  }
};

TEST(PackedDictionaryWordKeys, TheFilterOfWordPathsHoldsEveryPathToAWord) {
  // mayReachWord false must mean that the walk reaches no word; it should say false for
  // most keys that reach none, or it saves no walk.
  std::mt19937 random(41);
  FilterTally tally;
  for (size_t round = 0; round < std::size(kFilterRounds); ++round) {
    DictionaryBuilder b;
    const std::vector<S> words = randomWords(random, kFilterRounds[round], b);
    auto d = b.build();
    // The filter is made with the table of word keys.
    inTable(*d, keyOf(words.front()));
    auto agree = [&](const S& k) {
      EXPECT_TRUE(tally.add(walkReachesWord(*d, k), d->mayReachWord(k))) << "round " << round << " " << t(k);
    };
    for (const S& w : words) {
      agree(w);
      const S k = keyOf(w);
      agree(k);
      for (size_t cut = 1; cut < k.size(); ++cut) agree(k.substr(0, cut));
      for (size_t at = 0; at < k.size(); ++at) {
        for (char32_t x : kRandomLetters) {
          S replaced = k;
          replaced[at] = x;
          agree(replaced);
          agree(k + S{x});
        }
      }
    }
    agree(S{});
    agree(S{0x1843});  // a scalar outside the alphabet
  }
  EXPECT_GT(tally.there, 0);
  EXPECT_GT(tally.turnedAway, 10 * tally.letThrough);
}

TEST(PackedDictionaryWordKeys, TheFilterOfWordPathsLetsEverythingThroughWhereTheTrieIsNotReadWhole) {
  const TwoWords two;
  const DictionaryBuilder& b = two.builder;
  const uint32_t symbolB = two.symbolB, symbolA = two.symbolA;
  const uint32_t word = TwoWords::word, best = TwoWords::best;
  std::vector<DamagedTrie> cases = damagedTries(symbolB);
  // B, then A back to the node of B: every path B A A ... reaches a word, which a walk of
  // the whole trie cannot list.
  cases.push_back({"loop below", words32({best | 1, (2u << 8) | symbolB, best | word | 1, 0, (2u << 8) | symbolA})});
  const S keys[] = {S{B, A}, S{L, A}, S{B}, S{B, A, A}, S{B, A, A, A, A, A}, S{L}, S{A}};
  for (const auto& c : cases) {
    auto d = withTrie(b, c.trie);
    inTable(*d, S{B, A});
    for (const S& k : keys) {
      if (walkReachesWord(*d, k)) {
        EXPECT_TRUE(d->mayReachWord(k)) << c.name << " " << t(k);
      }
    }
  }
  // A path longer than the table of word keys follows: the filter lets everything through.
  DictionaryBuilder longer;
  S longWord(300, A);
  longWord.back() = B;
  longer.word(longWord, 3);
  longer.word(S{B, A}, 2);
  auto d = longer.build();
  inTable(*d, S{B, A});
  EXPECT_TRUE(d->mayReachWord(longWord));
  EXPECT_TRUE(d->mayReachWord(S{L, L, L}));
}

// The key ChildFilter takes for a link of node `node` along scalar `c` of the script.
uint32_t linkKey(int64_t node, char32_t c) { return static_cast<uint32_t>(node) << 8 | (c - 0x1800); }

// Every node a walk from the root reaches through the child lookup, each once.
std::vector<int64_t> reachableNodes(const PD& d) {
  std::vector<int64_t> out{0};
  std::set<int64_t> seen{0};
  for (size_t i = 0; i < out.size() && out.size() < 5000; ++i) {
    for (char32_t c = 0x1800; c < 0x1900; ++c) {
      if (const auto to = d.child(out[i], c); to && seen.insert(*to).second) out.push_back(*to);
    }
  }
  return out;
}

TEST(PackedDictionaryWordKeys, TheFilterOfChildLinksHoldsEveryLink) {
  // mayHave false must mean that the node has no child along the scalar; it should say
  // false for most scalars a node has no child along, or it saves no lookup.
  std::mt19937 random(43);
  FilterTally tally;
  for (size_t round = 0; round < std::size(kFilterRounds); ++round) {
    DictionaryBuilder b;
    randomWords(random, kFilterRounds[round], b);
    auto d = b.build();
    const PD::ChildFilter filter = d->childFilter();
    ASSERT_FALSE(filter.empty()) << "round " << round;
    for (const int64_t node : reachableNodes(*d)) {
      for (char32_t c = 0x1800; c < 0x1900; ++c) {
        EXPECT_TRUE(tally.add(d->child(node, c).has_value(), filter.mayHave(linkKey(node, c))))
            << "round " << round << " node " << node << " " << static_cast<uint32_t>(c);
      }
    }
  }
  EXPECT_GT(tally.there, 1000);
  EXPECT_GT(tally.turnedAway, 10 * tally.letThrough);
}

TEST(PackedDictionaryWordKeys, TheFilterOfChildLinksHoldsWhatADamagedTrieLinks) {
  // Where the trie is not read whole the filter lets everything through; where it is
  // (a child list out of order), it still holds every link the lookup finds.
  const TwoWords two;
  const DictionaryBuilder& b = two.builder;
  const std::vector<DamagedTrie> cases = damagedTwoWordTries(two);
  for (const auto& c : cases) {
    auto d = withTrie(b, c.trie);
    const PD::ChildFilter filter = d->childFilter();
    for (const int64_t node : reachableNodes(*d)) {
      for (char32_t x = 0x1800; x < 0x1900; ++x) {
        if (d->child(node, x)) {
          EXPECT_TRUE(filter.mayHave(linkKey(node, x))) << c.name << " node " << node;
        }
      }
    }
    if (c.name == "loop below") {
      EXPECT_TRUE(filter.empty());
    }
  }
  // The children out of order (the last case): the trie is read whole.
  EXPECT_FALSE(withTrie(b, cases.back().trie)->childFilter().empty());
  // A path longer than the table of word keys follows: the filter lets everything through.
  DictionaryBuilder longer;
  S longWord(300, A);
  longWord.back() = B;
  longer.word(longWord, 3);
  longer.word(S{B, A}, 2);
  EXPECT_TRUE(longer.build()->childFilter().empty());
}

TEST(PackedDictionaryWordKeys, ConcurrentFirstUseAgreesWithTheWalk) {
  // Threads ask a new dictionary together, so that its table is made while they all wait
  // for it.
  DictionaryBuilder b;
  std::vector<S> keys;
  for (int i = 0; i < 300; ++i) {
    keys.push_back(S{static_cast<char32_t>(B + i % 5), static_cast<char32_t>(A + i % 7),
                     static_cast<char32_t>(L + i / 7 % 10), static_cast<char32_t>(A + i / 70)});
    b.word(keys.back(), i + 1);
  }
  auto d = b.build();
  std::vector<bool> expected;
  for (const S& k : keys) expected.push_back(walkedWordKey(*d, k));

  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (size_t k = 0; k < keys.size(); ++k) {
        if (inTable(*d, keys[k]) != expected[k]) ++mismatches;
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace kavor

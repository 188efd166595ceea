/*
 * Packs small dictionaries and compares the stored records with values worked out by hand or by
 * countByte. DictionaryBuilder collects words, pairs and suffixes, and PackedDictionaryProbe reads
 * the finished dictionary's nodes, lists and letter contexts directly. Ids follow the order in
 * which words and suffixes were added, so the numbers in the expectations depend on the order of
 * the builder calls. The letter model is tested both through a packed dictionary and on its own,
 * and the last test gives the packer sources that it must refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_probe.h"
#include "pack/dictionary_writer.h"
#include "pack/letter_model.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using Probe = PackedDictionaryProbe;
using S = std::u32string;

// O and U are different letters that fold alike, so {B, O, L} and {B, U, L} lead to the same trie
// node. Many cases below depend on this pair.
constexpr char32_t A = 0x1820, I = 0x1822, O = 0x1823, U = 0x1824, NA = 0x1828, B = 0x182A, GA = 0x182D,
                   L = 0x182F, YA = 0x1836, FVS1 = 0x180B, MVS = 0x180E;

std::string text(const S& s) { return fromScalars(s); }

// The node a folded key reaches, following the probe's child lists.
std::optional<Probe::Node> nodeAt(const PackedDictionary& d, const S& folded) {
  // Node 0 is the root, so an empty key returns the root. The key must already be folded: a letter
  // without a symbol, or without a matching child, ends the walk with no value.
  int64_t at = 0;
  for (char32_t c : folded) {
    auto n = Probe::node(d, at);
    auto symbol = d.symbolOf().find(c);
    if (!n || symbol == d.symbolOf().end()) return std::nullopt;
    bool found = false;
    for (const auto& [s, child] : n->children) {
      if (s == symbol->second) {
        at = child;
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return Probe::node(d, at);
}

TEST(CountByte, IsTheRoundedScaledLogarithm) {
  struct Case {
    uint64_t n;
    double scale;
    uint8_t c;
  };
  // The expected bytes fit scale * log2(n + 1), rounded and held at 255: a count of 2 gives 16 *
  // 1.585 = 25.4, so 25, and 3 gives 32. The largest 64-bit count is included because adding 1 to
  // it as an integer would wrap to 0.
  const Case cases[] = {{0, 16, 0}, {1, 16, 16}, {2, 16, 25}, {3, 16, 32}, {1, 8, 8},
                        {62000, 16, 255}, {1000000000, 16, 255}, {UINT64_MAX, 16, 255}};
  for (const auto& c : cases) EXPECT_EQ(pack::countByte(c.n, c.scale), c.c) << c.n;
}

TEST(PackDictionary, DumpGivesTheWordsAndCountBytesBack) {
  // The dump must list words in the order they were added. {B, O, L} and {B, U, L} share a node,
  // yet both need a line, and so does a word whose count is 0.
  const std::vector<std::pair<S, uint64_t>> words = {
      {{B, A, L, A}, 1000}, {{B, O, L}, 0},          {{B, U, L}, 7},  // folds like the one before
      {{A, YA, I, L}, 3},   {{A, FVS1, L, MVS, A}, 1}, {{NA, GA, A}, 1u << 30},
  };
  DictionaryBuilder builder;
  for (const auto& [w, n] : words) builder.word(w, n);
  std::ostringstream out;
  ASSERT_TRUE(dumpWords(*builder.build(), out));
  std::string expected;
  for (const auto& [w, n] : words) expected += text(w) + "\t" + std::to_string(pack::countByte(n, 16)) + "\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(PackDictionary, TrieStoresTheMostFrequentOfFoldedEqualSpellings) {
  auto d = DictionaryBuilder()
               .word(S{B, O, L}, 10)
               .word(S{B, U, L}, 50)
               .word(S{B, O, L, A}, 5)
               .word(S{B, U, L, A}, 5)  // a tie: the lower id stays
               .word(S{A, YA, I}, 200, true)
               .word(S{A, L}, 1)
               .build();
  // The ids are 0 to 5 in the order above. The node reached by B, O, L holds word 1, spelled with
  // U, because 50 is more than 10; at B, O, L, A both counts are 5 and word 2 stays.
  auto bol = nodeAt(*d, S{B, O, L});
  ASSERT_TRUE(bol);
  EXPECT_EQ(bol->word, 1);
  EXPECT_EQ(nodeAt(*d, S{B, O, L, A})->word, 2);
  auto ayi = nodeAt(*d, PackedDictionary::fold(S{A, YA, I}));  // stored under A, I
  ASSERT_TRUE(ayi);
  EXPECT_EQ(ayi->word, 4);
  EXPECT_TRUE(ayi->marked);
  EXPECT_FALSE(bol->marked);
  // The unfolded spelling leads nowhere: the trie has a path for the folded key only, so a lookup
  // has to fold first.
  EXPECT_FALSE(nodeAt(*d, S{A, YA, I}));
}

TEST(PackDictionary, TrieBestIsTheSubtreeMaximum) {
  DictionaryBuilder builder;
  const std::vector<std::pair<S, uint64_t>> words = {
      {{B, A}, 3}, {{B, A, L}, 90}, {{B, A, L, A}, 7}, {{B, O}, 1}, {{A}, 20}, {{A, L, A}, 400}, {{L, A, B}, 0}};
  for (const auto& [w, n] : words) builder.word(w, n);
  auto d = builder.build();
  // Walk every node; compute each subtree's maximum and compare it with `best`.
  int64_t visited = 0;
  // Returns the highest count byte in the subtree, computed from the words alone: the node's own
  // byte, or 0 without a word, against the results of its children. The stored best is compared
  // with it and never used to compute it.
  std::function<uint8_t(int64_t)> check = [&](int64_t number) -> uint8_t {
    auto n = Probe::node(*d, number);
    EXPECT_TRUE(n);
    if (!n) return 0;
    ++visited;
    uint8_t best = n->word ? *Probe::unigram(*d, *n->word) : 0;
    for (size_t i = 0; i < n->children.size(); ++i) {
      if (i > 0) {
        // Children must stand in strictly rising symbol order, which also rules out two children
        // with the same symbol.
        EXPECT_LT(n->children[i - 1].first, n->children[i].first);
      }
      best = std::max(best, check(n->children[i].second));
    }
    EXPECT_EQ(n->best, best) << "node " << number;
    return best;
  };
  EXPECT_EQ(check(0), pack::countByte(400, 16));
  // Below the root there are five nodes under B (B, BA, BAL, BALA, BO), three under A (A, AL, ALA)
  // and three under L (L, LA, LAB), which makes 12 with the root.
  EXPECT_EQ(visited, 12);  // the root and one node per distinct letter path
  for (const auto& [w, n] : words) {
    auto node = nodeAt(*d, PackedDictionary::fold(w));
    ASSERT_TRUE(node);
    EXPECT_EQ(Probe::spelling(*d, *node->word), w);
  }
}

TEST(PackDictionary, BigramsKeepTheirOfferOrder) {
  auto d = DictionaryBuilder()
               .word(S{B, U, L}, 50)
               .word(S{B, O, L}, 10)  // folds like the first, which its node stores
               .word(S{A, L}, 5)
               .word(S{L, A}, 5)
               .sentenceStart(text({L, A}), 2)
               .sentenceStart(text({A, L}), 30)
               .bigram(text({B, U, L}), text({A, L}), 4)
               .bigram(text({B, O, L}), text({L, A}), 1)
               .bigram(text({B, O, L}), text({A, L}), 3)
               .build();
  using Entries = std::vector<std::pair<uint32_t, uint8_t>>;
  // Probe::bigrams takes the previous word's id, and 0xFFFFFF stands for the sentence start. The
  // entries keep the order in which they were added: word 3 comes first with a count of 2, before
  // word 2 with 30. The packer must not sort them by count.
  EXPECT_EQ(Probe::bigrams(*d, 0xFFFFFF), (Entries{{3, pack::countByte(2, 16)}, {2, pack::countByte(30, 16)}}));
  // The list after the word its node does not store joins the stored word's list.
  EXPECT_EQ(Probe::bigrams(*d, 0), (Entries{{2, pack::countByte(7, 16)}, {3, pack::countByte(1, 16)}}));
  EXPECT_TRUE(Probe::bigrams(*d, 1).empty());
  EXPECT_TRUE(Probe::bigrams(*d, 2).empty());
}

TEST(PackDictionary, SuffixStatistics) {
  const std::string i = text({I}), ai = text({A, MVS, I}), la = text({L, A});
  auto d = DictionaryBuilder()
               .word(S{B, U, L}, 50)
               .word(S{B, O, L}, 10)
               .word(S{A, L}, 5)
               .suffix(i, 100)
               .suffix(text({MVS, A, MVS, I}), 9)  // a leading separator is dropped
               .suffix(la, 0)
               .after(i, la, 6)
               .after(la, i, 2)
               .stemSuffix(text({A, L}), la, 5)
               .stemSuffix(text({B, O, L}), i, 3)
               .stemSuffix(text({B, U, L}), i, 4)
               .build();
  EXPECT_EQ(d->suffixTexts(), (std::vector<std::string>{i, ai, la}));
  EXPECT_EQ(Probe::suffixGlobal(*d, 0), pack::countByte(100, 16));
  EXPECT_EQ(Probe::suffixGlobal(*d, 2), 0);
  // The first number is the suffix already written, the second the one that follows. The two
  // directions have separate counts, and a pair that was never given reads as 0.
  EXPECT_EQ(Probe::suffixAfter(*d, 0, 2), pack::countByte(6, 16));
  EXPECT_EQ(Probe::suffixAfter(*d, 2, 0), pack::countByte(2, 16));
  EXPECT_EQ(Probe::suffixAfter(*d, 0, 0), 0);
  using Entries = std::vector<std::pair<uint8_t, uint8_t>>;
  EXPECT_EQ(Probe::stemSuffixes(*d, 2), (Entries{{2, pack::countByte(5, 16)}}));
  // 3 for {B, O, L} and 4 for {B, U, L} are added to 7 under word 0, which the node stores. Word 1
  // is left without a list.
  EXPECT_EQ(Probe::stemSuffixes(*d, 0), (Entries{{0, pack::countByte(7, 16)}}));  // both spellings' counts
  EXPECT_TRUE(Probe::stemSuffixes(*d, 1).empty());
}

// The cost of a symbol after a context, as the reader backs off.
int letterCost(const PackedDictionary& d, std::vector<uint8_t> context, uint8_t symbol) {
  // Costs are sixteenths of a bit, so 16 halves the chance. The longest context is tried first; if
  // it lacks the symbol, its backoff is added and its oldest letter dropped. A context that is not
  // stored adds nothing. When even the empty context lacks the symbol, 255 is added. The context
  // is a copy because the loop uses it up.
  int cost = 0;
  while (true) {
    auto c = Probe::letterContext(d, pack::packedContext(context));
    if (c) {
      for (const auto& [s, q] : c->costs) {
        if (s == symbol) return cost + q;
      }
    }
    if (context.empty()) return cost + 255;
    if (c) cost += c->backoff;
    context.erase(context.begin());
  }
}

TEST(LetterModel, BackedOffChancesAddUpToOne) {
  DictionaryBuilder builder;
  const std::vector<std::pair<S, uint64_t>> words = {
      {{B, A, L, A}, 40}, {{B, A, L}, 25}, {{A, L, A}, 12}, {{L, A, B}, 3},      {{B, O, L}, 30},
      {{O, L, A}, 8},     {{A, B, A}, 2},  {{B, I, L}, 5},  {{I, L, A, B}, 1}, {{A, I, L, A}, 6}};
  for (const auto& [w, n] : words) builder.word(w, n);
  auto d = builder.build();
  auto sym = [&d](char32_t c) { return d->symbolOf().at(c); };
  // Symbol 0 marks the edge of a word: within a context it is the start, and as the symbol asked
  // for it is the end.
  const std::vector<std::vector<uint8_t>> contexts = {
      {0}, {0, sym(B)}, {0, sym(B), sym(A)}, {sym(B), sym(A), sym(L)}, {sym(A), sym(B), sym(A)}, {0, sym(I)}};
  for (const auto& context : contexts) {
    double total = 0;
    // Letters are numbered from 1, so the loop runs up to and including the number of code points,
    // with 0 for the end of the word.
    for (int s = 0; s <= static_cast<int>(d->codePoints().size()); ++s) {
      total += std::exp2(-letterCost(*d, context, static_cast<uint8_t>(s)) / 16.0);
    }
    // The costs are whole numbers, so the chances they stand for are slightly off and their sum
    // only comes close to 1; hence the tolerance of 0.1.
    EXPECT_NEAR(total, 1.0, 0.1) << "context of " << context.size();
  }
  // After B at the start of a word, A (65 occurrences) is far likelier than I (5) and O (30).
  const std::vector<uint8_t> afterB = {0, sym(B)};
  EXPECT_LT(letterCost(*d, afterB, sym(A)), letterCost(*d, afterB, sym(O)));
  EXPECT_LT(letterCost(*d, afterB, sym(O)), letterCost(*d, afterB, sym(I)));
  // A letter never seen after B at the start still gets a finite, backed-off cost.
  EXPECT_LT(letterCost(*d, afterB, sym(B)), 255);
  // The end of a word after B, A, L: both BALA and BAL end or go on.
  EXPECT_LT(letterCost(*d, {sym(B), sym(A), sym(L)}, 0), 32);
}

TEST(LetterModel, ContextsAreTakenAsTheReaderTakesThem) {
  // One word, A B L A I: the first letters see the word start, the later ones three letters.
  std::unordered_map<char32_t, uint8_t> symbols = {{A, 1}, {B, 2}, {L, 3}, {I, 4}};
  // 0x180A has no symbol and must be passed over: the contexts below run straight from B (2) to L
  // (3), as if the word were A B L A I.
  const auto model = pack::trainLetterModel({{S{A, B, 0x180A, L, A, I}, 1}}, symbols);
  std::vector<uint32_t> keys;
  for (const auto& c : model) keys.push_back(c.key);
  // The contexts from {0} to {3, 1, 4} are the longest ones before each letter and before the end
  // of the word. Those after them are shorter forms reached by dropping the oldest symbol. Only
  // presence is tested, so a further context in the model would not fail here.
  for (const std::vector<uint8_t>& context : std::vector<std::vector<uint8_t>>{
           {}, {0}, {0, 1}, {0, 1, 2}, {1, 2, 3}, {2, 3, 1}, {3, 1, 4}, {1}, {1, 2}, {2, 3}, {3, 1}, {1, 4}}) {
    EXPECT_TRUE(std::count(keys.begin(), keys.end(), pack::packedContext(context))) << context.size();
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // The top byte is the length, 3, followed by the symbols 0, 1 and 2. Without the length, {1} and
  // {0, 1} would give the same key.
  EXPECT_EQ(pack::packedContext({0, 1, 2}), 0x03000102u);
}

TEST(PackDictionary, RefusesSourcesItCannotPack) {
  auto fails = [](const std::function<void(pack::DictionarySource&)>& edit) {
    // Each case starts from a new source that has words 0 and 1 and suffix 0, so the edit is the
    // one thing that can make packing fail. The indexes 7, 9, 3 and 1 used below point past the
    // end of these lists.
    auto source = DictionaryBuilder().word(S{B, A}, 1).word(S{A}, 1).suffix(text({I}), 1).source();
    edit(source);
    EXPECT_THROW(pack::packDictionary(source), pack::PackError);
  };
  fails([](auto& s) { s.scale = 0; });
  fails([](auto& s) { s.words.push_back({"", 1, false}); });
  fails([](auto& s) { s.bigrams.push_back({7, {}}); });
  fails([](auto& s) { s.bigrams.push_back({pack::kSentenceStart, {{9, 1}}}); });
  fails([](auto& s) { s.stemSuffixes.push_back({0, 3, 1}); });
  fails([](auto& s) { s.suffixAfter.push_back({0, 1, 1}); });
  fails([](auto& s) {
    // With the one already there this makes 257 suffixes, more than a one-byte index can number.
    // The texts all differ, so none of them can be merged as a repeat.
    for (int i = 0; i < 256; ++i) s.suffixes.push_back({text({static_cast<char32_t>(0x4E00 + i)}), 1});
  });
  fails([](auto& s) {
    for (int i = 0; i < 300; ++i) s.suffixes.push_back({text({A}) + std::to_string(i), 1});
    // Suffix 299 does exist, as the list now has 301, so this is no dangling index. The number is
    // simply too large for one byte, and cutting it down would name another suffix.
    s.stemSuffixes.push_back({0, 299, 1});
  });
}

}  // namespace
}  // namespace kavor

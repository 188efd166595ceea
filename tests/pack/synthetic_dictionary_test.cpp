#include "pack/synthetic_dictionary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_probe.h"
#include "pack/dictionary_writer.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

using Probe = PackedDictionaryProbe;

std::vector<uint8_t> bytesOf(const pack::SyntheticOptions& options) {
  return pack::packDictionary(pack::syntheticDictionary(options));
}

std::shared_ptr<const PackedDictionary> open(const std::vector<uint8_t>& bytes) {
  return PackedDictionary::open(ByteBuffer::copy(bytes));
}

pack::SyntheticOptions small(int64_t words, int64_t maxFollowers = 5000, uint32_t seed = 7) {
  pack::SyntheticOptions o;
  o.words = words;
  o.maxFollowers = maxFollowers;
  o.seed = seed;
  return o;
}

// The node the folded key reaches, following the probe's child lists.
std::optional<Probe::Node> nodeAt(const PackedDictionary& d, const std::u32string& folded) {
  int64_t at = 0;
  for (char32_t c : folded) {
    const auto n = Probe::node(d, at);
    const auto symbol = d.symbolOf().find(c);
    if (!n || symbol == d.symbolOf().end()) return std::nullopt;
    std::optional<int64_t> next;
    for (const auto& [s, child] : n->children) {
      if (s == symbol->second) next = child;
    }
    if (!next) return std::nullopt;
    at = *next;
  }
  return Probe::node(d, at);
}

TEST(SyntheticDictionary, OpensWithTheReaderWithTheRequestedWordsEachUnderItsOwnKey) {
  for (int64_t words : {1, 37, 2500}) {
    SCOPED_TRACE(words);
    const auto d = open(bytesOf(small(words)));
    ASSERT_EQ(d->wordCount(), words);
    for (int64_t id = 0; id < words; ++id) {
      const auto spelling = Probe::spelling(*d, id);
      ASSERT_TRUE(spelling && !spelling->empty()) << id;
      for (char32_t c : *spelling) ASSERT_TRUE(c >= 0x1820 && c <= 0x1842) << id;
      // No two words fold alike: the folded spelling leads to this very word.
      const auto node = nodeAt(*d, PackedDictionary::fold(*spelling));
      ASSERT_TRUE(node && node->word) << id;
      EXPECT_EQ(*node->word, id);
    }
  }
}

TEST(SyntheticDictionary, UnigramBytesFallWithTheRankAlongZipfsLaw) {
  const int64_t words = 3000;
  const auto d = open(bytesOf(small(words)));
  const double scale = d->scale();
  std::optional<uint8_t> before;
  for (int64_t id = 0; id < words; ++id) {
    const auto q = Probe::unigram(*d, id);
    ASSERT_TRUE(q);
    if (before) {
      ASSERT_LE(*q, *before) << id;
    }
    before = q;
  }
  // The top is not clipped at the byte's ceiling, and the word of rank r stands for about
  // top / r occurrences (up to the byte's rounding).
  EXPECT_LT(*Probe::unigram(*d, 0), 255);
  const double top = 10.0 * words;
  for (int64_t rank : {1, 2, 10, 100, 1000, 3000}) {
    const double stored = *Probe::unigram(*d, rank - 1) / scale;  // log2(count + 1)
    EXPECT_NEAR(stored, std::log2(top / static_cast<double>(rank) + 1), 0.5 / scale + 0.01) << rank;
  }
}

TEST(SyntheticDictionary, NextWordListsStayWithinTheBound) {
  struct Case {
    int64_t words;
    int64_t maxFollowers;
    size_t longest;  // the sentence start's and the top word's list
  };
  const Case cases[] = {{4000, 120, 120}, {400, 5000, 100}, {300, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const auto d = open(bytesOf(small(c.words, c.maxFollowers)));
    EXPECT_EQ(Probe::bigrams(*d, pack::kSentenceStart).size(), c.longest);
    EXPECT_EQ(Probe::bigrams(*d, 0).size(), c.longest);
    size_t previousSize = c.longest;
    for (int64_t id = 0; id < c.words; ++id) {
      const auto list = Probe::bigrams(*d, static_cast<uint32_t>(id));
      ASSERT_LE(list.size(), c.longest) << id;
      ASSERT_LE(list.size(), previousSize) << id;  // less frequent words have shorter lists
      previousSize = list.size();
      std::set<uint32_t> next;
      for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_LT(list[i].first, static_cast<uint32_t>(c.words));
        ASSERT_TRUE(next.insert(list[i].first).second) << "repeated next word after " << id;
        if (i > 0) {
          ASSERT_LE(list[i].second, list[i - 1].second) << "offered by count after " << id;
        }
      }
    }
  }
}

TEST(SyntheticDictionary, SuffixInventoryHasTheRequestedSizeAndStatistics) {
  auto options = small(500);
  options.suffixes = 150;
  const auto d = open(bytesOf(options));
  ASSERT_EQ(d->suffixTexts().size(), 150u);
  EXPECT_EQ(d->suffixLongest(), 2);  // single suffixes, then two-piece ones
  EXPECT_EQ(d->suffixID().size(), 150u);  // every text once
  std::optional<uint8_t> before;
  for (int64_t i = 0; i < 150; ++i) {
    const auto q = Probe::suffixGlobal(*d, i);
    ASSERT_TRUE(q && *q > 0);
    if (before) {
      ASSERT_LE(*q, *before);
    }
    before = q;
  }
  int64_t pairs = 0;
  for (int64_t p = 0; p < 150; ++p) {
    for (int64_t s = 0; s < 150; ++s) pairs += *Probe::suffixAfter(*d, p, s) > 0 ? 1 : 0;
  }
  EXPECT_GE(pairs, 150);  // every suffix is followed by at least one other
  const auto stem = Probe::stemSuffixes(*d, 0);
  EXPECT_FALSE(stem.empty());
  for (const auto& [suffix, q] : stem) EXPECT_GT(q, 0);

  options.suffixes = 0;
  EXPECT_TRUE(open(bytesOf(options))->suffixTexts().empty());
}

TEST(SyntheticDictionary, SameSeedGivesTheSameBytes) {
  const auto a = bytesOf(small(2000, 300, 11));
  EXPECT_EQ(a, bytesOf(small(2000, 300, 11)));
  EXPECT_NE(a, bytesOf(small(2000, 300, 12)));
}

TEST(SyntheticDictionary, TrainsOnAGivenWordList) {
  std::istringstream list(
      "# training words\n"
      "\u182A\u1820\u182F\t3\n"
      "\u182F\u1820\u182A\u1822\r\n"
      "\n"
      "\u1820\u182F\u1822\u182A\u1820\t12\n");
  auto options = small(60);
  options.letterWords = pack::readLetterWords(list);
  ASSERT_EQ(options.letterWords.size(), 3u);
  EXPECT_EQ(options.letterWords[0].count, 3u);
  EXPECT_EQ(options.letterWords[1].word, "\u182F\u1820\u182A\u1822");
  EXPECT_EQ(options.letterWords[1].count, 1u);

  const auto d = open(bytesOf(options));
  ASSERT_EQ(d->wordCount(), 60);
  const std::u32string letters = U"\u1820\u1822\u182A\u182F";
  for (int64_t id = 0; id < 60; ++id) {
    const auto spelling = Probe::spelling(*d, id);
    ASSERT_TRUE(spelling);
    for (char32_t c : *spelling) EXPECT_NE(letters.find(c), std::u32string::npos) << id;
  }
}

TEST(SyntheticDictionary, RefusesWhatItCannotMake) {
  std::istringstream oneLetter("\u1820\n");
  auto narrow = small(100);
  narrow.letterWords = pack::readLetterWords(oneLetter);  // gives A, AA, AAA, ... only

  auto tooManySuffixes = small(10);
  tooManySuffixes.suffixes = 100000;
  const pack::SyntheticOptions refused[] = {small(0), small(int64_t{1} << 24), small(10, -1), tooManySuffixes,
                                            narrow};
  for (const auto& options : refused) {
    EXPECT_THROW(pack::syntheticDictionary(options), pack::PackError) << options.words;
  }

  std::istringstream badCount("\u1820\tmany\n");
  EXPECT_THROW(pack::readLetterWords(badCount), pack::PackError);
}

}  // namespace
}  // namespace kavor

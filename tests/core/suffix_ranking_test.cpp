#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "core/resources/keystream.h"
#include "core/text/letters.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/personal/personal_counts.h"
#include "core/suffixes/suffix_ranking.h"
#include "pack/dictionary_source.h"
#include "pack/dictionary_writer.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using namespace letter;
using Strings = std::vector<std::string>;

std::string t(std::u32string scalars) { return fromScalars(scalars); }

const std::string kMvs = t({kMVS});
const std::string kBara = t({kBA, kA, kRA, kA});
const std::string kGala = t({kGA, kA, kLA, kA});
const std::string kYin = t({kYA, kI, kNA});
const std::string kYi = t({kYA, kI});
const std::string kDu = t({kDA, kU});
const std::string kAcha = t({kA, kCHA, kA});

double frequency(uint64_t n) { return std::exp2(pack::countByte(n, 16) / 16.0) - 1; }

// A dictionary whose suffix statistics favour different suffixes in each context: DU
// after the stem BARA, ACHA after the suffix DU, YI overall.
DictionaryBuilder statistics() {
  DictionaryBuilder b;
  b.word(kBara, 500)
      .word(kGala, 300)
      .suffix(kYin, 100)
      .suffix(kYi, 300)
      .suffix(kDu, 200)
      .suffix(kAcha, 50)
      .stemSuffix(kBara, kDu, 40)
      .stemSuffix(kBara, kYin, 5)
      .after(kDu, kAcha, 30)
      .after(kDu, kYi, 2)
      // Training words that bring U+180E into the alphabet, so that suffixes can be learnt.
      .letterWord(kBara + kMvs + kYin)
      .letterWord(kGala);
  return b;
}

TEST(PackedDictionarySuffixCounts, ReadsTheThreeTables) {
  auto d = statistics().build();
  const int64_t yin = d->suffixID().at(kYin), du = d->suffixID().at(kDu), acha = d->suffixID().at(kAcha);
  EXPECT_EQ(d->suffixGlobalCount(du), pack::countByte(200, 16));
  EXPECT_EQ(d->suffixAfterCount(du, acha), pack::countByte(30, 16));
  EXPECT_EQ(d->suffixAfterCount(acha, du), 0);
  EXPECT_EQ(d->suffixCounts(0), (std::map<int64_t, uint8_t>{{yin, pack::countByte(5, 16)}, {du, pack::countByte(40, 16)}}));
  EXPECT_EQ(d->firstSuffixes(0), (std::map<std::string, double>{{kYin, frequency(5)}, {kDu, frequency(40)}}));
  // A word without stem entries, and ids that name no word.
  EXPECT_TRUE(d->suffixCounts(1).empty());
  EXPECT_TRUE(d->firstSuffixes(1).empty());
  EXPECT_TRUE(d->suffixCounts(-1).empty());
  EXPECT_TRUE(d->suffixCounts(int64_t{1} << 32).empty());
  // Indices outside the inventory read as 0 rather than as bytes of the next table.
  EXPECT_EQ(d->suffixGlobalCount(4), 0);
  EXPECT_EQ(d->suffixAfterCount(du, 4), 0);
  EXPECT_EQ(d->suffixAfterCount(-1, du), 0);
}

TEST(PackedDictionarySuffixCounts, SuffixesWithTheSameTextAddUp) {
  // Two inventory entries share a text: the stem counts of both go to that text.
  pack::DictionarySource source;
  source.words = {{kBara, 10}};
  source.suffixes = {{kDu, 5}, {kYin, 5}, {kDu, 5}};
  source.stemSuffixes = {{0, 0, 7}, {0, 2, 3}, {0, 1, 1}};
  auto d = openDictionary(pack::packDictionary(source));
  EXPECT_EQ(d->suffixCounts(0).size(), 3u);
  const auto first = d->firstSuffixes(0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_DOUBLE_EQ(first.at(kDu), frequency(7) + frequency(3));
  EXPECT_DOUBLE_EQ(first.at(kYin), frequency(1));
}

// The stem table's entries of word 0 in the clear file: count 1, key 0, starts 0 and 2.
size_t stemEntries(const std::vector<uint8_t>& clear) {
  const uint8_t pattern[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  auto at = std::search(clear.begin() + 32, clear.end(), std::begin(pattern), std::end(pattern));
  EXPECT_NE(at, clear.end());
  EXPECT_EQ(std::search(at + 1, clear.end(), std::begin(pattern), std::end(pattern)), clear.end());
  return static_cast<size_t>(at - clear.begin()) + sizeof pattern;
}

std::shared_ptr<const PackedDictionary> withFirstStemEntryIndex(uint8_t index) {
  auto bytes = DictionaryBuilder().word(kBara, 10).suffix(kYin, 5).suffix(kDu, 5).stemSuffix(kBara, kYin, 7).stemSuffix(kBara, kDu, 3).bytes();
  const uint32_t mask = keystreamMask(bytes[16] | (bytes[17] << 8) | (bytes[18] << 16) | (uint32_t{bytes[19]} << 24));
  scrambleBytes(bytes.data(), bytes.size(), mask);
  const size_t entries = stemEntries(bytes);
  EXPECT_EQ(bytes[entries], 0);  // YIN comes first
  bytes[entries] = index;
  scrambleBytes(bytes.data(), bytes.size(), mask);
  return openDictionary(bytes);
}

TEST(PackedDictionarySuffixCounts, EntriesOutsideTheInventoryAreSkippedAndLaterEntriesWin) {
  const uint8_t yin = pack::countByte(7, 16), du = pack::countByte(3, 16);
  EXPECT_EQ(withFirstStemEntryIndex(0)->suffixCounts(0), (std::map<int64_t, uint8_t>{{0, yin}, {1, du}}));
  for (uint8_t outside : {uint8_t{2}, uint8_t{255}})
    EXPECT_EQ(withFirstStemEntryIndex(outside)->suffixCounts(0), (std::map<int64_t, uint8_t>{{1, du}})) << int{outside};
  // Both entries name DU: the later count replaces the earlier one.
  EXPECT_EQ(withFirstStemEntryIndex(1)->suffixCounts(0), (std::map<int64_t, uint8_t>{{1, du}}));
}

const Strings kCandidates = {kYin, kYi, kDu, kAcha};

TEST(PackedDictionaryRankSuffixes, RanksByTheContextThenByTheOverallCount) {
  auto d = statistics().build();
  struct Case {
    const char* name;
    std::string before;
    Strings expected;
  };
  const Case cases[] = {
      // After the stem: DU (40) and YIN (5) by their stem counts; the others, with no stem
      // count, by their share of the overall counts (YI before ACHA).
      {"stem", kBara, {kDu, kYin, kYi, kAcha}},
      {"stem and a space", kBara + " ", {kDu, kYin, kYi, kAcha}},
      // After the suffix DU: ACHA (30), YI (2), then by overall counts.
      {"suffix", kBara + kMvs + kDu, {kAcha, kYi, kDu, kYin}},
      // A stem that is no word: only the overall counts.
      {"unknown stem", t({kSA, kA, kRA, kA}), {kYi, kDu, kYin, kAcha}},
      {"no word", "123", {kYi, kDu, kYin, kAcha}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SuffixRanking(*d).rank(kCandidates, c.before, nullptr), c.expected) << c.name;
    // The dictionary's own operation gives the same.
    EXPECT_EQ(d->rankSuffixes(kCandidates, c.before, nullptr), c.expected) << c.name;
  }
}

TEST(PackedDictionaryRankSuffixes, WithoutCountsKeepsTheInputOrder) {
  // No suffix statistics at all, and candidates the inventory does not know.
  auto d = DictionaryBuilder().word(kBara, 10).suffix(kYin, 0).suffix(kDu, 0).build();
  PersonalCounts personal(std::nullopt);
  const Strings reversed = {kAcha, kDu, kYi, kYin};
  EXPECT_EQ(SuffixRanking(*d).rank(kCandidates, kBara, nullptr), kCandidates);
  EXPECT_EQ(SuffixRanking(*d).rank(reversed, kBara, &personal), reversed);
  EXPECT_TRUE(SuffixRanking(*d).rank({}, kBara, &personal).empty());
}

TEST(PackedDictionaryRankSuffixes, PersonalCountsOutrankTheDictionary) {
  auto d = statistics().build();
  PersonalCounts personal(std::nullopt);
  // Written three times after BARA: 8 × 3 = 24 occurrences after the stem, below DU's 40.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(personal.learn(kBara + kMvs + kAcha, *d));
  EXPECT_EQ(SuffixRanking(*d).rank(kCandidates, kBara, &personal), (Strings{kDu, kAcha, kYin, kYi}));
  // Seven times: 56 beats 40.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(personal.learn(kBara + kMvs + kAcha, *d));
  EXPECT_EQ(SuffixRanking(*d).rank(kCandidates, kBara, &personal), (Strings{kAcha, kDu, kYin, kYi}));
  // Counted after the stem BARA only: after GALA the user's writing shows only in the
  // overall count, where ACHA's 50 + 56 now passes YIN's 100.
  EXPECT_EQ(SuffixRanking(*d).rank(kCandidates, kGala, &personal), (Strings{kYi, kDu, kAcha, kYin}));
  EXPECT_EQ(SuffixRanking(*d).rank(kCandidates, kGala, nullptr), (Strings{kYi, kDu, kYin, kAcha}));
}

TEST(PackedDictionaryRankSuffixes, AfterASuffixUsesThePersonalCountsOfThatSuffix) {
  auto d = statistics().build();
  PersonalCounts personal(std::nullopt);
  // YIN written after DU five times: 40 beats ACHA's 30 in the after-matrix.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(personal.learn(kGala + kMvs + kDu + kMvs + kYin, *d));
  EXPECT_EQ(SuffixRanking(*d).rank(kCandidates, kBara + kMvs + kDu, &personal), (Strings{kYin, kAcha, kYi, kDu}));
}

TEST(PackedDictionaryRankSuffixes, AnUnknownCandidateScoresOnlyItsPersonalCounts) {
  auto d = statistics().build();
  const std::string unknown = t({kLA, kA});
  TempHome home;
  const auto file = home.path() / "personal.txt";
  const std::string stemKey = PersonalCounts::string(PackedDictionary::fold(toScalars(kBara)));
  std::ofstream(file, std::ios::binary) << "kavor-personal\t1\n"
                                        << "s\ts\x1F" << stemKey << "\x1F" << unknown << "\t6\n"
                                        << "s\tg\x1F" << unknown << "\t6\n";
  PersonalCounts personal(file);
  const Strings candidates = {unknown, kYin, kYi, kDu, kAcha};
  // 8 × 6 = 48 after the stem: ahead of DU's 40.
  EXPECT_EQ(SuffixRanking(*d).rank(candidates, kBara, &personal), (Strings{unknown, kDu, kYin, kYi, kAcha}));
  // Without the personal counts it has no score at all and comes last.
  EXPECT_EQ(SuffixRanking(*d).rank(candidates, kBara, nullptr), (Strings{kDu, kYin, kYi, kAcha, unknown}));
}

}  // namespace
}  // namespace kavor

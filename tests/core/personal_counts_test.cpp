#include "core/personal/personal_counts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/ipc/byte_buffer.h"
#include "platform/system/log.h"
#include "platform/files/paths.h"
#include "platform/text/text.h"
#include "support/blocked_places.h"
#include "support/dictionary_builder.h"
#include "support/no_open_files.h"
#include "support/small_file_limit.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using Context = PersonalCounts::SuffixContext;

const std::string kMori = "\u182E\u1823\u1837\u1822";
const std::string kGar = "\u182D\u1820\u1837";
const std::string kNvs = "\u180E";
const std::string kYin = "\u1836\u1822\u1828";
const std::string kDu = "\u1833\u1824";
const std::string kBan = "\u182A\u1820\u1828";
const std::string kUs = "\x1F";

const PackedDictionary& dictionary() {
  static const auto d = DictionaryBuilder()
                            .word(kMori, 100)
                            .word(kGar, 50)
                            .suffix(kYin, 40)
                            .suffix(kDu, 30)
                            .suffix(kBan, 20)
                            // Training words that bring U+180E into the alphabet.
                            .letterWord(kMori + kNvs + kYin)
                            .letterWord(kGar + "\u180B")
                            .build();
  return *d;
}

// The word key of a stem as the store makes it.
std::string keyOf(const std::string& stem) { return PersonalCounts::string(PackedDictionary::fold(toScalars(stem))); }

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class PersonalCountsFile : public ::testing::Test {
 protected:
  void TearDown() override { setLogSinkForTesting({}); }
  fs::path file() const { return home.path() / "support" / "personal.txt"; }
  TempHome home;
};

// ---- Learning ----

TEST(PersonalCounts, LearnCountsWordPairAndSuffixKeys) {
  PersonalCounts counts(std::nullopt);
  const std::string mori = keyOf(kMori);
  const std::string gar = keyOf(kGar);
  const auto learned = counts.learn(kGar + " " + kMori + kNvs + kDu + kNvs + kBan, dictionary());
  ASSERT_TRUE(learned);
  EXPECT_EQ(learned->word, mori);
  EXPECT_EQ(learned->pair, gar + kUs + mori);
  const std::vector<std::string> suffixes = {
      PersonalCounts::key(kDu, Context::stem(mori)), PersonalCounts::key(kDu, Context::global()),
      PersonalCounts::key(kBan, Context::after(kDu)), PersonalCounts::key(kBan, Context::global())};
  EXPECT_EQ(learned->suffixes, suffixes);
  EXPECT_EQ(suffixes[0], "s" + kUs + mori + kUs + kDu);
  EXPECT_EQ(suffixes[2], "a" + kUs + kDu + kUs + kBan);
  EXPECT_EQ(suffixes[3], "g" + kUs + kBan);

  EXPECT_EQ(counts.word(mori), (PersonalCounts::Word{1, kMori}));
  EXPECT_EQ(counts.followers(gar), (std::unordered_map<std::string, int64_t>{{mori, 1}}));
  EXPECT_EQ(counts.pairCount(), 1);
  EXPECT_EQ(counts.suffixCount(kDu, Context::stem(mori)), 1);
  EXPECT_EQ(counts.suffixCount(kBan, Context::after(kDu)), 1);
  EXPECT_EQ(counts.suffixCount(kBan, Context::global()), 1);
  EXPECT_EQ(counts.suffixCount(kYin, Context::global()), 0);
  EXPECT_EQ(counts.suffixCount(kBan, Context::stem(mori)), 0);
  EXPECT_TRUE(counts.dirty());
  EXPECT_EQ(counts.unsaved(), 1);
}

TEST(PersonalCounts, PairDependsOnWhatStandsBefore) {
  const std::string mori = keyOf(kMori);
  struct Case {
    std::string text;
    std::optional<std::string> pair;
  };
  const Case cases[] = {
      {kMori, "" + kUs + mori},                      // the first word of the text
      {kGar + ". " + kMori, "" + kUs + mori},         // after a sentence end
      {kGar + "\u1803 " + kMori, "" + kUs + mori},    // after the script's full stop
      {kGar + ", " + kMori, std::nullopt},            // after a comma
      {"42 " + kMori, std::nullopt},                  // after a digit
      {kGar + " (" + kMori, keyOf(kGar) + kUs + mori},  // brackets are passed over
  };
  for (const Case& c : cases) {
    PersonalCounts counts(std::nullopt);
    const auto learned = counts.learn(c.text, dictionary());
    ASSERT_TRUE(learned) << c.text;
    EXPECT_EQ(learned->pair, c.pair) << c.text;
    EXPECT_EQ(counts.pairCount(), c.pair ? 1 : 0) << c.text;
  }
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(PersonalCounts, LearnRefusesWhatItCannotCount) {
  const std::string cases[] = {
      "",
      kMori + " ",
      kMori + ",",
      kMori + "\u1803",
      "\u180B\u180C",           // selectors only, no letter
      kMori + "\u1840",          // a letter the alphabet lacks
      repeated("\u1820", 33),    // too long
      "abc",
  };
  for (const std::string& text : cases) {
    PersonalCounts counts(std::nullopt);
    EXPECT_FALSE(counts.learn(text, dictionary())) << text;
    EXPECT_FALSE(counts.dirty());
    EXPECT_EQ(counts.unsaved(), 0);
    EXPECT_TRUE(counts.wordTable().empty());
  }
  PersonalCounts counts(std::nullopt);
  EXPECT_TRUE(counts.learn(repeated("\u1820", 32), dictionary()));
}

TEST(PersonalCounts, LearnLooksOnlyAtTheLast256Scalars) {
  PersonalCounts counts(std::nullopt);
  // The word before is cut off by the window: what remains before the word is spaces.
  std::string text = kGar;
  for (int i = 0; i < 252; ++i) text += " ";
  const auto learned = counts.learn(text + kMori, dictionary());
  ASSERT_TRUE(learned);
  EXPECT_EQ(learned->pair, "" + kUs + keyOf(kMori));
}

TEST(PersonalCounts, LatestSpellingWins) {
  PersonalCounts counts(std::nullopt);
  const std::string dotted = kMori + "\u180B";
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  ASSERT_TRUE(counts.learn(dotted, dictionary()));
  EXPECT_EQ(counts.word(keyOf(kMori)), (PersonalCounts::Word{2, dotted}));
}

TEST(PersonalCounts, UnlearnAndLearnAgain) {
  PersonalCounts counts(std::nullopt);
  const std::string mori = keyOf(kMori);
  const auto first = counts.learn(kMori + kNvs + kYin, dictionary());
  const auto second = counts.learn(kMori + kNvs + kYin, dictionary());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(counts.words({mori}).size(), 1u);  // builds the index

  counts.unlearn(*second);
  EXPECT_EQ(counts.word(mori)->count, 1);
  EXPECT_EQ(counts.followers("").at(mori), 1);
  EXPECT_EQ(counts.pairCount(), 1);
  EXPECT_EQ(counts.suffixCount(kYin, Context::stem(mori)), 1);

  counts.unlearn(*first);
  EXPECT_FALSE(counts.word(mori));
  EXPECT_TRUE(counts.words({mori}).empty());
  EXPECT_TRUE(counts.pairTable().empty());
  EXPECT_EQ(counts.pairCount(), 0);
  EXPECT_TRUE(counts.suffixTable().empty());
  EXPECT_EQ(counts.unsaved(), 2);

  // Taking back what is no longer counted changes nothing but still marks the store.
  counts.unlearn(*first);
  EXPECT_EQ(counts.pairCount(), 0);
  EXPECT_TRUE(counts.dirty());

  // Learned again, the word comes back in the index and with its sentence-start pair.
  ASSERT_TRUE(counts.learn(kMori + kNvs + kYin, dictionary()));
  EXPECT_EQ(counts.words({mori}).size(), 1u);
  EXPECT_EQ(counts.followers("").at(mori), 1);
  EXPECT_EQ(counts.pairCount(), 1);
}

// Entries that left the tables lend their room to new ones: a new entry must carry nothing
// of the one it replaces (count, spelling, followers, key length).
TEST(PersonalCounts, NewEntriesAfterUnlearnCarryNothingOfTheOldOnes) {
  PersonalCounts counts(std::nullopt);
  // A long word with suffixes, after a word: every table gets entries with long keys.
  const auto first = counts.learn(kGar + " " + kMori + kNvs + kYin + kNvs + kDu, dictionary());
  ASSERT_TRUE(first);
  counts.unlearn(*first);
  ASSERT_TRUE(counts.wordTable().empty() && counts.pairTable().empty() && counts.suffixTable().empty());

  // Shorter keys, another context, fewer suffixes.
  const std::string gar = keyOf(kGar);
  ASSERT_TRUE(counts.learn(kGar + kNvs + kBan, dictionary()));
  EXPECT_EQ(counts.wordTable(), (PersonalCounts::WordTable{{gar, {1, kGar}}}));
  EXPECT_EQ(counts.pairTable(), (PersonalCounts::PairTable{{"", {{gar, 1}}}}));
  EXPECT_EQ(counts.pairCount(), 1);
  EXPECT_EQ(counts.suffixTable(), (PersonalCounts::SuffixTable{{PersonalCounts::key(kBan, Context::stem(gar)), 1},
                                                               {PersonalCounts::key(kBan, Context::global()), 1}}));
  // Longer keys again, into the room of shorter ones.
  ASSERT_TRUE(counts.learn(kGar + " " + kMori + kNvs + kYin + kNvs + kDu, dictionary()));
  const std::string mori = keyOf(kMori);
  EXPECT_EQ(counts.wordTable(), (PersonalCounts::WordTable{{gar, {1, kGar}}, {mori, {1, kMori}}}));
  EXPECT_EQ(counts.pairTable(), (PersonalCounts::PairTable{{"", {{gar, 1}}}, {gar, {{mori, 1}}}}));
  EXPECT_EQ(counts.suffixTable(), (PersonalCounts::SuffixTable{{PersonalCounts::key(kBan, Context::stem(gar)), 1},
                                                               {PersonalCounts::key(kBan, Context::global()), 1},
                                                               {PersonalCounts::key(kYin, Context::stem(mori)), 1},
                                                               {PersonalCounts::key(kYin, Context::global()), 1},
                                                               {PersonalCounts::key(kDu, Context::after(kYin)), 1},
                                                               {PersonalCounts::key(kDu, Context::global()), 1}}));
  EXPECT_EQ(counts.words({mori, gar}).size(), 2u);
}

TEST(PersonalCounts, FirstWordsWithManyFollowersCountEachOfThemAlsoAfterForgetting) {
  // Three-letter words of the dictionary's letters (none ends in a suffix), each after the
  // same two first words in turn: far more followers than a new first word has room for
  // at first, so that both tables outgrow their room several times, the second into room
  // the first left.
  const std::u32string letters = U"\u182E\u1823\u1837\u1822\u182D\u1820";
  std::vector<std::string> words;
  std::set<std::string> keys;
  for (char32_t a : letters)
    for (char32_t b : letters)
      for (char32_t c : letters) {
        const std::string w = fromScalars(std::u32string{a, b, c});
        if (keys.insert(keyOf(w)).second) words.push_back(w);
      }
  ASSERT_GT(words.size(), 100u);
  // The tables grow before the store's room is made, and (awaited) into it.
  for (const bool awaited : {false, true}) {
    PersonalCounts counts(std::nullopt);
    for (int round = 0; round < 2; ++round) {
      if (awaited) {
        ASSERT_TRUE(counts.learn(kGar, dictionary()));
        counts.awaitRoom();
      }
      for (int times = 1; times <= 2; ++times) {
        for (const std::string& w : words) {
          ASSERT_TRUE(counts.learn(kMori + " " + w, dictionary()));
          ASSERT_TRUE(counts.learn(kGar + " " + w, dictionary()));
        }
        for (const std::string& first : {kMori, kGar}) {
          const auto followers = counts.followers(keyOf(first));
          ASSERT_EQ(followers.size(), words.size());
          for (const std::string& w : words) EXPECT_EQ(followers.at(keyOf(w)), times) << round << awaited;
        }
        EXPECT_EQ(counts.word(keyOf(words.back()))->count, 2 * times);
        EXPECT_EQ(counts.pairCount(), static_cast<int64_t>(2 * words.size()) + (awaited ? 1 : 0));
      }
      // Forgetting drops the room the tables were given; learning gives it again.
      counts.forget();
      EXPECT_TRUE(counts.wordTable().empty());
      EXPECT_TRUE(counts.pairTable().empty());
    }
  }
}

TEST(PersonalCounts, UnlearnTakesARepeatedSuffixKeyBackOncePerOccurrence) {
  PersonalCounts counts(std::nullopt);
  const std::string g = PersonalCounts::key(kDu, Context::global());
  ASSERT_TRUE(counts.learn(kMori + kNvs + kDu + kNvs + kDu, dictionary()));
  EXPECT_EQ(counts.suffixTable().at(g), 2);
  counts.unlearn({keyOf(kMori), std::nullopt, {g, g}});
  EXPECT_FALSE(counts.suffixTable().count(g));
  // A malformed pair is ignored.
  counts.unlearn({"", "no separator", {}});
  EXPECT_EQ(counts.pairCount(), 1);
}

// ---- Pruning at the limits ----

TEST_F(PersonalCountsFile, HalvingTheWordsAtTheLimit) {
  std::ostringstream text;
  text << "kavor-personal\t1\nw\ta\t1\ta\nw\tb\t2\tb\nw\tc\t5\tc\n";
  for (int i = 0; i < 4997; ++i) text << "w\tfill" << i << "\t1\tx\n";
  writeText(file(), text.str());
  PersonalCounts counts(file());
  EXPECT_EQ(counts.words({"c"}).size(), 1u);  // builds the index before pruning
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  EXPECT_EQ(counts.wordTable().size(), 3u);
  EXPECT_FALSE(counts.word("a"));
  EXPECT_EQ(counts.word("b")->count, 1);
  EXPECT_EQ(counts.word("c")->count, 2);
  EXPECT_EQ(counts.word(keyOf(kMori)), (PersonalCounts::Word{1, kMori}));
  // The index is rebuilt from what is left.
  EXPECT_EQ(counts.words({keyOf(kMori)}).size(), 1u);
  EXPECT_TRUE(counts.words({"a"}).empty());
}

TEST_F(PersonalCountsFile, HalvingWithNothingToDropGrowsPastTheLimit) {
  std::ostringstream text;
  for (int i = 0; i < 5000; ++i) text << "w\tk" << i << "\t4\tx\n";
  writeText(file(), text.str());
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  EXPECT_EQ(counts.wordTable().size(), 5001u);
  EXPECT_EQ(counts.word("k0")->count, 2);
  ASSERT_TRUE(counts.learn(kGar, dictionary()));
  EXPECT_EQ(counts.wordTable().size(), 5001u);  // halved again: the counts of 1 drop out
  EXPECT_EQ(counts.word("k0")->count, 1);
  EXPECT_FALSE(counts.word(keyOf(kMori)));
}

TEST_F(PersonalCountsFile, HalvingThePairsRecountsThem) {
  std::ostringstream text;
  text << "p\tlonely\tx\t1\np\tlonely\ty\t1\np\tkept\tx\t3\np\tkept\ty\t1\n";
  for (int i = 0; i < 4996; ++i) text << "p\tf" << i << "\ts\t" << (i % 2 ? 1 : 6) << "\n";
  writeText(file(), text.str());
  PersonalCounts counts(file());
  counts.loadIfNeeded();
  ASSERT_EQ(counts.pairCount(), 5000);
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  int64_t left = 0;
  for (const auto& [first, inner] : counts.pairTable()) left += static_cast<int64_t>(inner.size());
  EXPECT_EQ(counts.pairCount(), left);
  EXPECT_EQ(left, 1 + 2498 + 1);
  EXPECT_FALSE(counts.pairTable().count("lonely"));
  EXPECT_EQ(counts.followers("kept"), (std::unordered_map<std::string, int64_t>{{"x", 1}}));
  EXPECT_EQ(counts.followers(""), (std::unordered_map<std::string, int64_t>{{keyOf(kMori), 1}}));
  // Pairs after a new first word, made after the halving.
  ASSERT_TRUE(counts.learn(kMori + " " + kGar, dictionary()));
  EXPECT_EQ(counts.followers(keyOf(kMori)), (std::unordered_map<std::string, int64_t>{{keyOf(kGar), 1}}));
  EXPECT_EQ(counts.pairCount(), left + 1);
}

TEST_F(PersonalCountsFile, HalvingTheSuffixes) {
  std::ostringstream text;
  text << "s\tkeep\t7\n";
  for (int i = 0; i < 4999; ++i) text << "s\tg" << kUs << i << "\t1\n";
  writeText(file(), text.str());
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kMori + kNvs + kYin, dictionary()));
  EXPECT_EQ(counts.suffixTable(),
            (PersonalCounts::SuffixTable{{"keep", 3},
                                         {PersonalCounts::key(kYin, Context::stem(keyOf(kMori))), 1},
                                         {PersonalCounts::key(kYin, Context::global()), 1}}));
}

// ---- Teaching ----

TEST(PersonalCounts, Teach) {
  PersonalCounts counts(std::nullopt);
  const std::string mori = keyOf(kMori);
  for (int i = 0; i < 5; ++i) counts.learn(kMori, dictionary());
  const int64_t unsaved = counts.unsaved();
  EXPECT_TRUE(counts.teach(kMori, dictionary(), 3));
  EXPECT_EQ(counts.word(mori)->count, 5);
  EXPECT_EQ(counts.unsaved(), unsaved);

  // Taken after normalisation: the leading U+180E dropped, U+202F read as U+180E, so the
  // suffix is split off and only the stem is counted.
  EXPECT_TRUE(counts.teach(kNvs + kGar + "\u202F" + kYin, dictionary(), 3));
  EXPECT_EQ(counts.word(keyOf(kGar)), (PersonalCounts::Word{3, kGar}));
  EXPECT_EQ(counts.suffixCount(kYin, Context::global()), 0);

  for (const std::string& refused : {std::string("mori"), std::string(), kNvs, kMori + " " + kGar, kMori + "\u1840"})
    EXPECT_FALSE(counts.teach(refused, dictionary(), 3)) << refused;
  EXPECT_EQ(counts.wordTable().size(), 2u);
}

// ---- Queries ----

TEST_F(PersonalCountsFile, Queries) {
  writeText(file(), "w\tx\t3\tX\nw\ta\t3\tA\nw\tb\t5\tB\nw\tab\t1\tAB\np\tq\tr\t2\n");
  PersonalCounts counts(file());
  const auto top = counts.topWords(2);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0].first, "b");
  EXPECT_EQ(top[1].first, "a");
  EXPECT_EQ(counts.topWords(10).size(), 4u);
  EXPECT_TRUE(counts.topWords(0).empty());

  EXPECT_EQ(counts.learnt(3), (std::unordered_set<std::string>{"x", "a", "b"}));

  EXPECT_TRUE(counts.knows("x"));
  EXPECT_TRUE(counts.knows("q"));
  EXPECT_TRUE(counts.knows("r"));
  EXPECT_FALSE(counts.knows("z"));
  EXPECT_FALSE(counts.knows(""));

  auto found = counts.words({"a", "b", ""});
  std::multiset<std::string> keys;
  for (const auto& e : found) keys.insert(e.first);
  EXPECT_EQ(keys, (std::multiset<std::string>{"a", "ab", "b"}));
  EXPECT_EQ(counts.words({"ab", "a"}).size(), 3u);  // "ab" matches both prefixes
  EXPECT_TRUE(counts.followers("zz").empty());
}

// The most counted words against a full sort of the table, on a table with many equal
// counts (ties go by key).
TEST_F(PersonalCountsFile, TopWordsAgreeWithAFullSort) {
  std::mt19937 rng(5);
  std::string text;
  for (int i = 0; i < 400; ++i) {
    const std::string key = "k" + std::to_string(rng() % 100000);
    text += "w\t" + key + "\t" + std::to_string(1 + rng() % 6) + "\t" + key + "\n";
  }
  writeText(file(), text);
  PersonalCounts counts(file());
  counts.loadIfNeeded();
  ASSERT_GT(counts.wordTable().size(), 300u);
  std::vector<PersonalCounts::Entry> all(counts.wordTable().begin(), counts.wordTable().end());
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.second.count != b.second.count ? a.second.count > b.second.count : a.first < b.first;
  });
  const std::vector<size_t> asked{1, 3, 7, 16, 17, 50, all.size(), all.size() + 5};
  for (size_t n : asked) {
    const std::vector<PersonalCounts::Entry> expected(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())));
    EXPECT_EQ(counts.topWords(static_cast<int64_t>(n)), expected) << n;
  }
}

// The most counted words are kept between calls and moved up as learning raises a count:
// through learns (new words and old), unlearns, teaches and a halving of the table they
// stay what a full sort of the table gives.
TEST_F(PersonalCountsFile, TopWordsStayRightWhileTheTableChanges) {
  std::ostringstream text;
  // Near the limit, so that new words soon halve the table; few counts, many ties.
  for (int i = 0; i < 4990; ++i) text << "w\tk" << i << "\t" << 1 + i % 3 << "\tx\n";
  writeText(file(), text.str());
  PersonalCounts counts(file());
  auto expectTop = [&counts](int64_t n, int step) {
    std::vector<PersonalCounts::Entry> all(counts.wordTable().begin(), counts.wordTable().end());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      return a.second.count != b.second.count ? a.second.count > b.second.count : a.first < b.first;
    });
    all.resize(std::min(all.size(), static_cast<size_t>(n)));
    EXPECT_EQ(counts.topWords(n), all) << "step " << step << ", n " << n;
  };
  const std::vector<std::string> pieces{kMori, kGar, kYin, kDu, kBan};
  std::mt19937 rng(11);
  std::vector<PersonalCounts::Learned> learned;
  for (int step = 0; step < 400; ++step) {
    const int what = static_cast<int>(rng() % 10);
    std::string word;
    for (size_t n = 1 + rng() % 3; n > 0; --n) word += pieces[rng() % pieces.size()];
    if (what < 7) {
      if (auto l = counts.learn(word, dictionary())) learned.push_back(*l);
    } else if (what == 7 && !learned.empty()) {
      counts.unlearn(learned.back());
      learned.pop_back();
    } else if (what == 8) {
      counts.teach(word, dictionary(), 1 + static_cast<int64_t>(rng() % 6));
    }
    expectTop(step % 25 == 24 ? 20 : 3, step);
  }
  EXPECT_GT(counts.wordTable().size(), 0u);
}

TEST_F(PersonalCountsFile, EmptyPrefixFindsOnlyAnEmptyKey) {
  writeText(file(), "w\t\t2\tnothing\nw\ta\t1\ta\n");
  PersonalCounts counts(file());
  const auto found = counts.words({""});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].first, "");
}

// ---- The file ----

TEST_F(PersonalCountsFile, ParsesTheFileLineByLine) {
  writeText(file(),
            "kavor-personal\t1\n"
            "w\tk1\t0\tzero\n"           // below 1
            "w\tk2\t+4\tplus\n"          // a plus sign is allowed
            "w\tk3\t-4\tminus\n"
            "w\tk4\t 4\tblank\n"
            "w\tk5\t4x\tjunk\n"
            "w\tk6\t3\n"                 // three fields
            "w\tk7\t3\ta\tb\n"           // five fields
            "w\tk8\t9223372036854775808\ttoo big\n"
            "w\tk9\t9223372036854775807\tlargest\n"
            "w\tk2\t6\tlater\n"          // a later line replaces
            "\n\n"
            "x\tk10\t1\ty\n"
            "p\t\tk2\t2\n"               // a sentence-start pair
            "p\tk2\tk9\t3\n"
            "p\tk2\tk9\t5\n"             // the same pair again: the later count, counted once
            "p\tk2\tk9\n"
            "s\tg" + kUs + "x\t7\n"
            "s\tg" + kUs + "y\t7\textra\n"
            "s\tg" + kUs + "z\t\n");
  PersonalCounts counts(file());
  EXPECT_EQ(counts.topWords(100).size(), 2u);
  EXPECT_EQ(counts.word("k2"), (PersonalCounts::Word{6, "later"}));
  EXPECT_EQ(counts.word("k9"), (PersonalCounts::Word{PersonalCounts::countCeiling, "largest"}));
  EXPECT_EQ(counts.pairTable(), (PersonalCounts::PairTable{{"", {{"k2", 2}}}, {"k2", {{"k9", 5}}}}));
  EXPECT_EQ(counts.pairCount(), 2);
  EXPECT_EQ(counts.suffixTable(), (PersonalCounts::SuffixTable{{"g" + kUs + "x", 7}}));
}

TEST_F(PersonalCountsFile, CountsAreClampedAndAdditionsSaturate) {
  writeText(file(), "w\t" + keyOf(kMori) + "\t99999999999999999\tm\np\t\t" + keyOf(kMori) + "\t4294967296\n");
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  EXPECT_EQ(counts.word(keyOf(kMori))->count, PersonalCounts::countCeiling);
  EXPECT_EQ(counts.followers("").at(keyOf(kMori)), PersonalCounts::countCeiling);
  EXPECT_TRUE(counts.teach(kGar, dictionary(), INT64_MAX));
  EXPECT_EQ(counts.word(keyOf(kGar))->count, PersonalCounts::countCeiling);
}

TEST_F(PersonalCountsFile, SaveAndReloadGiveEqualTables) {
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kMori + kNvs + kDu + kNvs + kBan, dictionary()));
  ASSERT_TRUE(counts.learn(kMori + " " + kGar + kNvs + kYin, dictionary()));
  ASSERT_TRUE(counts.learn(kGar + ", " + kMori, dictionary()));
  ASSERT_TRUE(counts.teach(kGar + "\u180B", dictionary(), 4));
  counts.save();
  EXPECT_FALSE(counts.dirty());
  EXPECT_EQ(counts.unsaved(), 0);
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const std::string text = *readFile(file());
  EXPECT_EQ(text.rfind("kavor-personal\t1\n", 0), 0u);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("\np\t\t" + keyOf(kMori) + "\t1"), std::string::npos);

  PersonalCounts again(file());
  again.loadIfNeeded();
  EXPECT_EQ(again.wordTable(), counts.wordTable());
  EXPECT_EQ(again.pairTable(), counts.pairTable());
  EXPECT_EQ(again.suffixTable(), counts.suffixTable());
  EXPECT_EQ(again.pairCount(), counts.pairCount());
}

TEST_F(PersonalCountsFile, SaveWithoutChangesWritesNothing) {
  PersonalCounts counts(file());
  counts.loadIfNeeded();
  counts.save();
  EXPECT_FALSE(fs::exists(file().parent_path()));
  PersonalCounts memory(std::nullopt);
  ASSERT_TRUE(memory.learn(kMori, dictionary()));
  memory.save();
  EXPECT_TRUE(memory.dirty());
}

TEST_F(PersonalCountsFile, AFailedSaveKeepsTheOldFileAndStaysDirty) {
  writeText(file(), "kavor-personal\t1\nw\told\t2\told");
  PersonalCounts counts(file());
  // Enough to be cut off by a small file-size limit.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(counts.learn(kMori, dictionary()));
  ASSERT_TRUE(counts.teach(kGar, dictionary(), 1));

  {
    SmallFileLimit limit;
    counts.save();
  }

  EXPECT_TRUE(counts.dirty());
  EXPECT_EQ(counts.unsaved(), 200);
  EXPECT_EQ(*readFile(file()), "kavor-personal\t1\nw\told\t2\told");
  std::vector<fs::path> left;
  // Nothing but the file and the lock file that saves share.
  for (const auto& entry : fs::directory_iterator(file().parent_path()))
    if (entry.path().filename() != ".personal.txt.lock") left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{file()});

  counts.save();  // tried again
  EXPECT_FALSE(counts.dirty());
  PersonalCounts again(file());
  EXPECT_EQ(again.word("old")->count, 2);
  EXPECT_EQ(again.word(keyOf(kMori))->count, 200);
}

TEST_F(PersonalCountsFile, SavingInTheBackgroundWritesWhatSaveWrites) {
  const fs::path other = home.path() / "other" / "personal.txt";
  PersonalCounts counts(file());
  PersonalCounts same(other);
  for (PersonalCounts* c : {&counts, &same}) {
    ASSERT_TRUE(c->learn(kMori + kNvs + kDu + kNvs + kBan, dictionary()));
    ASSERT_TRUE(c->learn(kMori + " " + kGar + kNvs + kYin, dictionary()));
    ASSERT_TRUE(c->teach(kGar + "\u180B", dictionary(), 4));
  }
  counts.saveInBackground();
  // Saved as far as the store is concerned at once.
  EXPECT_FALSE(counts.dirty());
  EXPECT_EQ(counts.unsaved(), 0);
  same.save();
  counts.save();  // waits for the write; nothing is left to save
  EXPECT_FALSE(counts.dirty());
  EXPECT_EQ(*readFile(file()), *readFile(other));
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PersonalCountsFile, AFailedBackgroundWriteLeavesTheStoreUnsaved) {
  writeText(file(), "kavor-personal\t1\nw\told\t2\told");
  PersonalCounts counts(file());
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(counts.learn(kMori, dictionary()));

  {
    SmallFileLimit limit;
    counts.saveInBackground();
    EXPECT_EQ(counts.unsaved(), 0);
    // Waits for the failed write (the learns it was to keep count as unsaved again) and
    // fails as well.
    counts.save();
  }

  EXPECT_TRUE(counts.dirty());
  EXPECT_EQ(counts.unsaved(), 200);
  EXPECT_EQ(*readFile(file()), "kavor-personal\t1\nw\told\t2\told");
  ASSERT_TRUE(counts.learn(kGar, dictionary()));
  EXPECT_EQ(counts.unsaved(), 201);
  counts.saveInBackground();
  counts.save();
  EXPECT_FALSE(counts.dirty());
  PersonalCounts again(file());
  EXPECT_EQ(again.word(keyOf(kMori))->count, 200);
  EXPECT_EQ(again.word(keyOf(kGar))->count, 1);
}

TEST_F(PersonalCountsFile, ForgetWaitsForTheBackgroundWrite) {
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  counts.saveInBackground();
  counts.forget();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(counts.unsaved(), 0);
}

TEST_F(PersonalCountsFile, BackgroundSavesKeepTheFileEqualToTheTables) {
  // Random learning, taking back, teaching and forgetting, past the tables' limits so that
  // they are halved, with background saves in between: each time the file is read back,
  // it holds what the tables hold.
  const char32_t letters[] = {0x1820, 0x1822, 0x1823, 0x1824, 0x1828, 0x182A, 0x182D, 0x182E, 0x1833, 0x1836, 0x1837};
  const std::string suffixes[] = {kYin, kDu, kBan};
  std::mt19937 random(11);
  auto randomWord = [&] {
    std::u32string w;
    for (int n = 2 + static_cast<int>(random() % 5); n > 0; --n) w.push_back(letters[random() % std::size(letters)]);
    return fromScalars(w);
  };
  PersonalCounts counts(file());
  std::vector<PersonalCounts::Learned> learned;
  std::vector<std::string> words;
  int64_t largest = 0;
  auto checkFile = [&](int step) {
    counts.saveInBackground();
    counts.save();  // waits for the write
    ASSERT_FALSE(counts.dirty()) << step;
    PersonalCounts again(file());
    again.loadIfNeeded();
    EXPECT_EQ(again.wordTable(), counts.wordTable()) << step;
    EXPECT_EQ(again.pairTable(), counts.pairTable()) << step;
    EXPECT_EQ(again.suffixTable(), counts.suffixTable()) << step;
  };
  for (int step = 0; step < 15000; ++step) {
    const int what = static_cast<int>(random() % 100);
    if (what < 80 || words.empty()) {
      std::string text = words.empty() || random() % 2 ? std::string() : words[random() % words.size()] + " ";
      const std::string word = random() % 8 ? randomWord() : words[random() % words.size()];
      text += word;
      if (random() % 3 == 0) text += kNvs + suffixes[random() % std::size(suffixes)];
      if (auto l = counts.learn(text, dictionary())) learned.push_back(*l);
      words.push_back(word);
    } else if (what < 90 && !learned.empty()) {
      counts.unlearn(learned[random() % learned.size()]);
    } else if (what < 97) {
      counts.teach(words[random() % words.size()], dictionary(), 1 + random() % 4);
    } else {
      counts.forget(keyOf(words[random() % words.size()]));
    }
    if (step == 1000) counts.forget();
    largest = std::max(largest, static_cast<int64_t>(counts.wordTable().size()));
    if (counts.unsaved() > 24) counts.saveInBackground();
    if (step % 500 == 499) checkFile(step);
  }
  EXPECT_EQ(largest, PersonalCounts::limit);  // the word table was halved
  checkFile(-1);
}

TEST_F(PersonalCountsFile, ConcurrentLearningWhileSavingInTheBackground) {
  // The store goes on learning while its file is written; what is on disk at the end is
  // the whole store.
  PersonalCounts counts(file());
  const std::string words[] = {kMori, kGar, kMori + kNvs + kYin, kGar + " " + kMori, kMori + ", " + kGar + kNvs + kDu};
  for (int i = 0; i < 400; ++i) {
    // Queries and every kind of change while a write may be in progress.
    counts.topWords(3);
    counts.followers(keyOf(kMori));
    counts.words({keyOf(kGar)});
    counts.suffixCount(kYin, Context::stem(keyOf(kMori)));
    counts.learnt(2);
    const auto learned = counts.learn(words[i % std::size(words)], dictionary());
    ASSERT_TRUE(learned);
    if (i % 7 == 0) counts.unlearn(*learned);
    if (i % 11 == 0) counts.teach(kGar, dictionary(), 3);
    if (i % 13 == 0) counts.forget(keyOf(kGar));
    if (counts.unsaved() > 24) counts.saveInBackground();
  }
  counts.save();
  PersonalCounts again(file());
  again.loadIfNeeded();
  EXPECT_EQ(again.wordTable(), counts.wordTable());
  EXPECT_EQ(again.pairTable(), counts.pairTable());
  EXPECT_EQ(again.suffixTable(), counts.suffixTable());
}

TEST_F(PersonalCountsFile, AFolderThatCannotBeMadeKeepsTheStoreDirty) {
  writeText(home.path() / "blocked", "a file where a folder should be");
  PersonalCounts counts(home.path() / "blocked" / "personal.txt");
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  counts.save();
  EXPECT_TRUE(counts.dirty());
  EXPECT_EQ(counts.unsaved(), 1);
}

TEST_F(PersonalCountsFile, AnUnreadableFileIsMovedAsideNotOverwritten) {
  std::vector<std::string> lines;
  setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
  const std::string old = "w\tk\t3\tk\n\xFF\xFE not UTF-8";
  writeText(file(), old);
  fs::path aside = file();
  aside += ".bad";
  writeText(aside, "an older one");

  PersonalCounts counts(file());
  EXPECT_FALSE(counts.word("k"));  // loads as empty
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  EXPECT_EQ(*readFile(file()), old);  // nothing written before the save
  counts.save();
  EXPECT_FALSE(counts.dirty());
  // Every file set aside is kept: the older one stays, the new one is numbered.
  EXPECT_EQ(*readFile(aside), "an older one");
  EXPECT_EQ(*readFile(fs::path(aside) += ".2"), old);
  EXPECT_EQ(PersonalCounts(file()).word(keyOf(kMori))->count, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("personal.txt.bad.2"), std::string::npos);

  // Later saves replace the new file as usual and leave what was set aside.
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  counts.save();
  EXPECT_EQ(*readFile(fs::path(aside) += ".2"), old);
  EXPECT_EQ(lines.size(), 1u);

  // A second unreadable file goes aside beside the first two.
  writeText(file(), "\xC0\xC0");
  PersonalCounts next(file());
  ASSERT_TRUE(next.learn(kGar, dictionary()));
  next.save();
  EXPECT_EQ(*readFile(fs::path(aside) += ".3"), "\xC0\xC0");
  EXPECT_EQ(*readFile(fs::path(aside) += ".2"), old);
  next.forget();  // what was set aside holds learned words too
  EXPECT_FALSE(fs::exists(aside) || fs::exists(fs::path(aside) += ".2") || fs::exists(fs::path(aside) += ".3"));
}

// A file that could not be opened for a passing reason (here a real "too many open files") is
// neither written over nor set aside: the store reads it again at the next learn or save and
// adds what it learned meanwhile to what the file holds, so 300 learned words stay 300 and more.
TEST_F(PersonalCountsFile, AFileThatCouldNotBeOpenedForNowIsReadAgainAndKeepsEveryWord) {
  const std::string m = keyOf(kMori);
  std::string old = "kavor-personal\t1\nw\t" + m + "\t5\t" + kMori + "\np\t\t" + m + "\t4\n";
  for (int i = 0; i < 300; ++i) old += "w\tkey" + std::to_string(i) + "\t3\tkey" + std::to_string(i) + "\n";
  enum class Again { learn, save };
  for (Again again : {Again::learn, Again::save}) {
    const char* what = again == Again::learn ? "read again at the next learn" : "read again at the next save";
    fs::remove_all(file().parent_path());
    writeText(file(), old);
    std::vector<std::string> lines;
    setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
    PersonalCounts counts(file());
    {
      NoOpenFiles none;
      counts.loadIfNeeded();
      // Learned while the file still cannot be opened: kept in memory, nothing written.
      if (again == Again::save) counts.learn(kMori, dictionary());
    }
    EXPECT_EQ(readFile(file()).value_or(""), old) << what;
    if (again == Again::learn) {
      EXPECT_TRUE(counts.wordTable().empty()) << what;
      ASSERT_TRUE(counts.learn(kMori, dictionary())) << what;
      EXPECT_EQ(counts.word("key299").value_or(PersonalCounts::Word{}).count, 3) << what;
    }
    counts.save();
    EXPECT_FALSE(counts.dirty()) << what;
    PersonalCounts reread(file());
    reread.loadIfNeeded();
    EXPECT_EQ(reread.wordTable().size(), 301u) << what;
    ASSERT_TRUE(reread.word(m)) << what;
    EXPECT_EQ(reread.word(m)->count, 6) << what;  // five in the file, one learned meanwhile
    EXPECT_EQ(reread.followers("").at(m), 5) << what;
    EXPECT_EQ(reread.word("key0").value_or(PersonalCounts::Word{}).count, 3) << what;
    EXPECT_FALSE(fs::exists(fs::path(file()) += ".bad")) << what;
    ASSERT_FALSE(lines.empty()) << what;
    EXPECT_NE(lines[0].find("could not be read for now"), std::string::npos) << lines[0];
    setLogSinkForTesting({});
  }
}

// A folder at the file's place, or a link there to one of the user's folders, is never renamed,
// removed or written over, and nothing of ours is made beside it: what is learned stays in memory.
TEST_F(PersonalCountsFile, AFolderOrALinkToOneAtTheFilesPlaceIsNeverMovedOrWrittenOver) {
  const fs::path documents = home.path() / "Documents";
  writeText(documents / "letter.txt", "the user's letter");
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a folder", [&] { writeText(file() / "inside.txt", "inside"); }},
      {"a link to a folder", [&] { fs::create_symlink(documents, file()); }},
  };
  for (const auto& [what, make] : cases) {
    fs::remove_all(file().parent_path());
    fs::create_directories(file().parent_path());
    make();
    std::vector<std::string> lines;
    setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
    PersonalCounts counts(file());
    ASSERT_TRUE(counts.learn(kMori, dictionary())) << what;
    counts.save();
    counts.saveInBackground();
    counts.save();
    EXPECT_TRUE(counts.dirty()) << what;
    EXPECT_EQ(counts.word(keyOf(kMori)).value_or(PersonalCounts::Word{}).count, 1) << what;
    EXPECT_TRUE(fs::is_directory(file())) << what;
    EXPECT_EQ(readFile(documents / "letter.txt").value_or(""), "the user's letter") << what;
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), {}), 2) << what;  // Documents, support
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), {}), 1) << what;
    ASSERT_EQ(lines.size(), 1u) << what;
    EXPECT_NE(lines[0].find("not a file"), std::string::npos) << lines[0];
    setLogSinkForTesting({});
  }
}

// Places where no save can be made safely (a folder at the lock file's place, links in a loop, a
// link into another user's folder or one every user may write in, a link to a drive not
// mounted): the learned words stay in memory and the store unsaved, one log line says why,
// nothing is made in the folders around the place, and once it is put right the next save
// writes them.
TEST_F(PersonalCountsFile, ASaveThatCannotBeMadeSafelyIsLoggedOnceAndKeepsTheWordsInMemory) {
  for (const auto& c : testing::blockedPlaces()) {
    TempHome fresh;
    const fs::path file = fresh.path() / "support" / "personal.txt";
    const std::vector<fs::path> folders = c.block(fresh.path(), file);
    const auto before = testing::contentsOf(folders);
    std::vector<std::string> lines;
    setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
    PersonalCounts counts(file);
    ASSERT_TRUE(counts.learn(kMori, dictionary())) << c.what;
    counts.save();
    counts.saveInBackground();
    counts.save();
    EXPECT_TRUE(counts.dirty()) << c.what;
    EXPECT_EQ(counts.word(keyOf(kMori)).value_or(PersonalCounts::Word{}).count, 1) << c.what;
    EXPECT_EQ(testing::contentsOf(folders), before) << c.what;
    EXPECT_EQ(lines.size(), 1u) << c.what;
    if (!lines.empty()) {
      EXPECT_NE(lines[0].find(c.logged), std::string::npos) << c.what << ": " << lines[0];
    }

    const fs::path written = c.putRight(fresh.path(), file);
    counts.save();
    EXPECT_FALSE(counts.dirty()) << c.what;
    EXPECT_EQ(PersonalCounts(written).word(keyOf(kMori)).value_or(PersonalCounts::Word{}).count, 1) << c.what;
    setLogSinkForTesting({});
  }
}

// A file past the bound (sparse here: gigabytes never written) is not read, and the first save
// moves it aside whole, the same file renamed.
TEST_F(PersonalCountsFile, AFileLargerThanTheBoundIsSetAsideWholeUnread) {
  writeText(file(), "kavor-personal\t1\nw\tk\t3\tk\n");
  ASSERT_EQ(::truncate(file().c_str(), off_t{3} << 30), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  PersonalCounts counts(file());
  EXPECT_FALSE(counts.word("k"));
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  counts.save();
  struct stat aside {};
  ASSERT_EQ(::stat((fs::path(file()) += ".bad").c_str(), &aside), 0);
  EXPECT_EQ(aside.st_ino, before.st_ino);
  EXPECT_EQ(aside.st_size, before.st_size);
  PersonalCounts reread(file());
  reread.loadIfNeeded();
  EXPECT_EQ(reread.wordTable().size(), 1u);
}

TEST_F(PersonalCountsFile, LinesThatDoNotParseAreSetAsideBeforeTheFirstSave) {
  const std::string m = keyOf(kMori);
  const std::string old = "kavor-personal\t1\nw\t" + m + "\t4\t" + kMori + "\nw\tbroken\nx\ty\tz\n";
  writeText(file(), old);
  PersonalCounts counts(file());
  EXPECT_EQ(counts.word(m)->count, 4);  // what parses is read
  ASSERT_TRUE(counts.learn(kGar, dictionary()));
  counts.save();
  EXPECT_EQ(*readFile(fs::path(file()) += ".bad"), old);
  PersonalCounts again(file());
  EXPECT_EQ(again.word(m)->count, 4);
  EXPECT_EQ(again.word(keyOf(kGar))->count, 1);
  // A file that parses whole is never set aside.
  ASSERT_TRUE(again.learn(kGar, dictionary()));
  again.save();
  EXPECT_FALSE(fs::exists(fs::path(file()) += ".bad.2"));
}

TEST_F(PersonalCountsFile, LinesEndingInCarriageReturnsKeepEveryCount) {
  const std::string m = keyOf(kMori);
  const std::string g = keyOf(kGar);
  const std::string suffixKey = PersonalCounts::key(kDu, Context::stem(m));
  writeText(file(), "kavor-personal\t1\r\nw\t" + m + "\t4\t" + kMori + "\r\np\t" + g + "\t" + m + "\t2\r\ns\t" +
                        suffixKey + "\t3\r\n");
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kGar, dictionary()));
  counts.save();
  PersonalCounts again(file());
  EXPECT_EQ(again.word(m), (PersonalCounts::Word{4, kMori}));
  EXPECT_EQ(again.followers(g).at(m), 2);
  EXPECT_EQ(again.suffixCount(kDu, Context::stem(m)), 3);
  EXPECT_FALSE(fs::exists(fs::path(file()) += ".bad"));
}

// A line ending in more than one carriage return (found by fuzzing): the spelling does
// not keep the extra one, which a save would write as a CR LF line end that the next read
// takes off, so the store read back would differ from the one that saved.
TEST_F(PersonalCountsFile, ExtraCarriageReturnsAtALineEndAreNotPartOfTheSpelling) {
  writeText(file(), "\r\nw\tk\t9)\tk\r\nw\tk\t99\tk\r\r\nw\tk");
  PersonalCounts counts(file());
  EXPECT_EQ(counts.word("k"), (PersonalCounts::Word{99, "k"}));
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  counts.save();
  ASSERT_FALSE(counts.dirty());
  PersonalCounts again(file());
  again.loadIfNeeded();
  EXPECT_EQ(again.wordTable(), counts.wordTable());
  EXPECT_EQ(again.pairTable(), counts.pairTable());
  EXPECT_EQ(again.suffixTable(), counts.suffixTable());
}

TEST_F(PersonalCountsFile, ASaveWritesThroughALinkAtTheFilesPlace) {
  const fs::path real = home.path() / "elsewhere" / "counts.txt";
  writeText(real, "kavor-personal\t1\n");
  fs::create_directories(file().parent_path());
  fs::create_symlink("../elsewhere/counts.txt", file());
  for (bool background : {false, true}) {
    PersonalCounts counts(file());
    ASSERT_TRUE(counts.learn(kMori, dictionary()));
    background ? counts.saveInBackground() : counts.save();
    counts.save();  // waits for the background write
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(PersonalCounts(real).word(keyOf(kMori))->count, background ? 2 : 1);
  }
  // The temporary file of a save is made beside the target, never beside the link.
  for (const auto& e : fs::directory_iterator(file().parent_path()))
    EXPECT_TRUE(e.path() == file() || e.path().filename().string().ends_with(".lock")) << e.path();
}

TEST_F(PersonalCountsFile, TemporaryFilesOfKilledSavesAreRemovedAtLoad) {
  writeText(file(), "kavor-personal\t1\n");
  const fs::path folder = file().parent_path();
  writeText(folder / ".personal.txt.kavor-tmp.Ab3xYz", "cut off");
  // The user's own files, whatever they look like.
  for (const char* name : {".personal.txt.notours", ".personal.txt.backup", ".personal.txt.Ab3xYz",
                           ".other.txt.kavor-tmp.Ab3xYz"})
    writeText(folder / name, "someone else's");
  PersonalCounts counts(file());
  counts.loadIfNeeded();
  EXPECT_FALSE(fs::exists(folder / ".personal.txt.kavor-tmp.Ab3xYz"));
  for (const char* name : {".personal.txt.notours", ".personal.txt.backup", ".personal.txt.Ab3xYz",
                           ".other.txt.kavor-tmp.Ab3xYz"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
}

TEST_F(PersonalCountsFile, TwoStoresSavingOneFileKeepEachOthersWords) {
  const std::string m = keyOf(kMori);
  const std::string g = keyOf(kGar);
  for (bool background : {false, true}) {
    fs::remove(file());
    PersonalCounts first(file());
    PersonalCounts second(file());
    first.loadIfNeeded();
    second.loadIfNeeded();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(first.learn(kMori, dictionary()));
    ASSERT_TRUE(second.learn(kGar, dictionary()));
    ASSERT_TRUE(second.learn(kMori, dictionary()));
    background ? first.saveInBackground() : first.save();
    first.save();
    background ? second.saveInBackground() : second.save();
    second.save();
    PersonalCounts file1(file());
    EXPECT_EQ(file1.word(m)->count, 3) << "the larger count of each entry is kept";
    EXPECT_EQ(file1.word(g)->count, 1);
    // The first store takes the second's words at its next save.
    ASSERT_TRUE(first.learn(kMori, dictionary()));
    first.save();
    PersonalCounts file2(file());
    EXPECT_EQ(file2.word(m)->count, 4);
    EXPECT_EQ(file2.word(g)->count, 1);
  }
}

// Runs `work` in a child process; its exit status.
template <typename Work>
pid_t forkChild(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  return pid;
}

TEST_F(PersonalCountsFile, TwoProcessesSavingOneFileLoseNoWords) {
  const std::string m = keyOf(kMori);
  const std::string g = keyOf(kGar);
  fs::create_directories(file().parent_path());
  std::vector<pid_t> children;
  for (const std::string* stem : {&kMori, &kGar}) {
    children.push_back(forkChild([&] {
      PersonalCounts counts(file());
      for (int i = 0; i < 60; ++i) {
        if (!counts.learn(*stem, dictionary())) ::_exit(2);
        if (i % 3 == 0) counts.saveInBackground();
      }
      counts.save();
    }));
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  PersonalCounts counts(file());
  EXPECT_EQ(counts.word(m)->count, 60);
  EXPECT_EQ(counts.word(g)->count, 60);
}

TEST_F(PersonalCountsFile, ASaveKilledAtAnyMomentLeavesAWholeFile) {
  std::mt19937 random(7);
  fs::create_directories(file().parent_path());
  int64_t lastSeen = 0;
  for (int round = 0; round < 25; ++round) {
    const pid_t child = forkChild([&] {
      PersonalCounts counts(file());
      for (;;) {
        counts.learn(kMori, dictionary());
        counts.learn(kGar + " " + kMori + kNvs + kDu, dictionary());
        counts.save();
      }
    });
    ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(200, 6000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The file is always a whole save: every line reads, so nothing is set aside.
    PersonalCounts counts(file());
    counts.loadIfNeeded();
    const auto word = counts.word(keyOf(kMori));
    const int64_t seen = word ? word->count : 0;
    EXPECT_GE(seen, lastSeen);
    lastSeen = seen;
    ASSERT_TRUE(counts.learn(kMori, dictionary()));
    counts.save();
    EXPECT_FALSE(fs::exists(fs::path(file()) += ".bad")) << "round " << round;
    for (const auto& e : fs::directory_iterator(file().parent_path()))
      EXPECT_FALSE(e.path().filename().string().starts_with(".personal.txt.") &&
                   !e.path().filename().string().ends_with(".lock"))
          << "a temporary file was left: " << e.path();
  }
  EXPECT_GT(lastSeen, 0);
}

TEST_F(PersonalCountsFile, AMissingFileIsAnEmptyStore) {
  std::vector<std::string> lines;
  setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  counts.save();
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(fs::path(file()) += ".bad"));
  EXPECT_TRUE(lines.empty());
}

TEST_F(PersonalCountsFile, ForgetEmptiesTheStoreAndDeletesTheFile) {
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  counts.save();
  ASSERT_TRUE(counts.learn(kGar, dictionary()));
  counts.forget();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(counts.wordTable().empty() && counts.pairTable().empty() && counts.suffixTable().empty());
  EXPECT_EQ(counts.pairCount(), 0);
  EXPECT_FALSE(counts.dirty());
  EXPECT_EQ(counts.unsaved(), 1);
  counts.save();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(counts.topWords(5).empty());  // the file is not read again
}

TEST_F(PersonalCountsFile, AFailedDeleteIsLogged) {
  std::vector<std::string> lines;
  setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
  // A folder with something in it where the file should be cannot be deleted as a file.
  writeText(file() / "inside", "x");
  PersonalCounts counts(file());
  ASSERT_TRUE(counts.learn(kMori, dictionary()));
  counts.forget();
  EXPECT_TRUE(counts.wordTable().empty());
  EXPECT_FALSE(counts.dirty());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("could not delete") != std::string::npos; }),
            1);
  EXPECT_EQ(*readFile(file() / "inside"), "x");
}

TEST_F(PersonalCountsFile, ForgetWordRemovesItsEntriesAndStemSuffixes) {
  const std::string m = keyOf(kMori);
  const std::string g = keyOf(kGar);
  PersonalCounts counts(std::nullopt);
  ASSERT_TRUE(counts.learn(kMori + kNvs + kDu, dictionary()));
  ASSERT_TRUE(counts.learn(kMori + " " + kGar + kNvs + kDu, dictionary()));
  ASSERT_TRUE(counts.learn(kGar + " " + kMori, dictionary()));
  ASSERT_EQ(counts.pairCount(), 3);
  counts.forget(m);
  EXPECT_FALSE(counts.word(m));
  EXPECT_TRUE(counts.word(g));
  EXPECT_EQ(counts.pairCount(), 0);
  EXPECT_TRUE(counts.pairTable().empty());
  EXPECT_EQ(counts.suffixCount(kDu, Context::stem(m)), 0);
  EXPECT_EQ(counts.suffixCount(kDu, Context::stem(g)), 1);
  EXPECT_EQ(counts.suffixCount(kDu, Context::global()), 2);
}

TEST(PersonalCounts, StringLeavesOutNonScalars) {
  EXPECT_EQ(PersonalCounts::string(U"a\U0001F600"), "a\U0001F600");
  const char32_t odd[] = {0x1820, 0xD800, 0x110000, 0x1821};
  EXPECT_EQ(PersonalCounts::string(std::u32string_view(odd, 4)), "\u1820\u1821");
}

TEST_F(PersonalCountsFile, DefaultPlaceIsUnderApplicationSupport) {
  EXPECT_EQ(PersonalCounts::defaultURL(), Paths::applicationSupport() / "Keyboard" / "personal.txt");
}

}  // namespace
}  // namespace kavor

// The bar keeps what it derives from a dictionary between calls (per thread). These
// tests compare every bar with one made on a new thread, where nothing is kept yet.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/bar/prepared_bar.h"
#include "core/dictionary/bar_preparation.h"
#include "core/text/letters.h"
#include "core/bar/suggestions.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace letter;
using Items = std::vector<BarItem>;

std::string t(std::u32string scalars) { return fromScalars(scalars); }

const std::string kBara = t({kBA, kA, kRA, kA});
const std::string kGala = t({kGA, kA, kLA, kA});
const std::string kMala = t({kMA, kA, kLA, kA});
const std::string kBaraga = t({kBA, kA, kRA, kA, kGA, kA});
const std::string kBarala = t({kBA, kA, kRA, kA, kLA, kA});
const std::string kBarama = t({kBA, kA, kRA, kA, kMA, kA});
const std::string kBagana = t({kBA, kA, kGA, kA, kNA, kA});
const std::string kBo = t({kBA, kO});
const std::string kBu = t({kBA, kU});

// Two dictionaries with the same words and different counts and next words, so that
// their bars differ.
std::shared_ptr<const PackedDictionary> first() {
  static const auto d = DictionaryBuilder()
                            .words({{kBara, 500}, {kGala, 300}, {kMala, 100}, {kBaraga, 30}, {kBarala, 20},
                                    {kBarama, 10}, {kBagana, 40}, {kBo, 5}, {kBu, 6}})
                            .sentenceStart(kGala, 30)
                            .sentenceStart(kBara, 20)
                            .bigram(kBara, kBarama, 40)
                            .bigram(kBara, kBagana, 30)
                            .bigram(kBara, kMala, 20)
                            .bigram(kGala, kBaraga, 50)
                            .bigram(kGala, kBu, 50)
                            .build();
  return d;
}

std::shared_ptr<const PackedDictionary> second() {
  static const auto d = DictionaryBuilder()
                            .words({{kBara, 50}, {kGala, 30}, {kMala, 400}, {kBaraga, 3}, {kBarala, 200},
                                    {kBarama, 100}, {kBagana, 4}, {kBo, 50}, {kBu, 6}})
                            .sentenceStart(kMala, 30)
                            .bigram(kBara, kBarala, 40)
                            .bigram(kBara, kBo, 30)
                            .bigram(kGala, kBarama, 5)
                            .build();
  return d;
}

Items barHere(const std::string& before, const PackedDictionary& d, PersonalCounts* personal, bool ng) {
  return Suggestions::bar(before, "", &d, personal, ng, false, {});
}

Items barOnNewThread(const std::string& before, const PackedDictionary& d, PersonalCounts* personal, bool ng) {
  Items out;
  std::thread([&] { out = barHere(before, d, personal, ng); }).join();
  return out;
}

// The texts before the caret of typing a word letter by letter after `previous`, then
// deleting back to two letters and typing another word.
std::vector<std::string> keys(const std::string& previous) {
  std::vector<std::string> texts;
  const std::u32string a = toScalars(kBarala);
  const std::u32string b = toScalars(kBagana);
  for (size_t n = 0; n <= a.size(); ++n) texts.push_back(previous + fromScalars(a.substr(0, n)));
  for (size_t n = a.size(); n-- > 2;) texts.push_back(previous + fromScalars(a.substr(0, n)));
  for (size_t n = 3; n <= b.size(); ++n) texts.push_back(previous + fromScalars(b.substr(0, n)));
  texts.push_back(previous + t({kBA, kO}));
  return texts;
}

void expectSameAsFresh(const std::vector<std::string>& texts, const std::vector<const PackedDictionary*>& order,
                       PersonalCounts* personal) {
  for (bool ng : {false, true}) {
    size_t turn = 0;
    for (const auto& text : texts) {
      const PackedDictionary& d = *order[turn++ % order.size()];
      EXPECT_EQ(barHere(text, d, personal, ng), barOnNewThread(text, d, personal, ng))
          << "text of " << text.size() << " bytes, dictionary " << (&d == first().get() ? 1 : 2) << ", ng " << ng;
    }
  }
}

TEST(SuggestionsReuse, EveryKeyOfAWordGivesTheBarOfAFreshComputation) {
  PersonalCounts personal(std::nullopt);
  for (const std::string& previous : std::vector<std::string>{"", kBara + " ", kGala + " ", kMala + " ", "12 "}) {
    expectSameAsFresh(keys(previous), {first().get()}, &personal);
    expectSameAsFresh(keys(previous), {first().get()}, nullptr);
  }
}

TEST(SuggestionsReuse, LearningBetweenKeysChangesTheBarAsInAFreshComputation) {
  PersonalCounts personal(std::nullopt);
  const auto& d = *first();
  const Items before = barHere(kBara + " " + t({kBA}), d, &personal, false);
  for (const auto& text : keys(kBara + " ")) {
    // The user's pairs and words change between the keys of the same word.
    personal.learn(kBara + " " + kBarala, d);
    personal.learn(kBara + " " + kGala, d);
    personal.learn(kBara + " " + t({kBA, kA, kRA, kA, kSA, kA}), d);
    EXPECT_EQ(barHere(text, d, &personal, false), barOnNewThread(text, d, &personal, false));
  }
  // Learning did change the bar, so the comparison above saw new counts.
  EXPECT_NE(barHere(kBara + " " + t({kBA}), d, &personal, false), before);
}

TEST(SuggestionsReuse, SwitchingDictionariesBetweenKeysGivesEachItsOwnBar) {
  PersonalCounts personal(std::nullopt);
  personal.learn(kBara + " " + kMala, *first());
  for (const std::string& previous : std::vector<std::string>{"", kBara + " ", kGala + " "})
    expectSameAsFresh(keys(previous), {first().get(), second().get()}, &personal);
  // A dictionary opened again from the same bytes is another reader: its bar is its own.
  const auto again = DictionaryBuilder()
                         .words({{kBara, 500}, {kBarala, 1}, {kBarama, 2}})
                         .bigram(kBara, kBarala, 9)
                         .build();
  expectSameAsFresh(keys(kBara + " "), {first().get(), again.get(), second().get()}, &personal);
  // The two dictionaries really differ after BARA.
  EXPECT_NE(barHere(kBara + " " + t({kBA}), *first(), nullptr, false),
            barHere(kBara + " " + t({kBA}), *second(), nullptr, false));
}

// Sixteen words, each followed by a list of its own length and order (some longer than
// the bar reads before it settles), so that a thread that meets them one after another
// makes its next-word lists in the room of lists it made for other words.
std::shared_ptr<const PackedDictionary> manyPreviousWords(std::vector<std::string>& previous) {
  const std::u32string consonants = {kBA, kGA, kMA, kLA, kRA, kNA, kSA, kDA};
  const std::u32string vowels = {kA, kO, kU, kE};
  std::vector<std::string> words;
  for (char32_t c : consonants)
    for (char32_t v : vowels) words.push_back(t({c, v, kRA, v}));
  DictionaryBuilder builder;
  for (size_t i = 0; i < words.size(); ++i) builder.word(words[i], 1000 - 7 * i);
  for (size_t p = 0; p < 16; ++p) {
    previous.push_back(words[p] + " ");
    const size_t length = 1 + (p * 5) % 23;
    for (size_t j = 0; j < length; ++j)
      builder.bigram(words[p], words[(p * 3 + j * 7) % words.size()], 200 - 3 * j - (j * p) % 11);
  }
  return builder.build();
}

// More previous words than a thread keeps lists for, met in turn and again: every bar
// and every list of next words is the one a new thread makes.
TEST(SuggestionsReuse, ListsMadeInTheRoomOfOlderListsGiveTheBarsOfAFreshComputation) {
  std::vector<std::string> previous;
  const auto d = manyPreviousWords(previous);
  PersonalCounts personal(std::nullopt);
  personal.learn(previous[3] + previous[5], *d);
  personal.learn(previous[9] + previous[1], *d);
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < previous.size(); ++i) {
      // Rounds in different orders, so that lists of all lengths take each other's room.
      const std::string& before = previous[(i * (round + 1) * 5 + static_cast<size_t>(round)) % previous.size()];
      for (PersonalCounts* counts : {&personal, static_cast<PersonalCounts*>(nullptr)}) {
        for (const std::string& text : {before, before + t({kBA}), before + t({kGA, kO})}) {
          EXPECT_EQ(barHere(text, *d, counts, false), barOnNewThread(text, *d, counts, false))
              << "round " << round << ", text of " << text.size() << " bytes";
        }
        for (int64_t k : {1, 3, 20}) {
          std::vector<std::string> fresh;
          std::thread([&] { fresh = Suggestions::nextWords(before, *d, counts, k); }).join();
          EXPECT_EQ(Suggestions::nextWords(before, *d, counts, k), fresh) << "round " << round << ", k " << k;
        }
      }
    }
  }
}

// The words, sentence starts and pair of the preparation's tests: several sentence starts
// sharing first letters, and a pair after one of them.
std::shared_ptr<const PackedDictionary> preparationDictionary() {
  return DictionaryBuilder()
      .words({{kBara, 500}, {kGala, 300}, {kMala, 100}, {kBaraga, 30}, {kBarala, 20}, {kBarama, 10}, {kBagana, 40},
              {kBo, 5}, {kBu, 6}})
      .sentenceStart(kGala, 30)
      .sentenceStart(kBara, 20)
      .sentenceStart(kBarala, 20)
      .sentenceStart(kBo, 3)
      .sentenceStart(kBu, 2)
      .bigram(kBara, kBarama, 40)
      .build();
}

// A dictionary prepared ahead (as the background thread of prepareInBackground does) gives
// the bars of one that is not, on threads that start with the prepared keys and list.
TEST(SuggestionsReuse, APreparedDictionaryGivesTheBarsOfOneNotPrepared) {
  auto make = preparationDictionary;
  const auto plain = make();
  const auto prepared = make();
  BarPreparation::make(*prepared);
  PersonalCounts personal(std::nullopt);
  personal.learn(kBara + " " + kMala, *plain);
  for (const std::string& previous : std::vector<std::string>{"", "\u1803 ", kBara + " "}) {
    for (const auto& text : keys(previous)) {
      for (PersonalCounts* counts : {&personal, static_cast<PersonalCounts*>(nullptr)}) {
        for (bool ng : {false, true}) {
          const Items want = barOnNewThread(text, *plain, counts, ng);
          EXPECT_EQ(barOnNewThread(text, *prepared, counts, ng), want) << text.size() << " bytes, ng " << ng;
          EXPECT_EQ(barHere(text, *prepared, counts, ng), want) << text.size() << " bytes, ng " << ng;
        }
      }
    }
  }
}

// Keys pressed on several threads while the dictionary is being prepared in the
// background: each waits for the preparation or goes without it, and every bar is the
// bar of a dictionary never prepared.
TEST(SuggestionsReuse, BarsMadeConcurrentlyWithThePreparationAreThoseOfOneNotPrepared) {
  auto make = preparationDictionary;
  const auto plain = make();
  std::vector<std::string> texts = keys("");
  for (const auto& text : keys(kBara + " ")) texts.push_back(text);
  std::vector<Items> want;
  for (const auto& text : texts) want.push_back(barOnNewThread(text, *plain, nullptr, true));
  for (int round = 0; round < 4; ++round) {
    const std::shared_ptr<const PackedDictionary> prepared = make();
    PackedDictionary::prepareInBackground(prepared);
    std::vector<std::vector<Items>> got(3);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < got.size(); ++t) {
      threads.emplace_back([&, t] {
        // Also a preparation asked for on this thread while the background one may be at it.
        if (t == 0) BarPreparation::make(*prepared);
        for (const auto& text : texts) got[t].push_back(barHere(text, *prepared, nullptr, true));
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& bars : got) EXPECT_EQ(bars, want) << "round " << round;
  }
}

// A first letter typed while another thread is making the sentence start's list: the key
// finds the dictionary's completions and its break iterator first, then waits, and its bar
// is that of a dictionary never prepared.
TEST(SuggestionsReuse, AFirstLetterTypedWhileTheSentenceStartIsBeingMadeGivesTheBarOfOneNotPrepared) {
  const auto plain = preparationDictionary();
  for (const std::string& letter : {t({kBA}), t({kGA})}) {
    for (bool ng : {false, true}) {
      const auto prepared = preparationDictionary();
      bar::PreparedBars& all = bar::preparedBars();
      {
        std::lock_guard lock(all.lock);
        all.making.push_back(prepared->serial());
      }
      Items got;
      std::thread key([&] { got = barHere(letter, *prepared, nullptr, ng); });
      // The key is let reach its wait; then the making ends without a list, and the key
      // makes the list itself.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      {
        std::lock_guard lock(all.lock);
        all.making.erase(std::find(all.making.begin(), all.making.end(), prepared->serial()));
      }
      all.made.notify_all();
      key.join();
      EXPECT_EQ(got, barOnNewThread(letter, *plain, nullptr, ng)) << "ng " << ng;
    }
  }
}

}  // namespace
}  // namespace kavor

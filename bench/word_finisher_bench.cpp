// The word end: what the word finisher does when a space or a finishing mark is typed
// after a word, with every aid on (joining, fusing, agreement, correcting with the
// spelling table and the dictionary, the other readings, the user's counts).
#include <random>

#include "bench_support.h"
#include "core/fixes/spelling_fix.h"
#include "core/suffixes/suffix.h"
#include "core/finishing/word_finisher.h"
#include "platform/text/text.h"

namespace kavor::bench {
namespace {

// What the word before the caret is.
enum TextKind : int64_t {
  // A dictionary word drawn by frequency.
  dictionaryWord = 0,
  // A dictionary word with one letter replaced, so that it is no word.
  misspeltWord = 1,
  // A dictionary word followed by a suffix that joins by itself, typed apart (joined
  // when it fits the word).
  suffixApart = 2,
  // Every word end of the corpus sentences (a word of everyday text, mostly not in the
  // synthetic dictionary), with the space or mark typed after it.
  corpusWord = 3,
};

struct WordEnd {
  std::string before;
  std::string trigger;
  std::vector<LetterTap> taps;
};

// A tap on every letter of the word: near its own key and, for a replaced letter, near
// the key of the letter that was meant, as a finger that slipped.
std::vector<LetterTap> tapsFor(std::u32string_view typed, std::u32string_view meant) {
  std::vector<LetterTap> taps;
  for (size_t i = 0; i < typed.size(); ++i) {
    LetterTap tap{typed[i], {{typed[i], {0.2, 0.1}}}};
    if (i < meant.size() && meant[i] != typed[i]) tap.offsets.set(meant[i], {0.7, 0.1});
    taps.push_back(std::move(tap));
  }
  return taps;
}

std::vector<WordEnd> wordEnds(const PackedDictionary& d, TextKind kind) {
  std::vector<WordEnd> out;
  if (kind == corpusWord) {
    for (const std::string& sentence : corpusSentences()) {
      const std::u32string s = toScalars(sentence);
      for (size_t i = 1; i < s.size(); ++i) {
        if (PackedDictionary::isInWord(s[i]) || !PackedDictionary::isInWord(s[i - 1])) continue;
        out.push_back({fromScalars(std::u32string_view(s).substr(0, i)), fromScalars(s.substr(i, 1)), {}});
      }
    }
    return out;
  }
  std::vector<std::string> apart;
  for (const Suffix& suffix : languageSuffixes())
    if (suffix.autoJoin) apart.push_back(suffix.text);
  const auto ids = typedWords(d, 3 * 1024, 17);
  std::mt19937_64 random(19);
  for (size_t i = 0; i + 2 < ids.size(); i += 3) {
    std::string before = d.spelling(ids[i]) + " " + d.spelling(ids[i + 1]) + " ";
    const std::u32string word = d.spelled(ids[i + 2]);
    WordEnd end;
    if (kind == misspeltWord) {
      const auto typed = misspelt(d, word, random);
      if (!typed) continue;
      end = {before + fromScalars(*typed), " ", tapsFor(*typed, word)};
    } else if (kind == suffixApart && !apart.empty()) {
      end = {before + fromScalars(word) + " " + apart[i % apart.size()], " ", {}};
    } else {
      end = {before + fromScalars(word), " ", tapsFor(word, word)};
    }
    out.push_back(std::move(end));
  }
  return out;
}

// WordFinisher::finish at each word end. `taps` 0 passes no taps (as the composer does),
// 1 the taps of the typed letters, so that slip correction runs too.
void FinishWord(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const auto ends = wordEnds(*d, static_cast<TextKind>(state.range(1)));
  if (ends.empty()) {
    state.SkipWithError("no word ends to finish");
    return;
  }
  const bool withTaps = state.range(2) != 0;
  WordFinisher finisher(languageSpellings(), d, languageSuffixes());
  finisher.joins = true;
  finisher.fixes = true;
  finisher.spaces = true;
  finisher.fuses = true;
  finisher.setAutocorrects(true);
  finisher.setMergesNg(true);
  auto personal = std::make_shared<PersonalCounts>(std::nullopt);
  learnTypedWords(*personal, *d, 20000);
  finisher.personal = personal;

  Latencies latencies(state, "word");
  int64_t edits = 0;
  size_t i = 0;
  for (auto _ : state) {
    const WordEnd& end = ends[i++ % ends.size()];
    static const std::vector<LetterTap> none;
    std::optional<TextEdit> edit;
    latencies.measure([&] { edit = finisher.finish(end.trigger, end.before, true, withTaps ? end.taps : none); });
    if (edit) ++edits;
    finisher.forget();
  }
  state.counters["edited"] = benchmark::Counter(static_cast<double>(edits), benchmark::Counter::kAvgIterations);
  state.counters["ends"] = static_cast<double>(ends.size());
}

BENCHMARK(FinishWord)
    ->ArgNames({"words", "text", "taps"})
    ->Args({300000, dictionaryWord, 0})
    ->Args({300000, misspeltWord, 0})
    ->Args({300000, suffixApart, 0})
    ->Args({300000, corpusWord, 0})
    ->Args({300000, dictionaryWord, 1})
    ->Args({300000, misspeltWord, 1})
    ->UseManualTime();

}  // namespace
}  // namespace kavor::bench

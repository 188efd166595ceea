// The candidate bar as the composer asks for it after every key: at the start of a word
// the next words after the word before the caret, inside a word the completions of the
// letters typed so far, and in both places the suffix cells; always after a frequent
// previous word and with the counts of a long-time user.
#include <optional>
#include <random>

#include "bench_support.h"
#include "core/suffixes/suffix.h"
#include "core/bar/suggestions.h"
#include "platform/text/text.h"

namespace kavor::bench {
namespace {

// The personal counts of a long-time user of the dictionary, learned once.
PersonalCounts& userCounts(const PackedDictionary& d) {
  static PersonalCounts personal(std::nullopt);
  static const bool learned = (learnTypedWords(personal, d, 20000), true);
  (void)learned;
  return personal;
}

// Texts before the caret: a word, one of the 100 most frequent words and a space, then the
// first `letters` letters of a word drawn by frequency among those longer than that (none
// at a word start).
std::vector<std::string> textsBefore(const PackedDictionary& d, int64_t letters) {
  std::vector<std::string> texts;
  const auto drawn = typedWords(d, 200000, 3);
  size_t next = 0;
  std::mt19937_64 random(5);
  std::uniform_int_distribution<int64_t> any(0, d.wordCount() - 1);
  for (int64_t i = 0; i < 512; ++i) {
    std::string text = d.spelling(any(random)) + " " + d.spelling(i % 100) + " ";
    if (letters > 0) {
      std::optional<std::u32string> word;
      for (; next < drawn.size() && !word; ++next) {
        std::u32string s = d.spelled(drawn[next]);
        if (static_cast<int64_t>(s.size()) > letters) word = s.substr(0, static_cast<size_t>(letters));
      }
      if (!word) break;
      text += fromScalars(*word);
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

void Bar(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const auto texts = textsBefore(*d, state.range(1));
  if (texts.empty()) {
    state.SkipWithError("no word of the dictionary is that long");
    return;
  }
  PersonalCounts& personal = userCounts(*d);
  const std::vector<Suffix>& suffixes = languageSuffixes();
  Latencies latencies(state, "key");
  int64_t cells = 0;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& before = texts[i++ % texts.size()];
    latencies.measure([&] {
      const auto bar = Suggestions::bar(before, "", d.get(), &personal, true, false, suffixes);
      cells += static_cast<int64_t>(bar.size());
    });
  }
  state.counters["cells"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
  state.counters["texts"] = static_cast<double>(texts.size());
}

// letters 0: at the start of a word; 1, 4, 12: inside a word, after that many letters.
BENCHMARK(Bar)->ArgNames({"words", "letters"})->ArgsProduct({{300000}, {0, 1, 4, 12}})->UseManualTime();

}  // namespace
}  // namespace kavor::bench

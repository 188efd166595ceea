// Kavor's spell checker beside Hunspell on the same job: the 300,000 words of the
// synthetic dictionary written as a Hunspell dictionary whose every word takes the
// dictionary's suffixes (joined with U+180E, as the text joins them) through affix rules;
// every word of the same text of 10,000 words checked by both with no result cache on
// either side (also as the first check after reading the dictionary); and suggestions
// for the same misspellings, Hunspell set to the same single-edit search (no n-gram
// search over all words, no split words, no compound suggestions).
// Every comparison is a pair of benchmarks "Versus/<what>/kavor" and
// "Versus/<what>/hunspell"; kavor-bench-summary prints their ratios. Kavor's whole-text
// `check` of a new checker (each distinct word answered once, the unknown ones with their
// look-alike fix) races Hunspell's word-by-word check of the same text, on that text and
// on one of 10,000 distinct words.
#include <fstream>
#include <unordered_set>

#include <hunspell.hxx>

#include "bench_support.h"
#include "platform/text/text.h"
#include "spelling_material.h"

namespace kavor::bench {
namespace {

constexpr int64_t kWords = 300000;
constexpr int64_t kTextWords = 10000;

// The dictionary's words as "kavor.dic" (the count line, then one word a line, each
// with the flag of the suffix rules) and "kavor.aff" (UTF-8, the script's letters to try
// in suggestions, the single-edit settings and one suffix rule for each of the
// dictionary's suffixes), written once; the .aff file's path, or an empty one without
// the dictionary.
std::filesystem::path hunspellFiles(benchmark::State& state) {
  static TemporaryFolder folder;
  static bool written = false;
  const auto aff = folder.path() / "kavor.aff";
  if (written) return aff;
  const auto d = sharedDictionary(state, kWords);
  if (!d) return {};
  {
    std::ofstream out(aff);
    std::u32string letters;
    for (char32_t c = 0x1820; c <= 0x1842; ++c) letters += c;
    out << "SET UTF-8\nTRY " << fromScalars(letters) << "\n";
    out << "MAXNGRAMSUGS 0\nNOSPLITSUGS\nMAXCPDSUGS 0\n";
    const auto& suffixes = d->suffixTexts();
    out << "SFX A Y " << suffixes.size() << "\n";
    for (const auto& suffix : suffixes) out << "SFX A 0 \u180E" << suffix << " .\n";
  }
  {
    std::ofstream out(folder.path() / "kavor.dic");
    out << d->wordCount() << "\n";
    for (int64_t id = 0; id < d->wordCount(); ++id) out << d->spelling(id) << "/A\n";
  }
  written = true;
  return aff;
}

std::unique_ptr<Hunspell> loadHunspell(const std::filesystem::path& aff) {
  std::filesystem::path dic = aff;
  dic.replace_extension(".dic");
  return std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
}

// Hunspell over those files, loaded once.
Hunspell* sharedHunspell(benchmark::State& state) {
  static std::unique_ptr<Hunspell> hunspell;
  if (hunspell) return hunspell.get();
  const auto aff = hunspellFiles(state);
  if (aff.empty()) return nullptr;
  hunspell = loadHunspell(aff);
  return hunspell.get();
}

// The texts of the race: `distinct` false, words drawn by frequency (the frequent ones
// repeated many times); true, 10,000 different words.
const std::string& text(const PackedDictionary& d, bool distinct = false) {
  static const std::string t = spellingText(d, kTextWords);
  static const std::string different = spellingText(d, kTextWords, true);
  return distinct ? different : t;
}

// The known-word test on every word of the text, as Hunspell is asked below: no result
// cache, one walker over the whole text.
void KavorCheckEveryWord(benchmark::State& state) {
  const auto d = sharedDictionary(state, kWords);
  if (!d) return;
  const auto checker = makeSpellCheck(d);
  if (!checker) {
    state.SkipWithError("the verb endings cannot be read");
    return;
  }
  const auto words = wordsOf(text(*d));
  // Untimed, once: what the dictionary makes on first use (it keeps no answers).
  {
    PackedDictionary::Walker walker(*d);
    for (const auto& word : words) benchmark::DoNotOptimize(checker->isKnownUncached(word, walker));
  }
  Latencies latencies(state, "text");
  latencies.countItems(static_cast<double>(words.size()), "words");
  int64_t unknown = 0;
  for (auto _ : state) {
    latencies.measure([&] {
      PackedDictionary::Walker walker(*d);
      unknown = 0;
      for (const auto& word : words) unknown += checker->isKnownUncached(word, walker) ? 0 : 1;
    });
  }
  state.counters["findings"] = static_cast<double>(unknown);
}

// `check` over a text: with a new checker each time, or (`again`) with one that has
// checked the text before.
void KavorCheck(benchmark::State& state, bool distinct, bool again) {
  const auto d = sharedDictionary(state, kWords);
  if (!d) return;
  const std::unordered_set<std::string> none;
  auto checker = makeSpellCheck(d);
  if (!checker) {
    state.SkipWithError("the verb endings cannot be read");
    return;
  }
  const std::string& t = text(*d, distinct);
  // Untimed, once, as for the known-word test: what the dictionary makes on first use.
  {
    PackedDictionary::Walker walker(*d);
    for (const auto& word : wordsOf(t)) benchmark::DoNotOptimize(checker->isKnownUncached(word, walker));
  }
  if (again) checker->check(t, none, none);
  Latencies latencies(state, "text");
  latencies.countItems(static_cast<double>(wordsOf(t).size()), "words");
  int64_t findings = 0;
  for (auto _ : state) {
    if (!again) checker = makeSpellCheck(d);
    latencies.measure([&] { findings = static_cast<int64_t>(checker->check(t, none, none).size()); });
  }
  state.counters["findings"] = static_cast<double>(findings);
}

// Hunspell's `spell` for every word of the same text (its runs of in-word characters).
void HunspellCheck(benchmark::State& state, bool distinct) {
  const auto d = sharedDictionary(state, kWords);
  Hunspell* hunspell = d ? sharedHunspell(state) : nullptr;
  if (!hunspell) return;
  const auto words = wordsOf(text(*d, distinct));
  Latencies latencies(state, "text");
  latencies.countItems(static_cast<double>(words.size()), "words");
  int64_t unknown = 0;
  for (auto _ : state) {
    latencies.measure([&] {
      unknown = 0;
      for (const auto& word : words) unknown += hunspell->spell(word) ? 0 : 1;
    });
  }
  state.counters["findings"] = static_cast<double>(unknown);
}

// The first check of a process: the dictionary read from its file (Kavor's mapped and
// opened, with the spell checker made; Hunspell's files loaded), then every word of the
// text checked.
void KavorOpenAndCheck(benchmark::State& state) {
  const auto d = sharedDictionary(state, kWords);
  if (!d) return;
  const auto words = wordsOf(text(*d));
  Latencies latencies(state, "text");
  latencies.countItems(static_cast<double>(words.size()), "words");
  for (auto _ : state) {
    latencies.measure([&] {
      auto checker = makeSpellCheck(PackedDictionary::contentsOf(dictionaryPath(kWords)));
      if (!checker) return;
      PackedDictionary::Walker walker(checker->dictionary());
      for (const auto& word : words) benchmark::DoNotOptimize(checker->isKnownUncached(word, walker));
    });
  }
}

void HunspellOpenAndCheck(benchmark::State& state) {
  const auto d = sharedDictionary(state, kWords);
  const auto aff = d ? hunspellFiles(state) : std::filesystem::path();
  if (aff.empty()) return;
  const auto words = wordsOf(text(*d));
  Latencies latencies(state, "text");
  latencies.countItems(static_cast<double>(words.size()), "words");
  for (auto _ : state) {
    latencies.measure([&] {
      const auto hunspell = loadHunspell(aff);
      for (const auto& word : words) benchmark::DoNotOptimize(hunspell->spell(word));
    });
  }
}

const std::vector<std::string>& misspellings(const std::shared_ptr<const PackedDictionary>& d, int64_t letters) {
  static std::map<int64_t, std::vector<std::string>> made;
  auto& words = made[letters];
  if (words.empty()) words = unknownWords(d, letters, 64);
  return words;
}

// Kavor's suggestions for each misspelling, as words.
const std::vector<std::vector<std::string>>& kavorSuggestions(const std::shared_ptr<const PackedDictionary>& d,
                                                              int64_t letters) {
  static std::map<int64_t, std::vector<std::vector<std::string>>> made;
  auto& lists = made[letters];
  if (!lists.empty()) return lists;
  const auto checker = makeSpellCheck(d);
  for (const auto& word : misspellings(d, letters)) {
    std::vector<std::string> list;
    if (checker) {
      for (const auto& s : checker->suggestions(word)) list.push_back(s.word);
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

// Counters of what the two sides offer for the same misspellings, per word on average:
// "offered" by this side, and "shared" with the other (the words both offer).
void countOffers(benchmark::State& state, const std::vector<std::vector<std::string>>& mine,
                 const std::vector<std::vector<std::string>>& theirs) {
  double offered = 0;
  double shared = 0;
  for (size_t i = 0; i < mine.size(); ++i) {
    offered += static_cast<double>(mine[i].size());
    const std::unordered_set<std::string> other(theirs[i].begin(), theirs[i].end());
    for (const auto& w : mine[i]) shared += other.count(w) ? 1 : 0;
  }
  const double n = std::max<double>(1, static_cast<double>(mine.size()));
  state.counters["offered"] = offered / n;
  state.counters["shared"] = shared / n;
}

// Hunspell's suggestions for each misspelling.
const std::vector<std::vector<std::string>>& hunspellSuggestions(Hunspell& hunspell,
                                                                 const std::shared_ptr<const PackedDictionary>& d,
                                                                 int64_t letters) {
  static std::map<int64_t, std::vector<std::vector<std::string>>> made;
  auto& lists = made[letters];
  if (lists.empty()) {
    for (const auto& word : misspellings(d, letters)) lists.push_back(hunspell.suggest(word));
  }
  return lists;
}

// Suggestions for misspellings of `letters` letters, each asked for the first time.
void KavorSuggest(benchmark::State& state, int64_t letters) {
  const auto d = sharedDictionary(state, kWords);
  if (!d) return;
  const auto& words = misspellings(d, letters);
  auto checker = makeSpellCheck(d);
  if (words.empty() || !checker) {
    state.SkipWithError("no misspellings or no checker");
    return;
  }
  Latencies latencies(state, "word");
  size_t i = 0;
  for (auto _ : state) {
    if (i > 0 && i % words.size() == 0) checker = makeSpellCheck(d);
    const std::string& word = words[i++ % words.size()];
    latencies.measure([&] { benchmark::DoNotOptimize(checker->suggestions(word)); });
  }
  if (Hunspell* hunspell = sharedHunspell(state))
    countOffers(state, kavorSuggestions(d, letters), hunspellSuggestions(*hunspell, d, letters));
}

void HunspellSuggest(benchmark::State& state, int64_t letters) {
  const auto d = sharedDictionary(state, kWords);
  Hunspell* hunspell = d ? sharedHunspell(state) : nullptr;
  if (!hunspell) return;
  const auto& words = misspellings(d, letters);
  if (words.empty()) {
    state.SkipWithError("no misspellings");
    return;
  }
  Latencies latencies(state, "word");
  size_t i = 0;
  for (auto _ : state) {
    const std::string& word = words[i++ % words.size()];
    latencies.measure([&] { benchmark::DoNotOptimize(hunspell->suggest(word)); });
  }
  countOffers(state, hunspellSuggestions(*hunspell, d, letters), kavorSuggestions(d, letters));
}

const bool registered = [] {
  benchmark::RegisterBenchmark("Versus/check/kavor", KavorCheckEveryWord)->UseManualTime();
  benchmark::RegisterBenchmark("Versus/check/hunspell", HunspellCheck, false)->UseManualTime();
  // Kavor's whole-text check by a new checker against Hunspell's word by word, on the
  // text with repeats and on distinct words; and again with the result cache filled,
  // shown, not compared.
  benchmark::RegisterBenchmark("Versus/checkText/kavor", KavorCheck, false, false)->UseManualTime();
  benchmark::RegisterBenchmark("Versus/checkText/hunspell", HunspellCheck, false)->UseManualTime();
  benchmark::RegisterBenchmark("Versus/checkDistinct/kavor", KavorCheck, true, false)->UseManualTime();
  benchmark::RegisterBenchmark("Versus/checkDistinct/hunspell", HunspellCheck, true)->UseManualTime();
  benchmark::RegisterBenchmark("CheckText/again", KavorCheck, false, true)->UseManualTime();
  benchmark::RegisterBenchmark("Versus/openAndCheck/kavor", KavorOpenAndCheck)->UseManualTime()->Iterations(5);
  benchmark::RegisterBenchmark("Versus/openAndCheck/hunspell", HunspellOpenAndCheck)->UseManualTime()->Iterations(5);
  for (int64_t letters : {8, 16, 32}) {
    const std::string what = "Versus/suggest" + std::to_string(letters);
    benchmark::RegisterBenchmark((what + "/kavor").c_str(), KavorSuggest, letters)->UseManualTime();
    benchmark::RegisterBenchmark((what + "/hunspell").c_str(), HunspellSuggest, letters)
        ->UseManualTime()
        ->Iterations(64);
  }
  return true;
}();

}  // namespace
}  // namespace kavor::bench

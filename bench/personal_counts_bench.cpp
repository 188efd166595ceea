// The personal counts at their limits: a learn that finds every table full and halves it,
// learning into a long-used store, and saving (on the caller's thread and in the
// background) and loading a store whose tables are full.
#include <fstream>

#include "bench_support.h"

namespace kavor::bench {
namespace {

constexpr int64_t kLimit = PersonalCounts::limit;

// Single suffix texts of the dictionary (none holding U+180E), so that a learned word
// with one adds one stem suffix key and, after the first few, no new global key.
std::vector<std::string> singleSuffixes(const PackedDictionary& d) {
  std::vector<std::string> out;
  for (const auto& text : d.suffixTexts())
    if (text.find("\u180E") == std::string::npos && out.size() < 8) out.push_back(text);
  return out;
}

// Learns new words, each after the word before it and half of them twice, until the
// word, pair and suffix tables each hold exactly `limit` entries: the next new word with
// a new suffix halves all three. `next` is the next unused word id. Returns the last text
// learned, which can be learned again without adding an entry.
std::string fillToLimit(PersonalCounts& personal, const PackedDictionary& d, const std::vector<std::string>& suffixes,
                        int64_t& next) {
  std::string text;
  while (static_cast<int64_t>(personal.wordTable().size()) < kLimit || personal.pairCount() < kLimit) {
    const int64_t id = next++ % (d.wordCount() - 1) + 1;
    text = d.spelling(id - 1) + " " + d.spelling(id);
    if (static_cast<int64_t>(personal.suffixTable().size()) < kLimit && !suffixes.empty())
      text += "\u180E" + suffixes[static_cast<size_t>(id) % suffixes.size()];
    personal.learn(text, d);
    if (id % 2 == 0) personal.learn(text, d);
  }
  return text;
}

bool atLimits(const PersonalCounts& personal) {
  return static_cast<int64_t>(personal.wordTable().size()) == kLimit && personal.pairCount() == kLimit &&
         static_cast<int64_t>(personal.suffixTable().size()) == kLimit;
}

// One learn of a new word with a new suffix into tables that are all full: the word, the
// pair and the suffix tables are halved within the call. The tables are filled again
// between the timed learns.
void PersonalLearnHalving(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const auto suffixes = singleSuffixes(*d);
  PersonalCounts personal(std::nullopt);
  int64_t next = 1;
  Latencies latencies(state, "call");
  for (auto _ : state) {
    fillToLimit(personal, *d, suffixes, next);
    if (!atLimits(personal)) {
      state.SkipWithError("the tables could not be filled to the limit");
      break;
    }
    const int64_t id = next++ % (d->wordCount() - 1) + 1;
    const std::string text = d->spelling(id - 1) + " " + d->spelling(id) + "\u180E" + suffixes.front();
    latencies.measure([&] { benchmark::DoNotOptimize(personal.learn(text, *d)); });
    if (static_cast<int64_t>(personal.wordTable().size()) > kLimit / 2 + 1) {
      state.SkipWithError("the learn did not halve the word table");
      break;
    }
  }
}

// Learning words drawn by frequency into a store that has long been at its limits: most
// learns count a known word, now and then one halves a table.
void PersonalLearn(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  PersonalCounts personal(std::nullopt);
  learnTypedWords(personal, *d, 50000, 11);
  const auto ids = typedWords(*d, 100000, 13);
  std::vector<std::string> texts;
  for (size_t i = 1; i < ids.size(); ++i) texts.push_back(d->spelling(ids[i - 1]) + " " + d->spelling(ids[i]));
  Latencies latencies(state, "call");
  size_t i = 0;
  for (auto _ : state) {
    const std::string& text = texts[i++ % texts.size()];
    latencies.measure([&] { benchmark::DoNotOptimize(personal.learn(text, *d)); });
  }
  state.counters["words"] = static_cast<double>(personal.wordTable().size());
}

// Writing the personal file of a store whose three tables are full (atomically, in a
// temporary folder). One known word is learned between the saves, so that there is
// something to save. `background` 0: `save`, on the caller's thread; 1: the part of
// `saveInBackground` that the caller waits for: what changed since the save before handed
// to the writing thread, which brings its copy of the tables up to date, makes the text and
// writes the file (the first save hands over the whole text; the write before is waited
// for untimed).
void PersonalSave(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  const bool background = state.range(1) != 0;
  TemporaryFolder folder;
  const auto file = folder.path() / "personal.txt";
  PersonalCounts personal(file);
  int64_t next = 1;
  const std::string known = fillToLimit(personal, *d, singleSuffixes(*d), next);
  Latencies latencies(state, "call");
  for (auto _ : state) {
    if (background) personal.save();  // waits for the write before; nothing is left to write
    personal.learn(known, *d);
    latencies.measure([&] { background ? personal.saveInBackground() : personal.save(); });
    if (personal.dirty() || !atLimits(personal)) {
      state.SkipWithError("the save failed or the tables are no longer full");
      break;
    }
  }
  personal.save();
  if (personal.dirty()) state.SkipWithError("the last write failed");
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
  state.counters["entries"] = static_cast<double>(personal.wordTable().size() + personal.suffixTable().size()) +
                              static_cast<double>(personal.pairCount());
}

// Reading that file into a new store: the first operation that needs a count.
void PersonalLoad(benchmark::State& state) {
  const auto d = sharedDictionary(state, state.range(0));
  if (!d) return;
  TemporaryFolder folder;
  const auto file = folder.path() / "personal.txt";
  {
    PersonalCounts personal(file);
    int64_t next = 1;
    fillToLimit(personal, *d, singleSuffixes(*d), next);
    personal.save();
  }
  Latencies latencies(state, "call");
  for (auto _ : state) {
    PersonalCounts personal(file);
    latencies.measure([&] { personal.loadIfNeeded(); });
    if (!atLimits(personal)) {
      state.SkipWithError("the file did not load whole");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
}

BENCHMARK(PersonalLearnHalving)->ArgName("words")->Arg(300000)->UseManualTime()->Iterations(300);
BENCHMARK(PersonalLearn)->ArgName("words")->Arg(300000)->UseManualTime();
BENCHMARK(PersonalSave)
    ->ArgNames({"words", "background"})
    ->ArgsProduct({{300000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(PersonalLoad)->ArgName("words")->Arg(300000)->UseManualTime();

}  // namespace
}  // namespace kavor::bench

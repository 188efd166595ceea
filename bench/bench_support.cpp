/*
 * Opens the synthetic dictionaries, draws repeatable typing data from them, loads the project's
 * language tables and turns timed operations into percentiles. Dictionaries and tables are shared
 * by the whole process and made on first use, so the first call pays for the loading and belongs
 * outside a timed section. Failures are kept differently: a table that cannot be built stays empty
 * for the rest of the run, while a dictionary that did not open is tried again at the next call.
 * Random data depends on the seed passed in, so equal seeds and dictionaries repeat the same
 * stream.
 */
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>

#include <stdlib.h>

#include "pack/language_sources.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/text.h"

namespace kavor::bench {

std::filesystem::path dictionaryPath(int64_t words) {
  // A variable that is set but empty counts as unset and falls back to the compiled-in folder.
  const char* folder = std::getenv("KAVOR_BENCH_DATA");
  const std::filesystem::path base = folder && *folder ? folder : KAVOR_BENCH_DATA;
  return base / ("synthetic-" + std::to_string(words) + ".bin");
}

std::shared_ptr<const PackedDictionary> sharedDictionary(benchmark::State& state, int64_t words) {
  static std::mutex lock;
  static std::map<int64_t, std::shared_ptr<const PackedDictionary>> opened;
  std::lock_guard<std::mutex> hold(lock);
  // A reference to the map's slot: filling it below caches the dictionary, and a failed opening
  // leaves it null. The lock is held while opening, so two threads cannot open the same file
  // twice.
  auto& d = opened[words];
  if (!d) {
    const auto path = dictionaryPath(words);
    try {
      d = PackedDictionary::contentsOf(path);
    } catch (const std::exception& e) {
      state.SkipWithError(("cannot open " + path.string() + " (" + e.what() + "); bench/run writes it").c_str());
    }
  }
  return d;
}

std::vector<int64_t> typedWords(const PackedDictionary& dictionary, size_t count, uint32_t seed) {
  std::vector<double> weights;
  weights.reserve(static_cast<size_t>(dictionary.wordCount()));
  // Ids 0, 1 and 2 weigh 1, 1/2 and 1/3, so in a dictionary of three words they are drawn 6, 3 and
  // 2 times in 11.
  for (int64_t id = 0; id < dictionary.wordCount(); ++id) weights.push_back(1.0 / static_cast<double>(id + 1));
  std::discrete_distribution<int64_t> draw(weights.begin(), weights.end());
  std::mt19937_64 random(seed);
  std::vector<int64_t> ids;
  ids.reserve(count);
  for (size_t i = 0; i < count; ++i) ids.push_back(draw(random));
  return ids;
}

std::optional<std::u32string> misspelt(const PackedDictionary& dictionary, std::u32string_view word,
                                        std::mt19937_64& random) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < word.size(); ++i)
    if (word[i] >= 0x1820 && word[i] <= 0x1842) letters.push_back(i);
  // Must come before the distribution below, whose upper bound would wrap around with no letters.
  if (letters.empty()) return std::nullopt;
  std::uniform_int_distribution<size_t> at(0, letters.size() - 1);
  std::uniform_int_distribution<char32_t> letter(0x1820, 0x1842);
  // Gives up after 64 draws, counting those that hit the same letter, so a word with many near
  // neighbours can also come back absent.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::u32string out(word);
    const size_t i = letters[at(random)];
    const char32_t replacement = letter(random);
    if (replacement == out[i]) continue;
    out[i] = replacement;
    if (!dictionary.lookup(fromScalars(out))) return out;
  }
  return std::nullopt;
}

void learnTypedWords(PersonalCounts& personal, const PackedDictionary& dictionary, int64_t learns, uint32_t seed) {
  // One word more than `learns`, because the pairs overlap: 3 learns draw 4 words and teach 1-2,
  // 2-3 and 3-4.
  const auto ids = typedWords(dictionary, static_cast<size_t>(learns) + 1, seed);
  const auto& suffixes = dictionary.suffixTexts();
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> fifth(0, 4);
  for (size_t i = 1; i < ids.size(); ++i) {
    std::string text = dictionary.spelling(ids[i - 1]) + " " + dictionary.spelling(ids[i]);
    // The suffix follows the second word but is picked by the id of the first: id 12 with 5
    // suffixes takes index 2.
    if (!suffixes.empty() && fifth(random) == 0) text += "\u180E" + suffixes[ids[i - 1] % suffixes.size()];
    personal.learn(text, dictionary);
  }
}

namespace {

std::string sourceText(const std::string& name) {
  return readFile(std::filesystem::path(KAVOR_SOURCE_DIR) / "data" / "sources" / name).value_or("");
}

// The resource JSON built from a source file; empty when it cannot be built.
std::string resourceFromSource(const std::string& name, LanguageSources::Resource resource) {
  try {
    return LanguageSources::resourceJson(sourceText(name), resource);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

const std::vector<std::string>& corpusSentences() {
  static const std::vector<std::string> sentences = [] {
    try {
      return LanguageSources::corpus(sourceText("corpus.txt"));
    } catch (const std::exception&) {
      return std::vector<std::string>();
    }
  }();
  return sentences;
}

const std::vector<Suffix>& languageSuffixes() {
  static const std::vector<Suffix> suffixes = [] {
    if (!Suffix::bundled().empty()) return Suffix::bundled();
    try {
      return Suffix::parse(resourceFromSource("suffixes.json", LanguageSources::Resource::suffixes));
    } catch (const std::exception&) {
      return std::vector<Suffix>();
    }
  }();
  return suffixes;
}

const SpellingFix& languageSpellings() {
  static const SpellingFix spellings = [] {
    if (!SpellingFix::bundled().spellings.empty()) return SpellingFix::bundled();
    try {
      return SpellingFix::parse(resourceFromSource("spellings.json", LanguageSources::Resource::spellings));
    } catch (const std::exception&) {
      return SpellingFix();
    }
  }();
  return spellings;
}

const std::optional<VerbEndings>& languageVerbEndings() {
  // The return type is spelled out because a bare nullopt would otherwise be deduced as a type of
  // its own.
  static const std::optional<VerbEndings> endings = []() -> std::optional<VerbEndings> {
    if (VerbEndings::bundled()) return VerbEndings::bundled();
    try {
      return VerbEndings::parse(resourceFromSource("verb-endings.json", LanguageSources::Resource::verbEndings));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }();
  return endings;
}

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kavor-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable string.
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Latencies::Latencies(benchmark::State& state, std::string per) : state_(state), per_(std::move(per)) {
  // Room made up front keeps the samples from being moved during the run; the cap holds it to 80
  // MB when the iteration count is huge.
  samples_.reserve(static_cast<size_t>(std::min<benchmark::IterationCount>(state.max_iterations, 10'000'000)));
}

Latencies::~Latencies() {
  if (samples_.empty()) return;
  std::sort(samples_.begin(), samples_.end());
  // Nearest-rank percentiles.
  auto percentile = [this](double p) {
    // With 10 samples the median has rank 5, index 4, and the 99th percentile rank 10, the
    // largest. The clamp keeps the subtraction from going below index 0.
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(samples_.size())));
    return samples_[std::clamp<size_t>(rank, 1, samples_.size()) - 1] * 1e6;
  };
  state_.counters["p50_us"] = percentile(0.50);
  state_.counters["p99_us"] = percentile(0.99);
  state_.counters["max_us"] = samples_.back() * 1e6;
  // 100 items at a median of 20 microseconds give 5,000,000 a second; a median of zero would
  // divide by zero.
  if (items_ > 0 && percentile(0.50) > 0) state_.counters[itemName_ + "_per_s"] = items_ / (percentile(0.50) / 1e6);
  state_.SetLabel("per " + per_);
}

}  // namespace kavor::bench

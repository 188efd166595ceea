// The composer per key: sentences replayed as key presses of the kavor layout through the
// fake client of the tests, as the input controller drives a real client, on the largest
// dictionary. Each benchmark times one kind of key (a letter, the space that finishes a
// word, the Delete right after that space, which takes the word end back) while the keys
// in between are pressed untimed. KeyAllocations counts instead the allocations the
// composer makes on each such key (operator new, counted on the calling thread while the
// composer handles the key), and apart from them those the fake client makes to answer
// the composer's reads of its text (client_allocations). With KAVOR_ALLOCATION_STACKS=N in the environment it also
// prints the N call stacks that allocated most often (addresses in the program, for
// addr2line -f -i -C -e <program>). For looking into the slow keys of ComposerKeys:
// KAVOR_SLOW_KEYS_US=N prints each timed key of N microseconds or more with its page faults
// and its place (its letter in its word, its word in its sentence, the length of the
// next-word list it completes from), KAVOR_FIRST_LETTERS_ONLY=1 times only the first letter of each word.
#include <dlfcn.h>
#include <sys/resource.h>
#include <execinfo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "compose/composer.h"
#include "keys/key_table.h"
#include "platform/text/text.h"
#include "support/fake_client.h"
#include "support/outcome_driver.h"

namespace kavor::bench {
namespace {

// While set, every allocation of this thread is counted: the composer's own, and apart
// from them those of the client's answers while the composer reads the client through its
// host (the fake client of the tests stands in for the real one, whose reads are its own).
thread_local bool countingAllocations = false;
thread_local bool inHost = false;
thread_local int64_t allocationsCounted = 0;
thread_local int64_t hostAllocationsCounted = 0;

// Whether the call stacks of counted allocations are asked for (getenv allocates nothing).
bool stacksWanted() {
  static const bool wanted = std::getenv("KAVOR_ALLOCATION_STACKS") != nullptr;
  return wanted;
}
// Those stacks and how often each allocated.
std::map<std::vector<void*>, int64_t>& stackCounts() {
  static auto* const counts = new std::map<std::vector<void*>, int64_t>;
  return *counts;
}

void recordStack() {
  countingAllocations = false;
  void* frames[32];
  const int n = backtrace(frames, 32);
  ++stackCounts()[std::vector<void*>(frames + 1, frames + n)];
  countingAllocations = true;
}

// Prints the stacks that allocated most, each frame as its offset in its object file.
void printStacks(int64_t timedKeys) {
  std::map<std::vector<void*>, int64_t>& counts = stackCounts();
  if (!stacksWanted() || counts.empty()) return;
  const int64_t shown = std::atoll(std::getenv("KAVOR_ALLOCATION_STACKS"));
  std::vector<std::pair<int64_t, const std::vector<void*>*>> order;
  for (const auto& [stack, count] : counts) order.push_back({count, &stack});
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (int64_t i = 0; i < shown && i < static_cast<int64_t>(order.size()); ++i) {
    const int64_t times = order[static_cast<size_t>(i)].first;
    std::fprintf(stderr, "stack %.3f a key (%lld times):", static_cast<double>(times) / static_cast<double>(timedKeys),
                 static_cast<long long>(times));
    for (void* frame : *order[static_cast<size_t>(i)].second) {
      Dl_info info{};
      if (dladdr(frame, &info) != 0 && info.dli_fname != nullptr) {
        std::fprintf(stderr, " %s:0x%zx", std::strrchr(info.dli_fname, '/') ? std::strrchr(info.dli_fname, '/') + 1 : info.dli_fname,
                     static_cast<size_t>(static_cast<char*>(frame) - static_cast<char*>(info.dli_fbase)) - 1);
      }
    }
    std::fprintf(stderr, "\n");
  }
  counts.clear();
}

}  // namespace
}  // namespace kavor::bench

// The program's allocator: malloc, with the count above.
void* operator new(std::size_t size) {
  if (kavor::bench::countingAllocations) {
    if (kavor::bench::inHost) {
      ++kavor::bench::hostAllocationsCounted;
    } else {
      ++kavor::bench::allocationsCounted;
      if (kavor::bench::stacksWanted()) kavor::bench::recordStack();
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// Out of line: inlined into the standard allocators, a free() of memory from operator new
// would look mismatched to the compiler.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kavor::bench {
namespace {

// The client's side of a host: its answers are counted apart from the composer's work.
struct HostSide {
  HostSide() { inHost = true; }
  ~HostSide() { inHost = false; }
};
class CountingHost final : public ComposerHost {
 public:
  explicit CountingHost(ComposerHost& host) : host_(host) {}
  std::optional<std::string> textBefore(int64_t n) override {
    HostSide side;
    return host_.textBefore(n);
  }
  std::optional<std::string> textAfter(int64_t n) override {
    HostSide side;
    return host_.textAfter(n);
  }
  std::optional<std::string> textMarked() override {
    HostSide side;
    return host_.textMarked();
  }
  bool hasSelection() override {
    HostSide side;
    return host_.hasSelection();
  }

 private:
  ComposerHost& host_;
};

// The composer with the allocations of its key handling counted, for the driver.
struct CountingComposer {
  Composer& composer;
  bool isComposing() const { return composer.isComposing(); }
  void discard() { composer.discard(); }
  // Out of line, so that a profiler can count the counted keys alone
  // (callgrind --toggle-collect='*CountingComposer*handle*').
  template <class Host>
  [[gnu::noinline]] const Outcome& handle(const ComposerKey& key, Host& host) {
    CountingHost counted(host);
    countingAllocations = true;
    const Outcome& outcome = composer.handle(key, counted);
    countingAllocations = false;
    return outcome;
  }
};

enum KeyKind : int64_t { letter = 0, finishingSpace = 1, undoingDelete = 2, otherKey = 3 };
enum Sentences : int64_t { dictionaryWords = 0, corpus = 1 };
enum Store : int64_t { memoryOnly = 0, savedToFile = 1 };

struct Press {
  ComposerKey key;
  KeyKind kind = otherKey;
  // The last key of a sentence.
  bool endsSentence = false;
  // The word before the key's word in its sentence, for the dictionary's sentences; -1 at
  // a sentence start and in the corpus.
  int64_t previous = -1;
};

constexpr uint16_t kSpaceCode = 49;
constexpr uint16_t kDeleteCode = 51;
// The client's document is emptied at a sentence end once it is longer (UTF-16 units).
constexpr size_t kLongestDocument = 4096;
// The fake client's log of calls is emptied between keys once it holds more.
constexpr size_t kLongestLog = 4096;

// The key that types a scalar in the kavor layout (without modifiers, else with Shift);
// a scalar that no key types is fed as the text it is.
ComposerKey keyFor(char32_t scalar) {
  static const std::unordered_map<std::string, std::pair<uint16_t, KeyState>> codes = [] {
    std::unordered_map<std::string, std::pair<uint16_t, KeyState>> m;
    for (const auto& [code, text] : KeyTable::shift()) m[text] = {code, KeyState::shift};
    for (const auto& [code, text] : KeyTable::base()) m[text] = {code, KeyState{}};
    return m;
  }();
  if (scalar == U' ') return ComposerKey::forKey(kSpaceCode, KeyState{}, KeyLayout::kavor);
  const std::string text = fromScalars(std::u32string(1, scalar));
  if (auto it = codes.find(text); it != codes.end())
    return ComposerKey::forKey(it->second.first, it->second.second, KeyLayout::kavor);
  return ComposerKey::makeText(text);
}

// The presses of a sentence, a space after it; every third finishing space is followed
// by Delete and the space again.
void pressesOf(const std::string& sentence, std::vector<Press>& out) {
  const std::u32string s = toScalars(sentence) + U" ";
  int64_t spaces = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool finishes = s[i] == U' ' && i > 0 && PackedDictionary::isInWord(s[i - 1]);
    KeyKind kind = otherKey;
    if (finishes) {
      kind = finishingSpace;
    } else if (s[i] >= 0x1820 && s[i] <= 0x1842) {
      kind = letter;
    }
    out.push_back({keyFor(s[i]), kind, false});
    if (finishes && ++spaces % 3 == 0) {
      out.push_back({ComposerKey::forKey(kDeleteCode, KeyState{}, KeyLayout::kavor), undoingDelete, false});
      out.push_back({keyFor(U' '), otherKey, false});
    }
  }
  out.back().endsSentence = true;
}

// One timed key; kept out of line so that a profiler can count the timed keys alone
// (callgrind --toggle-collect='*timedPress*').
[[gnu::noinline]] void timedPress(OutcomeDriver& driver, Composer& composer, const ComposerKey& key) {
  driver.press(composer, key);
}

std::vector<Press> presses(const PackedDictionary& d, Sentences source) {
  std::vector<Press> out;
  if (source == corpus) {
    for (const auto& sentence : corpusSentences()) pressesOf(sentence, out);
    return out;
  }
  // Sentences of 8 words drawn by frequency, each ending in a full stop.
  const auto ids = typedWords(d, 8 * 400, 37);
  for (size_t i = 0; i + 8 <= ids.size(); i += 8) {
    std::string sentence;
    for (size_t j = i; j < i + 8; ++j) sentence += (j > i ? " " : "") + d.spelling(ids[j]);
    const size_t from = out.size();
    pressesOf(sentence + "\u1803", out);
    size_t word = i;
    for (size_t p = from; p < out.size(); ++p) {
      out[p].previous = word > i ? ids[word - 1] : -1;
      if (out[p].kind == finishingSpace && word + 1 < i + 8) ++word;
    }
  }
  return out;
}

void ComposerKeys(benchmark::State& state, Sentences source, KeyKind timed, Store store, bool bar,
                  bool countAllocations) {
  const auto d = sharedDictionary(state, 300000);
  if (!d) return;
  // What the application's preparation at opening has made long before a user's first
  // few words (EXPERIMENT_NO_WORDS_PER_KEY=1 leaves it out, to measure the keys without).
  if (!std::getenv("EXPERIMENT_NO_WORDS_PER_KEY")) d->makeWordsPerKey();
  const auto keys = presses(*d, source);
  if (std::none_of(keys.begin(), keys.end(), [timed](const Press& p) { return p.kind == timed; })) {
    state.SkipWithError("no key of that kind in the sentences");
    return;
  }
  const KavorDataSet data(1, d, languageSpellings(), languageSuffixes(), false);
  TemporaryFolder folder;
  PersonalCounts personal(store == savedToFile ? std::optional(folder.path() / "personal.txt") : std::nullopt);
  learnTypedWords(personal, *d, 20000);
  personal.save();

  FakeClient client;
  OutcomeDriver driver(client);
  Composer composer(data, &personal);
  composer.setSuggests(bar);
  // The first keys, untimed: the dictionary's total and the personal index are made on
  // first use, once per process. With the file, also the keys up to the first background
  // save: it makes the room that every later save of the store reuses.
  size_t next = 0;
  bool saved = store != savedToFile;
  for (; (next < 100 || !saved) && next + 1 < keys.size(); ++next) {
    const int64_t unsaved = personal.unsaved();
    driver.press(composer, keys[next].key);
    if (personal.unsaved() < unsaved) saved = true;
  }
  Latencies latencies(state, "key");
  int64_t passes = 0;
  // Between keys, untimed: the next key of the stream; at the end of the stream, and when
  // the client's document has grown past a few pages at a sentence end, everything is
  // committed and the document emptied, so that the fake client's own editing of a long
  // document does not weigh on the keys. Its log of calls is emptied whenever it is long
  // (keeping its room), so that its growth does not either.
  auto advance = [&] {
    if (client.log().size() > kLongestLog) client.clearLog();
    const bool sentenceEnd = keys[next].endsSentence;
    if (++next == keys.size()) {
      next = 0;
      ++passes;
    } else if (!(sentenceEnd && client.document().size() > kLongestDocument)) {
      return;
    }
    driver.commitAll(composer);
    client.setText("");
  };
  CountingComposer counting{composer};
  int64_t timedKeys = 0;
  int64_t most = 0;
  // KAVOR_SLOW_KEYS_US=N prints each timed key of N microseconds or more, with its place.
  const double slowKeys = std::getenv("KAVOR_SLOW_KEYS_US") ? std::atof(std::getenv("KAVOR_SLOW_KEYS_US")) : 0;
  allocationsCounted = 0;
  hostAllocationsCounted = 0;
  // KAVOR_FIRST_LETTERS_ONLY=1 times only the first letter of each word (for a profile).
  const bool firstLetters = std::getenv("KAVOR_FIRST_LETTERS_ONLY") != nullptr;
  auto wanted = [&] {
    return keys[next].kind == timed && (!firstLetters || next == 0 || keys[next - 1].kind != letter);
  };
  for (auto _ : state) {
    while (!wanted()) {
      driver.press(composer, keys[next].key);
      advance();
    }
    if (countAllocations) {
      const int64_t before = allocationsCounted;
      latencies.measure([&] { driver.press(counting, keys[next].key); });
      most = std::max(most, allocationsCounted - before);
      ++timedKeys;
    } else if (slowKeys) {
      rusage before{};
      getrusage(RUSAGE_THREAD, &before);
      const auto from = std::chrono::steady_clock::now();
      latencies.measure([&] { timedPress(driver, composer, keys[next].key); });
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - from).count();
      rusage after{};
      getrusage(RUSAGE_THREAD, &after);
      if (us >= slowKeys) {
        // Where the key stands: the letters of its word before it and the words of its
        // sentence before that word.
        size_t start = next;
        while (start > 0 && keys[start - 1].kind == letter) --start;
        size_t words = 0;
        for (size_t i = start; i > 0 && !keys[i - 1].endsSentence; --i) words += keys[i - 1].kind == finishingSpace;
        const int64_t previous = keys[next].previous;
        std::fprintf(stderr,
                     "slow key %zu: %.0f us, %ld page faults, letter %zu of its word, word %zu of its sentence, %zu next "
                     "words\n",
                     next, us, after.ru_minflt - before.ru_minflt, next - start + 1, words + 1,
                     previous >= 0 ? d->nextWordsAfter(previous).size() : d->nextWordsAfter(PackedDictionary::sentenceStartKey).size());
      }
    } else {
      latencies.measure([&] { timedPress(driver, composer, keys[next].key); });
    }
    advance();
  }
  if (countAllocations && timedKeys > 0) {
    printStacks(timedKeys);
    state.counters["allocations"] = static_cast<double>(allocationsCounted) / static_cast<double>(timedKeys);
    state.counters["most_allocations"] = static_cast<double>(most);
    state.counters["client_allocations"] = static_cast<double>(hostAllocationsCounted) / static_cast<double>(timedKeys);
  }
  state.counters["keys"] = static_cast<double>(keys.size());
  state.counters["passes"] = static_cast<double>(passes);
}

// `store` 1 keeps the personal counts in a file (saved by the composer after 25 learns);
// `bar` 0 turns the candidate bar off, to show what the rest of the key costs. A fixed
// number of timed keys per kind, so that the 99th percentile rests on enough keys.
void keyKind(Sentences text, KeyKind key, Store store, int64_t bar) {
  const int64_t iterations = key == letter ? 3000 : key == finishingSpace ? 1000 : 400;
  const std::string name = "ComposerKeys/words:300000/text:" + std::to_string(text) + "/key:" + std::to_string(key) +
                           "/store:" + std::to_string(store) + "/bar:" + std::to_string(bar);
  benchmark::RegisterBenchmark(name.c_str(), ComposerKeys, text, key, store, bar != 0, false)
      ->Iterations(iterations)
      ->UseManualTime();
}

const bool registered = [] {
  for (Sentences text : {dictionaryWords, corpus})
    for (KeyKind key : {letter, finishingSpace, undoingDelete}) keyKind(text, key, memoryOnly, 1);
  keyKind(dictionaryWords, finishingSpace, savedToFile, 1);
  for (KeyKind key : {letter, finishingSpace, undoingDelete}) keyKind(dictionaryWords, key, memoryOnly, 0);
  // Allocations on the steady key road, bar on.
  for (KeyKind key : {letter, finishingSpace}) {
    const std::string name = "KeyAllocations/words:300000/text:0/key:" + std::to_string(key) + "/bar:1";
    benchmark::RegisterBenchmark(name.c_str(), ComposerKeys, dictionaryWords, key, memoryOnly, true, true)
        ->Iterations(1000)
        ->UseManualTime();
  }
  // The same on the corpus sentences, whose words the synthetic dictionary mostly lacks.
  for (KeyKind key : {letter, finishingSpace}) {
    const std::string name = "KeyAllocations/words:300000/text:1/key:" + std::to_string(key) + "/bar:1";
    benchmark::RegisterBenchmark(name.c_str(), ComposerKeys, corpus, key, memoryOnly, true, true)
        ->Iterations(1000)
        ->UseManualTime();
  }
  // The same space with the personal file saved in the background as the application
  // saves it (the writing thread's own allocations are not counted).
  benchmark::RegisterBenchmark("KeyAllocations/words:300000/text:0/key:1/store:1/bar:1", ComposerKeys, dictionaryWords,
                               finishingSpace, savedToFile, true, true)
      ->Iterations(1000)
      ->UseManualTime();
  return true;
}();

}  // namespace
}  // namespace kavor::bench

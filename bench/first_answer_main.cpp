// kavor-first-answer: one fresh process's first answer, for the benchmark of the first key
// and the first check (bench/first_answer_bench.cpp).
//
//   kavor-first-answer DICTIONARY key            the first letter key with the bar on
//   kavor-first-answer DICTIONARY check TEXT     the first spell check of the text in file TEXT
//   kavor-first-answer DICTIONARY memory TEXT    everything made, then the resident memory
//
// The dictionary is opened as the application opens its data (mapped, with its first-use
// tables started on threads of their own), the composer or the spell checker made over
// it, and the query answered. Prints one line as soon as the answer is there:
// "<microseconds from start to opened> <microseconds from opened to answer>
// <resident kB> <resident file-backed kB> <resident anonymous kB> <the answering thread's
// processor time from opened to answer, microseconds> <resident kB at the start, before
// the dictionary is opened>" (on a busy machine the wall time also holds the time the
// process waited for a processor). "memory" checks the text, presses a few keys, waits
// until the preparing threads have ended and then measures: the memory of a process that
// has made every table as the application makes them. For looking into the key and the
// memory: EXPERIMENT_NO_BG=1 opens without the background preparation (everything is then
// made on first use, on the asking thread), EXPERIMENT_WAIT_MS=N presses the key N ms after
// opening, EXPERIMENT_FAULTS=1 prints the key's page faults (the answering thread's minor
// faults) to standard error, EXPERIMENT_SMAPS=1 prints every mapping with 256 kB or more
// resident and the allocator's arenas (malloc_stats) to standard error.
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_set>

#include "bench_support.h"
#include "compose/composer.h"
#include "core/data/kavor_data.h"
#include "core/spelling/spell_check.h"
#include "keys/key_table.h"
#include "support/fake_client.h"
#include "support/outcome_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

// VmRSS, RssFile and RssAnon of /proc/self/status, in kB.
void resident(long& total, long& file, long& anonymous) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    long value = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %ld", &value) == 1) total = value;
    if (std::sscanf(line.c_str(), "RssFile: %ld", &value) == 1) file = value;
    if (std::sscanf(line.c_str(), "RssAnon: %ld", &value) == 1) anonymous = value;
  }
}

// This thread's processor time, microseconds.
double threadMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Prints the mappings with 256 kB or more resident and the allocator's arenas.
void printMappings() {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  std::string mapping;
  while (std::getline(in, line)) {
    long kb = 0;
    // A mapping's first line starts with its address range ("7f12...-7f12... rw-p ...").
    if (const size_t dash = line.find('-'); dash != std::string::npos && dash < line.find(' ')) mapping = line;
    if (std::sscanf(line.c_str(), "Rss: %ld", &kb) == 1 && kb >= 256) std::fprintf(stderr, "%8ld kB %s\n", kb, mapping.c_str());
  }
  malloc_stats();
}

// Waits until this process runs on one thread again: the preparing threads have ended.
void waitForOneThread() {
  for (;;) {
    std::error_code e;
    long threads = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", e), end; !e && it != end; it.increment(e)) ++threads;
    if (e || threads <= 1) return;
    usleep(1000);
  }
}

double microseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// The key that types U+1820 in the kavor layout.
kavor::ComposerKey firstLetterKey() {
  for (const auto& [code, text] : kavor::KeyTable::base()) {
    if (text == "\u1820") return kavor::ComposerKey::forKey(code, kavor::KeyState{}, kavor::KeyLayout::kavor);
  }
  return kavor::ComposerKey::makeText("\u1820");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kavor;
  const auto start = Clock::now();
  if (argc < 3) {
    std::cerr << "usage: kavor-first-answer DICTIONARY key|check|memory [TEXT]\n";
    return 2;
  }
  const std::string what = argv[2];
  std::string text;
  if (argc > 3) {
    std::ifstream in(argv[3], std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  const bool memory = what == "memory";
  long atStart = 0, unused = 0;
  resident(atStart, unused, unused);
  auto dictionary = PackedDictionary::contentsOf(argv[1]);
  // As the application's data sets do.
  if (!std::getenv("EXPERIMENT_NO_BG")) PackedDictionary::prepareInBackground(dictionary);
  const KavorDataSet data(1, dictionary, bench::languageSpellings(), bench::languageSuffixes(), false);
  const auto& endings = bench::languageVerbEndings();
  if (!endings) {
    std::cerr << "kavor-first-answer: the verb endings cannot be read\n";
    return 1;
  }
  const std::unordered_set<std::string> none;
  PersonalCounts personal(std::nullopt);
  FakeClient client;
  OutcomeDriver driver(client);
  if (what == "key") {
    Composer composer(data, &personal);
    composer.setSuggests(true);
    if (const char* wait = std::getenv("EXPERIMENT_WAIT_MS")) usleep(static_cast<useconds_t>(std::atoi(wait) * 1000));
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const double cpu = threadMicroseconds();
    const auto opened = Clock::now();
    driver.press(composer, firstLetterKey());
    const auto answered = Clock::now();
    const double used = threadMicroseconds() - cpu;
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    if (std::getenv("EXPERIMENT_FAULTS")) std::fprintf(stderr, "faults %ld\n", after.ru_minflt - before.ru_minflt);
    long total = 0, file = 0, anonymous = 0;
    resident(total, file, anonymous);
    std::printf("%.1f %.1f %ld %ld %ld %.1f %ld\n", microseconds(start, opened), microseconds(opened, answered), total,
                file, anonymous, used, atStart);
  } else {
    SpellCheck checker(dictionary, data.suffixes, *endings, nullptr);
    const double cpu = threadMicroseconds();
    const auto opened = Clock::now();
    const auto findings = checker.check(text, none, none);
    const auto answered = Clock::now();
    const double used = threadMicroseconds() - cpu;
    if (memory) {
      // A few keys with the bar too, so that the composer's tables are made as well.
      Composer composer(data, &personal);
      composer.setSuggests(true);
      for (int i = 0; i < 3; ++i) driver.press(composer, firstLetterKey());
      // Every table made: the spell checker's table of word keys is the last.
      waitForOneThread();
    }
    long total = 0, file = 0, anonymous = 0;
    resident(total, file, anonymous);
    if (memory && std::getenv("EXPERIMENT_SMAPS")) printMappings();
    std::printf("%.1f %.1f %ld %ld %ld %.1f %ld\n", microseconds(start, opened), microseconds(opened, answered), total,
                file, anonymous, used, atStart);
    if (findings.size() > text.size()) return 1;
  }
  std::fflush(stdout);
  return 0;
}

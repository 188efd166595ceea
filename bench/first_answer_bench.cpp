// The first key and the first spell check of a fresh process, at 10,000, 300,000 and
// 1,000,000 words: each operation starts kavor-first-answer (bench/first_answer_main.cpp)
// and is timed from the start of the process to its answer. The counter "after_open_us"
// is the median time from the dictionary opened to the answer, as the process measures
// it (the figure with a target), "after_open_cpu_us" the answering thread's processor
// time for it; "resident_ratio" the resident memory of a process that
// has made all its tables, against the dictionary file's size, with "file_kb" that size
// and "program_kb" what the process held resident before it opened the dictionary (a
// file smaller than the program itself cannot meet a ratio; the summary says so).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench_support.h"
#include "spelling_material.h"

extern char** environ;

namespace kavor::bench {
namespace {

// What the child printed; absent when it failed.
struct Answer {
  double startUs = 0;  // measured here: from the spawn to the answer's line
  double openUs = 0;
  double afterOpenUs = 0;
  double residentKb = 0;
  double fileKb = 0;
  double anonymousKb = 0;
  double afterOpenCpuUs = 0;
  double atStartKb = 0;
};

std::filesystem::path helper() {
  std::error_code e;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", e);
  return self.parent_path() / "kavor-first-answer";
}

std::optional<Answer> runOnce(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (failed != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  const auto answered = std::chrono::steady_clock::now();
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Answer a;
  a.startUs = std::chrono::duration<double, std::micro>(answered - start).count();
  std::istringstream in(line);
  if (!(in >> a.openUs >> a.afterOpenUs >> a.residentKb >> a.fileKb >> a.anonymousKb >> a.afterOpenCpuUs >> a.atStartKb))
    return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return a;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) / 2];
}

void FirstAnswer(benchmark::State& state, int64_t words, bool check) {
  const auto path = dictionaryPath(words);
  const auto d = sharedDictionary(state, words);
  if (!d) return;
  static TemporaryFolder folder;
  const auto textFile = folder.path() / ("text-" + std::to_string(words) + ".txt");
  if (!std::filesystem::exists(textFile)) std::ofstream(textFile, std::ios::binary) << spellingText(*d, 200);
  const std::vector<std::string> args{helper().string(), path.string(), check ? "check" : "key", textFile.string()};
  Latencies latencies(state, check ? "check" : "key");
  std::vector<double> afterOpen;
  std::vector<double> afterOpenCpu;
  std::vector<double> opening;
  for (auto _ : state) {
    std::optional<Answer> a;
    latencies.measure([&] { a = runOnce(args); });
    if (!a) {
      state.SkipWithError("kavor-first-answer failed");
      return;
    }
    afterOpen.push_back(a->afterOpenUs);
    afterOpenCpu.push_back(a->afterOpenCpuUs);
    opening.push_back(a->openUs);
  }
  state.counters["after_open_us"] = median(afterOpen);
  state.counters["after_open_cpu_us"] = median(afterOpenCpu);
  state.counters["open_us"] = median(opening);
  // Resident memory with every table made, against the file.
  const std::vector<std::string> memoryArgs{helper().string(), path.string(), "memory", textFile.string()};
  if (auto a = runOnce(memoryArgs)) {
    const double fileKb = static_cast<double>(std::filesystem::file_size(path)) / 1024;
    state.counters["resident_ratio"] = a->residentKb / fileKb;
    state.counters["resident_file_kb"] = a->fileKb;
    state.counters["resident_anonymous_kb"] = a->anonymousKb;
    state.counters["file_kb"] = fileKb;
    state.counters["program_kb"] = a->atStartKb;
  }
}

const bool registered = [] {
  for (int64_t words : {10000, 300000, 1000000}) {
    for (bool check : {false, true}) {
      const std::string name =
          "FirstAnswer/words:" + std::to_string(words) + "/what:" + std::string(check ? "check" : "key");
      benchmark::RegisterBenchmark(name.c_str(), FirstAnswer, words, check)->UseManualTime()->Iterations(7);
    }
  }
  return true;
}();

}  // namespace
}  // namespace kavor::bench

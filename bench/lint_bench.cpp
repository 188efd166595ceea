// The script checker over a 12,000-character text: opening a session on the shipped program,
// one check, the spelling check of the same text, and the pad's merged background check.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "bench_support.h"
#include "core/data/kavor_data.h"
#include "core/spelling/spell_check.h"
#include "lint/lint_session.h"
#include "lint/virora_lint.h"
#include "pad/pad_checker.h"
#include "platform/system/bundle.h"
#include "platform/text/text.h"

namespace kavor::bench {
namespace {

const std::filesystem::path& application() {
  static const std::filesystem::path app = std::filesystem::path(KAVOR_BUILD_DIR) / "Kavor.app";
  return app;
}

std::filesystem::path program() { return application() / "Contents/Resources/tesk-linter.js"; }

// Corpus sentences up to 12,000 UTF-16 units, with a look-alike Latin letter, a suffix set
// apart and a stray format character every few sentences.
const std::u16string& text() {
  static const std::u16string t = [] {
    std::string s;
    size_t n = 0;
    while (utf16Length(s) < 11800 && !corpusSentences().empty()) {
      const auto& sentence = corpusSentences()[n % corpusSentences().size()];
      s += sentence;
      if (n % 7 == 3) s += " \u1833\u1820r \u182D\u1821\u1837 \u1824\u1828";
      if (n % 11 == 5) s += " \u182D\u1821\u200B\u1837";
      s += "\n";
      ++n;
    }
    std::u16string u = toUtf16(s);
    u.resize(std::min<size_t>(u.size(), 12000));
    return u;
  }();
  return t;
}

void BM_LintSessionOpen(benchmark::State& state) {
  for (auto _ : state) {
    auto session = LintSession::open(program());
    if (!session) state.SkipWithError("the checker program does not load");
    benchmark::DoNotOptimize(session);
  }
}
BENCHMARK(BM_LintSessionOpen)->Unit(benchmark::kMillisecond);

// What the copy-as-picture preview pays: a fresh session for one check.
void BM_LintOneShot12k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ViroraLint::findings(text(), "mn", program()));
}
BENCHMARK(BM_LintOneShot12k)->Unit(benchmark::kMillisecond);

void BM_LintFindings12k(benchmark::State& state) {
  auto session = LintSession::open(program());
  if (!session) {
    state.SkipWithError("the checker program does not load");
    return;
  }
  size_t found = 0;
  for (auto _ : state) found = session->findings(text(), "mn").size();
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(BM_LintFindings12k)->Unit(benchmark::kMillisecond);

std::shared_ptr<const SpellCheck> builtInSpelling() {
  Bundle::setMainForTesting(application());
  static const auto check = SpellCheck::make(*KavorData::current());
  return check;
}

void BM_SpellCheck12k(benchmark::State& state) {
  auto check = builtInSpelling();
  if (!check) {
    state.SkipWithError("no built-in language data");
    return;
  }
  const std::string utf8 = fromUtf16(text());
  size_t found = 0;
  for (auto _ : state) found = check->check(utf8, {}, {}).size();
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(BM_SpellCheck12k)->Unit(benchmark::kMillisecond);

void BM_PadCheck12k(benchmark::State& state) {
  auto check = builtInSpelling();
  PadChecker checker(check, program());
  // The first check of a window also opens its session; the loop measures the later ones.
  {
    std::promise<void> first;
    PadChecker::Request r;
    r.text = text();
    checker.check(std::move(r), [&](std::vector<PadMark>) { first.set_value(); });
    first.get_future().wait();
  }
  std::mutex mutex;
  std::condition_variable answered;
  size_t marks = 0;
  bool done = false;
  for (auto _ : state) {
    PadChecker::Request r;
    r.text = text();
    {
      std::lock_guard lock(mutex);
      done = false;
    }
    checker.check(std::move(r), [&](std::vector<PadMark> m) {
      std::lock_guard lock(mutex);
      marks = m.size();
      done = true;
      answered.notify_one();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
  }
  state.counters["marks"] = static_cast<double>(marks);
}
BENCHMARK(BM_PadCheck12k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kavor::bench

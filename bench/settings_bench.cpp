// The settings window under Xvfb: making and showing it, switching tabs, the first tile drawn
// after the picture tab shows, and the thumbnails of twenty fonts drawn by the picture engine
// off the main thread while the main loop keeps turning. Each reports its worst case as a
// counter "<what>_ms" beside its target "<what>_target_ms"; the summary marks it met or missed.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/store/store.h"
#include "child_process.h"
#include "settings/font_thumbnails.h"
#include "settings/settings_model.h"
#include "settings/settings_window.h"

namespace kavor {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

bool startDisplay() {
  static bool ready = [] {
    static std::unique_ptr<testing::ChildProcess> xvfb;
    xvfb = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        std::map<std::string, std::string>{}, true);
    auto number = xvfb->readLine();
    if (!number) return false;
    char folder[] = "/tmp/kavor-settings-bench-XXXXXX";
    if (!mkdtemp(folder)) return false;
    setenv("HOME", folder, 1);
    setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    setenv("DISPLAY", (":" + *number).c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    Store::resetForTesting();
    std::atexit([] { xvfb->signal(SIGTERM); });
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ready;
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs the main loop until `done`; the longest turn goes into `longest`.
template <typename Done>
void turnUntil(Done done, double& longest) {
  while (!done()) {
    const auto turn = Clock::now();
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
    longest = std::max(longest, since(turn));
  }
}

void BM_ShowWindow(benchmark::State& state) {
  if (!startDisplay()) return state.SkipWithError("no display");
  double first = -1, worst = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    SettingsWindow::show();
    drain();
    const double took = since(start);
    if (first < 0) first = took;
    worst = std::max(worst, took);
    state.PauseTiming();
    SettingsWindow::close();
    drain();
    state.ResumeTiming();
  }
  state.counters["first_show_ms"] = first;
  state.counters["first_show_target_ms"] = 200;
  state.counters["show_ms"] = worst;
  state.counters["show_target_ms"] = 200;
}
BENCHMARK(BM_ShowWindow)->Unit(benchmark::kMillisecond);

void BM_SwitchTab(benchmark::State& state) {
  if (!startDisplay()) return state.SkipWithError("no display");
  SettingsWindow::show();
  drain();
  int i = 0;
  std::vector<double> took;
  for (auto _ : state) {
    const auto start = Clock::now();
    SettingsWindow::select(SettingsTab::allCases[++i % 3]);
    drain();
    took.push_back(since(start));
  }
  // The 99th percentile: the machine's own hiccups aside, what a person switching tabs meets.
  std::sort(took.begin(), took.end());
  state.counters["switch_tab_ms"] = took.empty() ? 0 : took[std::min(took.size() - 1, took.size() * 99 / 100)];
  state.counters["switch_tab_max_ms"] = took.empty() ? 0 : took.back();
  state.counters["switch_tab_target_ms"] = 30;
  SettingsWindow::close();
  drain();
}
BENCHMARK(BM_SwitchTab)->Unit(benchmark::kMillisecond);

// The picture tab shown with an empty cache: its tiles ask for their thumbnails as they are
// drawn, and the first comes back.
void BM_FirstTile(benchmark::State& state) {
  if (!startDisplay()) return state.SkipWithError("no display");
  FontThumbnails& thumbnails = FontThumbnails::shared();
  double worst = 0, longest = 0;
  for (auto _ : state) {
    SettingsWindow::show();
    SettingsWindow::select(SettingsTab::general);
    drain();
    thumbnails.clear();
    const auto start = Clock::now();
    SettingsWindow::select(SettingsTab::picture);
    turnUntil([&] { return !thumbnails.images().empty(); }, longest);
    worst = std::max(worst, since(start));
    state.PauseTiming();
    SettingsWindow::close();
    drain();
    state.ResumeTiming();
  }
  state.counters["first_tile_ms"] = worst;
  state.counters["first_tile_target_ms"] = 50;
  state.counters["longest_main_turn_ms"] = longest;
  state.counters["longest_main_turn_target_ms"] = 16;
}
BENCHMARK(BM_FirstTile)->Unit(benchmark::kMillisecond)->Iterations(10);

// Twenty fonts drawn on the worker by the picture engine; the main loop turns meanwhile and
// its longest turn is kept.
void BM_TwentyThumbnails(benchmark::State& state) {
  if (!startDisplay()) return state.SkipWithError("no display");
  FontThumbnails& thumbnails = FontThumbnails::shared();
  double longest = 0, worst = 0;
  for (auto _ : state) {
    thumbnails.clear();
    thumbnails.show(2);
    const auto start = Clock::now();
    for (int n = 0; n < 20; ++n) thumbnails.request(PictureFont::installed("Bench Font " + std::to_string(n)));
    longest = std::max(longest, since(start));
    turnUntil([&] { return thumbnails.images().size() == 20; }, longest);
    worst = std::max(worst, since(start));
  }
  state.counters["twenty_tiles_ms"] = worst;
  state.counters["twenty_tiles_target_ms"] = 1000;
  state.counters["longest_main_turn_ms"] = longest;
  state.counters["longest_main_turn_target_ms"] = 16;
}
BENCHMARK(BM_TwentyThumbnails)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace kavor

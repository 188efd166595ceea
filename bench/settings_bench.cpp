// The settings window under Xvfb: making and showing it, switching tabs, and drawing the
// thumbnails of twenty fonts off the main thread while the main loop keeps turning (the
// longest turn of the main loop is reported as a counter).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/store.h"
#include "child_process.h"
#include "settings/font_thumbnails.h"
#include "settings/settings_model.h"
#include "settings/settings_window.h"

namespace kavor {
namespace {

using Clock = std::chrono::steady_clock;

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

void BM_ShowWindow(benchmark::State& state) {
  if (!startDisplay()) return state.SkipWithError("no display");
  bool first = true;
  for (auto _ : state) {
    const auto start = Clock::now();
    SettingsWindow::show();
    drain();
    if (first) {
      state.counters["first_show_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      first = false;
    }
    state.PauseTiming();
    SettingsWindow::close();
    drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShowWindow)->Unit(benchmark::kMillisecond);

void BM_SwitchTab(benchmark::State& state) {
  if (!startDisplay()) return state.SkipWithError("no display");
  SettingsWindow::show();
  drain();
  int i = 0;
  for (auto _ : state) {
    SettingsWindow::select(SettingsTab::allCases[++i % 3]);
    drain();
  }
  SettingsWindow::close();
  drain();
}
BENCHMARK(BM_SwitchTab)->Unit(benchmark::kMillisecond);

// Twenty fonts drawn on the worker; the main loop turns meanwhile and its longest turn is kept.
void BM_TwentyThumbnails(benchmark::State& state) {
  if (!startDisplay()) return state.SkipWithError("no display");
  FontThumbnails& thumbnails = FontThumbnails::shared();
  double longestTurn = 0, firstTile = 0;
  for (auto _ : state) {
    thumbnails.clear();
    thumbnails.show(2);
    const auto start = Clock::now();
    for (int n = 0; n < 20; ++n) thumbnails.request(FontChoice::installed("Bench Font " + std::to_string(n)));
    bool sawFirst = false;
    while (thumbnails.images().size() < 20) {
      const auto turn = Clock::now();
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
      longestTurn = std::max(longestTurn, std::chrono::duration<double, std::milli>(Clock::now() - turn).count());
      if (!sawFirst && !thumbnails.images().empty()) {
        sawFirst = true;
        firstTile = std::max(firstTile, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
  }
  state.counters["longest_main_turn_ms"] = longestTurn;
  state.counters["first_tile_ms"] = firstTile;
}
BENCHMARK(BM_TwentyThumbnails)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavor

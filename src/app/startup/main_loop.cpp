/*
 * Each piece of work is moved to the heap and handed to GLib as a callback's data, together with
 * the function that frees it, so the source or signal connection owns it. The sources attach to
 * GLib's default context, so work runs only while that loop is iterated.
 */
#include "app/startup/main_loop.h"

#include <gio/gio.h>
#include <glib.h>

#include <memory>
#include <vector>

namespace kavor::MainLoop {

namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
gboolean runRepeat(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_CONTINUE;
}
void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void onMain(std::function<void()> work) {
  // Default priority lets the work take turns with timers; the usual idle priority would leave it
  // waiting while they are ready.
  g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)), deleteWork);
}

void after(double seconds, std::function<void()> work) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(seconds * 1000), runOnce,
                     new std::function<void()>(std::move(work)), deleteWork);
}

std::function<void()> every(double interval, double tolerance, std::function<void()> work) {
  auto* data = new std::function<void()>(std::move(work));
  guint id = 0;
  // The seconds timer drops fractions: an interval of 2.5 with tolerance 1 fires every 2 seconds,
  // with tolerance 0.5 every 2500 ms.
  if (tolerance >= 1 && interval >= 1) {
    id = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval), runRepeat, data, deleteWork);
  } else {
    id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval * 1000), runRepeat, data, deleteWork);
  }
  // Copies of the answer share this flag, so a second call never removes an id that GLib may have
  // given to another source.
  auto stopped = std::make_shared<bool>(false);
  return [id, stopped] {
    if (*stopped) return;
    *stopped = true;
    g_source_remove(id);
  };
}

void watchFolder(const std::filesystem::path& folder, std::function<void()> changed) {
  GFile* file = g_file_new_for_path(folder.c_str());
  GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  // Without a monitor `changed` is dropped and the caller is not told.
  if (monitor == nullptr) return;
  // The monitor reports on the context that made it (the main thread's) and lives as long as
  // the process.
  static std::vector<GFileMonitor*>* kept = new std::vector<GFileMonitor*>();
  kept->push_back(monitor);
  g_signal_connect_data(
      monitor, "changed",
      G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
      }),
      new std::function<void()>(std::move(changed)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
}

double uptime() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

}  // namespace kavor::MainLoop

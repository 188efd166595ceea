#pragma once
// The GLib main loop as the running program's subsystems use it: work handed over from any
// thread, one-time and repeating timers, a folder watch and the monotonic clock. These are the
// production forms of the loop seams that the composition root connects; tests give their
// own loops instead.
#include <filesystem>
#include <functional>

namespace kavor::MainLoop {

// Runs work on the main loop at its next turn; safe from any thread.
void onMain(std::function<void()> work);
// Runs work once on the main loop after a delay in seconds.
void after(double seconds, std::function<void()> work);
// Runs work every interval (first one interval from now); whole seconds with a tolerance of a
// second or more let GLib group the wake-ups. The answer stops the timer (once; safe from
// inside its own firing).
std::function<void()> every(double interval, double tolerance, std::function<void()> work);
// Runs `changed` on the main loop whenever the folder changes, for the life of the process.
void watchFolder(const std::filesystem::path& folder, std::function<void()> changed);
// Seconds of the monotonic clock.
double uptime();

}  // namespace kavor::MainLoop

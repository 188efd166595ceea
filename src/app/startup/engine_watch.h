#pragma once
// After a crash the engine comes back by itself. IBus does not start an engine whose process
// died again (the input context keeps no engine, and keys arrive as they are typed until the
// user chooses the input source again), and GNOME Shell sets the engine only when a source is
// chosen or IBus starts. So the serving copy starts a watcher beside it: a shell (/bin/sh)
// reading a socket whose other end only this copy holds. The copy says "serving" once it
// serves, "steady" after a minute of it, and "ending" as it begins a clean end. When the
// socket closes after "serving" or "steady" (the process is gone without ending: killed, or
// crashed), the watcher runs the program again with the same arguments and KAVOR_RESTARTS set
// to the number of restarts in a row that never reached a steady minute; there is none after
// the third.
//
// The copy started again serves the daemon it was started for and ends with it (a daemon
// started anew starts its own engine); it ends at once when no daemon answers. Where the
// desktop's chosen input source is one of Kavor's engines and the daemon has no engine (the
// one there died), it puts that engine back (app/startup/application.cpp).
#include <string>

namespace kavor {

class EngineWatch {
 public:
  // The restarts in a row before this copy (0 for a copy started otherwise), read from the
  // environment and removed from it, so that no program this one starts inherits it. The
  // first call must come before any thread starts.
  static int restarts();
  // Starts the watcher of this copy, which runs the program again after a death with this
  // copy's arguments (but "--after" and its process, long gone by then). Once, by the copy that
  // holds the running-copy guard.
  static void start(const std::string& program, int argc, char** argv);
  // Tells the watcher "serving", "steady" or "ending" (nothing without a watcher). Any thread.
  static void tell(const char* state);
};

}  // namespace kavor

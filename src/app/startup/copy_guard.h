#pragma once
// One Kavor per user. The copy that serves holds an exclusive lock (flock) on "engine.lock" in
// the per-user runtime folder (platform/ipc's folder) from early in its start-up to its end,
// and keeps its process id and state in that file: starting, serving, ending. The kernel lets
// the lock go with the process however it ends, so a copy that died leaves nothing in the way.
//
// A copy that finds the lock held takes nothing of the holder's (its command socket, the
// desktop's keybindings, the state files, the launch record): it takes the lock before any of
// them. While the holder is starting or ending it waits for the lock (a daemon's restart may
// start the new engine while the old one still saves); once the holder serves it ends. A copy
// started to replace another ("--after <pid>") waits for that one whatever its state.
#include <sys/types.h>

#include <optional>
#include <string>

namespace kavor {

class CopyGuard {
 public:
  enum class State { starting, serving, ending };
  struct Holder {
    pid_t pid = 0;
    State state = State::starting;
  };
  enum class Outcome {
    // This copy holds the guard now.
    taken,
    // Another copy serves: this one is not needed.
    anotherServes,
    // No runtime folder or lock file: the copy runs unguarded, as a lone copy would.
    unavailable,
  };

  // "<runtime folder>/engine.lock"; none when the runtime folder cannot be had safely.
  static std::optional<std::string> file();
  // Takes the guard, waiting (every 0.1 s) while another copy holds it and is starting or
  // ending, or is the copy `replacing` names. The wait says once on standard error whom it
  // waits for. Before threads that write anything run: it only reads, sleeps and locks.
  static Outcome take(std::optional<pid_t> replacing);
  // Writes this copy's state into the file (the holder only; nothing otherwise). Safe on any
  // thread and from the quit catcher's: one write of a fixed width.
  static void mark(State state);
  static std::string name(State state);
};

}  // namespace kavor

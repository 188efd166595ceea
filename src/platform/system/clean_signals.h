#pragma once
// The signal state a program begins with when it was started by hand from a shell: no signal
// blocked, every signal at its default action. The application blocks its quit signals in every
// thread (one thread waits for them), and a blocked or ignored signal outlives exec: every
// program it starts (the services, a link's handler, the IBus and systemd commands) has to be
// given the clean state explicitly, or it would not end when the session ends it.

namespace kavor::CleanSignals {

// For the child between fork and exec: unblocks every signal and sets every disposition back
// to the default. Only async-signal-safe calls. The argument is ignored, so that the function
// also serves as GLib's child setup (GSpawnChildSetupFunc).
void inChild(void* = nullptr) noexcept;

// For a program's main, first thing: the same for the calling thread, so that a program
// started by a parent that blocked or ignored signals still ends at once on SIGTERM, SIGHUP
// and SIGINT.
void atStart() noexcept;

}  // namespace kavor::CleanSignals

#include "platform/system/clean_signals.h"

#include <signal.h>

namespace kavor::CleanSignals {

void inChild(void*) noexcept {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    // The C library's own real-time signals refuse a change; nothing else does.
    sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void atStart() noexcept {
  // What a program inherits across exec is only a mask and the ignored dispositions; handlers
  // of the parent are already gone.
  struct sigaction current {};
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) continue;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace kavor::CleanSignals

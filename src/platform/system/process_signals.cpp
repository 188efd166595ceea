/*
 * Sets SIGXFSZ to ignored for the whole process through sigaction.
 */
#include "platform/system/process_signals.h"

#include <csignal>

namespace kavor {

void ignoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace kavor

// KavorInstall: the install service, started on demand by the application and ending itself
// when idle. "--register" as the first argument registers the application and exits.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "install/install_service.h"
#include "platform/ipc/ipc_listener.h"
#include "platform/system/clean_signals.h"
#include "platform/system/log.h"
#include "platform/system/process_signals.h"
#include "update/updaters/app_swap.h"
#include "update/link/service_wire.h"
#include "update/transport/update_settings.h"

using namespace kavor;

int main(int argc, char** argv) {
  // Started by the application, which blocks its quit signals: this program still ends at once
  // when the session ends it (SIGTERM, SIGHUP, SIGINT at their default action). Then the
  // dispositions of the system's own: a write past the file-size limit fails like a full disk.
  CleanSignals::atStart();
  ignoreFileSizeSignal();
  setLogPrefix("KavorInstall: ");
#ifdef KAVOR_SETTINGS_FROM_ENVIRONMENT
  // Only the tests' build of this program: the keys the test made, and its log lines appended
  // to the file the test names instead of the system log.
  UpdateSettings::useTestEnvironment();
  if (const char* log = std::getenv("KAVOR_TEST_LOG"); log != nullptr && *log != '\0') {
    setLogSinkForTesting([file = std::string(log)](const std::string& line) {
      std::ofstream(file, std::ios::app) << line << '\n';
    });
  }
#endif
  // A bundle swap cut off between its two moves is put right first.
  const auto app = AppSwap::installedPlace(Helpers::enclosingApp(Helpers::ownBundle()));
  AppSwap::recover(app);
  if (argc > 1 && std::strcmp(argv[1], "--register") == 0) return InstallService::registerApp(app) ? 0 : 1;

  IpcListener::Options options;
  options.serviceName = Helpers::installService;
  options.peerExecutable = Helpers::appExecutable(app);
  options.peerProgram = Helpers::sealedProgram(app);
  return IpcListener::serve(options, [&app](const std::shared_ptr<IpcConnection>& connection) {
    return ServiceWire::serve(std::make_shared<InstallService>(app, connection));
  });
}

// KavorFetch: the fetch service, the only program that talks to the network. Started on
// demand by the application; ends itself when idle.
#include <cstdlib>

#include "fetch/fetch_service.h"
#include "fetch/https_transport.h"
#include "platform/ipc/ipc_listener.h"
#include "platform/system/clean_signals.h"
#include "platform/system/log.h"
#include "platform/system/process_signals.h"
#include "update/link/service_wire.h"
#include "update/transport/update_settings.h"

using namespace kavor;

namespace {

std::string origin() {
#ifdef KAVOR_FETCH_ORIGIN_FROM_ENVIRONMENT
  // Only the tests' build of this program: the loopback update server of the test.
  if (const char* test = std::getenv("KAVOR_TEST_UPDATE_SERVER")) return test;
#endif
  return UpdateSettings::api();
}

HttpsTransport::Options transportOptions() {
  HttpsTransport::Options options;
#ifdef KAVOR_FETCH_ORIGIN_FROM_ENVIRONMENT
  // Only the tests' build: a request without a byte for this long ends sooner.
  if (const char* seconds = std::getenv("KAVOR_TEST_REQUEST_SECONDS")) {
    options.requestTimeoutSeconds = std::atol(seconds);
  }
#endif
  return options;
}

}  // namespace

int main() {
  // Started by the application, which blocks its quit signals: this program still ends at once
  // when the session ends it (SIGTERM, SIGHUP, SIGINT at their default action). Then the
  // dispositions of the system's own: a write past the file-size limit fails like a full disk.
  CleanSignals::atStart();
  ignoreFileSizeSignal();
  setLogPrefix("KavorFetch: ");
  const auto app = Helpers::enclosingApp(Helpers::ownBundle());
  auto api = Url::parse(origin());
  if (!api) return 1;
  auto fetcher = std::make_shared<Fetcher>(*api, std::make_shared<HttpsTransport>(transportOptions()), Helpers::build(app),
                                           Helpers::runningSystem());

  IpcListener::Options options;
  options.serviceName = Helpers::fetchService;
  options.peerExecutable = Helpers::appExecutable(app);
  options.peerProgram = Helpers::sealedProgram(app);
  auto calls = std::make_shared<FetchCalls>(fetcher);
  return IpcListener::serve(options, [calls](const std::shared_ptr<IpcConnection>& connection) {
    return ServiceWire::serve(std::make_shared<FetchService>(calls, connection->peerPid()));
  });
}

/*
 * Joins the application to its fetch and install services. fetch() turns the fetch service's
 * asynchronous reply into a blocking call, and both the updaters' transport and the relay end in
 * it. A relayed download arrives over the install connection, runs through fetch() on its own
 * thread, passes ManifestRelay and is then answered. One lock covers the making of both
 * connections.
 */
#include "update/link/helper_link.h"

#include <future>
#include <thread>

#include "platform/system/bundle.h"
#include "platform/ipc/ipc_client.h"
#include "platform/files/paths.h"
#include "update/link/helper_transport.h"
#include "update/files/kept.h"
#include "update/link/service_wire.h"
#include "update/transport/update_settings.h"

namespace kavor {

namespace fs = std::filesystem;

// Serves the install service's downloads: each request runs on its own thread, so the
// connection stays free while the fetch service works.
class HelperLink::Relay : public KavorFetching {
 public:
  Relay(HelperLink& link) : link_(link) {}
  void get(const std::string& path, bool counted, int64_t limit, std::function<void(FetchAnswer)> reply) override {
    // The thread captures the link and not the Relay, so it does not depend on the Relay's
    // lifetime. The link itself must outlive these detached threads.
    std::thread([&link = link_, path, counted, limit, reply = std::move(reply)] {
      reply(ManifestRelay::pass(path, link.fetch(path, counted, limit), link.trustFolder_));
    }).detach();
  }

 private:
  HelperLink& link_;
};

namespace {
HelperLink*& sharedLink() {
  static HelperLink* link = nullptr;
  return link;
}
}  // namespace

void HelperLink::makeShared(fs::path app, fs::path trustFolder) {
  // Once: the link is never destroyed, since its connections' threads may still use it.
  if (sharedLink() == nullptr) sharedLink() = new HelperLink(std::move(app), std::move(trustFolder));
}

HelperLink& HelperLink::shared() {
  // A program that never made its link (the services' test programs) gets the application's
  // own places.
  if (sharedLink() == nullptr) makeShared(Bundle::main().folder(), Paths::supportFolder() / Kept::trust);
  return *sharedLink();
}

HelperLink::HelperLink(fs::path app, fs::path trustFolder) : app_(std::move(app)), trustFolder_(std::move(trustFolder)) {
  auto api = Url::parse(UpdateSettings::api()).value_or(Url{});
  // The callback holds a plain pointer to this link, so the transport must not be used to fetch
  // after the link is gone.
  auto inner = std::make_shared<HelperTransport>(
      api, [this](const std::string& path, bool counted, int64_t limit) { return fetch(path, counted, limit); });
  transport_ = std::make_shared<TrustedTransport>(inner, trustFolder_);
}

HelperLink::~HelperLink() {
  std::lock_guard guard(lock_);
  if (fetchConnection_) fetchConnection_->close();
  if (installConnection_) installConnection_->close();
}

std::shared_ptr<IpcConnection> HelperLink::fetching() {
  std::lock_guard guard(lock_);
  // The lock makes simultaneous callers share one new connection. A failed attempt stores null, so
  // the next call tries again.
  if (!fetchConnection_ || !fetchConnection_->isOpen()) {
    fetchConnection_ = IpcClient::connect(Helpers::fetchService, Helpers::serviceExecutable(app_, "KavorFetch"));
  }
  return fetchConnection_;
}

std::shared_ptr<IpcConnection> HelperLink::installing() {
  std::lock_guard guard(lock_);
  if (!installConnection_ || !installConnection_->isOpen()) {
    // Each new install connection gets its own Relay to serve the requests coming back over it.
    installConnection_ = IpcClient::connect(Helpers::installService, Helpers::serviceExecutable(app_, "KavorInstall"),
                                            ServiceWire::serve(std::make_shared<Relay>(*this)));
  }
  return installConnection_;
}

std::shared_ptr<KavorInstalling> HelperLink::installer(std::function<void()> failed) {
  auto connection = installing();
  if (!connection) return nullptr;
  // The proxy is given the connection open at this moment; callers ask for a new installer after
  // that one ends.
  return std::make_shared<InstallingProxy>(connection, std::move(failed));
}

FetchAnswer HelperLink::fetch(const std::string& path, bool counted, int64_t limit) {
  auto connection = fetching();
  if (!connection) return {std::nullopt, Helpers::noAnswer};
  // A promise can only be moved, while std::function needs a callable that can be copied, so the
  // reply holds it through a shared pointer.
  auto answer = std::make_shared<std::promise<FetchAnswer>>();
  auto future = answer->get_future();
  FetchingProxy(connection).get(path, counted, limit, [answer](FetchAnswer a) { answer->set_value(std::move(a)); });
  return future.get();
}

}  // namespace kavor

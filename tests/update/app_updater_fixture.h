#pragma once
// A small world for the application updater's tests: sealed builds zipped as the server would
// offer them, signed application manifests, a transport serving both from memory, and an
// updater over a working folder in a temporary home.
#include "update/updaters/app_updater.h"

#include "support/sealed_bundle_fixture.h"
#include "support/manifest_signer.h"
#include "support/temp_home.h"

#include <map>
#include <mutex>
#include <variant>
#include <vector>

namespace kavor::testing {

// Serves bodies by URL (the query left out), a refusal status, or no answer; records requests.
class MemoryServer : public DataTransport {
 public:
  struct NoAnswerHere {};
  using Answer = std::variant<std::string, int, NoAnswerHere>;

  void put(const std::string& url, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[url] = std::move(answer);
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::string get(const std::string& url, int64_t limit) override {
    Answer answer = 404;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(url);
      auto it = answers_.find(url.substr(0, url.find('?')));
      if (it != answers_.end()) answer = it->second;
    }
    if (auto* status = std::get_if<int>(&answer)) throw Refused(*status);
    if (std::holds_alternative<NoAnswerHere>(answer)) throw NoAnswer("no answer");
    const auto& body = std::get<std::string>(answer);
    return body.substr(0, static_cast<size_t>(std::min<int64_t>(cap(limit), static_cast<int64_t>(body.size()))));
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> asked_;
};

struct Offered {
  AppRelease release;
  std::string archive;  // the zip's bytes
};

class UpdateWorld {
 public:
  static constexpr const char* api = "https://updates.test";

  UpdateWorld() {
    directory = home.path() / "Application Support/zz.tesk.inputmethod.kavor.install";
    installed = home.path() / "Input Methods/Kavor.app";
  }

  // A sealed build, zipped; `change` may alter the bundle after sealing.
  Offered build(int64_t number, BundleLayout layout = {}, const std::function<void(const std::filesystem::path&)>& change = {},
                bool seal = true) {
    layout.build = number;
    auto app = home.path() / ("builds/" + std::to_string(number) + "-" + std::to_string(serial++)) / "Kavor.app";
    writeBundle(app, layout);
    if (seal) sealBundle(app, keys);
    if (change) change(app);
    auto zip = app.parent_path() / "Kavor.zip";
    writeZip(zip, itemsOf(app, "Kavor.app"));
    Offered offered;
    offered.archive = readAll(zip);
    offered.release = AppRelease{layout.version,
                                 number,
                                 "11.0",
                                 static_cast<int64_t>(offered.archive.size()),
                                 AppUpdater::sha256(offered.archive),
                                 "/ime/mac/files/" + AppUpdater::sha256(offered.archive)};
    return offered;
  }

  // A sealed bundle installed as the running build.
  void install(int64_t number) {
    BundleLayout layout;
    layout.build = number;
    writeBundle(installed, layout);
    sealBundle(installed, keys);
  }

  std::string payload(const AppRelease& release, int64_t sequence, nlohmann::json extra = nlohmann::json::object()) {
    auto object = release.toJson();
    for (auto& [key, value] : extra.items()) object[key] = value;
    return ManifestSigner::payload("kavor.mac.app", sequence, object);
  }
  std::string envelope(const AppRelease& release, int64_t sequence, nlohmann::json extra = nlohmann::json::object()) {
    return signer.envelope(payload(release, sequence, extra));
  }

  // Offers a build: its manifest and archive on the server.
  void offer(const Offered& offered, int64_t sequence, nlohmann::json extra = nlohmann::json::object()) {
    server->put(std::string(api) + "/ime/mac/manifest", envelope(offered.release, sequence, extra));
    server->put(std::string(api) + offered.release.path, offered.archive);
  }

  AppUpdater updater(int64_t running, SystemVersion system = SystemVersion{{14, 4, 0}},
                     std::shared_ptr<DataTransport> transport = nullptr) {
    auto trust = keys.trust();
    return AppUpdater(
        directory, running, api, std::move(system), transport ? transport : server,
        [trust](const std::filesystem::path& bundle) { return Signature::check(bundle, testRequirement(), trust); },
        AppUpdater::standardUnzip(), [this] { return now; }, signer.table());
  }

  TempHome home;
  TestKeys keys;
  ManifestSigner signer;
  std::shared_ptr<MemoryServer> server = std::make_shared<MemoryServer>();
  std::filesystem::path directory;
  std::filesystem::path installed;
  // Whole seconds, as the state files keep them exactly.
  Date now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  int serial = 0;
};

}  // namespace kavor::testing

#pragma once
// Keeps the language data current. One check fetches the data manifest, decides whether its
// release is newer than both the built-in release and the one downloaded before, gathers
// the release's files (copying identical local files, downloading the rest), verifies each
// by size and SHA-256, proves that the assembled set opens, puts it in place, records it as
// the active release and removes what is no longer needed. A check never throws.
//
// The data folder:
//   "checked.json"  the update times
//   "active.json"   the active release (its version and files, without paths)
//   "sets/<version>" one folder per installed release; during a check also the folder
//                   ".incoming-<UUID>" in which the new release is assembled.
// The set in use is never touched: a new release is assembled in its own folder, opened,
// moved in whole (an earlier folder of the same version is exchanged with it in one step),
// and only then named by "active.json" (replaced atomically). A crash at any point leaves
// the previous set active and usable.
//
// All requests go through the given transport; the check blocks, so it runs off the main
// thread, and one updater's checks never overlap (the scheduler sees to that).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/data/data_release.h"
#include "update/transport/data_transport.h"
#include "update/transport/dates.h"
#include "update/transport/update_times.h"
#include "update/transport/url.h"

namespace kavor {

class DataUpdater {
 public:
  using Times = UpdateTimes;
  static constexpr std::chrono::seconds interval = UpdateTimes::interval;
  static constexpr std::chrono::seconds retry = UpdateTimes::retry;
  // The most a manifest and a data file may hold.
  static constexpr int64_t manifestLimit = 1 << 20;
  static constexpr int64_t fileLimit = 32 << 20;

  // Why a check stopped.
  struct Failure {
    enum class Kind { status, format, hash, unreadable, network, manifest, disk };
    Kind kind = Kind::network;
    // The refused status, for `status`.
    int status = 0;
    // The data-file name for `format`, `hash` and `unreadable`.
    std::string text;

    bool operator==(const Failure&) const = default;
    static Failure ofStatus(int status) { return {Kind::status, status, {}}; }
    static Failure format(std::string name) { return {Kind::format, 0, std::move(name)}; }
    static Failure hash(std::string name) { return {Kind::hash, 0, std::move(name)}; }
    static Failure unreadable(std::string name) { return {Kind::unreadable, 0, std::move(name)}; }
    static Failure network() { return {Kind::network, 0, {}}; }
    static Failure manifest() { return {Kind::manifest, 0, {}}; }
    static Failure disk() { return {Kind::disk, 0, {}}; }
    // "status(404)", "hash(dictionary.bin)", "network", …
    std::string description() const;
  };

  struct Outcome {
    enum class Kind { updated, failed, notDue, upToDate };
    Kind kind = Kind::notDue;
    // The installed version, for `updated`.
    int64_t version = 0;
    std::optional<Failure> failure;

    bool operator==(const Outcome&) const = default;
    static Outcome updated(int64_t version) { return {Kind::updated, version, std::nullopt}; }
    static Outcome failed(Failure failure) { return {Kind::failed, 0, std::move(failure)}; }
    static Outcome notDue() { return {Kind::notDue, 0, std::nullopt}; }
    static Outcome upToDate() { return {Kind::upToDate, 0, std::nullopt}; }
    std::string description() const;
  };

  using BundledFile = std::function<std::optional<std::filesystem::path>(const std::string&)>;
  using Clock = std::function<Date()>;

  // `api` must be an origin ("https://host[:port]", nothing after it); any other text
  // throws std::invalid_argument, since manifest paths are recognised only at the root.
  // `bundledFile` defaults to the core bundle's files, `now` to the system clock.
  DataUpdater(std::filesystem::path directory, const std::string& api, std::shared_ptr<DataTransport> transport,
              std::optional<DataRelease> bundled, BundledFile bundledFile = {}, Clock now = {});

  const std::filesystem::path& directory() const { return directory_; }
  const Url& api() const { return api_; }

  // One check; `force` skips the due rule only.
  Outcome check(bool force);

 private:
  Outcome update(const std::function<void()>& reached);
  void dropWhatTheBuildOutgrew();
  std::optional<std::string> localCopy(const DataRelease::File& file, const std::optional<DataRelease>& active) const;
  std::optional<Url> url(const DataRelease::File& file) const;
  void prune(const std::vector<int64_t>& keeping) const;

  std::filesystem::path sets() const { return directory_ / "sets"; }

  std::filesystem::path directory_;
  Url api_;
  std::shared_ptr<DataTransport> transport_;
  std::optional<DataRelease> bundled_;
  BundledFile bundledFile_;
  Clock now_;
};

}  // namespace kavor

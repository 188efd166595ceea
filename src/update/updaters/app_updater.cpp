/*
 * Brings a new application build from the update server to the installed place and can go back to
 * the one before it. A check fetches the signed manifest, compares its release with the running
 * build, then downloads, verifies and unpacks the archive into a staging folder. Installing
 * verifies that folder again, swaps the bundles and keeps the old one for a later restore. The
 * stages share one working folder, whose file lock guards them. Methods ending in "Locked", and
 * also update and drop, expect the caller to hold that lock.
 */
#include "update/updaters/app_updater.h"

#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/system/info_plist.h"
#include "platform/text/json.h"
#include "platform/system/log.h"
#include "update/updaters/app_swap.h"
#include "update/updaters/archive_unpack.h"
#include "update/manifests/crypto.h"
#include "update/updaters/update_steps.h"
#include "update/transport/url.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace kavor {

namespace fs = std::filesystem;

namespace {

constexpr const char* lastManifestFile = "last-manifest.signed";
constexpr const char* badFile = "bad.json";
constexpr const char* stagedManifestFile = "manifest.signed";
// The build number follows, as in "ready-57"; staged folders are found again by this name alone.
constexpr const char* readyPrefix = "ready-";
// Work folders carry this prefix so that drop can sweep up what an interrupted run left behind.
constexpr const char* incomingPrefix = ".incoming-";
constexpr const char* previousFolder = "previous";
constexpr const char* keptName = "Kavor.keep";
constexpr const char* lockFile = "update.lock";

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// The build number in a bundle's Contents/Info.plist.
std::optional<int64_t> buildOf(const fs::path& bundle) {
  auto plist = InfoPlist::ofBundle(bundle);
  if (!plist) return std::nullopt;
  auto version = plist->string("CFBundleVersion");
  if (!version) return std::nullopt;
  return BuildNumber::parse(std::string_view(*version));
}

bool present(const fs::path& path) {
  std::error_code error;
  // The entry itself is examined without following a link, so a dangling symbolic link counts as
  // present.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// The feed of a stored manifest, opened without the replay record; absent when any step fails.
std::optional<AppFeed> storedFeed(const fs::path& file, const std::optional<KeyTable>& keys) {
  auto bytes = readFile(file);
  if (!bytes) return std::nullopt;
  try {
    auto opened = SignedManifest::open(*bytes, SignedManifest::Kind::app, keys);
    return AppFeed::parse(opened.payload, opened.sequence);
  } catch (const SignedManifest::Refused&) {
    return std::nullopt;
  }
}

}  // namespace

// ---- failures ----

std::string AppUpdater::Failure::describe() const {
  switch (kind) {
    case Kind::status: return "status(" + std::to_string(status) + ")";
    case Kind::untrusted: return std::string("untrusted(") + SignedManifest::name(manifestFailure) + ")";
    case Kind::signature: return "signature(" + Signature::describe(signatureFailure) + ")";
    case Kind::network: return "network";
    case Kind::manifest: return "manifest";
    case Kind::hash: return "hash";
    case Kind::unzip: return "unzip";
    case Kind::bundle: return "bundle";
    case Kind::disk: return "disk";
    case Kind::blocked: return "blocked";
  }
  return "?";
}

bool operator==(const AppUpdater::Failure& a, const AppUpdater::Failure& b) {
  using Kind = AppUpdater::Failure::Kind;
  // Only the detail that belongs to the kind is compared; the other detail fields do not affect
  // equality.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::status: return a.status == b.status;
    case Kind::untrusted: return a.manifestFailure == b.manifestFailure;
    case Kind::signature: return a.signatureFailure == b.signatureFailure;
    default: return true;
  }
}

// ---- the working folder's lock ----

class AppUpdater::Lock {
 public:
  // Waits until no other holder is left. The lock belongs to this one opening of the file, so
  // taking a second Lock on the same folder while holding the first would wait forever; code that
  // already holds it calls the "Locked" methods instead.
  explicit Lock(const fs::path& directory) {
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    fd_ = ::open((directory / lockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
      // A signal can interrupt the wait, which is then simply resumed.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~Lock() {
    // Closing the descriptor releases the lock; the lock file itself stays in the folder.
    if (fd_ >= 0) ::close(fd_);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_ = -1;
};

// ---- the updater ----

AppUpdater::Verify AppUpdater::standardVerify() {
  return [](const fs::path& bundle) { return Signature::check(bundle, Signature::requirement()); };
}

AppUpdater::Unzip AppUpdater::standardUnzip() {
  return [](const fs::path& archive, const fs::path& target) { ArchiveUnpack::unzip(archive, target); };
}

AppUpdater::Clock AppUpdater::standardClock() {
  return [] { return std::chrono::system_clock::now(); };
}

AppUpdater::AppUpdater(fs::path directory, int64_t build, std::string api, SystemVersion system,
                       std::shared_ptr<DataTransport> transport, Verify verify, Unzip unzip, Clock now,
                       std::optional<KeyTable> keys)
    : directory_(std::move(directory)),
      build_(build),
      api_(std::move(api)),
      system_(std::move(system)),
      transport_(std::move(transport)),
      verify_(std::move(verify)),
      unzip_(std::move(unzip)),
      now_(std::move(now)),
      keys_(std::move(keys)) {}

std::string AppUpdater::sha256(std::string_view bytes) { return Crypto::sha256Hex(bytes); }

std::string AppUpdater::manifestURL(bool counted) const {
  auto base = Url::parse(api_);
  if (!base) return api_ + "/" + manifestPath;
  Url url = base->appendingPath(manifestPath);
  // Only a counted request, one made because a check was due, tells the server the build and
  // system version; a forced check sends the bare address.
  if (counted) url.query = "build=" + std::to_string(build_) + "&os=" + system_.majorMinor();
  return url.text();
}

std::optional<std::string> AppUpdater::url(const std::string& path) const {
  if (path.empty() || path[0] != '/' || path.starts_with("//")) return std::nullopt;
  auto base = Url::parse(api_);
  if (!base) return std::nullopt;
  auto resolved = base->resolvingAbsolutePath(path);
  // The result must keep the scheme, host and port of the configured server: "/files/a.zip"
  // passes, while "files/a.zip" and "//host/a.zip" were already turned away above.
  if (!resolved || resolved->host != base->host || resolved->scheme != base->scheme || resolved->port != base->port) {
    return std::nullopt;
  }
  return resolved->text();
}

std::set<int64_t> AppUpdater::badBuilds() const {
  std::set<int64_t> builds;
  auto bytes = readFile(directory_ / badFile);
  if (!bytes) return builds;
  auto value = json::Value::parse(*bytes, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return builds;
  for (const auto& entry : value) {
    // A single entry that is not an integer makes the whole list count as empty, numbers already
    // read included.
    if (!entry.is_number_integer()) return {};
    builds.insert(entry.get<int64_t>());
  }
  return builds;
}

// No value means the bundle passed. The property list is compared with the release first, and the
// signature check runs last, on a bundle that already claims the right identity, build and
// version.
std::optional<AppUpdater::Failure> AppUpdater::check(const fs::path& bundle, const AppRelease& release) const {
  auto plist = InfoPlist::ofBundle(bundle);
  if (!plist) return Failure::of(Failure::Kind::bundle);
  if (plist->string("CFBundleIdentifier") != std::optional<std::string>(bundleIdentifier)) {
    return Failure::of(Failure::Kind::bundle);
  }
  auto version = plist->string("CFBundleVersion");
  // An unreadable build number parses to no value, which never equals the release's build, so it
  // fails here too.
  if (!version || BuildNumber::parse(std::string_view(*version)) != release.build) {
    return Failure::of(Failure::Kind::bundle);
  }
  if (plist->string("CFBundleShortVersionString") != std::optional<std::string>(release.version)) {
    return Failure::of(Failure::Kind::bundle);
  }
  auto minimumText = plist->string("LSMinimumSystemVersion");
  auto minimum = minimumText ? SystemVersion::parse(*minimumText) : std::nullopt;
  // A missing or malformed minimum system version is refused just like one above the running
  // system.
  if (!minimum || system_ < *minimum) return Failure::of(Failure::Kind::bundle);
  if (auto failure = verify_(bundle)) return Failure::ofSignature(*failure);
  return std::nullopt;
}

// Removes work folders and staged builds, except the staged build given in `keeping`; without one,
// every staged build goes.
void AppUpdater::drop(std::optional<int64_t> keeping) const {
  std::error_code error;
  // Paths are collected first and deleted after the loop, so the folder does not change while it
  // is being iterated.
  std::vector<fs::path> doomed;
  for (const auto& entry : fs::directory_iterator(directory_, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(incomingPrefix)) {
      doomed.push_back(entry.path());
    } else if (name.starts_with(readyPrefix)) {
      if (keeping && name == readyPrefix + std::to_string(*keeping)) continue;
      doomed.push_back(entry.path());
    }
  }
  for (const auto& path : doomed) removeQuietly(path);
}

std::optional<AppUpdater::Ready> AppUpdater::staged() const {
  Lock lock(directory_);
  return stagedLocked();
}

// Finds the newest staged build that still passes every test, and as a side effect deletes the
// other staging and work folders, or all of them when none passes.
std::optional<AppUpdater::Ready> AppUpdater::stagedLocked() const {
  std::error_code error;
  std::vector<int64_t> candidates;
  fs::directory_iterator it(directory_, error);
  if (error) return std::nullopt;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(readyPrefix)) continue;
    if (auto build = BuildNumber::parse(std::string_view(name).substr(std::string_view(readyPrefix).size()))) {
      // Only the canonical spelling names a staging folder ("ready-057" is not one).
      if (name == readyPrefix + std::to_string(*build)) candidates.push_back(*build);
    }
  }
  // Sorting through reverse iterators gives descending order, so with 58 and 60 staged, 60 is
  // tried first and 58 only if 60 fails.
  std::sort(candidates.rbegin(), candidates.rend());
  auto bad = badBuilds();
  for (int64_t n : candidates) {
    if (n <= build_) continue;
    fs::path folder = directory_ / (readyPrefix + std::to_string(n));
    auto feed = storedFeed(folder / stagedManifestFile, keys_);
    // The folder name is not enough: the manifest stored inside must open, name the same build and
    // neither block it nor set a minimum above it.
    if (!feed || feed->release.build != n || feed->blockedBuilds.contains(n) || n < feed->minimumBuild ||
        bad.contains(n)) {
      continue;
    }
    fs::path app = folder / appName;
    // A returned failure means rejection, so the next lower build gets its turn.
    if (check(app, feed->release)) continue;
    drop(n);
    return Ready{feed->release, app, feed->isCritical(build_)};
  }
  drop(std::nullopt);
  return std::nullopt;
}

AppUpdater::Outcome AppUpdater::check(bool force) const {
  std::error_code ignored;
  fs::create_directories(directory_, ignored);
  Lock lock(directory_);
  CheckTimes times = CheckTimes::read(directory_);
  bool counted = false;
  if (!force) {
    if (!times.isDue(now_())) {
      // Even when no request is due, a build staged earlier is still offered, without contacting
      // the server.
      if (auto ready = stagedLocked()) return Outcome::ofReady(*ready);
      return Outcome::notDue();
    }
    counted = true;
  }
  // Recorded before the request, so an attempt that fails or is cut short still counts as tried.
  times.tried = now_();
  times.write(directory_);
  // The callback runs once the server has answered, with a body or a refusal; a network failure
  // leaves `checked` as it was.
  return update(counted, [&] {
    times.checked = now_();
    times.write(directory_);
  });
}

AppUpdater::Outcome AppUpdater::update(bool counted, const std::function<void()>& reached) const {
  using Kind = Failure::Kind;
  // 1–3: the manifest.
  std::string envelope;
  try {
    envelope = transport_->get(manifestURL(counted), manifestLimit);
  } catch (const DataTransport::Refused& refused) {
    reached();
    // A 404 means the server offers no build, so anything staged from an earlier offer is
    // withdrawn as well.
    if (refused.status() == 404) {
      drop(std::nullopt);
      return Outcome::upToDate();
    }
    return Outcome::ofFailure(Failure::ofStatus(refused.status()));
  } catch (const std::exception&) {
    return Outcome::ofFailure(Failure::of(Kind::network));
  }
  reached();

  // 4–6: trusted, read as a feed, kept as the last manifest.
  SignedManifest::Opened opened;
  try {
    opened = SignedManifest::trust(envelope, SignedManifest::Kind::app, directory_, keys_);
  } catch (const SignedManifest::Refused& refused) {
    return Outcome::ofFailure(Failure::ofUntrusted(refused.failure()));
  }
  auto feed = AppFeed::parse(opened.payload, opened.sequence);
  if (!feed) return Outcome::ofFailure(Failure::of(Kind::manifest));
  // Stored only once it is trusted and readable, because restorePrevious later uses it to judge
  // the kept build.
  writeFileAtomically(directory_ / lastManifestFile, envelope);

  // 7–8: what the feed means for this installation.
  bool critical = feed->isCritical(build_);
  if (critical) {
    logLine("build " + std::to_string(build_) + " is blocked or below " + std::to_string(feed->minimumBuild) +
            "; offered " + std::to_string(feed->release.build));
  }
  const AppRelease& release = feed->release;
  auto minimumSystem = SystemVersion::parse(release.minimumSystemVersion);
  // Staged builds go too, so one that was ready is not installed after the feed stops offering it,
  // the build was marked bad or the system is too old.
  if (!feed->offers(build_) || badBuilds().contains(release.build) || !minimumSystem || system_ < *minimumSystem) {
    drop(std::nullopt);
    return Outcome::upToDate();
  }

  // 9: already staged.
  if (auto ready = stagedLocked(); ready && ready->release == release) {
    // The staged bundle is reused without a download, but its manifest is replaced, since
    // stagedLocked and install judge the build by the copy beside it. The critical flag is
    // likewise taken from the new feed.
    writeFileAtomically(ready->app.parent_path() / stagedManifestFile, envelope);
    ready->critical = critical;
    return Outcome::ofReady(*ready);
  }

  // 10–11: the archive's place and the work folder.
  auto archiveUrl = url(release.path);
  if (!archiveUrl) return Outcome::ofFailure(Failure::of(Kind::manifest));
  fs::path work = directory_ / (incomingPrefix + UpdateSteps::uuid());
  fs::path archive = work / "Kavor.zip";
  fs::path target = work / "ready";
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return Outcome::ofFailure(Failure::of(Kind::disk));
  struct Cleanup {
    fs::path path;
    // Runs on every way out of this method. After a successful rename only the archive and the
    // emptied work folder are left to remove.
    ~Cleanup() { removeQuietly(path); }
  } cleanup{work};

  // 12–14: the download, checked by size and digest before anything else.
  std::string body;
  try {
    body = transport_->get(*archiveUrl, release.size);
  } catch (const DataTransport::Refused& refused) {
    return Outcome::ofFailure(Failure::ofStatus(refused.status()));
  } catch (const std::exception&) {
    return Outcome::ofFailure(Failure::of(Kind::network));
  }
  // Both values come from the trusted manifest, and the comparison is made in memory before the
  // archive is written to disk.
  if (static_cast<int64_t>(body.size()) != release.size || sha256(body) != release.sha256) {
    return Outcome::ofFailure(Failure::of(Kind::hash));
  }
  {
    FILE* file = std::fopen(archive.c_str(), "wb");
    bool written = file && std::fwrite(body.data(), 1, body.size(), file) == body.size();
    // Buffered data may reach the disk only at the close, so a failing close counts as a failed
    // write.
    if (file && std::fclose(file) != 0) written = false;
    if (!written) return Outcome::ofFailure(Failure::of(Kind::disk));
  }
  body.clear();
  // Clearing alone keeps the capacity; this asks for the archive's memory back before unpacking
  // begins.
  body.shrink_to_fit();

  // 15–17: unpacked to exactly one bundle that passes its check.
  try {
    unzip_(archive, target);
  } catch (const std::exception&) {
    return Outcome::ofFailure(Failure::of(Kind::unzip));
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(target, error)) names.push_back(entry.path().filename().string());
  // The archive must hold the application and nothing beside it: one extra top-level entry makes
  // two names and is refused.
  if (error || names != std::vector<std::string>{appName}) return Outcome::ofFailure(Failure::of(Kind::bundle));
  if (auto failure = check(target / appName, release)) return Outcome::ofFailure(*failure);

  // 18–20: staged.
  if (!writeFileAtomically(target / stagedManifestFile, envelope)) return Outcome::ofFailure(Failure::of(Kind::disk));
  // The manifest already lies in `target`, so the rename below makes the staging folder appear
  // complete, never with a bundle that lacks its manifest.
  fs::path staging = directory_ / (readyPrefix + std::to_string(release.build));
  // A non-empty folder cannot be replaced by a rename, so an earlier staging of the same build has
  // to go first.
  if (present(staging)) {
    fs::remove_all(staging, error);
    if (error) return Outcome::ofFailure(Failure::of(Kind::disk));
  }
  fs::rename(target, staging, error);
  if (error) return Outcome::ofFailure(Failure::of(Kind::disk));
  drop(release.build);
  return Outcome::ofReady(Ready{release, staging / appName, critical});
}

// ---- install, keep, restore ----

fs::path AppUpdater::keptBundle() const { return directory_ / previousFolder / keptName; }

void AppUpdater::install(const Ready& ready, const fs::path& installed) const {
  Lock lock(directory_);
  // An interrupted replacement may have left the installed bundle aside; it is put back before
  // anything is exchanged.
  AppSwap::recover(installed);
  fs::path staging = ready.app.parent_path();
  // The staging folder goes whatever happens, but only a folder of our own working folder.
  struct Cleanup {
    fs::path path;
    bool ours;
    ~Cleanup() {
      if (ours) removeQuietly(path);
    }
  } cleanup{staging, staging.parent_path() == directory_ && staging.filename().string().starts_with(readyPrefix)};

  // Time may have passed since staging, so the stored manifest, the list of bad builds and the
  // bundle are all examined again instead of relying on `ready`.
  auto feed = storedFeed(staging / stagedManifestFile, keys_);
  if (!feed || feed->release != ready.release || !feed->offers(build_) || badBuilds().contains(ready.release.build)) {
    throw Error(Failure::ofUntrusted(SignedManifest::Failure::badSignature));
  }
  if (auto failure = check(ready.app, ready.release)) throw Error(*failure);
  AppSwap::swap(installed, ready.app);
  // After an exchange the old application lies at the staged path and is moved out before the
  // staging folder is removed on return.
  keepPrevious(ready.app);
}

void AppUpdater::keepPrevious(const fs::path& place) const {
  // Where the swap had to replace instead of exchange, nothing is left at `place` and nothing is
  // kept. A bundle without a build number or with a failing signature is not kept either.
  if (!present(place) || !buildOf(place) || verify_(place)) return;
  std::error_code ignored;
  fs::create_directories(directory_ / previousFolder, ignored);
  fs::remove_all(keptBundle(), ignored);
  fs::rename(place, keptBundle(), ignored);
}

bool AppUpdater::bundleIsOurs(const fs::path& bundle) const {
  auto plist = InfoPlist::ofBundle(bundle);
  return plist && plist->string("CFBundleIdentifier") == std::optional<std::string>(bundleIdentifier);
}

std::optional<int64_t> AppUpdater::previousBuild() const {
  Lock lock(directory_);
  return previousBuildLocked();
}

std::optional<int64_t> AppUpdater::previousBuildLocked() const {
  fs::path kept = keptBundle();
  auto build = buildOf(kept);
  // Only an older build counts as previous: running build 57, a kept 56 qualifies and a kept 57
  // does not.
  if (!build || *build >= build_ || !bundleIsOurs(kept) || verify_(kept)) return std::nullopt;
  return build;
}

int64_t AppUpdater::restorePrevious(const fs::path& installed) const {
  Lock lock(directory_);
  AppSwap::recover(installed);
  auto kept = previousBuildLocked();
  if (!kept) throw Error(Failure::of(Failure::Kind::bundle));
  // The kept build is judged by the last manifest as if it were the running one, so a restore
  // cannot lead back to a blocked build. Without a readable manifest this test is passed over.
  if (auto feed = storedFeed(directory_ / lastManifestFile, keys_); feed && feed->isCritical(*kept)) {
    throw Error(Failure::of(Failure::Kind::blocked));
  }
  // Marked before the swap, so an interruption right after it cannot let the next check offer the
  // abandoned build again.
  markBadLocked(build_);
  AppSwap::swap(installed, keptBundle());
  // After an exchange this folder holds the build just left, which must not become the next one to
  // restore.
  removeQuietly(directory_ / previousFolder);
  drop(std::nullopt);
  return *kept;
}

void AppUpdater::markBad(int64_t build) const {
  Lock lock(directory_);
  markBadLocked(build);
}

void AppUpdater::markBadLocked(int64_t build) const {
  std::error_code ignored;
  fs::create_directories(directory_, ignored);
  auto builds = badBuilds();
  // A build that is already listed leaves the file untouched.
  if (!builds.insert(build).second && present(directory_ / badFile)) return;
  json::Value list = json::Value::array();
  for (int64_t b : builds) list.push_back(b);
  writeFileAtomically(directory_ / badFile, list.dump());
}

}  // namespace kavor

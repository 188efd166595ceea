/*
 * Keeps a set of data files current: it fetches a manifest, compares its version with the bundled
 * and active sets, gathers the files and switches over to them. Each set sits under sets() in a
 * folder named after its version, and "active.json" records the one in use. A new set is built in
 * an incoming folder, opened as proof, moved into place and only then recorded, so a failure
 * before that last write leaves the earlier record standing. Every check first discards an active
 * set the build has caught up with, then runs the update through the shared due rule.
 */
#include "update/updaters/data_updater.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/data/kavor_data.h"
#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "update/manifests/crypto.h"
#include "update/files/state_file.h"
#include "update/updaters/update_steps.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

// Best effort: makes a folder's entries durable.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Puts `from` in the place of `to`. An item already there is exchanged with it in one step
// and then removed, so the place is never empty; where the file system cannot exchange,
// the old item is removed first. False when the new item could not be put in place.
bool moveIntoPlace(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // Looks at the item itself and not through a link, so a dangling link also counts as occupying
  // the place.
  if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
      fs::remove_all(from, ec);  // now the old item; what is left is pruned later
      return true;
    }
    // A plain rename cannot replace a folder that has entries, so the old item has to be gone
    // first.
    fs::remove_all(to, ec);
    if (ec) return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A missing record and one that does not decode both answer no value, so a damaged "active.json"
// counts as having no active set. The set's files are not looked at here.
std::optional<DataRelease> activeIn(const fs::path& directory) {
  const std::optional<std::string> bytes = readStateFile(directory / "active.json");
  if (!bytes) return std::nullopt;
  try {
    return DataRelease::decode(*bytes);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// Removes the incoming folder on every way out of an update.
class IncomingFolder {
 public:
  explicit IncomingFolder(fs::path path) : path_(std::move(path)) {}
  // After a successful move the path is either gone or holds what is left of the exchanged old
  // set, so removing it is right in both cases. The error code keeps the destructor from throwing.
  ~IncomingFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

std::string DataUpdater::Failure::description() const {
  switch (kind) {
    case Kind::status: return "status(" + std::to_string(status) + ")";
    case Kind::format: return "format(" + text + ")";
    case Kind::hash: return "hash(" + text + ")";
    case Kind::unreadable: return "unreadable(" + text + ")";
    case Kind::network: return "network";
    case Kind::manifest: return "manifest";
    case Kind::disk: return "disk";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can point
  // out a kind that was added without a text.
  return {};
}

std::string DataUpdater::Outcome::description() const {
  switch (kind) {
    case Kind::updated: return "updated(" + std::to_string(version) + ")";
    case Kind::failed: return "failed(" + (failure ? failure->description() : std::string()) + ")";
    case Kind::notDue: return "notDue";
    case Kind::upToDate: return "upToDate";
  }
  return {};
}

// An empty bundledFile or now is replaced by the standard one, so both can be called later without
// a test.
DataUpdater::DataUpdater(fs::path directory, const std::string& api, std::shared_ptr<DataTransport> transport,
                         std::optional<DataRelease> bundled, BundledFile bundledFile, Clock now)
    : directory_(std::move(directory)),
      api_(UpdateSteps::origin(api)),
      transport_(std::move(transport)),
      bundled_(std::move(bundled)),
      bundledFile_(bundledFile ? std::move(bundledFile) : BundledFile(&KavorData::bundledFile)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

// The clean-up stands outside the due rule, so it happens even when the answer is notDue.
DataUpdater::Outcome DataUpdater::check(bool force) {
  std::error_code ec;
  fs::create_directories(directory_, ec);
  dropWhatTheBuildOutgrew();
  return UpdateSteps::whenDue<Outcome>(directory_, now_, force,
                                       [this](const std::function<void()>& reached) { return update(reached); });
}

void DataUpdater::dropWhatTheBuildOutgrew() {
  const std::optional<DataRelease> active = activeIn(directory_);
  if (!active) return;
  // The active set stays only if strictly newer than the bundled one: with 300 bundled, an active
  // 300 goes and 301 stays. Without a bundled set, any version above 0 stays.
  const bool stays = bundled_ ? bundled_->version < active->version : active->version > 0;
  if (stays) return;
  std::error_code ec;
  // The record goes before the folders, so that it does not name a set that is being deleted. The
  // empty list then makes prune clear everything under sets().
  fs::remove(directory_ / "active.json", ec);
  prune({});
}

DataUpdater::Outcome DataUpdater::update(const std::function<void()>& reached) {
  // 1–3: the manifest.
  UpdateSteps::Fetched body = UpdateSteps::manifest(*transport_, api_.appendingPath("data/manifest"), manifestLimit, reached);
  if (auto* failure = std::get_if<Failure>(&body)) return Outcome::failed(*failure);
  DataRelease release;
  try {
    release = DataRelease::decode(std::get<std::string>(body));
  } catch (const json::DecodeError&) {
    return Outcome::failed(Failure::manifest());
  }

  // 4–5: newer than what the application has?
  const std::optional<DataRelease> previous = activeIn(directory_);
  std::optional<DataRelease> active;
  // A recorded set counts only if it still opens. If 400 is recorded but broken and 300 is
  // bundled, current becomes 300 and a manifest offering 400 is fetched again as a repair.
  if (previous) {
    try {
      KavorData::open(*previous, sets() / std::to_string(previous->version));
      active = previous;
    } catch (const std::exception&) {
    }
  }
  int64_t current = 0;
  if (bundled_) current = std::max(current, bundled_->version);
  if (active) current = std::max(current, active->version);
  // An equal version is up to date and an older one is never installed. With neither set present,
  // current is 0, so a release needs a version of at least 1.
  if (release.version <= current) return Outcome::upToDate();

  // 6: a release dated after tomorrow (UTC) is not believed.
  if (Dates::day(now_() + std::chrono::seconds(86400)) < release.version / 100) return Outcome::failed(Failure::manifest());

  // 7–8: the files this build reads, each of a size a set may hold.
  const std::optional<DataRelease> chosen = release.readable();
  // The loop only finds the name to report: the first required file the manifest lacks in a format
  // this build reads. Each name in names() needs an entry in formats(), or at() throws.
  if (!chosen) {
    for (const std::string& name : KavorData::names()) {
      bool found = false;
      for (const DataRelease::File& file : release.files)
        found = found || (file.name == name && KavorData::formats().at(name).count(file.format));
      if (!found) return Outcome::failed(Failure::format(name));
    }
    return Outcome::failed(Failure::manifest());
  }
  for (const DataRelease::File& file : chosen->files)
    if (file.size < 1 || file.size > fileLimit) return Outcome::failed(Failure::manifest());

  // 9: the incoming folder, removed on every way out.
  std::error_code ec;
  fs::create_directories(sets(), ec);
  const fs::path incomingPath = sets() / UpdateSteps::incomingName();
  // A folder that already exists also counts as failure. The guard is created only afterwards, so
  // it never deletes a folder this call did not make.
  if (!fs::create_directory(incomingPath, ec) || ec) return Outcome::failed(Failure::disk());
  IncomingFolder incoming(incomingPath);

  // 10: every file, copied or downloaded, then verified and written out.
  for (const DataRelease::File& file : chosen->files) {
    std::optional<std::string> bytes = localCopy(file, active);
    // localCopy compares recorded hashes only, so the bytes it read are measured here against the
    // manifest.
    if (bytes && !UpdateSteps::matches(*bytes, file.size, file.sha256)) return Outcome::failed(Failure::hash(file.name));
    if (!bytes) {
      const std::optional<Url> address = url(file);
      if (!address) return Outcome::failed(Failure::manifest());
      UpdateSteps::Fetched fetched = UpdateSteps::download(*transport_, *address, file.size, file.sha256, file.name);
      if (auto* failure = std::get_if<Failure>(&fetched)) return Outcome::failed(*failure);
      bytes = std::move(std::get<std::string>(fetched));
    }
    if (!UpdateSteps::writeNewFile(incoming.path() / file.name, *bytes)) return Outcome::failed(Failure::disk());
  }
  // Makes the file names durable before the folder is moved and recorded.
  syncFolder(incoming.path());

  // 11–12: the record, and proof that the set opens.
  DataRelease record{release.version, {}};
  // The record lists just the files chosen for this build, not everything the manifest offers.
  for (const DataRelease::File& file : chosen->files)
    record.files.push_back({file.name, file.format, file.size, file.sha256, std::nullopt});
  try {
    // Opened while still in the incoming folder, so a set that cannot be read never takes the
    // place of another.
    KavorData::open(record, incoming.path());
  } catch (const KavorData::Failure& failure) {
    return Outcome::failed(Failure::unreadable(failure.file()));
  } catch (const std::exception&) {
    return Outcome::failed(Failure::unreadable(""));
  }

  // 13–14: in place, then active.
  if (!moveIntoPlace(incoming.path(), sets() / std::to_string(release.version)))
    return Outcome::failed(Failure::disk());
  // The set's folder name should be durable before "active.json" refers to it.
  syncFolder(sets());
  if (!writeFileAtomically(directory_ / "active.json", record.encode())) return Outcome::failed(Failure::disk());

  // 15–16: what is no longer needed goes.
  std::vector<int64_t> keeping = {release.version};
  // The replaced set survives one more update, even if it did not open: going from 300 to 400
  // keeps both and removes 200.
  if (previous) keeping.push_back(previous->version);
  prune(keeping);
  return Outcome::updated(release.version);
}

// Finds a file already on disk with the same name and recorded hash, trying the active set before
// the bundled one. No value tells update to download it.
std::optional<std::string> DataUpdater::localCopy(const DataRelease::File& file,
                                                  const std::optional<DataRelease>& active) const {
  if (active) {
    for (const DataRelease::File& have : active->files) {
      if (have.name != file.name || have.sha256 != file.sha256) continue;
      if (auto bytes = readStateFile(sets() / std::to_string(active->version) / file.name, fileLimit)) return bytes;
      // A matching file that cannot be read ends the search of the active set, but the bundled set
      // still gets its turn.
      break;
    }
  }
  if (bundled_) {
    for (const DataRelease::File& have : bundled_->files) {
      if (have.name != file.name || have.sha256 != file.sha256) continue;
      const std::optional<fs::path> path = bundledFile_(file.name);
      if (!path) return std::nullopt;
      return readFile(*path);
    }
  }
  return std::nullopt;
}

// No value, when the manifest gives no path or source refuses it, makes update fail with a
// manifest failure.
std::optional<Url> DataUpdater::url(const DataRelease::File& file) const {
  if (!file.path) return std::nullopt;
  return UpdateSteps::source(api_, *file.path);
}

// Removes every entry under sets() whose name is not a kept version in plain decimal, which
// includes incoming folders left by interrupted updates. Update calls it after its own incoming
// folder has been moved.
void DataUpdater::prune(const std::vector<int64_t>& keeping) const {
  std::error_code ec;
  fs::directory_iterator it(sets(), ec);
  if (ec) return;
  std::vector<fs::path> doomed;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    bool kept = false;
    for (int64_t version : keeping) kept = kept || name == std::to_string(version);
    // Entries are collected first, so that nothing is deleted from the folder while it is being
    // listed.
    if (!kept) doomed.push_back(entry.path());
  }
  for (const fs::path& path : doomed) fs::remove_all(path, ec);
}

}  // namespace kavor

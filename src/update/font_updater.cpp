/*
 * Brings a folder of downloaded fonts in line with the release the server lists. A check stores
 * its times, fetches the manifest, and downloads the wanted files that are not yet in place with
 * the right size and digest. Only after that does it replace active.json, so a run that stops
 * early leaves the earlier release active. Files named by neither the new nor the previous release
 * are then removed. Readers call active(), which starts from active.json and pairs its fonts with
 * the files on disk.
 */
#include "update/font_updater.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "update/crypto.h"
#include "update/state_file.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

// The random part keeps two runs from choosing the same temporary name, which writeNew would
// refuse. A file left behind by a killed run goes at a later prune, which removes what is not
// kept.
std::string incomingName() {
  gchar* uuid = g_uuid_string_random();
  std::string name = std::string(".incoming-") + uuid;
  g_free(uuid);
  return name;
}

// Whether a regular file (never a link, folder or device) of exactly `size` bytes sits at
// `path` and has the digest `sha256`. The file is mapped, not copied, while it is hashed.
bool inPlace(const fs::path& path, int64_t size, const std::string& sha256) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool sound = false;
  // The cheap size comparison comes before any hashing. mmap fails for a length of zero, so a
  // record of size 0 never counts as in place.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size && size > 0) {
    void* map = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      sound = Crypto::sha256Hex(std::string_view(static_cast<const char*>(map), static_cast<size_t>(size))) == sha256;
      ::munmap(map, static_cast<size_t>(size));
    }
  }
  ::close(fd);
  return sound;
}

// Creates `path` (which must not exist), writes every byte and makes them durable.
bool writeNew(const fs::path& path, std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    // write may take only part of the data: if 6 of 10 bytes are accepted, the next round starts
    // at the seventh with 4 left.
    p += n;
    left -= static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when fsync failed; either failure
  // makes the whole write fail.
  return ::close(fd) == 0 && synced;
}

// Absent when active.json is missing, too long or does not parse. update() then acts as if there
// were no previous release, and active() answers an empty list.
std::optional<FontRelease> activeIn(const fs::path& directory) {
  const std::optional<std::string> bytes = readStateFile(directory / "active.json");
  if (!bytes) return std::nullopt;
  return FontRelease::parse(*bytes);
}

}  // namespace

std::string FontUpdater::Outcome::description() const {
  switch (kind) {
    case Kind::failed: return "failed(" + (failure ? failure->description() : std::string()) + ")";
    case Kind::notDue: return "notDue";
    case Kind::upToDate: return "upToDate";
    case Kind::updated: return "updated";
  }
  return {};
}

FontUpdater::FontUpdater(fs::path directory, const std::string& api, std::shared_ptr<DataTransport> transport, Clock now)
    : directory_(std::move(directory)),
      transport_(std::move(transport)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {
  // Later requests append their path to this address, and url() compares its scheme and host with
  // those of each download, so a bad address is rejected at construction.
  const std::optional<Url> parsed = Url::parse(api);
  if (!parsed || !parsed->isOrigin() || parsed->host.empty())
    throw std::invalid_argument("the update server's address must be an origin without a path: " + api);
  api_ = *parsed;
  api_.path.clear();
}

std::string FontUpdater::sha256(std::string_view bytes) { return Crypto::sha256Hex(bytes); }

FontUpdater::Outcome FontUpdater::check(bool force) const {
  std::error_code ec;
  fs::create_directories(files(), ec);
  Times times = Times::read(directory_);
  if (!force && !times.isDue(now_())) return Outcome::notDue();
  // The time of the attempt is stored before the request, so a failed or interrupted run leaves it
  // too. The checked time is written only through the callback, once the server has answered.
  times.tried = now_();
  times.write(directory_);
  return update([&] {
    times.checked = now_();
    times.write(directory_);
  });
}

FontUpdater::Outcome FontUpdater::update(const std::function<void()>& reached) const {
  std::string body;
  try {
    body = transport_->get(api_.appendingPath("ime/mac/fonts").text(), manifestLimit);
  } catch (const DataTransport::Refused& refused) {
    // A refusal carries a status, so the server was reached and the check counts. Other exceptions
    // mean no answer, and the checked time stays as it was.
    reached();
    return Outcome::failed(Failure::ofStatus(refused.status()));
  } catch (const std::exception&) {
    return Outcome::failed(Failure::network());
  }
  reached();
  if (static_cast<int64_t>(body.size()) > manifestLimit) return Outcome::failed(Failure::manifest());
  const std::optional<FontRelease> release = FontRelease::parse(body);
  if (!release) return Outcome::failed(Failure::manifest());

  const std::vector<FontRelease::File> wanted = release->wanted();
  for (const FontRelease::File& record : wanted) {
    const fs::path local = files() / localName(record);
    // Files completed by an earlier run that stopped halfway are recognised here, so a new run
    // downloads only what remains.
    if (inPlace(local, record.size, record.sha256)) continue;
    const std::optional<Url> source = url(record);
    if (!source) return Outcome::failed(Failure::manifest());
    std::string bytes;
    try {
      bytes = transport_->get(source->text(), record.size);
    } catch (const DataTransport::Refused& refused) {
      return Outcome::failed(Failure::ofStatus(refused.status()));
    } catch (const std::exception&) {
      return Outcome::failed(Failure::network());
    }
    if (static_cast<int64_t>(bytes.size()) != record.size || sha256(bytes) != record.sha256)
      return Outcome::failed(Failure::hash(record.file));

    // A folder at the local name is not a font and is never removed as one: the run stops.
    std::error_code ec;
    if (fs::symlink_status(local, ec).type() == fs::file_type::directory) return Outcome::failed(Failure::disk());
    // The temporary file lies in the same folder as its target, because rename cannot cross file
    // systems.
    const fs::path temporary = files() / incomingName();
    // The rename replaces a file or a link at the local name in one step, never through it.
    if (!writeNew(temporary, bytes) || ::rename(temporary.c_str(), local.c_str()) != 0) {
      fs::remove(temporary, ec);
      return Outcome::failed(Failure::disk());
    }
  }

  const std::optional<FontRelease> previous = activeIn(directory_);
  // This comparison comes after the loop on purpose: an unchanged release still gets its missing
  // or damaged files restored, though the answer is upToDate and nothing is pruned.
  if (previous && *previous == *release) return Outcome::upToDate();
  if (!writeFileAtomically(directory_ / "active.json", release->encode())) return Outcome::failed(Failure::disk());

  // Lists handed out earlier by active() may still point at the previous release's files, so these
  // stay for one more release. Going from B to C keeps the files of both and removes those that
  // only an older A had.
  std::vector<FontRelease::File> keeping = wanted;
  if (previous) {
    const std::vector<FontRelease::File> before = previous->wanted();
    keeping.insert(keeping.end(), before.begin(), before.end());
  }
  prune(keeping);
  return Outcome::updated();
}

std::optional<Url> FontUpdater::url(const FontRelease::File& file) const {
  const std::optional<Url> resolved = api_.resolvingAbsolutePath(file.path);
  // A path that resolves to another scheme or host yields nothing, which update() reports as a
  // manifest failure.
  if (!resolved || resolved->host != api_.host || resolved->scheme != api_.scheme) return std::nullopt;
  return resolved;
}

void FontUpdater::prune(const std::vector<FontRelease::File>& keeping) const {
  std::vector<std::string> kept;
  for (const FontRelease::File& file : keeping) kept.push_back(localName(file));
  std::error_code ec;
  fs::directory_iterator it(files(), ec);
  if (ec) return;
  // Paths are collected first, since removing entries during the iteration would leave it
  // unspecified whether the iterator still sees them.
  std::vector<fs::path> doomed;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) doomed.push_back(entry.path());
  }
  // remove_all removes a link itself and never follows one inside a stray folder.
  for (const fs::path& path : doomed) fs::remove_all(path, ec);
}

std::vector<DownloadedFont> FontUpdater::active(const fs::path& directory) {
  std::vector<DownloadedFont> list;
  const std::optional<FontRelease> release = activeIn(directory);
  if (!release) return list;
  const fs::path files = directory / "files";
  std::error_code ec;
  for (const FontRelease::Font& font : release->fonts) {
    const fs::path file = files / localName(font.download());
    // A font whose file is gone is left out of the list, while a missing licence file only leaves
    // that entry's licence absent.
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found || ec) continue;
    DownloadedFont entry{font, file, std::nullopt};
    if (font.licence) {
      const fs::path licence = files / localName(*font.licence);
      if (fs::symlink_status(licence, ec).type() != fs::file_type::not_found && !ec) entry.licence = licence;
    }
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace kavor

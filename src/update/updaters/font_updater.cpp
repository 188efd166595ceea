#include "update/updaters/font_updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files/atomic_file.h"
#include "update/manifests/crypto.h"
#include "update/files/state_file.h"
#include "update/updaters/update_steps.h"

namespace kavor {

namespace fs = std::filesystem;

namespace {

// Whether a regular file (never a link, folder or device) of exactly `size` bytes sits at
// `path` and has the digest `sha256`. The file is read in pieces while it is hashed: no map
// or copy of the whole file, whose setting up and tearing down would cost more than the read.
bool inPlace(const fs::path& path, int64_t size, const std::string& sha256) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool sound = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == size && size > 0 &&
                     Crypto::sha256HexOfFile(fd, size) == sha256;
  ::close(fd);
  return sound;
}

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
      api_(UpdateSteps::origin(api)),
      transport_(std::move(transport)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::string FontUpdater::sha256(std::string_view bytes) { return Crypto::sha256Hex(bytes); }

FontUpdater::Outcome FontUpdater::check(bool force) const {
  std::error_code ec;
  fs::create_directories(files(), ec);
  return UpdateSteps::whenDue<Outcome>(directory_, now_, force,
                                       [this](const std::function<void()>& reached) { return update(reached); });
}

FontUpdater::Outcome FontUpdater::update(const std::function<void()>& reached) const {
  UpdateSteps::Fetched body =
      UpdateSteps::manifest(*transport_, api_.appendingPath("ime/mac/fonts"), manifestLimit, reached);
  if (auto* failure = std::get_if<Failure>(&body)) return Outcome::failed(*failure);
  const std::optional<FontRelease> release = FontRelease::parse(std::get<std::string>(body));
  if (!release) return Outcome::failed(Failure::manifest());

  const std::vector<FontRelease::File> wanted = release->wanted();
  for (const FontRelease::File& record : wanted) {
    const fs::path local = files() / localName(record);
    if (inPlace(local, record.size, record.sha256)) continue;
    const std::optional<Url> source = url(record);
    if (!source) return Outcome::failed(Failure::manifest());
    UpdateSteps::Fetched bytes = UpdateSteps::download(*transport_, *source, record.size, record.sha256, record.file);
    if (auto* failure = std::get_if<Failure>(&bytes)) return Outcome::failed(*failure);

    // A folder at the local name is not a font and is never removed as one: the run stops.
    std::error_code ec;
    if (fs::symlink_status(local, ec).type() == fs::file_type::directory) return Outcome::failed(Failure::disk());
    const fs::path temporary = files() / UpdateSteps::incomingName();
    // The rename replaces a file or a link at the local name in one step, never through it.
    if (!UpdateSteps::writeNewFile(temporary, std::get<std::string>(bytes)) ||
        ::rename(temporary.c_str(), local.c_str()) != 0) {
      fs::remove(temporary, ec);
      return Outcome::failed(Failure::disk());
    }
  }

  const std::optional<FontRelease> previous = activeIn(directory_);
  if (previous && *previous == *release) return Outcome::upToDate();
  if (!writeFileAtomically(directory_ / "active.json", release->encode())) return Outcome::failed(Failure::disk());

  std::vector<FontRelease::File> keeping = wanted;
  if (previous) {
    const std::vector<FontRelease::File> before = previous->wanted();
    keeping.insert(keeping.end(), before.begin(), before.end());
  }
  prune(keeping);
  return Outcome::updated();
}

std::optional<Url> FontUpdater::url(const FontRelease::File& file) const { return UpdateSteps::source(api_, file.path); }

void FontUpdater::prune(const std::vector<FontRelease::File>& keeping) const {
  std::vector<std::string> kept;
  for (const FontRelease::File& file : keeping) kept.push_back(localName(file));
  std::error_code ec;
  fs::directory_iterator it(files(), ec);
  if (ec) return;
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
  // Only a file counts as present: a link or a folder at a font's name is never handed on
  // as a font (the faces would read through the link), nor at a licence's name as its text.
  const auto present = [](const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular && !ec;
  };
  for (const FontRelease::Font& font : release->fonts) {
    const fs::path file = files / localName(font.download());
    if (!present(file)) continue;
    DownloadedFont entry{font, file, std::nullopt};
    if (font.licence) {
      const fs::path licence = files / localName(*font.licence);
      if (present(licence)) entry.licence = licence;
    }
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace kavor

#pragma once
// Keeps one font folder equal to the update server's signed font manifest. A check decides
// whether it is due, fetches the manifest, downloads every listed font and licence file
// that is not already in place and sound, switches "active.json" to the new release and
// removes what neither the new nor the previous release lists. A check never throws.
//
// Every download is checked by its exact size and SHA-256 before it is written, under a
// temporary ".incoming-<UUID>" name in "files", and only then renamed to its local name.
// A link or a folder in "files" is never read through or taken for a font.
//
// The check blocks, so it runs off the main thread; one folder's checks never overlap
// (the scheduler starts one at a time).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/transport/data_transport.h"
#include "update/updaters/data_updater.h"
#include "update/transport/dates.h"
#include "update/manifests/font_manifest.h"
#include "update/transport/update_times.h"
#include "update/transport/url.h"

namespace kavor {

// A downloaded font in use: its record as "active.json" holds it, its file, and its licence
// text file when the font lists one and that file is present.
struct DownloadedFont {
  FontRelease::Font font;
  std::filesystem::path url;
  std::optional<std::filesystem::path> licence;

  bool operator==(const DownloadedFont&) const = default;
};

class FontUpdater {
 public:
  using Times = UpdateTimes;
  using Failure = DataUpdater::Failure;
  using Clock = std::function<Date()>;
  static constexpr std::chrono::seconds interval = UpdateTimes::interval;
  static constexpr std::chrono::seconds retry = UpdateTimes::retry;
  static constexpr int64_t manifestLimit = 1 << 20;

  struct Outcome {
    enum class Kind { failed, notDue, upToDate, updated };
    Kind kind = Kind::notDue;
    std::optional<Failure> failure;

    bool operator==(const Outcome&) const = default;
    static Outcome failed(Failure failure) { return {Kind::failed, std::move(failure)}; }
    static Outcome notDue() { return {Kind::notDue, std::nullopt}; }
    static Outcome upToDate() { return {Kind::upToDate, std::nullopt}; }
    static Outcome updated() { return {Kind::updated, std::nullopt}; }
    // "updated", "failed(hash(Font.ttf))", …
    std::string description() const;
  };

  // `api` must be an origin ("https://host[:port]"); any other text throws
  // std::invalid_argument. `now` defaults to the system clock.
  FontUpdater(std::filesystem::path directory, const std::string& api, std::shared_ptr<DataTransport> transport,
              Clock now = {});

  const std::filesystem::path& directory() const { return directory_; }

  // One check; `force` skips the due rule only.
  Outcome check(bool force) const;

  // The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
  static std::string sha256(std::string_view bytes);
  static std::string localName(const FontRelease::File& file) { return FontRelease::localName(file); }

  // The fonts of the folder's "active.json" whose files are present, in its order. Only
  // reads, and checks no digest (a damaged file is still listed); a link or a folder at a
  // file's name does not count as the file. Never fails: anything amiss gives fewer fonts or
  // none.
  static std::vector<DownloadedFont> active(const std::filesystem::path& directory);

 private:
  Outcome update(const std::function<void()>& reached) const;
  std::optional<Url> url(const FontRelease::File& file) const;
  void prune(const std::vector<FontRelease::File>& keeping) const;
  std::filesystem::path files() const { return directory_ / "files"; }

  std::filesystem::path directory_;
  Url api_;
  std::shared_ptr<DataTransport> transport_;
  Clock now_;
};

}  // namespace kavor

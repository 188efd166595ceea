#pragma once
// The steps the language-data and the font updater take alike: the server's origin, the
// update times around one check, fetching the manifest (and when that counts as reaching the
// server), the source address of a listed file, a download checked by its exact size and
// SHA-256, the ".incoming-" names of new content and the durable writing of a new file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "update/transport/data_transport.h"
#include "update/updaters/data_updater.h"
#include "update/transport/dates.h"
#include "update/transport/update_times.h"
#include "update/transport/url.h"

namespace kavor::UpdateSteps {

using Failure = DataUpdater::Failure;
// A body, or why there is none.
using Fetched = std::variant<std::string, Failure>;

// The update server's address as the updaters hold it: an origin ("https://host[:port]",
// nothing after it). Any other text throws std::invalid_argument, since the manifest paths
// are recognised only at the root.
Url origin(const std::string& api);

// One check under the update times kept in `directory`: unless `force`, nothing happens
// when the times say no check is due (`Outcome::notDue()`); otherwise `tried` is recorded,
// and `update` runs with an action that records `checked`, which it calls once the server
// has answered.
template <typename Outcome, typename Update>
Outcome whenDue(const std::filesystem::path& directory, const std::function<Date()>& now, bool force,
                Update&& update) {
  UpdateTimes times = UpdateTimes::read(directory);
  if (!force && !times.isDue(now())) return Outcome::notDue();
  times.tried = now();
  times.write(directory);
  const std::function<void()> reached = [&] {
    times.checked = now();
    times.write(directory);
  };
  return update(reached);
}

// The manifest at `url`, at most `limit` bytes. A refusal by status fails with that status,
// any other error with `network`, a body over the limit with `manifest`. `reached` is called
// when the server answered: any bytes, or a refusal with a status; never for `network`.
Fetched manifest(DataTransport& transport, const Url& url, int64_t limit, const std::function<void()>& reached);

// The address of a file the manifest lists by its server path: the path resolved against
// `api`, only when it stays on the scheme and host of `api`.
std::optional<Url> source(const Url& api, std::string_view path);

// A listed file fetched from `url` with its size as the limit: a refusal fails with its
// status, any other error with `network`, bytes of another length or digest with `hash`
// carrying `name`.
Fetched download(DataTransport& transport, const Url& url, int64_t size, const std::string& sha256,
                 const std::string& name);

// Whether the bytes are exactly `size` long and have the SHA-256 `sha256` (64 lower-case
// hexadecimal digits).
bool matches(std::string_view bytes, int64_t size, const std::string& sha256);

// A fresh random UUID in its standard upper-case hyphenated text form.
std::string uuid();
// ".incoming-" and a fresh `uuid()`.
std::string incomingName();

// Creates the file at `path` (which must not exist; never through a link), writes every
// byte and makes them durable. False when any step fails; the caller removes what is left.
bool writeNewFile(const std::filesystem::path& path, std::string_view data);

}  // namespace kavor::UpdateSteps

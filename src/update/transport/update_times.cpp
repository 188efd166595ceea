#include "update/transport/update_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text/json.h"
#include "update/files/state_file.h"

namespace kavor {

namespace {

// Long ago (or in the future): at least `span` since `then`, or `then` after `now`.
bool longAgo(const std::optional<Date>& then, Date now, std::chrono::seconds span) {
  if (!then) return true;
  const auto since = now - *then;
  return since >= span || since < Date::duration::zero();
}

}  // namespace

bool UpdateTimes::isDue(Date now) const {
  if (!longAgo(checked, now, interval)) return false;
  return !tried || longAgo(tried, now, retry);
}

std::string UpdateTimes::encode() const {
  json::Value value = json::Value::object();
  if (checked) value["checked"] = Dates::secondsSinceReference(*checked);
  if (tried) value["tried"] = Dates::secondsSinceReference(*tried);
  return value.dump();
}

UpdateTimes UpdateTimes::decode(std::string_view bytes) {
  try {
    const json::Value value = json::parse(bytes);
    if (!value.is_object()) return {};
    UpdateTimes times;
    for (const auto& [key, field] : {std::pair{"checked", &times.checked}, std::pair{"tried", &times.tried}}) {
      const auto it = value.find(key);
      if (it == value.end()) continue;
      if (!it->is_number()) return {};
      const std::optional<Date> date = Dates::fromSecondsSinceReference(it->get<double>());
      if (!date) return {};
      *field = date;
    }
    return times;
  } catch (const json::DecodeError&) {
    return {};
  }
}

UpdateTimes UpdateTimes::read(const std::filesystem::path& folder) {
  const std::optional<std::string> bytes = readStateFile(folder / fileName, 64 * 1024);
  return bytes ? decode(*bytes) : UpdateTimes{};
}

void UpdateTimes::write(const std::filesystem::path& folder) const {
  const std::filesystem::path path = folder / fileName;
  const std::string bytes = encode();
  if (readStateFile(path, 64 * 1024) == bytes) return;
  // Replaced whole by a rename, so a reader or a killed writer never sees half a record; but
  // not synced to disk: the record only spaces out checks, and one lost to a power cut makes
  // the next check come sooner, nothing more. Each sync cost a check milliseconds.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string temporary = (folder / ("." + std::string(fileName) + ".XXXXXX")).string();
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return;
  bool ok = ::fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

}  // namespace kavor

/*
 * Decides whether an update check is due and carries the two times it depends on to and from a
 * small JSON file. Reading goes through decode, which turns unusable content into an empty record.
 * An empty record counts as due, so a damaged file leads to a check instead of holding one back.
 */
#include "update/update_times.h"

#include "platform/atomic_file.h"
#include "platform/json.h"
#include "update/state_file.h"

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
  // Both limits must have passed: with the last contact 25 hours ago and an attempt 30 minutes
  // ago, no check is due yet.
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
      // One unusable value discards the whole record, including a time already read.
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
  writeFileAtomically(folder / fileName, encode());
}

}  // namespace kavor

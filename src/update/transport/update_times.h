#pragma once
// When an updater last reached the update server (`checked`: its manifest request came
// back with a body or a refusal) and when it last began an attempt (`tried`), kept as
// "checked.json" in the updater's folder, and the rule that says whether a check is due.
// The language-data, font and application updaters share the record and the rule.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "update/transport/dates.h"

namespace kavor {

struct UpdateTimes {
  // A day between checks that reached the server; an hour between attempts that did not.
  static constexpr std::chrono::seconds interval{86400};
  static constexpr std::chrono::seconds retry{3600};
  static constexpr const char* fileName = "checked.json";

  std::optional<Date> checked;
  std::optional<Date> tried;

  bool operator==(const UpdateTimes&) const = default;

  // Due when the last contact is at least `interval` ago and the last attempt at least
  // `retry` ago; a time that lies in the future (the clock went back) counts as long ago.
  bool isDue(Date now) const;

  // {"checked": seconds since 2001, "tried": …}; an absent time is left out.
  std::string encode() const;
  // Both times absent for anything that is not such an object (a value of the wrong type
  // under either key included).
  static UpdateTimes decode(std::string_view bytes);

  // The record in `folder`; both times absent when it is missing or no record (a symbolic
  // link included).
  static UpdateTimes read(const std::filesystem::path& folder);
  // Replaces "checked.json" in `folder` atomically (in one rename, not synced to disk), unless
  // it already holds this record; a failure is ignored.
  void write(const std::filesystem::path& folder) const;
};

}  // namespace kavor

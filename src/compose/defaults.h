#pragma once
// The standard values of the user's on/off settings. Every reader of the settings
// registers this table as registration defaults (answers only when nothing is stored,
// never stored themselves) before it reads or writes a setting, so a setting the user
// never touched reads the same everywhere; a value the user stored always wins.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavor::Defaults {

// One setting's key and its standard value.
using Entry = std::pair<std::string, bool>;

// The nine entries in their declared order: "suggests", "learns", "joinsSuffixes",
// "fusesSuffixes", "autocorrects", "installsUpdates", "previewsPicture", "checksCode",
// "checksSpelling"; all true. Built once, never changed.
const std::vector<Entry>& standard();

// The registered value of one key, absent for a key outside the table.
std::optional<bool> standardValue(std::string_view key);

}  // namespace kavor::Defaults

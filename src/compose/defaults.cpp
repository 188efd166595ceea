/*
 * Keeps the standard on/off values in one static table and answers single keys by scanning it.
 */
#include "compose/defaults.h"

namespace kavor::Defaults {

const std::vector<Entry>& standard() {
  static const std::vector<Entry> table = {
      {"suggests", true},        {"learns", true},          {"joinsSuffixes", true},
      {"fusesSuffixes", true},   {"autocorrects", true},    {"installsUpdates", true},
      {"previewsPicture", true}, {"checksCode", true},      {"checksSpelling", true},
  };
  return table;
}

std::optional<bool> standardValue(std::string_view key) {
  for (const auto& [name, value] : standard()) {
    if (name == key) return value;
  }
  // Absent differs from false, so callers can tell an unknown key from a setting that is off.
  return std::nullopt;
}

}  // namespace kavor::Defaults

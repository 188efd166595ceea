#pragma once
// One finding of the script checker: the rule that fired, how serious it is, the text shown
// for it and the UTF-16 range of the offending text, with an optional replacement.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/utf16_range.h"

namespace kavor {

struct LintFinding {
  // Stored by raw strings, in this order: "error", "warning", "info".
  enum class Severity : uint8_t { error, warning, info };

  std::string rule;  // the program's rule identifier; kept but not shown
  Severity severity = Severity::error;
  std::string message;  // in the interface language
  Utf16Range range;     // UTF-16 location and length in the checked text
  std::optional<std::string> fix;  // the text that should replace `range`

  static std::string_view rawValue(Severity severity);
  // The severity of a raw string, matched exactly; absent for any other string.
  static std::optional<Severity> severityFromRawValue(std::string_view raw);

  friend bool operator==(const LintFinding&, const LintFinding&) = default;
};

}  // namespace kavor

#pragma once
// Reading what the checker program's `lint` returned: every element is validated on its own,
// its positions (Unicode scalars) turned into UTF-16 ranges through the position table, and
// its message asked of the program's `localize`.
#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lint/lint_finding.h"

namespace kavor {

struct LintResultReading {
  // At most this many elements of one result are read; the rest are left out.
  static constexpr int64_t mostFindings = 10000;

  std::vector<LintFinding> findings;
  // The deadline passed while the elements were read; `findings` is then empty.
  bool timedOut = false;
};

// Reads the findings of `result` for a text whose position table is `offsets` (one entry per
// scalar and one for the end). `api` is the program's "TeskLint" object, whose `localize` is
// called for each accepted element with `language`. Stops with no findings once `deadline`
// has passed. Exceptions thrown by the program are caught and dropped at every call.
LintResultReading readLintResult(JSContextRef context, JSValueRef result, JSObjectRef api, std::string_view language,
                                 const std::vector<int64_t>& offsets,
                                 std::chrono::steady_clock::time_point deadline);

// The numeric value as a whole number, when it is a finite number without a fraction that
// fits 53 bits.
std::optional<int64_t> wholeNumber(double value);
// ECMAScript's ToInt32 of a number.
int32_t toInt32(double value);

}  // namespace kavor

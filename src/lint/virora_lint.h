#pragma once
// The script checker's entry points: where the bundled program is, a one-shot check, and
// the table that turns the program's positions (Unicode scalars) into UTF-16 offsets.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "lint/lint_finding.h"

namespace kavor::ViroraLint {

// The resource "tesk-linter.js" of the program's own bundle; absent when it has none.
std::optional<std::filesystem::path> bundled();

// Opens a session on `script`, checks `text` and drops the session; an empty list when no
// session can be opened.
std::vector<LintFinding> findings(std::u16string_view text, std::string_view language,
                                  const std::optional<std::filesystem::path>& script);
// The same for a UTF-8 text (invalid bytes read as U+FFFD).
std::vector<LintFinding> findings(std::string_view text, std::string_view language,
                                  const std::optional<std::filesystem::path>& script);

// Entry k is the UTF-16 offset at which scalar k begins; one more entry than the text has
// scalars, the last being the text's UTF-16 length. A scalar above U+FFFF takes 2 units; a
// lone surrogate counts as one scalar of 1 unit.
std::vector<int64_t> utf16Offsets(std::u16string_view text);

}  // namespace kavor::ViroraLint

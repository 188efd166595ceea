/*
 * Maps severities to their stored strings and back; the two functions must list the same strings,
 * or a stored severity would not read back.
 */
#include "lint/lint_finding.h"

namespace kavor {

std::string_view LintFinding::rawValue(Severity severity) {
  switch (severity) {
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    case Severity::info: return "info";
  }
  return "error";
}

std::optional<LintFinding::Severity> LintFinding::severityFromRawValue(std::string_view raw) {
  if (raw == "error") return Severity::error;
  if (raw == "warning") return Severity::warning;
  if (raw == "info") return Severity::info;
  return std::nullopt;
}

}  // namespace kavor

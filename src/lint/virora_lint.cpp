/*
 * Runs one-off script checks, each in a session opened for that call and destroyed when it
 * returns, so no program state carries over between calls. Also builds the table from scalar index
 * to UTF-16 offset.
 */
#include "lint/virora_lint.h"

#include "lint/lint_session.h"
#include "platform/system/bundle.h"

namespace kavor::ViroraLint {

std::optional<std::filesystem::path> bundled() { return Bundle::main().resource("tesk-linter", "js"); }

std::vector<LintFinding> findings(std::u16string_view text, std::string_view language,
                                  const std::optional<std::filesystem::path>& script) {
  auto session = LintSession::open(script);
  if (!session) return {};
  return session->findings(text, language);
}

std::vector<LintFinding> findings(std::string_view text, std::string_view language,
                                  const std::optional<std::filesystem::path>& script) {
  auto session = LintSession::open(script);
  if (!session) return {};
  return session->findings(text, language);
}

std::vector<int64_t> utf16Offsets(std::u16string_view text) {
  std::vector<int64_t> out;
  out.reserve(text.size() + 1);
  int64_t at = 0;
  const auto n = static_cast<int64_t>(text.size());
  while (at < n) {
    out.push_back(at);
    const char16_t c = text[static_cast<size_t>(at)];
    // A lead unit pairs only with a trail unit directly after it; for the units 0x61, 0xD83D,
    // 0xDE00 the table is 0, 1, 3.
    const bool pair = c >= 0xD800 && c <= 0xDBFF && at + 1 < n && text[static_cast<size_t>(at) + 1] >= 0xDC00 &&
                      text[static_cast<size_t>(at) + 1] <= 0xDFFF;
    at += pair ? 2 : 1;
  }
  out.push_back(at);
  return out;
}

}  // namespace kavor::ViroraLint

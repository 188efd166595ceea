#pragma once
// A loaded script checker program: one JavaScriptCore context in a context group of its own,
// in which the program was evaluated once, and the program's "TeskLint" object. The program's
// own global state persists from one check to the next.
//
// Every evaluation and call is bounded: loading by `Limits::load`, one check (the `lint`
// call and the `localize` calls for its findings) by `Limits::lint`. Each entry into the
// program is stopped by the engine's watchdog once it runs longer than the limit, and the
// check stops reading at the first call that ends past its deadline, so one check lasts at
// most about twice its limit. A check past its deadline gives no findings and writes one log
// line; the session stays usable for the next check.
//
// A session is used by one thread at a time (no lock is taken); it may move between threads.
#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/lint_finding.h"

namespace kavor {

class LintSession {
 public:
  struct Limits {
    std::chrono::milliseconds load{5000};
    std::chrono::milliseconds lint{2000};
  };

  // Loads the program file: none without a path, when the file cannot be read or is not
  // UTF-8, when no context can be made, or when the program leaves no "TeskLint" object.
  // The outcome of the evaluation itself (an exception, the time limit) is not looked at.
  static std::unique_ptr<LintSession> open(const std::optional<std::filesystem::path>& script, Limits limits);
  static std::unique_ptr<LintSession> open(const std::optional<std::filesystem::path>& script) {
    return open(script, Limits{});
  }
  // The same for a program's text.
  static std::unique_ptr<LintSession> load(std::string_view source, Limits limits);
  static std::unique_ptr<LintSession> load(std::string_view source) { return load(source, Limits{}); }

  ~LintSession();
  LintSession(const LintSession&) = delete;
  LintSession& operator=(const LintSession&) = delete;

  // Checks one whole text; `language` is an interface language's raw value ("mn", "en",
  // "fr", "zh-Hans"). The findings come in the program's order.
  std::vector<LintFinding> findings(std::u16string_view text, std::string_view language);
  // The same for a UTF-8 text (invalid bytes read as U+FFFD).
  std::vector<LintFinding> findings(std::string_view text, std::string_view language);

  JSGlobalContextRef context() const { return context_; }
  JSObjectRef api() const { return api_; }

 private:
  LintSession(JSContextGroupRef group, JSGlobalContextRef context, JSObjectRef api, Limits limits);
  void limit(std::chrono::milliseconds limit);

  JSContextGroupRef group_;
  JSGlobalContextRef context_;
  JSObjectRef api_;
  Limits limits_;
};

}  // namespace kavor

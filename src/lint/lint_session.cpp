/*
 * Loads a checker program into a JavaScript engine of its own and runs its `lint` function on
 * texts. Loading evaluates the source and keeps the `TeskLint` object it leaves behind; each check
 * then calls into that same object, so state the program keeps carries over between checks. Time
 * is bounded twice: the engine interrupts running code, and a deadline on the steady clock covers
 * the whole check, including the reading of its result. Failures come back as a null session or an
 * empty list.
 */
#include "lint/lint_session.h"

#include <fstream>
#include <sstream>

#include "lint/js_text.h"
#include "lint/lint_result.h"
#include "lint/virora_lint.h"
#include "platform/system/log.h"
#include "platform/text/text.h"

// The engine's execution time limit. Debian's library exports it but its public headers do
// not declare it; the tests show that it stops a program that never returns.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* data);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* data);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
}

namespace kavor {

namespace {

// The engine asks this when the limit is reached; returning true ends the program instead of
// granting it more time.
bool stopProgram(JSContextRef, void*) { return true; }

double seconds(std::chrono::milliseconds d) { return static_cast<double>(d.count()) / 1000.0; }

}  // namespace

LintSession::LintSession(JSContextGroupRef group, JSGlobalContextRef context, JSObjectRef api, Limits limits)
    : group_(group), context_(context), api_(api), limits_(limits) {}

// Undoes load() in reverse: the object is unprotected while its context still exists, and the
// context goes before its group.
LintSession::~LintSession() {
  JSValueUnprotect(context_, api_);
  JSGlobalContextRelease(context_);
  JSContextGroupRelease(group_);
}

// The limit belongs to the group, so setting it replaces the longer or shorter one that was in
// force for loading.
void LintSession::limit(std::chrono::milliseconds limit) {
  JSContextGroupSetExecutionTimeLimit(group_, seconds(limit), stopProgram, nullptr);
}

std::unique_ptr<LintSession> LintSession::open(const std::optional<std::filesystem::path>& script, Limits limits) {
  if (!script) return nullptr;
  std::ifstream in(*script, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return nullptr;
  const std::string text = bytes.str();
  // Tested before load(), whose source is converted to UTF-16 on the way into the engine.
  if (!isValidUtf8(text)) return nullptr;
  return load(text, limits);
}

std::unique_ptr<LintSession> LintSession::load(std::string_view source, Limits limits) {
  JSContextGroupRef group = JSContextGroupCreate();
  if (!group) return nullptr;
  JSGlobalContextRef context = JSGlobalContextCreateInGroup(group, nullptr);
  if (!context) {
    JSContextGroupRelease(group);
    return nullptr;
  }
  // Set before the source is evaluated, so a program that loops at top level is interrupted as
  // well.
  JSContextGroupSetExecutionTimeLimit(group, seconds(limits.load), stopProgram, nullptr);
  const auto started = std::chrono::steady_clock::now();
  {
    js::String program{source};
    JSValueRef exception = nullptr;
    // The exception is not examined. What counts is whether `TeskLint` exists afterwards, so a
    // program that throws after defining it still gives a session.
    JSEvaluateScript(context, program.get(), nullptr, nullptr, 1, &exception);
  }
  JSObjectRef api = nullptr;
  // Only a property of the global object is found: a top-level `var` or an assignment makes one, a
  // top-level `const` or `let` does not.
  if (auto v = js::property(context, JSContextGetGlobalObject(context), "TeskLint");
      v && JSValueIsObject(context, *v)) {
    api = JSValueToObject(context, *v, nullptr);
  }
  if (std::chrono::steady_clock::now() - started >= limits.load) {
    logLine("script checker program stopped at its loading time limit");
  }
  if (!api) {
    JSGlobalContextRelease(context);
    JSContextGroupRelease(group);
    return nullptr;
  }
  // The session keeps this reference outside the engine's sight, so it must be protected from
  // garbage collection until the destructor.
  JSValueProtect(context, api);
  return std::unique_ptr<LintSession>(new LintSession(group, context, api, limits));
}

std::vector<LintFinding> LintSession::findings(std::string_view text, std::string_view language) {
  return findings(std::u16string_view(toUtf16(text)), language);
}

std::vector<LintFinding> LintSession::findings(std::u16string_view text, std::string_view language) {
  const auto started = std::chrono::steady_clock::now();
  // One deadline covers both the call to `lint` and the reading of its result: time used by the
  // first is no longer there for the second.
  const auto deadline = started + limits_.lint;
  limit(limits_.lint);
  JSValueRef result = nullptr;
  bool stopped = false;
  if (auto f = js::property(context_, api_, "lint"); f && JSValueIsObject(context_, *f)) {
    JSObjectRef lint = JSValueToObject(context_, *f, nullptr);
    if (lint && JSObjectIsFunction(context_, lint)) {
      js::String textString{text};
      JSValueRef arguments[1] = {JSValueMakeString(context_, textString.get())};
      JSValueRef exception = nullptr;
      result = JSObjectCallAsFunction(context_, lint, api_, 1, arguments, &exception);
      // An interrupted program ends in an exception too, so it leaves no result; the clock test
      // below tells it from an ordinary throw.
      if (exception) result = nullptr;
    }
  }
  std::vector<LintFinding> out;
  // Tested even when there is a result: with a limit of 500 ms, a result that arrives after 600 ms
  // is dropped unread.
  if (std::chrono::steady_clock::now() >= deadline) {
    stopped = true;
  } else if (result) {
    auto reading = readLintResult(context_, result, api_, language, ViroraLint::utf16Offsets(text), deadline);
    stopped = reading.timedOut;
    out = std::move(reading.findings);
  }
  // The caller gets the same empty list as for a text without findings; only the log shows the
  // difference.
  if (stopped) {
    logLine("script check stopped at its time limit");
    out.clear();
  }
  return out;
}

}  // namespace kavor

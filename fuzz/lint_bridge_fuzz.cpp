// links: kavor_lint
// The validation of a checker program's answer: the input's first line is the checked text,
// the rest is the answer as JSON, turned into JavaScript values. Every finding read must lie
// inside the text, and no more than the cap may come back.
#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lint/js_text.h"
#include "lint/lint_result.h"
#include "lint/virora_lint.h"
#include "platform/text/text.h"

// JavaScriptCore keeps caches for the life of the process; LeakSanitizer counts them at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

struct Program {
  JSGlobalContextRef context;
  JSObjectRef api;
  Program() {
    context = JSGlobalContextCreate(nullptr);
    kavor::js::String source{std::string_view(
        "var TeskLint = { localize: function (f, language) {"
        " if (f.say === 'throw') throw new Error('x');"
        " return typeof f.say === 'string' ? f.say + '/' + language : undefined; } };")};
    JSEvaluateScript(context, source.get(), nullptr, nullptr, 1, nullptr);
    api = JSValueToObject(context, *kavor::js::property(context, JSContextGetGlobalObject(context), "TeskLint"),
                          nullptr);
    JSValueProtect(context, api);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Program program;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  if (line == std::string_view::npos) return 0;
  const std::u16string text = kavor::toUtf16(input.substr(0, line));
  kavor::js::String json{input.substr(line + 1)};
  JSValueRef value = JSValueMakeFromJSONString(program.context, json.get());
  if (!value) return 0;
  const auto offsets = kavor::ViroraLint::utf16Offsets(text);
  const auto reading = kavor::readLintResult(program.context, value, program.api, "en", offsets,
                                             std::chrono::steady_clock::now() + std::chrono::seconds(10));
  if (reading.findings.size() > static_cast<size_t>(kavor::LintResultReading::mostFindings)) std::abort();
  for (const auto& f : reading.findings) {
    if (f.range.location < 0 || f.range.length < 0 ||
        f.range.location + f.range.length > static_cast<int64_t>(text.size())) {
      std::abort();
    }
  }
  return 0;
}

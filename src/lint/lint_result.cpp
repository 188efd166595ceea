/*
 * Turns the value a checker program returned into findings, treating each part of it as possibly
 * malformed. The list's length is clamped, then each element is read property by property, and one
 * that fails a check is skipped without affecting the others. Since reading can run program code,
 * the clock is tested between reads, and passing the deadline discards the findings gathered so
 * far. Engine values kept across those reads are protected at the start and unprotected at the
 * single exit below the loop.
 */
#include "lint/lint_result.h"

#include <cmath>

#include "lint/js_text.h"
#include "platform/text/text.h"

namespace kavor {

// 3.0 gives 3, while 3.5, NaN and the infinities give nothing. Both ends, 2^53 and -2^53, are
// accepted.
std::optional<int64_t> wholeNumber(double value) {
  if (!std::isfinite(value) || std::floor(value) != value) return std::nullopt;
  constexpr double most = 9007199254740992.0;  // 2^53
  if (value > most || value < -most) return std::nullopt;
  return static_cast<int64_t>(value);
}

// Wraps modulo 2^32 and reads the result as signed: 4294967301 gives 5 and 4294967295 gives -1.
int32_t toInt32(double value) {
  if (!std::isfinite(value)) return 0;
  double t = std::trunc(value);
  double m = std::fmod(t, 4294967296.0);
  // fmod keeps the sign of its first argument, and converting a negative double to an unsigned
  // type is undefined. For -1 this gives 4294967295, which becomes -1 again.
  if (m < 0) m += 4294967296.0;
  const auto u = static_cast<uint32_t>(m);
  return static_cast<int32_t>(u);
}

namespace {

// The property names an element is read through, made once per result.
struct Names {
  js::String rule{"rule"}, severity{"severity"}, start{"start"}, end{"end"}, message{"message"}, fix{"fix"};
};

// Only real numbers are taken, so "5" as a string is refused. After that test the conversion
// cannot throw, hence no exception slot.
std::optional<int64_t> wholeProperty(JSContextRef context, JSObjectRef object, const js::String& name) {
  auto v = js::property(context, object, name.get());
  if (!v || !JSValueIsNumber(context, *v)) return std::nullopt;
  return wholeNumber(JSValueToNumber(context, *v, nullptr));
}

// The message `localize` gives for an element; absent when it throws, is missing or gives
// nothing (undefined or null).
std::optional<std::string> localized(JSContextRef context, JSObjectRef api, JSObjectRef localize, JSValueRef element,
                                     JSValueRef language) {
  if (!localize) return std::nullopt;
  // `api` is passed as `this`, so `localize` can reach the other members of its object.
  JSValueRef arguments[2] = {element, language};
  JSValueRef exception = nullptr;
  JSValueRef v = JSObjectCallAsFunction(context, localize, api, 2, arguments, &exception);
  if (exception || !v || JSValueIsUndefined(context, v) || JSValueIsNull(context, v)) return std::nullopt;
  auto s = js::stringOf(context, v);
  if (!s) return std::nullopt;
  return fromUtf16(*s);
}

}  // namespace

LintResultReading readLintResult(JSContextRef context, JSValueRef result, JSObjectRef api, std::string_view language,
                                 const std::vector<int64_t>& offsets,
                                 std::chrono::steady_clock::time_point deadline) {
  LintResultReading out;
  if (!result || !JSValueIsObject(context, result)) return out;
  JSObjectRef list = JSValueToObject(context, result, nullptr);
  if (!list) return out;
  // From here on, leave through the end of the function: an early return would skip the matching
  // unprotect calls.
  JSValueProtect(context, list);

  int64_t n = 0;
  if (auto length = js::property(context, list, "length"); length && !JSValueIsUndefined(context, *length)) {
    JSValueRef exception = nullptr;
    const double d = JSValueToNumber(context, *length, &exception);
    // A negative length ends the list at once; a larger one than the list holds reads holes.
    if (!exception) n = std::max<int64_t>(0, toInt32(d));
  }
  // The cap counts positions, not accepted findings, so holes and rejected elements use it up too.
  n = std::min(n, LintResultReading::mostFindings);

  JSObjectRef localize = nullptr;
  if (auto f = js::property(context, api, "localize"); f && JSValueIsObject(context, *f)) {
    JSObjectRef o = JSValueToObject(context, *f, nullptr);
    if (o && JSObjectIsFunction(context, o)) localize = o;
  }
  if (localize) JSValueProtect(context, localize);
  js::String languageText{language};
  JSValueRef languageValue = JSValueMakeString(context, languageText.get());
  JSValueProtect(context, languageValue);

  const Names names;
  // A text of 5 scalars has 6 table entries, so 5 is the largest valid end. The cast comes before
  // the subtraction, so an empty table gives -1 and refuses every range.
  const auto scalars = static_cast<int64_t>(offsets.size()) - 1;
  // Every read below may run the program's code (getters, toString, localize): the reading
  // stops after the first call that ends past the deadline.
  auto late = [&] { return std::chrono::steady_clock::now() >= deadline; };
  for (int64_t i = 0; i < n && !late(); ++i) {
    JSValueRef exception = nullptr;
    JSValueRef element = JSObjectGetPropertyAtIndex(context, list, static_cast<unsigned>(i), &exception);
    // Arrays and functions also count as objects to the engine, so they are ruled out separately.
    if (exception || !element || !JSValueIsObject(context, element) || JSValueIsArray(context, element)) continue;
    JSObjectRef object = JSValueToObject(context, element, nullptr);
    if (!object || JSObjectIsFunction(context, object)) continue;

    auto rule = js::property(context, object, names.rule.get());
    // The clock is tested before the value: a late read must end the loop, while a bad value only
    // skips its element.
    if (late()) break;
    if (!rule) continue;
    auto ruleText = js::stringValue(context, *rule);
    if (!ruleText) continue;
    auto severityValue = js::property(context, object, names.severity.get());
    if (late()) break;
    if (!severityValue) continue;
    auto severityText = js::stringValue(context, *severityValue);
    if (!severityText) continue;
    auto severity = LintFinding::severityFromRawValue(*severityText);
    if (!severity) continue;
    auto start = wholeProperty(context, object, names.start);
    auto end = wholeProperty(context, object, names.end);
    if (late()) break;
    if (!start || !end) continue;
    // Empty ranges are allowed, and so is an end equal to `scalars`. These tests are what keeps
    // both indexes into `offsets` in bounds.
    if (*start < 0 || *start > *end || *end > scalars) continue;

    std::string message;
    // The message comes from `localize`, else from the element's own `message` string, else from
    // the rule identifier, so a finding is not lost for want of a message.
    if (auto m = localized(context, api, localize, element, languageValue)) {
      message = std::move(*m);
    } else if (auto own = js::property(context, object, names.message.get()); own && JSValueIsString(context, *own)) {
      message = js::stringValue(context, *own).value_or(*ruleText);
    } else {
      message = *ruleText;
    }
    std::optional<std::string> fix;
    // A `fix` that is missing or not a string leaves the finding without a replacement rather than
    // rejecting it.
    if (auto f = js::property(context, object, names.fix.get())) fix = js::stringValue(context, *f);
    if (late()) break;

    // If the second of three scalars lies above U+FFFF, the table is 0, 1, 3, 4. Start 1 and end 2
    // then give location 1 and length 2.
    const int64_t location = offsets[static_cast<size_t>(*start)];
    out.findings.push_back(LintFinding{std::move(*ruleText), *severity, std::move(message),
                                       Utf16Range(location, offsets[static_cast<size_t>(*end)] - location),
                                       std::move(fix)});
  }
  // This catches both the breaks above and a deadline that passed during the last element, so a
  // partial list is never returned.
  if (late()) {
    out.findings.clear();
    out.timedOut = true;
  }
  JSValueUnprotect(context, languageValue);
  if (localize) JSValueUnprotect(context, localize);
  JSValueUnprotect(context, list);
  return out;
}

}  // namespace kavor

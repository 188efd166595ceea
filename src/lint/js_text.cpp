/*
 * Wraps JavaScriptCore's string and property calls so that their manual releases and exception
 * slots stay in here. Callers get standard strings that own their characters, or an absent value
 * on failure.
 */
#include "lint/js_text.h"

#include "platform/text/text.h"

namespace kavor::js {

String::String(std::u16string_view text)
    : ref_(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size())) {}

// The converted temporary lives until the delegated constructor has returned, and the engine
// string holds its own copy of the characters.
String::String(std::string_view utf8) : String(std::u16string_view(toUtf16(utf8))) {}

String::String(const char* ascii) : ref_(JSStringCreateWithUTF8CString(ascii)) {}

String::~String() { JSStringRelease(ref_); }

// The pointer belongs to the engine's string, so the characters are copied out before the caller
// may release it.
std::u16string utf16(JSStringRef s) {
  const size_t n = JSStringGetLength(s);
  const JSChar* p = JSStringGetCharactersPtr(s);
  return std::u16string(reinterpret_cast<const char16_t*>(p), n);
}

std::optional<std::u16string> stringOf(JSContextRef context, JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef s = JSValueToStringCopy(context, value, &exception);
  if (!s) return std::nullopt;
  std::u16string out = utf16(s);
  JSStringRelease(s);
  if (exception) return std::nullopt;
  return out;
}

// The type is tested first, so no conversion runs program code: the number 5 gives an absent
// value, not "5".
std::optional<std::string> stringValue(JSContextRef context, JSValueRef value) {
  if (!value || !JSValueIsString(context, value)) return std::nullopt;
  auto s = stringOf(context, value);
  if (!s) return std::nullopt;
  return fromUtf16(*s);
}

// A missing property is not a failure: it comes back as the value undefined, which callers must
// test for.
std::optional<JSValueRef> property(JSContextRef context, JSObjectRef object, JSStringRef name) {
  JSValueRef exception = nullptr;
  JSValueRef v = JSObjectGetProperty(context, object, name, &exception);
  if (exception || !v) return std::nullopt;
  return v;
}

std::optional<JSValueRef> property(JSContextRef context, JSObjectRef object, const char* name) {
  const String key(name);
  return property(context, object, key.get());
}

}  // namespace kavor::js

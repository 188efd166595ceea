#pragma once
// Small owners and conversions for JavaScriptCore strings. Texts cross as UTF-16 with
// explicit lengths, so NUL characters and lone surrogates survive both ways.
#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>
#include <string_view>

namespace kavor::js {

// Owns one JSStringRef.
class String {
 public:
  explicit String(std::u16string_view text);
  explicit String(std::string_view utf8);
  // A name written in ASCII, made without a conversion.
  explicit String(const char* ascii);
  ~String();
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  JSStringRef get() const { return ref_; }

 private:
  JSStringRef ref_;
};

std::u16string utf16(JSStringRef s);
// The string form of a value (ECMAScript ToString, which may run the program's code);
// absent when it throws.
std::optional<std::u16string> stringOf(JSContextRef context, JSValueRef value);
// The value of a string, when it is a string.
std::optional<std::string> stringValue(JSContextRef context, JSValueRef value);
// A property of an object; absent when reading it throws.
std::optional<JSValueRef> property(JSContextRef context, JSObjectRef object, JSStringRef name);
std::optional<JSValueRef> property(JSContextRef context, JSObjectRef object, const char* name);

}  // namespace kavor::js

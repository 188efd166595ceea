/*
 * Wraps nlohmann::json so that a syntax error and a value of the wrong type both reach the caller
 * as DecodeError. The scalar readers test the type before calling get, so no silent conversion
 * happens. Both member lookups check for an object first and point into the given document, which
 * must outlive the result.
 */
#include "platform/text/json.h"

#include <cmath>

namespace kavor::json {

Value parse(std::string_view text) {
  try {
    return Value::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    throw DecodeError(e.what());
  }
}

const Value& object(const Value& v) {
  if (!v.is_object()) throw DecodeError("expected an object");
  return v;
}

const Value& array(const Value& v) {
  if (!v.is_array()) throw DecodeError("expected an array");
  return v;
}

const Value& member(const Value& o, const char* key) {
  object(o);
  auto it = o.find(key);
  if (it == o.end()) throw DecodeError(std::string("missing member ") + key);
  return *it;
}

const Value* optionalMember(const Value& o, const char* key) {
  object(o);
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string string(const Value& v) {
  if (!v.is_string()) throw DecodeError("expected a string");
  return v.get<std::string>();
}

bool boolean(const Value& v) {
  if (!v.is_boolean()) throw DecodeError("expected a boolean");
  return v.get<bool>();
}

int64_t integer(const Value& v) {
  if (v.is_number_integer()) {
    // get converts without a range check: 9223372036854775808 would come out negative.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      throw DecodeError("number out of range");
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The bounds lie just inside the int64_t range, so the cast is defined: 3.0 gives 3, while 3.5
    // falls through to the throw.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<int64_t>(d);
  }
  throw DecodeError("expected a whole number");
}

double number(const Value& v) {
  if (!v.is_number()) throw DecodeError("expected a number");
  return v.get<double>();
}

}  // namespace kavor::json

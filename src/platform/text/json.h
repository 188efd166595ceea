#pragma once
// Strict JSON decoding: every value's type is checked explicitly (a boolean is not a
// number, a number is not a string); a missing required member is an error.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavor::json {

using Value = nlohmann::json;

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses text; a syntax error is a DecodeError.
Value parse(std::string_view text);

// A required member of an object (the value must be an object).
const Value& member(const Value& object, const char* key);
// An optional member: absent when missing or JSON null.
const Value* optionalMember(const Value& object, const char* key);

std::string string(const Value& v);
bool boolean(const Value& v);
// A whole number; a float with an integral value is accepted, a boolean is not.
int64_t integer(const Value& v);
double number(const Value& v);
const Value& array(const Value& v);
const Value& object(const Value& v);

}  // namespace kavor::json

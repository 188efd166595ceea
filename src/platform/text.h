#pragma once
// Conversions between UTF-8, UTF-16 and Unicode scalar arrays.
// Invalid bytes, lone surrogates and values that are not scalars become U+FFFD;
// nothing here throws.
#include <string>
#include <string_view>

namespace kavor {

constexpr char32_t kReplacement = 0xFFFD;

bool isScalarValue(char32_t c);

std::u32string toScalars(std::string_view utf8);
std::string fromScalars(std::u32string_view scalars);
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);
std::u16string scalarsToUtf16(std::u32string_view scalars);
std::u32string utf16ToScalars(std::u16string_view utf16);

// Appends one scalar as UTF-8 (U+FFFD when it is not a scalar value).
void appendUtf8(std::string& out, char32_t c);
// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);
// Number of UTF-16 units the UTF-8 text takes.
int64_t utf16Length(std::string_view utf8);

}  // namespace kavor

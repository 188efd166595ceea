#pragma once
// Conversions between UTF-8, UTF-16 and Unicode scalar arrays.
// Invalid bytes, lone surrogates and values that are not scalars become U+FFFD;
// nothing here throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavor {

constexpr char32_t kReplacement = 0xFFFD;

constexpr bool isScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Writes scalar value `c` (isScalarValue) as UTF-8 at `out`, which has room for four
// bytes; gives the number of bytes written. Inline: the encoders of long texts and of
// keys on every key press write their bytes with it in place.
inline size_t writeUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The bytes the scalar values among `scalars` take in UTF-8 (what is not a scalar value
// counts nothing).
inline size_t utf8Size(std::u32string_view scalars) {
  size_t size = 0;
  for (char32_t c : scalars)
    if (isScalarValue(c)) size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  return size;
}

std::u32string toScalars(std::string_view utf8);
std::string fromScalars(std::u32string_view scalars);
// toScalars written into `out`, whose room is reused.
void toScalarsInto(std::string_view utf8, std::u32string& out);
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

// Reading the end of a long text without decoding all of it. Decoding starts afresh at
// every byte that is not a continuation byte (10xxxxxx), so the text from such a byte on
// decodes to exactly the last scalars of the whole text, malformed bytes included.

// The shortest end of the text that starts at such a byte and holds at least `count`
// scalars (the whole text when it has fewer); it may decode to a few more.
std::string_view scalarTail(std::string_view utf8, size_t count);
// The last `count` scalars of the text (all of them when it has fewer).
std::u32string lastScalars(std::string_view utf8, size_t count);
// Number of scalars the text decodes to (toScalars(utf8).size(), without the copy).
int64_t countScalars(std::string_view utf8);

}  // namespace kavor

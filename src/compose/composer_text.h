#pragma once
// Small text helpers shared by the composer's source files.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/text.h"

namespace kavor::composer_text {

inline char32_t lastScalar(std::string_view text) {
  const std::u32string s = lastScalars(text, 1);
  return s.empty() ? 0 : s.back();
}

inline int64_t scalarCount(std::string_view text) { return countScalars(text); }

// The text without its last `n` scalars (empty when it has fewer).
inline std::string dropLastScalars(std::string_view text, int64_t n) {
  std::u32string s = toScalars(text);
  s.resize(n >= static_cast<int64_t>(s.size()) ? 0 : s.size() - static_cast<size_t>(n));
  return fromScalars(s);
}

// The last `n` UTF-16 units of the text, never starting inside a surrogate pair.
inline std::u16string lastUnits(std::string_view text, int64_t n) {
  // A scalar takes at least one unit: the last n scalars hold the last n units.
  const std::u16string u = toUtf16(scalarTail(text, static_cast<size_t>(std::max<int64_t>(n, 0))));
  if (static_cast<int64_t>(u.size()) <= n) return u;
  size_t start = u.size() - static_cast<size_t>(n);
  if (start < u.size() && u[start] >= 0xDC00 && u[start] <= 0xDFFF) ++start;
  return u.substr(start);
}

// The UTF-16 units of the text written into `out`, as toUtf16 gives them; `scalars` is room
// for its scalars. Both keep their room.
inline void utf16Into(std::string_view text, std::u32string& scalars, std::u16string& out) {
  toScalarsInto(text, scalars);
  out.clear();
  for (char32_t c : scalars) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
}

// What lastUnits gives, written into `out` in the same way.
inline void lastUnitsInto(std::string_view text, int64_t n, std::u32string& scalars, std::u16string& out) {
  utf16Into(scalarTail(text, static_cast<size_t>(std::max<int64_t>(n, 0))), scalars, out);
  if (static_cast<int64_t>(out.size()) <= n) return;
  size_t start = out.size() - static_cast<size_t>(n);
  if (start < out.size() && out[start] >= 0xDC00 && out[start] <= 0xDFFF) ++start;
  out.erase(0, start);
}

}  // namespace kavor::composer_text

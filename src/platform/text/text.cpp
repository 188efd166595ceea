#include "platform/text/text.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace kavor {

void appendUtf8(std::string& out, char32_t c) {
  if (!isScalarValue(c)) c = kReplacement;
  // The bytes made first and appended at once: one check of the string's room.
  char bytes[4];
  out.append(bytes, writeUtf8(bytes, c));
}

namespace {

// Decodes one scalar at `i`, advancing `i`; a malformed sequence yields U+FFFD and
// consumes its maximal well-formed prefix (at least one byte).
char32_t decodeUtf8(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  ++i;
  for (int k = 0; k < need; ++k) {
    if (i >= s.size()) return kReplacement;
    unsigned char b = byte(i);
    if (b < lo || b > hi) return kReplacement;
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
    ++i;
  }
  return c;
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (!isScalarValue(c)) c = kReplacement;
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

template <typename F>
void eachUtf16Scalar(std::u16string_view s, F&& f) {
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      f(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      f(kReplacement);
    } else {
      f(u);
    }
  }
}

}  // namespace

std::u32string toScalars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out.push_back(decodeUtf8(utf8, i));
  return out;
}

void toScalarsInto(std::string_view utf8, std::u32string& out) {
  out.clear();
  // The script's letters (three bytes, lead byte E1) and ASCII decoded inline; every
  // other lead byte, and any sequence that is not plainly well formed, as decodeUtf8
  // decodes it. Read on every key for the text before the caret, so the scalars are
  // gathered on the stack and appended a block at a time.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  char32_t block[128];
  size_t k = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      block[k++] = b0;
      ++i;
    } else if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      block[k++] = (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(p[i + 1] & 0x3F) << 6) |
                   (p[i + 2] & 0x3F);
      i += 3;
    } else {
      block[k++] = decodeUtf8(utf8, i);
    }
    if (k == std::size(block)) {
      out.append(block, k);
      k = 0;
    }
  }
  out.append(block, k);
}

std::string fromScalars(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size() * 3);
  for (char32_t c : scalars) appendUtf8(out, c);
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) appendUtf16(out, decodeUtf8(utf8, i));
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  // Written in place: a unit gives at most three bytes, a pair of surrogates four. The
  // text a client reports around the caret is read this way on every key.
  std::string out(utf16.size() * 3, '\0');
  size_t w = 0;
  const size_t n = utf16.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
        ++i;
      } else {
        c = kReplacement;
      }
    }
    w += writeUtf8(out.data() + w, c);
  }
  out.resize(w);
  return out;
}

std::u16string scalarsToUtf16(std::u32string_view scalars) {
  std::u16string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) appendUtf16(out, c);
  return out;
}

std::u32string utf16ToScalars(std::u16string_view utf16) {
  std::u32string out;
  out.reserve(utf16.size());
  eachUtf16Scalar(utf16, [&](char32_t c) { out.push_back(c); });
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    size_t start = i;
    char32_t c = decodeUtf8(bytes, i);
    if (c == kReplacement) {
      // A literal U+FFFD is three bytes EF BF BD; anything else decoding to it is malformed.
      if (i - start != 3 || static_cast<unsigned char>(bytes[start]) != 0xEF) return false;
    }
  }
  return true;
}

int64_t utf16Length(std::string_view utf8) {
  int64_t n = 0;
  for (size_t i = 0; i < utf8.size();) n += decodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::string_view scalarTail(std::string_view utf8, size_t count) {
  size_t start = utf8.size();
  size_t found = 0;
  // Eight bytes at a time while more than eight starts are still wanted, so that the
  // scalar the tail starts with is always found byte by byte below: every byte but a
  // continuation byte (10xxxxxx) starts a scalar.
  while (start >= 8 && count - found > 8) {
    uint64_t w = 0;
    std::memcpy(&w, utf8.data() + start - 8, 8);
    const uint64_t continuations = w & ~(w << 1) & 0x8080808080808080u;
    // The continuation bytes counted by summing their top bits, each moved to its byte's
    // lowest bit, with one multiplication (a population count is a library call on the
    // processors the build targets).
    found += 8 - static_cast<size_t>(((continuations >> 7) * 0x0101010101010101u) >> 56);
    start -= 8;
  }
  while (found < count && start > 0) {
    --start;
    if ((static_cast<unsigned char>(utf8[start]) & 0xC0) != 0x80) ++found;
  }
  // Fewer starts than asked for: the whole text (its first byte may be a stray
  // continuation byte, which decodes to U+FFFD of its own).
  if (found < count) start = 0;
  return utf8.substr(start);
}

std::u32string lastScalars(std::string_view utf8, size_t count) {
  std::u32string s = toScalars(scalarTail(utf8, count));
  if (s.size() > count) s.erase(0, s.size() - count);
  return s;
}

int64_t countScalars(std::string_view utf8) {
  int64_t n = 0;
  for (size_t i = 0; i < utf8.size(); ++n) decodeUtf8(utf8, i);
  return n;
}

}  // namespace kavor

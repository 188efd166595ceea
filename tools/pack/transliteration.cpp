/*
 * Converts text between the ASCII transliteration and UTF-8 script text, with one table of token
 * and code point pairs behind both directions. The table is built on first use together with an
 * index by token, which toScript reads through scalar(). fromScript decodes the UTF-8 itself, so
 * that it can report byte offsets, and uses a reverse index made from the same rows on its first
 * call. Both stop with an Error at the first input they cannot convert and return no partial text.
 * A new row outside ASCII and U+1800 to U+184F also needs its own branch in fromScript.
 */
#include "pack/transliteration.h"

#include <array>
#include <cstdio>
#include <string>

#include "platform/text/text.h"

namespace kavor {

namespace {

// byToken is derived from rows and must agree with it. As 0 marks an absent token, U+0000 cannot
// be a table entry.
struct Tables {
  std::vector<Transliteration::Token> rows;
  std::array<char32_t, 128> byToken{};  // 0: no token
};

const Tables& tables() {
  static const Tables t = [] {
    Tables x;
    x.rows = {
        // Letters U+1820 to U+1842.
        {'a', 0x1820}, {'e', 0x1821}, {'i', 0x1822}, {'o', 0x1823}, {'u', 0x1824},
        {'O', 0x1825}, {'U', 0x1826}, {'E', 0x1827}, {'n', 0x1828}, {'N', 0x1829},
        {'b', 0x182A}, {'p', 0x182B}, {'q', 0x182C}, {'g', 0x182D}, {'m', 0x182E},
        {'l', 0x182F}, {'s', 0x1830}, {'S', 0x1831}, {'t', 0x1832}, {'d', 0x1833},
        {'c', 0x1834}, {'j', 0x1835}, {'y', 0x1836}, {'r', 0x1837}, {'w', 0x1838},
        {'f', 0x1839}, {'k', 0x183A}, {'K', 0x183B}, {'C', 0x183C}, {'z', 0x183D},
        {'h', 0x183E}, {'Z', 0x183F}, {'L', 0x1840}, {'J', 0x1841}, {'Q', 0x1842},
        // Punctuation U+1800 to U+1805.
        {'@', 0x1800}, {'~', 0x1801}, {',', 0x1802}, {'.', 0x1803}, {':', 0x1804},
        {';', 0x1805},
        // The joining mark, the free variation selectors and the vowel separator.
        {'_', 0x180A}, {'1', 0x180B}, {'2', 0x180C}, {'3', 0x180D}, {'-', 0x180E},
        {'4', 0x180F},
        // Zero-width non-joiner and joiner.
        {'|', 0x200C}, {'^', 0x200D},
        // Space, line feed and the two Latin marks written in script text.
        {' ', 0x0020}, {'\n', 0x000A}, {'?', 0x003F}, {'!', 0x0021},
    };
    // The index is not checked, so tokens must be ASCII. If a token appeared twice, the later row
    // would win here.
    for (const auto& r : x.rows) x.byToken[static_cast<unsigned char>(r.token)] = r.scalar;
    return x;
  }();
  return t;
}

// Decodes one UTF-8 sequence starting at `i`; returns the scalar and advances `i`,
// or gives no value (leaving `i`) when the bytes there are not well-formed.
std::optional<char32_t> decodeOne(std::string_view s, size_t& i) {
  // The caller must make sure that i is inside the text.
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2; c = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3; c = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4; c = b0 & 0x07; min = 0x10000;
  } else {
    return std::nullopt;
  }
  // Checks the full length first, so the loop below cannot read past the end.
  if (s.size() - i < n) return std::nullopt;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each following byte adds six bits: E1 A0 A0 goes from 0x1 to 0x60 to 0x1820.
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Only after these tests
  // does i move, so a failure leaves it at the first byte.
  if (c < min || !isScalarValue(c)) return std::nullopt;
  i += n;
  return c;
}

std::string describe(Transliteration::Error::Kind kind, int64_t position, char32_t value) {
  using Kind = Transliteration::Error::Kind;
  const char* what = kind == Kind::unknownToken       ? "unknown transliteration token"
                     : kind == Kind::unknownCharacter ? "character without a transliteration token"
                                                      : "invalid UTF-8";
  // The longest message, with a six-digit code point and a full 64-bit position, still fits.
  char buffer[96];
  if (kind == Kind::invalidUtf8)
    std::snprintf(buffer, sizeof buffer, "%s at byte %lld", what, static_cast<long long>(position));
  else
    std::snprintf(buffer, sizeof buffer, "%s U+%04X at byte %lld", what,
                  static_cast<unsigned>(value), static_cast<long long>(position));
  return buffer;
}

}  // namespace

// The message is built from the arguments because the base class is initialised before the
// members.
Transliteration::Error::Error(Kind k, int64_t p, char32_t v)
    : std::runtime_error(describe(k, p, v)), kind(k), position(p), value(v) {}

const std::vector<Transliteration::Token>& Transliteration::table() { return tables().rows; }

std::optional<char32_t> Transliteration::scalar(char token) {
  // Goes through unsigned char because a plain char may be negative, which would make a bad index.
  const auto b = static_cast<unsigned char>(token);
  if (b >= 128) return std::nullopt;
  const char32_t c = tables().byToken[b];
  if (c == 0) return std::nullopt;
  return c;
}

std::optional<char> Transliteration::token(char32_t scalar) {
  // Searches row by row; fromScript has its own index and does not call this.
  for (const auto& r : tables().rows)
    if (r.scalar == scalar) return r.token;
  return std::nullopt;
}

std::string Transliteration::toScript(std::string_view transliterated) {
  std::string out;
  // No code point in the table takes more than three UTF-8 bytes, so the text never outgrows this.
  out.reserve(transliterated.size() * 3);
  for (size_t i = 0; i < transliterated.size(); ++i) {
    const auto c = scalar(transliterated[i]);
    if (!c)
      throw Error(Error::Kind::unknownToken, static_cast<int64_t>(i),
                  static_cast<unsigned char>(transliterated[i]));
    appendUtf8(out, *c);
  }
  return out;
}

std::string Transliteration::fromScript(std::string_view script) {
  // Code points of the table by block, so the common case is one array look-up.
  static const auto lookup = [] {
    std::array<char, 0x50> block{};  // U+1800 to U+184F
    std::array<char, 128> ascii{};
    // U+200C and U+200D fall outside both arrays, so the loop below handles them by name.
    for (const auto& r : tables().rows) {
      if (r.scalar >= 0x1800 && r.scalar < 0x1850) block[r.scalar - 0x1800] = r.token;
      if (r.scalar < 128) ascii[r.scalar] = r.token;
    }
    return std::make_pair(block, ascii);
  }();
  std::string out;
  out.reserve(script.size() / 2);
  size_t i = 0;
  while (i < script.size()) {
    // decodeOne moves i past the character, so its start is kept for the error position.
    const size_t at = i;
    const auto c = decodeOne(script, i);
    if (!c) throw Error(Error::Kind::invalidUtf8, static_cast<int64_t>(at), 0);
    char t = 0;
    if (*c < 128) {
      t = lookup.second[*c];
    } else if (*c >= 0x1800 && *c < 0x1850) {
      t = lookup.first[*c - 0x1800];
    } else if (*c == 0x200C) {
      t = '|';
    } else if (*c == 0x200D) {
      t = '^';
    }
    // The arrays hold 0 where no row exists, so gaps in the blocks and code points outside them
    // all end here.
    if (t == 0) throw Error(Error::Kind::unknownCharacter, static_cast<int64_t>(at), *c);
    out += t;
  }
  return out;
}

}  // namespace kavor

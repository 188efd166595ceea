#pragma once
// The ASCII transliteration in which the language-data sources are written.
//
// Every token is one ASCII character and stands for exactly one code point of the
// traditional script (a letter, a free variation selector, the vowel separator, a
// joiner or a punctuation mark), so the conversion is exact both ways: converting a
// text to script and back gives the same text, and the other way round. The table
// is documented in data/README.md.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

class Transliteration {
 public:
  // One row of the table: the token and the code point it stands for.
  struct Token {
    char token;
    char32_t scalar;
  };

  // A conversion that cannot be made. `position` is the byte offset in the input of
  // the character that failed; `value` is that byte (for transliterated input) or
  // code point (for script input; 0 for bytes that are not UTF-8).
  class Error : public std::runtime_error {
   public:
    enum class Kind {
      unknownToken,      // transliterated input: a byte that is no token
      unknownCharacter,  // script input: a code point without a token
      invalidUtf8,       // script input: bytes that are not well-formed UTF-8
    };
    Error(Kind kind, int64_t position, char32_t value);
    Kind kind;
    int64_t position;
    char32_t value;
  };

  // The whole table, in code point order of the script's blocks, space and line feed
  // and the two Latin marks last.
  static const std::vector<Token>& table();

  // The code point of a token; absent for a character that is no token.
  static std::optional<char32_t> scalar(char token);
  // The token of a code point; absent for a code point outside the table.
  static std::optional<char> token(char32_t scalar);

  // Transliterated text to UTF-8 script text. Throws Error(unknownToken).
  static std::string toScript(std::string_view transliterated);
  // UTF-8 script text to transliterated text. Throws Error(unknownCharacter) or
  // Error(invalidUtf8).
  static std::string fromScript(std::string_view script);
};

}  // namespace kavor

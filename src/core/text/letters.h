#pragma once
// The letter classes of the Mongolian script and the vowel harmony of a word.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kavor {

// Named code points of the script, so tables read as letters rather than numbers.
namespace letter {
inline constexpr char32_t kA = U'\u1820';
inline constexpr char32_t kE = U'\u1821';
inline constexpr char32_t kI = U'\u1822';
inline constexpr char32_t kO = U'\u1823';
inline constexpr char32_t kU = U'\u1824';
inline constexpr char32_t kOE = U'\u1825';
inline constexpr char32_t kUE = U'\u1826';
inline constexpr char32_t kEE = U'\u1827';
inline constexpr char32_t kNA = U'\u1828';
inline constexpr char32_t kANG = U'\u1829';
inline constexpr char32_t kBA = U'\u182A';
inline constexpr char32_t kPA = U'\u182B';
inline constexpr char32_t kQA = U'\u182C';
inline constexpr char32_t kGA = U'\u182D';
inline constexpr char32_t kMA = U'\u182E';
inline constexpr char32_t kLA = U'\u182F';
inline constexpr char32_t kSA = U'\u1830';
inline constexpr char32_t kSHA = U'\u1831';
inline constexpr char32_t kTA = U'\u1832';
inline constexpr char32_t kDA = U'\u1833';
inline constexpr char32_t kCHA = U'\u1834';
inline constexpr char32_t kJA = U'\u1835';
inline constexpr char32_t kYA = U'\u1836';
inline constexpr char32_t kRA = U'\u1837';
inline constexpr char32_t kWA = U'\u1838';
// The last letter of the block.
inline constexpr char32_t kLastLetter = U'\u1842';
// Free variation selectors 1 to 4 (4 sits after the vowel separator).
inline constexpr char32_t kFVS1 = U'\u180B';
inline constexpr char32_t kFVS2 = U'\u180C';
inline constexpr char32_t kFVS3 = U'\u180D';
inline constexpr char32_t kFVS4 = U'\u180F';
// Vowel separator, written before a suffix joined to its word.
inline constexpr char32_t kMVS = U'\u180E';
// The joint mark written between a doubled N.
inline constexpr char32_t kNirugu = U'\u180A';
inline constexpr char32_t kZWNJ = U'\u200C';
inline constexpr char32_t kZWJ = U'\u200D';
inline constexpr char32_t kSpace = U' ';
}  // namespace letter

// The vowel harmony of a word, and of the words a suffix variant follows. A neutral suffix
// fits every word; a neutral word takes every suffix.
enum class Harmony { masculine, feminine, neutral };

class Letters {
 public:
  Letters() = delete;

  // U+1820 to U+1842.
  static bool isLetter(char32_t c);
  // A letter, U+180A to U+180F, U+200C or U+200D.
  static bool isInWord(char32_t c);

  // A, O, U.
  static const std::unordered_set<char32_t>& masculine();
  // E, OE, UE, EE.
  static const std::unordered_set<char32_t>& feminine();
  // MA, LA, ANG.
  static const std::unordered_set<char32_t>& soft();
  // BA, GA, RA, SA, DA.
  static const std::unordered_set<char32_t>& hard();
  // The belly letters: a typed O may stand for U, a typed UE for OE.
  static const std::unordered_map<char32_t, char32_t>& belly();

  // [O, U] for O or U, [UE, OE] for OE or UE, absent for every other scalar.
  static std::optional<std::u32string> pair(char32_t c);
  // Whether the typed spelling may stand for the word's by the belly letters.
  static bool reads(std::u32string_view typed, std::u32string_view word);
  // Letter-wise merge over the shorter length: the typed letter where it is U or OE,
  // else the dictionary's.
  static std::u32string kept(std::u32string_view typed, std::u32string_view dictionary);
  // Free variation selector n (1 to 4) as UTF-8 text; 0 (or any other n) gives "".
  static std::string selectorScalar(int64_t n);
  // The selector number of a scalar (FVS1 1 ... FVS4 4), 0 for any other scalar.
  static int selectorNumber(char32_t c);
  // The harmony of a word: both harmony sets present gives neutral; none present gives
  // `iAlone` when the word has I and neutral otherwise. Order does not matter.
  static Harmony harmony(std::u32string_view word, Harmony iAlone);
};
}  // namespace kavor

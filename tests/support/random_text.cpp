/*
 * Builds a random UTF-8 text from 0 to 40 pieces drawn with the caller's generator. Scalars gather
 * in a UTF-32 buffer that flush converts and appends to the result. Words and malformed bytes go
 * to the result directly, so a flush must come before them or the pieces would change order.
 */
#include "support/random_text.h"

#include <vector>

#include "platform/text/text.h"

namespace kavor {

namespace {

// Scalars that are not letters of the script, each as likely as a letter.
const std::vector<char32_t>& others() {
  // The order matters: randomText takes the marks inside words from indexes 3 to 14, so new
  // entries belong after those.
  static const std::vector<char32_t> list{
      U' ',    U' ',    U' ',    0x180B,  0x180C,  0x180D,  0x180F,  0x180E,  0x202F,  0x200C,  0x200D,
      0x180A,  0x1802,  0x1803,  0x1809,  U'.',    U',',    U'?',    U'(',    U')',    U'"',    U'\'',
      0x00AB,  0x00BB,  0x201C,  0x201D,  0x300C,  0x300D,  0xFE35,  0xFE36,  U'1',    U'a',    U'\n',
      U'\r',   U'\t',   0x00A0,  0x3000,  0x0301,  0x1F600, 0x1F1E6, 0x1F1F3, 0x1D400, 0x1F468, 0x2764,
      0xFE0F,  0xFFFD,  0x1885,  0x18A9,  0x1810,
  };
  return list;
}

}  // namespace

std::string randomText(std::mt19937& rng, bool malformed, const std::vector<std::string>& words) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::u32string scalars;
  std::string out;
  auto flush = [&] {
    out += fromScalars(scalars);
    scalars.clear();
  };
  const int pieces = std::uniform_int_distribution<int>(0, 40)(rng);
  for (int p = 0; p < pieces; ++p) {
    const int kind = pick(rng);
    // With words given, 40 in 100 pieces are words and kind shares out the rest. Without them kind
    // gives 45 letter words, 40 short groups, 5 runs and 10 for the last two branches.
    if (!words.empty() && pick(rng) < 40) {
      flush();
      out += words[static_cast<size_t>(pick(rng)) % words.size()];
      if (pick(rng) < 60) out += " ";
    } else if (kind < 45) {
      // A word of letters, now and then with selectors, a separator or joiners.
      const int n = std::uniform_int_distribution<int>(1, 12)(rng);
      for (int i = 0; i < n; ++i) {
        scalars.push_back(static_cast<char32_t>(std::uniform_int_distribution<int>(0x1820, 0x1842)(rng)));
        // The remainder is 0 to 11, so the index is 3 to 14, past the three leading spaces.
        if (pick(rng) < 12) scalars.push_back(others()[static_cast<size_t>(pick(rng)) % 12 + 3]);
      }
    } else if (kind < 85) {
      const int n = std::uniform_int_distribution<int>(1, 3)(rng);
      // pick ends at 99, so an entry past index 99 would never be drawn.
      for (int i = 0; i < n; ++i) scalars.push_back(others()[static_cast<size_t>(pick(rng)) % others().size()]);
    } else if (kind < 90) {
      // A long run of one scalar: spaces, letters, closing brackets or flags.
      const char32_t c = std::vector<char32_t>{U' ', 0x1820, 0x182A, 0x00BB, 0x1F1E6, 0x0301}[static_cast<size_t>(pick(rng)) % 6];
      scalars.append(static_cast<size_t>(std::uniform_int_distribution<int>(20, 300)(rng)), c);
    } else if (kind < 95 || !malformed) {
      // An emoji sequence joined by ZWJ.
      scalars += U"\U0001F468\u200D\U0001F469\u200D\U0001F467";
    } else {
      flush();
      // A text may still be well formed when malformed is true, as this branch takes only kinds 95
      // to 99.
      static const std::vector<std::string> bad{"\x80", "\xBF\xBF", "\xC0", "\xE1\xA0", "\xE1", "\xFF", "\xF0\x9F",
                                                "\xED\xA0\x80", "\xC3"};
      out += bad[static_cast<size_t>(pick(rng)) % bad.size()];
    }
  }
  flush();
  return out;
}

}  // namespace kavor

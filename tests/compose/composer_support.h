#pragma once
// A composer typed at through the fake client and the outcome driver, with physical key
// codes looked up in the key tables of a layout.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compose/composer.h"
#include "core/data/kavor_data.h"
#include "core/personal/personal_counts.h"
#include "keys/key_layout.h"
#include "keys/key_state.h"
#include "support/fake_client.h"
#include "support/outcome_driver.h"

namespace kavor::testing {

// Letters as UTF-8.
inline const std::string A = "\u1820", E = "\u1821", I = "\u1822", O = "\u1823", U = "\u1824", NA = "\u1828",
                         BA = "\u182A", GA = "\u182D", MA = "\u182E", LA = "\u182F", SA = "\u1830",
                         SHA = "\u1831", TA = "\u1832", DA = "\u1833", RA = "\u1837", MVS = "\u180E",
                         FVS1 = "\u180B", FVS2 = "\u180C", FVS3 = "\u180D", STOP = "\u1803", COMMA = "\u1802";

// Virtual key codes.
namespace code {
constexpr uint16_t a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, x = 7, v = 9, b = 11, q = 12, w = 13, e = 14,
                   r = 15, t = 17, one = 18, o = 31, u = 32, i = 34, l = 37, k = 40, n = 45, m = 46,
                   comma = 43, period = 47, quote = 39, minus = 27, ret = 36, tab = 48, space = 49,
                   del = 51, escape = 53, left = 123, right = 124, down = 125, up = 126;
}  // namespace code

// A language-data set made from parts.
inline KavorDataSet dataSet(int64_t version, std::shared_ptr<const PackedDictionary> dictionary,
                            std::unordered_map<std::string, std::string> spellings = {},
                            std::vector<Suffix> suffixes = {}) {
  return KavorDataSet(version, std::move(dictionary), SpellingFix(std::move(spellings)), std::move(suffixes), false);
}

struct Scene {
  explicit Scene(const KavorDataSet& data, std::string text = {}, KeyLayout layout = KeyLayout::kavor)
      : client(text), driver(client), composer(data, &personal), layout(layout) {}
  // The same with the personal counts kept in a file.
  Scene(const KavorDataSet& data, std::string text, const std::filesystem::path& personalFile)
      : personal(personalFile), client(text), driver(client), composer(data, &personal), layout(KeyLayout::kavor) {}

  // One key press with modifiers.
  Outcome key(uint16_t keyCode, KeyState state = {}) {
    return driver.press(composer, ComposerKey::forKey(keyCode, state, layout));
  }
  Outcome shifted(uint16_t keyCode) { return key(keyCode, KeyState::shift); }
  // Keys named by the characters on a US keyboard: lowercase letters, digits, space, ","
  // ".", "'" (the quote key), "-", "\n" (Return), "\t" (Tab), "<" (Delete), "~" (Escape).
  Outcome keys(const std::string& us) {
    static const std::unordered_map<char, uint16_t> codes{
        {'a', code::a},         {'s', code::s},         {'d', code::d},     {'f', code::f},
        {'h', code::h},         {'g', code::g},         {'x', code::x},     {'v', code::v},
        {'b', code::b},         {'q', code::q},         {'w', code::w},     {'e', code::e},
        {'r', code::r},         {'t', code::t},         {'o', code::o},     {'u', code::u},
        {'i', code::i},         {'l', code::l},         {'k', code::k},     {'n', code::n},
        {'m', code::m},         {',', code::comma},     {'.', code::period}, {'\'', code::quote},
        {'-', code::minus},     {' ', code::space},     {'\n', code::ret},  {'\t', code::tab},
        {'<', code::del},       {'~', code::escape},    {'1', code::one},
    };
    Outcome last;
    for (char c : us) last = key(codes.at(c));
    return last;
  }
  Outcome pick(int index) { return driver.pick(composer, index); }

  PersonalCounts personal{std::nullopt};
  FakeClient client;
  OutcomeDriver driver;
  Composer composer;
  KeyLayout layout;
};

}  // namespace kavor::testing

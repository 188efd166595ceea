/*
 * Checks how keyboard event flags are reduced to a small bit set, how such sets combine, and how
 * layout names are parsed. The flag and name tests walk tables and print the failing input. Each
 * name goes through all three parsers, so a row also proves which parsers must refuse it.
 */
#include <gtest/gtest.h>

#include "keys/key_layout.h"
#include "keys/key_state.h"

namespace kavor {
namespace {

using Flags = KeyEvent::ModifierFlags;

TEST(KeyState, TakesTheFiveModifierFlagsAndDropsTheRest) {
  struct Case {
    uint64_t flags;
    uint32_t raw;
  };
  // Each kept flag has its own bit, so the last row gives 1 + 2 + 4 + 8 + 16 = 31; the function
  // flag and the low 0xFF bits add nothing.
  const Case cases[] = {
      {Flags::command, 1},
      {Flags::shift, 2},
      {Flags::capsLock, 4},
      {Flags::option, 8},
      {Flags::control, 16},
      {Flags::function | Flags::numericPad | Flags::help, 0},
      {Flags::command | Flags::shift | Flags::capsLock | Flags::option | Flags::control |
           Flags::function | 0xFF,
       31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyState(Flags{c.flags}).rawValue, c.raw) << c.flags;
  }
}

TEST(KeyState, SetOperations) {
  const KeyState both{KeyState::option, KeyState::shift};
  EXPECT_EQ(both.rawValue, 10u);
  EXPECT_EQ(KeyState(uint32_t{0xFFFF}).rawValue, 0xFFFFu);  // the raw value is kept as given
  EXPECT_TRUE(both.contains(KeyState::option));
  // Every member asked for must be present: option is, command is not, so the answer is false.
  EXPECT_FALSE(both.contains({KeyState::option, KeyState::command}));
  EXPECT_EQ(both - KeyState::shift, KeyState::option);
  EXPECT_EQ(both & KeyState({KeyState::shift, KeyState::command}), KeyState::shift);
  EXPECT_EQ(KeyState::command | KeyState::control, KeyState(uint32_t{17}));
  EXPECT_TRUE(KeyState().isEmpty());
}

TEST(KeyLayout, NamesAndInputModes) {
  struct Case {
    std::string text;
    std::optional<KeyLayout::Value> raw, stored, inputMode;
  };
  const auto kavor = KeyLayout::kavor, mns = KeyLayout::mns;
  // Only the stored form accepts "change", and it yields kavor. Matching is case-sensitive, and
  // the input mode prefix without a suffix names no layout.
  const Case cases[] = {
      {"kavor", kavor, kavor, std::nullopt},
      {"mns", mns, mns, std::nullopt},
      {"change", std::nullopt, kavor, std::nullopt},
      {"zz.tesk.inputmethod.kavor.virora", std::nullopt, std::nullopt, kavor},
      {"zz.tesk.inputmethod.kavor.mns", std::nullopt, std::nullopt, mns},
      {"zz.tesk.inputmethod.kavor.change", std::nullopt, std::nullopt, kavor},
      {"zz.tesk.inputmethod.kavor", std::nullopt, std::nullopt, std::nullopt},
      {"Kavor", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  // Unwraps to the plain enum value so that results compare directly with the table's optionals.
  auto value = [](std::optional<KeyLayout> l) -> std::optional<KeyLayout::Value> {
    if (!l) return std::nullopt;
    return *l;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value(KeyLayout::fromRawValue(c.text)), c.raw) << c.text;
    EXPECT_EQ(value(KeyLayout::fromStored(c.text)), c.stored) << c.text;
    EXPECT_EQ(value(KeyLayout::fromInputMode(c.text)), c.inputMode) << c.text;
  }
  // Three identifiers parse in the table above, yet only two modes are listed.
  EXPECT_EQ(KeyLayout::inputModes().size(), 2u);
  EXPECT_EQ(KeyLayout::allCases, (std::array<KeyLayout::Value, 2>{kavor, mns}));
  EXPECT_EQ(KeyLayout(kavor).rawValue(), "kavor");
  EXPECT_EQ(KeyLayout(mns).rawValue(), "mns");
  EXPECT_TRUE(KeyLayout(kavor).mergesNg());
  EXPECT_FALSE(KeyLayout(mns).mergesNg());
}

}  // namespace
}  // namespace kavor

#include "app/key_names.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

class KeyNamesTest : public ::testing::Test {
 protected:
  void TearDown() override { KeyNames::setLayout({}); }
};

TEST_F(KeyNamesTest, Keys) {
  struct Case {
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {
      {49, "Space"}, {36, "\u21A9"}, {53, "\u238B"}, {122, "F1"}, {90, "F20"}, {126, "\u2191"},
      {0, "A"},      {35, "P"},      {18, "1"},      {41, ";"},
      {52, "#52"},  // a code the US layout has no key for
      {200, "#200"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyNames::key(c.code), c.name) << c.code;
}

TEST_F(KeyNamesTest, KeysFromTheCurrentLayout) {
  KeyNames::setLayout([](uint16_t code) -> std::optional<std::u16string> {
    if (code == 0) return u"ф";
    if (code == 1) return u"";
    return std::nullopt;
  });
  EXPECT_EQ(KeyNames::key(0), "Ф");
  EXPECT_EQ(KeyNames::key(1), "#1");  // no output
  EXPECT_EQ(KeyNames::key(2), "#2");  // no translation
  EXPECT_EQ(KeyNames::key(49), "Space");
}

TEST_F(KeyNamesTest, CombinationNames) {
  EXPECT_EQ(KeyNames::name(KeyCombo::optionSpace), "\u2325Space");
  EXPECT_EQ(KeyNames::name(KeyCombo(35, {KeyState::control, KeyState::shift})), "\u2303\u21E7P");
  EXPECT_EQ(KeyNames::name(KeyCombo(8, {KeyState::command, KeyState::control, KeyState::capsLock})),
            "\u2303\u2318C");
}

TEST_F(KeyNamesTest, MenuEquivalents) {
  using F = KeyEvent::ModifierFlags;
  EXPECT_EQ(KeyNames::menuEquivalent(KeyCombo::optionSpace), (KeyNames::MenuEquivalent{" ", F{F::option}}));
  EXPECT_EQ(KeyNames::menuEquivalent(KeyCombo(35, {KeyState::control, KeyState::shift})),
            (KeyNames::MenuEquivalent{"p", F{F::control | F::shift}}));
  EXPECT_EQ(KeyNames::menuEquivalent(KeyCombo(122, KeyState::option)), std::nullopt);   // F1
  EXPECT_EQ(KeyNames::menuEquivalent(KeyCombo(123, KeyState::control)), std::nullopt);  // an arrow
  EXPECT_EQ(KeyNames::menuEquivalent(KeyCombo(200, KeyState::control)), std::nullopt);  // "#200"
}

}  // namespace
}  // namespace kavor

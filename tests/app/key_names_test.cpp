#include "app/front_end/key_names.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

using Interface::Language;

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
      {49, "Space"}, {36, "Return"}, {53, "Escape"}, {122, "F1"}, {90, "F20"}, {126, "Up"}, {116, "Page Up"},
      {0, "A"},      {35, "P"},      {18, "1"},      {41, ";"},   {42, "Backslash"},
      {52, "#52"},  // a code the US layout has no key for
      {200, "#200"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyNames::key(c.code, Language::en), c.name) << c.code;
}

TEST_F(KeyNamesTest, KeysFromTheCurrentLayout) {
  KeyNames::setLayout([](uint16_t code) -> std::optional<std::u16string> {
    if (code == 0) return u"ф";
    if (code == 1) return u"";
    return std::nullopt;
  });
  EXPECT_EQ(KeyNames::key(0, Language::mn), "Ф");
  EXPECT_EQ(KeyNames::key(1, Language::mn), "#1");  // no output
  EXPECT_EQ(KeyNames::key(2, Language::mn), "#2");  // no translation
  EXPECT_EQ(KeyNames::key(49, Language::mn), "Space");
}

// The default shortcuts and a few others, in the desktop's words for each interface language.
TEST_F(KeyNamesTest, CombinationNamesInEveryLanguage) {
  const KeyCombo picture(35, {KeyState::control, KeyState::shift});
  const KeyCombo secondPicture(8, {KeyState::command, KeyState::control, KeyState::capsLock});
  const KeyCombo everything(123, {KeyState::shift, KeyState::command, KeyState::option, KeyState::control});
  struct Case {
    KeyCombo combo;
    Language language;
    const char* name;
  };
  const Case cases[] = {
      {KeyCombo::optionSpace, Language::en, "AltGr+Space"},
      {KeyCombo::optionSpace, Language::mn, "AltGr+Space"},
      {KeyCombo::optionSpace, Language::fr, "AltGr+Espace"},
      {KeyCombo::optionSpace, Language::zhHans, "AltGr+空格"},
      {picture, Language::en, "Ctrl+Shift+P"},
      {picture, Language::fr, "Ctrl+Maj+P"},
      {secondPicture, Language::en, "Ctrl+Alt+C"},  // Caps Lock is never named
      {everything, Language::en, "Ctrl+Alt+AltGr+Shift+Left"},
      {everything, Language::zhHans, "Ctrl+Alt+AltGr+Shift+左"},
      {KeyCombo(122, {}), Language::fr, "F1"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyNames::name(c.combo, c.language), c.name);
}

// GNOME's accelerators: the modifiers by their names in GNOME, the keys by their keysyms on
// a US keyboard; AltGr is <Alt> where the right Alt key is a second Alt, <Mod5> where it is AltGr.
TEST_F(KeyNamesTest, GnomeAccelerators) {
  const KeyState ctl = KeyState::control, alt = KeyState::command, altGr = KeyState::option, sh = KeyState::shift;
  struct Case {
    KeyCombo combo;
    bool rightAltIsAlt;
    std::optional<std::string> accelerator;
  };
  const Case cases[] = {
      {KeyCombo(35, {ctl, sh}), true, "<Control><Shift>p"},
      {KeyCombo(8, {ctl, alt, KeyState::capsLock}), true, "<Control><Alt>c"},
      {KeyCombo(8, alt), false, "<Alt>c"},
      {KeyCombo(49, {ctl, altGr}), true, "<Control><Alt>space"},
      {KeyCombo(49, altGr), false, "<Mod5>space"},
      {KeyCombo(49, {alt, altGr}), true, "<Alt>space"},
      {KeyCombo(96, ctl), true, "<Control>F5"},
      {KeyCombo(116, {ctl, sh}), true, "<Control><Shift>Page_Up"},
      {KeyCombo(76, altGr), false, "<Mod5>KP_Enter"},
      {KeyCombo(44, ctl), true, "<Control>slash"},
      {KeyCombo(18, {ctl, alt}), true, "<Control><Alt>1"},
      {KeyCombo(102, ctl), true, std::nullopt},  // no key of the US keyboard
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KeyNames::name(c.combo, Language::en));
    EXPECT_EQ(KeyNames::accelerator(c.combo, c.rightAltIsAlt), c.accelerator);
  }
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

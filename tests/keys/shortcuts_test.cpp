/*
 * Checks how key combinations are written as text and read back, which combinations may serve as
 * shortcuts, and how a set of shortcuts answers lookups. Stored text passes through
 * Shortcut::combo, which gives the combination, nothing for "off", or the standard of the role
 * when the text is unusable. Shortcuts gathers one answer per role and is then asked which role
 * holds a combination. The pad's standard depends on a keyboard setting shared by the whole
 * process, so the test that changes it puts it back at the end.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "keys/shortcuts.h"

namespace kavor {

// Must stay in the namespace of KeyCombo, outside the unnamed one, so that GoogleTest finds it by
// argument lookup. Failures then show a combination as 49:8, like the stored form.
inline void PrintTo(const KeyCombo& combo, std::ostream* os) {
  *os << combo.keyCode << ":" << combo.state.rawValue;
}

namespace {

// The state's raw value is 8, so the stored text is 49:8.
const KeyCombo kOptionSpace(49, KeyState::option);

TEST(Shortcut, StoredTextForm) {
  // A shortcut that is turned off has a text of its own, which keeps it apart from a setting that
  // was never stored.
  EXPECT_EQ(Shortcut::stored(std::nullopt), "off");
  EXPECT_EQ(Shortcut::stored(kOptionSpace), "49:8");
  // The state is the sum of its bits: control 16 plus shift 2 gives 18.
  EXPECT_EQ(Shortcut::stored(KeyCombo(35, {KeyState::control, KeyState::shift})), "35:18");
  // Writing does not refuse anything. A combination with no modifier is written as it is, and only
  // reading turns it down.
  EXPECT_EQ(Shortcut::stored(KeyCombo(0, {})), "0:0");
  for (Shortcut::Value role : Shortcut::allCases) {
    // What is written reads back as the same combination.
    const KeyCombo combo(122, KeyState::shift);
    // Key 122 is a function key, so shift alone is enough; with an ordinary key the text would be
    // refused and the standard returned.
    EXPECT_EQ(Shortcut(role).combo(Shortcut::stored(combo)), combo);
    EXPECT_EQ(Shortcut(role).combo(Shortcut::stored(std::nullopt)), std::nullopt);
  }
}

TEST(Shortcut, ReadsStoredValues) {
  // The standard differs by role, so a case names the kind of answer and the loop looks up the
  // value for the role at hand.
  enum class Expect { standard, off, combo };
  struct Case {
    std::optional<std::string> stored;
    Expect expect;
    // Read only when expect is Expect::combo.
    KeyCombo combo = {};
  };
  // The text is split at colons, pieces that are not numbers are skipped, and exactly two numbers
  // must remain. 4294967304 is 2^32 + 8 and would become 8 if it wrapped; it is skipped instead,
  // which leaves one number. 4294967295 has all 32 bits set and keeps only command, shift, option
  // and control. Bits are dropped before the refusal rules apply: 264 is 256 + 8 and leaves
  // option, while 256 leaves no modifier and so gives the standard.
  const Case cases[] = {
      {"49:8", Expect::combo, kOptionSpace},
      {"off", Expect::off},
      {std::nullopt, Expect::standard},
      // garbage and wrong shapes
      {"", Expect::standard},
      {"abc", Expect::standard},
      {"49", Expect::standard},
      {"49:8:1", Expect::standard},
      {"OFF", Expect::standard},
      {" 49:8", Expect::standard},  // " 49" is skipped, which leaves one number
      {"49::8", Expect::combo, kOptionSpace},     // empty pieces are skipped
      {":49:8:", Expect::combo, kOptionSpace},
      {"x:49:8", Expect::combo, kOptionSpace},    // non-numbers are skipped
      {"-1:49:8", Expect::combo, kOptionSpace},
      {"49:+8", Expect::standard},
      // overflow: a piece beyond 32 bits is not a number
      {"49:4294967304", Expect::standard},
      {"4294967296:49:8", Expect::combo, kOptionSpace},
      {"49:4294967295", Expect::combo, KeyCombo(49, {KeyState::command, KeyState::shift,
                                                     KeyState::option, KeyState::control})},
      {"128:8", Expect::standard},
      {"127:8", Expect::combo, KeyCombo(127, KeyState::option)},
      // refused combinations
      {"12:1", Expect::standard},   // command alone
      {"12:3", Expect::standard},   // command and shift
      {"12:5", Expect::standard},   // command and caps lock
      {"12:9", Expect::combo, KeyCombo(12, {KeyState::command, KeyState::option})},
      {"49:2", Expect::standard},   // shift alone, not a function key
      {"49:0", Expect::standard},
      {"49:4", Expect::standard},   // caps lock alone is no modifier
      {"122:0", Expect::combo, KeyCombo(122, {})},  // F1 alone
      {"122:2", Expect::combo, KeyCombo(122, KeyState::shift)},
      {"49:12", Expect::combo, kOptionSpace},  // caps lock dropped
      // bits outside the five modifiers are dropped, so the combination can match a key
      {"49:264", Expect::combo, kOptionSpace},
      {"49:256", Expect::standard},
  };
  for (Shortcut::Value role : Shortcut::allCases) {
    const Shortcut shortcut(role);
    for (const Case& c : cases) {
      // Names role and text, because the same cases run once for each role.
      SCOPED_TRACE(testing::Message() << shortcut.rawValue() << " " << c.stored.value_or("(none)"));
      const std::optional<KeyCombo> combo = shortcut.combo(c.stored);
      switch (c.expect) {
        case Expect::standard:
          EXPECT_EQ(combo, shortcut.standard());
          break;
        case Expect::off:
          EXPECT_EQ(combo, std::nullopt);
          break;
        case Expect::combo:
          EXPECT_EQ(combo, c.combo);
          break;
      }
    }
  }
}

TEST(Shortcut, RolesAndStandards) {
  struct Case {
    Shortcut::Value role;
    // The defaults key is the raw value followed by "Shortcut". The stored text shows the
    // standard: 8:17 is key 8 with control 16 plus command 1.
    std::string raw, defaultsKey, stored;
  };
  const Case cases[] = {
      {Shortcut::pad, "pad", "padShortcut", "49:8"},
      {Shortcut::picture, "picture", "pictureShortcut", "35:18"},
      {Shortcut::secondPicture, "secondPicture", "secondPictureShortcut", "8:17"},
  };
  for (const Case& c : cases) {
    const Shortcut role(c.role);
    EXPECT_EQ(role.rawValue(), c.raw);
    EXPECT_EQ(role.defaultsKey(), c.defaultsKey);
    EXPECT_EQ(Shortcut::stored(role.standard()), c.stored);
    // An ASSERT, since the next line reads the optional.
    ASSERT_TRUE(Shortcut::fromRawValue(c.raw));
    EXPECT_EQ(*Shortcut::fromRawValue(c.raw), c.role);
  }
  // The match is exact: letter case counts, and the defaults key is not accepted in place of the
  // raw value.
  EXPECT_FALSE(Shortcut::fromRawValue("Pad"));
  EXPECT_FALSE(Shortcut::fromRawValue("padShortcut"));
  EXPECT_EQ(KeyCombo::optionSpace, kOptionSpace);
}

TEST(KeyCombo, DropsCapsLockAndMatchesWithoutIt) {
  const KeyCombo combo(35, {KeyState::control, KeyState::capsLock});
  EXPECT_EQ(combo.state, KeyState::control);
  // Caps lock is removed from the pressed state as well, not only from the combination; the
  // remaining modifiers must be equal, so an extra shift is no match.
  EXPECT_TRUE(combo.matches(35, {KeyState::control, KeyState::capsLock}));
  EXPECT_TRUE(combo.matches(35, KeyState::control));
  EXPECT_FALSE(combo.matches(35, {KeyState::control, KeyState::shift}));
  EXPECT_FALSE(combo.matches(34, KeyState::control));
  // The first two are equal once caps lock is dropped, so the hash has to agree with equality for
  // the set to end with two members.
  std::unordered_set<KeyCombo> set{combo, KeyCombo(35, KeyState::control), KeyCombo(35, {})};
  EXPECT_EQ(set.size(), 2u);
}

TEST(KeyCombo, RefusalAndSymbols) {
  using R = KeyCombo::Refusal;
  struct Case {
    KeyCombo combo;
    std::optional<R> refusal;
    std::string symbols;
    // False without modifiers; true when option, shift or both are held and nothing else.
    bool optionOrShiftOnly;
  };
  const KeyState cmd = KeyState::command, opt = KeyState::option, ctl = KeyState::control,
                 sh = KeyState::shift;
  // Command needs option or control beside it, even on a function key such as 96. Without command,
  // a function key needs no modifier, and other keys need option or control. The symbols come out
  // as control, option, shift, command, whatever order the state was built in.
  const Case cases[] = {
      {KeyCombo(49, {}), R::needsModifier, "", false},
      {KeyCombo(49, sh), R::needsModifier, "\u21E7", true},
      {KeyCombo(12, cmd), R::appKey, "\u2318", false},
      {KeyCombo(12, {cmd, sh}), R::appKey, "\u21E7\u2318", false},
      {KeyCombo(96, {}), std::nullopt, "", false},  // F5
      {KeyCombo(90, sh), std::nullopt, "\u21E7", true},  // F20
      {KeyCombo(96, cmd), R::appKey, "\u2318", false},
      {KeyCombo(49, opt), std::nullopt, "\u2325", true},
      {KeyCombo(49, {opt, sh}), std::nullopt, "\u2325\u21E7", true},
      {KeyCombo(35, {ctl, sh}), std::nullopt, "\u2303\u21E7", false},
      {KeyCombo(8, {cmd, ctl}), std::nullopt, "\u2303\u2318", false},
      {KeyCombo(12, {cmd, sh, opt, ctl}), std::nullopt, "\u2303\u2325\u21E7\u2318", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.combo.keyCode << ":" << c.combo.state.rawValue);
    EXPECT_EQ(c.combo.refusal(), c.refusal);
    EXPECT_EQ(c.combo.canBeShortcut(), !c.refusal);
    EXPECT_EQ(c.combo.modifierSymbols(), c.symbols);
    EXPECT_EQ(c.combo.isOptionOrShiftOnly(), c.optionOrShiftOnly);
  }
  EXPECT_EQ(KeyCombo::functionKeys(),
            (std::set<uint16_t>{122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107,
                                113, 106, 64, 79, 80, 90}));
}

TEST(Shortcuts, ReaderLookupsAndHolder) {
  std::vector<Shortcut::Value> asked;
  // The constructor calls the reader once per role, in case order, and takes an empty answer as
  // off; it does not put the standard in its place.
  const Shortcuts none([&](Shortcut role) -> std::optional<KeyCombo> {
    asked.push_back(role);
    return std::nullopt;
  });
  EXPECT_EQ(asked, (std::vector<Shortcut::Value>{Shortcut::pad, Shortcut::picture,
                                                 Shortcut::secondPicture}));
  EXPECT_TRUE(none.keys.empty());
  EXPECT_TRUE(none.picture().empty());
  EXPECT_FALSE(none.copiesPicture(35, {KeyState::control, KeyState::shift}));

  const Shortcuts& standard = Shortcuts::standard();
  EXPECT_EQ(standard[Shortcut::pad], kOptionSpace);
  EXPECT_EQ(standard.picture(), (std::vector<KeyCombo>{Shortcut(Shortcut::picture).standard(),
                                                       Shortcut(Shortcut::secondPicture).standard()}));
  // The role passed in is the one asking and is left out of the search, so a combination never
  // conflicts with its own role.
  EXPECT_EQ(standard.holder(kOptionSpace, Shortcut::pad), std::nullopt);
  EXPECT_EQ(standard.holder(kOptionSpace, Shortcut::picture), Shortcut::pad);
  EXPECT_EQ(standard.holder(KeyCombo(8, {KeyState::control, KeyState::command}), Shortcut::pad),
            Shortcut::secondPicture);
  // An extra shift makes it a different combination, which no role holds.
  EXPECT_EQ(standard.holder(KeyCombo(49, {KeyState::option, KeyState::shift}), Shortcut::picture),
            std::nullopt);
  EXPECT_TRUE(standard.copiesPicture(35, {KeyState::control, KeyState::shift, KeyState::capsLock}));
  EXPECT_TRUE(standard.copiesPicture(8, {KeyState::control, KeyState::command}));
  EXPECT_FALSE(standard.copiesPicture(49, KeyState::option));  // the pad's, not a picture's
  EXPECT_FALSE(standard.copiesPicture(35, KeyState::control));

  // Works on a copy, so the standard set stays available for the comparisons below.
  Shortcuts changed = standard;
  changed.set(Shortcut::picture, std::nullopt);
  EXPECT_FALSE(changed.copiesPicture(35, {KeyState::control, KeyState::shift}));
  // A role that is off leaves no gap in the list; the second picture role simply comes first.
  EXPECT_EQ(changed.picture(), (std::vector<KeyCombo>{Shortcut(Shortcut::secondPicture).standard()}));
  EXPECT_NE(changed, standard);
  // The same combination on two roles: the first other role in case order holds it.
  changed.set(Shortcut::secondPicture, kOptionSpace);
  // Picture is off at this point, while the pad and the second picture role both hold
  // Option+Space.
  EXPECT_EQ(changed.holder(kOptionSpace, Shortcut::picture), Shortcut::pad);
  EXPECT_EQ(changed.holder(kOptionSpace, Shortcut::pad), Shortcut::secondPicture);
  // Equality looks at the present values only, so setting both roles back makes the copy equal
  // again.
  changed.set(Shortcut::picture, Shortcut(Shortcut::picture).standard());
  changed.set(Shortcut::secondPicture, Shortcut(Shortcut::secondPicture).standard());
  EXPECT_EQ(changed, standard);
}

// The pad's standard follows the keyboard in use: AltGr+Space where AltGr is a key of its own,
// Ctrl+AltGr+Space where the right Alt key is a second Alt; the picture roles' do not change.
// A value the user stored is read the same on both keyboards.
TEST(Shortcuts, ThePadsStandardFollowsTheKeyboard) {
  // Raw value 24, from control 16 plus option 8.
  const KeyCombo controlOptionSpace(49, {KeyState::control, KeyState::option});
  struct Case {
    AltGr keyboard;
    KeyCombo pad;
  };
  for (const Case& c : {Case{AltGr::ownKey, kOptionSpace}, Case{AltGr::secondAlt, controlOptionSpace}}) {
    SCOPED_TRACE(static_cast<int>(c.keyboard));
    // Has to come before anything asks for a standard, since the answers below follow the setting
    // in force.
    Shortcut::setKeyboard(c.keyboard);
    const Shortcut pad(Shortcut::pad);
    EXPECT_EQ(pad.standard(), c.pad);
    // Asked again in each round, which shows that the set is not fixed at its first use.
    EXPECT_EQ(Shortcuts::standard()[Shortcut::pad], c.pad);
    EXPECT_EQ(pad.combo(std::nullopt), c.pad);
    EXPECT_EQ(pad.combo("12:3"), c.pad);  // refused: the standard in force
    // With AltGr::secondAlt the standard is 49:24, yet a stored 49:8 still means plain
    // Option+Space.
    EXPECT_EQ(pad.combo("49:8"), kOptionSpace);
    EXPECT_EQ(pad.combo("96:16"), KeyCombo(96, KeyState::control));
    EXPECT_EQ(Shortcut(Shortcut::picture).standard(), KeyCombo(35, {KeyState::control, KeyState::shift}));
    EXPECT_EQ(Shortcuts::standard().holder(c.pad, Shortcut::picture), Shortcut::pad);
  }
  // The other tests here expect 49:8 as the pad's standard. Failed EXPECT checks do not leave the
  // function, so this line still runs after them.
  Shortcut::setKeyboard(AltGr::ownKey);
}

}  // namespace
}  // namespace kavor

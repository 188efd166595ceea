// Key events of the Linux input stack turned into virtual key codes and modifier flags.
#include "platform/input/evdev_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kavor {
namespace {

using F = KeyEvent::ModifierFlags;

TEST(EvdevKeys, KeysMapByPhysicalPosition) {
  struct Case {
    uint32_t evdev;
    uint16_t code;
  };
  // The corners of each row, the keys the layouts use most, and the keys the composer handles.
  for (Case c : {Case{30, 0}, {31, 1}, {16, 12}, {25, 35}, {44, 6}, {50, 46}, {2, 18}, {11, 29}, {12, 27},
                 {40, 39}, {41, 50}, {86, 10}, {57, 49}, {14, 51}, {28, 36}, {96, 76}, {15, 48}, {1, 53},
                 {105, 123}, {106, 124}, {108, 125}, {103, 126}, {59, 122}, {88, 111}}) {
    EXPECT_EQ(EvdevKeys::virtualKeyCode(c.evdev), c.code) << c.evdev;
    EXPECT_EQ(EvdevKeys::evdevKeyCode(c.code), c.evdev) << c.code;
  }
  EXPECT_FALSE(EvdevKeys::virtualKeyCode(0));
  EXPECT_FALSE(EvdevKeys::virtualKeyCode(240));
  EXPECT_FALSE(EvdevKeys::virtualKeyCode(0xFFFFFFFF));
}

TEST(EvdevKeys, TheMappingIsOneToOne) {
  std::set<uint16_t> seen;
  for (uint32_t e = 0; e < 256; ++e) {
    if (auto code = EvdevKeys::virtualKeyCode(e)) {
      EXPECT_TRUE(seen.insert(*code).second) << e;
    }
  }
}

TEST(EvdevKeys, Modifiers) {
  struct Case {
    uint32_t state;
    uint64_t flags;
  };
  for (Case c : {Case{0, 0}, {EvdevKeys::shiftMask, F::shift}, {EvdevKeys::lockMask, F::capsLock},
                 {EvdevKeys::controlMask, F::control}, {EvdevKeys::mod1Mask, F::command},
                 {EvdevKeys::superMask | EvdevKeys::mod4Mask, F::command}, {EvdevKeys::mod5Mask, F::option},
                 {1u << 4, 0},  // NumLock is no modifier of the tables
                 {0xFFFFFFFF, F::shift | F::capsLock | F::control | F::command | F::option}}) {
    EXPECT_EQ(EvdevKeys::modifierFlags(c.state).rawValue, c.flags) << std::hex << c.state;
  }
  // The toolkits' virtual Meta and Hyper bits add nothing: Meta shares Mod1 with Alt.
  EXPECT_EQ(EvdevKeys::modifierFlags(EvdevKeys::metaMask | EvdevKeys::hyperMask).rawValue, 0u);
  auto release = EvdevKeys::keyEvent(30, EvdevKeys::releaseMask);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->type, KeyEvent::Type::keyUp);
  EXPECT_EQ(EvdevKeys::keyEvent(30, 0)->type, KeyEvent::Type::keyDown);
}

// The right Alt key is AltGr (option) whether the layout makes it the third-level key (Mod5)
// or a second Alt (Mod1, the US layout); the left Alt key is Alt (command). The keys arrive as
// an input context receives them: the modifier key's press, the key, the release.
TEST(EvdevKeys, TheRightAltKeyIsAltGrOnEveryLayout) {
  using E = EvdevKeys::AltKeys;
  struct Case {
    const char* what;
    std::vector<uint32_t> held;  // evdev codes pressed before the key
    uint32_t state;              // the key's modifier state
    uint64_t flags;
  };
  const uint32_t ctrl = EvdevKeys::controlMask, alt = EvdevKeys::mod1Mask, level3 = EvdevKeys::mod5Mask;
  const Case cases[] = {
      {"left Alt", {EvdevKeys::leftAlt}, alt, F::command},
      {"right Alt as a second Alt", {EvdevKeys::rightAlt}, alt, F::option},
      {"right Alt as AltGr", {EvdevKeys::rightAlt}, level3, F::option},
      {"both Alt keys", {EvdevKeys::leftAlt, EvdevKeys::rightAlt}, alt, F::option | F::command},
      {"Ctrl and the right Alt", {29, EvdevKeys::rightAlt}, ctrl | alt, F::control | F::option},
      {"Alt from a key never seen pressed", {}, alt, F::command},
  };
  for (const Case& c : cases) {
    E alts;
    uint32_t state = 0;
    for (uint32_t key : c.held) alts.note(key, state, true);
    alts.note(30, c.state, true);
    EXPECT_EQ(EvdevKeys::keyEvent(30, c.state, alts)->modifierFlags.rawValue, c.flags) << c.what;
  }
  // Released, the right Alt key no longer makes AltGr; nor after its release went elsewhere
  // (a key press without any Alt in its state).
  E alts;
  alts.note(EvdevKeys::rightAlt, 0, true);
  alts.note(EvdevKeys::rightAlt, EvdevKeys::mod1Mask | EvdevKeys::releaseMask, false);
  EXPECT_EQ(EvdevKeys::modifierFlags(EvdevKeys::mod1Mask, alts).rawValue, F::command);
  alts.note(EvdevKeys::rightAlt, 0, true);
  alts.note(30, 0, true);
  EXPECT_EQ(EvdevKeys::modifierFlags(EvdevKeys::mod1Mask, alts).rawValue, F::command);
}

// In our own windows Ctrl types the editing shortcuts of Linux programs; elsewhere, and with
// other keys or modifiers, Ctrl stays control.
TEST(EvdevKeys, OwnWindowsTakeCtrlForTheEditingShortcuts) {
  const uint32_t ctrl = EvdevKeys::controlMask;
  struct Case {
    uint32_t evdev;
    uint32_t state;
    uint64_t flags;
  };
  const Case cases[] = {
      {46, ctrl, F::command},                                          // Ctrl+C
      {47, ctrl, F::command},                                          // Ctrl+V
      {44, ctrl | EvdevKeys::shiftMask, F::command | F::shift},        // Ctrl+Shift+Z
      {17, ctrl | EvdevKeys::lockMask, F::command | F::capsLock},      // Ctrl+W with Caps Lock
      {25, ctrl | EvdevKeys::shiftMask, F::control | F::shift},        // Ctrl+Shift+P, a picture key
      {46, ctrl | EvdevKeys::mod1Mask, F::control | F::command},       // Ctrl+Alt+C, the other one
      {46, EvdevKeys::mod1Mask, F::command},                           // Alt+C as before
  };
  for (const Case& c : cases)
    EXPECT_EQ(EvdevKeys::windowKeyEvent(c.evdev, c.state)->modifierFlags.rawValue, c.flags) << c.evdev;
  EXPECT_EQ(EvdevKeys::keyEvent(46, ctrl)->modifierFlags.rawValue, F::control);
}

}  // namespace
}  // namespace kavor

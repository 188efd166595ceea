// Key events of the Linux input stack turned into virtual key codes and modifier flags.
#include "platform/evdev_keys.h"

#include <gtest/gtest.h>

#include <set>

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
  auto release = EvdevKeys::keyEvent(30, EvdevKeys::releaseMask);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->type, KeyEvent::Type::keyUp);
  EXPECT_EQ(EvdevKeys::keyEvent(30, 0)->type, KeyEvent::Type::keyDown);
}

}  // namespace
}  // namespace kavor

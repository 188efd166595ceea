#include "platform/desktop/x11_hot_keys.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <glib.h>

#include "app/front_end/hot_keys.h"
#include "platform/desktop/gtk_key_layout.h"
#include "panels/desktop_session.h"
#include "panels/focused_entry.h"
#include "panels/xvfb_display.h"

namespace kavor {
namespace {

const uint32_t controlShift = HotKeyLayer::controlKey | HotKeyLayer::shiftKey;

// Another program on the same display, taking grabs of its own.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_) XCloseDisplay(display_);
  }
  // Grabs an X key code with modifiers; false when the server refuses (someone holds it).
  bool grab(unsigned keycode, unsigned modifiers) {
    failed_ = false;
    current_ = this;
    XSync(display_, False);
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
      current_->failed_ = true;
      return 0;
    });
    XGrabKey(display_, static_cast<int>(keycode), modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !failed_;
  }
  Display* display() const { return display_; }

 private:
  static inline OtherClient* current_ = nullptr;
  Display* display_;
  bool failed_ = false;
};

class X11HotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { DesktopSession::start(); }
};

// Waits (on the connection, never a fixed sleep) until the layer handles a press.
bool waitForPress(X11HotKeyLayer& layer) {
  const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < end) {
    if (layer.dispatch() > 0) return true;
    GPollFD fd{layer.fileDescriptor(), G_IO_IN, 0};
    g_poll(&fd, 1, 100);
  }
  return false;
}

TEST_F(X11HotKeysTest, RegisteredKeyIsDeliveredWhicheverWindowHasTheKeyboard) {
  X11HotKeyLayer layer;
  ASSERT_TRUE(layer.connected());
  std::vector<uint32_t> pressed;
  layer.installHandler([&](uint32_t id) { pressed.push_back(id); });
  const auto result = layer.registerHotKey(35, controlShift, 0x4B565550, 2);  // Ctrl+Shift+P
  ASSERT_EQ(result.status, HotKeyLayer::noError);
  ASSERT_TRUE(result.reference);
  ASSERT_EQ(runProgram({"xdotool", "key", "ctrl+shift+p"}), 0);
  ASSERT_TRUE(waitForPress(layer));
  EXPECT_EQ(pressed, std::vector<uint32_t>{2});
  // Also with Caps Lock on.
  ASSERT_EQ(runProgram({"xdotool", "key", "Caps_Lock", "ctrl+shift+p", "Caps_Lock"}), 0);
  ASSERT_TRUE(waitForPress(layer));
  EXPECT_EQ(pressed, (std::vector<uint32_t>{2, 2}));
}

// A press that arrives while another registration makes its round trip lands in Xlib's queue,
// which the descriptor's watch cannot see: the main loop still hands it over.
TEST_F(X11HotKeysTest, APressReadDuringAnotherRegistrationStillReachesTheHandler) {
  X11HotKeyLayer layer;
  ASSERT_TRUE(layer.connected());
  std::vector<uint32_t> pressed;
  layer.installHandler([&](uint32_t id) { pressed.push_back(id); });
  ASSERT_EQ(layer.registerHotKey(35, controlShift, 0x4B565550, 2).status, HotKeyLayer::noError);  // Ctrl+Shift+P
  ASSERT_EQ(runProgram({"xdotool", "key", "ctrl+shift+p"}), 0);
  // The server sent the press before it answers this registration's round trip.
  ASSERT_EQ(layer.registerHotKey(31, controlShift, 0x4B565550, 3).status, HotKeyLayer::noError);  // Ctrl+Shift+O
  bool late = false;
  const guint limit = g_timeout_add_seconds(10, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  while (pressed.empty() && !late) g_main_context_iteration(nullptr, TRUE);
  if (!late) g_source_remove(limit);
  EXPECT_EQ(pressed, std::vector<uint32_t>{2});
}

TEST_F(X11HotKeysTest, ACombinationAnotherProgramHoldsIsTaken) {
  OtherClient other;
  // Ctrl+AltGr+Space (the display's right Alt key is a second Alt, Mod1): X key code of the
  // space bar is its evdev code 57 plus 8.
  ASSERT_TRUE(other.grab(65, ControlMask | Mod1Mask));
  X11HotKeyLayer layer;
  const auto result = layer.registerHotKey(49, HotKeyLayer::controlKey | HotKeyLayer::optionKey, 0, 1);
  EXPECT_EQ(result.status, HotKeyLayer::hotKeyExists);
  EXPECT_FALSE(result.reference);
  // Nothing of ours is left held: the other program can still take the Caps Lock variant.
  OtherClient third;
  EXPECT_TRUE(third.grab(65, ControlMask | Mod1Mask | LockMask));
}

TEST_F(X11HotKeysTest, AChangedShortcutLeavesNoVariantOfTheOldOneGrabbed) {
  auto layer = std::make_shared<X11HotKeyLayer>();
  HotKeyLayer::setCurrent(layer);
  HotKeys::resetForTesting();
  const KeyCombo old(35, {KeyState::control, KeyState::shift});
  const KeyCombo changed(8, {KeyState::control, KeyState::command});
  ASSERT_EQ(HotKeys::registerHotKey(old, HotKeys::Role::picture, [] {}), HotKeys::Outcome::registered);
  {
    OtherClient other;
    EXPECT_FALSE(other.grab(33, ControlMask | ShiftMask));             // P is held by us
    EXPECT_FALSE(other.grab(33, ControlMask | ShiftMask | LockMask));  // with Caps Lock too
  }
  ASSERT_EQ(HotKeys::registerHotKey(changed, HotKeys::Role::picture, [] {}), HotKeys::Outcome::registered);
  OtherClient other;
  for (unsigned lock : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}})
    EXPECT_TRUE(other.grab(33, ControlMask | ShiftMask | lock)) << lock;
  EXPECT_FALSE(other.grab(54, ControlMask | Mod1Mask));  // Ctrl+Alt+C is held by us now
  HotKeys::resetForTesting();
  HotKeyLayer::setCurrent(nullptr);
}

TEST_F(X11HotKeysTest, ThePadKeyWorksWhileAnotherWindowHasTheKeyboard) {
  FocusedEntry client(100, 100);
  ASSERT_TRUE(client.hasKeyboard());
  auto layer = std::make_shared<X11HotKeyLayer>();
  HotKeyLayer::setCurrent(layer);
  HotKeys::resetForTesting();
  int shown = 0;
  HotKeyHooks::current() = HotKeyHooks();
  HotKeyHooks::current().showPad = [&] { ++shown; };
  PadKey::apply();  // the standard pad key, AltGr+Space
  ASSERT_EQ(PadKey::outcome(), HotKeys::Outcome::registered);
  ASSERT_EQ(runProgram({"xdotool", "type", "--delay", "0", "x"}), 0);
  ASSERT_EQ(runProgram({KAVOR_PRESS_KEYS, "108", "65"}), 0);  // the right Alt key and Space
  // The main loop's watch on the layer's connection delivers the press.
  EXPECT_TRUE(iterateUntil([&] { return shown == 1; }));
  EXPECT_TRUE(iterateUntil([&] { return client.text() == "x"; })) << client.text();
  EXPECT_TRUE(client.hasKeyboard());
  HotKeyHooks::current() = HotKeyHooks();
  HotKeys::resetForTesting();
  HotKeyLayer::setCurrent(nullptr);
}

// One mapping of the modifiers whatever the layout: AltGr (option) is the right Alt key,
// whether the layout makes it the third-level key (Mongolian: Mod5) or a second Alt (US:
// Mod1, told from the left one by the key held); Alt (command) is the left Alt key. A press
// with the other Alt key fires nothing and leaves the keyboard to the window that has it.
TEST_F(X11HotKeysTest, TheRightAltKeyIsAltGrAndTheLeftOneAltOnEveryLayout) {
  FocusedEntry client(100, 100);
  ASSERT_TRUE(client.hasKeyboard());
  // X key codes: the right Alt key 108, the left one 64, Ctrl 37, Space 65, C 54; the same
  // physical keys on both layouts.
  auto press = [](std::vector<std::string> keys) {
    keys.insert(keys.begin(), KAVOR_PRESS_KEYS);
    return runProgram(keys);
  };
  for (const char* layout : {"us", "mn"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(runProgram({"setxkbmap", "-layout", layout}), 0);
    X11HotKeyLayer layer;
    ASSERT_TRUE(layer.connected());
    std::vector<uint32_t> pressed;
    layer.installHandler([&](uint32_t id) { pressed.push_back(id); });
    ASSERT_EQ(layer.registerHotKey(49, HotKeyLayer::optionKey, 0, 1).status, HotKeyLayer::noError);  // AltGr+Space
    ASSERT_EQ(layer.registerHotKey(8, HotKeyLayer::controlKey | HotKeyLayer::commandKey, 0, 3).status,
              HotKeyLayer::noError);  // Ctrl+Alt+C
    // The wrong Alt key first: had either fired, the first id seen would not be the right one.
    ASSERT_EQ(press({"64", "65", ",", "108", "65"}), 0);
    ASSERT_TRUE(waitForPress(layer));
    ASSERT_EQ(press({"37", "108", "54", ",", "37", "64", "54"}), 0);
    ASSERT_TRUE(waitForPress(layer));
    EXPECT_EQ(pressed, (std::vector<uint32_t>{1, 3}));
    // The presses that were not ours went on: the keyboard still types into the window (the
    // X key, 53, types a letter of either layout).
    const std::string before = client.text();
    ASSERT_EQ(press({"53"}), 0);
    EXPECT_TRUE(iterateUntil([&] { return client.text().size() > before.size(); })) << client.text();
  }
  ASSERT_EQ(runProgram({"setxkbmap", "-layout", "us"}), 0);
  // The display's layout is shared with the tests that follow: wait until GDK reads it again.
  EXPECT_TRUE(iterateUntil([] { return gtkKeyText(0) == u"a"; }));
}

// A new layout is told to the observer, and the right Alt key is read again: a second Alt on
// the US layout, AltGr on the Mongolian one.
TEST_F(X11HotKeysTest, ANewLayoutIsToldAndTheRightAltKeyReadAgain) {
  X11HotKeyLayer layer;
  ASSERT_TRUE(layer.connected());
  int told = 0;
  layer.observeKeyboard([&] { ++told; });
  EXPECT_TRUE(layer.rightAltIsAlt());
  ASSERT_EQ(runProgram({"setxkbmap", "-layout", "mn"}), 0);
  ASSERT_TRUE(iterateUntil([&] { return told >= 1; }));
  EXPECT_FALSE(layer.rightAltIsAlt());
  const int before = told;
  ASSERT_EQ(runProgram({"setxkbmap", "-layout", "us"}), 0);
  ASSERT_TRUE(iterateUntil([&] { return told > before; }));
  EXPECT_TRUE(layer.rightAltIsAlt());
  EXPECT_TRUE(iterateUntil([] { return gtkKeyText(0) == u"a"; }));
}

TEST_F(X11HotKeysTest, KeysWithoutAnXKeyAreRefused) {
  X11HotKeyLayer layer;
  EXPECT_EQ(layer.registerHotKey(52, HotKeyLayer::optionKey, 0, 1).status, HotKeyLayer::hotKeyInvalid);
}

TEST(X11HotKeysWithoutDisplay, EveryRegistrationIsTaken) {
  X11HotKeyLayer layer("/nonexistent:99");
  EXPECT_FALSE(layer.connected());
  EXPECT_EQ(layer.registerHotKey(49, HotKeyLayer::optionKey, 0, 1).status, HotKeyLayer::hotKeyExists);
}

}  // namespace
}  // namespace kavor

#include <gtk/gtk.h>

#include "app/front_end/key_names.h"
#include "platform/desktop/gtk_key_layout.h"

namespace kavor {
namespace {

TEST(GtkKeyLayout, NamesKeysFromTheDisplaysLayout) {
  DesktopSession::start();
  EXPECT_EQ(gtkKeyText(0), u"a");
  EXPECT_EQ(gtkKeyText(35), u"p");
  EXPECT_EQ(gtkKeyText(36), std::nullopt);  // Return types a control character
  KeyNames::setLayout(gtkKeyText);
  EXPECT_EQ(KeyNames::key(0, Interface::Language::en), "A");
  EXPECT_EQ(KeyNames::name(KeyCombo(35, {KeyState::control, KeyState::shift}), Interface::Language::en), "Ctrl+Shift+P");
  KeyNames::setLayout({});
}

}  // namespace
}  // namespace kavor

// GNOME's custom keybindings as the hot keys of GNOME under Wayland, written into a private
// settings file (the keyfile backend) and read back by the `gsettings` program, as GNOME's
// settings daemon would read them.
#include "platform/desktop/gnome_keybindings.h"

#include <gtest/gtest.h>

#include "app/front_end/front_end_services.h"
#include "app/store/store.h"
#include "platform/input/fake_hot_keys.h"
#include "support/gnome_keyfile.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using testing::GnomeKeyfile;

constexpr const char* program = "/home/user/.local/share/Input Methods/Kavor.app/Contents/MacOS/Kavor";
constexpr uint32_t control = HotKeyLayer::controlKey, shift = HotKeyLayer::shiftKey, option = HotKeyLayer::optionKey,
                   command = HotKeyLayer::commandKey;

class GnomeKeybindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GnomeKeyfile::installed()) GTEST_SKIP() << "GNOME's custom keybindings are not installed";
    Store::resetForTesting();
    Store::setLanguage(Interface::Language::en);
    GnomeKeybindings::Options options = FrontEndServices::gnomeKeybindings(program);
    options.backend = keyfile.backend;
    options.keyboard = keyboard;
    layer = std::make_unique<GnomeKeybindings>(std::move(options));
    // The user's own keybindings before Kavor's.
    keyfile.set("custom0", "name", "Terminal");
    keyfile.set("custom0", "command", "gnome-terminal");
    keyfile.set("custom0", "binding", "<Super>t");
    keyfile.set("custom1", "binding", "<Control><Shift>o");
    keyfile.setList({"custom0", "custom1"});
  }

  void TearDown() override { Store::resetForTesting(); }

  TempHome home;  // and the store in it
  GnomeKeyfile keyfile{home.path() / "gnome"};
  std::shared_ptr<FakeHotKeyLayer> keyboard = std::make_shared<FakeHotKeyLayer>();
  std::unique_ptr<GnomeKeybindings> layer;
};

TEST_F(GnomeKeybindingsTest, OursComeAndGoAndTheUsersStay) {
  keyboard->setRightAltIsAlt(true);
  const auto pad = layer->registerHotKey(49, control | option, 0, 1);  // Ctrl+AltGr+Space
  ASSERT_EQ(pad.status, HotKeyLayer::noError);
  ASSERT_TRUE(pad.reference);
  ASSERT_EQ(layer->registerHotKey(35, control | shift, 0, 2).status, HotKeyLayer::noError);  // Ctrl+Shift+P
  layer->flush();
  const std::string folder = GnomeKeyfile::folder;
  EXPECT_EQ(keyfile.list(), "['" + folder + "custom0/', '" + folder + "custom1/', '" + folder + "kavor-pad/', '" +
                                folder + "kavor-picture/']");
  EXPECT_EQ(keyfile.of("kavor-pad", "binding"), "'<Control><Alt>space'");
  EXPECT_EQ(keyfile.of("kavor-pad", "name"), "'Kavor: Writing Pad'");
  // The program's path, quoted for the shell (it holds a blank), then the command.
  EXPECT_EQ(keyfile.of("kavor-pad", "command"), "\"'" + std::string(program) + "' --command pad\"");
  EXPECT_EQ(keyfile.of("kavor-picture", "binding"), "'<Control><Shift>p'");

  // The pad's hot key removed: its keybinding goes and leaves nothing behind.
  layer->unregisterHotKey(*pad.reference);
  layer->flush();
  EXPECT_EQ(keyfile.list(), "['" + folder + "custom0/', '" + folder + "custom1/', '" + folder + "kavor-picture/']");
  EXPECT_EQ(keyfile.of("kavor-pad", "binding"), "''");
  EXPECT_EQ(keyfile.of("custom0", "binding"), "'<Super>t'");
  EXPECT_EQ(keyfile.of("custom0", "command"), "'gnome-terminal'");
  EXPECT_EQ(keyfile.of("custom0", "name"), "'Terminal'");
}

// A combination GNOME keeps for itself, one of the user's own keybindings, or one that is
// already Kavor's under another modifier name is taken; a key GNOME has no name for is refused.
TEST_F(GnomeKeybindingsTest, WhatGnomeOrTheUserUsesIsTaken) {
  keyboard->setRightAltIsAlt(true);
  EXPECT_EQ(layer->registerHotKey(49, command, 0, 1).status, HotKeyLayer::hotKeyExists);  // the window menu
  EXPECT_EQ(layer->registerHotKey(49, option, 0, 1).status, HotKeyLayer::hotKeyExists);   // <Alt>space too
  EXPECT_EQ(layer->registerHotKey(31, control | shift, 0, 2).status, HotKeyLayer::hotKeyExists);  // custom1
  ASSERT_EQ(layer->registerHotKey(8, control | command, 0, 3).status, HotKeyLayer::noError);     // Ctrl+Alt+C
  EXPECT_EQ(layer->registerHotKey(8, control | option, 0, 1).status, HotKeyLayer::hotKeyExists);
  EXPECT_EQ(layer->registerHotKey(0x66, control, 0, 1).status, HotKeyLayer::hotKeyInvalid);  // no such key
  // Where AltGr is a key of its own, AltGr+Space is free.
  keyboard->setRightAltIsAlt(false);
  EXPECT_EQ(layer->registerHotKey(49, option, 0, 1).status, HotKeyLayer::noError);
  layer->flush();
  EXPECT_EQ(keyfile.of("kavor-pad", "binding"), "'<Mod5>space'");
}

// Kavor's keybindings are known by their command, not by a name: the user's own, whatever their
// names ("kavor-notes", even "kavor-pad"), keep their place and their values, registered and
// unregistered alike, and Kavor's pad goes to a name of its own beside them. One that a copy of
// Kavor left elsewhere on the disk (an older bundle) is Kavor's: taken over, then removed.
TEST_F(GnomeKeybindingsTest, TheUsersKeybindingsStayWhateverTheirNames) {
  keyfile.set("kavor-notes", "name", "Notes");
  keyfile.set("kavor-notes", "command", "gedit notes.txt");
  keyfile.set("kavor-notes", "binding", "<Super>n");
  keyfile.set("kavor-pad", "name", "My pad");
  keyfile.set("kavor-pad", "command", "xournalpp");
  keyfile.set("kavor-pad", "binding", "<Super>p");
  keyfile.set("kavor-picture", "name", "Kavor: Picture");
  keyfile.set("kavor-picture", "command", "'/opt/Old Kavor.app/Contents/MacOS/Kavor' --command picture");
  keyfile.set("kavor-picture", "binding", "<Control><Shift>p");
  keyfile.setList({"custom0", "kavor-notes", "kavor-pad", "kavor-picture", "custom1"});
  const std::string f = GnomeKeyfile::folder;
  auto usersKept = [&] {
    EXPECT_EQ(keyfile.of("kavor-notes", "command"), "'gedit notes.txt'");
    EXPECT_EQ(keyfile.of("kavor-notes", "binding"), "'<Super>n'");
    EXPECT_EQ(keyfile.of("kavor-notes", "name"), "'Notes'");
    EXPECT_EQ(keyfile.of("kavor-pad", "command"), "'xournalpp'");
    EXPECT_EQ(keyfile.of("kavor-pad", "binding"), "'<Super>p'");
  };

  keyboard->setRightAltIsAlt(true);
  const auto pad = layer->registerHotKey(49, control | option, 0, 1);  // Ctrl+AltGr+Space
  ASSERT_EQ(pad.status, HotKeyLayer::noError);
  // The old bundle's picture keybinding is Kavor's: Ctrl+Shift+P is free for Kavor again.
  const auto picture = layer->registerHotKey(35, control | shift, 0, 2);
  ASSERT_EQ(picture.status, HotKeyLayer::noError);
  layer->flush();
  EXPECT_EQ(keyfile.list(), "['" + f + "custom0/', '" + f + "kavor-notes/', '" + f + "kavor-pad/', '" + f +
                                "custom1/', '" + f + "kavor-pad-2/', '" + f + "kavor-picture/']");
  EXPECT_EQ(keyfile.of("kavor-pad-2", "command"), "\"'" + std::string(program) + "' --command pad\"");
  EXPECT_EQ(keyfile.of("kavor-picture", "command"), "\"'" + std::string(program) + "' --command picture\"");
  usersKept();

  // Every hot key taken away, as at the program's end: only Kavor's go.
  layer->unregisterHotKey(*pad.reference);
  layer->unregisterHotKey(*picture.reference);
  layer->flush();
  EXPECT_EQ(keyfile.list(),
            "['" + f + "custom0/', '" + f + "kavor-notes/', '" + f + "kavor-pad/', '" + f + "custom1/']");
  EXPECT_EQ(keyfile.of("kavor-pad-2", "command"), "''");
  EXPECT_EQ(keyfile.of("kavor-picture", "command"), "''");
  usersKept();
}

}  // namespace
}  // namespace kavor

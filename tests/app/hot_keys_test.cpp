/*
 * Drives HotKeys, and the PadKey and PictureKeys built on it, against a fake layer that records
 * what is registered and can refuse a combination. The usual path is to change a field or the
 * active target, call apply(), send a press through the layer, then read what the hooks wrote to
 * events or log. The layer, the hooks and the registrations are process-wide state, so the fixture
 * resets them before and after each test. apply() reads the recording flag and the shortcuts when
 * it is called, so a changed field has no effect until then.
 */
#include "app/front_end/hot_keys.h"

#include <gtest/gtest.h>

#include "platform/input/fake_hot_keys.h"
#include "platform/system/log.h"

namespace kavor {
namespace {

using HotKeys::Outcome;
using HotKeys::Role;

const KeyCombo controlShiftP(35, {KeyState::control, KeyState::shift});
const KeyCombo controlCommandC(8, {KeyState::control, KeyState::command});
// The layer has its own modifier bits, apart from KeyState; layer->press takes these, and
// HotKeys::modifiers converts a combo's state to them.
const uint32_t optionMask = HotKeyLayer::optionKey;

class HotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = std::make_shared<FakeHotKeyLayer>();
    HotKeyLayer::setCurrent(layer);
    // Runs while the fake is the current layer, here and in TearDown, so whatever the reset asks
    // of the layer is asked of the fake.
    HotKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    auto& hooks = HotKeyHooks::current();
    // The hooks read the fixture's fields at each call, so a test changes an answer by setting the
    // field, without installing the hook again.
    hooks.shortcut = [this](Shortcut s) { return shortcuts[s]; };
    hooks.recording = [this] { return recording; };
    hooks.refreshSettings = [this] { ++refreshes; };
    hooks.padIsKey = [this] { return padIsKey; };
    hooks.closePad = [this] { events.push_back("close pad"); };
    hooks.showPad = [this] { events.push_back("show pad"); };
    hooks.padLoadedAndKey = [this] { return padLoadedAndKey; };
    hooks.padCopyPicture = [this] { events.push_back("pad picture"); };
    hooks.previewIsKey = [this] { return previewIsKey; };
    hooks.previewCopyAll = [this] { events.push_back("preview copy"); };
    hooks.beep = [this] { events.push_back("beep"); };
    setLogSinkForTesting([this](const std::string& line) { log.push_back(line); });
  }
  // The log sink and the hooks capture this, so they must be dropped before the fixture is
  // destroyed.
  void TearDown() override {
    setLogSinkForTesting({});
    HotKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    HotKeyLayer::setCurrent(nullptr);
  }

  // How many hot keys of ours are registered for a combination.
  int registeredFor(const KeyCombo& combo) const {
    int n = 0;
    // Key code and modifiers must both match. A combination held with holdElsewhere is not in
    // registered(), so it does not count.
    for (const auto& [ref, r] : layer->registered())
      if (r.keyCode == combo.keyCode && r.modifiers == HotKeys::modifiers(combo.state)) ++n;
    return n;
  }

  std::shared_ptr<FakeHotKeyLayer> layer;
  Shortcuts shortcuts = Shortcuts::standard();
  bool recording = false;
  bool padIsKey = false;
  bool padLoadedAndKey = false;
  bool previewIsKey = false;
  int refreshes = 0;
  // One list for the pad, the preview and the beep, so a comparison shows their order and also
  // that no other recording hook ran.
  std::vector<std::string> events;
  std::vector<std::string> log;
};

struct Target : PictureKeyTarget {
  bool hasClient = true;
  int copies = 0;
  // Returning false says that there was no client to copy from; PictureKeys answers that with a
  // beep.
  bool copyPictureOfCurrentClient() override {
    if (hasClient) ++copies;
    return hasClient;
  }
};

TEST_F(HotKeysTest, RegistrationOutcomes) {
  // Three kinds of refusal. The first and third give the same status, -9868, but different
  // outcomes: AltGr+Space has option as its only modifier and is optionRefused, while Ctrl+Alt+C
  // has control and is taken. The status alone does not decide.
  layer->refuseOptionOnly(true);
  layer->holdElsewhere(35, HotKeys::modifiers(controlShiftP.state));
  layer->refuse(8, HotKeys::modifiers(controlCommandC.state));
  EXPECT_EQ(HotKeys::registerHotKey(KeyCombo::optionSpace, Role::pad, [] {}), Outcome::optionRefused);
  EXPECT_EQ(HotKeys::registerHotKey(controlShiftP, Role::picture, [] {}), Outcome::taken);
  // Refused but with control: taken, not the option refusal.
  EXPECT_EQ(HotKeys::registerHotKey(controlCommandC, Role::secondPicture, [] {}), Outcome::taken);
  EXPECT_EQ(log, (std::vector<std::string>{"Kavor: could not take AltGr+Space (-9868)",
                                           "Kavor: could not take Ctrl+Shift+P (-9878)",
                                           "Kavor: could not take Ctrl+Alt+C (-9868)"}));
  EXPECT_TRUE(layer->registered().empty());
  EXPECT_FALSE(HotKeys::isRegistered(Role::pad));

  // refuseOptionOnly is still on: adding control to the same key is enough to get it registered.
  const KeyCombo controlOptionSpace(49, {KeyState::control, KeyState::option});
  EXPECT_EQ(HotKeys::registerHotKey(controlOptionSpace, Role::pad, [] {}), Outcome::registered);
  const auto& r = layer->registered().begin()->second;
  EXPECT_EQ(r.keyCode, 49);
  EXPECT_EQ(r.modifiers, HotKeyLayer::controlKey | HotKeyLayer::optionKey);
  EXPECT_EQ(r.signature, 0x4B565550u);
  // Still 1 after three refused attempts, one of them for this role: refusals do not use up
  // identifiers.
  EXPECT_EQ(r.identifier, 1u);
  EXPECT_EQ(layer->handlersInstalled(), 1);
}

TEST_F(HotKeysTest, AChangedShortcutReleasesTheOldCombinationFirst) {
  ASSERT_EQ(HotKeys::registerHotKey(controlShiftP, Role::picture, [] {}), Outcome::registered);
  ASSERT_EQ(HotKeys::registerHotKey(controlCommandC, Role::picture, [] {}), Outcome::registered);
  EXPECT_EQ(registeredFor(controlShiftP), 0);
  EXPECT_EQ(registeredFor(controlCommandC), 1);
  // The same combination again for the same role: released, then taken again.
  EXPECT_EQ(HotKeys::registerHotKey(controlCommandC, Role::picture, [] {}), Outcome::registered);
  EXPECT_EQ(layer->registered().size(), 1u);
  // A failed change leaves the role with nothing held at all.
  layer->holdElsewhere(0, HotKeyLayer::controlKey);
  EXPECT_EQ(HotKeys::registerHotKey(KeyCombo(0, KeyState::control), Role::picture, [] {}), Outcome::taken);
  // Ctrl+Alt+C was released before the new combination was refused, and it is not taken back.
  EXPECT_TRUE(layer->registered().empty());
}

TEST_F(HotKeysTest, PressesRunTheRolesAction) {
  std::vector<int> ran;
  // Registered in the opposite order to the presses below, so the result 1, 2 follows the presses
  // and not the registrations.
  HotKeys::registerHotKey(controlShiftP, Role::picture, [&] { ran.push_back(2); });
  HotKeys::registerHotKey(KeyCombo::optionSpace, Role::pad, [&] { ran.push_back(1); });
  EXPECT_TRUE(layer->press(49, optionMask));
  EXPECT_TRUE(layer->press(35, HotKeyLayer::controlKey | HotKeyLayer::shiftKey));
  HotKeys::handle(0);
  HotKeys::handle(3);  // no action for the role
  HotKeys::handle(99);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(HotKeysTest, PadKeyFromStartUpAndWhileRecording) {
  // Set beforehand so that the check below proves a successful apply() clears it.
  PadKey::setNoticeShown(true);
  PadKey::apply();
  EXPECT_EQ(PadKey::outcome(), Outcome::registered);
  EXPECT_FALSE(PadKey::noticeShown());
  EXPECT_TRUE(HotKeys::isRegistered(Role::pad));
  EXPECT_EQ(refreshes, 1);

  recording = true;
  PadKey::apply();
  EXPECT_FALSE(HotKeys::isRegistered(Role::pad));
  // Releasing the key for a recording is not a failure, so the last outcome stays.
  EXPECT_EQ(PadKey::outcome(), Outcome::registered);
  recording = false;
  PadKey::apply();
  EXPECT_TRUE(HotKeys::isRegistered(Role::pad));

  shortcuts.set(Shortcut::pad, std::nullopt);  // turned off
  PadKey::apply();
  EXPECT_FALSE(HotKeys::isRegistered(Role::pad));
  EXPECT_TRUE(layer->registered().empty());
}

TEST_F(HotKeysTest, PadKeyOptionRefused) {
  layer->refuseOptionOnly(true);
  PadKey::apply();
  EXPECT_EQ(PadKey::outcome(), Outcome::optionRefused);
  EXPECT_EQ(log, std::vector<std::string>{"Kavor: could not take AltGr+Space (-9868)"});
}

TEST_F(HotKeysTest, PadKeyTogglesThePad) {
  PadKey::apply();
  layer->press(49, optionMask);
  // The showPad hook only records the call, so the test itself makes the pad key before the second
  // press.
  padIsKey = true;
  layer->press(49, optionMask);
  EXPECT_EQ(events, (std::vector<std::string>{"show pad", "close pad"}));
}

TEST_F(HotKeysTest, PictureKeysOnlyWhileAClientHasTheInputMethodActive) {
  PadKey::apply();
  PictureKeys::apply();
  EXPECT_FALSE(HotKeys::isRegistered(Role::picture));

  auto target = std::make_shared<Target>();
  PictureKeys::setActive(target);
  PictureKeys::apply();
  EXPECT_TRUE(HotKeys::isRegistered(Role::picture));
  EXPECT_TRUE(HotKeys::isRegistered(Role::secondPicture));
  const int registrations = layer->registrations();
  PictureKeys::apply();  // nothing changed: nothing registered again
  EXPECT_EQ(layer->registrations(), registrations);

  recording = true;
  PictureKeys::apply();
  EXPECT_FALSE(HotKeys::isRegistered(Role::picture));
  recording = false;
  PictureKeys::apply();
  EXPECT_TRUE(HotKeys::isRegistered(Role::picture));

  // Deactivation: the controller goes (or another is set), both picture keys go, the pad key stays.
  target.reset();
  // PictureKeys does not keep the target alive: once the last owner lets go, the next apply()
  // finds none and releases both keys.
  PictureKeys::apply();
  EXPECT_FALSE(HotKeys::isRegistered(Role::picture));
  EXPECT_FALSE(HotKeys::isRegistered(Role::secondPicture));
  EXPECT_TRUE(HotKeys::isRegistered(Role::pad));
  EXPECT_TRUE(PictureKeys::taken().empty());
  EXPECT_EQ(layer->registered().size(), 1u);
}

TEST_F(HotKeysTest, APictureKeyThatIsTakenIsTriedAgainAtTheNextApply) {
  auto target = std::make_shared<Target>();
  PictureKeys::setActive(target);
  layer->holdElsewhere(35, HotKeys::modifiers(controlShiftP.state));
  PictureKeys::apply();
  EXPECT_FALSE(HotKeys::isRegistered(Role::picture));
  EXPECT_TRUE(HotKeys::isRegistered(Role::secondPicture));
  const int registrations = layer->registrations();
  PictureKeys::apply();
  // The count includes refused attempts. Only the taken key is tried again; the second picture
  // key, already held, would have made it 2.
  EXPECT_EQ(layer->registrations(), registrations + 1);
  // A changed picture shortcut replaces the old one.
  shortcuts.set(Shortcut::secondPicture, KeyCombo(9, {KeyState::control, KeyState::command}));
  PictureKeys::apply();
  EXPECT_EQ(registeredFor(controlCommandC), 0);
  EXPECT_EQ(registeredFor(KeyCombo(9, {KeyState::control, KeyState::command})), 1);
}

TEST_F(HotKeysTest, PictureKeyAction) {
  auto target = std::make_shared<Target>();
  PictureKeys::setActive(target);
  PictureKeys::apply();
  const uint32_t mask = HotKeys::modifiers(controlShiftP.state);
  layer->press(35, mask);
  EXPECT_EQ(target->copies, 1);
  target->hasClient = false;
  layer->press(35, mask);
  EXPECT_EQ(events, std::vector<std::string>{"beep"});
  // The target still has no client, yet there is no second beep: a pad with the keyboard is asked
  // before the target.
  padLoadedAndKey = true;
  layer->press(35, mask);
  // Pad and preview both claim the keyboard now, and only the preview copies, so it comes first.
  previewIsKey = true;
  layer->press(35, mask);
  EXPECT_EQ(events, (std::vector<std::string>{"beep", "pad picture", "preview copy"}));
  // With no active controller (and nothing else with the keyboard) nothing happens.
  previewIsKey = padLoadedAndKey = false;
  // No apply() follows, so press() itself must cope with having no target. That is silent, unlike
  // a target without a client, which beeps.
  PictureKeys::setActive({});
  PictureKeys::press();
  EXPECT_EQ(events.size(), 3u);
}

// The keyboard's layout changes while the program runs (from the US layout, whose right Alt key
// is a second Alt, to one where it is AltGr, and back): the pad key follows the standard of each
// keyboard unless the user recorded one, and every hot key is taken again for the new keys.
TEST_F(HotKeysTest, TheHotKeysFollowTheKeyboard) {
  std::optional<std::string> storedPad;  // the store's value: absent until the user records one
  // Combines the stored value with the current keyboard's standard at each call, so the answer
  // changes with the layout while storedPad is empty.
  HotKeyHooks::current().shortcut = [&](Shortcut s) {
    return s == Shortcut::pad ? s.combo(storedPad) : shortcuts[s];
  };
  const KeyCombo controlOptionSpace(49, {KeyState::control, KeyState::option});
  layer->setRightAltIsAlt(true);  // the layout before start-up
  HotKeys::followKeyboard();
  EXPECT_EQ(Shortcut::keyboard(), AltGr::secondAlt);
  PadKey::apply();
  auto target = std::make_shared<Target>();
  PictureKeys::setActive(target);
  PictureKeys::apply();
  EXPECT_EQ(registeredFor(controlOptionSpace), 1);

  const int registrations = layer->registrations();
  // No apply() here: the layout change itself makes the pad key and both picture keys register
  // again, which gives the 3 below.
  layer->setRightAltIsAlt(false);
  EXPECT_EQ(registeredFor(controlOptionSpace), 0);
  EXPECT_EQ(registeredFor(KeyCombo::optionSpace), 1);
  EXPECT_EQ(registeredFor(controlShiftP), 1);
  EXPECT_EQ(layer->registrations(), registrations + 3) << "each hot key taken again";
  EXPECT_EQ(layer->registered().size(), 3u);
  // The pad's action survives the new registration and answers to the new combination.
  EXPECT_TRUE(layer->press(49, optionMask));
  EXPECT_EQ(events, std::vector<std::string>{"show pad"});

  // A pad shortcut the user recorded stays whatever the keyboard.
  storedPad = "49:8";
  // With nothing stored, this layout gave Ctrl+AltGr+Space above; the stored value keeps
  // AltGr+Space.
  layer->setRightAltIsAlt(true);
  EXPECT_EQ(registeredFor(KeyCombo::optionSpace), 1);
  EXPECT_EQ(registeredFor(controlOptionSpace), 0);
  // The keyboard kind is static and was left at secondAlt; other tests count on AltGr+Space as the
  // standard pad key.
  Shortcut::setKeyboard(AltGr::ownKey);
}

}  // namespace
}  // namespace kavor

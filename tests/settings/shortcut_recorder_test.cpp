// Recording a shortcut from key presses: refusals, taken combinations, Escape, the buttons
// of a row, and the global hot keys held off while a recording runs.
#include "settings/shortcut_recorder.h"

#include <gtest/gtest.h>

#include "settings_fixture.h"

namespace kavor {
namespace {

constexpr uint16_t keyA = 0, keyEscape = 53, keyF5 = 96, keySpace = 49;
const KeyState none{};

// Puts a real model and recorder on a sandboxed store and hot-key layer. Members are built in the
// order declared and destroyed in reverse, so the sandbox outlives the model, and the model exists
// before the recorder that is built on it.
class ShortcutRecorderTest : public ::testing::Test {
 protected:
  // The body runs once all members are built, so the hooks can capture `this` and reach the model.
  // They look the state up when called, which is why a test can set `padLoaded` later and still be
  // heard.
  ShortcutRecorderTest() {
    HotKeyHooks::current().recording = [this] { return model.recording().has_value(); };
    HotKeyHooks::current().refreshSettings = [this] { model.refresh(); };
    SettingsHooks::current().padIsLoaded = [this] { return padLoaded; };
    SettingsHooks::current().padRelabel = [this] { ++padRelabels; };
    PictureKeys::setActive(target);
    PadKey::apply();
    PictureKeys::apply();
  }
  std::string text(Interface::Text t) { return Interface::string(t, Interface::Language::mn); }
  // Counts what the sandbox's layer holds right now: the tests expect 3 normally, 2 with one
  // shortcut turned off and 0 during a recording.
  size_t registeredKeys() const { return sandbox.layer->registered().size(); }

  struct Target : PictureKeyTarget {
    bool copyPictureOfCurrentClient() override { return true; }
  };
  testing::SettingsSandbox sandbox;
  SettingsModel model;
  ShortcutRecorder recorder{model};
  std::shared_ptr<Target> target = std::make_shared<Target>();
  bool padLoaded = false;
  int padRelabels = 0;
};

// Runs every row against the same store without a reset, so a combination accepted in one row is
// the starting point of the next. The order matters for the check after the loop, which relies on
// the option-escape row being last.
TEST_F(ShortcutRecorderTest, KeyPressesAreJudgedAsTheyComeAndRecordingGoesOnAfterARefusal) {
  const std::string needsModifier = text(Interface::Text::shortcutNeedsModifier);
  const std::string appKey = text(Interface::Text::shortcutAppKey);
  // Taken from the role rather than spelled out, so the row for the taken combination follows the
  // standard if that changes.
  const KeyCombo picture = Shortcut(Shortcut::picture).standard();
  struct Case {
    const char* what;
    uint16_t key;
    KeyState state;
    std::optional<std::string> problem;  // none: accepted
  };
  // The pad's own combination is accepted because the pad itself is being recorded; a combination
  // counts as taken only when another role holds it. Escape with option is an ordinary
  // combination, while shift alone is not enough of a modifier, even with Escape.
  const Case cases[] = {
      {"a letter alone", keyA, none, needsModifier},
      {"shift and a letter", keyA, KeyState::shift, needsModifier},
      {"caps lock and a letter", keyA, KeyState::capsLock, needsModifier},
      {"shift-escape", keyEscape, KeyState::shift, needsModifier},
      {"command and a letter", keyA, KeyState::command, appKey},
      {"command-shift and a letter", keyA, {KeyState::command, KeyState::shift}, appKey},
      {"the picture shortcut", picture.keyCode, picture.state,
       Interface::string(Interface::Text::shortcutIsPicture, Interface::Language::mn, ShortcutRecorder::display(picture, Interface::Language::mn))},
      {"the pad's own combination", keySpace, KeyState::option, std::nullopt},
      {"F5 alone", keyF5, none, std::nullopt},
      {"option-escape with caps lock", keyEscape, {KeyState::option, KeyState::capsLock}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.clicked(Shortcut::pad);
    // Stops the test here if the click did not start a recording, since the checks below would
    // mean nothing.
    ASSERT_EQ(model.recording(), Shortcut::pad);
    EXPECT_EQ(registeredKeys(), 0u) << "every hot key is off while recording";
    EXPECT_EQ(recorder.title(Shortcut::pad), text(Interface::Text::recording));
    EXPECT_FALSE(recorder.showsClear(Shortcut::pad));
    // Read anew for each row, because accepted rows change the stored combination.
    const auto before = Store::shortcut(Shortcut::pad);
    // True for refused presses too: while a recording runs the recorder consumes the key and does
    // not pass it on.
    EXPECT_TRUE(recorder.key(c.key, c.state));
    if (c.problem) {
      EXPECT_EQ(model.recordingProblem(), c.problem);
      EXPECT_EQ(model.recording(), Shortcut::pad);
      EXPECT_EQ(Store::shortcut(Shortcut::pad), before);
      // A refusal leaves the recording running. Without this stop the next row's click on the same
      // field would end the recording instead of starting one.
      recorder.stop();
    } else {
      // Built from the state as pressed, so in the last row caps lock is still in it. The check
      // after the loop builds the same combination without caps lock, and both must equal what was
      // stored.
      const KeyCombo stored(c.key, c.state);
      EXPECT_EQ(Store::shortcut(Shortcut::pad), stored);
      EXPECT_EQ(model.shortcuts()[Shortcut::pad], stored);
      EXPECT_FALSE(model.recording());
      EXPECT_FALSE(model.recordingProblem());
      EXPECT_EQ(recorder.title(Shortcut::pad), ShortcutRecorder::display(stored, Store::language()));
    }
    // Holds for both branches, since by here the recording has ended either by acceptance or by
    // `stop`.
    EXPECT_EQ(registeredKeys(), 3u) << "the hot keys are back";
  }
  // Caps lock never became part of a stored combination.
  EXPECT_EQ(Store::shortcut(Shortcut::pad), KeyCombo(keyEscape, KeyState::option));
}

TEST_F(ShortcutRecorderTest, EscapeEndsRecordingAndKeepsTheCombination) {
  recorder.clicked(Shortcut::picture);
  // Provokes a refusal first, so that there is a problem for Escape to clear.
  recorder.key(keyA, none);
  ASSERT_TRUE(model.recordingProblem());
  // Caps lock does not count as a modifier here, so this is still the plain Escape that cancels.
  EXPECT_TRUE(recorder.key(keyEscape, KeyState::capsLock));
  EXPECT_FALSE(model.recording());
  EXPECT_FALSE(model.recordingProblem());
  // Nothing was stored before in this test, so keeping the combination means the standard one is
  // still in force.
  EXPECT_EQ(Store::shortcut(Shortcut::picture), Shortcut(Shortcut::picture).standard());
  // Without a recording, keys pass on.
  EXPECT_FALSE(recorder.key(keyA, KeyState::control));
}

TEST_F(ShortcutRecorderTest, RecordingAPictureRoleRefusesThePadCombination) {
  recorder.clicked(Shortcut::picture);
  // The pad still has its standard combination here, which the message shows as AltGr+Space.
  recorder.key(keySpace, KeyState::option);
  EXPECT_EQ(model.recordingProblem(),
            Interface::string(Interface::Text::shortcutIsPad, Interface::Language::mn, "AltGr+Space"));
}

TEST_F(ShortcutRecorderTest, ClicksToggleAndMoveTheRecording) {
  // Set before the click, because the hook reads it when asked whether there is a pad to relabel.
  padLoaded = true;
  recorder.clicked(Shortcut::pad);
  // Only asks that a relabel happened; the exact number is left open.
  EXPECT_GT(padRelabels, 0) << "the pad's tooltip names the shortcuts in force";
  // A press on the picture row's field ends the pad's recording, its click starts the picture's.
  recorder.mouseDown(Shortcut::picture);
  EXPECT_FALSE(model.recording());
  recorder.clicked(Shortcut::picture);
  EXPECT_EQ(model.recording(), Shortcut::picture);
  // A press on its own field keeps it; the click then ends it.
  recorder.mouseDown(Shortcut::picture);
  // A real click arrives as `mouseDown` and then `clicked`. If the press ended the recording on
  // its own field, the click after it would start a new one and the field could never be switched
  // off.
  EXPECT_EQ(model.recording(), Shortcut::picture);
  recorder.clicked(Shortcut::picture);
  EXPECT_FALSE(model.recording());
  // A press anywhere else ends it.
  recorder.clicked(Shortcut::secondPicture);
  // No role means that the press landed outside every shortcut field.
  recorder.mouseDown(std::nullopt);
  EXPECT_FALSE(model.recording());
}

TEST_F(ShortcutRecorderTest, TheStandardAndClearButtons) {
  const Shortcut role = Shortcut::secondPicture;
  // The standard combination is in force at the start, so there is nothing to go back to, but
  // there is something to clear.
  EXPECT_FALSE(recorder.showsStandard(role));
  EXPECT_TRUE(recorder.showsClear(role));

  recorder.turnOff(role);
  EXPECT_EQ(Store::shortcut(role), std::nullopt);
  EXPECT_EQ(recorder.title(role), text(Interface::Text::shortcutNone));
  EXPECT_FALSE(recorder.showsClear(role));
  EXPECT_TRUE(recorder.showsStandard(role));
  // One of the three hot keys is gone with its shortcut turned off.
  EXPECT_EQ(registeredKeys(), 2u);

  recorder.clicked(role);
  // Pressed in the middle of a recording, the button both ends it and stores the standard.
  recorder.useStandard(role);
  EXPECT_FALSE(model.recording());
  EXPECT_EQ(Store::shortcut(role), role.standard());
  // A standard combination is kept as the absence of the key, so a role that was turned off must
  // have its entry removed, not overwritten.
  EXPECT_FALSE(UserDefaults::standard().object(std::string(role.defaultsKey())).has_value())
      << "the standard combination removes the stored key";
  EXPECT_FALSE(recorder.showsStandard(role));
  EXPECT_EQ(recorder.standardTitle(Shortcut::pad),
            Interface::string(Interface::Text::useStandardShortcut, Interface::Language::mn, "AltGr+Space"));
  EXPECT_EQ(registeredKeys(), 3u);

  // Recording the standard combination again takes the standard button away too.
  recorder.clicked(role);
  const KeyCombo other(keyF5, KeyState::control);
  recorder.key(other.keyCode, other.state);
  EXPECT_TRUE(recorder.showsStandard(role));
  recorder.clicked(role);
  // Typing the standard combination has to end in the same state as pressing the button: no stored
  // key and no standard button.
  recorder.key(role.standard().keyCode, role.standard().state);
  EXPECT_FALSE(recorder.showsStandard(role));
  EXPECT_FALSE(UserDefaults::standard().object(std::string(role.defaultsKey())).has_value());
}

}  // namespace
}  // namespace kavor

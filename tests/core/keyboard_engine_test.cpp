/*
 * Drives the keyboard's layer logic key by key and checks the effects it returns and the layer it
 * ends on. A key reaches the engine in two ways: press() has no time, while beginHold() and
 * endHold() frame a touch that starts at a given time. A layer key switches when the hold begins,
 * text is typed when it ends, and typing during a hold sends the engine back to the hold's origin.
 * Two quick timed taps on a layer key lock its layer if that layer has a returnsTo.
 */
#include "core/layouts/keyboard_engine.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

using Effect = KeyboardEngine::Effect;
using Effects = std::vector<Effect>;

// "main" is the initial layer; "shift" is one-shot (back to "main" after a letter or a
// space); "numbers" goes back to "main" only after a space.
constexpr const char* kLayout = R"({
  "id": "kavor", "version": 1, "name": {}, "script": "Mong", "initialLayer": "main",
  "layers": [
    {"id": "main", "rows": [[{"text": "a"}, {"action": "layer", "to": "shift"}, {"action": "layer", "to": "numbers"}]]},
    {"id": "shift", "returnsTo": "main", "spaceReturnsTo": "main",
     "rows": [[{"text": "A"}, {"action": "layer", "to": "shift"}, {"action": "layer", "to": "numbers"}]]},
    {"id": "numbers", "spaceReturnsTo": "main",
     "rows": [[{"text": "1"}, {"action": "layer", "to": "main"}, {"action": "layer", "to": "numbers"}]]}
  ]
})";

Key textKey(const std::string& text) {
  Key k;
  k.text = text;
  return k;
}
Key actionKey(Key::Action action) {
  Key k;
  k.action = action;
  return k;
}
// A layer action without a target does nothing, so the target is part of the key here.
Key layerKey(const std::string& to) {
  Key k = actionKey(Key::Action::layer);
  k.to = to;
  return k;
}

// The engine takes any key it is handed, on the layout or not: kLayout has no "b" and no space
// key.
const Key letter = textKey("a");
const Key secondLetter = textKey("b");
const Key space = actionKey(Key::Action::space);
const Key shiftKey = layerKey("shift");
const Key numbersKey = layerKey("numbers");
const Key mainKey = layerKey("main");

class KeyboardEngineTest : public ::testing::Test {
 protected:
  KeyboardEngineTest() : engine(load()) {}
  // Static, so that the constructor can call it before the engine exists and tests can build
  // further engines with no taps behind them.
  static Layout load() {
    Layout layout = LayoutStore::decode(kLayout);
    layout.validate();
    return layout;
  }
  // A timed tap: the key goes down at `time` and comes up on itself.
  Effects tap(const Key& key, double time) {
    // For a layer key the switch, or the lock on a second tap, happens here; the release on the
    // same key then adds no effect.
    auto hold = engine.beginHold(key, time);
    return engine.endHold(hold, key);
  }
  // Compares both the stored layer name and the layer it resolves to. They agree on a valid layout
  // but can differ when the name is unknown, as a later test shows.
  void expectState(const std::string& layer, bool locked) {
    EXPECT_EQ(engine.layerID(), layer);
    EXPECT_EQ(engine.layer().id, layer);
    EXPECT_EQ(engine.isLocked(), locked);
  }
  KeyboardEngine engine;
};

using KeyboardEngineState = KeyboardEngineTest;

TEST_F(KeyboardEngineTest, StartsOnTheInitialLayer) {
  expectState("main", false);
  EXPECT_EQ(engine.layout().id, "kavor");
}

TEST_F(KeyboardEngineTest, EffectsOfEachKind) {
  // A key with both text and an action types its text, and the action is ignored.
  Key textAndDelete = textKey("x");
  textAndDelete.action = Key::Action::deleteKey;
  const std::vector<std::pair<Key, Effects>> cases = {
      {letter, {Effect::insert("a")}},
      {textAndDelete, {Effect::insert("x")}},
      {actionKey(Key::Action::deleteKey), {Effect::deleteBackward()}},
      {space, {Effect::insert(" ")}},
      {actionKey(Key::Action::returnKey), {Effect::insert("\n")}},
      {actionKey(Key::Action::globe), {Effect::nextInputMode()}},
      {actionKey(Key::Action::nextForm), {}},
      {actionKey(Key::Action::emoji), {}},
      {Key{}, {}},
      {actionKey(Key::Action::layer), {}},
  };
  // One engine takes the keys in turn. The main layer has neither returnsTo nor spaceReturnsTo, so
  // even the letter and the space must leave it in place.
  for (const auto& [key, effects] : cases) {
    EXPECT_EQ(engine.press(key), effects);
    expectState("main", false);
  }
}

TEST_F(KeyboardEngineTest, DeleteReturnAndGlobeKeepAOneShotLayer) {
  engine.press(shiftKey);
  // None of these counts as a letter or a space, so the one-shot return stays pending through all
  // four.
  for (Key::Action a : {Key::Action::deleteKey, Key::Action::returnKey, Key::Action::globe, Key::Action::nextForm}) {
    engine.press(actionKey(a));
    expectState("shift", false);
  }
}

// KeyboardEngineState is another name for the same fixture, which gives these tests a suite name
// of their own.
TEST_F(KeyboardEngineState, LettersFollowReturnsTo) {
  engine.press(shiftKey);
  expectState("shift", false);
  EXPECT_EQ(engine.press(letter), Effects{Effect::insert("a")});
  expectState("main", false);
  engine.press(numbersKey);
  engine.press(letter);
  expectState("numbers", false);  // no returnsTo: stays
  EXPECT_EQ(engine.press(space), Effects{Effect::insert(" ")});
  expectState("main", false);
}

TEST_F(KeyboardEngineState, TheKeyOfTheLayerShownTogglesBackOnlyWithAReturn) {
  engine.press(shiftKey);
  engine.press(shiftKey);
  expectState("main", false);
  engine.press(numbersKey);
  // The numbers layer has only a spaceReturnsTo, which does not serve its own key, so the second
  // press leaves it shown.
  engine.press(numbersKey);
  expectState("numbers", false);
  engine.press(mainKey);
  expectState("main", false);
  engine.press(mainKey);
  expectState("main", false);
}

TEST_F(KeyboardEngineState, DoubleTapWithinTheWindowLocks) {
  struct Case {
    double first, second;
    bool locks;
  };
  // The window is 0.3 with the limit included: a gap of 0.3 locks and 0.31 does not. The pair at
  // 10 shows that the gap counts, not the absolute time.
  for (const Case& c : {Case{0, 0.3, true}, Case{0, 0.31, false}, Case{10, 10.05, true}}) {
    KeyboardEngine e(load());
    auto h = e.beginHold(shiftKey, c.first);
    EXPECT_TRUE(e.endHold(h, shiftKey).empty());
    EXPECT_EQ(e.layerID(), "shift");
    h = e.beginHold(shiftKey, c.second);
    e.endHold(h, shiftKey);
    // Too slow: the second tap is the key of the layer shown and toggles back.
    EXPECT_EQ(e.layerID(), c.locks ? "shift" : "main") << c.first << " " << c.second;
    EXPECT_EQ(e.isLocked(), c.locks) << c.first << " " << c.second;
  }
}

TEST_F(KeyboardEngineState, LockedLayerKeepsLettersUntilASpace) {
  tap(shiftKey, 0);
  tap(shiftKey, 0.2);
  expectState("shift", true);
  EXPECT_EQ(engine.press(letter), Effects{Effect::insert("a")});
  EXPECT_EQ(engine.press(secondLetter), Effects{Effect::insert("b")});
  expectState("shift", true);
  // The lock holds back returnsTo but not spaceReturnsTo, so a space both unlocks and goes to
  // main.
  EXPECT_EQ(engine.press(space), Effects{Effect::insert(" ")});
  expectState("main", false);
}

TEST_F(KeyboardEngineState, LayerKeyOnALockedLayerSwitchesAndUnlocks) {
  tap(shiftKey, 0);
  tap(shiftKey, 0.1);
  // The lock belongs to the layer shown and does not carry over to the next one.
  engine.press(numbersKey);
  expectState("numbers", false);

  KeyboardEngine again(load());
  auto h = again.beginHold(shiftKey, 0);
  again.endHold(h, shiftKey);
  h = again.beginHold(shiftKey, 0.1);
  again.endHold(h, shiftKey);
  ASSERT_TRUE(again.isLocked());
  again.press(shiftKey);  // the key of the locked layer toggles back
  EXPECT_EQ(again.layerID(), "main");
  EXPECT_FALSE(again.isLocked());
}

TEST_F(KeyboardEngineState, ThirdTimedTapDoesNotLockAgain) {
  tap(shiftKey, 0);
  tap(shiftKey, 0.1);
  expectState("shift", true);
  tap(shiftKey, 0.2);  // the lock forgot the last tap: a single tap on the shown layer's key
  expectState("main", false);
}

TEST_F(KeyboardEngineState, UntimedPressOrAnotherTargetBreaksADoubleTap) {
  tap(shiftKey, 0);
  engine.press(shiftKey);  // back to main, and the timed tap is forgotten
  expectState("main", false);
  // Only 0.1 after the first timed tap, which would lock if that tap were still remembered.
  // Instead it is a first tap again and just switches from main to shift.
  tap(shiftKey, 0.1);
  expectState("shift", false);

  KeyboardEngine other(load());
  auto h = other.beginHold(shiftKey, 0);
  other.endHold(h, shiftKey);
  // The tap on another layer's key takes the place of the remembered one, so the shift tap at 0.1
  // has no partner although 0 is well within the window.
  h = other.beginHold(numbersKey, 0.05);
  other.endHold(h, numbersKey);
  h = other.beginHold(shiftKey, 0.1);
  other.endHold(h, shiftKey);
  EXPECT_EQ(other.layerID(), "shift");
  EXPECT_FALSE(other.isLocked());
}

// A lock suspends a return after letters, and neither of these layers has one, so quick taps at a
// gap of 0.1 change nothing.
TEST_F(KeyboardEngineState, DoubleTapOnALayerWithoutReturnNeverLocks) {
  tap(numbersKey, 0);
  tap(numbersKey, 0.1);
  expectState("numbers", false);
  tap(mainKey, 0.2);
  tap(mainKey, 0.3);
  expectState("main", false);
}

// The origin is the layer to go back to if something is typed before the release. The engine must
// note the typing itself, since press() is not given the hold.
TEST_F(KeyboardEngineState, HoldWhileTypingGoesBackToTheOrigin) {
  const auto hold = engine.beginHold(shiftKey, 0);
  EXPECT_EQ(hold.origin, "main");
  expectState("shift", false);
  EXPECT_EQ(engine.press(letter), Effects{Effect::insert("a")});
  EXPECT_EQ(engine.press(space), Effects{Effect::insert(" ")});  // no spaceReturnsTo while holding
  // Still on shift after a letter and a space, both of which would lead back to main outside a
  // hold.
  EXPECT_EQ(engine.press(secondLetter), Effects{Effect::insert("b")});
  expectState("shift", false);
  EXPECT_EQ(engine.endHold(hold, std::nullopt), Effects{});
  expectState("main", false);
}

TEST_F(KeyboardEngineState, SlideReleaseOnALetterTypesItOnce) {
  // Starting from numbers tells the two ways back apart: the origin is "numbers", while shift's
  // returnsTo is "main". The release must follow the origin.
  engine.press(numbersKey);
  const auto hold = engine.beginHold(shiftKey, 0);
  EXPECT_EQ(hold.origin, "numbers");
  EXPECT_EQ(engine.endHold(hold, letter), Effects{Effect::insert("a")});
  expectState("numbers", false);
}

TEST_F(KeyboardEngineState, SlideReleaseOnASpaceCountsAsTyped) {
  const auto hold = engine.beginHold(shiftKey, 0);
  EXPECT_EQ(engine.endHold(hold, space), Effects{Effect::insert(" ")});
  expectState("main", false);
}

// With nothing typed the origin is not used, and the hold ends like a plain tap on the key.
TEST_F(KeyboardEngineState, ReleaseWithoutTypingKeepsTheNewLayer) {
  auto hold = engine.beginHold(shiftKey, 0);
  EXPECT_EQ(engine.endHold(hold, std::nullopt), Effects{});
  expectState("shift", false);
  engine.press(letter);  // a one-shot layer as after a tap
  expectState("main", false);
}

// Lifting on a layer key neither presses it nor counts as typing, so the engine shows neither
// numbers nor the origin, main.
TEST_F(KeyboardEngineState, SlideReleaseOnAnotherLayerKeyDoesNothing) {
  auto hold = engine.beginHold(shiftKey, 0);
  EXPECT_EQ(engine.endHold(hold, numbersKey), Effects{});
  expectState("shift", false);
}

// A press() of the letter would go on to main. Here the origin is shift itself, and the engine is
// still there after the release.
TEST_F(KeyboardEngineState, HoldingALetterDoesNotFollowReturnsTo) {
  engine.press(shiftKey);
  const auto hold = engine.beginHold(letter, 0);
  EXPECT_EQ(hold.origin, "shift");
  EXPECT_EQ(engine.endHold(hold, letter), Effects{Effect::insert("a")});
  expectState("shift", false);
}

// The origin is not always the layer shown before the touch. The key toggles shift back to main,
// so main becomes the origin; going back to shift on release would undo the toggle.
TEST_F(KeyboardEngineState, HoldingTheShownLayersKeyReturnsToWhereItLeads) {
  engine.press(shiftKey);
  const auto hold = engine.beginHold(shiftKey, 5);  // toggles back to main
  EXPECT_EQ(hold.origin, "main");
  expectState("main", false);
  engine.press(letter);
  engine.endHold(hold, std::nullopt);
  expectState("main", false);
}

TEST_F(KeyboardEngineState, HoldThatBeginsWithADoubleTapStaysLocked) {
  tap(shiftKey, 0);
  // The second tap locks as soon as it goes down, without waiting for the release. The origin is
  // then the locked layer itself, so typing and letting go leaves both layer and lock as they are.
  const auto hold = engine.beginHold(shiftKey, 0.2);
  EXPECT_EQ(hold.origin, "shift");
  expectState("shift", true);
  EXPECT_EQ(engine.press(letter), Effects{Effect::insert("a")});
  EXPECT_EQ(engine.endHold(hold, std::nullopt), Effects{});
  expectState("shift", true);
}

TEST_F(KeyboardEngineState, TypingInAHoldFromALockedLayerIsFollowedByOrigin) {
  tap(shiftKey, 0);
  tap(shiftKey, 0.1);
  ASSERT_TRUE(engine.isLocked());
  // Holding another layer's key unlocks; typing during it brings the shift layer back.
  const auto hold = engine.beginHold(numbersKey, 1);
  expectState("numbers", false);
  engine.press(letter);
  engine.endHold(hold, std::nullopt);
  // The layer comes back but its lock does not, so the next letter would follow returnsTo.
  expectState("shift", false);
}

TEST(KeyboardEngine, UnknownLayerStandsForTheFirstLayer) {
  Layout layout = LayoutStore::decode(kLayout);
  // With shift in front, the fallback layer has both kinds of return, and following them to "main"
  // proves that its rules are applied and not just its rows shown.
  std::swap(layout.layers[0], layout.layers[1]);  // "shift" first
  // Set after decoding and not validated, unlike the layout from the fixture's load().
  layout.initialLayer = "nowhere";
  KeyboardEngine engine(layout);
  EXPECT_EQ(engine.layerID(), "nowhere");
  EXPECT_EQ(engine.layer().id, "shift");
  engine.press(textKey("a"));  // follows the first layer's returnsTo
  EXPECT_EQ(engine.layerID(), "main");

  KeyboardEngine spaced(layout);
  spaced.press(actionKey(Key::Action::space));
  EXPECT_EQ(spaced.layerID(), "main");

  // With no layers at all there is no first one to stand in, so layer() must still give something
  // with empty rows, and text is typed without any switch.
  Layout empty = layout;
  empty.layers.clear();
  KeyboardEngine bare(empty);
  EXPECT_TRUE(bare.layer().rows.empty());
  EXPECT_EQ(bare.press(textKey("a")), Effects{Effect::insert("a")});
  EXPECT_EQ(bare.layerID(), "nowhere");
}

TEST(KeyboardEngine, RunsOnAShippedLayout) {
  const Layout layout = LayoutStore().load(LayoutID::kavor, true);
  KeyboardEngine engine(layout);
  EXPECT_EQ(engine.layerID(), layout.initialLayer);
  // Find the layer key on the first layer and a letter on the layer it leads to.
  const Key* toLayer = nullptr;
  // Takes the first layer key whose target has a returnsTo, because the end of the test follows
  // that return. The lookup is dereferenced unchecked and so counts on each target being a layer
  // of the layout.
  for (const auto& row : engine.layer().rows)
    for (const Key& k : row)
      if (!toLayer && k.action == Key::Action::layer && k.to && layout.layer(*k.to)->returnsTo) toLayer = &k;
  ASSERT_NE(toLayer, nullptr);
  // Copied because the pointer leads into the layer shown now, and the press below changes layers.
  const Key key = *toLayer;
  engine.press(key);
  ASSERT_EQ(engine.layerID(), *key.to);
  // Read before it is pressed, since layer() is a different layer afterwards. The first key of the
  // first row has to carry text, or no return would follow.
  const Key typed = engine.layer().rows.at(0).at(0);
  ASSERT_TRUE(typed.text);
  EXPECT_EQ(engine.press(typed), Effects{Effect::insert(*typed.text)});
  EXPECT_EQ(engine.layerID(), *layout.layer(*key.to)->returnsTo);
}

}  // namespace
}  // namespace kavor

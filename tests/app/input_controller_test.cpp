// The input controller over the fake client: the key road, plain typing, the client rules,
// activation and the commands the client sends, with the built-in language data.
#include "app/front_end/input_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/store/store.h"
#include "app_test_support.h"
#include "platform/system/bundle.h"
#include "platform/text/text.h"
#include "support/fake_client.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using testing::kavorKeys;
using testing::keyDown;
using testing::RecordingFrontEnd;
using testing::script;
using testing::typeUs;
using F = KeyEvent::ModifierFlags;

class InputControllerTest : public ::testing::Test {
 protected:
  InputControllerTest() { Store::resetForTesting(); }
  ~InputControllerTest() override { Store::resetForTesting(); }

  void type(const std::string& transliterated) { typeUs(controller, client, frontEnd, kavorKeys(transliterated)); }
  bool press(uint16_t code, uint64_t flags = 0) {
    KeyEvent e = keyDown(code, flags);
    return controller.handle(&e, &client);
  }

  TempHome home;
  RecordingFrontEnd frontEnd;
  KavorInputController controller{frontEnd};
  FakeClient client;
};

TEST_F(InputControllerTest, TypesASentenceWithAJoinedSuffixAndAFinishedWord) {
  type("minu ger tU sara ");
  // "tU" after "ger " joins it with the vowel separator; "sara" is finished as "sar-a".
  EXPECT_EQ(client.text(), script("minu ger-tU sar-a "));
  EXPECT_EQ(controller.markedText(), "");
  EXPECT_FALSE(client.marked());
  EXPECT_GE(frontEnd.stableMarks, 1);
}

TEST_F(InputControllerTest, AWordBeingTypedIsMarkedTextWithCandidates) {
  type("bagsi");
  EXPECT_EQ(client.markedText(), script("bagsi"));
  EXPECT_EQ(controller.markedText(), script("bagsi"));
  ASSERT_TRUE(frontEnd.shown.has_value());
  ASSERT_FALSE(frontEnd.shown->texts.empty());
  // A pick comes back through the panel's handler and goes to the client.
  const std::string before = client.text();
  frontEnd.pick(0);
  frontEnd.runQueued();
  EXPECT_NE(client.text(), before);
}

TEST_F(InputControllerTest, TheInputModeChoosesTheLayout) {
  struct Case {
    const char* source;
    KeyLayout layout;
    const char* typed;  // by the key "q"
  };
  for (const Case& c : {Case{"zz.tesk.inputmethod.kavor.mns", KeyLayout::mns, "\u1825"},
                        Case{"zz.tesk.inputmethod.kavor.virora", KeyLayout::kavor, "\u1823"},
                        Case{"zz.tesk.inputmethod.kavor.change", KeyLayout::kavor, "\u1823"}}) {
    SCOPED_TRACE(c.source);
    frontEnd.inputSource = c.source;
    controller.activateServer(&client);
    EXPECT_EQ(Store::layout(), c.layout);
    client.setText("");
    press(testing::usKey('q'));
    EXPECT_EQ(client.markedText(), c.typed);
    controller.cancelComposition();
  }
  // Another input source leaves the stored layout alone; an input mode set on the client sets it.
  frontEnd.inputSource = "com.example.other";
  controller.activateServer(&client);
  EXPECT_EQ(Store::layout(), KeyLayout::kavor);
  controller.setInputMode("zz.tesk.inputmethod.kavor.mns");
  EXPECT_EQ(Store::layout(), KeyLayout::mns);
}

TEST_F(InputControllerTest, KeysWithCommandOrControlPass) {
  for (uint64_t flags : {F::command, F::control, F::command | F::shift, F::control | F::option | F::shift}) {
    client.clearLog();
    EXPECT_FALSE(press(testing::usKey('m'), flags)) << flags;
    EXPECT_TRUE(client.edits().empty()) << flags;
  }
}

TEST_F(InputControllerTest, EveryModifierCombinationKeepsTheClientConsistent) {
  // Each of the 2^8 combinations of the flag bits, on a letter, a digit and the space bar.
  for (uint64_t bits = 0; bits < 256; ++bits) {
    const uint64_t flags = bits << 16;
    for (char c : {'m', '1', ' '}) press(testing::usKey(c), flags);
    frontEnd.runQueued();
  }
  controller.commitAll(&client);
  EXPECT_FALSE(client.marked());
  EXPECT_TRUE(isValidUtf8(client.text()));
}

TEST_F(InputControllerTest, AMouseDownCommitsAndIsNotUsed) {
  type("bagsi");
  ASSERT_TRUE(client.marked());
  EXPECT_FALSE(controller.mouseDown(&client));
  EXPECT_FALSE(client.marked());
  EXPECT_EQ(client.text(), script("bagsi"));
  EXPECT_FALSE(frontEnd.shown.has_value());
}

TEST_F(InputControllerTest, SecureInputAndTerminalsTypePlainly) {
  frontEnd.secure = true;
  type("bagsi");
  EXPECT_FALSE(client.marked());
  EXPECT_EQ(client.text(), script("bagsi"));

  frontEnd.secure = false;
  client.setText("");
  client.setBundleIdentifier("gnome-terminal-server");
  type("bagsi");
  EXPECT_FALSE(client.marked());
  EXPECT_EQ(client.text(), script("bagsi"));
  // Option with a key the layout gives no text reaches the terminal; one with text is typed.
  EXPECT_FALSE(press(testing::usKey('m'), F::option));
  EXPECT_TRUE(press(testing::usKey('1'), F::option));
}

TEST_F(InputControllerTest, AClientWithoutTextIsNeverRead) {
  client.setBundleIdentifier("soffice.bin");
  type("minu sara ");
  for (const auto& call : client.log()) EXPECT_NE(call.kind, FakeClient::Call::Kind::stringFromRange);
  EXPECT_EQ(client.text().substr(0, script("minu ").size()), script("minu "));
}

TEST_F(InputControllerTest, ChromiumClientsHoldTheLastWord) {
  client.setBundleIdentifier("chromium");
  type("minu ");
  // The word and its space stay marked until the next word settles them.
  EXPECT_TRUE(client.marked());
  EXPECT_EQ(client.text(), script("minu "));
  // A client that let the composition go: the next key starts afresh without a client call.
  client.dropMarkedText();
  client.clearLog();
  type("b");
  EXPECT_EQ(client.markedText(), script("b"));
}

TEST_F(InputControllerTest, ActivationDeactivationCommitAndCancel) {
  frontEnd.padNotice = "pad key taken";
  frontEnd.updateNotice = "updated";
  controller.activateServer(&client);
  EXPECT_EQ(frontEnd.notices, (std::vector<std::string>{"pad key taken", "updated"}));
  EXPECT_EQ(frontEnd.pictureKeys, &controller);

  type("bagsi");
  controller.commitComposition(&client);
  EXPECT_FALSE(client.marked());
  EXPECT_EQ(client.text(), script("bagsi"));

  type(" minu");
  controller.cancelComposition();
  EXPECT_EQ(controller.markedText(), "");
  EXPECT_FALSE(controller.composer()->isComposing());

  type(" sara ");
  controller.deactivateServer(&client);
  EXPECT_EQ(frontEnd.pictureKeys, nullptr);
  // Deactivation saves what was learned.
  ASSERT_TRUE(Store::supportFolder());
  EXPECT_TRUE(std::filesystem::exists(*Store::supportFolder() / "personal.txt"));
}

TEST_F(InputControllerTest, TheQueuedReplacementChecksTheClientIsUnchanged) {
  // "tU" typed after "ger " is joined to it when it ends: the marked "tU" is put in at once
  // and the joined text replaces both one main-queue turn later.
  for (bool userActs : {false, true}) {
    SCOPED_TRACE(userActs);
    client.setText("");
    frontEnd.runQueued();
    type("ger tU");
    const int queued = frontEnd.queuedWork;
    press(testing::usKey(' '));
    ASSERT_GT(frontEnd.queuedWork, queued);
    if (userActs) client.select(Utf16Range(0, 0));  // the user moved the caret meanwhile
    frontEnd.runQueued();
    if (userActs) {
      EXPECT_EQ(client.text(), script("ger tU"));
    } else {
      EXPECT_EQ(client.text(), script("ger-tU "));
    }
  }
}

// A client whose text changes as each call returns (the IBus edge) takes the replacement with
// the rest of the key's edits, and learns which marked text it is to keep if it ends the
// composition itself: the word being typed.
TEST_F(InputControllerTest, AClientThatTakesEditsAtOnceGetsTheReplacementWithTheKey) {
  struct AtOnceClient : FakeClient {
    bool takesEditsAtOnce() override { return true; }
    void setMarkedTextCommitsOnEnd(bool commits) override { commitsOnEnd = commits; }
    std::optional<bool> commitsOnEnd;
  } atOnce;
  typeUs(controller, atOnce, frontEnd, kavorKeys("ger tU"));
  EXPECT_EQ(atOnce.commitsOnEnd, true);
  const int queued = frontEnd.queuedWork;
  KeyEvent space = testing::keyDown(testing::usKey(' '));
  controller.handle(&space, &atOnce);
  EXPECT_EQ(frontEnd.queuedWork, queued);
  EXPECT_EQ(atOnce.text(), script("ger-tU "));
}

TEST_F(InputControllerTest, RangesOutsideTheTextAreReadSafely) {
  client.setText(script("minu ger"));
  for (Utf16Range r : {Utf16Range(std::numeric_limits<int64_t>::max() - 3, 10), Utf16Range(-5, 3),
                       Utf16Range(3, std::numeric_limits<int64_t>::max()), Utf16Range(1000000, 0)}) {
    client.setReportedRanges(r, r);
    type("ba ");
    frontEnd.runQueued();
  }
  client.setReportedRanges(std::nullopt, std::nullopt);
  controller.commitAll(&client);
  EXPECT_TRUE(isValidUtf8(client.text()));
}

// A client that hands out half of a surrogate pair.
class HalfPairClient : public FakeClient {
 public:
  using FakeClient::FakeClient;
  std::optional<Substring> stringFromRange(Utf16Range range) override {
    auto s = FakeClient::stringFromRange(range);
    if (s && !s->text.empty()) s->text[0] = u'\xDC00';
    return s;
  }
};

TEST_F(InputControllerTest, ALoneSurrogateFromTheClientIsDropped) {
  HalfPairClient odd(script("minu "));
  typeUs(controller, odd, frontEnd, kavorKeys("ger tU "));
  EXPECT_TRUE(isValidUtf8(odd.text()));
}

TEST_F(InputControllerTest, TheAnchorIgnoresCaretsThatCannotBePlaced) {
  client.setCaretRectangle(Rect(100, 200, 2, 18));
  EXPECT_EQ(controller.anchor(client).line, Rect(100, 200, 2, 18));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (Rect r : {Rect(0, 0, 2, 18), Rect(nan, 10, 2, 18), Rect(10, inf, 2, 18), Rect(1e300, 10, 2, 18),
                 Rect(10, 10, 2, -inf)}) {
    client.setCaretRectangle(r);
    EXPECT_EQ(controller.anchor(client).line, Rect(100, 200, 2, 18));
  }
  // A tall caret says horizontal text, kept when the next caret says nothing.
  EXPECT_EQ(controller.anchor(client).orientation, Placement::Orientation::horizontal);
}

TEST_F(InputControllerTest, WindowLevelsAreClampedBeforeARaise) {
  EXPECT_EQ(KavorInputController::safeLevel(std::nullopt), std::nullopt);
  EXPECT_EQ(KavorInputController::safeLevel(3), 3);
  EXPECT_EQ(KavorInputController::safeLevel(std::numeric_limits<int64_t>::max()), int64_t{1} << 30);
  EXPECT_EQ(KavorInputController::safeLevel(std::numeric_limits<int64_t>::min()), -(int64_t{1} << 30));
  client.setWindowLevel(std::numeric_limits<int64_t>::max());
  type("bag");
  ASSERT_TRUE(frontEnd.shown.has_value());
  EXPECT_EQ(frontEnd.shown->level, int64_t{1} << 30);
}

TEST_F(InputControllerTest, ThePictureShortcutComesFirst) {
  // Control, Shift and P (key code 35) is the standard picture shortcut.
  EXPECT_TRUE(press(35, F::control | F::shift));
  EXPECT_EQ(frontEnd.pictureCopies, 1);
  KeyEvent e = keyDown(35, F::control | F::shift);
  EXPECT_FALSE(controller.handle(&e, nullptr));
  EXPECT_EQ(frontEnd.pictureCopies, 1);
}

TEST(InputControllerWithoutResources, TypesPlainlyFromTheLayout) {
  TempHome home;
  Bundle::setMainForTesting(home.path());
  Store::resetForTesting();
  RecordingFrontEnd frontEnd;
  KavorInputController controller(frontEnd);
  FakeClient client;
  auto press = [&](uint16_t code, uint64_t flags = 0) {
    KeyEvent e = keyDown(code, flags);
    return controller.handle(&e, &client);
  };
  EXPECT_EQ(controller.composer(), nullptr);
  EXPECT_TRUE(press(testing::usKey('m')));
  EXPECT_TRUE(press(39));                       // the next-form key
  EXPECT_TRUE(press(testing::usKey('m'), F::option));  // no text: swallowed
  EXPECT_FALSE(press(testing::usKey('m'), F::command));
  EXPECT_FALSE(press(testing::usKey(' ')));
  EXPECT_EQ(client.text(), "\u182E\u180B");
  EXPECT_FALSE(client.marked());
  Bundle::setMainForTesting(std::nullopt);
  Store::resetForTesting();
}

}  // namespace
}  // namespace kavor

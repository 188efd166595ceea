// The running program's front end over the in-memory hot-key layer and the headless window
// layer: the pad key from start-up, the picture keys only while a client has Kavor active,
// the pad-key notice once, and the candidates in the server's own list instead of the panel
// where it is used.
#include "app/front_end/front_end_services.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "app/startup/app_services.h"
#include "app/startup/application.h"
#include "app/panels/candidate_panel.h"
#include "app/front_end/hot_keys.h"
#include "app/front_end/key_names.h"
#include "app/store/store.h"
#include "app_test_support.h"
#include "platform/input/fake_hot_keys.h"
#include "platform/windows/headless_windows.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

constexpr uint32_t option = HotKeyLayer::optionKey;
constexpr uint32_t controlShift = HotKeyLayer::controlKey | HotKeyLayer::shiftKey;

// What the edge would tell the client: here only the candidates of the server's list, when
// it is used.
struct ListOutput : PreeditClient::Output {
  explicit ListOutput(bool serverList = false) : serverList(serverList) {}
  void showPreedit(const std::string&, int64_t, bool) override {}
  void hidePreedit() override {}
  void commit(const std::string&) override {}
  void deleteSurrounding(int64_t, int64_t) override {}
  void showCandidateList(const std::vector<std::string>& texts, std::optional<size_t>) override { list = texts; }
  void hideCandidateList() override { list.clear(); }
  bool usesServerCandidateList() override { return serverList; }
  bool serverList;
  std::vector<std::string> list;
};

class FrontEndServicesTest : public ::testing::Test {
 protected:
  FrontEndServicesTest() {
    Store::resetForTesting();
    HotKeyLayer::setCurrent(layer);
    WindowLayer::setCurrent(windows);
    HotKeys::resetForTesting();
    PadKey::resetForTesting();
    PictureKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    FrontEndServices::install();
    testing::standInServices();
  }
  ~FrontEndServicesTest() override {
    FrontEndServices::setPictureKeysController(nullptr);
    HotKeys::resetForTesting();
    PadKey::resetForTesting();
    PictureKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    AppServices::shared() = AppServices();
    Store::resetForTesting();
  }
  // Runs the work the session queued on the main loop.
  static void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  TempHome home;
  std::shared_ptr<FakeHotKeyLayer> layer = std::make_shared<FakeHotKeyLayer>();
  // One layer for every test of the process: the shared panels keep the layer they were made with.
  static inline std::shared_ptr<HeadlessWindowLayer> windows = std::make_shared<HeadlessWindowLayer>();
};

TEST_F(FrontEndServicesTest, PadKeyFromStartUpAndPictureKeysWhileAClientHasKavorActive) {
  int padsOpened = 0;
  int pictures = 0;
  AppServices::shared().openPad = [&] { ++padsOpened; };
  AppServices::shared().copyPictureFrom = [&](KavorInputController&, InputClient&, bool) { ++pictures; };

  // Start-up: the pad key (standard ⌥Space) alone.
  AppServices::shared().applyPadKey();
  ASSERT_EQ(layer->registered().size(), 1u);
  EXPECT_EQ(layer->registered().begin()->second.keyCode, 49);
  EXPECT_EQ(layer->registered().begin()->second.modifiers, option);
  EXPECT_FALSE(layer->press(35, controlShift));
  EXPECT_TRUE(layer->press(49, option));
  EXPECT_EQ(padsOpened, 1);
  EXPECT_EQ(AppServices::shared().padMenuKey(), "AltGr+Space");
  EXPECT_EQ(FrontEndServices::padKeyNotice(), std::nullopt);

  // A client activates Kavor: the picture keys join; they copy that client's text.
  ListOutput output;
  PreeditClient client(output);
  ControllerSession session("kavor", client, [] {});
  session.focusIn();
  EXPECT_EQ(layer->registered().size(), 3u);
  EXPECT_EQ(FrontEndServices::pictureKeysController(), &session.controller());
  EXPECT_TRUE(layer->press(35, controlShift));
  EXPECT_EQ(pictures, 1);

  // It loses the focus: the picture keys go, the pad key stays.
  session.focusOut();
  EXPECT_EQ(layer->registered().size(), 1u);
  EXPECT_FALSE(layer->press(35, controlShift));
  EXPECT_TRUE(layer->press(49, option));
  EXPECT_EQ(padsOpened, 2);
  EXPECT_EQ(FrontEndServices::pictureKeysController(), nullptr);
}

TEST_F(FrontEndServicesTest, ATakenPadKeyIsToldOnceAfterEachRegistration) {
  layer->holdElsewhere(49, option);
  AppServices::shared().applyPadKey();
  EXPECT_TRUE(layer->registered().empty());
  EXPECT_EQ(AppServices::shared().padMenuKey(), std::nullopt);
  Store::setLanguage(Interface::Language::en);
  const auto notice = AppServices::shared().padKeyNotice();
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->rfind("AltGr+Space is already used", 0), 0u) << *notice;
  EXPECT_EQ(AppServices::shared().padKeyNotice(), std::nullopt);
  AppServices::shared().applyPadKey();
  EXPECT_TRUE(AppServices::shared().padKeyNotice().has_value());

  // The pad key turned off: nothing to tell.
  Store::setShortcut(Shortcut::pad, std::nullopt);
  AppServices::shared().applyPadKey();
  EXPECT_EQ(AppServices::shared().padKeyNotice(), std::nullopt);
}

TEST_F(FrontEndServicesTest, CandidatesGoToTheServersListInsteadOfThePanelAndLeaveIt) {
  ListOutput output(true);
  PreeditClient client(output);
  ControllerSession session("kavor", client, [] {});
  session.focusIn();
  for (char c : testing::kavorKeys("bag")) {
    KeyEvent e = testing::keyDown(testing::usKey(c));
    session.keyDown(e);
    drain();
  }
  ASSERT_FALSE(output.list.empty());
  EXPECT_FALSE(CandidatePanel::shared().window().isVisible());
  KeyEvent escape = testing::keyDown(53);
  session.keyDown(escape);
  drain();
  session.focusOut();
  EXPECT_TRUE(output.list.empty());
}

// The client tells its caret after the text the key drew: the panel shown at the key moves
// beside the new caret; another session's caret, or a caret after the panel went, moves
// nothing.
TEST_F(FrontEndServicesTest, TheCandidatePanelFollowsTheCaretReportedAfterAKey) {
  ListOutput output;
  PreeditClient client(output);
  client.setCaretRectangle(Rect(100, 500, 1, 20));
  ControllerSession session("kavor", client, [] {});
  session.focusIn();
  for (char c : testing::kavorKeys("bag")) {
    KeyEvent e = testing::keyDown(testing::usKey(c));
    session.keyDown(e);
    drain();
  }
  CandidatePanel& panel = CandidatePanel::shared();
  ASSERT_TRUE(panel.window().isVisible());
  const std::vector<std::string> texts = panel.list().texts;
  // Below the caret's line, the columns' margin left of it.
  EXPECT_EQ(panel.window().frame().minX(), 95);
  EXPECT_EQ(panel.window().frame().maxY(), 500 - 4);

  client.setCaretRectangle(Rect(160, 500, 1, 20));
  session.caretMoved();
  EXPECT_EQ(panel.window().frame().minX(), 155);
  EXPECT_EQ(panel.list().texts, texts);

  ListOutput otherOutput;
  PreeditClient otherClient(otherOutput);
  ControllerSession other("kavor", otherClient, [] {});
  otherClient.setCaretRectangle(Rect(300, 200, 1, 20));
  other.caretMoved();
  EXPECT_EQ(panel.window().frame().minX(), 155);

  KeyEvent escape = testing::keyDown(53);
  session.keyDown(escape);
  drain();
  ASSERT_FALSE(panel.window().isVisible());
  client.setCaretRectangle(Rect(220, 500, 1, 20));
  session.caretMoved();
  EXPECT_FALSE(panel.window().isVisible());
  session.focusOut();
}

}  // namespace
}  // namespace kavor

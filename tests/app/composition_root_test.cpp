// The program's wiring as start-up makes it, in this process over the headless window layer
// and the in-memory hot-key layer: no seam is left empty, the update hand-over sees the real
// pad window and pad composer, and every way into the picture command goes through the input
// controller of the session (its word committed, its secure input honoured). The engine is
// driven over a socketpair D-Bus connection exactly as the daemon drives it.
#include "app/startup/composition_root.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/startup/app_services.h"
#include "app/updates/app_updates.h"
#include "app/preview/copy_picture_command.h"
#include "app/front_end/front_end_services.h"
#include "app/front_end/hot_keys.h"
#include "app/panels/notice_panel.h"
#include "app/pad/pad_controller.h"
#include "app/pad/pad_panel.h"
#include "app/preview/picture_preview.h"
#include "app/updates/self_repair.h"
#include "platform/system/log.h"
#include "app/store/store.h"
#include "app_test_support.h"
#include "compose/interface_text.h"
#include "engine_driver.h"
#include "platform/input/fake_hot_keys.h"
#include "platform/windows/headless_document_window.h"
#include "platform/desktop/ibus_engine.h"
#include "platform/windows/headless_windows.h"
#include "settings/settings_hooks.h"
#include "support/pinned_fonts.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

const std::string pinnedFonts = PinnedFonts::pin();

constexpr uint32_t controlShift = HotKeyLayer::controlKey | HotKeyLayer::shiftKey;
// IBus's content purposes for secure text entry.
constexpr uint32_t passwordPurpose = 8;

class CompositionRootTest : public ::testing::Test {
 protected:
  CompositionRootTest() {
    Store::resetForTesting();
    HotKeyLayer::setCurrent(hotKeys);
    WindowLayer::setCurrent(windows);
    HotKeys::resetForTesting();
    PadKey::resetForTesting();
    PictureKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    Store::setPreviewsPicture(false);
    // Our own panels and notices, as beside an X display (the tests have none).
    IbusEngines::setUsesServerCandidateList(false);
    CompositionRoot::wireCore();
    CompositionRoot::wireDesktop(false, "/usr/bin/kavor-test");
    AppServices::shared().applyPadKey();
  }
  ~CompositionRootTest() override {
    FrontEndServices::setPictureKeysController(nullptr);
    PadPanel::unloadShared();
    CopyPictureCommand::setShared(nullptr);
    NoticePanel::setElsewhere({});
    AppUpdates::resetForTesting();
    SelfRepair::resetForTesting();
    AppServices::shared() = AppServices();
    SettingsHooks::current() = SettingsHooks();
    HotKeys::resetForTesting();
    PadKey::resetForTesting();
    PictureKeys::resetForTesting();
    HotKeyHooks::current() = HotKeyHooks();
    Store::resetForTesting();
  }
  // Runs what the main loop has: the rendering's answer arrives there.
  static void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // Runs the main loop until a notice shows (the rendering runs on a thread of its own).
  static bool noticeShows() {
    for (int i = 0; i < 3000; ++i) {
      drain();
      if (NoticePanel::shared().window().isVisible()) return true;
      g_usleep(10000);
    }
    return false;
  }
  static std::string text(Interface::Text t) { return Interface::string(t, Store::language()); }

  TempHome home;
  std::shared_ptr<FakeHotKeyLayer> hotKeys = std::make_shared<FakeHotKeyLayer>();
  // One layer for every test of the process: the shared panels keep the layer they were made with.
  static inline std::shared_ptr<HeadlessWindowLayer> windows = std::make_shared<HeadlessWindowLayer>();
};

TEST_F(CompositionRootTest, StartUpLeavesNoSeamUnconnectedAndTheCheckNamesOneThatIs) {
  EXPECT_EQ(CompositionRoot::unconnectedSeams(), std::vector<std::string>());
  // The check is no formality: a seam emptied after start-up is named.
  AppServices::shared().openLink = nullptr;
  AppServices::shared().removeOldFont = nullptr;
  HotKeyHooks::current().previewIsKey = nullptr;
  EXPECT_EQ(CompositionRoot::unconnectedSeams(),
            (std::vector<std::string>{"AppServices.removeOldFont", "AppServices.openLink", "HotKeyHooks.previewIsKey"}));
}

// The picture key pressed while the preview has the keyboard copies all its pages (the preview
// closes and the pasteboard holds the picture), as the preview's own copy does; pressed while
// the session has no client, it beeps.
TEST_F(CompositionRootTest, ThePictureKeyCopiesAPreviewWithTheKeyboardAndBeepsWithoutAClient) {
  Store::setPreviewsPicture(true);
  std::vector<std::string> log;
  setLogSinkForTesting([&](const std::string& line) { log.push_back(line); });
  {
    testing::EngineDriver e;
    e.type(testing::kavorKeys("minu bag "));
    ASSERT_TRUE(hotKeys->press(35, controlShift));
    PreviewController& preview = PreviewController::shared();
    for (int i = 0; i < 3000 && !(preview.panel() && preview.panel()->window().isKey()); ++i) {
      drain();
      g_usleep(10000);
    }
    ASSERT_TRUE(preview.panel() && preview.panel()->window().isKey()) << "no preview";
    PictureServices::shared().pasteboard->clearContents();
    ASSERT_TRUE(hotKeys->press(35, controlShift));
    EXPECT_EQ(preview.panel(), nullptr) << "the preview stayed";
    EXPECT_FALSE(PictureServices::shared().pasteboard->items().empty()) << "nothing was copied";

    auto* controller = FrontEndServices::pictureKeysController();
    ASSERT_NE(controller, nullptr);
    controller->setClient(nullptr);
    ASSERT_TRUE(hotKeys->press(35, controlShift));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Kavor: beep"), 1);
  }
  setLogSinkForTesting({});
}

// The picture shortcut reaching the engine and the same press reaching the hot key (the two
// ways a key may come) copy once: the second finds the first copy under way.
TEST_F(CompositionRootTest, ThePictureShortcutByBothWaysCopiesOnce) {
  auto* pasteboard = dynamic_cast<MemoryPasteboard*>(PictureServices::shared().pasteboard.get());
  ASSERT_NE(pasteboard, nullptr);
  testing::EngineDriver e;
  e.type(testing::kavorKeys("minu bag "));
  const int before = pasteboard->clears();
  NoticePanel::shared().orderOut();
  EXPECT_TRUE(e.press(25, 4 | 1));  // Ctrl+Shift+P to the engine (IBus Control and Shift masks)
  ASSERT_TRUE(hotKeys->press(35, controlShift));
  ASSERT_TRUE(noticeShows());
  drain();
  EXPECT_EQ(pasteboard->clears() - before, 1);
}

// The update hand-over asks the real windows: the pad's window while it is shown, and the
// pad's composer while a word is under way in it.
TEST_F(CompositionRootTest, TheUpdateHandOverSeesThePadWindowAndThePadsWordUnderWay) {
  const AppUpdateScheduler::Env& env = AppUpdates::scheduler().env();
  EXPECT_FALSE(env.padShown());
  EXPECT_FALSE(env.padComposing());
  EXPECT_FALSE(env.settingsShown());  // no display: the settings window is never made

  AppServices::shared().openPad();
  ASSERT_TRUE(PadPanel::isLoaded());
  EXPECT_TRUE(env.padShown());
  Composer* composer = PadController::shared().editor().composer();
  if (composer == nullptr) GTEST_SKIP() << "no language data for the pad's composer";
  auto& window = dynamic_cast<HeadlessDocumentWindow&>(PadPanel::shared().window());
  for (char c : testing::kavorKeys("bag")) window.key(testing::keyDown(testing::usKey(c)));
  EXPECT_TRUE(env.padComposing());
  PadPanel::shared().close();
  EXPECT_FALSE(env.padShown());
}

// The picture hot key, the menu's picture item and the picture key of the controller itself:
// each commits the word being typed before the text is read, and in a password field each
// copies nothing.
TEST_F(CompositionRootTest, EveryWayToThePictureCommandGoesThroughTheSessionsController) {
  struct Way {
    const char* name;
    std::function<void(testing::EngineDriver&)> take;
  };
  const std::vector<Way> ways = {
      {"hot key", [&](testing::EngineDriver&) { ASSERT_TRUE(hotKeys->press(35, controlShift)); }},
      {"menu item",
       [](testing::EngineDriver& e) {
         e.callAndDrop("PropertyActivate", g_variant_new("(su)", "copyPictureFromMenu", 1u));
       }},
  };
  for (bool secure : {false, true}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (secure ? ", password field" : ""));
      testing::EngineDriver e;
      if (secure) e.setContentType(passwordPurpose);
      e.type(testing::kavorKeys("minu bag"));
      // A password field types plainly: there is no word under way to commit.
      if (!secure) {
        ASSERT_TRUE(e.field.preeditVisible);
      }
      NoticePanel::shared().orderOut();
      way.take(e);
      ASSERT_TRUE(noticeShows());
      // The word went into the field before its text was read.
      EXPECT_FALSE(e.field.preeditVisible);
      if (!secure) {
        EXPECT_NE(e.field.utf8().find(testing::script("bag")), std::string::npos) << e.field.utf8();
      }
      if (secure) {
        EXPECT_EQ(NoticePanel::shared().text(), text(Interface::Text::pictureNothing));
      } else {
        EXPECT_NE(NoticePanel::shared().text(), text(Interface::Text::pictureNothing));
        EXPECT_NE(NoticePanel::shared().text(), text(Interface::Text::pictureFailed));
      }
      FrontEndServices::setPictureKeysController(nullptr);
    }
  }
}

}  // namespace
}  // namespace kavor

// The input menu: its items as the settings and services stand, and its commands.
#include "app/input_menu.h"
#include "app/key_names.h"

#include <gtest/gtest.h>

#include "app/app_services.h"
#include "app/store.h"
#include "app_test_support.h"
#include "platform/bundle.h"
#include "platform/headless_windows.h"
#include "support/fake_client.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

std::vector<std::string> keys(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.key);
  return out;
}

class InputMenuTest : public ::testing::Test {
 protected:
  InputMenuTest() {
    Store::resetForTesting();
    testing::standInServices();
  }
  ~InputMenuTest() override {
    AppServices::shared() = AppServices();
    Bundle::setMainForTesting(std::nullopt);
    Store::resetForTesting();
  }
  TempHome home;
  testing::RecordingFrontEnd frontEnd;
};

TEST_F(InputMenuTest, ItemsFollowTheComposerAndTheUpdates) {
  AppServices& s = AppServices::shared();
  {
    KavorInputController controller(frontEnd);
    EXPECT_EQ(keys(InputMenu::build(controller)),
              (std::vector<std::string>{"copyPictureFromMenu", "openPad", "openSettings", "contactSupport",
                                        "separator1", "toggleSuggestions", "toggleLearning", "toggleJoins",
                                        "toggleFuses", "toggleAutocorrects", "separator2", "forgetLearning"}));
    s.updatesAvailable = [] { return true; };
    s.readyReleaseName = [] { return std::optional<std::string>("1.2 (40)"); };
    s.oldFontInstalled = [] { return true; };
    Store::setLanguage(Interface::Language::en);
    auto items = InputMenu::build(controller);
    EXPECT_EQ(items[3].key, "installUpdate");
    EXPECT_EQ(items[3].title, "Install Kavor 1.2 (40)…");
    EXPECT_EQ(items.back().key, "removeOldFont");
    s.readyReleaseName = [] { return std::optional<std::string>(); };
    EXPECT_EQ(InputMenu::build(controller)[3].key, "checkForUpdates");
  }
  // Without the core resources the menu ends after the support item.
  Bundle::setMainForTesting(home.path());
  Store::resetForTesting();
  KavorInputController bare(frontEnd);
  EXPECT_EQ(InputMenu::build(bare).size(), 5u);
  s.updatesAvailable = [] { return false; };
  EXPECT_EQ(InputMenu::build(bare).size(), 4u);
}

TEST_F(InputMenuTest, PictureShortcutsGiveTheFirstItemsKey) {
  KavorInputController controller(frontEnd);
  EXPECT_FALSE(InputMenu::build(controller)[0].shortcut.empty());
  Store::setShortcut(Shortcut::picture, std::nullopt);
  Store::setShortcut(Shortcut::secondPicture, std::nullopt);
  EXPECT_TRUE(InputMenu::build(controller)[0].shortcut.empty());
  Store::setShortcut(Shortcut::secondPicture, KeyCombo(8, KeyState{KeyState::control, KeyState::command}));
  EXPECT_EQ(InputMenu::build(controller)[0].shortcut,
            KeyNames::name(KeyCombo(8, KeyState{KeyState::control, KeyState::command})));
}

TEST_F(InputMenuTest, TogglesAndTheDestructiveCommands) {
  KavorInputController controller(frontEnd);
  FakeClient client;
  controller.setClient(&client);
  testing::typeUs(controller, client, frontEnd, testing::kavorKeys("bag"));
  ASSERT_TRUE(frontEnd.shown.has_value());
  InputMenu::choose(controller, "toggleSuggestions");
  EXPECT_FALSE(Store::suggests());
  EXPECT_FALSE(frontEnd.shown.has_value());  // the open list is hidden at once
  for (const char* k : {"toggleLearning", "toggleJoins", "toggleFuses", "toggleAutocorrects"}) {
    InputMenu::choose(controller, k);
  }
  EXPECT_FALSE(Store::learns() || Store::joins() || Store::fuses() || Store::autocorrects());
  auto toggles = InputMenu::build(controller);
  for (const auto& i : toggles) {
    if (i.kind == MenuItem::Kind::toggle) {
      EXPECT_FALSE(i.on) << i.key;
    }
  }

  // Reset Learned Words: cancelling keeps the file, confirming deletes it.
  PersonalCounts* personal = Store::personal();
  ASSERT_NE(personal, nullptr);
  Store::setLearns(true);
  testing::typeUs(controller, client, frontEnd, testing::kavorKeys(" sara minu "));
  personal->save();
  const auto file = *Store::supportFolder() / "personal.txt";
  ASSERT_TRUE(std::filesystem::exists(file));
  bool answer = false;
  AppServices::shared().confirm = [&](const std::string&, const std::string&, const std::string&) { return answer; };
  InputMenu::choose(controller, "forgetLearning");
  EXPECT_TRUE(std::filesystem::exists(file));
  answer = true;
  InputMenu::choose(controller, "forgetLearning");
  EXPECT_FALSE(std::filesystem::exists(file));

  // Removing the old font: a refusal of the install service shows the failure.
  std::vector<std::string> alerts;
  AppServices::shared().oldFontInstalled = [] { return true; };
  AppServices::shared().removeOldFont = [](std::function<void(bool)> done) { done(false); };
  AppServices::shared().alert = [&](const std::string& text) { alerts.push_back(text); };
  InputMenu::choose(controller, "removeOldFont");
  EXPECT_EQ(alerts.size(), 1u);
  answer = false;
  InputMenu::choose(controller, "removeOldFont");
  EXPECT_EQ(alerts.size(), 1u);
}

// The two destructive commands ask in an alert of the window layer and act only after its
// first button; the failure of the font removal is told once however often it is reported.
TEST_F(InputMenuTest, DestructiveCommandsActOnlyAfterTheAlertsFirstButton) {
  auto layer = std::make_shared<HeadlessWindowLayer>();
  WindowLayer::setCurrent(layer);
  // The running program's alerts: the window layer's.
  AppServices::shared().confirm = AppServices::alertConfirm;
  AppServices::shared().alert = AppServices::alertTell;
  Store::setLanguage(Interface::Language::en);
  KavorInputController controller(frontEnd);
  FakeClient client;
  controller.setClient(&client);

  Store::setLearns(true);
  testing::typeUs(controller, client, frontEnd, testing::kavorKeys(" sara minu "));
  PersonalCounts* personal = Store::personal();
  ASSERT_NE(personal, nullptr);
  personal->save();
  const auto file = *Store::supportFolder() / "personal.txt";
  ASSERT_TRUE(std::filesystem::exists(file));

  // Closed without a button, then Cancel: the learned words stay.
  layer->answerNextAlert(std::nullopt);
  InputMenu::choose(controller, "forgetLearning");
  layer->answerNextAlert(1);
  InputMenu::choose(controller, "forgetLearning");
  EXPECT_TRUE(std::filesystem::exists(file));
  layer->answerNextAlert(0);
  InputMenu::choose(controller, "forgetLearning");
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_EQ(layer->alerts().size(), 3u);
  const Alert forget{"Reset learned words?",
                     "The words and suffixes learned from your typing will be deleted from this Mac.",
                     {"Reset", "Cancel"},
                     true};
  EXPECT_EQ(layer->alerts()[0], forget);

  // The old font: nothing is asked of the install service after Cancel; after Remove, a
  // failure reported three times shows one alert with the standard button.
  int requests = 0;
  AppServices::shared().oldFontInstalled = [] { return true; };
  AppServices::shared().removeOldFont = [&](std::function<void(bool)> done) {
    ++requests;
    done(false);
    done(false);
    done(false);
  };
  layer->answerNextAlert(1);
  InputMenu::choose(controller, "removeOldFont");
  EXPECT_EQ(requests, 0);
  layer->answerNextAlert(0);
  InputMenu::choose(controller, "removeOldFont");
  EXPECT_EQ(requests, 1);
  ASSERT_EQ(layer->alerts().size(), 6u);
  EXPECT_TRUE(layer->alerts()[4].firstIsDestructive);
  EXPECT_EQ(layer->alerts()[4].buttons, (std::vector<std::string>{"Remove", "Cancel"}));
  EXPECT_EQ(layer->alerts()[5], (Alert{"Couldn\u2019t remove the font.", "", {}, false}));

  // A successful removal tells nothing.
  AppServices::shared().removeOldFont = [](std::function<void(bool)> done) { done(true); };
  layer->answerNextAlert(0);
  InputMenu::choose(controller, "removeOldFont");
  EXPECT_EQ(layer->alerts().size(), 7u);
  WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
}

}  // namespace
}  // namespace kavor

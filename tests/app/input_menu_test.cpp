// The input menu: its items as the settings and services stand, and its commands.
#include "app/input_menu.h"
#include "app/key_names.h"

#include <gtest/gtest.h>

#include "app/app_services.h"
#include "app/store.h"
#include "app_test_support.h"
#include "platform/bundle.h"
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
  InputMenuTest() { Store::resetForTesting(); }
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

}  // namespace
}  // namespace kavor

// The input menu: its items as the settings and services stand, and its commands.
#include "app/front_end/input_menu.h"
#include "app/front_end/key_names.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <filesystem>

#include "app/startup/app_services.h"
#include "app/store/store.h"
#include "app_test_support.h"
#include "platform/system/bundle.h"
#include "platform/windows/headless_windows.h"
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
            "Ctrl+Alt+C");
}

// Lines of text drawn one under the other on white, as a menu lists them; false when the
// PNG could not be written.
bool writeLinesPNG(const std::vector<std::string>& lines, const std::filesystem::path& file) {
  const int width = 420, lineHeight = 24, height = lineHeight * static_cast<int>(lines.size()) + 12;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 11");
  pango_layout_set_font_description(layout, font);
  for (size_t i = 0; i < lines.size(); ++i) {
    cairo_move_to(cr, 10, 6 + lineHeight * static_cast<double>(i));
    pango_layout_set_text(layout, lines[i].c_str(), -1);
    pango_cairo_show_layout(cr, layout);
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

// The menu as the IBus panel lists it (each item's title, a tab and its shortcut), in English
// and Mongolian: no macOS word or key symbol, the picture item's shortcut in the desktop's key
// names. Each is written as a picture of its lines, "input-menu-<language>.png".
TEST_F(InputMenuTest, TheMenuSpeaksLinuxInEnglishAndMongolian) {
  KavorInputController controller(frontEnd);
  const char* dir = std::getenv("KAVOR_BUILD_DIR");
  for (const Interface::Language language : {Interface::Language::en, Interface::Language::mn}) {
    Store::setLanguage(language);
    const auto items = InputMenu::build(controller);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].shortcut, "Ctrl+Shift+P");
    std::vector<std::string> lines;
    for (const MenuItem& item : items) {
      if (item.kind == MenuItem::Kind::separator) {
        lines.push_back("―――――――――");
        continue;
      }
      std::string line = (item.kind == MenuItem::Kind::toggle ? (item.on ? "✓ " : "   ") : "   ") + item.title;
      if (!item.shortcut.empty()) line += "    " + item.shortcut;
      for (const char* word : {"Mac", "macOS", "Finder", "\u2318", "\u2325", "\u2303", "\u21E7"})
        EXPECT_EQ(line.find(word), std::string::npos) << line;
      lines.push_back(line);
    }
    const std::filesystem::path png =
        std::filesystem::path(dir ? dir : ".") / ("input-menu-" + std::string(Interface::rawValue(language)) + ".png");
    ASSERT_TRUE(writeLinesPNG(lines, png));
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
  }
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
                     "The words and suffixes learned from your typing will be deleted from this computer.",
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

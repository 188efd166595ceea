// The settings window under Xvfb with the real GTK 3 backend: each tab shown and written to
// a PNG in the build folder, a switch changed with the pointer, a shortcut recorded with
// xdotool's key presses, the labels in another language, the licence dialog, and closing.
#include "settings/settings_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <fstream>

#include "app/app_services.h"
#include "app/app_updates.h"
#include "app/composition_root.h"
#include "app/self_repair.h"
#include "child_process.h"
#include "settings/settings_services.h"
#include "update/running_build.h"
#include "platform/desktop/x11_hot_keys.h"
#include "settings/font_thumbnails.h"
#include "settings/settings_model.h"
#include "settings_fixture.h"

namespace kavor {
namespace {

using testing::runUntil;

// One Xvfb for the whole program, started by the first window test; GTK is started on it once.
class Display : public ::testing::Environment {
 public:
  void start() {
    if (started) return;
    started = true;
    if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool")) return;
    xvfb = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        std::map<std::string, std::string>{}, true);
    auto number = xvfb->readLine();
    if (!number) return;
    display = ":" + *number;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ready = gtk_init_check(nullptr, nullptr);
  }
  void TearDown() override {
    if (xvfb) xvfb->signal(SIGTERM);
  }
  std::unique_ptr<testing::ChildProcess> xvfb;
  std::string display;
  bool started = false;
  bool ready = false;
};
Display* screen = nullptr;

// Presses keys by their X key codes, one physical key each (tests/support/press_keys.c).
int pressKeys(std::vector<std::string> args) {
  args.insert(args.begin(), KAVOR_PRESS_KEYS);
  testing::ChildProcess child(args, {{"DISPLAY", screen->display}});
  auto status = child.wait();
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

int xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  testing::ChildProcess child(args, {{"DISPLAY", screen->display}});
  auto status = child.wait();
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::filesystem::path shots() {
  const char* build = std::getenv("KAVOR_BUILD_DIR");
  auto folder = std::filesystem::path(build ? build : ".") / "screenshots" / "settings";
  std::filesystem::create_directories(folder);
  return folder;
}

// Runs the main context until the window has been drawn after the last change.
void settle() {
  for (int i = 0; i < 5; ++i) {
    gdk_display_sync(gdk_display_get_default());
    testing::drain();
    g_usleep(20000);
  }
}

// The window as the X server shows it, written as a PNG.
std::filesystem::path screenshot(GtkWidget* widget, const std::string& name) {
  settle();
  GdkWindow* window = gtk_widget_get_window(widget);
  const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window, 0, 0, width, height);
  EXPECT_NE(pixels, nullptr);
  auto file = shots() / (name + ".png");
  if (pixels) {
    gdk_pixbuf_save(pixels, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixels);
  }
  return file;
}

// Moves the pointer to the middle of a widget and clicks it, through the X server.
void click(GtkWidget* widget) {
  settle();
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  x += a.x + a.width / 2;
  y += a.y + a.height / 2;
  ASSERT_EQ(xdotool({"mousemove", std::to_string(x), std::to_string(y)}), 0);
  ASSERT_EQ(xdotool({"click", "1"}), 0);
  settle();
}

std::string labelOf(GtkWidget* button) { return gtk_button_get_label(GTK_BUTTON(button)); }

class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen->start();
    if (!screen->ready) GTEST_SKIP() << "no Xvfb, xdotool or display";
    // The window and model are the process's own and stay; the store under them is new.
    sandbox = std::make_unique<testing::SettingsSandbox>();
    SettingsModel& model = SettingsModel::shared();
    HotKeyHooks::current().recording = [&model] { return model.recording().has_value(); };
    HotKeyHooks::current().refreshSettings = [&model] { model.refresh(); };
    SettingsHooks::current().version = [] { return std::string("1.0 (1)"); };
    SettingsHooks::current().updatesAvailable = [] { return true; };
    SettingsHooks::current().installsChanged = [this] { ++installsChanged; };
    SettingsHooks::current().padIsLoaded = [] { return true; };
    SettingsHooks::current().padCheckSoon = [this](double delay) { checks.push_back(delay); };
    testing::writeActiveFonts({{testing::downloadedFamily, testing::testFont("script-a.ttf"),
                                "Copyright 2026 The Kavor Test Script Project Authors\n\n"
                                "This Font Software is licensed under the SIL Open Font License, Version 1.1.\n"}});
    sandbox->useFacesOfTheFolder();
    Store::setLanguage(Interface::Language::en);
  }
  void TearDown() override {
    if (!sandbox) return;
    SettingsWindow::close();
    settle();
    sandbox.reset();
  }
  std::unique_ptr<testing::SettingsSandbox> sandbox;
  int installsChanged = 0;
  std::vector<double> checks;
};

TEST_F(SettingsWindowTest, EachTabShowsItsControlsAndIsWrittenToAPicture) {
  SettingsWindow::show();
  ASSERT_TRUE(SettingsWindow::isShown());
  GtkWidget* window = SettingsWindow::window();
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().families().size() == 1; }));

  struct Tab {
    SettingsTab tab;
    const char* title;
    std::vector<std::string> controls;
  };
  const Tab tabs[] = {
      {SettingsTab::general, "General",
       {"language", "startAtLogin", "checksCode", "checksSpelling", "installsUpdates", "version", "licence:" + testing::licenceId("OFL.txt")}},
      {SettingsTab::shortcuts, "Shortcuts",
       {"recorder:pad", "recorder:picture", "recorder:secondPicture", "clear:pad"}},
      {SettingsTab::picture, "Picture",
       {"tile:Noto Sans Mongolian", "tile:" + testing::downloadedFamily, "tile:" + testing::installedFamily,
        "previewsPicture", "keepsPictures"}},
  };
  for (const Tab& t : tabs) {
    SCOPED_TRACE(t.title);
    SettingsWindow::select(t.tab);
    settle();
    EXPECT_EQ(SettingsWindow::selected(), t.tab);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), t.title);
    for (const std::string& name : t.controls) {
      GtkWidget* control = SettingsWindow::control(name);
      ASSERT_NE(control, nullptr) << name;
      EXPECT_TRUE(gtk_widget_is_visible(control)) << name;
    }
    if (t.tab == SettingsTab::picture) {
      ASSERT_TRUE(runUntil([] { return FontThumbnails::shared().images().size() == 3; }));
    }
    auto file = screenshot(window, std::string("settings-") + SettingsTab(t.tab).name());
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
  }
  // No standard button while every shortcut is standard.
  EXPECT_FALSE(gtk_widget_get_visible(SettingsWindow::control("standard:pad")));
  EXPECT_EQ(labelOf(SettingsWindow::control("recorder:pad")), "AltGr+Space");
}

TEST_F(SettingsWindowTest, ASwitchChangedWithThePointerIsStoredAndTellsThePad) {
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::general);
  ASSERT_TRUE(Store::checksSpelling());
  click(SettingsWindow::control("checksSpelling"));
  ASSERT_TRUE(runUntil([] { return !Store::checksSpelling(); }));
  EXPECT_FALSE(SettingsModel::shared().checksSpelling());
  EXPECT_EQ(checks, std::vector<double>{0});

  click(SettingsWindow::control("installsUpdates"));
  ASSERT_TRUE(runUntil([] { return !Store::installsUpdates(); }));
  EXPECT_EQ(installsChanged, 1);

  SettingsWindow::select(SettingsTab::picture);
  click(SettingsWindow::control("previewsPicture"));
  ASSERT_TRUE(runUntil([] { return !Store::previewsPicture(); }));
  // A font tile stores the font and moves the ring.
  click(SettingsWindow::control("tile:" + testing::installedFamily));
  ASSERT_TRUE(runUntil([] { return Store::pictureFontText() == "family:" + testing::installedFamily; }));
  EXPECT_EQ(SettingsModel::shared().pictureFont(), PictureFont::installed(testing::installedFamily));
  screenshot(SettingsWindow::window(), "settings-picture-chosen");
}

TEST_F(SettingsWindowTest, AShortcutRecordedWithKeyPressesIsStored) {
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::shortcuts);
  click(SettingsWindow::control("recorder:pad"));
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().recording() == Shortcut::pad; }));
  EXPECT_EQ(sandbox->layer->registered().size(), 0u) << "the hot keys are off while recording";
  EXPECT_EQ(labelOf(SettingsWindow::control("recorder:pad")), "Type the shortcut…");

  // A letter alone is refused and explained under the pad row.
  ASSERT_EQ(xdotool({"key", "a"}), 0);
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().recordingProblem().has_value(); }));
  settle();
  GtkWidget* note = SettingsWindow::control("padNote");
  ASSERT_NE(note, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(note)), "Use Alt, Ctrl or AltGr with the key.");
  screenshot(SettingsWindow::window(), "settings-shortcuts-refused");

  // Control-F5 is taken.
  ASSERT_EQ(xdotool({"key", "ctrl+F5"}), 0);
  ASSERT_TRUE(runUntil([] { return !SettingsModel::shared().recording().has_value(); }));
  EXPECT_EQ(Store::shortcut(Shortcut::pad), KeyCombo(96, KeyState::control));
  settle();
  EXPECT_EQ(labelOf(SettingsWindow::control("recorder:pad")), "Ctrl+F5");
  EXPECT_TRUE(gtk_widget_get_visible(SettingsWindow::control("standard:pad")));
  screenshot(SettingsWindow::window(), "settings-shortcuts-recorded");

  // The standard button puts ⌥Space back and goes away.
  click(SettingsWindow::control("standard:pad"));
  ASSERT_TRUE(runUntil([] { return Store::shortcut(Shortcut::pad) == KeyCombo::optionSpace; }));
  settle();
  EXPECT_FALSE(gtk_widget_get_visible(SettingsWindow::control("standard:pad")));

  // Closing the window while recording ends the recording.
  click(SettingsWindow::control("recorder:picture"));
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().recording() == Shortcut::picture; }));
  SettingsWindow::close();
  EXPECT_FALSE(SettingsModel::shared().recording());
  EXPECT_FALSE(SettingsWindow::isShown());
}

// The shortcut recorded in the window becomes the pad's global hot key on the X display:
// pressed while the window is closed, it reaches the pad's hook. The recorder and the hot keys
// read the modifiers alike: the left Alt key is Alt (command) and the right one AltGr (option),
// also on the display's US layout, where the right Alt key is a second Alt; a combination
// recorded with one Alt key does not fire with the other.
TEST_F(SettingsWindowTest, ARecordedShortcutWorksAsTheGlobalHotKeyOnTheXDisplay) {
  auto x11 = std::make_shared<X11HotKeyLayer>(screen->display.c_str());
  ASSERT_TRUE(x11->connected());
  HotKeyLayer::setCurrent(x11);
  HotKeys::resetForTesting();
  int opened = 0;
  HotKeyHooks::current().showPad = [&] { ++opened; };
  PadKey::apply();
  ASSERT_TRUE(HotKeys::isRegistered(HotKeys::Role::pad));

  // X key codes: Ctrl 37, the left Alt key 64, the right one 108, P 33, Space 65.
  struct Case {
    std::vector<std::string> typed;
    KeyCombo recorded;
    std::vector<std::string> otherAlt;  // the same keys with the other Alt key
  };
  const Case cases[] = {
      {{"37", "64", "33"}, KeyCombo(35, KeyState{KeyState::control, KeyState::command}), {"37", "108", "33"}},
      {{"37", "108", "33"}, KeyCombo(35, KeyState{KeyState::control, KeyState::option}), {"37", "64", "33"}},
      {{"108", "65"}, KeyCombo::optionSpace, {"64", "65"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed[1]);
    SettingsWindow::show();
    SettingsWindow::select(SettingsTab::shortcuts);
    click(SettingsWindow::control("recorder:pad"));
    ASSERT_TRUE(runUntil([] { return SettingsModel::shared().recording() == Shortcut::pad; }));
    EXPECT_FALSE(HotKeys::isRegistered(HotKeys::Role::pad)) << "held off while recording";
    ASSERT_EQ(pressKeys(c.typed), 0);
    ASSERT_TRUE(runUntil([] { return !SettingsModel::shared().recording().has_value(); }));
    EXPECT_EQ(Store::shortcut(Shortcut::pad), c.recorded);
    EXPECT_EQ(opened, 0) << "the key press that was recorded opens nothing";
    ASSERT_TRUE(HotKeys::isRegistered(HotKeys::Role::pad));
    SettingsWindow::close();
    settle();

    // The other Alt key first: had it fired, the count would be two after the right one.
    ASSERT_EQ(pressKeys(c.otherAlt), 0);
    ASSERT_EQ(pressKeys(c.typed), 0);
    ASSERT_TRUE(runUntil([&] { return opened >= 1; }));
    settle();
    EXPECT_EQ(opened, 1);
    opened = 0;
  }
  HotKeyLayer::setCurrent(sandbox->layer);
  HotKeys::resetForTesting();
}

TEST_F(SettingsWindowTest, AnotherLanguageRelabelsEveryTabAndTheTitle) {
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::shortcuts);
  settle();
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(SettingsWindow::control("language")), "fr");
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().language() == Interface::Language::fr; }));
  settle();
  EXPECT_EQ(Store::language(), Interface::Language::fr);
  EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(SettingsWindow::window())),
            Interface::string(Interface::Text::settingsShortcuts, Interface::Language::fr));
  EXPECT_EQ(labelOf(SettingsWindow::control("licence:" + testing::licenceId("OFL.txt"))),
            Interface::string(Interface::Text::licenceShow, Interface::Language::fr));
  // The language picker names each language in its own words.
  GtkTreeModel* names = gtk_combo_box_get_model(GTK_COMBO_BOX(SettingsWindow::control("language")));
  std::vector<std::string> shown;
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(names, &it); ok; ok = gtk_tree_model_iter_next(names, &it)) {
    gchar* text = nullptr;
    gtk_tree_model_get(names, &it, 0, &text, -1);
    shown.push_back(text);
    g_free(text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Монгол", "English", "Français", "简体中文"}));
  screenshot(SettingsWindow::window(), "settings-shortcuts-fr");
  SettingsWindow::select(SettingsTab::general);
  screenshot(SettingsWindow::window(), "settings-general-fr");
}

// Every text a widget of the window shows or tells (labels, buttons, tooltips), gathered.
void gatherTexts(GtkWidget* widget, std::vector<std::string>& texts) {
  if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
    texts.emplace_back(gtk_button_get_label(GTK_BUTTON(widget)));
  if (gchar* tip = gtk_widget_get_tooltip_text(widget)) {
    texts.emplace_back(tip);
    g_free(tip);
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) gatherTexts(GTK_WIDGET(c->data), texts);
    g_list_free(children);
  }
}

// In English and in Mongolian, every tab names no macOS thing and shows every shortcut with
// the desktop's key names; each tab is written as a screenshot in both languages. The pad
// key is taken, so that the shortcuts tab also shows its problem text.
TEST_F(SettingsWindowTest, EveryTabSpeaksLinuxInEnglishAndMongolian) {
  sandbox->layer->holdElsewhere(49, HotKeys::modifiers(KeyState::option));
  PadKey::apply();
  ASSERT_EQ(PadKey::outcome(), HotKeys::Outcome::taken);
  SettingsModel::shared().refresh();
  SettingsWindow::show();
  // At the screen's top, so that the tallest tab stays whole on the screen in every shot.
  gtk_window_move(GTK_WINDOW(SettingsWindow::window()), 0, 0);
  for (const char* language : {"en", "mn"}) {
    SCOPED_TRACE(language);
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(SettingsWindow::control("language")), language);
    ASSERT_TRUE(runUntil([&] { return Interface::rawValue(SettingsModel::shared().language()) == language; }));
    for (SettingsTab tab : {SettingsTab::general, SettingsTab::shortcuts, SettingsTab::picture}) {
      SettingsWindow::select(tab);
      settle();
      std::vector<std::string> texts;
      gatherTexts(SettingsWindow::window(), texts);
      std::string all;
      for (const std::string& t : texts) all += t + "\n";
      for (const char* word : {"Mac", "macOS", "Finder", "\u2318", "\u2325", "\u2303", "\u21E7"})
        EXPECT_EQ(all.find(word), std::string::npos) << word << " in:\n" << all;
      if (tab == SettingsTab::shortcuts) {
        for (const char* name : {"AltGr+Space", "Ctrl+Shift+P", "Ctrl+Alt+C"})
          EXPECT_NE(all.find(name), std::string::npos) << name << " in:\n" << all;
      }
      screenshot(SettingsWindow::window(), std::string("settings-") + SettingsTab(tab).name() + "-" + language);
    }
  }
}

TEST_F(SettingsWindowTest, TheLicenceOpensInADialogThatReturnCloses) {
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::general);
  click(SettingsWindow::control("licence:" + testing::licenceId("OFL.txt")));
  ASSERT_TRUE(runUntil([] { return SettingsWindow::licenceDialog() != nullptr; }));
  GtkWidget* dialog = SettingsWindow::licenceDialog();
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(dialog); }));
  screenshot(dialog, "settings-licence");
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  ASSERT_TRUE(runUntil([] { return SettingsWindow::licenceDialog() == nullptr; }));
}

// A font update while the picture tab is open: the downloaded font and its licence go, then
// the whole folder goes. The chosen font keeps its tile, the licences follow the folder, and
// every tile is drawn again.
TEST_F(SettingsWindowTest, AFontFolderThatChangesWhileThePictureTabIsOpenKeepsTheWindowWorking) {
  SettingsModel::storePictureFont(PictureFont::installed(testing::downloadedFamily));
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::picture);
  ASSERT_TRUE(runUntil([] { return FontThumbnails::shared().images().size() == 3; }));
  ASSERT_NE(SettingsWindow::control("licence:" + testing::licenceId("OFL.txt")), nullptr);

  std::filesystem::remove_all(*Store::fontDirectory() / "files");
  std::ofstream(*Store::fontDirectory() / "active.json") << "{\"fonts\": []}";
  sandbox->useFacesOfTheFolder();
  SettingsModel::shared().fontsChanged();
  SettingsWindow::show();
  EXPECT_EQ(SettingsWindow::control("licence:" + testing::licenceId("OFL.txt")), nullptr);
  EXPECT_NE(SettingsWindow::control("tile:" + testing::downloadedFamily), nullptr) << "the chosen font keeps its tile";
  ASSERT_TRUE(runUntil([] { return FontThumbnails::shared().images().size() >= 2; }));
  settle();

  std::filesystem::remove_all(*Store::fontDirectory());
  SettingsWindow::show();
  settle();
  EXPECT_TRUE(SettingsWindow::isShown());
  EXPECT_EQ(SettingsModel::shared().pictureFont(), PictureFont::installed(testing::downloadedFamily));
  screenshot(SettingsWindow::window(), "settings-picture-folder-gone");
}

// The running program's wiring: the input menu's settings command shows the window.
TEST_F(SettingsWindowTest, TheMenuCommandOfTheRunningProgramShowsTheWindow) {
  SettingsServices::install("/usr/bin/kavor-test");
  AppServices::shared().updatesAvailable = [] { return true; };
  AppServices::shared().openSettings();
  EXPECT_TRUE(SettingsWindow::isShown());
  EXPECT_EQ(SettingsHooks::current().version(), RunningBuild::current().version);
  AppServices::shared() = AppServices();
}

// The update hand-over of the running program waits while the settings window is shown: the
// scheduler that start-up makes asks the real window.
TEST_F(SettingsWindowTest, TheUpdateHandOverSeesTheSettingsWindow) {
  CompositionRoot::wireCore();
  const AppUpdateScheduler::Env& env = AppUpdates::scheduler().env();
  EXPECT_FALSE(env.settingsShown());
  SettingsWindow::show();
  settle();
  EXPECT_TRUE(env.settingsShown());
  SettingsWindow::close();
  settle();
  EXPECT_FALSE(env.settingsShown());
  AppUpdates::resetForTesting();
  SelfRepair::resetForTesting();
  AppServices::shared() = AppServices();
}

TEST_F(SettingsWindowTest, ClosingDropsTheThumbnailsAndShowingAgainKeepsTheTab) {
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::picture);
  ASSERT_TRUE(runUntil([] { return !FontThumbnails::shared().images().empty(); }));
  SettingsWindow::close();
  EXPECT_TRUE(FontThumbnails::shared().images().empty());
  EXPECT_FALSE(SettingsWindow::isShown());
  GtkWidget* before = SettingsWindow::window();
  Store::setPreviewsPicture(false);
  SettingsWindow::show();
  EXPECT_EQ(SettingsWindow::window(), before);
  EXPECT_EQ(SettingsWindow::selected(), SettingsTab::picture);
  EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(SettingsWindow::control("previewsPicture"))));
  ASSERT_TRUE(runUntil([] { return !FontThumbnails::shared().images().empty(); }));
}

}  // namespace
}  // namespace kavor

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kavor::screen = new kavor::Display();
  ::testing::AddGlobalTestEnvironment(kavor::screen);
  return RUN_ALL_TESTS();
}

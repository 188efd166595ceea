// The settings window under Xvfb with the real GTK 3 backend: each tab shown and written to
// a PNG in the build folder, a switch changed with the pointer, a shortcut recorded with
// xdotool's key presses, the labels in another language, the licence dialog, and closing.
#include "settings/settings_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "app/startup/app_services.h"
#include "app/updates/app_updates.h"
#include "app/startup/composition_root.h"
#include "app/startup/lifecycle.h"
#include "app/updates/self_repair.h"
#include "child_process.h"
#include "settings/settings_services.h"
#include "update/updaters/running_build.h"
#include "app/front_end/front_end_services.h"
#include "platform/desktop/x11_hot_keys.h"
#include "settings/font_thumbnails.h"
#include "settings/settings_model.h"
#include "settings/shortcut_reach.h"
#include "settings_fixture.h"
#include "support/gnome_keyfile.h"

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

// On GNOME under Wayland the pad's shortcut is GNOME's custom keybinding: recording a new one
// rewrites it (it is gone while the recording runs, so the keys reach the recorder), turning
// the shortcut off removes it. The tab says where the shortcuts work.
TEST_F(SettingsWindowTest, OnGnomeTheRecordedShortcutIsGnomesKeybinding) {
  if (!testing::GnomeKeyfile::installed()) GTEST_SKIP() << "GNOME's custom keybindings are not installed";
  testing::GnomeKeyfile keyfile(sandbox->home.path() / "gnome");
  auto keyboard = std::make_shared<FakeHotKeyLayer>();
  keyboard->setRightAltIsAlt(true);  // the display's US layout
  GnomeKeybindings::Options options = FrontEndServices::gnomeKeybindings("/usr/bin/kavor-test");
  options.backend = keyfile.backend;
  options.keyboard = keyboard;
  auto gnome = std::make_shared<GnomeKeybindings>(std::move(options));
  HotKeyLayer::setCurrent(gnome);
  HotKeys::resetForTesting();
  HotKeys::followKeyboard();
  PadKey::apply();
  gnome->flush();
  EXPECT_EQ(keyfile.of("kavor-pad", "binding"), "'<Control><Alt>space'");

  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::shortcuts);
  settle();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(SettingsWindow::control("reachNote"))),
               ShortcutReach::note(HotKeyLayer::Reach::desktopKeybindings, Store::language()).c_str());
  screenshot(SettingsWindow::window(), "settings-shortcuts-gnome");

  click(SettingsWindow::control("recorder:pad"));
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().recording() == Shortcut::pad; }));
  gnome->flush();
  EXPECT_EQ(keyfile.of("kavor-pad", "binding"), "''") << "the keybinding stays while recording";
  ASSERT_EQ(xdotool({"key", "ctrl+F5"}), 0);
  ASSERT_TRUE(runUntil([] { return !SettingsModel::shared().recording().has_value(); }));
  gnome->flush();
  EXPECT_EQ(keyfile.of("kavor-pad", "binding"), "'<Control>F5'");

  click(SettingsWindow::control("clear:pad"));
  ASSERT_TRUE(runUntil([] { return !Store::shortcut(Shortcut::pad).has_value(); }));
  gnome->flush();
  EXPECT_EQ(keyfile.list(), "@as []");
  SettingsWindow::close();
  Shortcut::setKeyboard(AltGr::ownKey);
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
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().families().size() == 1; }));
  settle();
  GtkWidget* tile = SettingsWindow::control("tile:Noto Sans Mongolian");
  SettingsWindow::close();
  EXPECT_TRUE(FontThumbnails::shared().images().empty());
  EXPECT_FALSE(SettingsWindow::isShown());
  GtkWidget* before = SettingsWindow::window();
  Store::setPreviewsPicture(false);
  SettingsWindow::show();
  EXPECT_EQ(SettingsWindow::window(), before);
  EXPECT_EQ(SettingsWindow::selected(), SettingsTab::picture);
  EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(SettingsWindow::control("previewsPicture"))));
  // The tiles stay as they were made (the tab is not laid out anew) and ask for their
  // thumbnails again as they are drawn.
  EXPECT_EQ(SettingsWindow::control("tile:Noto Sans Mongolian"), tile);
  ASSERT_TRUE(runUntil([] { return !FontThumbnails::shared().images().empty(); }));
}

// Every widget under `root` that is on screen, internal children included.
void shownWidgets(GtkWidget* root, std::vector<GtkWidget*>& found) {
  if (!gtk_widget_get_mapped(root)) return;
  found.push_back(root);
  if (GTK_IS_CONTAINER(root))
    gtk_container_forall(GTK_CONTAINER(root), [](GtkWidget* child, gpointer data) {
      shownWidgets(child, *static_cast<std::vector<GtkWidget*>*>(data));
    }, &found);
}

// The labels on screen under `root` that show `words` whole: mapped, with room for all of it.
std::vector<GtkWidget*> labelsShowing(GtkWidget* root, const std::string& words) {
  std::vector<GtkWidget*> all, labels;
  shownWidgets(root, all);
  for (GtkWidget* w : all) {
    if (!GTK_IS_LABEL(w) || words != gtk_label_get_text(GTK_LABEL(w))) continue;
    int natural = 0;
    gtk_widget_get_preferred_width(w, nullptr, &natural);
    if (gtk_widget_get_allocated_width(w) >= natural && gtk_widget_get_allocated_height(w) > 0) labels.push_back(w);
  }
  return labels;
}

// The icon names of the images on screen under `root`.
std::vector<std::string> iconsShown(GtkWidget* root) {
  std::vector<GtkWidget*> all;
  shownWidgets(root, all);
  std::vector<std::string> icons;
  for (GtkWidget* w : all) {
    if (!GTK_IS_IMAGE(w) || gtk_image_get_storage_type(GTK_IMAGE(w)) != GTK_IMAGE_ICON_NAME) continue;
    const gchar* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(w), &name, nullptr);
    if (name) icons.push_back(name);
  }
  return icons;
}

GtkWidget* buttonAround(GtkWidget* widget) {
  while (widget && !GTK_IS_BUTTON(widget)) widget = gtk_widget_get_parent(widget);
  return widget;
}

// The header bar shows every tab's label beside its symbol, and the title names the tab in
// front; pressing a tab's button with the pointer brings that tab and its title.
TEST_F(SettingsWindowTest, TheHeaderBarShowsTheTabLabelsWithTheirSymbolsAndTheTitle) {
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::general);
  settle();
  GtkWidget* header = gtk_window_get_titlebar(GTK_WINDOW(SettingsWindow::window()));
  ASSERT_NE(header, nullptr);
  struct Tab {
    SettingsTab tab;
    std::string label;
    const char* symbol;
  };
  const Tab tabs[] = {{SettingsTab::shortcuts, "Shortcuts", SettingsTab(SettingsTab::shortcuts).symbol()},
                      {SettingsTab::picture, "Picture", SettingsTab(SettingsTab::picture).symbol()},
                      {SettingsTab::general, "General", SettingsTab(SettingsTab::general).symbol()}};
  for (const Tab& t : tabs) {
    SCOPED_TRACE(t.label);
    // The tab's label is on screen whole, inside a button that also shows the tab's symbol.
    std::vector<GtkWidget*> labels = labelsShowing(header, t.label);
    ASSERT_FALSE(labels.empty());
    GtkWidget* button = buttonAround(labels.front());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(iconsShown(button), std::vector<std::string>{t.symbol});
    click(button);
    ASSERT_TRUE(runUntil([&] { return SettingsWindow::selected() == t.tab; }));
    settle();
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(SettingsWindow::window())), t.label);
    // The title is on screen too: the tab's label now shows twice, on its button and as the title.
    EXPECT_EQ(labelsShowing(header, t.label).size(), 2u);
    for (const Tab& other : tabs) {
      if (other.tab == t.tab) continue;
      EXPECT_EQ(labelsShowing(header, other.label).size(), 1u) << other.label;
    }
  }
  screenshot(SettingsWindow::window(), "settings-header");
}

// A window left low on the screen while a short tab is in front moves up when a taller tab
// comes to the front, so that its lower rows stay on the screen.
TEST_F(SettingsWindowTest, ATallerTabKeepsTheWindowOnTheScreen) {
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::shortcuts);
  settle();
  GtkWidget* window = SettingsWindow::window();
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  gtk_window_move(GTK_WINDOW(window), x, 440);
  ASSERT_TRUE(runUntil([&] {
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    return y == 440;
  }));
  SettingsWindow::select(SettingsTab::general);
  settle();
  GdkRectangle frame;
  gdk_window_get_frame_extents(gtk_widget_get_window(window), &frame);
  EXPECT_GT(frame.height, 768 - 440) << "the general tab is taller than the room below 440";
  EXPECT_LE(frame.y + frame.height, 768);
  EXPECT_GE(frame.y, 0);
  // The licence row, the lowest, can be clicked.
  click(SettingsWindow::control("licence:" + testing::licenceId("OFL.txt")));
  ASSERT_TRUE(runUntil([] { return SettingsWindow::licenceDialog() != nullptr; }));
}

// Each tab's form is 520 points wide in every interface language: long labels and notes wrap
// instead of widening the window. Every tab in every language is written to a PNG.
TEST_F(SettingsWindowTest, EveryTabIs520PointsWideInEveryLanguage) {
  SettingsWindow::show();
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().families().size() == 1; }));
  for (Interface::Language language : {Interface::Language::en, Interface::Language::fr, Interface::Language::mn}) {
    const std::string code(Interface::rawValue(language));
    SCOPED_TRACE(code);
    SettingsWindow::select(SettingsTab::general);
    settle();
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(SettingsWindow::control("language")), code.c_str());
    ASSERT_TRUE(runUntil([&] { return SettingsModel::shared().language() == language; }));
    for (SettingsTab tab : SettingsTab::allCases) {
      SCOPED_TRACE(tab.name());
      SettingsWindow::select(tab);
      if (tab == SettingsTab::picture) {
        ASSERT_TRUE(runUntil([] { return FontThumbnails::shared().images().size() == 3; }));
      }
      settle();
      // The stack shows the tab's form edge to edge: its width is the form's.
      GtkWidget* stack = gtk_bin_get_child(GTK_BIN(SettingsWindow::window()));
      ASSERT_TRUE(GTK_IS_STACK(stack));
      EXPECT_EQ(gtk_widget_get_allocated_width(stack), 520);
      int natural = 0;
      gtk_widget_get_preferred_width(gtk_stack_get_visible_child(GTK_STACK(stack)), nullptr, &natural);
      EXPECT_EQ(natural, 520);
      // The labels are in this language, the title too.
      EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(SettingsWindow::window())),
                Interface::string(tab.label(), language));
      screenshot(SettingsWindow::window(), std::string("settings-") + tab.name() + "-" + code);
    }
  }
}

bool accessibleState(GtkWidget* widget, AtkStateType wanted) {
  AtkStateSet* states = atk_object_ref_state_set(gtk_widget_get_accessible(widget));
  const bool has = atk_state_set_contains_state(states, wanted);
  g_object_unref(states);
  return has;
}

// Assistive technologies learn which tile is the chosen font: it alone is selected, every
// tile is selectable and named by its font; picking another moves the selection.
TEST_F(SettingsWindowTest, TheChosenFontTileIsSelectedForAssistiveTechnologies) {
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::picture);
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().families().size() == 1; }));
  settle();
  const std::string fonts[] = {"Noto Sans Mongolian", testing::downloadedFamily, testing::installedFamily};
  auto selectedTiles = [&] {
    std::vector<std::string> selected;
    for (const std::string& font : fonts) {
      GtkWidget* tile = SettingsWindow::control("tile:" + font);
      EXPECT_NE(tile, nullptr) << font;
      if (!tile) continue;
      EXPECT_TRUE(accessibleState(tile, ATK_STATE_SELECTABLE)) << font;
      EXPECT_EQ(atk_object_get_name(gtk_widget_get_accessible(tile)), font);
      if (accessibleState(tile, ATK_STATE_SELECTED)) selected.push_back(font);
    }
    return selected;
  };
  EXPECT_EQ(selectedTiles(), std::vector<std::string>{"Noto Sans Mongolian"});
  click(SettingsWindow::control("tile:" + testing::installedFamily));
  ASSERT_TRUE(runUntil([] { return SettingsModel::shared().pictureFont() == PictureFont::installed(testing::installedFamily); }));
  settle();
  EXPECT_EQ(selectedTiles(), std::vector<std::string>{testing::installedFamily});
}

// The start-at-login switch reads the autostart entry as the session does: an entry the
// desktop hid or turned off is off. Turning the switch on makes such an entry start again.
TEST_F(SettingsWindowTest, AnAutostartEntryTheDesktopTurnedOffReadsAsOffUntilTurnedOn) {
  const std::string head =
      "[Desktop Entry]\nType=Application\nName=Kavor\nExec=\"/usr/bin/kavor-test\" --start-engine\n";
  struct Case {
    const char* what;
    std::optional<std::string> entry;
    bool on;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, false},
      {"a plain entry", head, true},
      {"enabled", head + "X-GNOME-Autostart-enabled=true\n", true},
      {"hidden", head + "Hidden=true\n", false},
      {"turned off", head + "X-GNOME-Autostart-enabled=false\n", false},
      {"hidden though enabled", head + "X-GNOME-Autostart-enabled=true\nHidden=true\n", false},
      {"not hidden", head + "Hidden=false\n", true},
      {"a malformed flag", head + "Hidden=perhaps\n", true},
      {"keys of another group", head + "[Desktop Action Quit]\nHidden=true\n", true},
      {"not a desktop entry", std::string("Hidden=false\n"), false},
      {"empty", std::string(), false},
  };
  const auto file = std::filesystem::path(LoginItem::file());
  std::filesystem::create_directories(file.parent_path());
  SettingsWindow::show();
  SettingsWindow::select(SettingsTab::general);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    if (c.entry) std::ofstream(file) << *c.entry;
    SettingsWindow::show();
    settle();
    EXPECT_EQ(LoginItem::isSet(), c.on);
    EXPECT_EQ(bool(gtk_switch_get_active(GTK_SWITCH(SettingsWindow::control("startAtLogin")))), c.on);
  }
  // Turned on with the pointer, an entry the desktop turned off is written anew and starts.
  for (const char* off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
    SCOPED_TRACE(off);
    std::ofstream(file) << head << off;
    SettingsWindow::show();
    settle();
    ASSERT_FALSE(gtk_switch_get_active(GTK_SWITCH(SettingsWindow::control("startAtLogin"))));
    click(SettingsWindow::control("startAtLogin"));
    ASSERT_TRUE(runUntil([] { return SettingsModel::shared().startsAtLogin(); }));
    EXPECT_TRUE(LoginItem::isSet());
    EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(SettingsWindow::control("startAtLogin"))));
    std::ifstream in(file);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written.find("Hidden"), std::string::npos);
    EXPECT_EQ(written.find("X-GNOME-Autostart-enabled=false"), std::string::npos);
    EXPECT_NE(written.find("Exec=\"/usr/bin/kavor-test\" --start-engine\n"), std::string::npos);
    // And off again removes it.
    click(SettingsWindow::control("startAtLogin"));
    ASSERT_TRUE(runUntil([] { return !SettingsModel::shared().startsAtLogin(); }));
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

}  // namespace
}  // namespace kavor

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kavor::screen = new kavor::Display();
  ::testing::AddGlobalTestEnvironment(kavor::screen);
  return RUN_ALL_TESTS();
}

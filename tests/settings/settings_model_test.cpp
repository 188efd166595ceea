// The settings model: its fields read from the store, the derived problem texts, the fonts
// the picker offers, the family search's order rules and the font licences.
#include "settings/settings_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "app/front_end/key_names.h"
#include "app/startup/lifecycle.h"
#include "platform/files/user_defaults.h"
#include "settings_fixture.h"

namespace kavor {
namespace {

using testing::runUntil;
using F = SettingsModel::Field;

class SettingsModelTest : public ::testing::Test {
 protected:
  testing::SettingsSandbox sandbox;
};

TEST_F(SettingsModelTest, EveryFieldRoundTripsThroughTheStore) {
  Store::setInstallsUpdates(false);
  Store::setPreviewsPicture(false);
  Store::setChecksCode(false);
  Store::setChecksSpelling(false);
  Store::setKeepsPictures(Store::Keeping::always);
  Store::setLanguage(Interface::Language::fr);
  Store::setShortcut(Shortcut::picture, std::nullopt);
  const KeyCombo controlF5(96, KeyState::control);
  Store::setShortcut(Shortcut::pad, controlF5);
  SettingsModel::storePictureFont(PictureFont::installed("Mongolian Baiti"));

  SettingsModel model;
  EXPECT_FALSE(model.installsUpdates());
  EXPECT_FALSE(model.previewsPicture());
  EXPECT_FALSE(model.checksCode());
  EXPECT_FALSE(model.checksSpelling());
  EXPECT_EQ(model.keepsPictures(), Store::Keeping::always);
  EXPECT_EQ(model.language(), Interface::Language::fr);
  EXPECT_FALSE(model.shortcuts()[Shortcut::picture]);
  EXPECT_EQ(model.shortcuts()[Shortcut::pad], controlF5);
  EXPECT_EQ(model.pictureFont(), PictureFont::installed("Mongolian Baiti"));
  EXPECT_FALSE(model.startsAtLogin());

  // Written back the other way, a refresh sees every value and announces every field.
  Store::setInstallsUpdates(true);
  Store::setChecksSpelling(true);
  Store::setKeepsPictures(Store::Keeping::week);
  Store::setLanguage(Interface::Language::zhHans);
  SettingsModel::storePictureFont(PictureFont::noto());
  LoginItem::set(true, "/usr/bin/kavor-test");
  std::set<F> announced;
  model.observe([&](F f) { announced.insert(f); });
  model.refresh();
  EXPECT_TRUE(model.installsUpdates());
  EXPECT_TRUE(model.checksSpelling());
  EXPECT_EQ(model.keepsPictures(), Store::Keeping::week);
  EXPECT_EQ(model.language(), Interface::Language::zhHans);
  EXPECT_EQ(model.pictureFont(), PictureFont::noto());
  EXPECT_TRUE(model.startsAtLogin());
  for (F f : {F::shortcuts, F::padProblem, F::pictureFont, F::fontProblem, F::startsAtLogin, F::installsUpdates,
              F::previewsPicture, F::checksCode, F::checksSpelling, F::keepsPictures, F::language, F::licences})
    EXPECT_TRUE(announced.contains(f)) << int(f);
  EXPECT_FALSE(announced.contains(F::families));
  EXPECT_FALSE(announced.contains(F::recording));
}

TEST_F(SettingsModelTest, ASettingsFileOfWrongTypesReadsTheStandardValues) {
  // The settings file itself, written by someone else, with a wrong type under every key.
  const nlohmann::json wrong = {{"installsUpdates", "no"},          {"previewsPicture", nlohmann::json::array({false})},
                                {"checksCode", {{"on", false}}},     {"checksSpelling", nullptr},
                                {"keepsPictures", 7},                {"interfaceLanguage", false},
                                {"padShortcut", 49.5},               {"pictureShortcut", {{"key", 1}}},
                                {"secondPictureShortcut", "1:2:3"}, {"pictureFont", 12}};
  const auto file = UserDefaults::standard().file();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << wrong.dump();
  SettingsModel model;
  model.refresh();
  // The switches show what the store reads (a value of another type reads as off, as the
  // system's user defaults read it; null is no value and reads the standard on).
  EXPECT_EQ(model.installsUpdates(), Store::installsUpdates());
  EXPECT_EQ(model.previewsPicture(), Store::previewsPicture());
  EXPECT_EQ(model.checksCode(), Store::checksCode());
  EXPECT_TRUE(model.checksSpelling());
  EXPECT_EQ(model.language(), Interface::Language::mn);
  EXPECT_EQ(model.keepsPictures(), Store::Keeping::day);
  EXPECT_EQ(model.shortcuts(), Shortcuts::standard());
  EXPECT_EQ(model.pictureFont(), PictureFont::noto());
  EXPECT_FALSE(model.fontProblem());
  EXPECT_FALSE(model.padProblem());
}

TEST_F(SettingsModelTest, ThePadProblemFollowsTheLastRegistrationAndTheStoredLanguage) {
  const KeyCombo pad = *Store::shortcut(Shortcut::pad);
  SettingsModel model;
  HotKeyHooks::current().refreshSettings = [&] { model.refresh(); };

  PadKey::apply();
  EXPECT_FALSE(model.padProblem());

  sandbox.layer->holdElsewhere(pad.keyCode, HotKeys::modifiers(pad.state));
  Store::setLanguage(Interface::Language::en);
  PadKey::apply();
  ASSERT_EQ(PadKey::outcome(), HotKeys::Outcome::taken);
  const std::string name = KeyNames::name(pad, Interface::Language::en);
  EXPECT_EQ(name, "AltGr+Space");
  EXPECT_EQ(model.padProblem(), Interface::string(Interface::Text::shortcutTaken, Interface::Language::en, name));

  Store::setLanguage(Interface::Language::fr);
  model.refresh();
  EXPECT_EQ(model.padProblem(), Interface::string(Interface::Text::shortcutTaken, Interface::Language::fr,
                                                  KeyNames::name(pad, Interface::Language::fr)));
  EXPECT_EQ(KeyNames::name(pad, Interface::Language::fr), "AltGr+Espace");

  // Turned off, the pad key has no problem whatever the last outcome said.
  Store::setShortcut(Shortcut::pad, std::nullopt);
  model.refresh();
  EXPECT_EQ(PadKey::outcome(), HotKeys::Outcome::taken);
  EXPECT_FALSE(model.padProblem());

  Store::setShortcut(Shortcut::pad, pad);
  sandbox.layer->refuseOptionOnly(true);
  PadKey::apply();
  ASSERT_EQ(PadKey::outcome(), HotKeys::Outcome::optionRefused);
  EXPECT_EQ(model.padProblem(), Interface::string(Interface::Text::shortcutOptionRefused, Interface::Language::fr));
}

TEST_F(SettingsModelTest, TheOfferedFontsAndTheFontProblem) {
  // Known: the downloaded face; found: the installed family (and the downloaded one, which
  // the search leaves out).
  struct Case {
    PictureFont chosen;
    std::vector<std::string> names;
    bool problem;
  };
  const std::string downloaded = testing::downloadedFamily, installed = testing::installedFamily;
  const Case cases[] = {
      {PictureFont::noto(), {"Noto Sans Mongolian", downloaded, installed}, false},
      {PictureFont::installed(installed), {"Noto Sans Mongolian", downloaded, installed}, false},
      {PictureFont::installed(downloaded), {"Noto Sans Mongolian", downloaded, installed}, false},
      // A chosen family that is gone keeps its tile at the end and is explained.
      {PictureFont::installed("Gone Font"), {"Noto Sans Mongolian", downloaded, installed, "Gone Font"}, true},
  };
  SettingsModel model;
  model.detectFamilies();
  ASSERT_TRUE(runUntil([&] { return !model.families().empty(); }));
  EXPECT_EQ(model.families(), std::vector<std::string>{installed});
  for (const Case& c : cases) {
    SettingsModel::storePictureFont(c.chosen);
    model.refresh();
    EXPECT_EQ(model.pictureFont(), c.chosen);
    std::vector<std::string> names;
    for (const PictureFont& f : model.fonts()) names.push_back(f.name());
    EXPECT_EQ(names, c.names) << c.chosen.name();
    if (c.problem)
      EXPECT_EQ(model.fontProblem(),
                Interface::string(Interface::Text::fontMissing, Interface::Language::mn, c.chosen.name()));
    else
      EXPECT_FALSE(model.fontProblem()) << c.chosen.name();
  }
  // The picture copier reads the stored choice as the window stored it.
  SettingsModel::storePictureFont(PictureFont::installed(installed));
  EXPECT_EQ(Store::pictureFontText(), "family:" + installed);
}

TEST_F(SettingsModelTest, OneSearchPerStateOfTheFontsAndNoOlderResultOverANewerOne) {
  std::mutex lock;
  std::vector<std::string> installed = {"First"};
  std::atomic<int> searches{0};
  std::function<void(int)> beforeAnswering;
  SettingsModel model;
  model.familySearch = [&](const std::vector<std::string>& besides) {
    EXPECT_EQ(besides, std::vector<std::string>{testing::downloadedFamily});
    const int n = ++searches;
    std::vector<std::string> found;
    {
      std::lock_guard guard(lock);
      found = installed;
    }
    if (beforeAnswering) beforeAnswering(n);
    return found;
  };
  model.detectFamilies();
  model.detectFamilies();  // under way for the same state: nothing new
  ASSERT_TRUE(runUntil([&] { return model.families() == std::vector<std::string>{"First"}; }));
  model.detectFamilies();  // delivered for this state: nothing new
  testing::drain();
  EXPECT_EQ(searches, 1);

  // The search started at count 1 answers after the one started at count 2.
  std::mutex gate;
  std::unique_lock<std::mutex> hold(gate);
  std::atomic<bool> heldAnswered{false};
  beforeAnswering = [&](int n) {
    if (n != 2) return;
    std::lock_guard wait(gate);
    heldAnswered = true;
  };
  model.fontsChanged();
  model.detectFamilies();  // count 1: held
  {
    std::lock_guard guard(lock);
    installed = {"First", "Second"};
  }
  model.fontsChanged();
  model.detectFamilies();  // count 2: answers at once
  ASSERT_TRUE(runUntil([&] { return model.families().size() == 2; }));
  hold.unlock();
  ASSERT_TRUE(runUntil([&] { return heldAnswered.load(); }));
  for (int i = 0; i < 50; ++i) testing::drain(), g_usleep(1000);
  EXPECT_EQ(model.families(), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(searches, 3);
}

class LicenceTest : public SettingsModelTest {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto folder = *Store::fontDirectory();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }
};

TEST_F(LicenceTest, OneEntryPerLicenceFileInTheOrderMet) {
  const auto ofl = write("OFL.txt", "SIL Open Font License");
  const auto apache = write("LICENSE-2.0.txt", "Apache License");
  const auto broken = write("broken.txt", std::string("\xff\xfe bad", 6));
  std::vector<LicensedFont> fonts = {
      {"Tesk Bichig Bold", ofl},
      {"Tesk Bichig Bold", ofl},  // another style of the same family
      {"Tesk Bichig", ofl},       // contained in the title already
      {"No Licence", std::nullopt},
      {"Broken", broken},
      {"Mona", apache},
      {"Zeta", ofl},
  };
  auto licences = Licence::of(fonts);
  ASSERT_EQ(licences.size(), 2u);
  EXPECT_EQ(licences[0], (Licence{"OFL.txt", "Tesk Bichig Bold, Zeta", "SIL Open Font License"}));
  EXPECT_EQ(licences[1], (Licence{"LICENSE-2.0.txt", "Mona", "Apache License"}));

  // Nothing is kept: a licence file that reads now is listed now.
  write("broken.txt", "now text");
  licences = Licence::of(fonts);
  ASSERT_EQ(licences.size(), 3u);
  EXPECT_EQ(licences[1], (Licence{"broken.txt", "Broken", "now text"}));
  EXPECT_TRUE(Licence::of({{"No Licence", std::nullopt}}).empty());
}

TEST_F(LicenceTest, TheModelListsTheLicencesOfTheActiveFontsOfTheFontFolder) {
  using testing::ActiveFont;
  const auto a = testing::testFont("script-a.ttf"), b = testing::testFont("script-b.ttf");
  testing::writeActiveFonts({ActiveFont{"Tesk Bichig", a, "OFL text"}, ActiveFont{"Tesk Bichig Bold", b, "OFL text"},
                             ActiveFont{"Mona", a, std::nullopt}, ActiveFont{"Zeta", b, "Apache", "LICENSE.txt"}});
  SettingsModel model;
  model.refresh();
  ASSERT_EQ(model.licences().size(), 2u);
  EXPECT_EQ(model.licences()[0], (Licence{testing::licenceId("OFL.txt"), "Tesk Bichig, Tesk Bichig Bold", "OFL text"}));
  EXPECT_EQ(model.licences()[1], (Licence{testing::licenceId("LICENSE.txt"), "Zeta", "Apache"}));

  // The folder changes: its list of active fonts becomes unreadable, then goes.
  std::ofstream(*Store::fontDirectory() / "active.json") << "{\"fonts\": 7";
  model.refresh();
  EXPECT_TRUE(model.licences().empty());
  std::filesystem::remove_all(*Store::fontDirectory());
  model.refresh();
  EXPECT_TRUE(model.licences().empty());
}

}  // namespace
}  // namespace kavor

// The application's take-up of downloaded fonts: the store's picture faces are made of the
// active fonts at start-up and again after every font update, and the settings model hears
// of the change.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/startup/app_services.h"
#include "app/updates/font_update_scheduler.h"
#include "app/store/store.h"
#include "app/store/store_faces.h"
#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "settings/settings_model.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;

class FontUpdatesTest : public ::testing::Test {
 protected:
  FontUpdatesTest() {
    Store::resetForTesting();
    Store::forgetFacesForTesting();
  }
  ~FontUpdatesTest() override {
    Store::resetForTesting();
    Store::forgetFacesForTesting();
  }

  // A font folder whose active release is a copy of the system's Noto Sans Mongolian, with
  // a truncated font, a link and a folder listed beside it.
  std::vector<DownloadedFont> activeFonts(const fs::path& folder) {
    const std::string noto = readFile(ViroraFaces::systemNoto()).value_or("");
    EXPECT_FALSE(noto.empty());
    fs::create_directories(folder / "files");
    nlohmann::json fonts = nlohmann::json::array();
    auto list = [&](const std::string& family, const std::string& bytes) {
      const std::string digest = FontUpdater::sha256(bytes);
      fonts.push_back({{"family", family}, {"postScriptName", family}, {"version", "1"}, {"repo", "r"}, {"tag", "t"},
                       {"file", family + ".ttf"}, {"size", bytes.size()}, {"sha256", digest},
                       {"path", "/ime/mac/fonts/files/" + digest}});
      return folder / "files" / (digest + ".ttf");
    };
    writeFileAtomically(list("Noto Sans Mongolian", noto), noto);
    writeFileAtomically(list("Truncated", noto.substr(0, 1000)), noto.substr(0, 100));
    fs::create_symlink(ViroraFaces::systemNoto(), list("Linked", "linked"));
    fs::create_directories(list("Folder", "folder"));
    writeFileAtomically(folder / "active.json", nlohmann::json{{"fonts", fonts}}.dump());
    return FontUpdater::active(folder);
  }

  TempHome home;
};

TEST_F(FontUpdatesTest, StartUpTakesTheActiveFontsUp) {
  const fs::path folder = *Store::fontDirectory();
  const std::vector<DownloadedFont> fonts = activeFonts(folder);
  // The link and the folder are not listed; the truncated file is, and gives no face.
  ASSERT_EQ(fonts.size(), 2u);
  FontUpdates::install();
  AppServices::shared().startFontUpdates(folder);
  // Its first check would come a minute later, in whatever test then runs the main loop, and
  // make this test's folder again: it does nothing once the test ends.
  struct Stop {
    ~Stop() { FontUpdates::stopForTesting(); }
  } stop;
  const ViroraFaces faces = Store::faces();
  ASSERT_TRUE(faces.noto);
  // A downloaded Noto of the system's version wins over the system's file.
  EXPECT_EQ(faces.noto->url, fonts[0].url);
  EXPECT_TRUE(faces.others.empty());
  EXPECT_EQ(Store::downloadedFonts(), fonts);
}

TEST_F(FontUpdatesTest, AnUpdateReplacesTheFacesAndTellsTheSettingsModel) {
  ASSERT_TRUE(Store::faces().noto);
  EXPECT_EQ(Store::faces().noto->url, ViroraFaces::systemNoto());
  const std::vector<DownloadedFont> fonts = activeFonts(home.path() / "Fonts");
  const int64_t changes = SettingsModel::shared().fontChanges();
  FontUpdates::takeUp(fonts);
  EXPECT_EQ(Store::faces().noto->url, fonts[0].url);
  EXPECT_EQ(SettingsModel::shared().fontChanges(), changes + 1);
}

}  // namespace
}  // namespace kavor

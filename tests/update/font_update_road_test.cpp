// The font updates' road over the wire: the loopback server serves a signed font manifest
// and real font files, the HTTPS transport fetches them through the trusted transport, the
// updater installs them, and the scheduler hands the new fonts to the store at once, which
// registers them for this process and lists them among the picture faces.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/updates/font_update_scheduler.h"
#include "app/store/store.h"
#include "app/store/store_faces.h"
#include "fetch/https_transport.h"
#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "support/loopback_server.h"
#include "support/manifest_signer.h"
#include "support/renamed_font.h"
#include "support/step_loop.h"
#include "support/temp_home.h"
#include "update/manifests/trusted_transport.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::StepLoop;

std::string fontNamed(const fs::path& folder, const std::string& family) {
  return testing::renamedFont(folder, family);
}

bool fontconfigKnows(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  const bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

class FontUpdateRoad : public ::testing::Test {
 protected:
  FontUpdateRoad() : server(home.path() / "site", true) {
    // The store's own font folder in the test's home, and no faces made yet.
    Store::resetForTesting();
    Store::forgetFacesForTesting();
    folder = Store::fontDirectory().value_or(home.path() / "Fonts");
  }
  ~FontUpdateRoad() override {
    Store::resetForTesting();
    Store::forgetFacesForTesting();
  }

  // Publishes a release of the given (family, bytes) fonts, all sharing one licence.
  void publish(const std::vector<std::pair<std::string, std::string>>& fonts) {
    const std::string licence = "SIL Open Font License 1.1\n";
    const std::string ld = FontUpdater::sha256(licence);
    writeFileAtomically(server.root() / "ime/mac/fonts/files" / ld, licence);
    json list = json::array();
    for (const auto& [family, bytes] : fonts) {
      const std::string digest = FontUpdater::sha256(bytes);
      writeFileAtomically(server.root() / "ime/mac/fonts/files" / digest, bytes);
      list.push_back({{"family", family}, {"postScriptName", family}, {"version", "2.37"}, {"repo", "fonts/dejavu"},
                      {"tag", "v2.37"}, {"file", family + ".TTF"}, {"size", bytes.size()}, {"sha256", digest},
                      {"path", "/ime/mac/fonts/files/" + digest},
                      {"licence", {{"file", "LICENSE.txt"}, {"size", licence.size()}, {"sha256", ld},
                                   {"path", "/ime/mac/fonts/files/" + ld}}}});
    }
    const std::string payload = ManifestSigner::payload("kavor.mac.fonts", ++sequence, json{{"fonts", list}});
    // The manifest's path is also the folder of the files, so a rule serves it.
    server.setRule("/ime/mac/fonts", json{{"body", signer.envelope(payload)}});
  }

  std::shared_ptr<DataTransport> transport() {
    HttpsTransport::Options options;
    options.requestTimeoutSeconds = 5;
    options.trustedRoot = server.certificate();
    return std::make_shared<TrustedTransport>(std::make_shared<HttpsTransport>(options), home.path() / "Trust",
                                              std::map<SignedManifest::Kind, KeyTable>{{SignedManifest::Kind::fonts, signer.table()}});
  }

  std::vector<std::string> stored() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder / "files")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempHome home;
  LoopbackServer server;
  ManifestSigner signer{"fonts-1"};
  fs::path folder;
  int64_t sequence = 0;
};

TEST_F(FontUpdateRoad, ANewReleaseIsInstalledSwitchedPrunedAndTakenUpAtOnce) {
  const std::string one = fontNamed(home.path(), "Kavor Road One");
  const std::string two = fontNamed(home.path(), "Kavor Road Two");
  const std::string three = fontNamed(home.path(), "Kavor Road Three");
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  ASSERT_FALSE(three.empty());

  auto loop = std::make_shared<StepLoop>();
  Date now = std::chrono::system_clock::now();
  auto updater = std::make_shared<FontUpdater>(folder, server.origin(), transport(), [&now] { return now; });
  std::vector<std::vector<DownloadedFont>> handedOver;
  std::string last;
  FontUpdateScheduler scheduler(loop, folder, [updater, &last] {
    const FontUpdater::Outcome outcome = updater->check(false);
    last = outcome.description();
    return outcome;
  },
                                [&](const std::vector<DownloadedFont>& fonts) {
                                  handedOver.push_back(fonts);
                                  Store::takeUpFonts(fonts);
                                });
  scheduler.start();
  ASSERT_EQ(loop->timers.size(), 2u);

  publish({{"Kavor Road One", one}, {"Kavor Road Two", two}});
  loop->fire(0);
  ASSERT_EQ(handedOver.size(), 1u) << last;
  ASSERT_EQ(handedOver[0].size(), 2u);
  EXPECT_EQ(handedOver[0][0].font.family, "Kavor Road One");
  EXPECT_EQ(handedOver[0][0].licence, handedOver[0][1].licence);
  // Taken up at once: registered for the process and listed by the picture faces.
  EXPECT_TRUE(fontconfigKnows("Kavor Road One"));
  EXPECT_TRUE(fontconfigKnows("Kavor Road Two"));
  EXPECT_FALSE(fontconfigKnows("Kavor Road Three"));
  ASSERT_TRUE(Store::faces().face("Kavor Road One"));
  EXPECT_EQ(Store::faces().face("Kavor Road One")->url, handedOver[0][0].url);
  EXPECT_TRUE(Store::faces().face("Kavor Road Two"));
  EXPECT_FALSE(Store::faces().face("Kavor Road Three"));
  EXPECT_EQ(server.requestsFor("/ime/mac/fonts").size(), 1u);

  // The next release drops Two and adds Three; a day later the hourly timer finds it.
  publish({{"Kavor Road One", one}, {"Kavor Road Three", three}});
  now += std::chrono::hours(25);
  loop->fire(1);
  ASSERT_EQ(handedOver.size(), 2u);
  ASSERT_EQ(handedOver[1].size(), 2u);
  EXPECT_EQ(handedOver[1][1].font.family, "Kavor Road Three");
  EXPECT_TRUE(fontconfigKnows("Kavor Road Three"));
  // The faces follow the active release: Two is no longer listed (its file stays registered).
  EXPECT_TRUE(Store::faces().face("Kavor Road Three"));
  EXPECT_FALSE(Store::faces().face("Kavor Road Two"));
  EXPECT_TRUE(Store::faces().face("Kavor Road One"));
  // "active.json" names the new release; Two's file stays one release longer.
  EXPECT_EQ(FontUpdater::active(folder), handedOver[1]);
  EXPECT_EQ(stored().size(), 4u);

  // A third release with One alone: Two's file, which neither of the last two lists, goes.
  publish({{"Kavor Road One", one}});
  now += std::chrono::hours(25);
  loop->fire(1);
  ASSERT_EQ(handedOver.size(), 3u);
  std::vector<std::string> expected = {FontUpdater::sha256(one) + ".ttf", FontUpdater::sha256(three) + ".ttf",
                                       FontUpdater::sha256("SIL Open Font License 1.1\n") + ".txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored(), expected);

  // Nothing new: the check is not even due, and nothing is handed over.
  loop->fire(1);
  EXPECT_EQ(handedOver.size(), 3u);
  EXPECT_FALSE(scheduler.checking());

  // The next start of the program makes its faces of the active fonts of the store's folder.
  Store::forgetFacesForTesting();
  EXPECT_EQ(Store::downloadedFonts(), handedOver[2]);
  EXPECT_TRUE(Store::faces().face("Kavor Road One"));
  EXPECT_FALSE(Store::faces().face("Kavor Road Three"));
}

TEST_F(FontUpdateRoad, AManifestSignedByAnotherKeyIsRefusedWith600) {
  ManifestSigner stranger{"fonts-1"};
  const std::string payload = ManifestSigner::payload("kavor.mac.fonts", 1, json{{"fonts", json::array()}});
  server.setRule("/ime/mac/fonts", json{{"body", stranger.envelope(payload)}});
  FontUpdater updater(folder, server.origin(), transport());
  EXPECT_EQ(updater.check(true), FontUpdater::Outcome::failed(DataUpdater::Failure::ofStatus(600)));
  EXPECT_TRUE(UpdateTimes::read(folder).checked.has_value());
  EXPECT_FALSE(fs::exists(folder / "active.json"));
}

}  // namespace
}  // namespace kavor

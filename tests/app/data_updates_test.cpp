// The application's wiring of the language-data updates: start-up starts the scheduler, a
// key press hands its composer over through the services, and a new set waits while a word
// is under way in the receiving composer or in the writing pad, losing none of it.
#include <gtest/gtest.h>

#include <map>

#include "app/startup/app_services.h"
#include "app/updates/data_update_scheduler.h"
#include "app/pad/pad_controller.h"
#include "app/store/store.h"
#include "compose/composer_support.h"
#include "core/data/kavor_data.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/windows/headless_windows.h"
#include "support/dictionary_builder.h"
#include "support/step_loop.h"
#include "support/temp_home.h"
#include "update/manifests/crypto.h"
#include "update/transport/update_settings.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using testing::Scene;
using testing::StepLoop;

// The update server as the trusted transport hands it on: the payload of the data manifest
// and the files by path.
class Server : public DataTransport {
 public:
  std::string get(const std::string& url, int64_t) override {
    const std::string origin = UpdateSettings::api();
    auto found = url.rfind(origin, 0) == 0 ? bodies.find(url.substr(origin.size())) : bodies.end();
    if (found == bodies.end()) throw Refused(404);
    return found->second;
  }
  std::map<std::string, std::string> bodies;
};

class DataUpdatesTest : public ::testing::Test {
 protected:
  DataUpdatesTest() {
    Store::resetForTesting();
    WindowLayer::setCurrent(std::make_shared<HeadlessWindowLayer>());
    folder = Store::dataDirectory().value_or(home.path() / "Data");
    KavorData::use(folder);
  }
  ~DataUpdatesTest() override {
    DataUpdates::stopForTesting();
    PadController::unloadShared();
    AppServices::shared() = AppServices();
    DataUpdates::setPadComposer({});
    // The rest of the program's tests find the built-in set again.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    KavorData::reload();
    Store::resetForTesting();
  }

  // Offers a release one newer than the built-in one whose dictionary holds `word` alone;
  // the other files are the built-in ones. Answers its version.
  int64_t offer(const std::string& word) {
    const int64_t version = KavorData::bundledRelease().value().version + 1;
    DataRelease release{version, {}};
    for (const std::string& name : KavorData::names()) {
      std::string bytes;
      if (name == "dictionary.bin") {
        const std::vector<uint8_t> built = DictionaryBuilder().word(word, 50).bytes();
        bytes.assign(built.begin(), built.end());
      } else {
        bytes = readFile(KavorData::bundledFile(name).value()).value();
      }
      const std::string digest = Crypto::sha256Hex(bytes);
      release.files.push_back({name, 1, static_cast<int64_t>(bytes.size()), digest, "/data/files/" + digest});
      server->bodies["/data/files/" + digest] = bytes;
    }
    json::Value payload = release.toJSON();
    payload["kind"] = "kavor.data";
    payload["sequence"] = 1;
    payload["issuedAt"] = "2025-03-01T08:30:00Z";
    server->bodies["/data/manifest"] = payload.dump();
    return version;
  }

  TempHome home;
  fs::path folder;
  std::shared_ptr<Server> server = std::make_shared<Server>();
  std::shared_ptr<StepLoop> loop = std::make_shared<StepLoop>();
};

TEST_F(DataUpdatesTest, WithoutAStartEveryKeyHandsTheCurrentSet) {
  DataUpdates::install();
  Scene scene(testing::dataSet(7, DictionaryBuilder().word(testing::MA, 1).build()));
  AppServices::shared().refreshData(scene.composer);
  EXPECT_EQ(scene.composer.dataVersion(), KavorData::current()->version);
  EXPECT_FALSE(DataUpdates::waiting());
}

TEST_F(DataUpdatesTest, ANewSetWaitsForTheWordUnderWayThenEveryComposerTakesItUp) {
  const int64_t builtIn = KavorData::current()->version;
  const int64_t offered = offer(testing::MA + testing::O + testing::RA + testing::I);
  DataUpdates::install();
  DataUpdates::start(folder, server, loop);
  ASSERT_EQ(loop->timers.size(), 2u);

  Scene typing(*KavorData::current());
  Scene other(*KavorData::current());
  typing.keys("mo");
  const std::string underWay = typing.client.markedText();
  ASSERT_FALSE(underWay.empty());

  loop->fire(0);
  ASSERT_TRUE(DataUpdates::waiting());
  EXPECT_EQ(KavorData::activeRelease(folder)->version, offered);
  // A key in the middle of the word: nothing switches, nothing of the word is lost.
  AppServices::shared().refreshData(typing.composer);
  EXPECT_TRUE(DataUpdates::waiting());
  EXPECT_EQ(KavorData::current()->version, builtIn);
  EXPECT_EQ(typing.composer.dataVersion(), builtIn);
  typing.keys("r");
  EXPECT_EQ(typing.client.markedText().rfind(underWay, 0), 0u) << typing.client.markedText();
  EXPECT_GT(typing.client.markedText().size(), underWay.size());

  // The word ends; the next key switches the set in and hands it over.
  typing.keys(" ");
  AppServices::shared().refreshData(typing.composer);
  EXPECT_FALSE(DataUpdates::waiting());
  EXPECT_EQ(KavorData::current()->version, offered);
  EXPECT_EQ(typing.composer.dataVersion(), offered);
  // Another composer takes the new set at its own next key.
  EXPECT_EQ(other.composer.dataVersion(), builtIn);
  AppServices::shared().refreshData(other.composer);
  EXPECT_EQ(other.composer.dataVersion(), offered);
}

TEST_F(DataUpdatesTest, AWordUnderWayInThePadHoldsTheSwitchBack) {
  ASSERT_TRUE(Store::hasResources());
  const int64_t offered = offer(testing::MA + testing::O + testing::RA + testing::I);
  DataUpdates::install();
  DataUpdates::start(folder, server, loop);

  // A letter typed in the pad leaves its word under way; then the new set arrives.
  PadController& pad = PadController::shared();
  pad.key(testing::code::m, {});
  ASSERT_NE(pad.editor().composer(), nullptr);
  ASSERT_TRUE(pad.editor().composer()->isComposing());
  loop->fire(0);
  ASSERT_TRUE(DataUpdates::waiting());
  Scene elsewhere(*KavorData::current());
  AppServices::shared().refreshData(elsewhere.composer);
  EXPECT_TRUE(DataUpdates::waiting());
  EXPECT_NE(KavorData::current()->version, offered);

  // The pad's word ends: the next key anywhere switches, the pad's own next key included.
  pad.key(testing::code::space, {});
  ASSERT_FALSE(pad.editor().composer()->isComposing());
  AppServices::shared().refreshData(elsewhere.composer);
  EXPECT_FALSE(DataUpdates::waiting());
  EXPECT_EQ(elsewhere.composer.dataVersion(), offered);
  pad.key(testing::code::m, {});
  EXPECT_EQ(pad.editor().composer()->dataVersion(), offered);
}

}  // namespace
}  // namespace kavor

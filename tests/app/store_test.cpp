// The settings store and the user defaults under it.
#include "app/store/store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/system/bundle.h"
#include "platform/files/paths.h"
#include "platform/files/user_defaults.h"
#include "platform/system/log.h"
#include "update/link/service_interfaces.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// These tests compare what Store returns with what lies in the user defaults file, in both
// directions. Values reach the file through Store's setters or through write(), which goes around
// Store and can plant text or types the setters would not produce. Later tests check the folders
// Store names, what it gives up when resources are incomplete, and the log lines of the old
// folder's move, with a fake install service behind it. Store keeps state between calls, so the
// fixture resets it on both sides of a test.
class StoreTest : public ::testing::Test {
 protected:
  // Members are built before this body runs and destroyed after the destructor's body, so both
  // resets happen while the temporary home exists.
  StoreTest() { Store::resetForTesting(); }
  ~StoreTest() override { Store::resetForTesting(); }
  void write(const std::string& key, UserDefaults::Value v) { UserDefaults::standard().set(key, std::move(v)); }
  TempHome home;
};

TEST_F(StoreTest, AFreshUserReadsTheStandardValues) {
  EXPECT_TRUE(Store::suggests() && Store::learns() && Store::joins() && Store::fuses() && Store::autocorrects() &&
              Store::installsUpdates() && Store::previewsPicture() && Store::checksCode() && Store::checksSpelling());
  EXPECT_EQ(Store::language(), Interface::Language::mn);
  EXPECT_EQ(Store::keepsPictures(), Store::Keeping::day);
  EXPECT_EQ(Store::layout(), KeyLayout::kavor);
  // With nothing stored the location is notFound, which differs from stored text that cannot be
  // parsed: the table in the next test reads that as (0, 0).
  EXPECT_EQ(Store::padSelection(), Utf16Range(Utf16Range::notFound, 0));
  for (Shortcut role : Shortcut::allCases) EXPECT_EQ(Store::shortcut(role), role.standard());
  // Reading wrote nothing.
  EXPECT_FALSE(std::filesystem::exists(UserDefaults::standard().file()));
}

TEST_F(StoreTest, StoredTextsReadAsTheTableSays) {
  struct Case {
    const char* key;
    UserDefaults::Value stored;
    // A function rather than a value, so that Store is asked after the case's write and not while
    // the table is being built.
    std::function<bool()> reads;
  };
  // Unknown text and wrong types fall back to the standard value for the enumerated settings: "de"
  // and 7 both read as mn. The switches differ: an empty array reads as false although a missing
  // key reads as true. "change" is not accepted as a stored layout either.
  const Case cases[] = {
      {"interfaceLanguage", "de", [] { return Store::language() == Interface::Language::mn; }},
      {"interfaceLanguage", "zh-Hans", [] { return Store::language() == Interface::Language::zhHans; }},
      {"interfaceLanguage", 7, [] { return Store::language() == Interface::Language::mn; }},
      {"keepsPictures", "month", [] { return Store::keepsPictures() == Store::Keeping::day; }},
      {"keepsPictures", "week", [] { return Store::keepsPictures() == Store::Keeping::week; }},
      {"keyLayout", "dvorak", [] { return Store::layout() == KeyLayout::kavor; }},
      {"keyLayout", "change", [] { return Store::layout() == KeyLayout::kavor; }},
      {"keyLayout", "mns", [] { return Store::layout() == KeyLayout::mns; }},
      {"padSelection", "{12, 5}", [] { return Store::padSelection() == Utf16Range(12, 5); }},
      {"padSelection", "nonsense", [] { return Store::padSelection() == Utf16Range(0, 0); }},
      {"suggests", "NO", [] { return !Store::suggests(); }},
      {"suggests", "YES", [] { return Store::suggests(); }},
      {"suggests", 0, [] { return !Store::suggests(); }},
      {"suggests", nlohmann::json::array(), [] { return !Store::suggests(); }},
      {"pictureShortcut", "off", [] { return !Store::shortcut(Shortcut::picture); }},
      {"pictureShortcut", "garbage", [] { return Store::shortcut(Shortcut::picture) == Shortcut(Shortcut::picture).standard(); }},
  };
  for (const Case& c : cases) {
    // Every case fails on the same expression, so the trace is what names the key and the stored
    // JSON.
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored.dump());
    write(c.key, c.stored);
    EXPECT_TRUE(c.reads());
  }
}

TEST_F(StoreTest, WritesAreStoredAndRemovedAsTheTableSays) {
  Store::setLanguage(Interface::Language::fr);
  EXPECT_EQ(UserDefaults::standard().string("interfaceLanguage"), "fr");
  // Starts empty, so the comparison below also proves that the callback ran, and that it ran
  // before the setter returned.
  std::optional<Store::Keeping> told;
  Store::onKeepingChanged([&](Store::Keeping k) { told = k; });
  Store::setKeepsPictures(Store::Keeping::always);
  EXPECT_EQ(UserDefaults::standard().string("keepsPictures"), "always");
  EXPECT_EQ(told, Store::Keeping::always);
  // The callback holds a reference to the local told, so it is taken off before that variable goes
  // out of scope.
  Store::onKeepingChanged(nullptr);

  Store::setSuggests(false);
  EXPECT_FALSE(Store::suggests());
  // Removing the key, without writing true, is enough to bring back the standard value.
  UserDefaults::standard().remove("suggests");
  EXPECT_TRUE(Store::suggests());

  Store::setShortcut(Shortcut::pad, KeyCombo(1, KeyState::control));
  EXPECT_EQ(Store::shortcut(Shortcut::pad), KeyCombo(1, KeyState::control));
  // Setting the standard combo leaves no object under the key, while setting no combo stores the
  // text "off". The two must stay apart, because a missing key reads as the standard shortcut and
  // "off" reads as none.
  Store::setShortcut(Shortcut::pad, Shortcut(Shortcut::pad).standard());
  EXPECT_FALSE(UserDefaults::standard().object("padShortcut"));
  Store::setShortcut(Shortcut::pad, std::nullopt);
  EXPECT_EQ(UserDefaults::standard().string("padShortcut"), "off");
  EXPECT_FALSE(Store::shortcut(Shortcut::pad));

  Store::setPadSelection(Utf16Range(3, 4));
  EXPECT_EQ(Store::padSelection(), Utf16Range(3, 4));
}

TEST_F(StoreTest, TheRegistrationDomainIsNeverWritten) {
  Store::setLayout(KeyLayout::mns);
  std::ifstream in(UserDefaults::standard().file());
  const nlohmann::json stored = nlohmann::json::parse(in);
  // The whole file is compared, so a single standard value leaking into it beside keyLayout would
  // fail the test.
  EXPECT_EQ(stored, (nlohmann::json{{"keyLayout", "mns"}}));
}

TEST_F(StoreTest, AnotherWriterIsSeenAtTheNextRead) {
  Store::setLearns(false);
  // A second object on the same file plays the other writer. Store is not reset in between, so a
  // value it held on to from setLearns(false) would show up here.
  UserDefaults other(UserDefaults::standard().file());
  other.set("learns", true);
  EXPECT_TRUE(Store::learns());
  // A damaged file reads as empty defaults and is replaced at the next write.
  std::ofstream(UserDefaults::standard().file()) << "{ not json";
  // The stream above is a temporary that closes at the end of its statement, so the broken text is
  // on disk before this read.
  EXPECT_TRUE(Store::learns());
  Store::setJoins(false);
  EXPECT_FALSE(Store::joins());
}

TEST_F(StoreTest, PlacesLieInTheSupportFolder) {
  const auto support = Paths::dataHome() / "Application Support" / "zz.tesk.inputmethod.kavor";
  EXPECT_TRUE(Store::hasResources());
  EXPECT_EQ(Store::supportFolder(), support);
  EXPECT_EQ(Store::dataDirectory(), support / "Data");
  EXPECT_EQ(Store::fontDirectory(), support / "Fonts");
  EXPECT_EQ(Store::padFile(), support / "pad.txt");
  EXPECT_EQ(Store::launchGuardFile(), support / "launches.json");
  EXPECT_EQ(Store::trustDirectory(), support / "Trust");
  ASSERT_NE(Store::personal(), nullptr);
  // The inner folder makes Update non-empty, so the removal has to be recursive.
  std::filesystem::create_directories(support / "Update" / "x");
  Store::dropOldUpdates();
  EXPECT_FALSE(std::filesystem::exists(support / "Update"));
  Store::dropOldUpdates();  // nothing there: no error
}

TEST_F(StoreTest, IncompleteResourcesGiveNoPersonalStoreNorDataFolder) {
  // A bundle with the dictionary and spellings but without the suffixes.
  const auto bundle = home.path() / "App" / "KavorCore_KavorCoreResources.bundle";
  std::filesystem::create_directories(bundle);
  std::ofstream(bundle / "dictionary.bin") << "x";
  std::ofstream(bundle / "spellings.json") << "{}";
  // The fixture's reset ran under the earlier bundle, so Store is reset again once the main bundle
  // has been switched.
  Bundle::setMainForTesting(home.path() / "App");
  Store::resetForTesting();
  EXPECT_FALSE(Store::hasResources());
  EXPECT_EQ(Store::personal(), nullptr);
  // The data folder depends on complete resources, but the font folder does not.
  EXPECT_FALSE(Store::dataDirectory());
  EXPECT_TRUE(Store::fontDirectory());
  // The bundle override is static and would outlive this test. The checks above are EXPECTs, which
  // do not return early, so a failed one still reaches this line.
  Bundle::setMainForTesting(std::nullopt);
}

// An install service that answers the old folder's move as it is told to.
class OldFolderService : public KavorInstalling {
 public:
  // The first two answer through the reply, callFails runs the failure callback instead, and never
  // does neither, which leaves the caller to stop waiting by itself.
  enum class Answer { moved, notMoved, callFails, never };
  OldFolderService(Answer answer, std::function<void()> failed) : answer_(answer), failed_(std::move(failed)) {}
  // Both callbacks run inside this call, so the caller must cope with an answer that arrives
  // before the call returns.
  void reconcileOldFolder(std::function<void(bool)> reply) override {
    if (answer_ == Answer::moved || answer_ == Answer::notMoved) reply(answer_ == Answer::moved);
    if (answer_ == Answer::callFails) failed_();
  }
  void checkWithForce(bool, std::function<void(std::string)>) override {}
  void installWithBuild(int64_t, bool, std::function<void(bool)>) override {}
  void removeOldFont(std::function<void(bool)>) override {}
  void restorePrevious(std::function<void(int64_t)>) override {}
  void keepPicture(std::string, const std::string&, std::function<void(std::optional<std::string>)>) override {}
  void revealPictures(const std::vector<std::string>&, std::function<void(bool)>) override {}

 private:
  Answer answer_;
  std::function<void()> failed_;
};

// Start-up's move of the old folder says in the log why the folder stayed, whatever the reason:
// the install service could not move it, could not be reached, failed the call or never answered.
TEST_F(StoreTest, AnOldFolderThatStaysIsLoggedWithTheReason) {
  using Answer = OldFolderService::Answer;
  struct Case {
    std::optional<Answer> answer;  // none: no service
    bool moved;
    const char* logged;  // none: no line
  };
  const Case cases[] = {
      {Answer::moved, true, nullptr},
      {Answer::notMoved, false, "the install service could not move it"},
      {Answer::callFails, false, "the call to the install service failed"},
      {std::nullopt, false, "the install service could not be reached"},
      {Answer::never, false, "the install service gave no answer in time"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    setLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
    // The factory receives the failure callback and hands it to the fake service; a null service
    // stands for one that cannot be reached.
    const bool moved = Store::takeBackTheOldFolder(
        [&](std::function<void()> failed) -> std::shared_ptr<KavorInstalling> {
          if (!c.answer) return nullptr;
          return std::make_shared<OldFolderService>(*c.answer, std::move(failed));
        },
        0.05);
    // The sink refers to this round's lines, so it is removed before they go away and before an
    // ASSERT can leave the test.
    setLogSinkForTesting({});
    EXPECT_EQ(moved, c.moved) << (c.logged ? c.logged : "moved");
    // A successful move must log nothing. The continue also keeps the null pointer away from the
    // find calls below.
    if (!c.logged) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because lines[0] is read next and must exist.
    ASSERT_EQ(lines.size(), 1u) << c.logged;
    EXPECT_NE(lines[0].find("zz.tesk.inputmethod.kavor was not moved into the support folder: "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
  }
}

}  // namespace
}  // namespace kavor

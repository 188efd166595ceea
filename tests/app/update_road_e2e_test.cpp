// The whole application update road on one machine: a loopback update server offers a newer
// sealed build of the real Kavor program; the running copy (started by a private ibus-daemon
// under Xvfb, typing into a GTK 3 window) checks, downloads through the fetch service, stages
// through the install service, installs at a quiet moment and quits; the new copy starts with
// "--after", announces the update and types; a second copy of it, such as the daemon may start,
// finds it serving and ends. Then a build that fails at every start is
// offered: after the launch guard's limit the self-repair puts the previous build back, which
// starts and types again. Every process is ended by its id; the road's time is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>

#include "app_test_support.h"
#include "desktop_scene.h"
#include "compose/composer_support.h"
#include "core/data/kavor_data.h"
#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/system/info_plist.h"
#include "support/dictionary_builder.h"
#include "support/loopback_server.h"
#include "support/manifest_signer.h"
#include "support/renamed_font.h"
#include "support/sealed_build.h"
#include "update/manifests/crypto.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::copiesOf;
using testing::gone;
using testing::runToEnd;
using testing::slurp;

std::optional<std::string> buildOf(const fs::path& app) {
  auto plist = InfoPlist::ofBundle(app);
  return plist ? plist->string("CFBundleVersion") : std::nullopt;
}

// What both scenes set up: a loopback update server, the test's keys, build 57 of the test
// program installed for the user, and the desktop (Xvfb, the daemon, the test window) with
// that build serving the window. The copies of the program still running are ended by id.
class UpdateDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
    began = std::chrono::steady_clock::now();
    // The copies the install service or the daemon starts are not our children; they become
    // ours to reap.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const auto& [name, value] : builds.environment()) desktop.env[name] = value;
    desktop.env["KAVOR_TEST_UPDATE_SERVER"] = server.origin();
    desktop.env["KAVOR_TEST_FIRST_CHECK"] = "1";
  }
  void TearDown() override {
    testing::endCopiesOf(program);
  }

  // Lays out a sealed build of the test program and its services at `bundle`.
  fs::path lay(const fs::path& bundle, int build, const std::string& version,
               const std::function<void(const fs::path&)>& change = {}) {
    return builds.lay(built, bundle, build, version, programs, change);
  }
  // Build 57 installed, the desktop started and 57 serving the window.
  void startWith57() {
    lay(app, 57, "2.0");
    ASSERT_EQ(desktop.start(program.string(), KAVOR_TEST_WINDOW), "");
    ASSERT_TRUE(desktop.serving()) << "build 57 never received the keys";
    w = &desktop.reports();
  }
  void shot(const std::string& name) {
    const fs::path file = testing::buildFolder() / name;
    EXPECT_TRUE(desktop.shot(file)) << file;
  }
  static double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  }

  // How long a copy may take to quit for the build that replaced it (10 s of it may go waiting
  // for a word under way to end).
  static constexpr std::chrono::seconds quitLimit{30};

  testing::PrivateFolders folders;
  testing::SealedBuilds builds;
  LoopbackServer server{folders.root / "site"};
  testing::DesktopScene desktop{folders};
  testing::WindowReports* w = nullptr;
  std::chrono::steady_clock::time_point began;
  const fs::path built = fs::path(KAVOR_PROGRAM).parent_path().parent_path().parent_path();
  const std::map<std::string, fs::path> programs = {
      {"Contents/MacOS/Kavor", KAVOR_TEST_PROGRAM},
      {"Contents/XPCServices/KavorInstall.xpc/Contents/MacOS/KavorInstall", KAVOR_TEST_INSTALL_SERVICE},
      {"Contents/XPCServices/KavorFetch.xpc/Contents/MacOS/KavorFetch", KAVOR_TEST_FETCH_SERVICE}};
  const fs::path app = folders.dataHome() / "Input Methods/Kavor.app";
  const fs::path program = app / "Contents/MacOS/Kavor";
};

class UpdateRoadEndToEnd : public UpdateDesktop {};
class UpdateSceneEndToEnd : public UpdateDesktop {};

TEST_F(UpdateRoadEndToEnd, UpdateHandOverAndSelfRepairOfTheRunningApplication) {
  // Build 57 installed, 58 offered, and 59 (which fails at every start: its property list
  // names no input-method connection) made ready for later.
  builds.publish(server.root(), builds.pack(lay(folders.root / "builds/58/Kavor.app", 58, "2.1")));
  const auto failing = builds.pack(lay(folders.root / "builds/59/Kavor.app", 59, "2.2", [](const fs::path& bundle) {
    InfoPlist plist;
    plist.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
    plist.set("CFBundleExecutable", "Kavor");
    plist.set("CFBundleVersion", "59");
    plist.set("CFBundleShortVersionString", "2.2");
    plist.set("LSMinimumSystemVersion", "5.10");
    ASSERT_TRUE(plist.write(bundle / "Contents/Info.plist"));
  }));
  const auto prepared = std::chrono::steady_clock::now();
  startWith57();
  if (HasFatalFailure()) return;

  std::string expected;
  auto types = [&] {
    desktop.type(testing::kavorKeys("minu "));
    expected += testing::script("minu ");
    return w->until([&] { return w->text == expected; }, 10s);
  };
  auto first = copiesOf(program);
  ASSERT_EQ(first.size(), 1u);
  const pid_t old = first.begin()->first;

  // 57 checks a second after its start, stages 58 and installs it once no key came for 5 s.
  ASSERT_TRUE(testing::waitUntil([&] { return buildOf(app) == "58"; }, 90s)) << "58 was never installed";
  // The new copy checks a second after its start: 59 is on offer by then, and the last check
  // is forgotten as if an hour had passed (a timed check within the hour finds nothing due).
  builds.publish(server.root(), failing);
  fs::remove(folders.dataHome() / "zz.tesk.inputmethod.kavor.install/checked.json");
  const auto installed = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::waitUntil([&] { return gone(old); }, quitLimit)) << "57 did not quit";
  // The install service started the new copy with "--after" and 57's id.
  bool after = false;
  testing::waitUntil([&] {
    for (const auto& [pid, arguments] : copiesOf(program)) {
      after = after || arguments.find("--after " + std::to_string(old)) != std::string::npos;
    }
    return after;
  }, 10s);
  EXPECT_TRUE(after) << "58 was not started with --after " << old;
  ASSERT_TRUE(desktop.serving()) << "build 58 never received the keys";
  EXPECT_TRUE(types()) << "build 58 did not type: " << w->text;
  // The new copy took the installed build's announcement: "updatedTo" is gone from the defaults
  // the old copy wrote it to.
  const fs::path defaults = folders.dataHome() / "Preferences/zz.tesk.inputmethod.kavor.json";
  EXPECT_TRUE(fs::exists(defaults));
  EXPECT_EQ(slurp(defaults).find("updatedTo"), std::string::npos) << slurp(defaults);
  const auto typed = std::chrono::steady_clock::now();
  // A second copy of 58, started the way the input-method daemon starts one when it is asked
  // for the engine: it finds the copy the install service started serving, and ends.
  testing::ChildProcess second({program.string(), "--ibus"}, desktop.env);
  const auto secondStatus = second.wait(30s);
  ASSERT_TRUE(secondStatus) << "the second copy of 58 runs beside the first";
  EXPECT_TRUE(WIFEXITED(*secondStatus) && WEXITSTATUS(*secondStatus) == 0) << *secondStatus;
  const auto copies58 = copiesOf(program);
  EXPECT_EQ(copies58.size(), 1u);
  for (const auto& [pid, arguments] : copies58) std::cout << "58 runs as " << pid << ": " << arguments << "\n";

  // 58 installs 59 at the next quiet moment; 59 fails at every start. Each start is counted;
  // the fourth within the window puts 58 back. (The daemon starts copies too; every start counts.)
  ASSERT_TRUE(testing::waitUntil([&] { return buildOf(app) == "59"; }, 90s)) << "59 was never installed: " << [&] {
    std::string asked;
    for (const auto& request : server.requests()) asked += request.path + "\n";
    return asked;
  }();
  // 58 quits for it (its program file is no longer at the bundle's path, so it is waited for by id).
  for (const auto& [pid, arguments] : copies58) {
    ASSERT_TRUE(testing::waitUntil([&] { return gone(pid); }, quitLimit)) << "58 did not quit: " << arguments;
  }
  for (int start = 0; start < 8 && buildOf(app) == "59"; ++start) {
    ASSERT_TRUE(testing::waitUntil([&] {
      auto copies = copiesOf(program);
      for (const auto& [pid, arguments] : copies) gone(pid);
      return copiesOf(program).empty();
    }, 30s));
    if (buildOf(app) != "59") break;
    runToEnd({program.string(), "--ibus"}, desktop.env);
  }
  ASSERT_EQ(buildOf(app), "58") << "the self-repair did not put 58 back";
  ASSERT_TRUE(desktop.serving()) << "the restored build never received the keys";
  EXPECT_TRUE(types()) << "the restored build did not type: " << w->text;
  // The restored copy took the repair's announcement, and its first key confirmed it.
  EXPECT_EQ(slurp(defaults).find("restoredFrom"), std::string::npos) << slurp(defaults);
  const fs::path launches = folders.dataHome() / "Application Support/zz.tesk.inputmethod.kavor/launches.json";
  EXPECT_TRUE(testing::waitUntil([&] {
    auto record = nlohmann::json::parse(slurp(launches), nullptr, false);
    return record.is_object() && record.value("build", 0) == 58 && record["unstable"].empty();
  }, 10s)) << slurp(launches);
  const auto repaired = std::chrono::steady_clock::now();
  shot("app-update-road-e2e.png");

  std::cout << "update road: builds prepared in " << seconds(began, prepared) << " s, 58 installed after "
            << seconds(prepared, installed) << " s, typing in 58 after " << seconds(installed, typed)
            << " s, 58 back after " << seconds(typed, repaired) << " s; " << seconds(began, repaired) << " s in all\n";
}

// The language-data and font updates of the running application: the loopback server offers
// a signed language-data release whose dictionary holds a word the built-in data lacks, and a
// signed font release of a family the machine does not have. The test build of Kavor, started
// by a private ibus-daemon under Xvfb, checks a second after its start while the test keeps
// typing the word's beginning and picking the first candidate into a GTK 3 entry: once the
// new set is switched in (at a key with no word under way) the word is offered and lands in
// the entry, and the program's log names the new family among its picture faces.
TEST_F(UpdateSceneEndToEnd, LanguageDataAndFontUpdatesTakenUpWhileTyping) {
  // A word the built-in data lacks, offered after its first four letters with the new set
  // only; the built-in set offers other words there, so Tab stays with Kavor either way.
  const std::string word = "qagatim", prefix = "qaga";
  const std::string newDictionary = [&] {
    const std::vector<uint8_t> bytes = DictionaryBuilder().word(testing::script(word), 50).bytes();
    return std::string(bytes.begin(), bytes.end());
  }();
  // What the keys of one round (the beginning, Tab, space) leave in a text with each set.
  auto round = [&](const KavorDataSet& set) {
    testing::Scene scene(set);
    scene.keys(testing::kavorKeys(prefix) + "\t ");
    return scene.client.text();
  };
  ASSERT_NE(round(*KavorData::bundled()), testing::script(word) + " ") << "the built-in data already offers the word";
  ASSERT_FALSE(testing::Scene(*KavorData::bundled()).keys(testing::kavorKeys(prefix)).candidates.empty());
  ASSERT_EQ(round(testing::dataSet(1, openDictionary({newDictionary.begin(), newDictionary.end()}))),
            testing::script(word) + " ");

  ManifestSigner fontSigner{"fonts-1"};
  desktop.env["KAVOR_TEST_FONTS_KEY"] = fontSigner.publicKeyText();
  const fs::path log = folders.root / "kavor.log";
  desktop.env["KAVOR_TEST_LOG"] = log.string();

  // The language-data release: the new dictionary with the built-in spellings and suffixes.
  const int64_t version = KavorData::bundledRelease().value().version + 1;
  DataRelease release{version, {}};
  for (const std::string& name : KavorData::names()) {
    const std::string bytes = name == "dictionary.bin" ? newDictionary : readFile(KavorData::bundledFile(name).value()).value();
    const std::string digest = Crypto::sha256Hex(bytes);
    ASSERT_TRUE(writeFileAtomically(server.root() / "data/files" / digest, bytes));
    release.files.push_back({name, 1, static_cast<int64_t>(bytes.size()), digest, "/data/files/" + digest});
  }
  ASSERT_TRUE(writeFileAtomically(server.root() / "data/manifest",
                                  builds.signer.envelope(ManifestSigner::payload("kavor.data", 1, release.toJSON()))));
  // The font release: one family the machine does not have.
  const std::string family = "Kavor Scene Serif";
  const std::string font = testing::renamedFont(folders.root, family);
  ASSERT_FALSE(font.empty()) << "fontTools could not make the font";
  {
    const std::string licence = "SIL Open Font License 1.1\n";
    const std::string fd = Crypto::sha256Hex(font), ld = Crypto::sha256Hex(licence);
    ASSERT_TRUE(writeFileAtomically(server.root() / "ime/mac/fonts/files" / fd, font));
    ASSERT_TRUE(writeFileAtomically(server.root() / "ime/mac/fonts/files" / ld, licence));
    nlohmann::json fonts = nlohmann::json::array();
    fonts.push_back({{"family", family}, {"postScriptName", "KavorSceneSerif"}, {"version", "2.003"},
                     {"repo", "fonts/kavor-scene"}, {"tag", "v2.003"}, {"file", "KavorSceneSerif.ttf"},
                     {"size", font.size()}, {"sha256", fd}, {"path", "/ime/mac/fonts/files/" + fd},
                     {"licence", {{"file", "OFL.txt"}, {"size", licence.size()}, {"sha256", ld},
                                  {"path", "/ime/mac/fonts/files/" + ld}}}});
    // The manifest's path is also the folder of the files, so a rule serves it.
    server.setRule("/ime/mac/fonts", nlohmann::json{{"body", fontSigner.envelope(ManifestSigner::payload(
                                                                 "kavor.mac.fonts", 1, nlohmann::json{{"fonts", fonts}}))}});
  }

  startWith57();
  if (HasFatalFailure()) return;
  const auto started = std::chrono::steady_clock::now();

  // The new set is installed a second after the start (the rounds below pick words, which the
  // program learns: picks of built-in words before the switch would come first afterwards).
  const fs::path support = folders.dataHome() / "Application Support/zz.tesk.inputmethod.kavor";
  ASSERT_TRUE(testing::waitUntil([&] { return KavorData::activeRelease(support / "Data").value_or(DataRelease{}).version == version; }, 30s))
      << slurp(log);
  // The test keeps typing the beginning and picking the first candidate (Tab, then space)
  // until the word itself lands: each round begins with no word under way, so the first key
  // after the update switches the new set in.
  const std::string wanted = testing::script(word) + " ";
  auto endsWithWanted = [&] { return w->text.size() >= wanted.size() && w->text.compare(w->text.size() - wanted.size(), wanted.size(), wanted) == 0; };
  int rounds = 0;
  const auto typingEnds = std::chrono::steady_clock::now() + 60s;
  while (!endsWithWanted() && std::chrono::steady_clock::now() < typingEnds) {
    ++rounds;
    const std::string before = w->text;
    desktop.type(testing::kavorKeys(prefix));
    desktop.xdotool({"key", "--delay", "12", "Tab", "space"});
    // The round ends when its word is in the entry and nothing is marked.
    ASSERT_TRUE(w->until([&] { return w->text != before && w->preedit.empty() && !w->text.empty() && w->text.back() == ' '; }, 10s))
        << "round " << rounds << " did not finish: " << w->text << " / " << w->preedit;
  }
  EXPECT_TRUE(endsWithWanted()) << "the new word never came after " << rounds << " rounds: " << w->text.substr(0, 200) << "\n" << slurp(log);
  const auto typed = std::chrono::steady_clock::now();

  // The fonts are taken up at once: the log names the new family among the picture faces.
  EXPECT_TRUE(testing::waitUntil([&] { return slurp(log).find("picture faces: ") != std::string::npos &&
                                              slurp(log).find(family) != std::string::npos; }, 30s))
      << slurp(log);
  EXPECT_EQ(KavorData::activeRelease(support / "Data").value_or(DataRelease{}).version, version);

  shot("app-update-scene-e2e.png");

  std::cout << "update scene: serving after " << seconds(began, started) << " s, the new word after " << rounds
            << " rounds and " << seconds(started, typed) << " s; " << seconds(began, std::chrono::steady_clock::now())
            << " s in all\n";
}

}  // namespace
}  // namespace kavor

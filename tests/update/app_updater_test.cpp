/*
 * Drives the updater against the in-memory server, from the signed manifest through staging to
 * installing, keeping and restoring a bundle. A test puts answers on the server, runs a check or
 * an install, then looks at the outcome, the recorded requests and the files in the working
 * folder. Nearly every step makes a new updater, so what carries over between steps is that folder
 * and the hand-moved clock `now`. Offers with new content need a rising sequence, since a seen or
 * lower number is refused as replayed. Install and restore tests first stage a build through a
 * forced check, because the swap works from a staged folder.
 */
#include "update/updaters/app_updater.h"

#include "app_updater_fixture.h"
#include "platform/files/atomic_file.h"
#include "platform/system/info_plist.h"
#include "platform/system/log.h"
#include "update/updaters/app_swap.h"

#include <gtest/gtest.h>

#include <thread>

namespace kavor {
namespace {

namespace fs = std::filesystem;
using testing::BundleLayout;
using testing::Offered;
using Kind = AppUpdater::Failure::Kind;
using Outcome = AppUpdater::Outcome;

// A folder that does not exist gives an empty list, because the error code overload does not
// throw. Names are sorted since directory iteration has no defined order.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Captures the log lines written during a test, so that a test can check what was logged as well
// as what was returned.
class AppUpdaterTest : public ::testing::Test, protected testing::UpdateWorld {
 protected:
  AppUpdaterTest() { setLogSinkForTesting([this](const std::string& line) { lines.push_back(line); }); }
  // The sink holds a pointer to this object, so it is taken out before `lines` is destroyed; a
  // later log line would otherwise write into a dead vector.
  ~AppUpdaterTest() override { setLogSinkForTesting({}); }
  fs::path staging(int64_t build) const { return directory / ("ready-" + std::to_string(build)); }
  std::vector<std::string> lines;
};

TEST_F(AppUpdaterTest, AForcedCheckStagesTheOfferedBuild) {
  Offered offered = build(58);
  offer(offered, 3);
  auto outcome = updater(57).check(true);
  ASSERT_EQ(outcome.kind, Outcome::Kind::ready) << (outcome.failure ? outcome.failure->describe() : "");
  EXPECT_EQ(*outcome.ready, (AppUpdater::Ready{offered.release, staging(58) / "Kavor.app", false}));
  EXPECT_EQ(entries(staging(58)), (std::vector<std::string>{"Kavor.app", "manifest.signed"}));
  // The envelope is made afresh here and compared byte for byte, so this relies on the signer
  // giving the same signature for the same payload. The stored manifest must be the served text
  // itself, since its signature is checked again at install.
  EXPECT_EQ(testing::readAll(staging(58) / "manifest.signed"), envelope(offered.release, 3));
  EXPECT_EQ(testing::readAll(directory / "last-manifest.signed"), envelope(offered.release, 3));
  for (const auto& name : entries(directory)) EXPECT_FALSE(name.starts_with(".incoming-")) << name;
  // A forced request is not counted: no query.
  EXPECT_EQ(server->asked().front(), "https://updates.test/ime/mac/manifest");
  auto times = CheckTimes::read(directory);
  EXPECT_EQ(times.tried, now);
  EXPECT_EQ(times.checked, now);
  // A new updater finds the same build with no request, which shows that the staged folder alone
  // is enough to recreate the `Ready` value.
  EXPECT_EQ(updater(57).staged(), outcome.ready);
}

TEST_F(AppUpdaterTest, TheDueRuleDecidesAndCountedRequestsCarryBuildAndSystem) {
  Offered offered = build(58);
  offer(offered, 3);
  // Due (no record): counted.
  ASSERT_EQ(updater(57, SystemVersion{{14, 4, 1}}).check(false).kind, Outcome::Kind::ready);
  // The system is 14.4.1 here, yet the query carries 14.4: the patch number is left out.
  EXPECT_EQ(server->asked().front(), "https://updates.test/ime/mac/manifest?build=57&os=14.4");
  auto written = testing::readAll(directory / "checked.json");

  // Not due an hour later: the staged build, no request, no times written.
  now += std::chrono::hours(2);
  // The request count is taken before the second check, so an equal count afterwards proves that
  // nothing was fetched.
  auto requests = server->asked().size();
  auto outcome = updater(57).check(false);
  EXPECT_EQ(outcome.kind, Outcome::Kind::ready);
  EXPECT_EQ(server->asked().size(), requests);
  EXPECT_EQ(testing::readAll(directory / "checked.json"), written);
  // With the staged folder gone there is nothing to answer from, so the same early check now says
  // `notDue` instead of `ready`.
  fs::remove_all(staging(58));
  EXPECT_EQ(updater(57).check(false).kind, Outcome::Kind::notDue);

  // A day after the last contact it is due again.
  now += std::chrono::hours(22);
  // The two steps of 2 and 22 hours make exactly 24 since the contact, and that is already due; at
  // 23 hours it is not.
  EXPECT_TRUE(CheckTimes::read(directory).isDue(now));
  EXPECT_FALSE(CheckTimes::read(directory).isDue(now - std::chrono::hours(1)));
}

TEST_F(AppUpdaterTest, CheckTimesFollowWhetherTheServerAnswered) {
  const std::string manifest = std::string(api) + "/ime/mac/manifest";
  server->put(manifest, testing::MemoryServer::NoAnswerHere{});
  EXPECT_EQ(updater(57).check(true), Outcome::ofFailure(AppUpdater::Failure::of(Kind::network)));
  // Without any answer just the attempt is recorded: `tried` is set and `checked` stays empty.
  EXPECT_EQ(CheckTimes::read(directory), (CheckTimes{std::nullopt, now}));

  // Moving the clock makes the times of this check differ from those of the last, so a stale
  // record cannot pass the comparison.
  now += std::chrono::minutes(5);
  server->put(manifest, 503);
  EXPECT_EQ(updater(57).check(true), Outcome::ofFailure(AppUpdater::Failure::ofStatus(503)));
  // A refusal with a status is still an answer, so both times move even though the check failed.
  EXPECT_EQ(CheckTimes::read(directory), (CheckTimes{now, now}));

  // 404: nothing on offer; every staging and work folder goes.
  fs::create_directories(staging(58) / "Kavor.app");
  // Leftovers of an earlier staging and of an interrupted download are planted by hand, to show
  // that a 404 clears both and is reported as up to date rather than as a failure.
  fs::create_directories(directory / ".incoming-OLD");
  server->put(manifest, 404);
  EXPECT_EQ(updater(57).check(true), Outcome::upToDate());
  EXPECT_FALSE(fs::exists(staging(58)));
  EXPECT_FALSE(fs::exists(directory / ".incoming-OLD"));
}

// Every way a check can fail after the server answered, with the failure it gives.
TEST_F(AppUpdaterTest, RefusesBadManifestsDownloadsAndBundles) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    AppUpdater::Failure expected;
  };
  // Starts above the 5 that the opening offer records. The cases raise it when their `arrange`
  // runs, not when the table is built, so the numbers follow the order of the loop.
  int64_t sequence = 10;
  const std::string manifest = std::string(api) + "/ime/mac/manifest";
  // Takes its own copy of the offer and signs whatever the case has changed in the release. The
  // manifest is thus genuine, and the failure comes from its content or from the archive.
  auto offerBuild = [&](Offered offered) { offer(offered, ++sequence); };
  // A second, unrelated set of keys, for a seal that is sound in itself but not made by the
  // expected signer.
  testing::TestKeys strangers;
  const std::vector<Case> cases = {
      {"not an envelope", [&] { server->put(manifest, std::string("{}")); },
       AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::notSigned)},
      {"signed by another key",
       [&] {
         // The default signer uses a key id the updater knows but a different key, hence
         // `badSignature`. The next case changes the id and gets `unknownKey`.
         ManifestSigner other;
         server->put(manifest, other.envelope(payload(build(58).release, ++sequence)));
       },
       AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::badSignature)},
      {"an unknown key id",
       [&] {
         ManifestSigner other("manifests-9");
         server->put(manifest, other.envelope(payload(build(58).release, ++sequence)));
       },
       AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::unknownKey)},
      {"base64 broken by a line break",
       [&] {
         std::string text = payload(build(58).release, ++sequence);
         std::string encoded = ManifestSigner::base64(text);
         // The signature covers the decoded text and would verify if the decoder skipped the line
         // break. The expected refusal holds the base64 to its strict form.
         encoded.insert(40, "\n");
         server->put(manifest, ManifestSigner::envelope(encoded, ManifestSigner::base64(signer.sign(text)),
                                                        signer.keyId()));
       },
       AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::badSignature)},
      {"another manifest under a seen sequence",
       [&] {
         Offered offered = build(58);
         // The number equals the 5 already recorded, while the added field changes the content.
         // Repeating the very same manifest is allowed, as the overlapping checks below rely on.
         server->put(manifest, envelope(offered.release, 5, {{"note", "changed"}}));
       },
       AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::replayed)},
      {"a server error", [&] { server->put(manifest, 500); }, AppUpdater::Failure::ofStatus(500)},
      {"a redirect", [&] { server->put(manifest, 302); }, AppUpdater::Failure::ofStatus(302)},
      {"endless archive data",
       [&] {
         Offered offered = build(58);
         offerBuild(offered);
         // The archive is followed by 4194304 extra bytes. The memory server cuts its answer at
         // the reader's limit, so this checks that an overlong body ends as a hash failure.
         server->put(std::string(api) + offered.release.path, offered.archive + std::string(4 << 20, 'x'));
       },
       AppUpdater::Failure::of(Kind::hash)},
      {"an archive that downloads fine but does not open",
       [&] {
         Offered offered = build(58);
         offered.archive = offered.archive.substr(0, offered.archive.size() / 2);
         // Size and digest are recomputed for the half archive, so it passes the download checks
         // and fails at unpacking.
         offered.release.size = static_cast<int64_t>(offered.archive.size());
         offered.release.sha256 = AppUpdater::sha256(offered.archive);
         offerBuild(offered);
       },
       AppUpdater::Failure::of(Kind::unzip)},
      {"a data manifest",
       [&] {
         // The right key signs it, but the payload is for another product id. A valid signature
         // alone therefore does not make a manifest usable for the application.
         server->put(manifest, signer.envelope(ManifestSigner::payload("kavor.data", ++sequence,
                                                                       build(58).release.toJson())));
       },
       AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::malformed)},
      {"a rollback to a lower sequence",
       [&] {
         Offered offered = build(58);
         server->put(manifest, envelope(offered.release, 4));
       },
       AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::replayed)},
      {"no feed",
       [&] { server->put(manifest, signer.envelope(ManifestSigner::payload("kavor.mac.app", ++sequence))); },
       AppUpdater::Failure::of(Kind::manifest)},
      {"an archive path to another host",
       [&] {
         Offered offered = build(58);
         // A reference starting with two slashes names a host, so joining it to the server's
         // origin could lead elsewhere. The expected kind is `manifest`, so the path itself is
         // refused rather than a failed fetch.
         offered.release.path = "//evil.test/x.zip";
         offerBuild(offered);
       },
       AppUpdater::Failure::of(Kind::manifest)},
      {"the archive refused",
       [&] {
         Offered offered = build(58);
         offerBuild(offered);
         // Must come after `offerBuild`, which puts the real archive under the same URL; the later
         // answer replaces it.
         server->put(std::string(api) + offered.release.path, 403);
       },
       AppUpdater::Failure::ofStatus(403)},
      {"no archive answer",
       [&] {
         Offered offered = build(58);
         offerBuild(offered);
         server->put(std::string(api) + offered.release.path, testing::MemoryServer::NoAnswerHere{});
       },
       AppUpdater::Failure::of(Kind::network)},
      {"a short archive",
       [&] {
         Offered offered = build(58);
         offerBuild(offered);
         server->put(std::string(api) + offered.release.path, offered.archive.substr(1));
       },
       AppUpdater::Failure::of(Kind::hash)},
      {"a long archive",
       [&] {
         Offered offered = build(58);
         offerBuild(offered);
         // Just one byte too many. The mismatch shows only if the reader asks for more than the
         // promised size, since a body cut at exactly that size would be the correct archive.
         server->put(std::string(api) + offered.release.path, offered.archive + "x");
       },
       AppUpdater::Failure::of(Kind::hash)},
      {"another digest",
       [&] {
         Offered offered = build(58);
         // Sixty-four letters `a` have the form of a SHA-256 digest in hex, so the value is
         // refused by comparison with the archive, not for its shape.
         offered.release.sha256 = std::string(64, 'a');
         offerBuild(offered);
       },
       AppUpdater::Failure::of(Kind::hash)},
      {"an archive that unpacks outside the target",
       [&] {
         Offered offered = build(58);
         testing::writeZip(home.path() / "evil.zip", {{"../../evil", testing::ZipItem::Type::file, "x", 0644}});
         offered.archive = testing::readAll(home.path() / "evil.zip");
         // Size and digest describe the hostile zip, so it arrives as promised and the entry's
         // climbing path is what unpacking must refuse.
         offered.release.size = static_cast<int64_t>(offered.archive.size());
         offered.release.sha256 = AppUpdater::sha256(offered.archive);
         offerBuild(offered);
       },
       AppUpdater::Failure::of(Kind::unzip)},
      {"a zip bomb",
       [&] {
         Offered offered = build(58);
         testing::writeZeroZip(home.path() / "bomb.zip", "Kavor.app/bomb", (int64_t{1} << 30) + 1);
         offered.archive = testing::readAll(home.path() / "bomb.zip");
         offered.release.size = static_cast<int64_t>(offered.archive.size());
         offered.release.sha256 = AppUpdater::sha256(offered.archive);
         offerBuild(offered);
       },
       AppUpdater::Failure::of(Kind::unzip)},
      {"a second entry beside the bundle",
       [&] {
         Offered offered = build(58);
         // `build` names its folder with `serial` and then raises it, so the folder just made ends
         // in `serial - 1`. Its items are read again to put one more entry beside the bundle.
         auto items = testing::itemsOf(home.path() / "builds" / ("58-" + std::to_string(serial - 1)) / "Kavor.app",
                                       "Kavor.app");
         items.push_back({".DS_Store", testing::ZipItem::Type::file, "", 0644});
         testing::writeZip(home.path() / "two.zip", items);
         offered.archive = testing::readAll(home.path() / "two.zip");
         offered.release.size = static_cast<int64_t>(offered.archive.size());
         offered.release.sha256 = AppUpdater::sha256(offered.archive);
         offerBuild(offered);
       },
       AppUpdater::Failure::of(Kind::bundle)},
      {"another build number in the bundle",
       [&] {
         Offered offered = build(58);
         // The manifest promises 59 while the Info.plist in the bundle says 58. The archive's
         // digest still matches, so the comparison with the unpacked bundle has to catch it.
         offered.release.build = 59;
         offerBuild(offered);
       },
       AppUpdater::Failure::of(Kind::bundle)},
      {"another short version",
       [&] {
         Offered offered = build(58);
         offered.release.version = "9.9";
         offerBuild(offered);
       },
       AppUpdater::Failure::of(Kind::bundle)},
      {"no minimum system",
       [&] {
         BundleLayout layout;
         layout.minimumSystem.reset();
         offerBuild(build(58, layout));
       },
       AppUpdater::Failure::of(Kind::bundle)},
      {"a bundle that needs a newer system",
       [&] {
         BundleLayout layout;
         // The release still states 11.0, which `build` writes whatever the layout says, so the
         // manifest lets 14.4 through. The bundle's own minimum of 15.0 is what refuses it.
         layout.minimumSystem = "15.0";
         offerBuild(build(58, layout));
       },
       AppUpdater::Failure::of(Kind::bundle)},
      {"a bundle of another identifier",
       [&] {
         BundleLayout layout;
         layout.identifier = "com.example.other";
         offerBuild(build(58, layout));
       },
       AppUpdater::Failure::of(Kind::bundle)},
      {"a seal made for another identifier",
       [&] {
         // Grafts a complete seal and its Info.plist from another bundle, so the seal and the
         // plist agree with each other. The foreign identifier in the plist gives a `bundle`
         // failure before any signature failure.
         offerBuild(build(58, {}, [&](const fs::path& app) {
           BundleLayout other;
           other.identifier = "com.example.other";
           other.build = 58;
           writeBundle(app.parent_path() / "Other.app", other);
           testing::sealBundle(app.parent_path() / "Other.app", keys);
           // The old seal folder is removed first so that no file of the original seal stays mixed
           // in with the copied one.
           fs::remove_all(app / "Contents/_CodeSignature");
           fs::copy(app.parent_path() / "Other.app/Contents/_CodeSignature", app / "Contents/_CodeSignature");
           // The other bundle's seal lists its own Info.plist; make the files match it.
           fs::copy_file(app.parent_path() / "Other.app/Contents/Info.plist", app / "Contents/Info.plist",
                         fs::copy_options::overwrite_existing);
         }));
       },
       AppUpdater::Failure::of(Kind::bundle)},
      {"a bundle changed after sealing",
       [&] {
         offerBuild(build(58, {}, [](const fs::path& app) { testing::writeAll(app / "Contents/MacOS/Kavor", "evil"); }));
       },
       AppUpdater::Failure::ofSignature({Signature::Failure::Kind::invalid, Signature::statusFileChanged})},
      {"a bundle sealed by strangers",
       [&] {
         offerBuild(build(58, {}, [&](const fs::path& app) { testing::sealBundle(app, strangers); }));
       },
       AppUpdater::Failure::ofSignature({Signature::Failure::Kind::notOurs, -67050})},
  };
  offer(build(58), 5);  // the first manifest sets the replay record at 5
  ASSERT_EQ(updater(57).check(true).kind, Outcome::Kind::ready);
  for (const auto& c : cases) {
    // The opening check left `ready-58`, which would trip the name check below. A staged release
    // is also not fetched again, so it could hide a failing download.
    fs::remove_all(staging(58));
    c.arrange();
    // Forced, because the opening check has just recorded a contact and an unforced one would not
    // be due.
    auto outcome = updater(57).check(true);
    EXPECT_EQ(outcome, Outcome::ofFailure(c.expected))
        << c.what << ": " << (outcome.failure ? outcome.failure->describe() : "no failure");
    for (const auto& name : entries(directory)) {
      EXPECT_FALSE(name.starts_with(".incoming-") || name.starts_with("ready-")) << c.what << ": " << name;
    }
    EXPECT_FALSE(fs::exists(home.path() / "evil")) << c.what;
  }
}

// A genuine offer that does not suit this installation is not a failure: the outcome is up to
// date, and any build staged before is removed.
TEST_F(AppUpdaterTest, BuildsNotForThisInstallationAreUpToDateAndDropStagedOnes) {
  struct Case {
    const char* what;
    int64_t running;
    nlohmann::json extra;
    SystemVersion system;
    bool markedBad;
  };
  // The offer is always build 58 for system 11.0. It fails by being no higher than running build
  // 58 or 59, by being blocked, by lying below a minimum of 59, by needing more than system
  // 10.15.7, or by its bad mark.
  const Case cases[] = {
      {"the same build", 58, nlohmann::json::object(), SystemVersion{{14, 4, 0}}, false},
      {"an older build", 59, nlohmann::json::object(), SystemVersion{{14, 4, 0}}, false},
      {"the offered build blocked", 57, {{"blockedBuilds", {58}}}, SystemVersion{{14, 4, 0}}, false},
      {"the offered build below the minimum", 57, {{"minimumBuild", 59}}, SystemVersion{{14, 4, 0}}, false},
      {"a system too old", 57, nlohmann::json::object(), SystemVersion{{10, 15, 7}}, false},
      {"the offered build marked bad", 57, nlohmann::json::object(), SystemVersion{{14, 4, 0}}, true},
  };
  Offered offered = build(58);
  int64_t sequence = 1;
  for (const auto& c : cases) {
    // A folder numbered above each running build is planted again for every case, so its absence
    // afterwards is due to that case's check.
    fs::create_directories(staging(60) / "Kavor.app");
    offer(offered, ++sequence, c.extra);
    // The mark is written to the working folder and outlasts the updater, so this case has to stay
    // last; later cases would be up to date because of it.
    if (c.markedBad) updater(57).markBad(58);
    EXPECT_EQ(updater(c.running, c.system).check(true), Outcome::upToDate()) << c.what;
    EXPECT_FALSE(fs::exists(staging(60))) << c.what;
  }
}

TEST_F(AppUpdaterTest, AStagedReleaseIsNotFetchedAgainAndFollowsTheNewManifest) {
  Offered offered = build(58);
  offer(offered, 1);
  ASSERT_EQ(updater(57).check(true).kind, Outcome::Kind::ready);
  // Counted after the first download, so the next check may add one request for the manifest and
  // none for the archive.
  auto requests = server->asked().size();
  // The new manifest blocks the running build: the same release, now critical.
  offer(offered, 2, {{"blockedBuilds", {57}}});
  auto outcome = updater(57).check(true);
  ASSERT_EQ(outcome.kind, Outcome::Kind::ready);
  EXPECT_TRUE(outcome.ready->critical);
  EXPECT_EQ(server->asked().size(), requests + 1);  // only the manifest
  // The staged folder must hold the newer manifest, because `staged` works out whether the build
  // is critical from what is stored there.
  EXPECT_EQ(testing::readAll(staging(58) / "manifest.signed"), envelope(offered.release, 2, {{"blockedBuilds", {57}}}));
  // The first check was not critical and logged nothing, so the single line comes from the second.
  // No minimum is given in the manifest, which the message shows as 0.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("build 57 is blocked or below 0; offered 58")) << lines[0];
  EXPECT_TRUE(updater(57).staged()->critical);
}

TEST_F(AppUpdaterTest, StagedChoosesTheHighestGoodBuildAndPrunesTheRest) {
  Offered b57 = build(57), b58 = build(58);
  offer(b57, 1);
  ASSERT_EQ(updater(56).check(true).kind, Outcome::Kind::ready);
  // Moved out of the working folder while 58 is staged, so the pruning in that check cannot remove
  // it. It is put back afterwards to get two staged builds side by side.
  fs::rename(staging(57), home.path() / "keep57");
  offer(b58, 2);
  ASSERT_EQ(updater(56).check(true).kind, Outcome::Kind::ready);
  fs::rename(home.path() / "keep57", staging(57));
  // Neither name gives a usable build number, one having no digits and the other being zero. Both
  // must be pruned rather than chosen or left behind.
  fs::create_directories(directory / "ready-abc");
  fs::create_directories(directory / "ready-0");
  // Without the mark 58 would win as the highest; with it the choice falls to 57, which is still
  // above the running 56.
  updater(56).markBad(58);
  auto ready = updater(56).staged();
  ASSERT_TRUE(ready);
  // Build 57 is accepted on its own stored manifest of sequence 1, although a manifest of sequence
  // 2 has been seen since.
  EXPECT_EQ(ready->release, b57.release);
  EXPECT_EQ(ready->app, staging(57) / "Kavor.app");
  std::vector<std::string> staged;
  for (const auto& name : entries(directory)) {
    if (name.starts_with("ready-") || name.starts_with(".incoming-")) staged.push_back(name);
  }
  EXPECT_EQ(staged, (std::vector<std::string>{"ready-57"}));
  // Nothing above the running build: nothing staged, everything pruned.
  EXPECT_EQ(updater(57).staged(), std::nullopt);
  EXPECT_FALSE(fs::exists(staging(57)));
}

TEST_F(AppUpdaterTest, OverlappingChecksTakeTurns) {
  // Without the lock a check's pruning removes the other's work folder or staged build.
  Offered offered = build(58);
  offer(offered, 1);
  // Sized before the threads start and never resized, so each thread writes to its own element
  // without a lock.
  std::vector<Outcome> outcomes(4, Outcome::notDue());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. Each thread
    // makes its own updater, so the turn-taking has to work between separate objects sharing a
    // folder.
    threads.emplace_back([&, i] { outcomes[i] = updater(57).check(true); });
  }
  // All threads are joined before the outcomes are read, which makes the plain writes visible
  // here.
  for (auto& thread : threads) thread.join();
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.kind, Outcome::Kind::ready) << (outcome.failure ? outcome.failure->describe() : "");
  }
  EXPECT_TRUE(updater(57).staged());
}

// ---- install, keep, restore ----

class AppInstallTest : public AppUpdaterTest {
 protected:
  // Stages a build over the running one and answers it.
  AppUpdater::Ready stage(int64_t number, int64_t running, int64_t sequence) {
    // Each call needs a higher sequence than the last, and a number above the running build, or
    // the check will not answer `ready`.
    offer(build(number), sequence);
    auto outcome = updater(running).check(true);
    EXPECT_EQ(outcome.kind, Outcome::Kind::ready) << (outcome.failure ? outcome.failure->describe() : "");
    return *outcome.ready;
  }
  // Reads the build from the installed bundle's Info.plist, and gives no value when there is no
  // plist to read.
  std::optional<int64_t> installedBuild() {
    auto plist = InfoPlist::ofBundle(installed);
    return plist ? BuildNumber::parse(std::string_view(*plist->string("CFBundleVersion"))) : std::nullopt;
  }
  // The kept copy does not end in `.app`, and there is one fixed place for it, so a newer kept
  // bundle takes the place of the older.
  fs::path kept() const { return directory / "previous/Kavor.keep"; }
};

TEST_F(AppInstallTest, InstallSwapsAndKeepsTheReplacedBundle) {
  this->install(57);
  auto ready = stage(58, 57, 1);
  updater(57).install(ready, installed);
  EXPECT_EQ(installedBuild(), 58);
  EXPECT_EQ(Signature::check(installed, testing::testRequirement(), keys.trust()), std::nullopt);
  // Installing uses up the staging folder, so the same build cannot be found as staged again.
  EXPECT_FALSE(fs::exists(staging(58)));
  EXPECT_EQ(InfoPlist::ofBundle(kept())->string("CFBundleVersion"), "57");
  EXPECT_EQ(updater(58).previousBuild(), 57);

  // A second install keeps the newer former bundle.
  ready = stage(59, 58, 2);
  updater(58).install(ready, installed);
  EXPECT_EQ(installedBuild(), 59);
  // The bundle replaced last, 58, is now the kept one and 57 is gone: one step back is possible,
  // not two.
  EXPECT_EQ(InfoPlist::ofBundle(kept())->string("CFBundleVersion"), "58");
}

TEST_F(AppInstallTest, AReplacedBundleThatFailsItsCheckIsNotKept) {
  this->install(57);
  updater(57).install(stage(58, 57, 1), installed);
  ASSERT_EQ(updater(58).previousBuild(), 57);
  // Damages a sealed resource but not the Info.plist, so the bundle still reads as build 58 and
  // just its signature check fails.
  testing::writeAll(installed / "Contents/Resources/resource-0.bin", "damaged");
  updater(58).install(stage(59, 58, 2), installed);
  EXPECT_EQ(installedBuild(), 59);
  // The damaged 58 does not stop the update to 59, but it must not push out 57, the last kept
  // bundle that passed its check.
  EXPECT_EQ(InfoPlist::ofBundle(kept())->string("CFBundleVersion"), "57");
  EXPECT_FALSE(fs::exists(staging(59)));
}

// What was staged is checked again at install time. Each case spoils it between the two steps and
// expects a failure, the old build still in place and the staging folder removed.
TEST_F(AppInstallTest, InstallRefusesWhatTheStagedManifestNoLongerVouchesFor) {
  struct Case {
    const char* what;
    std::function<void(const AppUpdater::Ready&)> spoil;
    AppUpdater::Failure expected;
  };
  const auto untrusted = AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::badSignature);
  const Case cases[] = {
      {"manifest deleted", [](const auto& r) { fs::remove(r.app.parent_path() / "manifest.signed"); }, untrusted},
      {"manifest of another key",
       [this](const auto& r) {
         // The release is unchanged and the sequence high, so the foreign key is the one thing
         // wrong with this manifest.
         ManifestSigner other;
         testing::writeAll(r.app.parent_path() / "manifest.signed", other.envelope(payload(r.release, 99)));
       },
       untrusted},
      {"marked bad after staging", [this](const auto& r) { updater(57).markBad(r.release.build); }, untrusted},
      {"the bundle changed", [](const auto& r) { testing::writeAll(r.app / "Contents/MacOS/Kavor", "x"); },
       AppUpdater::Failure::ofSignature({Signature::Failure::Kind::invalid, Signature::statusFileChanged})},
      {"the bundle gone", [](const auto& r) { fs::remove_all(r.app); }, AppUpdater::Failure::of(Kind::bundle)},
  };
  int64_t sequence = 0;
  int64_t number = 58;
  for (const auto& c : cases) {
    // Gives each case a sealed build 57 to start from, so the check after the attempt shows
    // whether this case changed the installed bundle.
    this->install(57);
    auto ready = stage(number, 57, ++sequence);
    c.spoil(ready);
    try {
      updater(57).install(ready, installed);
      ADD_FAILURE() << c.what << ": installed";
    } catch (const AppUpdater::Error& error) {
      EXPECT_EQ(error.failure, c.expected) << c.what << ": " << error.failure.describe();
    }
    EXPECT_EQ(installedBuild(), 57) << c.what;
    EXPECT_FALSE(fs::exists(ready.app.parent_path())) << c.what;
    // Each case gets its own number, 58 to 62, because the mark made in the third case stays and
    // would stop build 60 from being staged again.
    ++number;
  }
  // No installed bundle: ENOENT, and the staging folder still goes.
  fs::remove_all(installed);
  // Staging does not need an installed bundle. The swap does, and it reports its error as
  // `AppSwap::Failure` rather than as an updater error.
  auto ready = stage(number, 57, ++sequence);
  try {
    updater(57).install(ready, installed);
    ADD_FAILURE() << "installed over nothing";
  } catch (const AppSwap::Failure& failure) {
    EXPECT_EQ(failure.code, ENOENT);
  }
  EXPECT_FALSE(fs::exists(ready.app.parent_path()));
}

// Going back also marks the build that was left, 58, as bad, so the next check does not bring it
// straight back. The kept folder and any staged build are cleared as well.
TEST_F(AppInstallTest, RestorePutsTheKeptBundleBack) {
  this->install(57);
  updater(57).install(stage(58, 57, 1), installed);
  fs::create_directories(staging(60) / "Kavor.app");
  EXPECT_EQ(updater(58).restorePrevious(installed), 57);
  EXPECT_EQ(installedBuild(), 57);
  EXPECT_EQ(Signature::check(installed, testing::testRequirement(), keys.trust()), std::nullopt);
  EXPECT_EQ(updater(57).badBuilds(), (std::set<int64_t>{58}));
  EXPECT_FALSE(fs::exists(directory / "previous"));
  EXPECT_FALSE(fs::exists(staging(60)));
  // Nothing is kept any more.
  try {
    updater(58).restorePrevious(installed);
    ADD_FAILURE() << "restored twice";
  } catch (const AppUpdater::Error& error) {
    EXPECT_EQ(error.failure, AppUpdater::Failure::of(Kind::bundle));
  }
}

TEST_F(AppInstallTest, RestoreRefusesKeptBundlesItMayNotUse) {
  // `running` is also the build expected in place afterwards, since a refused restore must leave
  // the installed bundle alone.
  auto expectRefused = [&](int64_t running, Kind kind, const char* what) {
    try {
      updater(running).restorePrevious(installed);
      ADD_FAILURE() << what << ": restored";
    } catch (const AppUpdater::Error& error) {
      EXPECT_EQ(error.failure, AppUpdater::Failure::of(kind)) << what;
    }
    EXPECT_EQ(installedBuild(), running) << what;
  };
  this->install(57);
  // From here on 58 is installed and 57 is kept. The steps below rewrite just the kept bundle.
  updater(57).install(stage(58, 57, 1), installed);

  // A kept build not below the running one.
  fs::path keep = kept();
  testing::BundleLayout layout;
  layout.build = 58;
  writeBundle(keep, layout);
  testing::sealBundle(keep, keys);
  // The kept build is 58 and so is the running one; restoring needs a lower number, so an equal
  // one is refused despite its good seal.
  expectRefused(58, Kind::bundle, "not below");
  // Another identifier, even validly sealed.
  layout.build = 57;
  layout.identifier = "com.example.other";
  writeBundle(keep, layout);
  testing::sealBundle(keep, keys);
  expectRefused(58, Kind::bundle, "not ours");
  // A kept bundle that fails its check.
  layout.identifier = "zz.tesk.inputmethod.kavor";
  writeBundle(keep, layout);
  testing::sealBundle(keep, keys);
  // Written after sealing, so the identifier and build number are acceptable and the file no
  // longer matches the seal.
  testing::writeAll(keep / "Contents/MacOS/Kavor", "damaged");
  expectRefused(58, Kind::bundle, "damaged");
  // The last manifest blocks the kept build: nothing is marked.
  writeBundle(keep, layout);
  // Writing and sealing again undoes the damage, so the block in the manifest is the one reason
  // left to refuse.
  testing::sealBundle(keep, keys);
  Offered offered = build(58);
  offer(offered, 2, {{"blockedBuilds", {57}}});
  // Build 58 is offered to a running 58, so nothing is staged. The check is run for its side
  // effect: the manifest that blocks 57 becomes the last one seen.
  updater(58).check(true);
  expectRefused(58, Kind::blocked, "blocked");
  // The running build is marked bad when a restore succeeds, not when it is refused; otherwise 58
  // would be condemned with nothing to replace it.
  EXPECT_TRUE(updater(58).badBuilds().empty());
  // The kept bundle stays where it is and is still reported, although the manifest forbids
  // restoring it.
  EXPECT_EQ(updater(58).previousBuild(), 57);
}

TEST_F(AppInstallTest, MarkBadKeepsAnAscendingListWithoutRepeats) {
  auto u = updater(57);
  u.markBad(57);
  u.markBad(41);
  // The marks were made as 57, then 41, and the file holds them in ascending order. The exact text
  // is compared, so spacing counts too.
  EXPECT_EQ(testing::readAll(directory / "bad.json"), "[41,57]");
  u.markBad(57);
  EXPECT_EQ(testing::readAll(directory / "bad.json"), "[41,57]");
  // The same updater object sees the change, so the list is read from the file at each call.
  // Unreadable content counts as no marks instead of raising an error.
  testing::writeAll(directory / "bad.json", "not json");
  EXPECT_TRUE(u.badBuilds().empty());
}

}  // namespace
}  // namespace kavor

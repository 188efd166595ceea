// The application updater's whole road over the wire: the loopback server serves the signed
// manifest and the archive, the HTTPS transport fetches them, and the updater stages and
// installs the build; the attacks come over the same road.
#include "update/updaters/app_updater.h"

#include "app_updater_fixture.h"
#include "fetch/https_transport.h"
#include "platform/files/atomic_file.h"
#include "platform/system/info_plist.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

namespace fs = std::filesystem;
using Kind = AppUpdater::Failure::Kind;
using Outcome = AppUpdater::Outcome;

// The `server` member hides the in-memory one inherited from UpdateWorld, so inherited `offer` and
// `updater` would not reach this loopback server. Tests here go through `publish` and `wired`
// instead.
class AppUpdaterRoad : public ::testing::Test, protected testing::UpdateWorld {
 protected:
  // The UpdateWorld base is constructed before this class's members, so `home` already exists when
  // the site folder is placed inside it.
  AppUpdaterRoad() : server(home.path() / "site") {}

  // Writes the files under the site root at the same paths the URLs use. The sequence rises with
  // each call, because a later manifest that reuses or lowers a seen number would be refused as
  // replayed.
  void publish(const testing::Offered& offered, nlohmann::json extra = nlohmann::json::object()) {
    writeFileAtomically(server.root() / "ime/mac/manifest", envelope(offered.release, ++sequence, extra));
    // The leading slash must go: joining a path that starts with one would discard the root and
    // write to the file system's top.
    writeFileAtomically(server.root() / offered.release.path.substr(1), offered.archive);
  }
  // A release of arbitrary archive bytes.
  testing::Offered archiveOf(const std::string& bytes, int64_t number = 58) {
    // A real build supplies the version and minimum system. Size, digest and path are then
    // recomputed for the given bytes, so the download passes its hash check and a refusal has to
    // come from a later step.
    testing::Offered offered = build(number);
    offered.archive = bytes;
    offered.release.size = static_cast<int64_t>(bytes.size());
    offered.release.sha256 = AppUpdater::sha256(bytes);
    offered.release.path = "/ime/mac/files/" + offered.release.sha256;
    return offered;
  }
  AppUpdater wired(int64_t running) {
    HttpsTransport::Options quick;
    // The stalled archive case ends by running into this timeout, so a short one keeps the test
    // quick.
    quick.requestTimeoutSeconds = 1;
    auto trust = keys.trust();
    // The trust value is copied into the checker, but the clock captures `this`, so an updater
    // must not outlive the test object.
    return AppUpdater(
        directory, running, server.origin(), SystemVersion{{14, 4, 0}}, std::make_shared<HttpsTransport>(quick),
        [trust](const fs::path& bundle) { return Signature::check(bundle, testing::testRequirement(), trust); },
        AppUpdater::standardUnzip(), [this] { return now; }, signer.table());
  }

  LoopbackServer server;
  int64_t sequence = 0;
};

TEST_F(AppUpdaterRoad, FromManifestToStagedAndInstalledBuild) {
  this->install(57);
  testing::Offered offered = build(58);
  publish(offered);
  // No check has been recorded yet, so an unforced check is due. It is also the counted kind,
  // which is why the query with build and system is expected below.
  auto outcome = wired(57).check(false);
  ASSERT_EQ(outcome.kind, Outcome::Kind::ready) << (outcome.failure ? outcome.failure->describe() : "");
  EXPECT_EQ(outcome.ready->release, offered.release);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/ime/mac/manifest?build=57&os=14.4");
  EXPECT_EQ(requests[1].path, offered.release.path);
  EXPECT_EQ(requests[0].headers["user-agent"], "Kavor");

  // Each `wired` call makes a new updater, so the staged build is found through the working folder
  // and the `Ready` value, not through memory of the check.
  wired(57).install(*outcome.ready, installed);
  EXPECT_EQ(InfoPlist::ofBundle(installed)->string("CFBundleVersion"), "58");
  EXPECT_EQ(Signature::check(installed, testing::testRequirement(), keys.trust()), std::nullopt);
  EXPECT_EQ(wired(58).previousBuild(), 57);
}

TEST_F(AppUpdaterRoad, AttacksOverTheWireStageNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    AppUpdater::Failure expected;
  };
  const std::vector<Case> cases = {
      {"a redirect of the manifest",
       [&] {
         // A good manifest lies behind the redirect, and the expected failure is the 302 itself:
         // the updater reports the redirect as a refusal instead of following it.
         publish(build(58));
         server.setRule("/ime/mac/manifest", {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}});
       },
       AppUpdater::Failure::ofStatus(302)},
      {"a server error", [&] { server.setRule("/ime/mac/manifest", {{"status", 500}}); },
       AppUpdater::Failure::ofStatus(500)},
      {"endless archive data",
       [&] {
         auto offered = build(58);
         publish(offered);
         server.setRule(offered.release.path, {{"endless", true}});
       },
       AppUpdater::Failure::of(Kind::hash)},
      {"a stalled archive",
       [&] {
         auto offered = build(58);
         publish(offered);
         // Two of the promised 100 bytes arrive and then nothing, so the transport gives up. That
         // counts as a network failure, not as a hash mismatch on the partial body.
         server.setRule(offered.release.path, {{"body", "PK"}, {"declaredLength", 100}, {"stall", true}});
       },
       AppUpdater::Failure::of(Kind::network)},
      {"an archive that unpacks outside the target",
       [&] {
         testing::writeZip(home.path() / "evil.zip", {{"Kavor.app/../../../evil", testing::ZipItem::Type::file, "x", 0644}});
         publish(archiveOf(testing::readAll(home.path() / "evil.zip")));
       },
       AppUpdater::Failure::of(Kind::unzip)},
      {"a zip bomb",
       [&] {
         // The entry is one byte over 1 GiB, 1073741825 bytes. The archive's own size and digest
         // are right, so unpacking has to stop it.
         testing::writeZeroZip(home.path() / "bomb.zip", "Kavor.app/bomb", (int64_t{1} << 30) + 1);
         publish(archiveOf(testing::readAll(home.path() / "bomb.zip")));
       },
       AppUpdater::Failure::of(Kind::unzip)},
      {"a seal made for another identifier",
       [&] {
         publish(build(58, {}, [&](const fs::path& app) {
           // The identifier is changed before encoding, and the release key signs those altered
           // bytes. The signature therefore holds and the refusal is about whose seal it is, not
           // about damage.
           Seal seal = CodeSeal::make(app, testing::testTeam);
           seal.identifier = "com.example.other";
           std::string bytes = seal.encode();
           writeFileAtomically(app / Seal::folder / Seal::sealFile, bytes);
           writeFileAtomically(app / Seal::folder / Seal::signatureFile,
                               SealSignature{keys.release.publicKey(), keys.release.sign(bytes)}.encode());
           CodeSeal::notarize(app, keys.notarization);
         }));
       },
       AppUpdater::Failure::ofSignature({Signature::Failure::Kind::notOurs, -67050})},
      {"a manifest signed by another key",
       [&] {
         ManifestSigner other;
         writeFileAtomically(server.root() / "ime/mac/manifest", other.envelope(payload(build(58).release, ++sequence)));
       },
       AppUpdater::Failure::ofUntrusted(SignedManifest::Failure::badSignature)},
  };
  for (const auto& c : cases) {
    // Rules left by the case before would otherwise still answer for the manifest or archive. The
    // check is forced because earlier contacts have already been recorded and an unforced one
    // might not be due.
    server.clearRules();
    c.arrange();
    auto outcome = wired(57).check(true);
    EXPECT_EQ(outcome, Outcome::ofFailure(c.expected))
        << c.what << ": " << (outcome.failure ? outcome.failure->describe() : "no failure");
    for (const auto& entry : fs::directory_iterator(directory)) {
      auto name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".incoming-") || name.starts_with("ready-")) << c.what << ": " << name;
    }
    EXPECT_FALSE(fs::exists(home.path() / "evil")) << c.what;
  }
}

}  // namespace
}  // namespace kavor

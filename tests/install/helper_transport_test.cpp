/*
 * Checks the pieces between the application and its helper services, each on its own and without
 * starting a process. HelperTransport turns a callback's answers into the transport's results and
 * exceptions, ManifestRelay filters manifests by signature and replay, CheckReply carries an
 * update outcome as JSON, and TimedReply holds one answer for a waiting caller. The relay test
 * depends on its order, because the trust folder remembers what was accepted; the other tests
 * share nothing with it.
 */
#include <gtest/gtest.h>

#include "platform/system/log.h"
#include "support/manifest_signer.h"
#include "support/temp_home.h"
#include "update/link/helper_link.h"
#include "update/link/helper_transport.h"
#include "update/link/service_interfaces.h"
#include "platform/system/info_plist.h"

namespace kavor {
namespace {

TEST(HelperTransport, TurnsStatusesIntoErrors) {
  std::vector<std::tuple<std::string, bool, int64_t>> asked;
  FetchAnswer next;
  // Captures by reference, so each step sets the answer through next before calling and reads the
  // arguments back from asked.
  HelperTransport t(*Url::parse("https://up.tesk.zz"), [&](const std::string& p, bool counted, int64_t limit) {
    asked.emplace_back(p, counted, limit);
    return next;
  });

  next = {"body", 200};
  // The query is not handed on: its presence becomes counted = true and the callback sees the bare
  // path. Without one, as in the next call, counted is false. The limit goes through unchanged.
  EXPECT_EQ(t.get("https://up.tesk.zz/ime/mac/manifest?build=57&os=14.5", 77), "body");
  EXPECT_EQ(asked.back(), std::make_tuple(std::string("/ime/mac/manifest"), true, int64_t(77)));
  EXPECT_EQ(t.get("https://up.tesk.zz/data/manifest", 5), "body");
  EXPECT_EQ(asked.back(), std::make_tuple(std::string("/data/manifest"), false, int64_t(5)));

  // Both numbers mean that no server status exists, so they end in the same exception.
  for (int64_t status : {0, -1}) {
    next = {std::nullopt, status};
    EXPECT_THROW(t.get("https://up.tesk.zz/data/manifest", 5), HelperTransport::CannotConnect) << status;
  }
  // A missing body is a refusal whatever the status, even 200. The 600 is the number ManifestRelay
  // answers for a manifest it turns down.
  for (FetchAnswer a : {FetchAnswer{std::nullopt, 404}, FetchAnswer{std::nullopt, 600}, FetchAnswer{std::nullopt, 200}}) {
    next = a;
    try {
      t.get("https://up.tesk.zz/data/manifest", 5);
      // Without this line a call that threw nothing would pass unnoticed.
      ADD_FAILURE() << a.status;
    } catch (const DataTransport::Refused& r) {
      EXPECT_EQ(r.status(), a.status);
    }
  }
  // Another scheme or host: refused before anything is asked.
  asked.clear();
  for (const char* url : {"http://up.tesk.zz/data/manifest", "https://other.tesk.zz/data/manifest", "not a url"}) {
    EXPECT_THROW(t.get(url, 5), HelperTransport::Unsupported) << url;
  }
  EXPECT_TRUE(asked.empty());
}

TEST(ManifestRelay, PassesOnlyTrustedApplicationManifests) {
  TempHome home;
  std::vector<std::string> log;
  setLogSinkForTesting([&log](const std::string& line) { log.push_back(line); });
  // Only signer's table is handed to the relay, so envelopes made by stranger can't verify.
  ManifestSigner signer, stranger;
  auto folder = home.path() / "Trust";
  auto newer = signer.envelope(ManifestSigner::payload("kavor.mac.app", 5));
  auto older = signer.envelope(ManifestSigner::payload("kavor.mac.app", 4));
  // Numbered 9, above the accepted 5, so only the signature can be the reason for refusing it.
  auto forged = stranger.envelope(ManifestSigner::payload("kavor.mac.app", 9));
  const std::string app = "/ime/mac/manifest";

  // Accepting 5 leaves a record in the folder. The refusal of 4 as replayed further down relies on
  // that, so this call must come first and use the same folder.
  EXPECT_EQ(ManifestRelay::pass(app, {newer, 200}, folder, signer.table()), (FetchAnswer{newer, 200}));
  // The same envelope again is accepted again.
  EXPECT_EQ(ManifestRelay::pass(app, {newer, 200}, folder, signer.table()), (FetchAnswer{newer, 200}));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ManifestRelay::pass(app, {older, 200}, folder, signer.table()), (FetchAnswer{std::nullopt, 600}));
  EXPECT_EQ(ManifestRelay::pass(app, {forged, 200}, folder, signer.table()), (FetchAnswer{std::nullopt, 600}));
  EXPECT_EQ(log, (std::vector<std::string>{"Kavor: /ime/mac/manifest refused: replayed",
                                           "Kavor: /ime/mac/manifest refused: badSignature"}));
  // Anything else passes unchecked and unlogged.
  log.clear();
  EXPECT_EQ(ManifestRelay::pass(app, {std::nullopt, 404}, folder, signer.table()), (FetchAnswer{std::nullopt, 404}));
  EXPECT_EQ(ManifestRelay::pass("/data/manifest", {"junk", 200}, folder, signer.table()), (FetchAnswer{"junk", 200}));
  EXPECT_EQ(ManifestRelay::pass("/data/files/" + std::string(64, 'a'), {"junk", 200}, folder, signer.table()),
            (FetchAnswer{"junk", 200}));
  EXPECT_TRUE(log.empty());
  // The sink holds a reference to the local log and has to be removed before that goes out of
  // scope.
  setLogSinkForTesting({});
}

TEST(CheckReply, DecodesOnlyWhatItCanReadWhole) {
  AppRelease release{"2.1", 58, "14.0", 1000, std::string(64, 'c'), "/ime/mac/files/" + std::string(64, 'c')};
  std::string releaseJson = release.toJson().dump();
  // The one reply for everything unreadable: decode gives back this value for empty text, an
  // unknown kind or a missing part instead of throwing.
  CheckReply failed{CheckReply::Kind::failed, std::nullopt, std::nullopt};
  struct Case {
    std::string json;
    CheckReply reply;
  };
  // A ready reply needs a complete release, so one with only a version fails as a whole. The
  // critical flag may be absent for any kind and then stays nullopt rather than false.
  std::vector<Case> cases = {
      {"", failed},
      {"null", failed},
      {"{}", failed},
      {R"({"kind":"later"})", failed},
      {R"({"kind":"ready"})", failed},
      {R"({"kind":"ready","release":{"version":"2.1"}})", failed},
      {R"({"kind":"ready","release":)" + releaseJson + "}", {CheckReply::Kind::ready, release, std::nullopt}},
      {R"({"kind":"upToDate","critical":true})", {CheckReply::Kind::upToDate, std::nullopt, true}},
      {R"({"kind":"notDue"})", {CheckReply::Kind::notDue, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckReply::decode(c.json), c.reply) << c.json;

  AppUpdater::Ready ready{release, "/x/Kavor.app", false};
  auto plain = CheckReply::of(AppUpdater::Outcome::ofReady(ready));
  // A false flag is left out of the text, so it can't be told from an absent one after decoding.
  EXPECT_EQ(plain.encoded().find("critical"), std::string::npos);
  ready.critical = true;
  // ready is critical by now, so the round trip covers a flag that is written. The failure's 404
  // is dropped when the reply is made, which is why the text checked last holds only the kind.
  for (const auto& outcome : {AppUpdater::Outcome::ofReady(ready), AppUpdater::Outcome::notDue(),
                              AppUpdater::Outcome::upToDate(),
                              AppUpdater::Outcome::ofFailure(AppUpdater::Failure::ofStatus(404))}) {
    auto reply = CheckReply::of(outcome);
    EXPECT_EQ(CheckReply::decode(reply.encoded()), reply);
  }
  EXPECT_EQ(CheckReply::of(AppUpdater::Outcome::ofFailure(AppUpdater::Failure::ofStatus(404))).encoded(), R"({"kind":"failed"})");
}

TEST(Helpers, BundleFunctions) {
  TempHome home;
  auto app = home.path() / "somewhere" / "Kavor.app";
  // Nothing has been written to this folder yet, so the two functions work on the path alone and
  // undo each other.
  EXPECT_EQ(Helpers::enclosingApp(Helpers::serviceBundle(app, "KavorFetch")), app);
  // These two must run before the loop writes an Info.plist; without one both answers are empty.
  EXPECT_FALSE(Helpers::build(app));
  EXPECT_FALSE(Helpers::identifier(app));
  // A build has to be a whole number above zero: "0" and "12a" give none. The identifier is still
  // read in those rounds, so a bad version doesn't spoil the rest of the plist.
  for (auto [version, build] : std::vector<std::pair<std::string, std::optional<int64_t>>>{{"57", 57}, {"0", std::nullopt}, {"12a", std::nullopt}}) {
    InfoPlist info;
    info.set("CFBundleIdentifier", "zz.tesk.inputmethod.kavor");
    info.set("CFBundleVersion", version);
    // Each round overwrites the same file. If a write failed, the checks below would read the
    // previous round's version, so the test stops here.
    ASSERT_TRUE(info.write(app / "Contents/Info.plist"));
    EXPECT_EQ(Helpers::build(app), build) << version;
    EXPECT_EQ(Helpers::identifier(app), "zz.tesk.inputmethod.kavor");
  }
}

TEST(TimedReply, TakesTheFirstAnswerWithinItsTimeOnly) {
  TimedReply<int64_t> early;
  // Zero counts as an answer and takes the only place, so 57 is turned away and wait returns 0,
  // not nullopt.
  EXPECT_TRUE(early.give(0));  // a failure action's empty answer
  EXPECT_FALSE(early.give(57));
  EXPECT_EQ(early.wait(15), 0);

  TimedReply<int64_t> late;
  // Running out of time closes the reply for good: the later give is refused and a second wait
  // still finds nothing.
  EXPECT_EQ(late.wait(0.01), std::nullopt);
  EXPECT_FALSE(late.give(57));
  EXPECT_EQ(late.wait(0), std::nullopt);
}

}  // namespace
}  // namespace kavor

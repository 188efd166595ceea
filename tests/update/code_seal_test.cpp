/*
 * Seals small bundles with test keys, alters them and checks which failure Signature::check
 * reports. A seal lists the bundle's files; a signature over its exact bytes and a notarization go
 * with it. The tests also pin the order of the checks: a missing bundle comes first, then a
 * malformed requirement, then damage to the seal or files, and last whether a sound seal meets the
 * requirement. The sealing side is tested for refusing links that leave the bundle, and the seal
 * and key formats for strict reading.
 */
#include "update/seal/code_seal.h"

#include "platform/files/atomic_file.h"
#include "support/sealed_bundle_fixture.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kavor {
namespace {

namespace fs = std::filesystem;
using testing::readAll;
using testing::writeAll;
using Kind = Signature::Failure::Kind;

// Each test starts from a bundle already sealed and notarized with its own keys. A test that
// alters files and wants a valid seal again has to seal once more, since the seal records the
// files as they were.
class CodeSealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = home.path() / "Kavor.app";
    testing::writeBundle(app, {});
    testing::sealBundle(app, keys);
  }
  // Passes the trust of the test keys explicitly; without that argument the built-in trust
  // applies, which does not know them.
  std::optional<Signature::Failure> check(const std::string& requirement = testing::testRequirement()) {
    return Signature::check(app, requirement, keys.trust());
  }
  TempHome home;
  testing::TestKeys keys;
  fs::path app;
};

TEST_F(CodeSealTest, AnIntactSealedNotarizedBundlePasses) {
  EXPECT_EQ(check(), std::nullopt);
  auto seal = Seal::decode(readAll(app / Seal::folder / Seal::sealFile));
  ASSERT_TRUE(seal);
  EXPECT_EQ(seal->identifier, "zz.tesk.inputmethod.kavor");
  EXPECT_EQ(seal->team, testing::testTeam);
  // Files by digest and mode, links by target; folders and the seal's own files are not listed.
  std::vector<std::string> paths;
  // The paths are compared in order, so this also fixes that the seal lists them sorted. The
  // indexes used below depend on it: 2 is the link Versions/Current, 4 is the executable.
  for (const auto& entry : seal->files) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "Contents/Frameworks/KavorKit.framework/KavorKit",
                       "Contents/Frameworks/KavorKit.framework/Versions/A/KavorKit",
                       "Contents/Frameworks/KavorKit.framework/Versions/Current",
                       "Contents/Info.plist",
                       "Contents/MacOS/Kavor",
                       "Contents/Resources/resource-0.bin",
                       "Contents/Resources/resource-1.bin",
                       "Contents/Resources/resource-2.bin",
                   }));
  EXPECT_EQ(seal->files[2].link, "A");
  EXPECT_EQ(seal->files[4].mode, 0755u);
  // Encoding and decoding must lose nothing, since the whole seal is compared and not just its
  // paths.
  EXPECT_EQ(Seal::decode(seal->encode()), seal);
}

// Each change to a sealed bundle and the failure it must give.
TEST_F(CodeSealTest, RefusesEveryChangeAfterSealing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    Signature::Failure expected;
  };
  // The status tells how the disk differs from the list: a listed path with other content, mode,
  // type or link target is changed, an unlisted one is added, a listed one that is gone is
  // missing. Damage to the seal itself has statuses of its own.
  const Case cases[] = {
      {"a changed resource", [](const fs::path& a) { writeAll(a / "Contents/Resources/resource-1.bin", "changed"); },
       {Kind::invalid, Signature::statusFileChanged}},
      {"a changed executable", [](const fs::path& a) { writeAll(a / "Contents/MacOS/Kavor", "#!/bin/sh\nevil\n"); },
       {Kind::invalid, Signature::statusFileChanged}},
      {"a changed mode", [](const fs::path& a) { fs::permissions(a / "Contents/Info.plist", fs::perms(0777)); },
       {Kind::invalid, Signature::statusFileChanged}},
      {"an added file", [](const fs::path& a) { writeAll(a / "Contents/Resources/extra.js", "x"); },
       {Kind::invalid, Signature::statusFileAdded}},
      {"an added hidden file", [](const fs::path& a) { writeAll(a / ".hidden", ""); },
       {Kind::invalid, Signature::statusFileAdded}},
      {"a file added beside the seal", [](const fs::path& a) { writeAll(a / Seal::folder / "extra", ""); },
       {Kind::invalid, Signature::statusFileAdded}},
      {"a removed file", [](const fs::path& a) { fs::remove(a / "Contents/Resources/resource-0.bin"); },
       {Kind::invalid, Signature::statusFileMissing}},
      {"a file turned into a link",
       [](const fs::path& a) {
         // The path still exists and is still listed, so a change of type counts as changed, not
         // as one file missing and another added.
         fs::remove(a / "Contents/Resources/resource-0.bin");
         fs::create_symlink("resource-1.bin", a / "Contents/Resources/resource-0.bin");
       },
       {Kind::invalid, Signature::statusFileChanged}},
      {"a link pointed elsewhere",
       [](const fs::path& a) {
         fs::path link = a / "Contents/Frameworks/KavorKit.framework/Versions/Current";
         fs::remove(link);
         // The seal lists "A" as this link's target, so the difference from the list is what gets
         // reported, even though the new target also lies outside the bundle.
         fs::create_symlink("/etc", link);
       },
       {Kind::invalid, Signature::statusFileChanged}},
      {"a fifo added", [](const fs::path& a) { mkfifo((a / "Contents/pipe").c_str(), 0644); },
       {Kind::invalid, Signature::statusFileAdded}},
      {"the seal edited",
       [](const fs::path& a) {
         fs::path file = a / Seal::folder / Seal::sealFile;
         // The signature covers the exact bytes of the seal, so a single added space is enough to
         // break it.
         writeAll(file, readAll(file) + " ");
       },
       {Kind::invalid, Signature::statusBadSeal}},
      {"the seal removed", [](const fs::path& a) { fs::remove(a / Seal::folder / Seal::sealFile); },
       {Kind::invalid, Signature::statusNotSealed}},
      {"the signature removed", [](const fs::path& a) { fs::remove(a / Seal::folder / Seal::signatureFile); },
       {Kind::invalid, Signature::statusNotSealed}},
  };
  for (const auto& c : cases) {
    // Bundle and seal are built anew for each case. The check before the change shows that nothing
    // is left from the last one, such as an added file or fifo, so the failure after it belongs to
    // this change alone.
    testing::writeBundle(app, {});
    testing::sealBundle(app, keys);
    ASSERT_EQ(check(), std::nullopt);
    c.change(app);
    EXPECT_EQ(check(), c.expected) << c.what;
  }
}

TEST_F(CodeSealTest, AValidSealThatIsNotOursIsNotOurs) {
  testing::TestKeys strangers;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> seal;
  };
  // Each case fails one part of the requirement and keeps the rest: team, release key,
  // notarization, notarization key or identifier. The seals themselves are sound, so the kind is
  // notOurs and not invalid.
  const Case cases[] = {
      {"another team", [&](const fs::path& a) { testing::sealBundle(a, keys, "OTHERTEAM1"); }},
      {"another release key",
       [&](const fs::path& a) { CodeSeal::seal(a, testing::testTeam, strangers.release, keys.notarization); }},
      {"never notarized", [&](const fs::path& a) { testing::sealBundle(a, keys, testing::testTeam, false); }},
      {"notarized by another key",
       [&](const fs::path& a) { CodeSeal::seal(a, testing::testTeam, keys.release, strangers.notarization); }},
      {"another identifier",
       [&](const fs::path& a) {
         // The identifier is no argument of the sealing call; it comes from the bundle, so the
         // bundle has to be rewritten before it is sealed.
         testing::BundleLayout layout;
         layout.identifier = "com.example.other";
         testing::writeBundle(a, layout);
         testing::sealBundle(a, keys);
       }},
  };
  for (const auto& c : cases) {
    testing::writeBundle(app, {});
    c.seal(app);
    // All cases give the same code, so a caller cannot tell from it which clause failed.
    EXPECT_EQ(check(), (Signature::Failure{Kind::notOurs, -67050})) << c.what;
  }
  // A broken bundle by strangers is invalid first: the seal is checked before the requirement.
  testing::sealBundle(app, strangers);
  writeAll(app / "Contents/MacOS/Kavor", "changed");
  EXPECT_EQ(check(), (Signature::Failure{Kind::invalid, Signature::statusFileChanged}));
  // The built-in trust of a default build knows none of the test keys.
  testing::sealBundle(app, keys);
  EXPECT_EQ(Signature::check(app, testing::testRequirement()), (Signature::Failure{Kind::notOurs, -67050}));
}

TEST_F(CodeSealTest, NoBundleIsUnreadableAndABadRequirementComesNext) {
  EXPECT_EQ(Signature::check(home.path() / "missing.app", testing::testRequirement(), keys.trust()),
            (Signature::Failure{Kind::unreadable, Signature::statusNoBundle}));
  // A path that exists but is a plain file counts as no bundle. The requirement "bad" is malformed
  // as well, so the result shows that the bundle is looked at before the requirement is parsed.
  writeAll(home.path() / "file.app", "");
  EXPECT_EQ(Signature::check(home.path() / "file.app", "bad", keys.trust())->kind, Kind::unreadable);

  // Covers an empty text, a keyword without its value, a value without quotes, an unknown anchor,
  // clauses joined by something other than "and", an open quote, an "and" with nothing on one
  // side, an empty team and a clause of another syntax.
  for (const char* bad : {"", "identifier", "identifier zz.tesk.inputmethod.kavor", "anchor apple generic",
                          "notarized or notarized", "identifier \"x", "and notarized", "notarized and",
                          "team \"\"", "certificate leaf[subject.OU] = \"X\""}) {
    // The bundle is still intact here, so only the requirement text can cause the failure.
    EXPECT_EQ(check(bad), (Signature::Failure{Kind::requirement, Signature::statusBadRequirement})) << bad;
  }
  // A bad requirement is reported even for a broken bundle, whose seal is then not looked at.
  writeAll(app / "Contents/MacOS/Kavor", "changed");
  EXPECT_EQ(check("nonsense")->kind, Kind::requirement);
}

TEST_F(CodeSealTest, RequirementClausesEachDemandTheirPart) {
  // A requirement may be a single clause; the parts it does not name are not demanded.
  EXPECT_EQ(check("identifier \"zz.tesk.inputmethod.kavor\""), std::nullopt);
  EXPECT_EQ(check("anchor release and notarized"), std::nullopt);
  EXPECT_EQ(check("team \"OTHERTEAM1\"")->kind, Kind::notOurs);
  // The second clause holds and the first does not: "and" needs both.
  EXPECT_EQ(check("identifier \"com.example.other\" and anchor release")->kind, Kind::notOurs);
  // The exact text matters, quotes and order included, since it is compared as a string.
  EXPECT_EQ(Signature::requirementFor("zz.tesk.inputmethod.kavor", "ABCDE12345"),
            "identifier \"zz.tesk.inputmethod.kavor\" and anchor release and team \"ABCDE12345\" and notarized");
}

TEST_F(CodeSealTest, LinksThatLeaveTheBundleAreRefused) {
  // The sealer refuses them.
  fs::create_symlink("../../outside", app / "Contents/escape");
  // From Contents, the first ".." is the bundle and the second is the folder around it, so
  // "../../outside" names a place beside Kavor.app.
  EXPECT_THROW(CodeSeal::seal(app, testing::testTeam, keys.release, keys.notarization), SealError);
  // The old link must go first, as create_symlink fails on a name that exists.
  fs::remove(app / "Contents/escape");
  fs::create_symlink("/etc/passwd", app / "Contents/escape");
  EXPECT_THROW(CodeSeal::seal(app, testing::testTeam, keys.release, keys.notarization), SealError);
  // A link that climbs through another link counts by where it really leads.
  fs::remove(app / "Contents/escape");
  // By its text alone, "../up/../../elsewhere" seems to stay inside: from Contents/MacOS it
  // reaches Contents, enters up, steps back to Contents, then to Kavor.app. But up really leads to
  // Kavor.app, so the two steps after it go to the folder around the bundle and then to that
  // folder's parent.
  fs::create_directory_symlink("..", app / "Contents/up");
  fs::create_symlink("../up/../../elsewhere", app / "Contents/MacOS/through");
  EXPECT_THROW(CodeSeal::seal(app, testing::testTeam, keys.release, keys.notarization), SealError);

}

TEST_F(CodeSealTest, ASignedSealListingAnEscapingLinkIsInvalid) {
  testing::writeBundle(app, {});
  // CodeSeal::seal throws on a link that escapes, so the seal is built by hand: make lists the
  // bundle while it is still sound, and the link is added to disk and list afterwards.
  Seal seal = CodeSeal::make(app, testing::testTeam);
  // Three steps up from Contents/MacOS pass Contents and Kavor.app and end in the folder around
  // the bundle.
  fs::create_symlink("../../../outside", app / "Contents/MacOS/escape");
  // The fields are path, digest, mode and link target; a link entry has an empty digest and mode
  // 0.
  seal.files.push_back({"Contents/MacOS/escape", "", 0, "../../../outside"});
  // Puts the new entry in its place, so the list is in path order like one made by sealing.
  std::sort(seal.files.begin(), seal.files.end(), [](auto& a, auto& b) { return a.path < b.path; });
  // Encoded once, so that the bytes written and the bytes signed are the same.
  std::string bytes = seal.encode();
  ASSERT_TRUE(writeFileAtomically(app / Seal::folder / Seal::sealFile, bytes));
  ASSERT_TRUE(writeFileAtomically(app / Seal::folder / Seal::signatureFile,
                                  SealSignature{keys.release.publicKey(), keys.release.sign(bytes)}.encode()));
  // Notarizing gets only the bundle's path, so seal and signature are written before it.
  CodeSeal::notarize(app, keys.notarization);
  // Disk and list agree and the signatures are good, so the link's target is the one thing left to
  // refuse.
  EXPECT_EQ(check(), (Signature::Failure{Kind::invalid, Signature::statusLinkEscapes}));
}

TEST(Seal, DecodingIsStrict) {
  // One file entry and one link entry, the two forms a list can hold. Mode 420 is octal 0644 in
  // decimal, as JSON has no octal numbers.
  const std::string good =
      R"({"identifier":"x","team":"T","files":[{"path":"Contents/a","sha256":")" + std::string(64, 'a') +
      R"(","mode":420},{"path":"Contents/l","link":"a"}]})";
  ASSERT_TRUE(Seal::decode(good));
  const std::string digest(64, 'a');
  // Apart from the first two, which lack the form itself, each text has one wrong value: a path
  // that climbs, is absolute or has an empty part, a mode out of range, a short digest, a path
  // listed twice, or an identifier that is a number. 4096 is octal 010000, the first value beyond
  // the twelve mode bits.
  const std::vector<std::string> broken = {
           std::string("[]"),
           std::string(R"({"identifier":"x","team":"T"})"),
           R"({"identifier":"x","team":"T","files":[{"path":"../a","sha256":")" + digest + R"(","mode":420}]})",
           R"({"identifier":"x","team":"T","files":[{"path":"/a","sha256":")" + digest + R"(","mode":420}]})",
           R"({"identifier":"x","team":"T","files":[{"path":"a//b","sha256":")" + digest + R"(","mode":420}]})",
           R"({"identifier":"x","team":"T","files":[{"path":"a","sha256":")" + digest + R"(","mode":4096}]})",
           R"({"identifier":"x","team":"T","files":[{"path":"a","sha256":"ab","mode":420}]})",
           R"({"identifier":"x","team":"T","files":[{"path":"a","link":"b"},{"path":"a","link":"b"}]})",
           R"({"identifier":1,"team":"T","files":[]})",
  };
  for (const auto& bad : broken) {
    // Bad input gives an empty result, not an exception.
    EXPECT_FALSE(Seal::decode(bad)) << bad;
  }
}

TEST(SealKey, KeyTextsRoundTripAndRefuseOtherLengths) {
  SealKey key = SealKey::generate();
  auto again = SealKey::fromText(key.toText());
  ASSERT_TRUE(again);
  // The key cannot be compared itself, so equal public keys stand for equal keys.
  EXPECT_EQ(again->publicKey(), key.publicKey());
  // 32 bytes come to 44 characters in base64: eleven groups of four, the last one padded.
  EXPECT_EQ(key.publicKey().size(), 44u);
  // This is well-formed base64, but it holds only three bytes, so the length is what refuses it.
  EXPECT_FALSE(SealKey::fromText("AAAA"));
  EXPECT_FALSE(SealKey::fromText(key.publicKey() + "AAAA"));
  EXPECT_FALSE(SealKey::fromText("not base64 at all!"));
}

}  // namespace
}  // namespace kavor

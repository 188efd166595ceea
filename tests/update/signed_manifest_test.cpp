#include "update/manifests/signed_manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/ipc/byte_buffer.h"
#include "support/manifest_signer.h"
#include "support/temp_home.h"
#include "update/manifests/crypto.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using Kind = SignedManifest::Kind;
using Failure = SignedManifest::Failure;

std::optional<Failure> failureOf(std::string_view envelope, Kind kind, const std::optional<KeyTable>& keys) {
  try {
    SignedManifest::open(envelope, kind, keys);
  } catch (const SignedManifest::Refused& refused) {
    return refused.failure();
  }
  return std::nullopt;
}

std::optional<Failure> trustFailure(std::string_view envelope, Kind kind, const fs::path& folder,
                                    const std::optional<KeyTable>& keys) {
  try {
    SignedManifest::trust(envelope, kind, folder, keys);
  } catch (const SignedManifest::Refused& refused) {
    return refused.failure();
  }
  return std::nullopt;
}

std::string dataPayload(int64_t sequence, const std::string& note = "") {
  return ManifestSigner::payload("kavor.data", sequence, {{"version", 2025030100}, {"files", nlohmann::json::array()},
                                                          {"note", note}});
}

TEST(SignedManifestKind, RawValuesPathsAndKeys) {
  EXPECT_EQ(SignedManifest::rawValue(Kind::app), "kavor.mac.app");
  EXPECT_EQ(SignedManifest::rawValue(Kind::data), "kavor.data");
  EXPECT_EQ(SignedManifest::rawValue(Kind::fonts), "kavor.mac.fonts");
  for (Kind kind : SignedManifest::allCases) {
    EXPECT_EQ(SignedManifest::kindOfRawValue(SignedManifest::rawValue(kind)), kind);
    EXPECT_EQ(SignedManifest::kindOfPath(SignedManifest::path(kind)), kind);
    EXPECT_EQ(SignedManifest::trusted(kind).size(), 1u);
    EXPECT_TRUE(SignedManifest::trusted(kind).count(SignedManifest::keyId(kind)));
  }
  EXPECT_EQ(SignedManifest::path(Kind::app), "/ime/mac/manifest");
  EXPECT_EQ(SignedManifest::path(Kind::data), "/data/manifest");
  EXPECT_EQ(SignedManifest::path(Kind::fonts), "/ime/mac/fonts");
  EXPECT_EQ(SignedManifest::keyId(Kind::app), "manifests-1");
  EXPECT_EQ(SignedManifest::keyId(Kind::fonts), "fonts-1");
  EXPECT_FALSE(SignedManifest::kindOfPath("/data/manifest/"));
  EXPECT_FALSE(SignedManifest::kindOfPath("/Data/manifest"));
  EXPECT_FALSE(SignedManifest::kindOfRawValue("kavor.Data"));
}

TEST(SignedManifest, OpensAGoodEnvelope) {
  ManifestSigner signer;
  const std::string payload = dataPayload(7);
  const SignedManifest::Opened opened = SignedManifest::open(signer.envelope(payload), Kind::data, signer.table());
  EXPECT_EQ(opened.payload, payload);
  EXPECT_EQ(opened.sequence, 7);
  EXPECT_EQ(opened.key, "manifests-1");
  EXPECT_EQ(opened.issuedAt, *Dates::parseInternetDateTime("2025-03-01T08:30:00Z"));
  EXPECT_EQ(opened.digest(), Crypto::sha256Hex(payload));
  EXPECT_EQ(opened.digest().size(), 64u);
}

TEST(SignedManifest, ABuildWithoutKeysTrustsNothingATestSigned) {
  ManifestSigner signer;
  EXPECT_EQ(failureOf(signer.envelope(dataPayload(1)), Kind::data, std::nullopt), Failure::unknownKey);
  ManifestSigner fonts("fonts-1");
  EXPECT_EQ(failureOf(fonts.envelope(ManifestSigner::payload("kavor.mac.fonts", 1)), Kind::fonts, std::nullopt),
            Failure::unknownKey);
}

TEST(SignedManifest, RefusesEachWayAnEnvelopeCanBeWrong) {
  ManifestSigner signer;
  ManifestSigner stranger;  // the same key id, another key
  const KeyTable keys = signer.table();
  const std::string good = dataPayload(3);
  const std::string goodSigned = ManifestSigner::base64(good);
  const std::string goodSignature = ManifestSigner::base64(signer.sign(good));
  std::string brokenSigned = goodSigned;
  brokenSigned.insert(20, "\n");
  std::string shortKey = ManifestSigner::base64(std::string(31, 'k'));
  std::string longKey = ManifestSigner::base64(std::string(33, 'k'));
  const auto signedPayload = [&](const std::string& payload) { return signer.envelope(payload); };

  struct Row {
    const char* name;
    std::string envelope;
    std::optional<KeyTable> keys;
    Failure failure;
  };
  const std::vector<Row> rows = {
      {"empty bytes", "", keys, Failure::notSigned},
      {"array", "[1,2]", keys, Failure::notSigned},
      {"not JSON", "signed", keys, Failure::notSigned},
      {"key is a number", R"({"signed":"e30=","signature":"AA==","key":1})", keys, Failure::notSigned},
      {"signature missing", R"({"signed":"e30=","key":"manifests-1"})", keys, Failure::notSigned},
      {"unknown key id", ManifestSigner::envelope(goodSigned, goodSignature, "manifests-2"), keys, Failure::unknownKey},
      {"empty key table", signer.envelope(good), KeyTable{}, Failure::unknownKey},
      {"key of 31 bytes", signer.envelope(good), KeyTable{{"manifests-1", shortKey}}, Failure::unknownKey},
      {"key of 33 bytes", signer.envelope(good), KeyTable{{"manifests-1", longKey}}, Failure::unknownKey},
      {"key not base64", signer.envelope(good), KeyTable{{"manifests-1", "not a key"}}, Failure::unknownKey},
      {"signed by another key", stranger.envelope(good), keys, Failure::badSignature},
      {"line break in signed", ManifestSigner::envelope(brokenSigned, goodSignature, "manifests-1"), keys,
       Failure::badSignature},
      {"signature over the base64 text",
       ManifestSigner::envelope(goodSigned, ManifestSigner::base64(signer.sign(goodSigned)), "manifests-1"), keys,
       Failure::badSignature},
      {"signature cut short",
       ManifestSigner::envelope(goodSigned, ManifestSigner::base64(signer.sign(good).substr(0, 63)), "manifests-1"),
       keys, Failure::badSignature},
      {"signature not base64", ManifestSigner::envelope(goodSigned, "%%%%", "manifests-1"), keys,
       Failure::badSignature},
      {"payload not JSON", signedPayload("kavor.data"), keys, Failure::malformed},
      {"payload an array", signedPayload("[]"), keys, Failure::malformed},
      {"app manifest opened as data", signedPayload(ManifestSigner::payload("kavor.mac.app", 3)), keys,
       Failure::malformed},
      {"kind missing", signedPayload(R"({"sequence":3,"issuedAt":"2025-03-01T08:30:00Z"})"), keys, Failure::malformed},
      {"sequence 0", signedPayload(dataPayload(0)), keys, Failure::malformed},
      {"sequence negative", signedPayload(dataPayload(-4)), keys, Failure::malformed},
      {"sequence 3.0", signedPayload(R"({"kind":"kavor.data","sequence":3.0,"issuedAt":"2025-03-01T08:30:00Z"})"),
       keys, Failure::malformed},
      {"sequence 3e0", signedPayload(R"({"kind":"kavor.data","sequence":3e0,"issuedAt":"2025-03-01T08:30:00Z"})"),
       keys, Failure::malformed},
      {"sequence as text", signedPayload(R"({"kind":"kavor.data","sequence":"3","issuedAt":"2025-03-01T08:30:00Z"})"),
       keys, Failure::malformed},
      {"sequence beyond 64 bits",
       signedPayload(R"({"kind":"kavor.data","sequence":9223372036854775808,"issuedAt":"2025-03-01T08:30:00Z"})"),
       keys, Failure::malformed},
      {"sequence missing", signedPayload(R"({"kind":"kavor.data","issuedAt":"2025-03-01T08:30:00Z"})"), keys,
       Failure::malformed},
      {"fractional seconds", signedPayload(ManifestSigner::payload("kavor.data", 3, {}, "2025-03-01T08:30:00.250Z")),
       keys, Failure::malformed},
      {"date only", signedPayload(ManifestSigner::payload("kavor.data", 3, {}, "2025-03-01")), keys,
       Failure::malformed},
      {"issuedAt missing", signedPayload(R"({"kind":"kavor.data","sequence":3})"), keys, Failure::malformed},
  };
  for (const Row& row : rows) EXPECT_EQ(failureOf(row.envelope, Kind::data, row.keys), row.failure) << row.name;
}

TEST(SignedManifest, AcceptsTheLargestSequenceAndAnOffsetDate) {
  ManifestSigner signer;
  const std::string payload =
      R"({"kind":"kavor.data","sequence":9223372036854775807,"issuedAt":"2025-03-01T16:30:00+08:00","x":[1]})";
  const auto opened = SignedManifest::open(signer.envelope(payload), Kind::data, signer.table());
  EXPECT_EQ(opened.sequence, INT64_MAX);
  EXPECT_EQ(opened.issuedAt, *Dates::parseInternetDateTime("2025-03-01T08:30:00Z"));
}

// ---- The replay record ----

class SignedManifestTrust : public ::testing::Test {
 protected:
  fs::path folder() const { return home.path() / "Trust" / "inner"; }
  fs::path record() const { return SignedManifest::Seen::file(Kind::data, folder()); }
  std::optional<std::string> recordText() const { return readFile(record()); }
  ino_t recordInode() const {
    struct stat st {};
    return ::lstat(record().c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TempHome home;
  ManifestSigner signer;
};

TEST_F(SignedManifestTrust, FirstManifestCreatesTheFolderAndTheRecord) {
  const std::string payload = dataPayload(4);
  SignedManifest::trust(signer.envelope(payload), Kind::data, folder(), signer.table());
  EXPECT_EQ(record().filename(), "signed-kavor.data.json");
  const auto seen = SignedManifest::Seen::read(Kind::data, folder());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->sequence, 4);
  EXPECT_EQ(seen->digest, Crypto::sha256Hex(payload));
  EXPECT_EQ(nlohmann::json::parse(*recordText()), (nlohmann::json{{"sequence", 4}, {"digest", seen->digest}}));
}

TEST_F(SignedManifestTrust, TheSameManifestAgainIsAcceptedWithoutAWrite) {
  const std::string envelope = signer.envelope(dataPayload(4));
  SignedManifest::trust(envelope, Kind::data, folder(), signer.table());
  const ino_t before = recordInode();
  EXPECT_EQ(SignedManifest::trust(envelope, Kind::data, folder(), signer.table()).sequence, 4);
  EXPECT_EQ(recordInode(), before);
}

TEST_F(SignedManifestTrust, ReplaysAndRollbacksLeaveTheRecordAsItWas) {
  SignedManifest::trust(signer.envelope(dataPayload(5, "a")), Kind::data, folder(), signer.table());
  const std::optional<std::string> before = recordText();
  // The same sequence with other bytes, a lower sequence, and a higher one that fails to open.
  EXPECT_EQ(trustFailure(signer.envelope(dataPayload(5, "b")), Kind::data, folder(), signer.table()),
            Failure::replayed);
  EXPECT_EQ(trustFailure(signer.envelope(dataPayload(4)), Kind::data, folder(), signer.table()), Failure::replayed);
  ManifestSigner stranger;
  EXPECT_EQ(trustFailure(stranger.envelope(dataPayload(9)), Kind::data, folder(), signer.table()),
            Failure::badSignature);
  EXPECT_EQ(recordText(), before);
  // A higher sequence moves it on.
  SignedManifest::trust(signer.envelope(dataPayload(6)), Kind::data, folder(), signer.table());
  EXPECT_EQ(SignedManifest::Seen::read(Kind::data, folder())->sequence, 6);
}

TEST_F(SignedManifestTrust, KindsKeepSeparateRecords) {
  ManifestSigner fonts("fonts-1");
  SignedManifest::trust(signer.envelope(dataPayload(8)), Kind::data, folder(), signer.table());
  SignedManifest::trust(fonts.envelope(ManifestSigner::payload("kavor.mac.fonts", 2)), Kind::fonts, folder(),
                        fonts.table());
  EXPECT_EQ(SignedManifest::Seen::read(Kind::data, folder())->sequence, 8);
  EXPECT_EQ(SignedManifest::Seen::read(Kind::fonts, folder())->sequence, 2);
}

TEST_F(SignedManifestTrust, RecordsThatAreNoRecordAreRewrittenNeverTrusted) {
  const fs::path elsewhere = home.path() / "elsewhere.json";
  const std::string elsewhereText = R"({"sequence":100,"digest":"x"})";
  struct Row {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Row> rows = {
      {"empty", [&] { std::ofstream(record()) << ""; }},
      {"not JSON", [&] { std::ofstream(record()) << "sequence 100"; }},
      {"sequence as text", [&] { std::ofstream(record()) << R"({"sequence":"100","digest":"x"})"; }},
      {"sequence as fraction", [&] { std::ofstream(record()) << R"({"sequence":100.5,"digest":"x"})"; }},
      {"digest missing", [&] { std::ofstream(record()) << R"({"sequence":100})"; }},
      {"symbolic link", [&] {
         std::ofstream(elsewhere) << elsewhereText;
         fs::create_symlink(elsewhere, record());
       }},
      {"a folder", [&] { fs::create_directories(record()); }},
  };
  int64_t sequence = 1;
  for (const Row& row : rows) {
    fs::remove_all(folder());
    fs::create_directories(folder());
    row.make();
    EXPECT_FALSE(SignedManifest::Seen::read(Kind::data, folder())) << row.name;
    const bool isFolder = fs::is_directory(record());
    EXPECT_FALSE(trustFailure(signer.envelope(dataPayload(sequence)), Kind::data, folder(), signer.table()))
        << row.name;
    if (!isFolder) {
      EXPECT_FALSE(fs::is_symlink(record())) << row.name;
      ASSERT_TRUE(SignedManifest::Seen::read(Kind::data, folder())) << row.name;
      EXPECT_EQ(SignedManifest::Seen::read(Kind::data, folder())->sequence, sequence) << row.name;
    }
    ++sequence;
  }
  // The link's target was never written through.
  EXPECT_EQ(readFile(elsewhere), elsewhereText);
}

TEST_F(SignedManifestTrust, ConcurrentTrustOfOneSequenceAcceptsExactlyOne) {
  // Each thread offers its own manifest under sequence 3 to an empty folder: the check and
  // the write happen under the record's lock, so only the first one is accepted.
  constexpr int kThreads = 8;
  std::vector<std::string> envelopes;
  for (int i = 0; i < kThreads; ++i) envelopes.push_back(signer.envelope(dataPayload(3, std::to_string(i))));
  const KeyTable keys = signer.table();
  for (int round = 0; round < 5; ++round) {
    fs::remove_all(folder());
    std::atomic<int> accepted = 0, replayed = 0;
    std::atomic<bool> go = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        const auto failure = trustFailure(envelopes[i], Kind::data, folder(), keys);
        (failure ? replayed : accepted) += 1;
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(replayed, kThreads - 1);
  }
}

}  // namespace
}  // namespace kavor

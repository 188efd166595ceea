/*
 * Tests a transport that wraps another one and checks signed manifests on their way through. The
 * in-memory inner transport answers from a map, so a test picks the exact bytes that arrive and
 * can change them between requests. A URL whose decoded path is a manifest path comes back as the
 * verified payload, or fails with status 600 and one logged reason; other URLs and the inner
 * transport's own errors pass through as they are. The fixture gathers the log lines and gives
 * each test its own home folder, where the last accepted manifest is recorded under Trust.
 */
#include "update/manifests/trusted_transport.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/ipc/byte_buffer.h"
#include "platform/system/log.h"
#include "support/manifest_signer.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using Kind = SignedManifest::Kind;

// Serves fixed bodies by URL and records what it was asked, cutting at limit + 1 bytes as
// every transport does.
class MemoryTransport : public DataTransport {
 public:
  // A URL with no entry here is answered with a 404 refusal, so an empty map stands for a server
  // that has nothing.
  std::map<std::string, std::string> bodies;
  std::vector<std::pair<std::string, int64_t>> asked;

  std::string get(const std::string& url, int64_t limit) override {
    asked.emplace_back(url, limit);
    const auto it = bodies.find(url);
    if (it == bodies.end()) throw Refused(404);
    // The smaller of the cap and the body size is taken as int64_t before the cast, so a large
    // limit is not narrowed before it is compared.
    return it->second.substr(0, static_cast<size_t>(std::min<int64_t>(cap(limit), it->second.size())));
  }
};

class TrustedTransportGet : public ::testing::Test {
 protected:
  // The sink captures this fixture and appends to its lines, so the destructor has to take it out
  // again before the vector goes away.
  TrustedTransportGet() {
    setLogSinkForTesting([this](const std::string& line) { lines.push_back(line); });
  }
  ~TrustedTransportGet() override { setLogSinkForTesting({}); }

  TrustedTransport transport(std::map<Kind, KeyTable> keys) { return TrustedTransport(inner, home.path() / "Trust", keys); }
  // Gives the status of a refusal, or nullopt when the request succeeds. Other exceptions are not
  // caught and fail the test.
  std::optional<int> refusal(TrustedTransport& t, const std::string& url, int64_t limit = 1 << 20) {
    try {
      t.get(url, limit);
    } catch (const DataTransport::Refused& refused) {
      return refused.status();
    }
    return std::nullopt;
  }

  TempHome home;
  ManifestSigner signer;
  // Shared with the transport under test, so a test can change the bodies after the transport has
  // been built.
  std::shared_ptr<MemoryTransport> inner = std::make_shared<MemoryTransport>();
  std::vector<std::string> lines;
  const std::string base = "https://update.example";
};

TEST_F(TrustedTransportGet, ManifestsComeBackAsTheirVerifiedPayload) {
  const std::string payload = ManifestSigner::payload("kavor.data", 2);
  inner->bodies[base + "/data/manifest"] = signer.envelope(payload);
  TrustedTransport t = transport({{Kind::data, signer.table()}});
  EXPECT_EQ(t.get(base + "/data/manifest", 1000), payload);
  // The caller's limit reaches the inner transport unchanged.
  EXPECT_EQ(inner->asked.back(), std::make_pair(base + "/data/manifest", int64_t{1000}));
  EXPECT_EQ(SignedManifest::Seen::read(Kind::data, home.path() / "Trust")->sequence, 2);
  EXPECT_TRUE(lines.empty());
}

TEST_F(TrustedTransportGet, AManifestPathWithAQueryIsStillVerified) {
  const std::string payload = ManifestSigner::payload("kavor.mac.app", 3);
  inner->bodies[base + "/ime/mac/manifest?build=12&os=14.1"] = signer.envelope(payload);
  TrustedTransport t = transport({{Kind::app, signer.table()}});
  EXPECT_EQ(t.get(base + "/ime/mac/manifest?build=12&os=14.1", 1000), payload);
  // Percent escapes in the path are decoded before the comparison.
  inner->bodies[base + "/ime/mac/%6Danifest"] = "not signed";
  // %6D is the letter m, so this path decodes to /ime/mac/manifest. Its body is not an envelope,
  // and passing it through raw would show that the escape had bypassed the check.
  EXPECT_EQ(refusal(t, base + "/ime/mac/%6Danifest"), 600);
}

TEST_F(TrustedTransportGet, OtherURLsPassThroughUnchanged) {
  TrustedTransport t = transport({{Kind::data, signer.table()}});
  // Near misses of the manifest path: a longer prefix, an extra extension and a trailing slash.
  // Only a match of the whole path may trigger verification.
  for (const std::string& path : {"/data/files/" + std::string(64, 'a'), std::string("/prefix/data/manifest"),
                                 std::string("/data/manifest.json"), std::string("/data/manifest/")}) {
    inner->bodies[base + path] = "raw bytes";
    EXPECT_EQ(t.get(base + path, 100), "raw bytes") << path;
  }
  EXPECT_TRUE(lines.empty());
}

TEST_F(TrustedTransportGet, ARefusedManifestIsLoggedAndReportedAs600) {
  TrustedTransport t = transport({{Kind::data, signer.table()}});
  inner->bodies[base + "/data/manifest"] = signer.envelope(ManifestSigner::payload("kavor.data", 5, {{"a", 1}}));
  t.get(base + "/data/manifest", 1000);
  const auto before = readFile(SignedManifest::Seen::file(Kind::data, home.path() / "Trust"));

  // Sequence 5 again but with other contents than the accepted manifest. An equal sequence is not
  // enough, so this counts as a replay, and the stored record must keep its exact bytes.
  inner->bodies[base + "/data/manifest"] = signer.envelope(ManifestSigner::payload("kavor.data", 5, {{"a", 2}}));
  EXPECT_EQ(refusal(t, base + "/data/manifest"), SignedManifest::untrusted);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Kavor: /data/manifest refused: replayed");
  EXPECT_EQ(readFile(SignedManifest::Seen::file(Kind::data, home.path() / "Trust")), before);
}

TEST_F(TrustedTransportGet, AnEnvelopeOverTheLimitArrivesCutAndIsRefusedAsUnsigned) {
  TrustedTransport t = transport({{Kind::data, signer.table()}});
  const std::string envelope = signer.envelope(ManifestSigner::payload("kavor.data", 5));
  inner->bodies[base + "/data/manifest"] = envelope;
  const int64_t size = static_cast<int64_t>(envelope.size());
  // A limit of size - 2 delivers size - 1 bytes, so the envelope lacks just its last byte and can
  // no longer be read as one.
  EXPECT_EQ(refusal(t, base + "/data/manifest", size - 2), 600);
  EXPECT_EQ(lines.back(), "Kavor: /data/manifest refused: unsigned");
  // Exactly limit + 1 bytes is the whole envelope, checked like any other.
  EXPECT_FALSE(refusal(t, base + "/data/manifest", size - 1));
}

TEST_F(TrustedTransportGet, KeyTablesArePerKind) {
  ManifestSigner fonts("fonts-1");
  inner->bodies[base + "/ime/mac/fonts"] = fonts.envelope(ManifestSigner::payload("kavor.mac.fonts", 1));
  // An empty table for a kind refuses every manifest of it; a kind without an entry uses the
  // build's own keys, which trust nothing a test signed.
  TrustedTransport empty = transport({{Kind::fonts, {}}});
  EXPECT_EQ(refusal(empty, base + "/ime/mac/fonts"), 600);
  EXPECT_EQ(lines.back(), "Kavor: /ime/mac/fonts refused: unknownKey");
  // This table map has an entry for data but none for fonts, which is the case that falls back to
  // the build's own keys.
  TrustedTransport builtIn = transport({{Kind::data, signer.table()}});
  EXPECT_EQ(refusal(builtIn, base + "/ime/mac/fonts"), 600);
  TrustedTransport right = transport({{Kind::fonts, fonts.table()}});
  EXPECT_FALSE(refusal(right, base + "/ime/mac/fonts"));
}

TEST_F(TrustedTransportGet, TheInnerTransportsErrorsPassThrough) {
  TrustedTransport t = transport({{Kind::data, signer.table()}});
  // No body was set, so the inner 404 must come out as 404 and not as 600, with nothing logged and
  // no Trust folder created.
  EXPECT_EQ(refusal(t, base + "/data/manifest"), 404);
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(fs::exists(home.path() / "Trust"));
}

}  // namespace
}  // namespace kavor

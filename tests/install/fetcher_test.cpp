/*
 * Runs Fetcher against an in-memory transport, so what it returns can be compared with the exact
 * URLs and limits it sent. Answers are pairs of an optional body and a number: the server's
 * status, 0 when the network gave no answer, or -1 when the path itself is refused. A fetcher
 * keeps the download paths it has learned from manifests between calls, so the steps of the
 * download test build on each other and can't be reordered. The last test feeds the path scan text
 * directly, with no transport.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "support/manifest_signer.h"
#include "update/link/fetcher.h"

namespace kavor {
namespace {

// Two different names of valid shape, 64 lower-case hex digits each. The bad paths further down
// are mostly hashA with one thing changed.
const std::string hashA(64, 'a');
const std::string hashB = std::string(63, '0') + "1";

// Answers from a table of URLs, records every request with its limit.
class TableTransport : public DataTransport {
 public:
  std::map<std::string, std::string> bodies;
  std::map<std::string, int> statuses;  // refused URLs
  std::set<std::string> unreachable;
  std::vector<std::pair<std::string, int64_t>> requests;
  // The request is recorded before the outcome is chosen, so refused and unanswered ones count
  // too. An unreachable URL wins over a status, and a status over a body, which lets a test cut
  // off a URL whose body is still in the table. A URL in no table answers 404.
  std::string get(const std::string& url, int64_t limit) override {
    std::lock_guard g(lock);
    requests.emplace_back(url, limit);
    if (unreachable.count(url)) throw NoAnswer("down");
    if (auto s = statuses.find(url); s != statuses.end()) throw Refused(s->second);
    if (auto b = bodies.find(url); b != bodies.end()) return b->second;
    throw Refused(404);
  }
  std::mutex lock;
};

struct FetcherTest : ::testing::Test {
  // Declared before the fetcher because members are initialised in this order and the fetcher's
  // initialiser takes the pointer.
  std::shared_ptr<TableTransport> transport = std::make_shared<TableTransport>();
  Fetcher fetcher{*Url::parse("https://up.tesk.zz"), transport, 57, *SystemVersion::parse("14.5")};
  std::vector<std::string> urls() {
    std::vector<std::string> out;
    for (auto& [u, l] : transport->requests) out.push_back(u);
    return out;
  }
};

TEST_F(FetcherTest, ManifestsAreAlwaysFetchedAndCountedOnesCarryBuildAndSystem) {
  struct Case {
    std::string path;
    bool counted;
    int64_t limit;
    std::string url;
    int64_t sentLimit;
  };
  // Only the application manifest gets the query, and only when counted; the other two are sent
  // bare even with counted set. Limits are clamped to 0 through 1,048,576: 100 stays, 10,000,000
  // is cut and -5 becomes 0.
  std::vector<Case> cases = {
      {"/ime/mac/manifest", true, 100, "https://up.tesk.zz/ime/mac/manifest?build=57&os=14.5", 100},
      {"/ime/mac/manifest", false, 100, "https://up.tesk.zz/ime/mac/manifest", 100},
      {"/data/manifest", true, 10'000'000, "https://up.tesk.zz/data/manifest", 1'048'576},
      {"/ime/mac/fonts", true, -5, "https://up.tesk.zz/ime/mac/fonts", 0},
  };
  for (const auto& c : cases) {
    transport->requests.clear();
    // Keyed by the full expected URL, so a wrong query would meet the 404 default instead of this
    // body.
    transport->bodies[c.url] = "{}";
    FetchAnswer a = fetcher.get(c.path, c.counted, c.limit);
    EXPECT_EQ(a, (FetchAnswer{"{}", 200})) << c.path;
    ASSERT_EQ(transport->requests.size(), 1u) << c.path;
    EXPECT_EQ(transport->requests[0], std::make_pair(c.url, c.sentLimit)) << c.path;
  }
  // No readable build: never a query.
  Fetcher unknown(*Url::parse("https://up.tesk.zz"), transport, std::nullopt, *SystemVersion::parse("14.5"));
  EXPECT_EQ(unknown.manifestURL("/ime/mac/manifest", true), "https://up.tesk.zz/ime/mac/manifest");
}

TEST_F(FetcherTest, BadPathsAreRefusedWithoutAnyRequest) {
  std::string nul("/data/files/" + hashA);
  // Index 5 is the slash after "/data". The string keeps its full length, so a check that stopped
  // at the NUL would see only "/data".
  nul[5] = '\0';
  // The double-slash entry drops one digit to keep the total length right, and "%61" would decode
  // to the missing 'a', so neither a length check nor decoding first would be enough to refuse
  // them.
  std::vector<std::string> paths = {
      "/data/files/" + std::string(64, 'A'),
      "/data/files/" + hashA + ".bin",
      "/data/files/" + hashA.substr(1),
      "/data/files/" + hashA + "0",
      "/data/files//" + hashA.substr(1),
      "/data/files/../files/" + hashA,
      "/data/files/%61" + hashA.substr(1),
      nul,
      "data/manifest",
      "/data/manifest/",
      "//data/manifest",
      "/ime/mac/other",
      "/" + std::string(10'000, 'a'),
      "",
  };
  for (const auto& p : paths) EXPECT_EQ(fetcher.get(p, false, 100), (FetchAnswer{std::nullopt, -1})) << p;
  EXPECT_TRUE(transport->requests.empty());
}

TEST_F(FetcherTest, DownloadsNeedAManifestThatListedThem) {
  const std::string base = "https://up.tesk.zz";
  // The data manifest is a signed envelope: its paths are in the base64 payload.
  ManifestSigner signer;
  nlohmann::json release = {{"version", 3}, {"files", {{{"name", "dictionary.bin"}, {"path", "/data/files/" + hashA}}}}};
  transport->bodies[base + "/data/manifest"] = signer.envelope(ManifestSigner::payload("kavor.data", 1, release));
  // The font manifest lists a path as plain JSON, deep inside; the application manifest fails.
  transport->bodies[base + "/ime/mac/fonts"] = R"({"a":[{"b":{"path":"/ime/mac/fonts/files/)" + hashB + R"("}}]})";
  transport->statuses[base + "/ime/mac/manifest"] = 404;
  transport->bodies[base + "/data/files/" + hashA] = "dictionary";
  transport->statuses[base + "/ime/mac/fonts/files/" + hashB] = 404;

  // Not yet listed: three learning fetches (the failing one skipped), then the download.
  EXPECT_EQ(fetcher.get("/data/files/" + hashA, true, 100'000'000), (FetchAnswer{"dictionary", 200}));
  EXPECT_EQ(urls(), (std::vector<std::string>{base + "/data/manifest", base + "/ime/mac/fonts",
                                              base + "/ime/mac/manifest", base + "/data/files/" + hashA}));
  EXPECT_EQ(transport->requests[0].second, 1'048'576);
  EXPECT_EQ(transport->requests[3].second, 67'108'864);

  // Listed now: fetched directly; a server refusal keeps its status, a network failure is 0.
  transport->requests.clear();
  EXPECT_EQ(fetcher.get("/data/files/" + hashA, false, 10), (FetchAnswer{"dictionary", 200}));
  // This path was never requested before, but the first call learned the paths of every manifest
  // it could read, so no new learning fetch is needed.
  EXPECT_EQ(fetcher.get("/ime/mac/fonts/files/" + hashB, false, 10), (FetchAnswer{std::nullopt, 404}));
  transport->unreachable.insert(base + "/data/files/" + hashA);
  EXPECT_EQ(fetcher.get("/data/files/" + hashA, false, 10), (FetchAnswer{std::nullopt, 0}));
  // One request for each of the three calls: neither the 404 nor the network failure makes the
  // fetcher forget a path or read the manifests again.
  EXPECT_EQ(transport->requests.size(), 3u);

  // A path no manifest lists costs three manifest fetches each time, then -1.
  for (int round = 0; round < 2; ++round) {
    transport->requests.clear();
    // The font manifest lists hashB under another folder, so the whole path has to match, not just
    // the hash. The miss isn't remembered, which is why the second round asks for the manifests
    // again.
    EXPECT_EQ(fetcher.get("/ime/mac/files/" + hashB, false, 10), (FetchAnswer{std::nullopt, -1}));
    EXPECT_EQ(transport->requests.size(), 3u);
  }
}

TEST(FetcherPaths, OnlyDownloadPathsUnderPathKeysCount) {
  // The second entry has the right key but no download path, the third a download path under the
  // wrong key; each alone is not enough.
  EXPECT_EQ(Fetcher::paths(R"([{"path":"/data/files/)" + hashA + R"("},{"path":"/etc/passwd"},{"file":"/data/files/)" + hashB + R"("}])"),
            (std::set<std::string>{"/data/files/" + hashA}));
  EXPECT_TRUE(Fetcher::paths("not json").empty());
  EXPECT_TRUE(Fetcher::paths(R"({"signed":"not base64!"})").empty());
}

}  // namespace
}  // namespace kavor

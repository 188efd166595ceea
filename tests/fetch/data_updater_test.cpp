// The language-data updater end to end: signed manifests and files served by the loopback
// server, fetched by the HTTPS transport through the trusted transport.
#include "update/updaters/data_updater.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/data/kavor_data.h"
#include "fetch/https_transport.h"
#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/system/log.h"
#include "support/dictionary_builder.h"
#include "support/loopback_server.h"
#include "support/manifest_signer.h"
#include "support/temp_home.h"
#include "update/manifests/crypto.h"
#include "update/manifests/trusted_transport.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using Failure = DataUpdater::Failure;
using Outcome = DataUpdater::Outcome;

// Two one-entry documents with different contents, so their digests differ too. The fixture's
// build ships kSpellings, so a set that uses kOtherSpellings has a spellings file the build cannot
// supply.
const char* kSpellings = R"({"spellings": [{"typed": "a", "text": "b"}]})";
const char* kOtherSpellings = R"({"spellings": [{"typed": "c", "text": "d"}]})";
const char* kSuffixes = R"({"suffixes": [
  {"text": "\u1833\u1824", "category": "other", "harmony": "neutral", "after": "any", "autoJoin": false}]})";

// Two different words give dictionaries with different bytes and so different digests, which is
// how a test makes a dictionary the updater has not seen.
std::string dictionary(const std::string& word) {
  const std::vector<uint8_t> bytes = DictionaryBuilder().word(word, 10).bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The three files of a set, by name.
struct SetFiles {
  // Only the dictionary has no default. `SetFiles{dictionary(w)}` therefore differs from the
  // built-in set in one file at most.
  std::string dictionary, spellings = kSpellings, suffixes = kSuffixes;
  const std::string& operator[](const std::string& name) const {
    // A name that is neither of the two falls through to the suffixes, so a fourth entry in
    // KavorData::names() would quietly be served the suffixes' text.
    return name == "dictionary.bin" ? dictionary : name == "spellings.json" ? spellings : suffixes;
  }
};

// The tests' release numbers are chosen around this instant: 2025022801 lies the day before,
// 2025030100 on the day and 2025030300 two days ahead.
const Date kNow = *Dates::parseInternetDateTime("2025-03-01T12:00:00Z");

// Holds a server, a signing key, a built-in release and a clock. Each updater() call builds a new
// updater and a new trusted transport, so what one check passes on to the next lies in files below
// `home`, while a test steers the next check through `now`, `bundled`, the published manifest and
// the server's rules.
class DataUpdaterRoad : public ::testing::Test {
 protected:
  DataUpdaterRoad() : server(home.path() / "server") {
    setLogSinkForTesting([](const std::string&) {});
    // The built-in release: version 2025010100 with files of its own.
    builtIn = SetFiles{dictionary("\u182E\u1823\u1837\u1822")};
    builtIn.suffixes = kSuffixes;
    fs::create_directories(bundleFolder());
    bundled = DataRelease{2025010100, {}};
    for (const std::string& name : KavorData::names()) {
      std::ofstream(bundleFolder() / name, std::ios::binary) << builtIn[name];
      // Built-in entries carry no download path, since their bytes are found through the bundle
      // folder.
      bundled->files.push_back(entry(name, builtIn[name], false));
    }
  }
  // Undoes the silencing from the constructor, so that the sink does not stay in place after the
  // fixture.
  ~DataUpdaterRoad() override { setLogSinkForTesting({}); }

  fs::path data() const { return home.path() / "Data"; }
  fs::path bundleFolder() const { return home.path() / "bundle"; }

  static DataRelease::File entry(const std::string& name, const std::string& bytes, bool withPath = true) {
    const std::string digest = Crypto::sha256Hex(bytes);
    // The path is made from the digest, so equal contents share one address, and a changed file
    // gets a new one. Every entry starts with format 1.
    return {name, 1, static_cast<int64_t>(bytes.size()), digest,
            withPath ? std::optional<std::string>("/data/files/" + digest) : std::nullopt};
  }

  // Serves each file under its digest and returns the release listing them.
  DataRelease release(int64_t version, const SetFiles& files) {
    DataRelease r{version, {}};
    for (const std::string& name : KavorData::names()) {
      r.files.push_back(entry(name, files[name]));
      // Equal contents land in the same served file, so listing the unchanged suffixes in several
      // releases just writes the same bytes again.
      serve(files[name]);
    }
    return r;
  }
  void serve(const std::string& bytes) {
    fs::create_directories(server.root() / "data" / "files");
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // a check can ask for it.
    std::ofstream(server.root() / "data" / "files" / Crypto::sha256Hex(bytes), std::ios::binary) << bytes;
  }
  // Publishes a release as a signed data manifest with the next sequence number.
  void publish(const DataRelease& r) { publishPayload(payloadOf(r, ++sequence)); }
  // `kind` and `seq` are open to the caller so that a test can sign a payload of another kind or
  // with an old sequence number.
  static std::string payloadOf(const DataRelease& r, int64_t seq, const std::string& kind = "kavor.data") {
    nlohmann::json body = r.toJSON();
    return ManifestSigner::payload(kind, seq, body);
  }
  void publishPayload(const std::string& payload) { publishEnvelope(signer.envelope(payload)); }
  // The lowest of three layers: publish() numbers and wraps a release, publishPayload() signs any
  // payload with the trusted key, and this one stores the text as it is. A test enters at the
  // layer whose output it wants to spoil.
  void publishEnvelope(const std::string& envelope) {
    fs::create_directories(server.root() / "data");
    writeFileAtomically(server.root() / "data" / "manifest", envelope);
  }

  DataUpdater updater() {
    HttpsTransport::Options quick;
    // One second keeps the rows with a stalled server short; such a check ends only when this time
    // runs out.
    quick.requestTimeoutSeconds = 1;
    // The Trust folder is the same for every updater of a test. That lets a fresh transport still
    // refuse a sequence number an earlier one has seen. The key table holds the fixture's signer
    // alone.
    auto trusted = std::make_shared<TrustedTransport>(std::make_shared<HttpsTransport>(quick), home.path() / "Trust",
                                                      std::map<SignedManifest::Kind, KeyTable>{
                                                          {SignedManifest::Kind::data, signer.table()}});
    // The two callbacks read the fixture when they are called, so the updater must not outlive it.
    // The tests use it as a temporary within one statement.
    return DataUpdater(data(), server.origin(), trusted, bundled,
                       [this](const std::string& name) -> std::optional<fs::path> { return bundleFolder() / name; },
                       [this] { return now; });
  }

  std::set<std::string> setFolders() const {
    std::set<std::string> names;
    // The iterator throws when the folder is missing, so this may only be called after a check
    // that created `sets`. An empty result means that the folder exists and holds nothing.
    for (const auto& e : fs::directory_iterator(data() / "sets")) names.insert(e.path().filename().string());
    return names;
  }
  std::optional<DataRelease> active() const { return KavorData::activeRelease(data()); }
  // Leaves out the manifest requests, so the count tells how many files were downloaded and not
  // copied from a local set.
  std::vector<std::string> fileRequests() const {
    std::vector<std::string> paths;
    for (const auto& r : server.requests())
      if (r.path.rfind("/data/files/", 0) == 0) paths.push_back(r.path);
    return paths;
  }

  // The order of these members matters: the server's root lies inside `home`, so `home` has to be
  // constructed first and is destroyed after the server.
  TempHome home;
  LoopbackServer server;
  ManifestSigner signer;
  SetFiles builtIn;
  std::optional<DataRelease> bundled;
  // The last number used. publish() raises it first, so a test's first manifest has sequence 1
  // unless the test sets another start.
  int64_t sequence = 0;
  Date now = kNow;
};

TEST_F(DataUpdaterRoad, InstallsBesideThePreviousReusesLocalFilesAndPrunes) {
  // A: every file new.
  const SetFiles a{dictionary("\u182D\u1820\u1837"), kOtherSpellings, kSuffixes};
  const DataRelease releaseA = release(2025022801, a);
  publish(releaseA);
  EXPECT_EQ(updater().check(false), Outcome::updated(2025022801));
  EXPECT_EQ(active()->version, 2025022801);
  const DataRelease recorded = *active();
  // The record of an installed set drops the download paths that releaseA still had.
  for (const auto& file : recorded.files) EXPECT_FALSE(file.path) << file.name;
  EXPECT_EQ(setFolders(), (std::set<std::string>{"2025022801"}));
  // The suffixes equal the built-in ones: copied, never requested.
  EXPECT_EQ(fileRequests().size(), 2u);
  // Opened by the recorded release, not by releaseA, which shows that the record and the folder
  // fit each other.
  const KavorDataSetRef setA = KavorData::open(*active(), data() / "sets" / "2025022801");
  EXPECT_EQ(setA->version, 2025022801);

  // B: only the dictionary is new; the spellings come from A, the suffixes from the build.
  const SetFiles b{dictionary("\u182A\u1820\u1837"), kOtherSpellings, kSuffixes};
  publish(release(2025030100, b));
  const size_t before = fileRequests().size();
  // The clock has not moved since the first check, so `true` is needed here; with `false` the due
  // rule would answer notDue.
  EXPECT_EQ(updater().check(true), Outcome::updated(2025030100));
  // Of the three files listed, two were found locally: the count goes from 2 to 3.
  EXPECT_EQ(fileRequests().size(), before + 1);
  EXPECT_EQ(fileRequests().back(), "/data/files/" + Crypto::sha256Hex(b.dictionary));
  EXPECT_EQ(setFolders(), (std::set<std::string>{"2025022801", "2025030100"}));
  EXPECT_EQ(active()->version, 2025030100);
  // The set that was in use stays whole until the next update prunes it.
  EXPECT_EQ(readFile(data() / "sets" / "2025022801" / "dictionary.bin"), a.dictionary);

  // C: A goes.
  publish(release(2025030101, SetFiles{dictionary("\u1830\u1820"), kSpellings, kSuffixes}));
  EXPECT_EQ(updater().check(true), Outcome::updated(2025030101));
  // The active set and the one before it are kept. With the third install the oldest, 2025022801,
  // falls out.
  EXPECT_EQ(setFolders(), (std::set<std::string>{"2025030100", "2025030101"}));
}

TEST_F(DataUpdaterRoad, NothingNewerIsUpToDateAndStillCountsAsReached) {
  // The version equals the built-in one while the dictionary differs. It is the version that
  // decides, so the differing file is not fetched.
  publish(release(2025010100, SetFiles{dictionary("\u182D\u1820\u1837")}));
  EXPECT_EQ(updater().check(false), Outcome::upToDate());
  const UpdateTimes times = UpdateTimes::read(data());
  EXPECT_EQ(times.checked, kNow);
  EXPECT_EQ(times.tried, kNow);
  // Being up to date counts as a completed check, so a second one at the same instant is not due.
  EXPECT_EQ(updater().check(false), Outcome::notDue());
  EXPECT_TRUE(fileRequests().empty());
}

TEST_F(DataUpdaterRoad, AttacksInstallNothingAndLeaveThePreviousSetActive) {
  const SetFiles good{dictionary("\u182D\u1820\u1837"), kOtherSpellings, kSuffixes};
  // The good release is published as sequence 5, so the rollback row can use 4 and the row with a
  // seen sequence 5. Rows that count on go from 6 upwards and cannot fail for their number.
  sequence = 4;
  publish(release(2025022801, good));
  const int64_t accepted = sequence;
  ASSERT_EQ(updater().check(false), Outcome::updated(2025022801));
  // Kept as text, so that each row can show the record unchanged byte for byte.
  const std::optional<std::string> activeText = readFile(data() / "active.json");

  const SetFiles next{dictionary("\u182A\u1820\u1837"), kSpellings, kSuffixes};
  const std::string nextDigest = Crypto::sha256Hex(next.dictionary);
  ManifestSigner stranger;
  // `arrange` runs right before the row's check, not when the table is built, so sequence numbers
  // are drawn in the order of the rows.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    Outcome outcome;
  };
  // Changes the entry before signing, so the manifest passes the signature check and the failure
  // comes from the later step under test. files[0] must be the dictionary, which rests on the
  // order of KavorData::names().
  const auto withDictionary = [&](const std::function<void(DataRelease::File&)>& change) {
    DataRelease r = release(2025030100, next);
    change(r.files[0]);
    publish(r);
  };
  // The first rows fail in the trusted transport and share status 600; the later ones fail at the
  // download, at opening the set or at the manifest's own rules. The size 33554433 is 32 × 1048576
  // + 1, one byte past the bound.
  const std::vector<Row> rows = {
      {"signed by an unknown key", [&] { publishEnvelope(stranger.envelope(payloadOf(release(2025030100, next), ++sequence))); },
       Outcome::failed(Failure::ofStatus(600))},
      {"bad signature",
       [&] {
         const std::string payload = payloadOf(release(2025030100, next), ++sequence);
         // The signature comes from the trusted key but covers the payload plus a space, so it
         // does not fit the bytes sent.
         publishEnvelope(ManifestSigner::envelope(ManifestSigner::base64(payload),
                                                  ManifestSigner::base64(signer.sign(payload + " ")), "manifests-1"));
       },
       Outcome::failed(Failure::ofStatus(600))},
      {"base64 with a line break",
       [&] {
         const std::string payload = payloadOf(release(2025030100, next), ++sequence);
         std::string text = ManifestSigner::base64(payload);
         // The signature fits the payload; only the line break inside the encoded text is wrong. A
         // lenient decoder would skip it and accept the manifest.
         text.insert(40, "\r\n");
         publishEnvelope(ManifestSigner::envelope(text, ManifestSigner::base64(signer.sign(payload)), "manifests-1"));
       },
       Outcome::failed(Failure::ofStatus(600))},
      {"payload of the wrong kind",
       [&] { publishPayload(payloadOf(release(2025030100, next), ++sequence, "kavor.mac.app")); },
       Outcome::failed(Failure::ofStatus(600))},
      {"rollback to a lower sequence", [&] { publishPayload(payloadOf(release(2025030100, next), accepted - 1)); },
       Outcome::failed(Failure::ofStatus(600))},
      {"another manifest under a seen sequence",
       [&] { publishPayload(payloadOf(release(2025030100, next), accepted)); },
       Outcome::failed(Failure::ofStatus(600))},
      {"file digest differs (mix and match)",
       [&] {
         withDictionary([&](DataRelease::File& f) {
           const std::string other = dictionary("\u1830\u1820\u1837");
           serve(other);
           f.path = "/data/files/" + Crypto::sha256Hex(other);
           // Path and size both fit the other dictionary, so the digest, still that of `next`, is
           // the only thing left to expose the swap.
           f.size = static_cast<int64_t>(other.size());
         });
       },
       Outcome::failed(Failure::hash("dictionary.bin"))},
      {"file size differs", [&] { withDictionary([](DataRelease::File& f) { f.size -= 1; }); },
       Outcome::failed(Failure::hash("dictionary.bin"))},
      {"digest in upper case",
       [&] {
         withDictionary([](DataRelease::File& f) {
           // The digest names the right bytes, but the comparison is exact and expects lower case.
           // The cast is needed because toupper is undefined for negative values.
           for (char& c : f.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         });
       },
       Outcome::failed(Failure::hash("dictionary.bin"))},
      {"endless data",
       [&] {
         // Nothing is changed: the manifest is valid, and the fault lies in the server's rule for
         // the file.
         withDictionary([](DataRelease::File&) {});
         // The expected hash failure, not a network one, shows that reading stops at a bound and
         // the cut bytes are then compared.
         server.setRule("/data/files/" + nextDigest, {{"body", "x"}, {"endless", true}});
       },
       Outcome::failed(Failure::hash("dictionary.bin"))},
      {"redirect to another path",
       [&] {
         withDictionary([](DataRelease::File&) {});
         server.setRule("/data/files/" + nextDigest, {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}});
       },
       Outcome::failed(Failure::ofStatus(302))},
      {"stalled server",
       [&] {
         withDictionary([](DataRelease::File&) {});
         // One byte of ten arrives and then nothing, so the request time-out has to end the
         // download.
         server.setRule("/data/files/" + nextDigest, {{"body", "a"}, {"declaredLength", 10}, {"stall", true}});
       },
       Outcome::failed(Failure::network())},
      {"500 for the manifest", [&] { server.setRule("/data/manifest", {{"status", 500}, {"body", "oops"}}); },
       Outcome::failed(Failure::ofStatus(500))},
      {"truncated body",
       [&] {
         withDictionary([](DataRelease::File&) {});
         // Three bytes arrive where the full size was declared. The transport already reports no
         // answer, so no digest is compared.
         server.setRule("/data/files/" + nextDigest, {{"body", "abc"}, {"declaredLength", next.dictionary.size()}});
       },
       Outcome::failed(Failure::network())},
      {"a set that downloads fine but does not open",
       [&] { publish(release(2025030100, SetFiles{next.dictionary, R"({"spellings": []})", kSuffixes})); },
       Outcome::failed(Failure::unreadable("spellings.json"))},
      {"dated the day after tomorrow", [&] { publish(release(2025030300, next)); }, Outcome::failed(Failure::manifest())},
      {"a file of size 0", [&] { withDictionary([](DataRelease::File& f) { f.size = 0; }); },
       Outcome::failed(Failure::manifest())},
      {"a file above 32 MiB", [&] { withDictionary([](DataRelease::File& f) { f.size = 33554433; }); },
       Outcome::failed(Failure::manifest())},
      {"a path to another host", [&] { withDictionary([](DataRelease::File& f) { f.path = "//evil.example/x"; }); },
       Outcome::failed(Failure::manifest())},
      {"a path without a leading slash",
       [&] { withDictionary([](DataRelease::File& f) { f.path = "data/files/x"; }); },
       Outcome::failed(Failure::manifest())},
      {"no dictionary of a readable format", [&] { withDictionary([](DataRelease::File& f) { f.format = 2; }); },
       Outcome::failed(Failure::format("dictionary.bin"))},
  };
  for (const Row& row : rows) {
    // Rules would otherwise leak into the next row. The manifest file does stay from row to row
    // until the next `arrange` replaces it.
    server.clearRules();
    row.arrange();
    const size_t requestsBefore = server.requests().size();
    // Forced, since the clock stands still and an unforced check could answer notDue without
    // reaching the fault.
    const Outcome outcome = updater().check(true);
    EXPECT_EQ(outcome, row.outcome) << row.name << ": " << outcome.description();
    EXPECT_EQ(readFile(data() / "active.json"), activeText) << row.name;
    EXPECT_EQ(setFolders(), (std::set<std::string>{"2025022801"})) << row.name;
    EXPECT_NO_THROW(KavorData::open(*active(), data() / "sets" / "2025022801")) << row.name;
    if (row.outcome == Outcome::failed(Failure::manifest())) {
      // Refused before any file was asked for.
      const auto requests = server.requests();
      for (size_t i = requestsBefore; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].path.rfind("/data/files/", 0), std::string::npos) << row.name;
    }
  }
  // The redirect row left its target unrequested.
  EXPECT_TRUE(server.requestsFor("/elsewhere").empty());
}

TEST_F(DataUpdaterRoad, ADamagedActiveSetIsFetchedAgainAndReplacedInOneStep) {
  const SetFiles a{dictionary("\u182D\u1820\u1837"), kOtherSpellings, kSuffixes};
  publish(release(2025022801, a));
  ASSERT_EQ(updater().check(false), Outcome::updated(2025022801));
  // Damaged by a new file in its place: the set opened by the check above is mapped, and its
  // background preparation may still read it (a file cut short under a mapping faults).
  const fs::path damaged = data() / "sets" / "2025022801" / "dictionary.bin";
  std::ofstream(damaged.string() + ".new", std::ios::trunc) << "damaged";
  fs::rename(damaged.string() + ".new", damaged);
  publish(release(2025022801, a));
  // The version is the active one, so a plain version comparison would say up to date. The damage
  // is what makes the updater install it again.
  EXPECT_EQ(updater().check(true), Outcome::updated(2025022801));
  EXPECT_EQ(readFile(data() / "sets" / "2025022801" / "dictionary.bin"), a.dictionary);
  EXPECT_EQ(setFolders(), (std::set<std::string>{"2025022801"}));
}

TEST_F(DataUpdaterRoad, ABuildThatCaughtUpDropsTheDownloadedSets) {
  publish(release(2025022801, SetFiles{dictionary("\u182D\u1820\u1837"), kOtherSpellings, kSuffixes}));
  ASSERT_EQ(updater().check(false), Outcome::updated(2025022801));
  // Stands for an application update: the next updater() is built with the new built-in version,
  // now equal to the downloaded one.
  bundled->version = 2025022801;
  now += std::chrono::hours(1);  // not due: the drop happens before the due rule is read
  EXPECT_EQ(updater().check(false), Outcome::notDue());
  EXPECT_FALSE(fs::exists(data() / "active.json"));
  EXPECT_TRUE(setFolders().empty());
}

TEST_F(DataUpdaterRoad, NoAnswerAllowsARetryAfterAnHourARefusalWaitsADay) {
  server.setRule("/data/manifest", {{"status", 404}});
  // A 404 is an answer, so the day's wait applies and the check two hours later is not due.
  EXPECT_EQ(updater().check(false), Outcome::failed(Failure::ofStatus(404)));
  now += std::chrono::hours(2);
  EXPECT_EQ(updater().check(false), Outcome::notDue());

  // 26 hours after the refusal the check is due again; this time the server stalls, which counts
  // as no answer.
  now += std::chrono::hours(24);
  server.setRule("/data/manifest", {{"body", "x"}, {"declaredLength", 10}, {"stall", true}});
  EXPECT_EQ(updater().check(false), Outcome::failed(Failure::network()));
  now += std::chrono::minutes(61);
  // The rule still stalls, so a second network failure, and not notDue, proves that the server was
  // asked again after 61 minutes.
  EXPECT_EQ(updater().check(false), Outcome::failed(Failure::network()));
}

TEST(DataUpdater, RefusesABaseAddressWithAPath) {
  TempHome home;
  // A path, a query and a missing scheme are each refused in the constructor. No check runs here,
  // so a null transport will do.
  for (const char* api : {"https://update.example/prefix", "https://update.example/data", "update.example",
                          "https://update.example/?x=1"})
    EXPECT_THROW(DataUpdater(home.path(), api, nullptr, std::nullopt), std::invalid_argument) << api;
  // A lone trailing slash is accepted and dropped.
  EXPECT_EQ(DataUpdater(home.path(), "https://update.example/", nullptr, std::nullopt).api().text(),
            "https://update.example");
}

}  // namespace
}  // namespace kavor

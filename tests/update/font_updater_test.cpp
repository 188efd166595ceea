// The font updater over a transport serving from memory, and the active-font listing.
#include "update/updaters/font_updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app_updater_fixture.h"
#include "platform/ipc/byte_buffer.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::MemoryServer;
using Kind = FontUpdater::Outcome::Kind;
using Failure = DataUpdater::Failure;

const std::string api = "https://update.test";
// Serves as the key under which the manifest is put on the memory server and as the one URL that
// FontWorld::fetches leaves out of its count.
const std::string manifestUrl = api + "/ime/mac/fonts";

// One font of a release as a test writes it. `bytes` decides the digest, and so the URL and the
// stored name; `file` matters for its extension and for the name in a hash failure. Without a
// licence the manifest entry has no "licence" key at all.
struct Offer {
  Offer(std::string family, std::string bytes, std::string file = "Face.ttf", std::optional<std::string> licence = {})
      : family(std::move(family)), bytes(std::move(bytes)), file(std::move(file)), licence(std::move(licence)) {}
  std::string family;
  std::string bytes;
  std::string file;
  std::optional<std::string> licence;
};

// A server, a font folder and a fixed clock for one test or one table row. A test calls offer() to
// publish a release, check() to run the updater on it, and then looks at the folder and at what
// the server was asked.
class FontWorld {
 public:
  FontWorld() : server(std::make_shared<MemoryServer>()) {}

  // Serves the manifest of `offers` and every file it lists; answers the manifest's JSON.
  json offer(const std::vector<Offer>& offers) {
    // Starts as an array so that an empty offer gives "fonts": [] in the manifest; a default json
    // value would be null there.
    json fonts = json::array();
    for (const Offer& o : offers) {
      const std::string digest = FontUpdater::sha256(o.bytes);
      json f{{"family", o.family}, {"postScriptName", o.family}, {"version", "1"}, {"repo", "r"}, {"tag", "t"},
             {"file", o.file},     {"size", o.bytes.size()},      {"sha256", digest},
             {"path", "/ime/mac/fonts/files/" + digest}};
      server->put(api + "/ime/mac/fonts/files/" + digest, o.bytes);
      // Offers with the same licence text get the same digest and path, so their entries point at
      // one file on the server.
      if (o.licence) {
        const std::string ld = FontUpdater::sha256(*o.licence);
        f["licence"] = {{"file", "OFL.txt"}, {"size", o.licence->size()}, {"sha256", ld}, {"path", "/ime/mac/fonts/files/" + ld}};
        server->put(api + "/ime/mac/fonts/files/" + ld, *o.licence);
      }
      fonts.push_back(f);
    }
    json manifest{{"fonts", fonts}};
    // The manifest's URL stays the same from one offer to the next, so a second call publishes the
    // release that follows.
    server->put(manifestUrl, manifest.dump());
    return manifest;
  }

  // Makes a fresh updater for each check, so what one check knows of an earlier one comes from the
  // folder. The clock reads `now` through `this` when it is asked, so the world has to outlive the
  // updater.
  FontUpdater updater() const {
    return FontUpdater(folder, api, server, [this] { return now; });
  }
  // Forced unless a test says otherwise: `now` stands still here, so a second unforced check would
  // fall to the due rule and not run.
  FontUpdater::Outcome check(bool force = true) { return updater().check(force); }

  // Lists every entry of "files", temporary files, folders and links included, so an exact
  // comparison also shows leftovers. With the error code a missing folder gives an empty list
  // instead of throwing. Sorted because a directory has no set order.
  std::vector<std::string> fileNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder / "files", ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Counts font and licence requests since the world was made, not since the last check: 3 after
  // an install and 5 after a repair means that the repair asked for two files.
  size_t fetches() const {
    size_t n = 0;
    for (const auto& url : server->asked()) n += url != manifestUrl;
    return n;
  }
  // The name a file gets in the folder: its digest and a lower-case extension, whatever name the
  // manifest gives it. Licences are stored with "txt".
  std::string local(const std::string& bytes, const std::string& ext = "ttf") const {
    return FontUpdater::sha256(bytes) + "." + ext;
  }
  UpdateTimes times() const { return UpdateTimes::read(folder); }

  TempHome home;
  // Built from home.path(), so `home` has to stay declared before it: members are initialised in
  // the order of their declaration.
  fs::path folder = home.path() / "Fonts";
  std::shared_ptr<MemoryServer> server;
  // Whole seconds, so comparing it with times read back from the folder does not depend on a
  // fraction of a second surviving the write.
  Date now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
};

// A file that is missing or cannot be read gives "", the same as an empty one, so a comparison
// with real content fails in all three cases.
std::string bytesOf(const fs::path& p) { return readFile(p).value_or(""); }

// An unforced check needs both times to be old enough. An answer 23 hours ago still holds it back
// and one 25 hours ago does not; an attempt 30 minutes ago holds it back even then, and one 2
// hours ago does not. Force passes over both.
TEST(FontUpdaterTest, DueRule) {
  using std::chrono::hours, std::chrono::minutes;
  struct Case {
    const char* what;
    // How long before `now` each time lies; nullopt leaves it unset, as in a folder never checked.
    // A negative age lies ahead: -2 hours gives now + 2 hours, which counts as due, so a clock set
    // back does not block the checks.
    std::optional<std::chrono::seconds> checkedAgo, triedAgo;
    bool force;
    bool runs;
  };
  const std::vector<Case> cases = {
      {"never checked", std::nullopt, std::nullopt, false, true},
      {"checked 23 hours ago", hours(23), std::nullopt, false, false},
      {"checked 25 hours ago, tried 30 minutes ago", hours(25), minutes(30), false, false},
      {"checked 25 hours ago, tried 2 hours ago", hours(25), hours(2), false, true},
      {"checked in the future", -hours(2), std::nullopt, false, true},
      {"forced although checked a minute ago", minutes(1), minutes(1), true, true},
  };
  for (const Case& c : cases) {
    FontWorld world;
    // An empty release is enough here: a check that runs can finish without any font to fetch.
    world.offer({});
    UpdateTimes before;
    if (c.checkedAgo) before.checked = world.now - *c.checkedAgo;
    if (c.triedAgo) before.tried = world.now - *c.triedAgo;
    fs::create_directories(world.folder);
    before.write(world.folder);
    const FontUpdater::Outcome outcome = world.check(c.force);
    if (c.runs) {
      // Which ending a run has is left open; that it ran shows in `tried`, now set to the clock's
      // time.
      EXPECT_NE(outcome.kind, Kind::notDue) << c.what;
      EXPECT_EQ(world.times().tried, world.now) << c.what;
    } else {
      EXPECT_EQ(outcome, FontUpdater::Outcome::notDue()) << c.what;
      // A check that is not due leaves both times as they were. Were `tried` moved at each firing,
      // the wait after an attempt would start over every time.
      EXPECT_EQ(world.times(), before) << c.what;
      EXPECT_TRUE(world.server->asked().empty()) << c.what;
    }
  }
}

TEST(FontUpdaterTest, ManifestAnswersAndTheTimesTheySet) {
  struct Case {
    const char* what;
    MemoryServer::Answer answer;
    FontUpdater::Outcome outcome;
    // Whether the server answered at all. Any answer, a refusal or a broken manifest included,
    // sets `checked` and so puts off the next check by about a day; silence sets `tried` alone,
    // which allows another attempt much sooner.
    bool reached;
  };
  // 65 copies of one entry whose file is not on the server. The manifest is refused as a whole
  // before any file is asked for, which the count of 0 fetches below confirms.
  std::vector<json> many;
  for (int i = 0; i < 65; ++i)
    many.push_back({{"family", "F"}, {"postScriptName", ""}, {"version", ""}, {"repo", ""}, {"tag", ""}, {"file", "a.ttf"},
                    {"size", 1}, {"sha256", std::string(64, 'a')}, {"path", "/x"}});
  // A number is answered as a status, a string as the body. The largest body is 1048576 + 10
  // bytes, just past one MiB.
  const std::vector<Case> cases = {
      {"refused with 404", 404, FontUpdater::Outcome::failed(Failure::ofStatus(404)), true},
      {"refused manifest", 600, FontUpdater::Outcome::failed(Failure::ofStatus(600)), true},
      {"no answer", MemoryServer::NoAnswerHere{}, FontUpdater::Outcome::failed(Failure::network()), false},
      {"not JSON", std::string("<html>"), FontUpdater::Outcome::failed(Failure::manifest()), true},
      {"65 fonts", json{{"fonts", many}}.dump(), FontUpdater::Outcome::failed(Failure::manifest()), true},
      {"over a MiB", std::string((1 << 20) + 10, ' '), FontUpdater::Outcome::failed(Failure::manifest()), true},
  };
  for (const Case& c : cases) {
    FontWorld world;
    world.server->put(manifestUrl, c.answer);
    // Runs unforced because the new folder holds no times yet, which makes the check due.
    EXPECT_EQ(world.check(false), c.outcome) << c.what;
    EXPECT_EQ(world.times().tried, world.now) << c.what;
    EXPECT_EQ(world.times().checked.has_value(), c.reached) << c.what;
    EXPECT_EQ(world.fetches(), 0u) << c.what;
    EXPECT_FALSE(fs::exists(world.folder / "active.json")) << c.what;
  }
}

TEST(FontUpdaterTest, InstallsThenStaysUpToDateAndRefetchesOnlyWhatWasLost) {
  FontWorld world;
  // Two fonts with a licence each make four listed files but three different digests, hence three
  // fetches. "One.TTF" also shows that the stored extension is put in lower case.
  const json manifest = world.offer({{"One", "font one", "One.TTF", "licence"}, {"Two", "font two", "Two.otf", "licence"}});
  EXPECT_EQ(world.check(), FontUpdater::Outcome::updated());
  // The shared licence is fetched once and stored once.
  EXPECT_EQ(world.fetches(), 3u);
  std::vector<std::string> expected = {world.local("font one"), world.local("font two", "otf"), world.local("licence", "txt")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(world.fileNames(), expected);
  // Compares the parsed releases, so the spacing and key order of the stored JSON do not matter.
  EXPECT_EQ(FontRelease::parse(bytesOf(world.folder / "active.json")), FontRelease::parse(manifest.dump()));

  // Everything in place: nothing fetched, written or removed.
  const auto stamp = fs::last_write_time(world.folder / "active.json");
  EXPECT_EQ(world.check(), FontUpdater::Outcome::upToDate());
  EXPECT_EQ(world.fetches(), 3u);
  EXPECT_EQ(fs::last_write_time(world.folder / "active.json"), stamp);

  // One file changed on disk and one deleted: those alone come again, and still upToDate.
  std::ofstream(world.folder / "files" / world.local("font one")) << "font onE";
  fs::remove(world.folder / "files" / world.local("licence", "txt"));
  // "font onE" has the same 8 bytes in length as "font one", so a look at the size would miss the
  // change; the digest has to be computed again. The outcome stays upToDate because the release
  // itself is the one already active.
  EXPECT_EQ(world.check(), FontUpdater::Outcome::upToDate());
  EXPECT_EQ(world.fetches(), 5u);
  EXPECT_EQ(bytesOf(world.folder / "files" / world.local("font one")), "font one");
  EXPECT_EQ(world.fileNames(), expected);
}

TEST(FontUpdaterTest, BadDownloadsStopTheRunAndLeaveNoTemporaryFile) {
  struct Case {
    const char* what;
    std::function<void(FontWorld&, const std::string&)> spoil;
    FontUpdater::Outcome outcome;
  };
  // "font two" has 8 bytes. The first two bodies have 7 and 9, the third has 8 with other content,
  // and all three end as a hash failure that carries the manifest's file name, not the digest. A
  // refusal and silence keep their own kinds of failure.
  const std::vector<Case> cases = {
      {"a byte short", [](FontWorld& w, const std::string& url) { w.server->put(url, std::string("font tw")); },
       FontUpdater::Outcome::failed(Failure::hash("Two.ttf"))},
      {"a byte long", [](FontWorld& w, const std::string& url) { w.server->put(url, std::string("font twoo")); },
       FontUpdater::Outcome::failed(Failure::hash("Two.ttf"))},
      {"another digest", [](FontWorld& w, const std::string& url) { w.server->put(url, std::string("font TWO")); },
       FontUpdater::Outcome::failed(Failure::hash("Two.ttf"))},
      {"refused", [](FontWorld& w, const std::string& url) { w.server->put(url, 403); },
       FontUpdater::Outcome::failed(Failure::ofStatus(403))},
      {"no answer", [](FontWorld& w, const std::string& url) { w.server->put(url, MemoryServer::NoAnswerHere{}); },
       FontUpdater::Outcome::failed(Failure::network())},
  };
  for (const Case& c : cases) {
    FontWorld world;
    // A release installed beforehand gives the failed run something to leave alone: its
    // "active.json" and its font file.
    world.offer({{"Old", "old font"}});
    ASSERT_EQ(world.check(), FontUpdater::Outcome::updated());
    const std::string active = bytesOf(world.folder / "active.json");
    world.offer({{"One", "font one"}, {"Two", "font two", "Two.ttf"}, {"Three", "font three"}});
    // Spoils the file after the offer, since offer() puts the right bytes at this same URL.
    c.spoil(world, api + "/ime/mac/fonts/files/" + FontUpdater::sha256("font two"));
    EXPECT_EQ(world.check(), c.outcome) << c.what;
    EXPECT_EQ(bytesOf(world.folder / "active.json"), active) << c.what;
    // The font fetched before the bad one stays; the one after was never asked for.
    std::vector<std::string> expected = {world.local("font one"), world.local("old font")};
    std::sort(expected.begin(), expected.end());
    // The exact list proves three things at once: no temporary file is left, "Three" was not
    // stored, and a failed run prunes nothing, so "old font" is still there.
    EXPECT_EQ(world.fileNames(), expected) << c.what;
  }
}

TEST(FontUpdaterTest, SourcesOffTheServerAreRefused) {
  // One path climbs with ".." and has a broken percent escape, the other holds a bare space.
  // Either makes the whole manifest fail before a single file is fetched.
  for (const std::string& path : {std::string("/x/../y%zz"), std::string("/a b")}) {
    FontWorld world;
    json manifest = world.offer({{"One", "font one"}});
    manifest["fonts"][0]["path"] = path;
    world.server->put(manifestUrl, manifest.dump());
    EXPECT_EQ(world.check(), FontUpdater::Outcome::failed(Failure::manifest())) << path;
    EXPECT_EQ(world.fetches(), 0u) << path;
  }
}

TEST(FontUpdaterTest, ReleasesReplaceEachOtherAndPruneOneReleaseLate) {
  FontWorld world;
  world.offer({{"A", "font a"}, {"B", "font b"}});
  ASSERT_EQ(world.check(), FontUpdater::Outcome::updated());
  // Stray entries: a leftover temporary file, a stray file, a folder and a link to a file
  // outside, whose target must survive.
  const fs::path files = world.folder / "files";
  std::ofstream(files / ".incoming-leftover") << "x";
  std::ofstream(files / "stray") << "x";
  fs::create_directories(files / "folder" / "inner");
  const fs::path outside = world.home.path() / "outside.txt";
  std::ofstream(outside) << "keep me";
  // This link leads back to the home that holds the font folder itself. A removal that followed it
  // would delete "active.json" and the file outside, so pruning has to remove the link and not
  // enter it.
  fs::create_symlink(world.home.path(), files / "folder" / "inner" / "home");
  fs::create_symlink(outside, files / "link");

  // A run that does not end updated keeps the strays.
  EXPECT_EQ(world.check(), FontUpdater::Outcome::upToDate());
  EXPECT_TRUE(fs::exists(files / "stray"));

  // B is dropped: its file stays one release longer; the strays go.
  world.offer({{"A", "font a"}});
  EXPECT_EQ(world.check(), FontUpdater::Outcome::updated());
  std::vector<std::string> expected = {world.local("font a"), world.local("font b")};
  std::sort(expected.begin(), expected.end());
  // The new release lists A and the one before it A and B, so both files stay. The list would also
  // show the leftover, the folder or the link if one had survived.
  EXPECT_EQ(world.fileNames(), expected);
  EXPECT_EQ(bytesOf(outside), "keep me");
  EXPECT_TRUE(fs::exists(world.home.path() / "Fonts" / "active.json"));

  // An empty release: written, and A (of the previous release) stays until the next one.
  world.offer({});
  EXPECT_EQ(world.check(), FontUpdater::Outcome::updated());
  // B goes now: neither the empty release nor the previous one, which had A alone, lists it.
  EXPECT_EQ(world.fileNames(), std::vector<std::string>{world.local("font a")});
  EXPECT_TRUE(FontUpdater::active(world.folder).empty());
  world.offer({{"C", "font c"}});
  EXPECT_EQ(world.check(), FontUpdater::Outcome::updated());
  // The release before this one was empty, so nothing protects A's file any longer.
  EXPECT_EQ(world.fileNames(), std::vector<std::string>{world.local("font c")});
}

TEST(FontUpdaterTest, LinksAndFoldersAtAFontsNameAreNeverTakenForTheFont) {
  FontWorld world;
  world.offer({{"A", "font a"}, {"B", "font b"}});
  fs::create_directories(world.folder / "files");
  // A link to a sound copy elsewhere is not in place: the font is fetched and the link
  // itself replaced, its target untouched.
  const fs::path elsewhere = world.home.path() / "copy.ttf";
  std::ofstream(elsewhere) << "font a";
  fs::create_symlink(elsewhere, world.folder / "files" / world.local("font a"));
  // A folder at B's name stops the run with a disk failure and stays as it is.
  fs::create_directories(world.folder / "files" / world.local("font b") / "inside");
  // Fonts are handled in the manifest's order, so A is already in place when B fails. That is why
  // the checks below find A replaced although the run failed.
  EXPECT_EQ(world.check(), FontUpdater::Outcome::failed(Failure::disk()));
  EXPECT_FALSE(fs::is_symlink(world.folder / "files" / world.local("font a")));
  EXPECT_EQ(bytesOf(world.folder / "files" / world.local("font a")), "font a");
  EXPECT_EQ(bytesOf(elsewhere), "font a");
  EXPECT_TRUE(fs::is_directory(world.folder / "files" / world.local("font b") / "inside"));
  for (const auto& name : world.fileNames()) EXPECT_FALSE(name.starts_with(".incoming-")) << name;
}

TEST(FontUpdaterTest, AnUnwritableFolderFailsWithDisk) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  FontWorld world;
  world.offer({{"A", "font a"}});
  fs::create_directories(world.folder / "files");
  // Reading and entering stay allowed, so the updater can look into the folder but cannot create a
  // file in it.
  fs::permissions(world.folder / "files", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(world.check(), FontUpdater::Outcome::failed(Failure::disk()));
  fs::permissions(world.folder / "files", fs::perms::owner_all);
  EXPECT_TRUE(world.fileNames().empty());
}

TEST(ActiveFontsTest, Listing) {
  FontWorld world;
  world.offer({{"One", "font one", "One.ttf", "shared"}, {"Two", "font two", "Two.ttf"},
               {"Three", "font three", "Three.ttf", "shared"}, {"Four", "font four", "Four.ttf", "own licence"}});
  ASSERT_EQ(world.check(), FontUpdater::Outcome::updated());
  const fs::path files = world.folder / "files";
  // Three kinds of damage: Two loses its font file and drops out of the list, Four loses its
  // licence and is listed without one, and Three has wrong content but is still listed, because
  // the listing does not compare digests.
  fs::remove(files / world.local("font two"));
  fs::remove(files / world.local("own licence", "txt"));
  std::ofstream(files / world.local("font three")) << "damaged";

  const std::vector<DownloadedFont> fonts = FontUpdater::active(world.folder);
  // Four fonts less the missing one, in the manifest's order: Three moves up to index 1 and Four
  // to index 2.
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0].font.family, "One");
  EXPECT_EQ(fonts[0].url, files / world.local("font one"));
  EXPECT_EQ(fonts[1].font.family, "Three");
  EXPECT_EQ(fonts[0].licence, files / world.local("shared", "txt"));
  EXPECT_EQ(fonts[1].licence, fonts[0].licence);
  EXPECT_EQ(fonts[2].font.family, "Four");
  EXPECT_EQ(fonts[2].licence, std::nullopt);
}

TEST(FontUpdaterTest, BrokenFilesInTheFolderAreFetchedAgain) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  };
  // Each row spoils an installed file so that its name is still taken in the folder, yet the right
  // bytes cannot be read through it. The next check must fetch the file again and put a regular
  // file at that name.
  const std::vector<Case> cases = {
      {"truncated", [](const fs::path& f) { fs::resize_file(f, 3); }},
      {"emptied", [](const fs::path& f) { fs::resize_file(f, 0); }},
      {"unreadable", [](const fs::path& f) { fs::permissions(f, fs::perms::none); }},
      {"a link to itself", [](const fs::path& f) {
         fs::remove(f);
         // The target is the link's own name, relative to its folder, so resolving it goes round
         // in a circle and ends in an error rather than in "not found".
         fs::create_symlink(f.filename(), f);
       }},
      {"a dangling link", [](const fs::path& f) {
         fs::remove(f);
         fs::create_symlink("/nonexistent/font.ttf", f);
       }},
  };
  for (const Case& c : cases) {
    if (std::string(c.what) == "unreadable" && ::geteuid() == 0) continue;  // root reads anything
    FontWorld world;
    world.offer({{"One", "font one"}, {"Two", "font two"}});
    ASSERT_EQ(world.check(), FontUpdater::Outcome::updated());
    const fs::path file = world.folder / "files" / world.local("font one");
    c.spoil(file);
    EXPECT_EQ(world.check(), FontUpdater::Outcome::upToDate()) << c.what;
    // Two fetches for the install and one for the spoiled file; the sound one is not asked for
    // again.
    EXPECT_EQ(world.fetches(), 3u) << c.what;
    // symlink_status looks at the entry itself. A plain status would follow a link and could
    // report a regular file where a link still stands.
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular) << c.what;
    EXPECT_EQ(bytesOf(file), "font one") << c.what;
    EXPECT_EQ(FontUpdater::active(world.folder).size(), 2u) << c.what;
  }
}

TEST(ActiveFontsTest, OnlyFilesCountAsPresent) {
  FontWorld world;
  world.offer({{"One", "font one", "One.ttf", "licence"}, {"Two", "font two"}, {"Three", "font three"},
               {"Four", "font four"}, {"Five", "font five"}});
  ASSERT_EQ(world.check(), FontUpdater::Outcome::updated());
  const fs::path files = world.folder / "files";
  const fs::path elsewhere = world.home.path() / "elsewhere.ttf";
  // Holds exactly Two's bytes, so neither content nor digest can be the reason Two is left out;
  // being a link is.
  std::ofstream(elsewhere) << "font two";
  // Two is a link to a sound copy, Three a folder; Four is truncated and Five unreadable:
  // damaged files are listed (the faces leave out what they cannot read), links and folders
  // are not. The licence turned into a link is dropped, the font stays.
  fs::remove(files / world.local("font two"));
  fs::create_symlink(elsewhere, files / world.local("font two"));
  fs::remove(files / world.local("font three"));
  fs::create_directories(files / world.local("font three"));
  fs::resize_file(files / world.local("font four"), 2);
  fs::permissions(files / world.local("font five"), fs::perms::none);
  fs::remove(files / world.local("licence", "txt"));
  fs::create_symlink(elsewhere, files / world.local("licence", "txt"));

  std::vector<std::string> families;
  for (const DownloadedFont& font : FontUpdater::active(world.folder)) families.push_back(font.font.family);
  // Being a regular file is what counts, not being readable or whole, so Four and Five are listed.
  // This holds for root as well, who could read Five.
  EXPECT_EQ(families, (std::vector<std::string>{"One", "Four", "Five"}));
  EXPECT_EQ(FontUpdater::active(world.folder).front().licence, std::nullopt);
  fs::permissions(files / world.local("font five"), fs::perms::owner_all);
}

TEST(ActiveFontsTest, AnActiveFileThatBreaksTheRulesListsNothing) {
  // The third body is a sound release without fonts; it lists nothing because it is empty. The
  // others break off or, further down, have 65 fonts or a digest in capitals.
  std::vector<std::string> bodies = {"", "{", "{\"fonts\": []}"};
  json many = json::array();
  for (int i = 0; i < 65; ++i)
    many.push_back({{"family", "F"}, {"postScriptName", ""}, {"version", ""}, {"repo", ""}, {"tag", ""},
                    {"file", "a.ttf"}, {"size", 1}, {"sha256", std::string(64, 'a')}, {"path", "/x"}});
  bodies.push_back(json{{"fonts", many}}.dump());
  json upper = many[0];
  // Capitals are refused although they spell the same hexadecimal value; a digest has to be in
  // lower case.
  upper["sha256"] = std::string(64, 'A');
  bodies.push_back(json{{"fonts", {upper}}}.dump());
  for (const std::string& body : bodies) {
    FontWorld world;
    fs::create_directories(world.folder / "files");
    // Files for both spellings of the digest are present, so an empty listing comes from the
    // refused "active.json" and not from a missing font.
    std::ofstream(world.folder / "files" / (std::string(64, 'a') + ".ttf")) << "x";
    std::ofstream(world.folder / "files" / (std::string(64, 'A') + ".ttf")) << "x";
    std::ofstream(world.folder / "active.json") << body;
    EXPECT_TRUE(FontUpdater::active(world.folder).empty()) << body.substr(0, 40);
  }
  FontWorld none;
  // Here the folder was never made: the listing answers with no fonts instead of failing, as on a
  // first start before any check.
  EXPECT_TRUE(FontUpdater::active(none.folder).empty());
}

}  // namespace
}  // namespace kavor

/*
 * Checks how a data set is opened from a folder and how the set in force is chosen between a
 * built-in one and a downloaded one. The tests write real files under a temporary home: a folder
 * per version holds the three data files, and "active.json" names the release to use. The
 * fixture's state has a built-in set of version 5, so a test steers the outcome by the version it
 * activates. A state learns its data folder from use(); reload() and reloadIfChanged() then go
 * back to that folder. A release that cannot be read or opened leads back to the built-in set.
 */
#include "core/data/kavor_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/files/atomic_file.h"
#include "support/dictionary_builder.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

namespace fs = std::filesystem;

// Two different words, so that a lookup can tell which set a dictionary came from.
const std::string kMori = "\u182E\u1823\u1837\u1822";
const std::string kGar = "\u182D\u1820\u1837";

// One entry is the least that opens: an empty list is refused below.
const char* kSpellings = R"({"spellings": [{"typed": "a", "text": "b"}]})";
const char* kSuffixes = R"({"suffixes": [
  {"text": "\u1836\u1822\u1828", "category": "first", "harmony": "feminine", "after": "vowel", "autoJoin": true},
  {"text": "\u1833\u1824", "category": "other", "harmony": "neutral", "after": "any", "autoJoin": false},
  {"text": "\u1836\u1822\u1828", "category": "second", "harmony": "neutral", "after": "any", "autoJoin": false}]})";

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read right after. Binary mode keeps the bytes as given, which the dictionary needs.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string dictionaryBytes(const std::string& word) {
  const std::vector<uint8_t> bytes = DictionaryBuilder().word(word, 10).bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Lists the files in the order of KavorData::names(), which puts the dictionary at index 0 and the
// suffixes last. The refusal cases rely on both positions.
DataRelease release(int64_t version) {
  DataRelease r{version, {}};
  for (const std::string& name : KavorData::names()) r.files.push_back({name, 1, 1, std::string(64, '0'), std::nullopt});
  return r;
}

// A complete set folder whose dictionary holds one word.
void writeSet(const fs::path& folder, const std::string& word = kMori) {
  writeText(folder / "dictionary.bin", dictionaryBytes(word));
  writeText(folder / "spellings.json", kSpellings);
  writeText(folder / "suffixes.json", kSuffixes);
}

class KavorDataFolder : public ::testing::Test {
 protected:
  // The built-in set has a null dictionary and no suffixes, so a test must check the version
  // before it looks up a word.
  KavorDataFolder()
      : builtIn(std::make_shared<const KavorDataSet>(5, nullptr, SpellingFix{}, std::vector<Suffix>{}, false)),
        state([this] { return builtIn; }) {}

  fs::path data() const { return home.path() / "data"; }
  // Needs data() to exist, which the callers ensure by writing a set first. A failed ASSERT leaves
  // this function only; the calling test goes on with the failure recorded.
  void activate(int64_t version) { ASSERT_TRUE(writeFileAtomically(data() / "active.json", release(version).encode())); }
  fs::path setFolder(int64_t version) const { return data() / "sets" / std::to_string(version); }

  TempHome home;
  // Declared before the state, whose function reads it, so that it is built first and destroyed
  // last.
  KavorDataSetRef builtIn;
  KavorData::State state;
};

// Gives the file named by the failure, or nothing if the set opened. As an empty optional equals
// no string, a set that opens by mistake fails the comparison in the caller.
std::optional<std::string> failureOf(const DataRelease& r, const fs::path& folder) {
  try {
    KavorData::open(r, folder);
  } catch (const KavorData::Failure& failure) {
    return failure.file();
  }
  return std::nullopt;
}

// ---- Opening a set ----

TEST_F(KavorDataFolder, OpenReadsTheThreeFiles) {
  writeSet(setFolder(7));
  const KavorDataSetRef set = KavorData::open(release(7), setFolder(7));
  EXPECT_EQ(set->version, 7);
  EXPECT_TRUE(set->isDownloaded);
  ASSERT_TRUE(set->dictionary);
  EXPECT_TRUE(set->dictionary->lookup(kMori));
  EXPECT_EQ(set->spellings.spellings.size(), 1u);
  ASSERT_EQ(set->suffixes.size(), 3u);
  EXPECT_EQ(set->suffixes[2].category, "second");
  // Of two suffixes with the same text, the first is found by its text.
  EXPECT_EQ(set->suffixByText.size(), 2u);
  EXPECT_EQ(set->suffixByText.at("\u1836\u1822\u1828").category, "first");
}

TEST_F(KavorDataFolder, OpenRefusesWhatItCannotRead) {
  auto withFile = [](DataRelease r, DataRelease::File f) {
    r.files.push_back(std::move(f));
    return r;
  };
  DataRelease format2 = release(7);
  format2.files[0].format = 2;
  DataRelease missingName = release(7);
  // Drops "suffixes.json", the last name.
  missingName.files.pop_back();

  struct Case {
    const char* what;
    DataRelease release;
    std::function<void(const fs::path&)> breakFolder;
    std::string failure;
  };
  // Cases without a breakFolder leave the set on disk complete, so "format" can come from the
  // release alone. The others pair a good release with a bad folder and expect the name of the
  // file at fault; a folder that is gone altogether is reported as "dictionary.bin".
  const Case cases[] = {
      {"a fourth file", withFile(release(7), {"glosses.bin", 1, 1, "", std::nullopt}), {}, "format"},
      {"dictionary listed twice", withFile(release(7), release(7).files[0]), {}, "format"},
      {"dictionary of format 2 only", format2, {}, "format"},
      {"a name missing", missingName, {}, "format"},
      {"no set folder", release(7), [](const fs::path& f) { fs::remove_all(f); }, "dictionary.bin"},
      {"a damaged dictionary", release(7), [](const fs::path& f) { writeText(f / "dictionary.bin", "KAVOR?"); },
       "dictionary.bin"},
      {"no spellings", release(7), [](const fs::path& f) { fs::remove(f / "spellings.json"); }, "spellings.json"},
      {"empty spellings", release(7), [](const fs::path& f) { writeText(f / "spellings.json", R"({"spellings": []})"); },
       "spellings.json"},
      {"invalid spellings", release(7), [](const fs::path& f) { writeText(f / "spellings.json", R"({"rows": []})"); },
       "spellings.json"},
      {"no suffixes", release(7), [](const fs::path& f) { fs::remove(f / "suffixes.json"); }, "suffixes.json"},
      {"empty suffixes", release(7), [](const fs::path& f) { writeText(f / "suffixes.json", R"({"suffixes": []})"); },
       "suffixes.json"},
      {"invalid suffixes", release(7), [](const fs::path& f) { writeText(f / "suffixes.json", "{"); },
       "suffixes.json"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's "active.json" along with its broken set.
    fs::remove_all(data());
    writeSet(setFolder(7));
    if (c.breakFolder) c.breakFolder(setFolder(7));
    EXPECT_EQ(failureOf(c.release, setFolder(7)), c.failure) << c.what;

    // The same set named by "active.json" falls back to the built-in set.
    ASSERT_TRUE(writeFileAtomically(data() / "active.json", c.release.encode()));
    EXPECT_EQ(state.use(data()), builtIn) << c.what;
    EXPECT_EQ(state.current(), builtIn) << c.what;
  }
}

// ---- Choosing the set in force ----

TEST_F(KavorDataFolder, WithoutADataFolderTheBuiltInSetIsUsed) {
  EXPECT_EQ(state.current(), builtIn);
  EXPECT_EQ(state.reload(), builtIn);
  EXPECT_EQ(state.reloadIfChanged(), builtIn);
}

TEST_F(KavorDataFolder, ADownloadedSetIsUsedOnlyWhenStrictlyNewer) {
  // All three sets are complete, so the version alone decides: 5 equals the built-in version, 4 is
  // below it, and 6 is the one that wins.
  for (int64_t v : {4, 5, 6}) writeSet(setFolder(v));
  activate(5);
  EXPECT_EQ(state.use(data()), builtIn);
  activate(4);
  EXPECT_EQ(state.reload(), builtIn);
  activate(6);
  const KavorDataSetRef downloaded = state.reload();
  EXPECT_TRUE(downloaded->isDownloaded);
  EXPECT_EQ(downloaded->version, 6);
  EXPECT_EQ(state.current(), downloaded);
}

TEST_F(KavorDataFolder, AnUnreadableActiveReleaseFallsBack) {
  writeSet(setFolder(6));
  // Broken JSON, a version given as a string, and a release without its files. Set 6 is complete
  // on disk, so the fallback cannot be blamed on the set.
  for (const std::string& text : {std::string("{"), std::string(R"({"version": "6", "files": []})"),
                                  std::string(R"({"version": 6})")}) {
    writeText(data() / "active.json", text);
    EXPECT_EQ(state.use(data()), builtIn) << text;
  }
  fs::remove(data() / "active.json");
  EXPECT_EQ(state.reload(), builtIn);
}

TEST_F(KavorDataFolder, AReplacedSetStaysUsable) {
  writeSet(setFolder(6), kMori);
  writeSet(setFolder(7), kGar);
  activate(6);
  const KavorDataSetRef old = state.use(data());
  ASSERT_EQ(old->version, 6);
  activate(7);
  // The old set must answer from what it already holds, as its folder is gone before the swap to
  // 7.
  fs::remove_all(setFolder(6));
  EXPECT_EQ(state.reload()->version, 7);
  EXPECT_TRUE(old->dictionary->lookup(kMori));
  EXPECT_EQ(old->dictionary->spelling(*old->dictionary->lookup(kMori)), kMori);
}

TEST_F(KavorDataFolder, ReloadIfChanged) {
  writeSet(setFolder(6));
  activate(6);
  // Nothing installed yet: a plain reload.
  EXPECT_EQ(state.reloadIfChanged()->version, 5);  // no data folder known yet
  const KavorDataSetRef six = state.use(data());
  EXPECT_EQ(state.reloadIfChanged(), six);  // unchanged: the same set object

  // A newer release whose set cannot be opened: the built-in set, and a new try at every
  // call, which finds the set once it is complete.
  activate(8);
  writeSet(setFolder(8));
  fs::remove(setFolder(8) / "suffixes.json");
  EXPECT_EQ(state.reloadIfChanged(), builtIn);
  EXPECT_EQ(state.reloadIfChanged(), builtIn);
  // "active.json" has not changed since the failed tries, so comparing that file with its earlier
  // state would not be enough to find the completed set.
  writeText(setFolder(8) / "suffixes.json", kSuffixes);
  EXPECT_EQ(state.reloadIfChanged()->version, 8);

  // An "active.json" that cannot be read wants the built-in version.
  fs::remove(data() / "active.json");
  // Version 8 was in force and 5 is now wanted, so going back to an older version counts as a
  // change too.
  EXPECT_EQ(state.reloadIfChanged(), builtIn);
}

TEST_F(KavorDataFolder, ReloadIfChangedInstallsWhenNothingIsInstalled) {
  writeSet(setFolder(6));
  activate(6);
  // This state is never given the data folder, so release 6 on disk does not reach it and the
  // first call installs the built-in set.
  KavorData::State fresh([this] { return builtIn; });
  EXPECT_EQ(fresh.reloadIfChanged(), builtIn);
  EXPECT_EQ(fresh.current(), builtIn);
}

TEST_F(KavorDataFolder, ConcurrentReloadsAndReaders) {
  writeSet(setFolder(6), kMori);
  writeSet(setFolder(7), kGar);
  activate(6);
  std::atomic<bool> done{false};
  std::atomic<int64_t> seen{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const KavorDataSetRef set = state.current();
        // This check must stay ahead of the lookup, because the built-in dictionary is null.
        if (set->version == 5) continue;  // the built-in set, installed by a first read
        // Version, word and suffix index must belong together: 6 goes with kMori and 7 with kGar,
        // so a mix of two sets would show up here.
        const std::string& word = set->version == 6 ? kMori : kGar;
        const auto id = set->dictionary->lookup(word);
        if (id && set->dictionary->spelling(*id) == word && set->suffixByText.size() == 2) seen.fetch_add(1);
        else ADD_FAILURE() << "an inconsistent set " << set->version;
      }
    });
  }
  // The readers race the first reload, then every swap.
  state.use(data());
  for (int i = 0; i < 60; ++i) {
    // Set 6 is in force at the start, so beginning with 7 makes every pass a real swap: 7, 6, 7
    // and so on, ending with 6.
    activate(i % 2 ? 6 : 7);
    state.reload();
  }
  // The readers loop until this is set, so it has to come before the joins.
  done = true;
  for (auto& r : readers) r.join();
  // Otherwise the test would also pass if the readers had met nothing but the built-in set.
  EXPECT_GT(seen.load(), 0);
}

// ---- The built-in release and the process's state ----

TEST_F(KavorDataFolder, TheBuiltInReleaseOfABundle) {
  const fs::path folder = home.path() / "Bundle";
  fs::create_directories(folder);
  // The bundle is opened once, before the release file exists, so releaseIn() has to look at the
  // folder at each call: no file, then JSON of the wrong shape, then a valid release.
  const auto bundle = Bundle::open(folder);
  ASSERT_TRUE(bundle);
  EXPECT_FALSE(KavorData::releaseIn(*bundle));
  writeText(folder / "data-version.json", "[]");
  EXPECT_FALSE(KavorData::releaseIn(*bundle));
  writeText(folder / "data-version.json", release(2024010101).encode());
  EXPECT_EQ(KavorData::releaseIn(*bundle), release(2024010101));
}

// Uses the state shared by the whole process, so it holds only while no other test in this program
// gives that state a data folder.
TEST(KavorData, CurrentIsTheBuiltInSetWithoutADataFolder) {
  EXPECT_EQ(KavorData::current(), KavorData::bundled());
  EXPECT_FALSE(KavorData::current()->isDownloaded);
  // A build without a bundled release is allowed for: its built-in set has version 0.
  EXPECT_EQ(KavorData::bundled()->version, KavorData::bundledRelease() ? KavorData::bundledRelease()->version : 0);
  EXPECT_EQ(KavorData::allSuffixes(), KavorData::bundled()->suffixes);
  EXPECT_FALSE(KavorData::bundledFile("no-such-file.bin"));
  EXPECT_EQ(KavorData::names(), (std::vector<std::string>{"dictionary.bin", "spellings.json", "suffixes.json"}));
}

}  // namespace
}  // namespace kavor

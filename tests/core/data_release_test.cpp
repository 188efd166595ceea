/*
 * Covers the release description's way from JSON text to a DataRelease and back, and the choice of
 * the files that can be used. decode either yields a complete value or throws json::DecodeError,
 * while readable returns a reduced release or nothing. The file helper supplies entries for the
 * encoding and selection tests.
 */
#include "core/data/data_release.h"

#include <gtest/gtest.h>

namespace kavor {
namespace {

// Size and checksum are the same for all entries made here, so two of them differ only by name,
// format or path.
DataRelease::File file(std::string name, int64_t format, std::optional<std::string> path = std::nullopt) {
  return DataRelease::File{std::move(name), format, 100, std::string(64, 'a'), std::move(path)};
}

TEST(DataRelease, DecodesEveryFieldAndIgnoresOtherKeys) {
  const DataRelease release = DataRelease::decode(R"({
    "version": 2024061503, "signature": "ignored",
    "files": [
      {"name": "dictionary.bin", "format": 1, "size": 1234, "sha256": "ab", "path": "/data/d.bin", "extra": 5},
      {"name": "spellings.json", "format": 1, "size": 0, "sha256": "cd", "path": null},
      {"name": "suffixes.json", "format": 2, "size": 7, "sha256": "ef"}
    ]})");
  EXPECT_EQ(release.version, 2024061503);
  ASSERT_EQ(release.files.size(), 3u);
  EXPECT_EQ(release.files[0], (DataRelease::File{"dictionary.bin", 1, 1234, "ab", "/data/d.bin"}));
  // A null path and a path that is not there both read as nullopt.
  EXPECT_EQ(release.files[1], (DataRelease::File{"spellings.json", 1, 0, "cd", std::nullopt}));
  EXPECT_EQ(release.files[2], (DataRelease::File{"suffixes.json", 2, 7, "ef", std::nullopt}));
}

TEST(DataRelease, RefusesMissingKeysAndWrongTypes) {
  // The entries start with faults at the top level, then go on to faults inside a file entry. The
  // last two are an array in place of the object and text that breaks off, which must surface as
  // the same DecodeError.
  const char* cases[] = {
      R"({"files": []})",
      R"({"version": 1})",
      R"({"version": "1", "files": []})",
      R"({"version": true, "files": []})",
      R"({"version": 1.5, "files": []})",
      R"({"version": 1, "files": {}})",
      R"({"version": 1, "files": [5]})",
      R"({"version": 1, "files": [{"format": 1, "size": 1, "sha256": "a"}]})",
      R"({"version": 1, "files": [{"name": "d", "size": 1, "sha256": "a"}]})",
      R"({"version": 1, "files": [{"name": "d", "format": 1, "sha256": "a"}]})",
      R"({"version": 1, "files": [{"name": "d", "format": 1, "size": 1}]})",
      R"({"version": 1, "files": [{"name": 3, "format": 1, "size": 1, "sha256": "a"}]})",
      R"({"version": 1, "files": [{"name": "d", "format": "1", "size": 1, "sha256": "a"}]})",
      R"({"version": 1, "files": [{"name": "d", "format": 1, "size": 1, "sha256": "a", "path": 7}]})",
      R"([])",
      R"({"version": 1, "files": [)",
  };
  for (const char* text : cases) EXPECT_THROW(DataRelease::decode(text), json::DecodeError) << text;
}

TEST(DataRelease, EncodesWithoutAnAbsentPathAndDecodesBackEqual) {
  // One file with a path and one without, so a single encoding shows both the written and the
  // omitted key.
  DataRelease release{7, {file("dictionary.bin", 1, "/sets/7/dictionary.bin"), file("spellings.json", 1)}};
  const json::Value encoded = release.toJSON();
  EXPECT_TRUE(encoded["files"][0].contains("path"));
  EXPECT_FALSE(encoded["files"][1].contains("path"));
  EXPECT_EQ(DataRelease::decode(release.encode()), release);

  // A null path read back is written without the key.
  const DataRelease read = DataRelease::decode(
      R"({"version": 3, "files": [{"name": "suffixes.json", "format": 1, "size": 2, "sha256": "x", "path": null}]})");
  EXPECT_FALSE(read.toJSON()["files"][0].contains("path"));
}

TEST(DataRelease, ReadableKeepsOneReadableFilePerNameInNameOrder) {
  // The dictionary.bin of format 2 is passed over, "/first" is taken, and "/second" is dropped as
  // a later file of the same name. glosses.bin is left out despite its format 1, so the name
  // counts too. suffixes.json comes first here but last in the result, which is ordered by name.
  DataRelease release{9,
                      {file("suffixes.json", 1), file("dictionary.bin", 2), file("dictionary.bin", 1, "/first"),
                       file("spellings.json", 1), file("dictionary.bin", 1, "/second"), file("glosses.bin", 1)}};
  const auto readable = release.readable();
  ASSERT_TRUE(readable);
  EXPECT_EQ(readable->version, 9);
  ASSERT_EQ(readable->files.size(), 3u);
  EXPECT_EQ(readable->files[0], file("dictionary.bin", 1, "/first"));
  EXPECT_EQ(readable->files[1], file("spellings.json", 1));
  EXPECT_EQ(readable->files[2], file("suffixes.json", 1));
}

TEST(DataRelease, ReadableIsAbsentWhenANameHasNoReadableFormat) {
  // One name short is enough to lose the whole result: here dictionary.bin exists only in format
  // 2, next spellings.json is absent, and last the list is empty. A caller therefore never gets a
  // partial set from these inputs.
  EXPECT_FALSE((DataRelease{1, {file("dictionary.bin", 2), file("spellings.json", 1), file("suffixes.json", 1)}})
                   .readable());
  EXPECT_FALSE((DataRelease{1, {file("dictionary.bin", 1), file("suffixes.json", 1)}}).readable());
  EXPECT_FALSE((DataRelease{1, {}}).readable());
}

}  // namespace
}  // namespace kavor

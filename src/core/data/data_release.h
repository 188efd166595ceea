#pragma once
// The description of one release of language data: its version and its files. The same
// JSON form is "data-version.json" in the core resource bundle (the built-in set),
// "active.json" in the data folder (the downloaded set in force) and the payload of the
// update server's data manifest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/json.h"

namespace kavor {

struct DataRelease {
  struct File {
    // The file's name inside a set folder, such as "dictionary.bin".
    std::string name;
    // The format number of the file's contents.
    int64_t format = 0;
    // The file's length in bytes.
    int64_t size = 0;
    // The SHA-256 digest of the file, 64 lower-case hexadecimal digits.
    std::string sha256;
    // The file's download path on the update server (an absolute path); absent by default.
    std::optional<std::string> path;

    bool operator==(const File&) const = default;
  };

  // A higher number is a newer release.
  int64_t version = 0;
  // The files of the release, in the order given.
  std::vector<File> files;

  bool operator==(const DataRelease&) const = default;

  // Decodes a release from a parsed JSON value. Keys other than the known ones are
  // ignored at both levels; a missing required key or a value of another type is a
  // json::DecodeError. "path" missing or null gives an absent path.
  static DataRelease fromJSON(const json::Value& value);
  // Parses and decodes the bytes of a release document; throws json::DecodeError.
  static DataRelease decode(std::string_view bytes);

  // The JSON form; "path" is left out of a file object when absent.
  json::Value toJSON() const;
  std::string encode() const;

  // The release restricted to the files the system reads (KavorData::names with a format
  // of KavorData::formats), one per name in the order of the names: of several readable
  // entries for a name, the highest format, the first of equal formats. Absent when a
  // name has no readable entry.
  std::optional<DataRelease> readable() const;
};

}  // namespace kavor

#pragma once
// The font manifest: the fonts the update server offers for drawing vertical-script
// pictures, each with its file and, where it has one, its licence text. It arrives as the
// payload of a signed "fonts" manifest, and the font folder's "active.json" holds the
// accepted release in the same JSON form.
//
// The font folder:
//   "files"         the downloaded font and licence files, each under its local name (the
//                   SHA-256 digest, a dot and a known extension); while a download is put in
//                   place also a temporary ".incoming-<UUID>" file
//   "active.json"   the release in use
//   "checked.json"  the update times
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

struct FontRelease {
  // The largest font or licence file a release may list.
  static constexpr int64_t sizeLimit = 33'554'432;
  // The most fonts a release may list.
  static constexpr size_t fontLimit = 64;
  // The longest family name, in user-perceived characters.
  static constexpr int64_t familyLimit = 128;

  // One downloadable file.
  struct File {
    std::string file;
    int64_t size = 0;
    // 64 lower-case hexadecimal digits.
    std::string sha256;
    // Absolute path on the update server, beginning with a single "/".
    std::string path;

    bool operator==(const File&) const = default;
  };

  struct Font {
    std::string family;
    std::string postScriptName;
    std::string version;
    std::string repo;
    std::string tag;
    std::string file;
    int64_t size = 0;
    std::string sha256;
    std::string path;
    std::optional<File> licence;

    bool operator==(const Font&) const = default;
    // The font's own file as a download.
    File download() const { return {file, size, sha256, path}; }
  };

  std::vector<Font> fonts;

  bool operator==(const FontRelease&) const = default;

  // The release exactly as decoded, or absent when the bytes are not JSON of this form or
  // any font breaks a rule (more than 64 fonts; a size outside 1…32 MiB, a digest that is
  // not 64 lower-case hexadecimal digits or a path not beginning with exactly one "/", for
  // the font or its licence; a family empty or longer than 128 characters). Keys of the
  // signed envelope and any other unknown keys are ignored.
  static std::optional<FontRelease> parse(std::string_view bytes);
  // Compact JSON with the single key "fonts"; an absent licence is left out.
  std::string encode() const;

  // Every file the release needs, in order: each font's file, then its licence when it has
  // one (a licence shared by several fonts appears once for each).
  std::vector<File> wanted() const;

  // The name of a file inside "files": its digest, a dot and the lower-cased extension of
  // its name when that is "ttf", "otf", "txt" or "md", else "bin".
  static std::string localName(const File& file);
};

}  // namespace kavor

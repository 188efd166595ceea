#pragma once
// The licence texts of the downloaded fonts, one entry per distinct licence file in the
// font folder, for the general tab's "Licences" rows.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavor {

// One active downloaded font as the licence list needs it: its family and its licence file.
struct LicensedFont {
  std::string family;
  std::optional<std::filesystem::path> licence;
};

struct Licence {
  std::string id;     // the licence file's name
  std::string title;  // the families that carry it, joined by ", "
  std::string text;   // the whole file, UTF-8

  friend bool operator==(const Licence&, const Licence&) = default;

  // The licences of `fonts` in the order their files are first met. A file that cannot be
  // read as UTF-8 is left out (a later font naming it tries again).
  static std::vector<Licence> of(const std::vector<LicensedFont>& fonts);
  // The licences of the active downloaded fonts of the store's font folder (none without one).
  static std::vector<Licence> ofDownloadedFonts();
};

}  // namespace kavor

/*
 * Gathers the licence texts of fonts, one entry for each licence file name, with the families that
 * share it joined in the title.
 */
#include "settings/licence.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/store/store.h"
#include "platform/text/text.h"
#include "update/updaters/font_updater.h"

namespace kavor {

namespace {
std::optional<std::string> readUtf8(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = bytes.str();
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}
}  // namespace

std::vector<Licence> Licence::of(const std::vector<LicensedFont>& fonts) {
  std::vector<Licence> result;
  for (const LicensedFont& font : fonts) {
    if (!font.licence) continue;
    const std::string name = font.licence->filename().string();
    // Only the file name is compared, not the folder or the contents: two fonts with an "OFL.txt"
    // in different folders share one entry, holding the text read first.
    auto same = std::find_if(result.begin(), result.end(), [&](const Licence& l) { return l.id == name; });
    if (same != result.end()) {
      if (same->title.find(font.family) == std::string::npos) same->title += ", " + font.family;
      continue;
    }
    auto text = readUtf8(*font.licence);
    // A file that cannot be read or is not valid UTF-8 leaves no entry, so a later font with the
    // same file name gets its own try.
    if (!text) continue;
    result.push_back({name, font.family, std::move(*text)});
  }
  return result;
}

std::vector<Licence> Licence::ofDownloadedFonts() {
  auto folder = Store::fontDirectory();
  if (!folder) return {};
  std::vector<LicensedFont> fonts;
  for (const DownloadedFont& font : FontUpdater::active(*folder)) fonts.push_back({font.font.family, font.licence});
  return of(fonts);
}

}  // namespace kavor

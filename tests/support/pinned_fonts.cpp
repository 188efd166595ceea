/*
 * Writes a fontconfig file that admits a fixed list of fonts and makes the process use it. The one
 * list in files() supplies both the folders to scan and the accepted files, and pin() does its
 * work on the first call, then returns the same path.
 */
#include "support/pinned_fonts.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kavor {

const std::vector<std::string>& PinnedFonts::files() {
  static const std::vector<std::string> list = {
      "/usr/share/fonts/truetype/noto/NotoSansMongolian-Regular.ttf",
      "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
  return list;
}

std::string PinnedFonts::pin() {
  static const std::string path = [] {
    namespace fs = std::filesystem;
    const char* build = std::getenv("KAVOR_BUILD_DIR");
    // An empty variable counts as unset. With /b the configuration becomes
    // /b/pinned-fonts/fonts.conf.
    const fs::path base = build && *build ? fs::path(build) : fs::temp_directory_path();
    const fs::path folder = base / "pinned-fonts";
    std::error_code ec;
    fs::create_directories(folder / "cache", ec);
    // One file per process, written whole and renamed, so parallel test programs never read
    // a half-written configuration.
    const fs::path conf = folder / "fonts.conf";
    const fs::path temporary = folder / ("fonts.conf." + std::to_string(getpid()));
    {
      // The block around the stream closes it, so the text is on disk before the rename.
      std::ofstream out(temporary);
      out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
      for (const std::string& file : files()) out << "  <dir>" << fs::path(file).parent_path().string() << "</dir>\n";
      out << "  <cachedir>" << (folder / "cache").string() << "</cachedir>\n";
      // The scanned folders may hold other fonts. Everything is rejected first, and an accept
      // pattern wins over a reject in fontconfig.
      out << "  <selectfont>\n    <rejectfont><glob>*</glob></rejectfont>\n    <acceptfont>\n";
      for (const std::string& file : files()) out << "      <glob>" << file << "</glob>\n";
      out << "    </acceptfont>\n  </selectfont>\n";
      out << "  <alias><family>sans-serif</family><prefer><family>Noto Sans</family><family>Noto Sans CJK SC</family>"
             "<family>DejaVu Sans</family><family>Noto Color Emoji</family></prefer></alias>\n";
      out << "</fontconfig>\n";
    }
    fs::rename(temporary, conf, ec);
    // The 1 replaces a value inherited from the environment.
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return conf.string();
  }();
  return path;
}

}  // namespace kavor

#pragma once
// Fonts made usable by name for this process only: font files are added to fontconfig's
// application font set of the current configuration, so every later lookup by PostScript name
// or family (Font::named, fontconfig's matching) finds them. Font data held in memory is first
// checked with FreeType, then written to a private file (0600) "font-<pid>-<n>.ttf" in "Fonts"
// under the per-user temporary folder, which is removed when the process exits; the copies of
// processes that no longer run (killed, or ended without exit handlers) are removed when
// another process registers font data there.
//
// A name looked up before its font was registered stays answered as it was (Font::named keeps
// its answers), so registration comes before the first picture that uses the font.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kavor {

namespace FontRegistration {
// Adds the files to the process's fonts; true when fontconfig took every one of them.
bool addFiles(const std::vector<std::filesystem::path>& files);
// Whether FreeType opens the bytes as a font (the first face of the data).
bool isFont(std::span<const uint8_t> data);
// Registers font data: false when it is no font, or it cannot be written or added.
bool addData(std::span<const uint8_t> data);
}  // namespace FontRegistration

}  // namespace kavor

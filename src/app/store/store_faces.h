#pragma once
// The script faces the running program draws with, kept by the settings store: made on first
// use from the active downloaded fonts of the store's font folder and the system's Noto Sans
// Mongolian (the downloaded files are registered for this process then), and replaced whole
// when a font update takes new fonts up. Pictures, the pad, the panels and the settings
// window read the current table; any thread may read it.
#include <vector>

#include "pictures/virora_faces.h"
#include "update/updaters/font_updater.h"

namespace kavor::Store {

// The active downloaded fonts of the font folder, in the order of its "active.json"; none
// without a font folder.
std::vector<DownloadedFont> downloadedFonts();

// The current script faces; the first call makes them from `downloadedFonts()`.
ViroraFaces faces();

// Makes the faces of `fonts` and the system's Noto (registering the usable font files for
// this process) and makes them the current ones. Fonts registered before stay registered.
void takeUpFonts(const std::vector<DownloadedFont>& fonts);

// Forgets the current faces, so the next `faces()` makes them again (tests).
void forgetFacesForTesting();

}  // namespace kavor::Store

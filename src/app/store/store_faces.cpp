#include "app/store/store_faces.h"

#include <mutex>
#include <optional>

#include "app/store/store.h"

namespace kavor::Store {

namespace {

std::mutex& facesLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by facesLock().
std::optional<ViroraFaces>& currentFaces() {
  static std::optional<ViroraFaces> faces;
  return faces;
}

ViroraFaces facesOf(const std::vector<DownloadedFont>& fonts) {
  std::vector<std::filesystem::path> files;
  files.reserve(fonts.size());
  for (const DownloadedFont& font : fonts) files.push_back(font.url);
  return ViroraFaces::load(files, ViroraFaces::systemNoto());
}

}  // namespace

std::vector<DownloadedFont> downloadedFonts() {
  const std::optional<std::filesystem::path> folder = fontDirectory();
  if (!folder) return {};
  return FontUpdater::active(*folder);
}

ViroraFaces faces() {
  std::lock_guard guard(facesLock());
  // Readers that come while the first table is made wait for it.
  if (!currentFaces()) currentFaces() = facesOf(downloadedFonts());
  return *currentFaces();
}

void takeUpFonts(const std::vector<DownloadedFont>& fonts) {
  // The files are opened and registered outside the lock; only the swap is locked.
  ViroraFaces made = facesOf(fonts);
  std::lock_guard guard(facesLock());
  currentFaces() = std::move(made);
}

void forgetFacesForTesting() {
  std::lock_guard guard(facesLock());
  currentFaces().reset();
}

}  // namespace kavor::Store

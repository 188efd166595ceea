/*
 * Finds the program's own bundle from its executable's path, or from an override kept under a
 * mutex, and resolves resource files inside a bundle. Filesystem errors go into error codes, so
 * they turn into absent results or fallbacks.
 */
#include "platform/system/bundle.h"

#include <mutex>
#include <system_error>

namespace kavor {

namespace {
std::mutex gLock;
std::optional<std::filesystem::path> gMainOverride;
}  // namespace

std::optional<Bundle> Bundle::open(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return Bundle(folder);
}

void Bundle::setMainForTesting(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(gLock);
  gMainOverride = std::move(folder);
}

Bundle Bundle::main() {
  {
    std::lock_guard lock(gLock);
    if (gMainOverride) return Bundle(*gMainOverride);
  }
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable link the working directory stands in for the executable's folder.
  if (ec) return Bundle(std::filesystem::current_path(ec));
  std::filesystem::path dir = exe.parent_path();
  // For /opt/Kavor.app/Contents/MacOS/kavor, `dir` ends in Contents/MacOS, and two parents up is
  // /opt/Kavor.app.
  if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") return Bundle(dir.parent_path().parent_path());
  return Bundle(dir);
}

std::filesystem::path Bundle::resourcesFolder() const {
  std::error_code ec;
  auto r = folder_ / "Contents" / "Resources";
  if (std::filesystem::is_directory(r, ec)) return r;
  return folder_;
}

std::optional<std::filesystem::path> Bundle::resource(const std::string& name, const std::string& ext,
                                                      const std::string& subfolder) const {
  std::filesystem::path p = resourcesFolder();
  if (!subfolder.empty()) p /= subfolder;
  // An empty extension adds no dot: "a" stays "a", while "a" with "png" becomes "a.png".
  p /= ext.empty() ? name : name + "." + ext;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

}  // namespace kavor

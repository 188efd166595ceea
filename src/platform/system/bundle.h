#pragma once
// Bundles: folders with resources, looked up by base name and extension.
// A bundle whose folder has "Contents/Resources" keeps its resources there (the
// application layout); otherwise the resources sit in the folder itself.
#include <filesystem>
#include <optional>
#include <string>

namespace kavor {

class Bundle {
 public:
  // Opens a folder as a bundle; absent when it is not a folder.
  static std::optional<Bundle> open(const std::filesystem::path& folder);
  // The program's own bundle: Kavor.app for an executable in Kavor.app/Contents/MacOS,
  // else the executable's folder.
  static Bundle main();
  // Makes `main()` answer this folder (tests); nullopt returns to the executable's place.
  static void setMainForTesting(std::optional<std::filesystem::path> folder);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path resourcesFolder() const;
  // The resource "name.ext" (in `subfolder` when given); absent when no such file exists.
  std::optional<std::filesystem::path> resource(const std::string& name, const std::string& ext,
                                                const std::string& subfolder = "") const;

 private:
  explicit Bundle(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace kavor

#pragma once
// A bundle's information property list (Contents/Info.plist): the string values of its top
// dictionary, read from XML or binary property lists and written as XML, through libplist.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kavor {

class InfoPlist {
 public:
  InfoPlist() = default;
  // Absent when the file cannot be read, is not a property list or its top is not a dictionary.
  // Values that are not strings are left out.
  static std::optional<InfoPlist> read(const std::filesystem::path& file);
  // The list of the bundle at `bundleFolder` (its Contents/Info.plist).
  static std::optional<InfoPlist> ofBundle(const std::filesystem::path& bundleFolder);

  // Absent when the key is missing or its value is not a string.
  std::optional<std::string> string(const std::string& key) const;
  void set(const std::string& key, std::string value) { strings_[key] = std::move(value); }
  const std::map<std::string, std::string>& strings() const { return strings_; }

  // Writes the list as XML, atomically; false when it could not be written.
  bool write(const std::filesystem::path& file) const;

 private:
  std::map<std::string, std::string> strings_;
};

}  // namespace kavor

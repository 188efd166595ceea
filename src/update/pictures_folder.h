#pragma once
// The folder of kept pictures ("Кавор" in the user's Pictures folder): only names of its own
// pattern, only PNG and PDF data up to 64 MiB, only inside a plain folder, never overwriting.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavor {

namespace PicturesFolder {
inline constexpr const char* name = "Кавор";
inline constexpr int64_t limit = 67'108'864;
inline constexpr size_t revealLimit = 11;

enum class Refusal { name, kind, size, folder, exists };
const char* caseName(Refusal refusal);

class Refused : public std::runtime_error {
 public:
  explicit Refused(Refusal r) : std::runtime_error(caseName(r)), refusal(r) {}
  Refusal refusal;
};

// pictures/"Кавор".
std::filesystem::path folder(const std::filesystem::path& pictures);
bool isOurs(const std::string& name);
// Stores `data` under `name` or its first free variant (_2 … _99) and answers the name used.
// Throws Refused, or std::filesystem::filesystem_error for other file-system errors.
std::string save(const std::string& data, const std::string& name, const std::filesystem::path& folder);
// The files among `names` that exist in the folder, in order; absent when the request is
// refused or none exists.
std::optional<std::vector<std::filesystem::path>> existing(const std::vector<std::string>& names,
                                                           const std::filesystem::path& folder);
}  // namespace PicturesFolder

}  // namespace kavor

#pragma once
// The folder of kept pictures ("Кавор" in the user's Pictures folder): only names of its own
// pattern, only PNG and PDF data up to 64 MiB, only inside a plain folder, never overwriting.
#include <chrono>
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
// "kavor-YYYY-MM-DD-HHMMSS" of a moment in the time zone named `zone` (an IANA name such as
// "Asia/Ulaanbaatar"; empty or unknown means UTC).
std::string stamp(std::chrono::system_clock::time_point at, const std::string& zone);
// The names of the sheets of one copy: one sheet (or fewer) gives stamp + ".png", n sheets
// give stamp + "-1.png" … stamp + "-n.png".
std::vector<std::string> names(int pages, std::chrono::system_clock::time_point at, const std::string& zone);
// stamp + ".pdf".
std::string pdfName(std::chrono::system_clock::time_point at, const std::string& zone);
// The name of the time zone this process runs in (from TZ, else the system's), as the `zone`
// of the operations above take it.
std::string currentZone();
bool isOurs(const std::string& name);
// Stores `data` under `name` or its first free variant (_2 … _99) and answers the name used.
// The data is written whole to a hidden temporary file in the folder (".incoming-", the
// process id, "-" and the name) and then linked to its name, which fails rather than replace
// a file already there; a failed write leaves neither a partial file nor the temporary one.
// Saves hold a shared lock (flock) on the folder while their temporary file exists; the first
// save of a process first removes the temporary files that killed saves left (see
// `removeStaleTemporaries`). Throws Refused, or std::filesystem::filesystem_error for other
// file-system errors.
std::string save(const std::string& data, const std::string& name, const std::filesystem::path& folder);
// Removes the temporary files of saves that were killed in the folder: regular files named
// ".incoming-", a process id, "-" and a name of our own pattern, no others. Only when no save is
// at work there (the folder's lock taken exclusively without waiting); answers how many were
// removed, or absent when a save was at work.
std::optional<int> removeStaleTemporaries(const std::filesystem::path& folder);
// The files among `names` that exist in the folder, in order; absent when the request is
// refused or none exists.
std::optional<std::vector<std::filesystem::path>> existing(const std::vector<std::string>& names,
                                                           const std::filesystem::path& folder);
}  // namespace PicturesFolder

}  // namespace kavor

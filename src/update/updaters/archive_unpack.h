#pragma once
// Unpacking a downloaded zip archive into a folder with libarchive, refusing anything that could
// write outside the folder or exhaust the disk: absolute paths, "..", links that leave the
// folder, hard links, device and other special files, too many entries, too many bytes.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kavor::ArchiveUnpack {

struct Limits {
  int64_t maxEntries = 10'000;
  int64_t maxBytes = int64_t{1} << 30;  // 1 GiB unpacked
};

struct Refused : std::runtime_error {
  enum class Reason { unreadable, escape, link, special, tooManyEntries, tooLarge, disk };
  Refused(Reason reason, const std::string& what) : std::runtime_error(what), reason(reason) {}
  Reason reason;
};

// Unpacks the zip archive into `target`, an existing empty folder. Throws Refused; a refused
// archive leaves `target` empty again.
void unzip(const std::filesystem::path& archive, const std::filesystem::path& target, const Limits& limits = {});

}  // namespace kavor::ArchiveUnpack

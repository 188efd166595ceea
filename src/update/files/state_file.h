#pragma once
// Reading the update system's small state files (replay records, update times, active
// releases) without trusting what is not one: only a regular file is read, never through a
// symbolic link, and never more than a bound.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kavor {

// The file's bytes; absent when it is missing, not a regular file (a symbolic link, a
// folder, a device), unreadable, or longer than `limit` bytes.
std::optional<std::string> readStateFile(const std::filesystem::path& path, size_t limit = 1 << 20);

}  // namespace kavor

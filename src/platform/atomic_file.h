#pragma once
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace kavor {

// Writes a state file atomically: a temporary file in the same folder (named ".<name>.XXXXXX"),
// fsync, rename, fsync of the folder.
// The folder is created when missing. Returns false (and leaves any old file as it
// was) when anything fails.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644);

}  // namespace kavor

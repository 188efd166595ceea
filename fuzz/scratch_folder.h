#pragma once
// The folder a fuzz target writes its files in: made once per process under the temporary
// folder (named after the target and the process id) and emptied before each input. The
// system log is silenced with it: a fuzz run would fill it.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/system/log.h"

namespace kavor::fuzz {

inline const std::filesystem::path& scratchFolder(const std::string& target) {
  static const std::filesystem::path folder = [&] {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("kavor-" + target + "-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    setLogSinkForTesting([](const std::string&) {});
    return p;
  }();
  return folder;
}

// The scratch folder with nothing in it.
inline const std::filesystem::path& emptyScratchFolder(const std::string& target) {
  const std::filesystem::path& folder = scratchFolder(target);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry.path(), ec);
  return folder;
}

}  // namespace kavor::fuzz

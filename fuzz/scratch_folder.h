#pragma once
// The folder a fuzz target writes its files in: made once per process under the temporary
// folder (named after the target and the process id), emptied before each input and removed
// with everything in it when the process exits. The system log is silenced with it: a fuzz run
// would fill it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/system/log.h"

namespace kavor::fuzz {

// The scratch folder once made; never destroyed, so that the exit handler still finds it.
inline const std::filesystem::path*& madeScratchFolder() {
  static const std::filesystem::path* folder = nullptr;
  return folder;
}

inline void removeScratchFolder() {
  if (const std::filesystem::path* folder = madeScratchFolder()) {
    std::error_code ec;
    std::filesystem::remove_all(*folder, ec);
  }
}

inline const std::filesystem::path& scratchFolder(const std::string& target) {
  static const std::filesystem::path& folder = [&]() -> const std::filesystem::path& {
    auto* p = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("kavor-" + target + "-fuzz-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*p);
    setLogSinkForTesting([](const std::string&) {});
    madeScratchFolder() = p;
    std::atexit(removeScratchFolder);
    return *p;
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

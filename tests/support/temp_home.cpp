/*
 * Makes a uniquely named temporary folder and points Paths at it; the destructor takes that
 * override back first, then deletes the folder, ignoring errors.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <string>

#include "platform/files/paths.h"

namespace kavor {

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kavor-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) std::abort();
  path_ = made;
  Paths::setHomeForTesting(path_);
}

TempHome::~TempHome() {
  Paths::setHomeForTesting(std::nullopt);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kavor

#include "update/app_swap.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavor {

namespace fs = std::filesystem;

namespace {

int renameExchange(const fs::path& other, const fs::path& installed) {
  if (::renameat2(AT_FDCWD, other.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
}

AppSwap::Exchange& exchangeCall() {
  static AppSwap::Exchange call = renameExchange;
  return call;
}

bool present(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Makes the renames of a folder last: its entry is written to disk.
void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path AppSwap::asidePlace(const fs::path& installed) {
  return installed.parent_path() / ("." + installed.filename().string() + ".replaced");
}

void AppSwap::recover(const fs::path& installed) {
  fs::path aside = asidePlace(installed);
  if (!present(installed) && present(aside)) {
    ::rename(aside.c_str(), installed.c_str());
  } else if (present(aside)) {
    std::error_code ignored;
    fs::remove_all(aside, ignored);
  }
}

void AppSwap::swap(const fs::path& installed, const fs::path& other) {
  if (!present(installed) || !present(other)) throw Failure{ENOENT};
  int code = exchangeCall()(other, installed);
  if (code == 0) {
    syncFolder(installed.parent_path());
    if (other.parent_path() != installed.parent_path()) syncFolder(other.parent_path());
    return;
  }
  if (code != EINVAL && code != EOPNOTSUPP && code != ENOSYS) throw Failure{code};

  // No exchange here: move the installed item aside, the other into its place, then drop the
  // old one. A failure between the two moves puts the installed item back.
  fs::path aside = asidePlace(installed);
  std::error_code ignored;
  fs::remove_all(aside, ignored);
  if (::rename(installed.c_str(), aside.c_str()) != 0) throw Failure{errno};
  if (::rename(other.c_str(), installed.c_str()) != 0) {
    int error = errno;
    ::rename(aside.c_str(), installed.c_str());
    throw Failure{error};
  }
  syncFolder(installed.parent_path());
  fs::remove_all(aside, ignored);
}

void AppSwap::setExchangeForTesting(Exchange exchange) {
  exchangeCall() = exchange ? std::move(exchange) : Exchange(renameExchange);
}

}  // namespace kavor

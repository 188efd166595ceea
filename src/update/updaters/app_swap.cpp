#include "update/updaters/app_swap.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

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

}  // namespace

fs::path AppSwap::asidePlace(const fs::path& installed) {
  return installed.parent_path() / ("." + installed.filename().string() + ".replaced");
}

fs::path AppSwap::installedPlace(const fs::path& bundle) {
  std::string name = bundle.filename().string();
  const std::string suffix = ".replaced";
  if (name.size() > 1 + suffix.size() && name[0] == '.' && name.ends_with(suffix)) {
    return bundle.parent_path() / name.substr(1, name.size() - 1 - suffix.size());
  }
  return bundle;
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
  // One journaled exchange: whatever happens next, each place holds one whole item.
  if (code == 0) return;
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
  fs::remove_all(aside, ignored);
}

void AppSwap::setExchangeForTesting(Exchange exchange) {
  exchangeCall() = exchange ? std::move(exchange) : Exchange(renameExchange);
}

}  // namespace kavor

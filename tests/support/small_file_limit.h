#pragma once
// A full disk for the files this process writes: while one lives, a file written past 40 bytes
// is cut off there and the write fails with EFBIG, as on a full file system (the signal that
// would end the process is ignored meanwhile).
#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace kavor {

class SmallFileLimit {
 public:
  explicit SmallFileLimit(rlim_t bytes = 40) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit");
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_;
    small.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) throw std::runtime_error("setrlimit");
  }
  ~SmallFileLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  SmallFileLimit(const SmallFileLimit&) = delete;
  SmallFileLimit& operator=(const SmallFileLimit&) = delete;

 private:
  struct rlimit saved_ {};
  void (*previous_)(int) = nullptr;
};

}  // namespace kavor

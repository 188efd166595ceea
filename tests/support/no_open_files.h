#pragma once
// Too many open files, for real: while one lives, this process may hold only the three standard
// descriptors, so that every open fails with EMFILE. Failures are best taken while it lives and
// looked at after it (a sanitizer opens files to report).
#include <sys/resource.h>

#include <stdexcept>

namespace kavor {

class NoOpenFiles {
 public:
  NoOpenFiles() {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::runtime_error("getrlimit");
    struct rlimit none = saved_;
    none.rlim_cur = 3;
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) throw std::runtime_error("setrlimit");
  }
  ~NoOpenFiles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  NoOpenFiles(const NoOpenFiles&) = delete;
  NoOpenFiles& operator=(const NoOpenFiles&) = delete;

 private:
  struct rlimit saved_ {};
};

}  // namespace kavor

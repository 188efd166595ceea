#pragma once
// A temporary home folder for one test: every Paths place points into it, and it is
// removed with everything in it at the end of the test.
#include <filesystem>

namespace kavor {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kavor

#pragma once
// The running operating system's version as three integers.
#include <cstdint>

namespace kavor {

struct OperatingSystemVersion {
  int64_t majorVersion = 0;
  int64_t minorVersion = 0;
  int64_t patchVersion = 0;
  friend constexpr bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

}  // namespace kavor

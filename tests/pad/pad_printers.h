#pragma once
// Readable failure messages for the pad's values.
#include <ostream>

#include "platform/text/utf16_range.h"

namespace kavor {

inline void PrintTo(const Utf16Range& r, std::ostream* os) {
  if (!r.found()) {
    *os << "(notFound, " << r.length << ")";
  } else {
    *os << "(" << r.location << ", " << r.length << ")";
  }
}

}  // namespace kavor

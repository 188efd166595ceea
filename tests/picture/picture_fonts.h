#pragma once
// Every picture test program sees the pinned fonts only.
#include "support/pinned_fonts.h"

namespace kavor {
inline const std::string pinnedFontsConfiguration = PinnedFonts::pin();
}  // namespace kavor

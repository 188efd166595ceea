#pragma once
// The pad's plain-text pasteboard over GTK 3's clipboard (CLIPBOARD selection): the text any
// program offers, and the pad's copies. Main thread only; reading waits for the owner's
// answer in a nested main loop, as GTK does.
#include "platform/windows/text_pasteboard.h"

namespace kavor {

class GtkPadPasteboard final : public TextPasteboard {
 public:
  // Texts above this size are refused when read (the pad pastes nothing and beeps).
  static constexpr size_t largest = size_t{64} << 20;

  std::optional<std::string> string() const override;
  void setString(const std::string& text) override;
};

}  // namespace kavor

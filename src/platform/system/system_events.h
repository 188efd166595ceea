#pragma once
// Sleep, power-off and a switch to another user, as the desktop announces them: the
// application saves its state before each.
#include <functional>

namespace kavor {

class SystemEvents {
 public:
  virtual ~SystemEvents() = default;
  // `save` runs on the main thread before each such event.
  virtual void watch(std::function<void()> save) = 0;
};

}  // namespace kavor

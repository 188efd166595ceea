/*
 * Polls a condition with 5 ms sleeps, testing it before the clock, so even a zero limit checks
 * once.
 */
#pragma once
#include <thread>

namespace kavor::testing {

template <class F>
bool waitUntil(F ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kavor::testing

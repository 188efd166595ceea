#include "update/updaters/restart_gate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavor {
namespace {

TEST(RestartGate, AnswersEveryCase) {
  struct Case {
    const char* what;
    bool composing, padComposing, padShown, settingsShown;
    double sinceLastKey;
    bool critical;
    double waited;
    bool expected;
  };
  const double hours = 36000.0;
  const Case cases[] = {
      {"quiet, nothing open", false, false, false, false, 10.0, false, 0.0, true},
      {"exactly five seconds is quiet", false, false, false, false, 5.0, false, 0.0, true},
      {"just under five seconds", false, false, false, false, 4.999, false, 0.0, false},
      {"no time since the last key", false, false, false, false, NAN, true, hours, false},
      {"composing", true, false, false, false, 60.0, false, 0.0, false},
      {"composing blocks even a critical update", true, false, false, false, hours, true, hours, false},
      {"the pad composing blocks a critical update", false, true, false, false, hours, true, hours, false},
      {"a recent key blocks a critical update", false, false, false, false, 1.0, true, hours, false},
      {"the pad shown", false, false, true, false, 60.0, false, hours, false},
      {"the settings shown", false, false, false, true, 60.0, false, hours, false},
      {"critical after exactly 600 s with the pad", false, false, true, false, 60.0, true, 600.0, true},
      {"critical after 600 s with the settings", false, false, false, true, 60.0, true, 600.0, true},
      {"critical after 599.9 s with the pad", false, false, true, false, 60.0, true, 599.9, false},
      {"critical with nothing open goes at once", false, false, false, false, 60.0, true, 0.0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RestartGate::mayRestart(c.composing, c.padComposing, c.padShown, c.settingsShown, c.sinceLastKey,
                                      c.critical, c.waited),
              c.expected)
        << c.what;
  }
}

}  // namespace
}  // namespace kavor

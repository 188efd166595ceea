#include "panels/desktop_session.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "panels/xvfb_display.h"

namespace kavor::DesktopSession {

namespace {

std::unique_ptr<XvfbDisplay>& display() {
  static std::unique_ptr<XvfbDisplay> d;
  return d;
}

class Ending : public ::testing::Environment {
 public:
  void TearDown() override {
    // GDK's connection is left as it is (nothing reads it after the last test); Xvfb ends.
    display().reset();
  }
};

// Registered before the tests run, so its TearDown comes after the last one.
[[maybe_unused]] ::testing::Environment* const ending = ::testing::AddGlobalTestEnvironment(new Ending);

}  // namespace

void start() {
  if (display()) return;
  // Nothing reaches a developer's own session: no accessibility bus, settings in memory.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  display() = std::make_unique<XvfbDisplay>(1280, 800);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
}

}  // namespace kavor::DesktopSession

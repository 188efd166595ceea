// The login item: an autostart entry added once per user.
#include "app/startup/lifecycle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/store/store.h"
#include "platform/files/paths.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

TEST(LoginItem, TheFirstLaunchAddsItAndLaterOnesNeverAgain) {
  TempHome home;
  Store::resetForTesting();
  EXPECT_EQ(LoginItem::file(), (Paths::configHome() / "autostart" / "kavor.desktop").string());
  EXPECT_FALSE(LoginItem::isSet());
  LoginItem::addOnce("/opt/Kavor.app/Contents/MacOS/Kavor");
  ASSERT_TRUE(LoginItem::isSet());
  std::ifstream in(LoginItem::file());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Exec=\"/opt/Kavor.app/Contents/MacOS/Kavor\" --ibus\n"), std::string::npos);
  EXPECT_TRUE(Store::defaults().boolean("loginItemOffered"));
  // The user removed it: a later launch leaves it removed.
  LoginItem::set(false, "");
  LoginItem::addOnce("/opt/Kavor.app/Contents/MacOS/Kavor");
  EXPECT_FALSE(LoginItem::isSet());
  Store::resetForTesting();
}

}  // namespace
}  // namespace kavor

// The login item: an autostart entry added once per user.
#include "app/startup/lifecycle.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// An autostart entry's command reads back, as a session reads it, as the program and its
// option, whatever the program's path holds (the Input Methods folder has a blank).
TEST(LoginItem, TheEntrysCommandReadsBackAsTheProgramAndItsOption) {
  for (const std::string program : {"/home/u/.local/share/Input Methods/Kavor.app/Contents/MacOS/Kavor",
                                    "/opt/a \"b\" $HOME `c` \\d 50%/Kavor"}) {
    GKeyFile* entry = g_key_file_new();
    const std::string text = "[Desktop Entry]\nExec=" + LoginItem::exec(program, "--start-ibus") + "\n";
    ASSERT_TRUE(g_key_file_load_from_data(entry, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
    gchar* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
    // The session expands %% to % before it splits the command as a shell would.
    std::string command = exec;
    for (size_t at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1)) command.erase(at, 1);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) << command;
    EXPECT_EQ(std::vector<std::string>(argv, argv + g_strv_length(argv)),
              (std::vector<std::string>{program, "--start-ibus"}))
        << text;
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(entry);
  }
}

}  // namespace
}  // namespace kavor

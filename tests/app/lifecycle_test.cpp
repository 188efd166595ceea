// The login item: an autostart entry added once per user, kept as the user left it.
#include "app/startup/lifecycle.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/store/store.h"
#include "desktop_scene.h"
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
  EXPECT_NE(testing::slurp(LoginItem::file()).find("Exec=\"/opt/Kavor.app/Contents/MacOS/Kavor\" --start-engine\n"),
            std::string::npos);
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

// Entries of older builds ran the input method itself ("--ibus"): each is brought up to date
// with the user's own keys kept, whether it was on or off; a current one is left as it is, and
// a link stays a link.
TEST(LoginItem, AnOlderEntryIsBroughtUpToDateKeepingTheUsersChoice) {
  const std::string program = "/opt/Kavor.app/Contents/MacOS/Kavor";
  const std::string current = "Exec=\"" + program + "\" --start-engine\n";
  struct Case {
    const char* name;
    std::string text;
    bool on;
  };
  const Case cases[] = {
      {"on",
       "[Desktop Entry]\nType=Application\nName=Kavor\nExec=\"/old/Kavor\" --ibus\nX-GNOME-Autostart-enabled=true\n",
       true},
      {"hidden", "[Desktop Entry]\n# the user's note\nExec=\"/old/Kavor\" --ibus\nHidden=true\nX-Mine=1\n", false},
      {"turned off", "[Desktop Entry]\nExec=/old/Kavor --ibus\nX-GNOME-Autostart-enabled=false\n", false},
      {"no command", "[Desktop Entry]\nType=Application\n", true},
  };
  for (const Case& c : cases) {
    TempHome home;
    Store::resetForTesting();
    const std::filesystem::path entry = LoginItem::file();
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << c.text;
    LoginItem::bringUpToDate(program);
    const std::string after = testing::slurp(entry);
    EXPECT_NE(after.find(current), std::string::npos) << c.name << ":\n" << after;
    EXPECT_EQ(after.find("--ibus"), std::string::npos) << c.name;
    EXPECT_EQ(LoginItem::isSet(), c.on) << c.name;
    // Every line of the user's but the command is still there.
    std::stringstream lines(c.text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Exec=", 0) != 0) {
        EXPECT_NE(after.find(line + "\n"), std::string::npos) << c.name << ": " << line;
      }
    }
    Store::resetForTesting();
  }

  // A current entry, behind a link: nothing is written, and the program it names stays.
  TempHome home;
  Store::resetForTesting();
  const std::filesystem::path kept = home.path() / "dotfiles" / "kavor.desktop";
  std::filesystem::create_directories(kept.parent_path());
  const std::string text = "[Desktop Entry]\nExec=\"/elsewhere/Kavor\" --start-engine\n";
  std::ofstream(kept) << text;
  std::filesystem::create_directories(std::filesystem::path(LoginItem::file()).parent_path());
  std::filesystem::create_symlink(kept, LoginItem::file());
  LoginItem::bringUpToDate(program);
  EXPECT_EQ(testing::slurp(kept), text);
  // An older one behind a link is written through it.
  std::ofstream(kept) << "[Desktop Entry]\nExec=/old/Kavor --ibus\nHidden=true\n";
  LoginItem::bringUpToDate(program);
  EXPECT_TRUE(std::filesystem::is_symlink(LoginItem::file()));
  EXPECT_NE(testing::slurp(kept).find(current), std::string::npos) << testing::slurp(kept);
  EXPECT_FALSE(LoginItem::isSet());
  Store::resetForTesting();
}

}  // namespace
}  // namespace kavor

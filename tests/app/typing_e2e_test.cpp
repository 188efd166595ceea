// The scene a person would trust: Xvfb, a private ibus-daemon, Kavor registered and selected,
// a GTK 3 window with a text entry, xdotool typing on the kavor layout, the entry's text read
// back from the window, and a screenshot of the window in the build folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

#include "app_test_support.h"
#include "child_process.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateDaemon;
using testing::PrivateFolders;

// Runs a short program to its end; its exit status, or -1.
int run(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  ChildProcess p(std::move(argv), env);
  auto status = p.wait(30s);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The window's reports: the latest text and preedit.
struct Window {
  std::string text;
  std::string preedit;
  // Reads lines until `done` or no line comes for the limit.
  template <class F>
  bool until(ChildProcess& p, F done, std::chrono::milliseconds limit = 20s) {
    while (!done()) {
      auto line = p.readLine(limit);
      if (!line) return false;
      if (line->rfind("TEXT ", 0) == 0) text = line->substr(5);
      if (line->rfind("PREEDIT ", 0) == 0) preedit = line->substr(8);
      if (*line == "TEXT") text.clear();
      if (*line == "PREEDIT") preedit.clear();
      last = *line;
    }
    return true;
  }
  std::string last;
};

TEST(TypingEndToEnd, AGtkEntryReceivesTheSentenceTypedOnTheKavorLayout) {
  if (!std::filesystem::exists("/usr/bin/Xvfb") || !std::filesystem::exists("/usr/bin/xdotool")) {
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
  PrivateFolders folders;
  auto env = folders.environment();

  // The display: Xvfb writes its number once it accepts clients.
  ChildProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, env,
                    true);
  auto display = xvfb.readLine();
  ASSERT_TRUE(display) << "Xvfb did not start";
  env["DISPLAY"] = ":" + *display;
  env["GTK_IM_MODULE"] = "ibus";
  env["IBUS_ENABLE_SYNC_MODE"] = "1";
  env["GDK_BACKEND"] = "x11";

  ASSERT_EQ(run({KAVOR_PROGRAM, "--register"}, env), 0);
  PrivateDaemon daemon(folders, env);
  ASSERT_TRUE(daemon.ready());

  ChildProcess window({KAVOR_TEST_WINDOW}, env, true, true);
  Window w;
  ASSERT_TRUE(w.until(window, [&] { return w.last == "READY "; })) << "the window did not get the focus";

  // Kavor selected for every input context; it is serving once a key types its letter.
  // (The command's status says whether it could also set the keyboard layout, which the
  // engine leaves as it is; the probe below is what tells that the engine serves.)
  run({"/usr/bin/ibus", "engine", "kavor"}, env);
  bool serving = false;
  for (int attempt = 0; attempt < 50 && !serving; ++attempt) {
    ASSERT_EQ(run({"/usr/bin/xdotool", "key", "a"}, env), 0);
    ASSERT_TRUE(w.until(window, [&] { return !w.preedit.empty() || !w.text.empty(); }));
    serving = w.preedit == "\u1820";
    // Whatever the key typed goes again before the sentence.
    ASSERT_EQ(run({"/usr/bin/xdotool", "key", "BackSpace"}, env), 0);
    ASSERT_TRUE(w.until(window, [&] { return w.preedit.empty() && w.text.empty(); }));
  }
  ASSERT_TRUE(serving) << "Kavor never received the keys";

  // The sentence: a joined suffix ("tU" after "ger") and a finished word ("sara" → "sar-a").
  const std::string sentence = "minu ger tU sara ";
  const std::string expected = testing::script("minu ger-tU sar-a ");
  ASSERT_EQ(run({"/usr/bin/xdotool", "type", "--delay", "12", "--", testing::kavorKeys(sentence)}, env), 0);
  EXPECT_TRUE(w.until(window, [&] { return w.text == expected; }, 10s)) << "the entry reads: " << w.text;
  EXPECT_EQ(w.text, expected);
  EXPECT_TRUE(w.preedit.empty());

  // A word being typed shows as the preedit in the picture.
  ASSERT_EQ(run({"/usr/bin/xdotool", "type", "--delay", "12", "--", testing::kavorKeys("bagsi")}, env), 0);
  EXPECT_TRUE(w.until(window, [&] { return w.preedit == testing::script("bagsi"); }, 10s));

  const char* build = std::getenv("KAVOR_BUILD_DIR");
  const std::string shot = (std::filesystem::path(build ? build : ".") / "app-typing-e2e.png").string();
  std::filesystem::remove(shot);
  window.send("shot " + shot + "\n");
  EXPECT_TRUE(w.until(window, [&] { return w.last.rfind("SHOT", 0) == 0; }));
  EXPECT_EQ(w.last, "SHOT " + shot);
  EXPECT_GT(std::filesystem::file_size(shot), 1000u);

  window.send("quit\n");
  window.wait();
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  xvfb.signal(SIGTERM);
  xvfb.wait();
}

}  // namespace
}  // namespace kavor

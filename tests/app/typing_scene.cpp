#include "typing_scene.h"

#include <signal.h>
#include <sys/wait.h>

#include "child_process.h"

namespace kavor::testing {

namespace {

using namespace std::chrono_literals;

int run(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
  ChildProcess p(std::move(argv), env);
  auto status = p.wait(30s);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The window's reports: the latest text and preedit.
struct Reports {
  std::string text;
  std::string preedit;
  std::string last;
  // Reads lines until `done`, or false when no line comes within the limit.
  template <class F>
  bool until(ChildProcess& p, F done, std::chrono::milliseconds limit = 20s) {
    while (!done()) {
      auto line = p.readLine(limit);
      if (!line) return false;
      if (line->rfind("TEXT", 0) == 0) text = line->size() > 5 ? line->substr(5) : "";
      if (line->rfind("PREEDIT", 0) == 0) preedit = line->size() > 8 ? line->substr(8) : "";
      last = *line;
    }
    return true;
  }
};

}  // namespace

TypingScene::Result TypingScene::run() const {
  Result result;
  auto fail = [&](std::string why) {
    result.error = std::move(why);
    return result;
  };
  PrivateFolders folders;
  auto env = folders.environment();

  // The display: Xvfb writes its number once it accepts clients.
  ChildProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, env,
                    true);
  auto display = xvfb.readLine();
  if (!display) return fail("Xvfb did not start");
  env["DISPLAY"] = ":" + *display;
  env["GTK_IM_MODULE"] = "ibus";
  env["IBUS_ENABLE_SYNC_MODE"] = "1";
  env["GDK_BACKEND"] = "x11";

  if (testing::run({program, "--register"}, env) != 0) return fail("Kavor --register failed");
  PrivateDaemon daemon(folders, env);
  if (!daemon.ready()) return fail("ibus-daemon did not start");

  ChildProcess window({this->window}, env, true, true);
  Reports w;
  if (!w.until(window, [&] { return w.last.rfind("READY", 0) == 0; })) return fail("the window did not get the focus");

  // Kavor selected for every input context. (The command's status tells whether it could
  // also set the keyboard layout, which the engine leaves alone; the probe below tells
  // whether the engine serves.)
  testing::run({"/usr/bin/ibus", "engine", "kavor"}, env);
  bool serving = false;
  for (int attempt = 0; attempt < 50 && !serving; ++attempt) {
    if (testing::run({"/usr/bin/xdotool", "key", "a"}, env) != 0) return fail("xdotool failed");
    if (!w.until(window, [&] { return !w.preedit.empty() || !w.text.empty(); })) return fail("no answer to a key");
    serving = w.preedit == "\u1820";
    // Whatever the probe typed goes again before the sentence.
    testing::run({"/usr/bin/xdotool", "key", "BackSpace"}, env);
    if (!w.until(window, [&] { return w.preedit.empty() && w.text.empty(); })) return fail("the probe stayed");
  }
  if (!serving) return fail("Kavor never received the keys");

  testing::run({"/usr/bin/xdotool", "type", "--delay", "12", "--", keys}, env);
  const bool typed = w.until(window, [&] { return w.text == expected; }, 10s);
  if (typed && !thenKeys.empty()) {
    testing::run({"/usr/bin/xdotool", "type", "--delay", "12", "--", thenKeys}, env);
    w.until(window, [&] { return w.preedit == thenPreedit; }, 10s);
  }
  std::error_code ec;
  std::filesystem::remove(shot, ec);
  window.send("shot " + shot.string() + "\n");
  w.until(window, [&] { return w.last.rfind("SHOT", 0) == 0; });
  result.text = w.text;
  result.preedit = w.preedit;
  result.ok = typed && w.last == "SHOT " + shot.string() && (thenKeys.empty() || w.preedit == thenPreedit);
  if (!result.ok) result.error = typed ? "the screenshot or the preedit failed" : "the entry never read the sentence";

  window.send("quit\n");
  window.wait();
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  xvfb.signal(SIGTERM);
  xvfb.wait();
  return result;
}

}  // namespace kavor::testing

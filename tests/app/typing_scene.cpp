#include "typing_scene.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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
  std::vector<std::string> lines;  // every line so far
  // Reads lines until `done`, or false when no line comes within the limit.
  template <class F>
  bool until(ChildProcess& p, F done, std::chrono::milliseconds limit = 20s) {
    while (!done()) {
      auto line = p.readLine(limit);
      if (!line) return false;
      if (line->rfind("TEXT", 0) == 0) text = line->size() > 5 ? line->substr(5) : "";
      if (line->rfind("PREEDIT", 0) == 0) preedit = line->size() > 8 ? line->substr(8) : "";
      last = *line;
      lines.push_back(*line);
    }
    return true;
  }
};

// The lines the program appended to its report file so far.
std::vector<std::string> reportLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The last panel report: the candidates and the panel's box, or none when it was hidden.
struct PanelReport {
  std::vector<std::string> texts;
  TypingScene::Box box;
  double column = 0;
};
std::optional<PanelReport> lastPanel(const std::filesystem::path& file) {
  std::optional<PanelReport> last;
  for (const std::string& line : reportLines(file)) {
    if (line == "NOCANDIDATES") last.reset();
    if (line.rfind("CANDIDATES ", 0) != 0) continue;
    PanelReport r;
    std::istringstream fields(line.substr(0, line.find('\t')).substr(11));
    size_t count = 0;
    double x = 0, y = 0, w = 0, h = 0;
    fields >> count >> x >> y >> w >> h >> r.column;
    r.box = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h)};
    for (size_t at = line.find('\t'); at != std::string::npos;) {
      const size_t next = line.find('\t', at + 1);
      r.texts.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
      at = next;
    }
    last = r;
  }
  return last;
}

// The panels: the candidate panel beside the entry's caret, a screenshot of the screen, a
// click on the second column, and the pad key while another window has the focus.
void panelPart(const TypingScene& scene, ChildProcess& window, Reports& w, const std::map<std::string, std::string>& env,
               const std::filesystem::path& report, TypingScene::Result& result) {
  auto fail = [&](std::string why) { result.error = std::move(why); };
  window.send("where\n");
  if (!w.until(window, [&] { return w.last.rfind("CARET ", 0) == 0; })) return fail("the window did not say where");
  std::istringstream caret(w.last.substr(6));
  caret >> result.caret.x >> result.caret.y >> result.caret.width >> result.caret.height;
  for (const std::string& line : w.lines) {
    if (line.rfind("ENTRY ", 0) != 0) continue;
    std::istringstream entry(line.substr(6));
    entry >> result.entry.x >> result.entry.y >> result.entry.width >> result.entry.height;
  }

  // The panel beside the caret: its columns' margin left of the caret, 4 points below the
  // caret's line (the server tells the caret after the preedit, so the panel first shown at
  // the last key moves there when the caret's report arrives).
  std::optional<PanelReport> panel;
  auto besideTheCaret = [&] {
    return std::abs(panel->box.x - (result.caret.x - 5)) <= 1 &&
           std::abs(panel->box.y - (result.caret.y + result.caret.height + 4)) <= 1;
  };
  result.besideCaret = waitUntil([&] { return (panel = lastPanel(report)) && panel->texts.size() >= 2 && besideTheCaret(); });
  if (!panel || panel->texts.size() < 2) return fail("the candidate panel never showed two candidates");
  result.candidates = panel->texts;
  result.panel = panel->box;

  std::error_code ec;
  std::filesystem::remove(scene.screenShot, ec);
  window.send("screen " + scene.screenShot.string() + "\n");
  if (!w.until(window, [&] { return w.last.rfind("SCREEN", 0) == 0; }) ||
      w.last != "SCREEN " + scene.screenShot.string()) {
    return fail("the screenshot of the screen failed");
  }

  // The middle of the second column: the columns start after the panel's 5-point margin.
  const int x = panel->box.x + static_cast<int>(5 + panel->column * 1.5);
  const int y = panel->box.y + panel->box.height / 2;
  const size_t reportsBefore = reportLines(report).size();
  testing::run({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}, env);
  // The pick ends the word: the preedit goes and the entry's text grows.
  w.until(window, [&] { return w.preedit.empty() && w.text.size() > scene.expected.size(); }, 10s);
  result.picked = w.text;
  // What the panel shows after the pick (the next words), once it showed something new.
  waitUntil([&] { return reportLines(report).size() > reportsBefore; }, 5s);
  if (auto after = lastPanel(report)) result.afterPick = after->texts;

  // Another window takes the focus; the pad key still reaches the application.
  ChildProcess other({scene.window}, env, true, true);
  Reports o;
  if (!o.until(other, [&] { return o.last.rfind("READY", 0) == 0; })) return fail("the second window got no focus");
  auto padPresses = [&] {
    int n = 0;
    for (const auto& line : reportLines(report)) n += line == "PAD";
    return n;
  };
  testing::run({"/usr/bin/xdotool", "key", "alt+space"}, env);
  result.padKey = waitUntil([&] { return padPresses() > 0; }, 10s);
  other.send("quit\n");
  other.wait();
}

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
  const auto report = folders.root / "kavor-report.txt";
  if (!screenShot.empty()) env["KAVOR_TEST_REPORT"] = report.string();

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
  if (typed && !screenShot.empty()) {
    panelPart(*this, window, w, env, report, result);
  }
  std::error_code ec;
  std::filesystem::remove(shot, ec);
  window.send("shot " + shot.string() + "\n");
  w.until(window, [&] { return w.last.rfind("SHOT", 0) == 0; });
  result.text = w.text;
  result.preedit = w.preedit;
  const bool shotTaken = w.last == "SHOT " + shot.string();
  result.ok = typed && shotTaken && (thenKeys.empty() || w.preedit == thenPreedit || !screenShot.empty()) &&
              result.error.empty();
  if (!result.ok && result.error.empty()) {
    result.error = typed ? "the screenshot or the preedit failed" : "the entry never read the sentence; it read \"" + w.text + "\", preedit \"" + w.preedit + "\"";
  }

  window.send("quit\n");
  window.wait();
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
  xvfb.signal(SIGTERM);
  xvfb.wait();
  return result;
}

}  // namespace kavor::testing

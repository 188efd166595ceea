#include "typing_scene.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desktop_scene.h"
#include "screen_probe.h"

namespace kavor::testing {

namespace {

using namespace std::chrono_literals;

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

}  // namespace

int windowScale(DesktopScene& desktop) {
  WindowReports& w = desktop.reports();
  desktop.window().send("scale\n");
  if (!w.until([&] { return w.last.rfind("SCALE ", 0) == 0; })) return 0;
  return std::atoi(w.last.c_str() + 6);
}

std::optional<TypingScene::Box> entryCaret(DesktopScene& desktop, TypingScene::Box* entry) {
  WindowReports& w = desktop.reports();
  desktop.window().send("where\n");
  if (!w.until([&] { return w.last.rfind("CARET ", 0) == 0; })) return std::nullopt;
  TypingScene::Box caret;
  std::istringstream in(w.last.substr(6));
  in >> caret.x >> caret.y >> caret.width >> caret.height;
  if (entry != nullptr) {
    for (const std::string& line : w.lines) {
      if (line.rfind("ENTRY ", 0) != 0) continue;
      std::istringstream e(line.substr(6));
      e >> entry->x >> entry->y >> entry->width >> entry->height;
    }
  }
  return caret;
}

std::optional<TypingScene::Box> candidatePanelOnScreen(const std::map<std::string, std::string>& env, const Size& drawn,
                                                       int scale) {
  for (const PanelBox& p : panelsOnScreen(env)) {
    if (std::abs(p.width - drawn.width * scale) <= scale && std::abs(p.height - drawn.height * scale) <= scale)
      return TypingScene::Box{p.x, p.y, p.width, p.height};
  }
  return std::nullopt;
}

bool besideTheCaret(const TypingScene::Box& panel, const TypingScene::Box& caret, int scale) {
  // Both are in device pixels; the panel's offsets are in points (a scale of device pixels
  // each), and rounding to whole points may move it by one point.
  return std::abs(panel.x - (caret.x - 5 * scale)) <= scale &&
         std::abs(panel.y - (caret.y + caret.height + 4 * scale)) <= scale;
}

namespace {

// The panels: the candidate panel beside the entry's caret, a screenshot of the screen, a
// click on the second column, and the pad key while another window has the focus.
void panelPart(const TypingScene& scene, DesktopScene& desktop, const std::filesystem::path& report,
               TypingScene::Result& result) {
  WindowReports& w = desktop.reports();
  auto fail = [&](std::string why) { result.error = std::move(why); };
  result.scale = windowScale(desktop);
  auto caret = entryCaret(desktop, &result.entry);
  if (!caret) return fail("the window did not say where");
  result.caret = *caret;

  // The panel beside the caret: its columns' margin left of the caret, 4 points below the
  // caret's line (the server tells the caret after the preedit, so the panel first shown at
  // the last key moves there when the caret's report arrives). Kavor's report tells which
  // candidates it shows and how large it drew them; where the panel stands, the X server
  // tells.
  std::optional<PanelReport> panel;
  std::optional<TypingScene::Box> onScreen;
  result.besideCaret = waitUntil([&] {
    panel = lastPanel(report);
    if (!panel || panel->texts.size() < 2) return false;
    onScreen = candidatePanelOnScreen(desktop.env, {double(panel->box.width), double(panel->box.height)}, result.scale);
    return onScreen && besideTheCaret(*onScreen, result.caret, result.scale);
  });
  if (!panel || panel->texts.size() < 2) return fail("the candidate panel never showed two candidates");
  if (!onScreen) return fail("the candidate panel is not on the screen at its size");
  result.candidates = panel->texts;
  result.panel = *onScreen;
  result.drawn = {double(panel->box.width), double(panel->box.height)};

  std::error_code ec;
  std::filesystem::remove(scene.screenShot, ec);
  desktop.window().send("screen " + scene.screenShot.string() + "\n");
  if (!w.until([&] { return w.last.rfind("SCREEN", 0) == 0; }) ||
      w.last != "SCREEN " + scene.screenShot.string()) {
    return fail("the screenshot of the screen failed");
  }

  // The middle of the second column: the columns start after the panel's 5-point margin.
  const int x = result.panel.x + static_cast<int>((5 + panel->column * 1.5) * result.scale);
  const int y = result.panel.y + result.panel.height / 2;
  const size_t reportsBefore = reportLines(report).size();
  desktop.xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  // The pick ends the word: the preedit goes and the entry's text grows.
  w.until([&] { return w.preedit.empty() && w.text.size() > scene.expected.size(); }, 10s);
  result.picked = w.text;
  // What the panel shows after the pick (the next words), once it showed something new.
  waitUntil([&] { return reportLines(report).size() > reportsBefore; }, 5s);
  if (auto after = lastPanel(report)) result.afterPick = after->texts;
  if (!scene.padKey) return;

  // Another window takes the focus; the pad key still reaches the application.
  ChildProcess other({scene.window}, desktop.env, true, true);
  WindowReports o(other);
  if (!o.until([&] { return o.last.rfind("READY", 0) == 0; })) return fail("the second window got no focus");
  auto padPresses = [&] {
    int n = 0;
    for (const auto& line : reportLines(report)) n += line == "PAD";
    return n;
  };
  desktop.press({"37", "108", "65"});  // Ctrl+AltGr+Space, the pad key on the display's US layout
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
  DesktopScene desktop(folders);
  const auto report = folders.root / "kavor-report.txt";
  if (!screenShot.empty()) desktop.env["KAVOR_TEST_REPORT"] = report.string();
  // Whatever scale the caller's own desktop has, the scene has its own.
  desktop.env["GDK_SCALE"] = scaling == Scaling::environment ? "2" : "";
  if (scaling != Scaling::none) desktop.screen = "2048x1536";
  if (scaling == Scaling::settingsDaemon) {
    if (auto error = desktop.startWindowManager(2); !error.empty()) return fail(error);
  }
  if (auto error = desktop.start(program, window); !error.empty()) return fail(error);
  // Kavor selected for every input context.
  if (!desktop.serving(50)) return fail("Kavor never received the keys");
  if (scaling == Scaling::settingsDaemon) {
    // Kavor runs at scale 1 until the settings daemon tells every program the scale.
    if (auto error = desktop.startSettingsDaemon(); !error.empty()) return fail(error);
    if (!waitUntil([&] { return windowScale(desktop) == 2; })) return fail("the window never drew at scale 2");
  }

  WindowReports& w = desktop.reports();
  desktop.type(keys);
  const bool typed = w.until([&] { return w.text == expected; }, 10s);
  if (typed && !thenKeys.empty()) {
    desktop.type(thenKeys);
    w.until([&] { return w.preedit == thenPreedit; }, 10s);
  }
  if (typed && !screenShot.empty()) panelPart(*this, desktop, report, result);
  const bool shotTaken = desktop.shot(shot);
  result.text = w.text;
  result.preedit = w.preedit;
  result.ok = typed && shotTaken && (thenKeys.empty() || w.preedit == thenPreedit || !screenShot.empty()) &&
              result.error.empty();
  if (!result.ok && result.error.empty()) {
    result.error = typed ? "the screenshot or the preedit failed" : "the entry never read the sentence; it read \"" + w.text + "\", preedit \"" + w.preedit + "\"";
  }
  return result;
}

}  // namespace kavor::testing

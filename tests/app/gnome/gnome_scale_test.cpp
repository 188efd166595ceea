// GNOME at a screen scale of 2, as GNOME sets itself up on a HiDPI screen: GNOME Shell on
// Wayland with two monitors of 2560x1600 pixels side by side, GNOME's scaling factor 2, and
// gsd-xsettings telling X programs (Kavor's windows on Xwayland among them) to draw at that
// scale. The clients stand on the second monitor. IBus tells carets in the screen's device
// pixels; Kavor's windows are placed in GTK's logical pixels, two device pixels each.
//
// - A Wayland GTK 3 entry (GNOME's text-input route) and an Xwayland GTK 3 entry (the IBus GTK
//   module): the candidate panel stands against the caret as it does at scale 1, every point
//   two pixels, drawn at the scale; GNOME's own candidate list is not shown.
// - A Wayland program that tells IBus its caret only relative to its window (IBus's relative
//   call, which reaches GNOME Shell, IBus's panel, and never the engine): the candidates go to
//   GNOME's own list, which the shell places at that caret; no panel of Kavor's shows.
// - The pad opens whole on the second monitor, the caret's, the pointer being on the first.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "app_test_support.h"
#include "gnome/gnome_session.h"
#include "platform/input/evdev_keys.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
using testing::GnomeSession;
using testing::WindowReports;
using Client = GnomeSession::Client;
using json = nlohmann::json;

std::string evdev(char c) { return std::to_string(*EvdevKeys::evdevKeyCode(testing::usKey(c))); }

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  std::string text() const {
    std::ostringstream out;
    out << x << "," << y << " " << width << "x" << height;
    return out.str();
  }
  bool holds(const Box& b) const {
    return b.x >= x && b.y >= y && b.x + b.width <= x + width && b.y + b.height <= y + height;
  }
};

Box boxOf(const json& j) { return {j["x"].get<double>(), j["y"].get<double>(), j["width"].get<double>(), j["height"].get<double>()}; }

// The shell's Eval of a script whose result is a JSON text.
std::optional<json> evalJson(GnomeSession& gnome, const std::string& script) {
  auto result = gnome.eval("JSON.stringify(" + script + ")");
  if (!result) return std::nullopt;
  return json::parse(json::parse(*result).get<std::string>());
}

const std::string windowsScript =
    "global.get_window_actors().map(a => a.meta_window).map(w => { const r = w.get_frame_rect();"
    " return {title: w.get_title(), x: r.x, y: r.y, width: r.width, height: r.height, onX: w.get_client_type() == 1,"
    " unmanaged: w.is_override_redirect(), focused: w.has_focus()}; })";

std::string windowOf(const std::string& title) {
  return "global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() == '" + title + "')";
}

// One client of the scene with its reports.
struct Entry {
  Client kind;
  std::string title;
  std::unique_ptr<testing::ChildProcess> process;
  std::unique_ptr<WindowReports> reports;
};

bool focusedIn(WindowReports& w) {
  for (auto line = w.lines.rbegin(); line != w.lines.rend(); ++line) {
    if (line->rfind("FOCUS ", 0) == 0 || *line == "READY") return *line != "FOCUS out";
  }
  return false;
}

// Gives the entry's window the focus and waits until keys reach it (a Wayland GTK client
// through the shell's text input).
bool activate(GnomeSession& gnome, Entry& entry) {
  gnome.eval(windowOf(entry.title) + ".activate(global.get_current_time())");
  WindowReports& w = *entry.reports;
  return testing::waitUntil(
             [&] {
               return gnome.eval("global.display.focus_window ? global.display.focus_window.get_title() : ''") ==
                          json(entry.title).dump() &&
                      (entry.kind != Client::waylandGtk3 ||
                       gnome.eval("Main.inputMethod.currentFocus != null") == "true");
             },
             10s) &&
         (focusedIn(w) || w.until([&] { return focusedIn(w); }, 10s));
}

// Types keys one at a time, each once the client shows what the last one did.
void typeInto(GnomeSession& gnome, WindowReports& w, const std::string& keys) {
  for (char c : keys) {
    const std::string text = w.text, preedit = w.preedit;
    gnome.keys({evdev(c)});
    w.until([&] { return c == ' ' ? w.text != text && w.preedit.empty() : w.preedit != preedit; }, 5s);
  }
}

// Kavor serves the focused client once a probe letter comes back as its preedit.
bool serving(GnomeSession& gnome, WindowReports& w) {
  const std::string before = w.text;
  for (int attempt = 0; attempt < 60; ++attempt) {
    gnome.keys({evdev('a')});
    w.until([&] { return !w.preedit.empty() || w.text != before; }, 2s);
    const bool answered = w.preedit == "\u1820";
    gnome.keys({"14"});  // BackSpace
    if (!w.until([&] { return w.preedit.empty() && w.text == before; }, 10s)) return false;
    if (answered) return true;
  }
  return false;
}

// Kavor's candidate panel: its unmanaged window on Xwayland (none when not shown).
std::optional<Box> kavorPanel(GnomeSession& gnome) {
  auto windows = evalJson(gnome, windowsScript);
  if (!windows) return std::nullopt;
  for (const auto& w : *windows) {
    if (w["title"] == "Kavor" && w["onX"].get<bool>() && w["unmanaged"].get<bool>()) return boxOf(w);
  }
  return std::nullopt;
}

// The caret as IBus's panel (GNOME Shell) was last told it, whoever told it.
std::optional<Box> caretIBusWasTold(GnomeSession& gnome) {
  auto c = evalJson(gnome,
                    "(c => ({x: c.x, y: c.y, width: c.width, height: c.height}))"
                    "(imports.misc.ibusManager.getIBusManager()._candidatePopup._dummyCursor)");
  if (!c) return std::nullopt;
  return boxOf(*c);
}

bool shellListShown(GnomeSession& gnome) {
  return gnome.eval("imports.misc.ibusManager.getIBusManager()._candidatePopup.visible") == "true";
}

// Kavor's window in front, focused on Xwayland (the pad): its title and frame.
std::optional<std::pair<std::string, Box>> kavorInFront(GnomeSession& gnome, const std::string& not_) {
  std::optional<std::pair<std::string, Box>> found;
  testing::waitUntil(
      [&] {
        auto windows = evalJson(gnome, windowsScript);
        if (!windows) return false;
        for (const auto& w : *windows) {
          const std::string title = w["title"];
          if (w["focused"].get<bool>() && w["onX"].get<bool>() && title.rfind("Kavor entry", 0) != 0 &&
              title != not_ && gnome.xFocus() == title) {
            found = {title, boxOf(w)};
            return true;
          }
        }
        return false;
      },
      30s);
  return found;
}

TEST(GnomeSceneAtScale2, PanelsStandAtTheCaretsAndTheWindowsOpenWholeOnTheCaretsMonitor) {
  if (auto why = GnomeSession::unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const char* needed : {"/usr/libexec/gsd-xsettings", "/usr/lib/x86_64-linux-gnu/girepository-1.0/IBus-1.0.typelib"}) {
    if (!std::filesystem::exists(needed)) GTEST_SKIP() << needed << " is not installed (scripts/setup installs it)";
  }
  GnomeSession::Screen screen;
  screen.monitors = {"2560x1600", "2560x1600"};
  screen.scale = 2;
  screen.xsettings = true;
  // GNOME Shell now and then hangs while it starts: a new session is tried once more.
  std::unique_ptr<testing::PrivateFolders> folders;
  std::unique_ptr<GnomeSession> session;
  std::string error;
  for (int attempt = 0; attempt < 2; ++attempt) {
    session.reset();
    folders = std::make_unique<testing::PrivateFolders>();
    session = std::make_unique<GnomeSession>(*folders);
    error = session->start(KAVOR_PROGRAM, screen);
    if (error.rfind("GNOME Shell did not get ready", 0) != 0) break;
  }
  GnomeSession& gnome = *session;
  ASSERT_EQ(error, "") << testing::slurp(gnome.shellLog);
  ASSERT_EQ(gnome.eval("global.display.get_monitor_scale(1)"), "2");
  auto geometry = evalJson(gnome, "(g => ({x: g.x, y: g.y, width: g.width, height: g.height}))"
                                  "(global.display.get_monitor_geometry(1))");
  ASSERT_TRUE(geometry);
  const Box second = boxOf(*geometry);
  constexpr int scale = 2;

  std::vector<Entry> entries;
  for (Client kind : {Client::waylandGtk3, Client::xwaylandGtk3, Client::waylandRelativeCaret}) {
    const std::string name = GnomeSession::name(kind);
    SCOPED_TRACE(name);
    Entry entry{kind, "Kavor entry " + std::to_string(entries.size() + 1), nullptr, nullptr};
    entry.process = gnome.client(kind, entry.title);
    ASSERT_TRUE(entry.process);
    entry.reports = std::make_unique<WindowReports>(*entry.process);
    WindowReports& w = *entry.reports;
    ASSERT_TRUE(w.until([&] { return w.last == "READY"; }, 30s)) << name << " got no focus";
    // On the second monitor.
    gnome.eval(windowOf(entry.title) + ".move_to_monitor(1)");
    ASSERT_TRUE(activate(gnome, entry));
    if (entries.empty()) {
      ASSERT_TRUE(serving(gnome, w)) << testing::slurp(gnome.shellLog);
    }
    const std::string word = testing::script("bagsi");
    typeInto(gnome, w, testing::kavorKeys("bagsi"));
    ASSERT_TRUE(w.until([&] { return w.preedit == word; }, 10s)) << w.preedit;

    std::optional<Box> caret, panel;
    if (kind != Client::waylandRelativeCaret) {
      // The caret as the client told it (the shell's text input for a Wayland client, the
      // IBus module for one on Xwayland), in the screen's pixels, and the panel beside it.
      const bool beside = testing::waitUntil([&] {
        caret = kind == Client::waylandGtk3 ? [&]() -> std::optional<Box> {
          auto c = evalJson(gnome, "Main.inputMethod._cursorRect || null");
          return c && !c->is_null() ? std::optional<Box>(boxOf(*c)) : std::nullopt;
        }() : caretIBusWasTold(gnome);
        panel = kavorPanel(gnome);
        return caret && panel && std::abs(panel->x - (caret->x - 5 * scale)) <= scale &&
               std::abs(panel->y - (caret->y + caret->height + 4 * scale)) <= scale;
      }, 20s);
      std::printf("%s: caret %s, panel %s\n", name.c_str(), caret ? caret->text().c_str() : "none",
                  panel ? panel->text().c_str() : "none");
      EXPECT_TRUE(beside) << "caret " << (caret ? caret->text() : "none") << ", panel "
                          << (panel ? panel->text() : "none");
      // Drawn at the scale: a candidate panel is at least 48 points high.
      ASSERT_TRUE(panel);
      EXPECT_GE(panel->height, 48 * scale);
      EXPECT_TRUE(second.holds(*panel));
      EXPECT_FALSE(shellListShown(gnome));
    } else {
      // GNOME Shell's own list, at the caret the client told relative to its window; no
      // panel of Kavor's.
      std::istringstream told;
      for (const auto& line : w.lines)
        if (line.rfind("CARET ", 0) == 0) told = std::istringstream(line.substr(6));
      Box relative;
      told >> relative.x >> relative.y >> relative.width >> relative.height;
      auto origin = evalJson(gnome, "(a => [a.x, a.y])(" + windowOf(entry.title) + ".get_compositor_private())");
      ASSERT_TRUE(origin);
      EXPECT_TRUE(testing::waitUntil([&] { return shellListShown(gnome); }, 10s)) << "GNOME's list is not shown";
      caret = caretIBusWasTold(gnome);
      ASSERT_TRUE(caret);
      std::printf("%s: caret %s relative to the window at %g,%g; GNOME's list at %s; Kavor's panel %s\n",
                  name.c_str(), relative.text().c_str(), (*origin)[0].get<double>(), (*origin)[1].get<double>(),
                  caret->text().c_str(), kavorPanel(gnome) ? kavorPanel(gnome)->text().c_str() : "not shown");
      EXPECT_EQ(caret->x, (*origin)[0].get<double>() + relative.x);
      EXPECT_EQ(caret->y, (*origin)[1].get<double>() + relative.y);
      EXPECT_FALSE(kavorPanel(gnome)) << "Kavor's panel shows too";
    }
    const auto shot = testing::buildFolder() / ("gnome-scale2-" + std::to_string(entries.size() + 1) + ".png");
    EXPECT_TRUE(gnome.shot(shot));
    std::printf("Screenshot: %s\n", shot.c_str());
    // The word ends.
    typeInto(gnome, w, " ");
    EXPECT_TRUE(w.until([&] { return w.preedit.empty(); }, 10s));
    entries.push_back(std::move(entry));
  }

  // The pointer on the first monitor, over the Xwayland entry moved there (Xwayland learns
  // where the pointer is only over its own windows).
  Entry& xwayland = entries[1];
  gnome.eval(windowOf(xwayland.title) + ".move_to_monitor(0)");
  auto frame = evalJson(gnome, "(r => ({x: r.x, y: r.y, width: r.width, height: r.height}))(" + windowOf(xwayland.title) +
                                   ".get_frame_rect())");
  ASSERT_TRUE(frame);
  const Box over = boxOf(*frame);
  ASSERT_LT(over.x + over.width, second.x);
  const int px = static_cast<int>(over.x + over.width / 2), py = static_cast<int>(over.y + over.height / 2);
  ASSERT_TRUE(gnome.move(px, py));
  EXPECT_TRUE(testing::waitUntil([&] {
    return gnome.xPointer().rfind("x:" + std::to_string(px) + " y:" + std::to_string(py) + " ", 0) == 0;
  }, 10s)) << gnome.xPointer();

  // The pad's shortcut in the Wayland entry, on the second monitor (GNOME's custom keybinding,
  // Ctrl+Alt+Space): the pad comes up whole on that monitor, centred there.
  Entry& first = entries[0];
  ASSERT_TRUE(activate(gnome, first));
  auto chord = [&](std::vector<std::string> modifiers, const std::string& key, auto shows) {
    gnome.down(modifiers);
    gnome.keys({key});
    const bool shown = shows();
    std::reverse(modifiers.begin(), modifiers.end());
    gnome.up(modifiers);
    return shown;
  };
  std::optional<std::pair<std::string, Box>> pad;
  ASSERT_TRUE(chord({"29", "56"}, "57", [&] { return (pad = kavorInFront(gnome, "")).has_value(); }))
      << "the pad did not come in front";
  std::printf("Pad: %s on the monitor at %s\n", pad->second.text().c_str(), second.text().c_str());
  EXPECT_TRUE(second.holds(pad->second)) << pad->second.text();
  EXPECT_NEAR(pad->second.x + pad->second.width / 2, second.x + second.width / 2, scale);
  const auto padShot = testing::buildFolder() / "gnome-scale2-pad.png";
  EXPECT_TRUE(gnome.shot(padShot));
  std::printf("Screenshot: %s\n", padShot.c_str());

  for (Entry& entry : entries) {
    entry.process->send("quit\n");
    entry.process->wait(10s);
  }
}

}  // namespace
}  // namespace kavor

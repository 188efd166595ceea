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

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "app_test_support.h"
#include "gnome/gnome_scene_support.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
using testing::activate;
using testing::Box;
using testing::boxOf;
using testing::Entry;
using testing::evalJson;
using testing::GnomeSession;
using testing::serving;
using testing::typeInto;
using testing::WindowReports;
using testing::windowOf;
using Client = GnomeSession::Client;

const std::string windowsScript =
    "global.get_window_actors().map(a => a.meta_window).map(w => { const r = w.get_frame_rect();"
    " return {title: w.get_title(), x: r.x, y: r.y, width: r.width, height: r.height, onX: w.get_client_type() == 1,"
    " unmanaged: w.is_override_redirect()}; })";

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

TEST(GnomeSceneAtScale2, PanelsStandAtTheCaretsAndTheWindowsOpenWholeOnTheCaretsMonitor) {
  if (auto why = GnomeSession::unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const char* needed : {"/usr/libexec/gsd-xsettings", "/usr/lib/x86_64-linux-gnu/girepository-1.0/IBus-1.0.typelib"}) {
    if (!std::filesystem::exists(needed)) GTEST_SKIP() << needed << " is not installed (scripts/setup installs it)";
  }
  GnomeSession::Screen screen;
  screen.monitors = {"2560x1600", "2560x1600"};
  screen.scale = 2;
  screen.xsettings = true;
  auto started = testing::startGnome(KAVOR_PROGRAM, screen);
  GnomeSession& gnome = *started.session;
  ASSERT_EQ(started.error, "") << testing::slurp(gnome.shellLog);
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
    Entry entry = testing::startEntry(gnome, kind, "Kavor entry " + std::to_string(entries.size() + 1));
    ASSERT_TRUE(entry.process);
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
    EXPECT_TRUE(
        testing::screenshot(gnome, "gnome-scale2-" + std::to_string(entries.size() + 1) + ".png", "Screenshot"));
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
  std::optional<testing::Front> pad;
  ASSERT_TRUE(testing::chord(gnome, {"29", "56"}, "57", [&] {
    return (pad = testing::comesInFront(gnome, "")).has_value();
  })) << "the pad did not come in front";
  std::printf("Pad: %s on the monitor at %s\n", pad->frame.text().c_str(), second.text().c_str());
  EXPECT_TRUE(second.holds(pad->frame)) << pad->frame.text();
  EXPECT_NEAR(pad->frame.x + pad->frame.width / 2, second.x + second.width / 2, scale);
  EXPECT_TRUE(testing::screenshot(gnome, "gnome-scale2-pad.png", "Screenshot"));

  testing::quitEntries(entries);
}

}  // namespace
}  // namespace kavor

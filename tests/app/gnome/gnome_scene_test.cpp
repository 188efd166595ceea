// Kavor on GNOME, Debian 12's default desktop: GNOME Shell on Wayland with Xwayland, headless,
// Kavor its only input source, the keys from mutter's remote-desktop keyboard. One session for
// every kind of client: Wayland GTK 3 and GTK 4 entries on GNOME's own text-input route (no
// input-method module, as Debian sets GNOME up), and on Xwayland a GTK 3 entry through the IBus
// GTK module, a Qt 5 entry through the IBus Qt module and a GTK 3 entry through XIM.
//
// For each: the demo's words arrive as under X11 (one deletion and one commit per key on the
// text-input route), and the client keeps the focus. Then the candidate panel: an unmanaged X
// window beside the caret, GNOME's own candidate list not shown, a screenshot; and a word left
// composing in one Wayland client stays there when another takes the focus.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "app_test_support.h"
#include "gnome/gnome_session.h"
#include "platform/input/evdev_keys.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
using testing::GnomeSession;
using testing::WindowReports;
using Client = GnomeSession::Client;

// One client of the scene with its reports.
struct Entry {
  Client kind;
  std::string title;
  std::unique_ptr<testing::ChildProcess> process;
  std::unique_ptr<WindowReports> reports;
};

std::string evdev(char c) { return std::to_string(*EvdevKeys::evdevKeyCode(testing::usKey(c))); }

std::string focusedTitle(GnomeSession& gnome) {
  auto title = gnome.eval("global.display.focus_window ? global.display.focus_window.get_title() : ''");
  return title ? nlohmann::json::parse(*title).get<std::string>() : "";
}

// Gives the entry's window the focus, and waits until keys reach Kavor through it: the entry
// has the focus, and a Wayland client has its text input enabled in the shell.
bool activate(GnomeSession& gnome, Entry& entry) {
  gnome.eval("global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() == '" + entry.title +
             "').activate(global.get_current_time())");
  WindowReports& w = *entry.reports;
  auto focused = [&] {
    for (auto line = w.lines.rbegin(); line != w.lines.rend(); ++line) {
      if (line->rfind("FOCUS ", 0) == 0 || *line == "READY") return *line != "FOCUS out";
    }
    return false;
  };
  const bool wayland = entry.kind == Client::waylandGtk3 || entry.kind == Client::waylandGtk4;
  return testing::waitUntil(
             [&] {
               return focusedTitle(gnome) == entry.title &&
                      (!wayland || gnome.eval("Main.inputMethod.currentFocus != null") == "true");
             },
             10s) &&
         (focused() || w.until(focused, 10s));
}

// Types US keys one at a time, as a person does: the next key goes once the client shows what
// the last one did, a letter in the word being typed, a space the word put in. (A Wayland
// client takes a key's edits in one go, when the compositor says they are done, and two keys'
// edits in one go would lose all but the last; through XIM a commit that comes after the next
// key's preedit began is lost.)
void typeInto(GnomeSession& gnome, WindowReports& w, const std::string& keys) {
  for (char c : keys) {
    const std::string text = w.text;
    const std::string preedit = w.preedit;
    gnome.keys({evdev(c)});
    if (c == ' ') {
      w.until([&] { return w.text != text && w.preedit.empty(); }, 5s);
    } else {
      w.until([&] { return w.preedit != preedit; }, 5s);
    }
  }
}

// Kavor serves the focused client once a probe letter comes back as its preedit; until the
// daemon has started it, the letter lands in the entry and is taken away again.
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

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};

TEST(GnomeScene, KavorTypesIntoEveryKindOfClientWithItsPanelAtTheCaretAndKeepsEachWordInItsClient) {
  if (auto why = GnomeSession::unavailable(); !why.empty()) GTEST_SKIP() << why;
  testing::PrivateFolders folders;
  GnomeSession gnome(folders);
  const std::string error = gnome.start(KAVOR_PROGRAM);
  ASSERT_EQ(error, "") << testing::slurp(gnome.shellLog);

  const std::string sentence = "minu ger tU sara ";
  const std::string keys = testing::kavorKeys(sentence);
  // What the X11 scene's GTK entry ends with; a client that reports no text (XIM) gets no
  // suffix joined to the word before it, as under X11.
  const std::string joined = testing::script("minu ger-tU sar-a ");
  const std::string withoutText = testing::script("minu ger tU sar-a ");

  std::vector<Entry> entries;
  std::string summary;
  for (Client kind : {Client::waylandGtk3, Client::waylandGtk4, Client::xwaylandGtk3, Client::xwaylandQt,
                      Client::xwaylandXim}) {
    const std::string name = GnomeSession::name(kind);
    SCOPED_TRACE(name);
    Entry entry{kind, "Kavor entry " + std::to_string(entries.size() + 1), nullptr, nullptr};
    entry.process = gnome.client(kind, entry.title);
    if (!entry.process) {
      summary += name + ": not run (Qt's Python bindings, python3-pyqt5, are not installed)\n";
      continue;
    }
    entry.reports = std::make_unique<WindowReports>(*entry.process);
    WindowReports& w = *entry.reports;
    ASSERT_TRUE(w.until([&] { return w.last == "READY"; }, 30s)) << name << " got no focus";
    ASSERT_TRUE(activate(gnome, entry));
    if (entries.empty()) {
      ASSERT_TRUE(serving(gnome, w)) << "Kavor never served the first client; the session's log:\n"
                                     << testing::slurp(gnome.shellLog);
    }
    const size_t linesBefore = w.lines.size();
    typeInto(gnome, w, keys);
    const std::string& expected = kind == Client::xwaylandXim ? withoutText : joined;
    w.until([&] { return w.text == expected && w.preedit.empty(); }, 10s);
    EXPECT_EQ(w.text, expected) << [&] {
      std::string all;
      for (size_t i = linesBefore; i < w.lines.size(); ++i) all += w.lines[i] + "\n";
      return "what the client reported:\n" + all;
    }();
    // The client kept the keyboard all along: no Kavor window took it.
    for (size_t i = linesBefore; i < w.lines.size(); ++i) EXPECT_NE(w.lines[i], "FOCUS out") << "after line " << i;
    EXPECT_EQ(focusedTitle(gnome), entry.title);
    summary += name + ": typed \"" + keys + "\" (" + sentence + "), arrived \"" + w.text + "\"" +
               (w.text == expected ? "" : " instead of \"" + expected + "\"") + "\n";
    entries.push_back(std::move(entry));
  }
  std::printf("GNOME scene, per client kind:\n%s", summary.c_str());
  ASSERT_GE(entries.size(), 2u);

  // The candidate panel of a word left composing in the Wayland GTK 3 entry: an unmanaged
  // window on Xwayland, beside the caret the shell last told IBus, the entry still focused.
  Entry& first = entries[0];
  WindowReports& w = *first.reports;
  ASSERT_TRUE(activate(gnome, first));
  const std::string word = testing::script("bagsi");
  typeInto(gnome, w, testing::kavorKeys("bagsi"));
  ASSERT_TRUE(w.until([&] { return w.preedit == word; }, 10s));
  Box panel, caret;
  bool unmanaged = false;
  const bool beside = testing::waitUntil(
      [&] {
        // The caret as the shell last told IBus, and every window of Kavor's (not an entry of
        // the scene, not the shell's own).
        auto found = gnome.eval(
            "JSON.stringify({caret: Main.inputMethod._cursorRect || null, windows: global.get_window_actors()"
            ".map(a => a.meta_window).filter(w => !w.get_title().startsWith('Kavor entry') &&"
            " w.get_title() != 'gnome-shell').map(w => { const r = w.get_frame_rect(); return {x: r.x, y: r.y,"
            " width: r.width, height: r.height, onX: w.get_client_type() == 1,"
            " unmanaged: w.is_override_redirect()}; })})");
        if (!found) return false;
        const auto scene = nlohmann::json::parse(nlohmann::json::parse(*found).get<std::string>());
        if (scene["caret"].is_null()) return false;
        caret = {scene["caret"]["x"], scene["caret"]["y"], scene["caret"]["width"], scene["caret"]["height"]};
        for (const auto& window : scene["windows"]) {
          panel = {window["x"], window["y"], window["width"], window["height"]};
          unmanaged = window["onX"].get<bool>() && window["unmanaged"].get<bool>();
          // Its columns start 5 points right of its edge, at the caret; it stands 4 points
          // below the caret's line.
          if (std::abs(panel.x - (caret.x - 5)) <= 1 && std::abs(panel.y - (caret.y + caret.height + 4)) <= 1) {
            return true;
          }
        }
        return false;
      },
      20s);
  EXPECT_TRUE(beside) << "panel at " << panel.x << "," << panel.y << "; caret at " << caret.x << "," << caret.y
                      << " height " << caret.height;
  EXPECT_TRUE(unmanaged);
  EXPECT_EQ(focusedTitle(gnome), first.title);
  // GNOME Shell's own candidate list is not drawn beside it.
  EXPECT_EQ(gnome.eval("imports.misc.ibusManager.getIBusManager()._candidatePopup.visible"), "false");
  const auto screenshot = testing::buildFolder() / "gnome-wayland-scene.png";
  EXPECT_TRUE(gnome.shot(screenshot));
  std::printf("Screenshot of the GNOME session with the candidate panel: %s\n", screenshot.c_str());

  // Another Wayland client takes the focus: the word being typed is put in where it was typed,
  // and nothing of it reaches the other client, which then types its own: a word that a digit
  // ends, the word and the digit both put in in one key.
  Entry& second = entries[1];
  WindowReports& o = *second.reports;
  const std::string otherBefore = o.text;
  ASSERT_TRUE(activate(gnome, second));
  EXPECT_TRUE(w.until([&] { return w.text == joined + word && w.preedit.empty(); }, 10s)) << w.text;
  typeInto(gnome, o, testing::kavorKeys("bagsi") + "1");
  const std::string digitEnded = otherBefore + word + "\u1811";
  EXPECT_TRUE(o.until([&] { return o.text == digitEnded && o.preedit.empty(); }, 10s)) << o.text;
  EXPECT_EQ(w.text, joined + word);

  // The same from a program on Xwayland (the IBus GTK module) to a Wayland one.
  if (entries.size() >= 3 && entries[2].kind == Client::xwaylandGtk3) {
    Entry& third = entries[2];
    WindowReports& x = *third.reports;
    const std::string before = x.text;
    ASSERT_TRUE(activate(gnome, third));
    typeInto(gnome, x, testing::kavorKeys("ger"));
    ASSERT_TRUE(x.until([&] { return x.preedit == testing::script("ger"); }, 10s));
    ASSERT_TRUE(activate(gnome, first));
    EXPECT_TRUE(x.until([&] { return x.text == before + testing::script("ger") && x.preedit.empty(); }, 10s)) << x.text;
    typeInto(gnome, w, " ");
    EXPECT_EQ(w.text, joined + word + " ");
  }

  for (Entry& entry : entries) {
    entry.process->send("quit\n");
    entry.process->wait(10s);
  }
}

}  // namespace
}  // namespace kavor

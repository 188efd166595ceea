/*
 * Drives a GNOME session for the scene tests: starts it, opens entry windows, types into them and
 * finds where windows stand. Keys go in through the session, and their effect is read back from
 * two sides: the lines an entry reports about its text, preedit and focus, and scripts evaluated
 * inside GNOME Shell, whose answers come back as JSON. Nearly every step waits for its visible
 * effect with a time limit, since shell, input method and client run as separate processes. An
 * entry has to be started and activated before keys are typed into it.
 */
#include "gnome/gnome_scene_support.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app_test_support.h"
#include "platform/input/evdev_keys.h"

namespace kavor::testing {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Client = GnomeSession::Client;

namespace {

// One probe: the letter a typed and taken away again with BackSpace.
struct Probe {
  bool answered;  // Kavor's letter came back as the word being typed
  bool cleared;   // the entry then held what it held before
};

Probe probe(GnomeSession& gnome, WindowReports& w) {
  const std::string before = w.text;
  gnome.keys({evdev('a')});
  // Ends on either outcome: a preedit means the input method took the key, changed text means the
  // plain letter went in. On a timeout neither holds and answered becomes false.
  w.until([&] { return !w.preedit.empty() || w.text != before; }, 2s);
  const bool answered = w.preedit == "\u1820";
  // Sent whatever the outcome, since the letter has to go from the preedit or from the text alike.
  gnome.keys({"14"});  // BackSpace
  const bool cleared = w.until([&] { return w.preedit.empty() && w.text == before; }, 10s);
  return {answered, cleared};
}

}  // namespace

StartedGnome startGnome(const std::string& program, const GnomeSession::Screen& screen) {
  StartedGnome started;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The old session goes before its folders are replaced, as it was built on them.
    started.session.reset();
    started.folders = std::make_unique<PrivateFolders>();
    started.session = std::make_unique<GnomeSession>(*started.folders);
    started.error = started.session->start(program, screen);
    // Only this failure earns the second attempt; success or another error leaves at once. The
    // caller must check error, which keeps the last attempt's result.
    if (started.error.rfind("GNOME Shell did not get ready", 0) != 0) break;
    std::printf("%s; starting a new session\n", started.error.c_str());
  }
  return started;
}

std::string evdev(char c) { return std::to_string(*EvdevKeys::evdevKeyCode(usKey(c))); }

Entry startEntry(GnomeSession& gnome, Client kind, const std::string& title) {
  Entry entry{kind, title, gnome.client(kind, title), nullptr};
  // Without a process, reports stays null, so callers test process first.
  if (entry.process) entry.reports = std::make_unique<WindowReports>(*entry.process);
  return entry;
}

void quitEntries(std::vector<Entry>& entries) {
  for (Entry& entry : entries) {
    entry.process->send("quit\n");
    entry.process->wait(10s);
  }
}

std::string windowOf(const std::string& title) {
  // The title is pasted between single quotes, so it must not contain one.
  return "global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() == '" + title + "')";
}

std::string focusedTitle(GnomeSession& gnome) {
  auto title = gnome.eval("global.display.focus_window ? global.display.focus_window.get_title() : ''");
  return title ? json::parse(*title).get<std::string>() : "";
}

bool focusedIn(WindowReports& w) {
  // Read from the newest line back: the latest focus line decides, and READY counts as having the
  // focus.
  for (auto line = w.lines.rbegin(); line != w.lines.rend(); ++line) {
    if (line->rfind("FOCUS ", 0) == 0 || *line == "READY") return *line != "FOCUS out";
  }
  return false;
}

bool activate(GnomeSession& gnome, Entry& entry) {
  gnome.eval(windowOf(entry.title) + ".activate(global.get_current_time())");
  WindowReports& w = *entry.reports;
  // Just these two kinds also wait for the shell's input method to have a focus; the others are
  // judged by window focus and their own report.
  const bool wayland = entry.kind == Client::waylandGtk3 || entry.kind == Client::waylandGtk4;
  return waitUntil(
             [&] {
               return focusedTitle(gnome) == entry.title &&
                      (!wayland || gnome.eval("Main.inputMethod.currentFocus != null") == "true");
             },
             10s) &&
         (focusedIn(w) || w.until([&] { return focusedIn(w); }, 10s));
}

void typeInto(GnomeSession& gnome, WindowReports& w, const std::string& keys) {
  for (char c : keys) {
    const std::string text = w.text;
    const std::string preedit = w.preedit;
    gnome.keys({evdev(c)});
    if (c == ' ') {
      // A space ends the word, so the text must change and the preedit empty; any other key need
      // only change the preedit. A timeout is not reported here, so callers check the result
      // themselves.
      w.until([&] { return w.text != text && w.preedit.empty(); }, 5s);
    } else {
      w.until([&] { return w.preedit != preedit; }, 5s);
    }
  }
}

bool answers(GnomeSession& gnome, WindowReports& w) { return probe(gnome, w).answered; }

bool serving(GnomeSession& gnome, WindowReports& w) {
  for (int attempt = 0; attempt < 60; ++attempt) {
    const Probe p = probe(gnome, w);
    // A letter left behind would mix with the next probe, so trying stops here.
    if (!p.cleared) return false;
    if (p.answered) return true;
  }
  return false;
}

bool chord(GnomeSession& gnome, std::vector<std::string> modifiers, const std::string& key,
           const std::function<bool()>& shows) {
  gnome.down(modifiers);
  gnome.keys({key});
  // Runs while the modifiers are still down; they are released afterwards whatever it returns,
  // last pressed first: 29, 56 down, then 56, 29 up.
  const bool shown = shows();
  std::reverse(modifiers.begin(), modifiers.end());
  gnome.up(modifiers);
  return shown;
}

bool screenshot(GnomeSession& gnome, const std::string& name, const std::string& what) {
  const auto file = buildFolder() / name;
  const bool written = gnome.shot(file);
  std::printf("%s: %s\n", what.c_str(), file.c_str());
  return written;
}

std::string Box::text() const {
  std::ostringstream out;
  out << x << "," << y << " " << width << "x" << height;
  return out.str();
}

bool Box::holds(const Box& b) const {
  // Shared edges count as inside: 0,0 100x100 holds 50,50 50x50, as 100 <= 100.
  return b.x >= x && b.y >= y && b.x + b.width <= x + width && b.y + b.height <= y + height;
}

Box boxOf(const json& j) {
  return {j["x"].get<double>(), j["y"].get<double>(), j["width"].get<double>(), j["height"].get<double>()};
}

std::optional<json> evalJson(GnomeSession& gnome, const std::string& script) {
  auto result = gnome.eval("JSON.stringify(" + script + ")");
  if (!result) return std::nullopt;
  // Parsed twice: the shell's answer is itself a JSON string, and that string holds the JSON made
  // by stringify. A script yielding null gives a JSON null, distinct from the nullopt of a failed
  // eval.
  return json::parse(json::parse(*result).get<std::string>());
}

std::optional<Front> kavorWindowInFront(GnomeSession& gnome) {
  // Client type 1 is an X11 window; the tests' own entries can be such windows too, so they are
  // told apart by title.
  auto front = evalJson(gnome,
                        "(w => w && w.get_client_type() == 1 && !w.get_title().startsWith('Kavor entry') ?"
                        " (r => ({title: w.get_title(), x: r.x, y: r.y, width: r.width, height: r.height}))"
                        "(w.get_frame_rect()) : null)(global.display.focus_window)");
  if (!front || front->is_null()) return std::nullopt;
  return Front{(*front)["title"].get<std::string>(), boxOf(*front)};
}

std::string kavorInFront(GnomeSession& gnome) {
  auto front = kavorWindowInFront(gnome);
  return front ? front->title : "";
}

std::optional<Front> comesInFront(GnomeSession& gnome, const std::string& not_) {
  std::optional<Front> found;
  auto inFront = [&] {
    found = kavorWindowInFront(gnome);
    return found && found->title != not_ && gnome.xFocus() == found->title;
  };
  if (!waitUntil(inFront, 30s)) return std::nullopt;
  const std::string title = found->title;
  // A second look must find the same title, so a window that had the focus only in passing is not
  // returned; the frame is the one from this look.
  if (!inFront() || found->title != title) return std::nullopt;
  return found;
}

}  // namespace kavor::testing

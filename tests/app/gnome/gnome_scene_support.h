#pragma once
// What the GNOME scenes share: the session started (once more when GNOME Shell hangs as it
// starts), the entry windows they type into with Kavor and how keys reach them, the shell's
// answers as JSON, and the windows of Kavor's that come in front.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_scene.h"
#include "gnome/gnome_session.h"

namespace kavor::testing {

// A GNOME session with Kavor (`program`), in private folders of its own. GNOME Shell now and
// then hangs while it starts, before anything of Kavor's runs in it: a session that never gets
// ready is ended and a new one, in new folders, is tried once more.
struct StartedGnome {
  std::unique_ptr<PrivateFolders> folders;
  std::unique_ptr<GnomeSession> session;  // ended before its folders
  std::string error;                      // what went wrong, or empty
};
StartedGnome startGnome(const std::string& program, const GnomeSession::Screen& screen = GnomeSession::Screen{});

// A key of the US layout by its evdev code, as GnomeSession::keys takes it.
std::string evdev(char c);

// One entry window of a scene with its reports.
struct Entry {
  GnomeSession::Client kind;
  std::string title;
  std::unique_ptr<ChildProcess> process;
  std::unique_ptr<WindowReports> reports;
};
// Starts an entry window of that kind and title, its reports read; its process is null when
// the kind cannot run here (GnomeSession::client).
Entry startEntry(GnomeSession& gnome, GnomeSession::Client kind, const std::string& title);
// Asks every entry to quit and waits for each.
void quitEntries(std::vector<Entry>& entries);

// The shell's script that finds the window of that title.
std::string windowOf(const std::string& title);
// The title of the window the shell has focused, or empty.
std::string focusedTitle(GnomeSession& gnome);
// Whether the entry's last word on its focus says it has it (READY, or FOCUS in).
bool focusedIn(WindowReports& w);
// Gives the entry's window the focus, and waits until keys reach Kavor through it: the entry
// has the focus, and a Wayland GTK client has its text input enabled in the shell.
bool activate(GnomeSession& gnome, Entry& entry);
// Types US keys one at a time, as a person does: the next key goes once the client shows what
// the last one did, a letter in the word being typed, a space the word put in. (A Wayland
// client takes a key's edits in one go, when the compositor says they are done, and two keys'
// edits in one go would lose all but the last; through XIM a commit that comes after the next
// key's preedit began is lost.)
void typeInto(GnomeSession& gnome, WindowReports& w, const std::string& keys);
// Whether a probe letter comes back from Kavor as the word being typed (then taken away
// again): while no engine of Kavor's serves the client, the key reaches it as typed.
bool answers(GnomeSession& gnome, WindowReports& w);
// Kavor serves the focused client once a probe letter comes back as its preedit; until the
// daemon has started it, the letter lands in the entry and is taken away again. False when no
// probe was answered, or when one would not go again.
bool serving(GnomeSession& gnome, WindowReports& w);
// A chord as a person types it: the modifiers held until what the key does `shows`, which
// answers whether it showed.
bool chord(GnomeSession& gnome, std::vector<std::string> modifiers, const std::string& key,
           const std::function<bool()>& shows);

// A screenshot of the whole screen, written to the build folder as `name`; prints where it went
// after `what` ("Screenshot of ...").
bool screenshot(GnomeSession& gnome, const std::string& name, const std::string& what);

// A rectangle of the screen, in the shell's coordinates.
struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  std::string text() const;
  bool holds(const Box& b) const;
};
// The box of a JSON object with x, y, width and height.
Box boxOf(const nlohmann::json& j);
// The shell's Eval of a script whose result is JSON; none when it failed.
std::optional<nlohmann::json> evalJson(GnomeSession& gnome, const std::string& script);

// A window of Kavor's in front: its title and frame.
struct Front {
  std::string title;
  Box frame;
};
// The focused window when it is one of Kavor's (on Xwayland, not an entry of the scene).
std::optional<Front> kavorWindowInFront(GnomeSession& gnome);
// Its title, or empty.
std::string kavorInFront(GnomeSession& gnome);
// Waits (30 s at the most) until a window of Kavor's other than `not_` is in front and has
// Xwayland's keyboard, and is so still when looked at again; none when none came.
std::optional<Front> comesInFront(GnomeSession& gnome, const std::string& not_);

}  // namespace kavor::testing

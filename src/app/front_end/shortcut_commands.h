#pragma once
// The shortcuts as commands: `Kavor --command pad` (or "picture", "second-picture") tells the
// running program to do what the shortcut does, as a desktop keybinding runs it where no grab
// of ours reaches the programs (GNOME on Wayland writes such keybindings; any desktop's own
// shortcut settings can run the command too). The running program listens on the socket
// "commands.sock" in the per-user runtime folder (platform/ipc); a connection brings one word
// and a line feed, and gets "ok" or "unknown" back. Only programs of the same user are heard
// (SO_PEERCRED), as by the services. What peers can make the program hold is bounded: 8
// connections at once (a new one ends the oldest), one while fewer than 32 descriptors are
// left, 2 s to send the line. A process out of descriptors ends the connections it holds for a
// new one, or takes the waiting one with a spare descriptor and ends it, and looks at the
// socket again 0.1 s later when even that fails, never at once.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/front_end/hot_keys.h"

namespace kavor::ShortcutCommands {

// Starts serving the commands on the main loop: each word names a role, whose shortcut's action
// `run` does. The socket is the endpoint's own unless one is given (tests). False when there is
// nowhere to listen.
bool listen(std::function<void(HotKeys::Role)> run, const std::optional<std::filesystem::path>& socket = std::nullopt);
// Stops serving and removes the socket (the program's end; tests).
void stop();

// The command line's side: sends the word to the running program and waits for its answer (at
// most 5 s). 0 when it was taken; otherwise the reason in `error` and a non-zero status.
int send(const std::string& word, std::string& error,
         const std::optional<std::filesystem::path>& socket = std::nullopt);

}  // namespace kavor::ShortcutCommands

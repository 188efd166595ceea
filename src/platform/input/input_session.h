#pragma once
// One input session per input context of the input-method server: what the server's edge
// hands to the application for each client. The application answers with its input
// controller; the edge owns the client (a PreeditClient) that the session writes into.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/key_event.h"
#include "platform/input/preedit_client.h"

namespace kavor {

// One entry of the input menu.
struct MenuItem {
  enum class Kind : uint8_t { command, toggle, separator };
  Kind kind = Kind::command;
  std::string key;    // the command's name, given back when it is chosen
  std::string title;
  bool on = false;    // toggles only
  std::string shortcut;  // the key equivalent's text, shown beside the title; may be empty
};

class InputSession {
 public:
  virtual ~InputSession() = default;

  // A key-down (releases and modifier keys never arrive); true when it was used.
  virtual bool keyDown(const KeyEvent& event) = 0;
  // The client gained focus with this engine (activation) or lost it (deactivation).
  virtual void focusIn() = 0;
  virtual void focusOut() = 0;
  // The client told where its caret is now (it tells after it drew what the session sent).
  virtual void caretMoved() {}
  // The client asks to end the composition (a click, a caret move, a focus change).
  virtual void reset() = 0;
  // The engine was switched off for the client: the composition ends.
  virtual void disable() = 0;
  // The menu as it stands now.
  virtual std::vector<MenuItem> menu() = 0;
  // A menu entry was chosen.
  virtual void choose(const std::string& key) = 0;
  // The client's text is a password or PIN.
  virtual void setSecure(bool secure) = 0;
  // The server's own candidate list (where it stands for the candidate panel): a click on
  // the candidate at `index` of the list last shown picks it, and its paging and cursor
  // buttons move the highlight by `steps` candidates (negative: back), as the composer's own
  // keys move it.
  virtual void pickCandidate(size_t index) = 0;
  virtual void moveHighlight(int steps) = 0;
};

// Makes the session of a new input context: the engine's name (one per input mode), the
// client it writes into, and a call that shows the menu again when it changed.
using SessionMaker = std::function<std::unique_ptr<InputSession>(const std::string& engine, PreeditClient& client,
                                                                 std::function<void()> menuChanged)>;

}  // namespace kavor

#pragma once
// The running program's links between the input controller and the rest of the desktop:
// the hot keys (the pad key from start-up on, the picture keys while a client has the input
// method active), the pad-key notice and menu text, and the alerts of the input menu run
// through the window layer. Everything here runs on the main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/placement.h"
#include "platform/desktop/gnome_keybindings.h"

namespace kavor {

class KavorInputController;
class PreeditClient;

namespace FrontEndServices {

// Sets the hot keys' hooks and the services' defaults that depend on them. Called once at
// start-up, before the pad key is applied.
void install();

// The desktop's hot-key layer: GNOME's custom keybindings running `program --command …` in a
// GNOME session on Wayland (where no X grab reaches Wayland programs) when their schemas are
// installed; passive grabs on the X display everywhere else (none without an X11 session).
std::shared_ptr<HotKeyLayer> hotKeyLayer(const std::string& program);
// What GNOME's keybindings of the shortcuts show and run: their titles in the interface
// language, the command of `program`, the accelerators; the settings backend and the keyboard
// are left to the caller.
GnomeKeybindings::Options gnomeKeybindings(const std::string& program);

// The picture keys follow the controller whose client has the input method active; null
// removes them.
void setPictureKeysController(KavorInputController* controller);
KavorInputController* pictureKeysController();

// The notice that the pad key could not be registered, once after each such registration.
std::optional<std::string> padKeyNotice();

// The shared candidate panel on behalf of one input session (`owner`, any address that
// stands for it). The panel follows the owner's caret: the input-method server tells the
// caret after the text it drew, so the panel shown at a key is moved again when the caret's
// report arrives. `client`, when given and when it uses the server's own list, gets the
// candidates there instead of the panel.
void showCandidates(const void* owner, const std::vector<std::string>& texts, std::optional<size_t> highlighted,
                    const Placement::Anchor& anchor, std::optional<int64_t> level, std::function<void(size_t)> pick,
                    PreeditClient* client);
// The owner's caret moved: a panel it shows goes beside the new caret.
void followCaret(const void* owner, const Placement::Anchor& anchor);
void hideCandidates(const void* owner, PreeditClient* client);
// The owner is gone: the panel no longer follows it.
void forget(const void* owner);

// A line for the test that started the program, appended to the file KAVOR_TEST_REPORT;
// nothing when it is not set.
void reportToTest(const std::string& line);
bool reportsToTest();

}  // namespace FrontEndServices

}  // namespace kavor

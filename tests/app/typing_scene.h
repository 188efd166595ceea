#pragma once
// The typing scene a person would trust, shared by the end-to-end test and the demo of
// scripts/run: Xvfb, a private ibus-daemon, Kavor registered and selected, a GTK 3 window with
// a text entry, xdotool typing on the kavor layout, the entry's text read back from the window
// and a screenshot of the window. Every process is a child of the caller, ended by its id.
#include <filesystem>
#include <string>
#include <vector>

namespace kavor::testing {

struct TypingScene {
  std::string program;        // Kavor.app/Contents/MacOS/Kavor
  std::string window;         // the GTK 3 test window
  std::string keys;           // what xdotool types (US key names)
  std::string expected;       // the entry's text to wait for
  std::string thenKeys;       // typed after that, left showing as the preedit
  std::string thenPreedit;    // the preedit to wait for
  std::filesystem::path shot; // the screenshot's file
  // With the panels: after the preedit, the candidate panel is awaited and a screenshot of
  // the whole screen written here; a click on its second column picks that candidate; then
  // a second window takes the focus and the pad key is pressed.
  std::filesystem::path screenShot;

  struct Box {
    int x = 0, y = 0, width = 0, height = 0;  // X screen coordinates, y down
  };

  struct Result {
    bool ok = false;
    std::string error;  // what went wrong, when not ok
    std::string text;   // the entry's text at the end
    std::string preedit;
    // With the panels:
    std::vector<std::string> candidates;  // what the panel showed
    Box panel;                            // where it showed
    Box entry;                            // the entry on the screen
    Box caret;                            // the entry's caret as it tells the input method
    bool besideCaret = false;             // the panel came to stand beside that caret
    std::string picked;                   // the entry's text after the click
    std::vector<std::string> afterPick;   // what the panel showed after the pick
    bool padKey = false;                  // the pad key reached the application
  };
  Result run() const;
};

}  // namespace kavor::testing

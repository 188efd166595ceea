#pragma once
// The typing scene a person would trust, shared by the end-to-end test and the demo of
// scripts/run: Xvfb, a private ibus-daemon, Kavor registered and selected, a GTK 3 window with
// a text entry, xdotool typing on the kavor layout, the entry's text read back from the window
// and a screenshot of the window. Every process is a child of the caller, ended by its id.
#include <filesystem>
#include <string>

namespace kavor::testing {

struct TypingScene {
  std::string program;        // Kavor.app/Contents/MacOS/Kavor
  std::string window;         // the GTK 3 test window
  std::string keys;           // what xdotool types (US key names)
  std::string expected;       // the entry's text to wait for
  std::string thenKeys;       // typed after that, left showing as the preedit
  std::string thenPreedit;    // the preedit to wait for
  std::filesystem::path shot; // the screenshot's file

  struct Result {
    bool ok = false;
    std::string error;  // what went wrong, when not ok
    std::string text;   // the entry's text at the end
    std::string preedit;
  };
  Result run() const;
};

}  // namespace kavor::testing

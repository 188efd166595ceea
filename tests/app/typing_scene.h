#pragma once
// The typing scene a person would trust, shared by the end-to-end tests and the demo of
// scripts/run: Xvfb, a private ibus-daemon, Kavor registered and selected, a GTK 3 window with
// a text entry, xdotool typing on the kavor layout, the entry's text read back from the window
// and a screenshot of the window. The candidate panel is measured where the X server has it,
// against the caret the entry tells the input method, both in the screen's device pixels, at
// the scale the desktop draws at. Every process is a child of the caller, ended by its id.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/geometry.h"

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
  // The scale the desktop draws at: 1, or 2 on a screen of twice the pixels (2048x1536), told
  // by GDK_SCALE to every program, or by an XSETTINGS manager (mutter and gsd-xsettings, as
  // GNOME on Xorg runs them; gsd-xsettings starts once Kavor runs, so Kavor follows a change
  // of scale while it runs).
  enum class Scaling { none, environment, settingsDaemon };
  Scaling scaling = Scaling::none;
  // The last part with the panels: a second window takes the focus, the pad key is pressed.
  bool padKey = true;

  struct Box {
    int x = 0, y = 0, width = 0, height = 0;  // X screen coordinates (device pixels), y down
  };

  struct Result {
    bool ok = false;
    std::string error;  // what went wrong, when not ok
    std::string text;   // the entry's text at the end
    std::string preedit;
    // With the panels:
    int scale = 1;                        // the scale the window was drawn at
    std::vector<std::string> candidates;  // what the panel showed
    Box panel;                            // where it showed, as the X server has it
    Size drawn;                           // its size as Kavor drew it, in points
    Box entry;                            // the entry on the screen
    Box caret;                            // the entry's caret as it tells the input method
    bool besideCaret = false;             // the panel came to stand beside that caret
    std::string picked;                   // the entry's text after the click
    std::vector<std::string> afterPick;   // what the panel showed after the pick
    bool padKey = false;                  // the pad key reached the application
  };
  Result run() const;
};

class DesktopScene;

// The scale the test window draws at now; 0 when it did not say.
int windowScale(DesktopScene& desktop);
// The caret the test window's entry tells the input method, in the screen's device pixels;
// with `entry`, the entry's frame there as well. None when the window did not say.
std::optional<TypingScene::Box> entryCaret(DesktopScene& desktop, TypingScene::Box* entry = nullptr);
// The candidate panel where the X server has it: the override-redirect window as large as
// the panel Kavor drew (`drawn`, in points) at that scale.
std::optional<TypingScene::Box> candidatePanelOnScreen(const std::map<std::string, std::string>& env, const Size& drawn,
                                                       int scale);
// Whether the panel stands against the caret as it does at scale 1, at that scale: its
// columns' 5-point margin left of the caret, 4 points below the caret's line.
bool besideTheCaret(const TypingScene::Box& panel, const TypingScene::Box& caret, int scale);

}  // namespace kavor::testing

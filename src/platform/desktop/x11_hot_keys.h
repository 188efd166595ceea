#pragma once
// System-wide hot keys on X11: passive grabs of each combination on the root window, taken
// also with Caps Lock and Num Lock held (a grab matches the modifier state exactly). A grab
// another client already holds fails with BadAccess, which is reported as "exists". The
// layer keeps its own connection to the display; the GLib main loop watches it and hands
// each press to the installed handler. On Wayland (no X display) every registration fails.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/input/hot_key_layer.h"

typedef struct _XDisplay Display;

namespace kavor {

class X11HotKeyLayer final : public HotKeyLayer {
 public:
  // Connects to the display of that name (none: $DISPLAY, and nothing in a Wayland
  // session). Without a display every registration answers "exists".
  explicit X11HotKeyLayer(const char* displayName = nullptr);
  ~X11HotKeyLayer() override;
  X11HotKeyLayer(const X11HotKeyLayer&) = delete;
  X11HotKeyLayer& operator=(const X11HotKeyLayer&) = delete;

  void installHandler(std::function<void(uint32_t identifier)> handler) override;
  Result registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t signature, uint32_t identifier) override;
  void unregisterHotKey(Reference reference) override;
  // Read from the display's modifier mapping: the right Alt key's modifier is the left one's.
  bool rightAltIsAlt() const override;
  Reach reach() const override { return display_ ? Reach::everyProgram : Reach::nowhere; }
  // Told when the server announces a new keymap or modifier mapping (setxkbmap, a new
  // keyboard, xmodmap), once per turn of the main loop.
  void observeKeyboard(std::function<void()> changed) override;

  bool connected() const { return display_ != nullptr; }
  // Handles every event waiting on the connection; the GLib watch calls it, and tests that
  // run no main loop may call it themselves. Returns the number of hot-key presses handled.
  int dispatch();
  // The connection's file descriptor (-1 without a display).
  int fileDescriptor() const;

 private:
  // One passive grab of a registration. Where the right Alt key is a second Alt (the US
  // layout), Mod1 does not tell Alt (command) from AltGr (option): such a grab is taken
  // synchronously and the press is ours only when the Alt keys held are the ones wanted;
  // any other press is replayed to the window that has the keyboard.
  struct Grab {
    unsigned keycode;
    unsigned modifiers;
    uint32_t identifier;
    bool checksAlts = false;
    bool leftAlt = false;
    bool rightAlt = false;
  };
  // The grabs a combination needs on the display's current keymap.
  std::vector<Grab> grabsFor(unsigned keycode, uint32_t modifiers, uint32_t identifier) const;
  void ungrab(const Grab& grab);
  // A round trip reads every event waiting on the connection into Xlib's queue, where the
  // descriptor's watch no longer sees it: a press that came in with it is handled at the
  // main loop's next turn.
  void drainLater();
  void keyboardChangedLater();

  Display* display_ = nullptr;
  unsigned long root_ = 0;
  unsigned numLock_ = 0;
  unsigned watch_ = 0;
  unsigned drain_ = 0;
  unsigned keyboardChanged_ = 0;  // the idle source that tells the observer
  std::function<void(uint32_t)> handler_;
  std::function<void()> keyboardObserver_;
  std::map<Reference, std::vector<Grab>> grabs_;
  std::set<unsigned> held_;  // keys pressed and not yet released
  Reference next_ = 1;
};

}  // namespace kavor

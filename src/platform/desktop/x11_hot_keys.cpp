#include "platform/desktop/x11_hot_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <optional>

#include "platform/mac_key_codes.h"

namespace kavor {

namespace {

// The failures reported while one grab is being taken (Xlib's error handler is global).
int grabErrors = 0;
int bad_access = 0;

int recordError(Display*, XErrorEvent* event) {
  ++grabErrors;
  if (event->error_code == BadAccess) ++bad_access;
  return 0;
}

// The X modifier masks of a hot key's modifiers: command is Super (Mod4), option is Alt (Mod1).
unsigned xModifiers(uint32_t modifiers) {
  unsigned m = 0;
  if (modifiers & HotKeyLayer::commandKey) m |= Mod4Mask;
  if (modifiers & HotKeyLayer::shiftKey) m |= ShiftMask;
  if (modifiers & HotKeyLayer::optionKey) m |= Mod1Mask;
  if (modifiers & HotKeyLayer::controlKey) m |= ControlMask;
  return m;
}

// The modifier mask Num Lock is bound to on this display (usually Mod2), or 0.
unsigned numLockMask(Display* display) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  for (int m = 0; m < 8 && numLock; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == numLock) mask = 1u << m;
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

X11HotKeyLayer::X11HotKeyLayer(const char* displayName) {
  // In a Wayland session a grab on the X server of X programs sees only the keys typed into
  // those programs: no combination can be global there.
  const char* session = g_getenv("XDG_SESSION_TYPE");
  if (!displayName && session && g_strcmp0(session, "wayland") == 0) return;
  display_ = XOpenDisplay(displayName);
  if (!display_) return;
  root_ = DefaultRootWindow(display_);
  numLock_ = numLockMask(display_);
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  // Presses reach us while a grab holds; the watch drains the connection in the main loop.
  watch_ = g_unix_fd_add(
      ConnectionNumber(display_), G_IO_IN,
      [](int, GIOCondition, gpointer self) -> gboolean {
        static_cast<X11HotKeyLayer*>(self)->dispatch();
        return G_SOURCE_CONTINUE;
      },
      this);
}

X11HotKeyLayer::~X11HotKeyLayer() {
  if (watch_) g_source_remove(watch_);
  if (drain_) g_source_remove(drain_);
  if (!display_) return;
  for (const auto& [reference, grab] : grabs_) ungrab(grab);
  XSync(display_, False);
  XCloseDisplay(display_);
}

int X11HotKeyLayer::fileDescriptor() const { return display_ ? ConnectionNumber(display_) : -1; }

void X11HotKeyLayer::installHandler(std::function<void(uint32_t identifier)> handler) {
  handler_ = std::move(handler);
}

HotKeyLayer::Result X11HotKeyLayer::registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t, uint32_t identifier) {
  if (!display_) return {hotKeyExists, {}};
  const auto evdev = MacKeyCodes::evdevCode(keyCode);
  const unsigned keycode = evdev ? static_cast<unsigned>(*evdev) + 8 : 0;
  int minimum = 0, maximum = 0;
  XDisplayKeycodes(display_, &minimum, &maximum);
  if (!evdev || static_cast<int>(keycode) < minimum || static_cast<int>(keycode) > maximum)
    return {hotKeyInvalid, {}};

  const Grab grab{keycode, xModifiers(modifiers), identifier};
  XSync(display_, False);
  grabErrors = bad_access = 0;
  XErrorHandler previous = XSetErrorHandler(recordError);
  const unsigned locks[] = {0, LockMask, numLock_, LockMask | numLock_};
  for (unsigned lock : locks)
    XGrabKey(display_, static_cast<int>(keycode), grab.modifiers | lock, root_, False, GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (grabErrors) {
    // Whatever variants were taken are given back: the combination is not ours.
    ungrab(grab);
    XSync(display_, False);
    drainLater();
    return {bad_access ? hotKeyExists : hotKeyInvalid, {}};
  }
  const Reference reference = next_++;
  grabs_.emplace(reference, grab);
  drainLater();
  return {noError, reference};
}

void X11HotKeyLayer::ungrab(const Grab& grab) {
  // Errors here (a variant we never held) are of no interest.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const unsigned locks[] = {0, LockMask, numLock_, LockMask | numLock_};
  for (unsigned lock : locks) XUngrabKey(display_, static_cast<int>(grab.keycode), grab.modifiers | lock, root_);
  XSync(display_, False);
  XSetErrorHandler(previous);
  drainLater();
}

void X11HotKeyLayer::drainLater() {
  if (!display_ || drain_ || XEventsQueued(display_, QueuedAlready) == 0) return;
  drain_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* layer = static_cast<X11HotKeyLayer*>(self);
        layer->drain_ = 0;
        layer->dispatch();
        return G_SOURCE_REMOVE;
      },
      this);
}

void X11HotKeyLayer::unregisterHotKey(Reference reference) {
  auto it = grabs_.find(reference);
  if (it == grabs_.end() || !display_) return;
  const Grab grab = it->second;
  grabs_.erase(it);
  ungrab(grab);
}

int X11HotKeyLayer::dispatch() {
  if (!display_) return 0;
  int handled = 0;
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == KeyRelease) {
      held_.erase(event.xkey.keycode);
      continue;
    }
    if (event.type != KeyPress) continue;
    // A key held down repeats as further presses without releases: one press, one action.
    if (!held_.insert(event.xkey.keycode).second) continue;
    const unsigned state = event.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    std::optional<uint32_t> identifier;
    for (const auto& [reference, grab] : grabs_)
      if (grab.keycode == event.xkey.keycode && grab.modifiers == state) identifier = grab.identifier;
    if (identifier) {
      ++handled;
      if (handler_) handler_(*identifier);
    }
  }
  return handled;
}

}  // namespace kavor

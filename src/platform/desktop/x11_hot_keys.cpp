#include "platform/desktop/x11_hot_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>

#include <optional>

#include "platform/input/mac_key_codes.h"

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

// The modifier mask a key code is bound to on this display, or 0.
unsigned modifierOf(Display* display, KeyCode keycode) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  for (int m = 0; m < 8 && keycode; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == keycode) mask = 1u << m;
  XFreeModifiermap(map);
  return mask;
}

// The X key codes of the two Alt keys (evdev code + 8).
constexpr KeyCode leftAltKey = 64;
constexpr KeyCode rightAltKey = 108;

// The modifier mask Num Lock is bound to on this display (usually Mod2), or 0.
unsigned numLockMask(Display* display) { return modifierOf(display, XKeysymToKeycode(display, XK_Num_Lock)); }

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
  if (keyboardChanged_) g_source_remove(keyboardChanged_);
  if (!display_) return;
  for (const auto& [reference, grabs] : grabs_)
    for (const Grab& grab : grabs) XUngrabKey(display_, static_cast<int>(grab.keycode), AnyModifier, root_);
  XSync(display_, False);
  XCloseDisplay(display_);
}

int X11HotKeyLayer::fileDescriptor() const { return display_ ? ConnectionNumber(display_) : -1; }

void X11HotKeyLayer::installHandler(std::function<void(uint32_t identifier)> handler) {
  handler_ = std::move(handler);
}

void X11HotKeyLayer::observeKeyboard(std::function<void()> changed) { keyboardObserver_ = std::move(changed); }

bool X11HotKeyLayer::rightAltIsAlt() const {
  if (!display_) return false;
  unsigned alt = modifierOf(display_, leftAltKey);
  if (!alt) alt = Mod1Mask;
  return modifierOf(display_, rightAltKey) == alt;
}

void X11HotKeyLayer::keyboardChangedLater() {
  if (keyboardChanged_) return;
  keyboardChanged_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* layer = static_cast<X11HotKeyLayer*>(self);
        layer->keyboardChanged_ = 0;
        if (auto observer = layer->keyboardObserver_) observer();
        return G_SOURCE_REMOVE;
      },
      this);
}

HotKeyLayer::Result X11HotKeyLayer::registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t, uint32_t identifier) {
  if (!display_) return {hotKeyExists, {}};
  const auto evdev = MacKeyCodes::evdevCode(keyCode);
  const unsigned keycode = evdev ? static_cast<unsigned>(*evdev) + 8 : 0;
  int minimum = 0, maximum = 0;
  XDisplayKeycodes(display_, &minimum, &maximum);
  if (!evdev || static_cast<int>(keycode) < minimum || static_cast<int>(keycode) > maximum)
    return {hotKeyInvalid, {}};

  const std::vector<Grab> wanted = grabsFor(keycode, modifiers, identifier);
  XSync(display_, False);
  grabErrors = bad_access = 0;
  XErrorHandler previous = XSetErrorHandler(recordError);
  const unsigned locks[] = {0, LockMask, numLock_, LockMask | numLock_};
  for (const Grab& grab : wanted)
    for (unsigned lock : locks)
      XGrabKey(display_, static_cast<int>(keycode), grab.modifiers | lock, root_, False, GrabModeAsync,
               grab.checksAlts ? GrabModeSync : GrabModeAsync);
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (grabErrors) {
    // Whatever variants were taken are given back: the combination is not ours.
    for (const Grab& grab : wanted) ungrab(grab);
    XSync(display_, False);
    drainLater();
    return {bad_access ? hotKeyExists : hotKeyInvalid, {}};
  }
  const Reference reference = next_++;
  grabs_.emplace(reference, wanted);
  drainLater();
  return {noError, reference};
}

std::vector<X11HotKeyLayer::Grab> X11HotKeyLayer::grabsFor(unsigned keycode, uint32_t modifiers,
                                                             uint32_t identifier) const {
  // Command is Alt (the left Alt key's modifier, Mod1); option is AltGr, the third-level
  // modifier (Mod5), or the right Alt key where the layout leaves it a second Alt.
  unsigned alt = modifierOf(display_, leftAltKey);
  if (!alt) alt = Mod1Mask;
  unsigned level3 = modifierOf(display_, XKeysymToKeycode(display_, XK_ISO_Level3_Shift));
  if (!level3) level3 = Mod5Mask;
  const bool rightIsAlt = rightAltIsAlt();

  unsigned base = 0;
  if (modifiers & HotKeyLayer::shiftKey) base |= ShiftMask;
  if (modifiers & HotKeyLayer::controlKey) base |= ControlMask;
  const bool command = modifiers & HotKeyLayer::commandKey;
  const bool option = modifiers & HotKeyLayer::optionKey;

  std::vector<Grab> grabs;
  if (option) grabs.push_back({keycode, base | level3 | (command ? alt : 0), identifier});
  if (rightIsAlt && (command || option)) {
    grabs.push_back({keycode, base | alt, identifier, true, command, option});
  } else if (!option) {
    grabs.push_back({keycode, base | (command ? alt : 0), identifier});
  }
  return grabs;
}

void X11HotKeyLayer::ungrab(const Grab& grab) {
  // Another registration may share this grab (one key code and mask): it stays.
  for (const auto& [reference, others] : grabs_)
    for (const Grab& other : others)
      if (&other != &grab && other.keycode == grab.keycode && other.modifiers == grab.modifiers) return;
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
  const std::vector<Grab> grabs = it->second;
  grabs_.erase(it);
  for (const Grab& grab : grabs) ungrab(grab);
}

int X11HotKeyLayer::dispatch() {
  if (!display_) return 0;
  int handled = 0;
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      // Xlib hands the keyboard extension's announcements of a new keymap on as this event.
      XRefreshKeyboardMapping(&event.xmapping);
      if (event.xmapping.request != MappingPointer) keyboardChangedLater();
      continue;
    }
    if (event.type == KeyRelease) {
      held_.erase(event.xkey.keycode);
      continue;
    }
    if (event.type != KeyPress) continue;
    const unsigned state = event.xkey.state & ~(LockMask | numLock_) & 0xFF;
    bool synchronous = false;
    std::optional<uint32_t> identifier;
    std::optional<std::pair<bool, bool>> alts;  // left and right Alt held, read once
    for (const auto& [reference, grabs] : grabs_)
      for (const Grab& grab : grabs) {
        if (grab.keycode != event.xkey.keycode || grab.modifiers != state) continue;
        if (!grab.checksAlts) {
          identifier = grab.identifier;
          continue;
        }
        synchronous = true;
        if (!alts) {
          // The keyboard is frozen at this press: its state is the state the press came with.
          char keys[32];
          XQueryKeymap(display_, keys);
          auto down = [&](KeyCode k) { return (keys[k / 8] >> (k % 8)) & 1; };
          alts = std::pair<bool, bool>(down(leftAltKey), down(rightAltKey));
        }
        if (alts->first == grab.leftAlt && alts->second == grab.rightAlt) identifier = grab.identifier;
      }
    // A key held down repeats as further presses without releases: one press, one action.
    const bool repeat = held_.count(event.xkey.keycode) != 0;
    if (synchronous) XAllowEvents(display_, identifier || repeat ? AsyncKeyboard : ReplayKeyboard, event.xkey.time);
    if (!identifier || repeat) continue;
    held_.insert(event.xkey.keycode);
    ++handled;
    if (handler_) handler_(*identifier);
  }
  return handled;
}

}  // namespace kavor

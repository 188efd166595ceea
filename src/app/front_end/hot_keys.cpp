/*
 * Keeps one process-wide record of the key each role holds and the action behind it, and brings
 * the layer's registrations in line with the stored shortcuts. The apply functions read the stored
 * combination and then register or remove the role's key. A press comes back from the layer
 * through handle as the role's number, which finds the action; that action then asks the hooks
 * which window has the keyboard and runs the matching operation. The layer's handler is installed
 * with the first registration, and a keyboard change runs the whole registration again.
 */
#include "app/front_end/hot_keys.h"

#include "app/front_end/key_names.h"
#include "platform/system/log.h"

namespace kavor {

namespace {

// A role is in references exactly while its key is held, and actions is filled and erased along
// with it. A role in taken may hold no key, because it stays there after a failed registration;
// compare the two to know the real state.
struct HotKeyState {
  std::map<HotKeys::Role, HotKeyLayer::Reference> references;
  std::map<HotKeys::Role, std::function<void()>> actions;
  bool handlerInstalled = false;
  HotKeys::Outcome padOutcome = HotKeys::Outcome::registered;
  bool padNoticeShown = false;
  std::weak_ptr<PictureKeyTarget> active;
  std::map<HotKeys::Role, KeyCombo> taken;
};

HotKeyState& state() {
  static HotKeyState s;
  return s;
}

// While this is true both apply functions act as if no combination were stored, so the keys are
// released and can reach the recorder.
bool recording() {
  const auto& hooks = HotKeyHooks::current();
  return hooks.recording && hooks.recording();
}

// Two cases must stay apart: without the hook the standard combination applies, while a hook that
// answers none means the shortcut is turned off.
std::optional<KeyCombo> stored(Shortcut shortcut) {
  const auto& hooks = HotKeyHooks::current();
  return hooks.shortcut ? hooks.shortcut(shortcut) : shortcut.standard();
}

bool ask(const std::function<bool()>& f) { return f && f(); }
void run(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

HotKeyHooks& HotKeyHooks::current() {
  static HotKeyHooks hooks;
  return hooks;
}

// The hooks have different function types, so the check is a generic lambda. The list is kept by
// hand: a new member must be added here at its declared place, or it goes unnoticed when empty.
std::vector<std::string> HotKeyHooks::unconnected() const {
  std::vector<std::string> names;
  auto check = [&](const auto& seam, const char* name) {
    if (!seam) names.emplace_back(name);
  };
  check(shortcut, "shortcut");
  check(recording, "recording");
  check(refreshSettings, "refreshSettings");
  check(padIsKey, "padIsKey");
  check(closePad, "closePad");
  check(showPad, "showPad");
  check(padLoadedAndKey, "padLoadedAndKey");
  check(padCopyPicture, "padCopyPicture");
  check(previewIsKey, "previewIsKey");
  check(previewCopyAll, "previewCopyAll");
  check(beep, "beep");
  return names;
}

namespace HotKeys {

uint32_t modifiers(KeyState s) {
  uint32_t m = 0;
  if (s.contains(KeyState::command)) m |= HotKeyLayer::commandKey;
  if (s.contains(KeyState::shift)) m |= HotKeyLayer::shiftKey;
  if (s.contains(KeyState::option)) m |= HotKeyLayer::optionKey;
  if (s.contains(KeyState::control)) m |= HotKeyLayer::controlKey;
  return m;
}

// Bits other than these four are ignored, so a state sent through modifiers and back loses
// whatever else it held.
KeyState stateOf(uint32_t m) {
  KeyState s;
  if (m & HotKeyLayer::commandKey) s = s | KeyState::command;
  if (m & HotKeyLayer::shiftKey) s = s | KeyState::shift;
  if (m & HotKeyLayer::optionKey) s = s | KeyState::option;
  if (m & HotKeyLayer::controlKey) s = s | KeyState::control;
  return s;
}

std::string_view commandWord(Role role) {
  switch (role) {
    case Role::pad: return "pad";
    case Role::picture: return "picture";
    case Role::secondPicture: return "second-picture";
  }
  return {};
}

// Searches through commandWord, so each word is spelled in one place; an unknown or empty word
// gives none.
std::optional<Role> roleOfCommand(std::string_view word) {
  for (Role role : {Role::pad, Role::picture, Role::secondPicture})
    if (commandWord(role) == word) return role;
  return std::nullopt;
}

Outcome registerHotKey(const KeyCombo& combo, Role role, std::function<void()> action) {
  auto& s = state();
  HotKeyLayer& layer = HotKeyLayer::current();
  // The handler must be in place before the first key is taken, or a press would have nowhere to
  // go. The flag keeps later registrations from installing it again.
  if (!s.handlerInstalled) {
    layer.installHandler(handle);
    s.handlerInstalled = true;
  }
  // The old combination is released before the new one is taken, so a changed shortcut
  // never leaves the old one held.
  unregisterHotKey(role);
  const auto result =
      layer.registerHotKey(combo.keyCode, modifiers(combo.state), signature, static_cast<uint32_t>(role));
  // Success needs both the status and a reference, since without the reference the key could not
  // be released later.
  if (result.status == HotKeyLayer::noError && result.reference) {
    s.references[role] = *result.reference;
    s.actions[role] = std::move(action);
    return Outcome::registered;
  }
  // A layer that gave a reference with a failure status must not keep the key.
  if (result.reference) layer.unregisterHotKey(*result.reference);
  logLine("could not take " + KeyNames::name(combo, Interface::Language::en) + " (" + std::to_string(result.status) + ")");
  // The refusal of a combination made of option or shift alone is told apart from a key held
  // elsewhere; any other failure counts as taken.
  if (result.status == HotKeyLayer::hotKeyInvalid && combo.isOptionOrShiftOnly()) return Outcome::optionRefused;
  return Outcome::taken;
}

void unregisterHotKey(Role role) {
  auto& s = state();
  if (auto it = s.references.find(role); it != s.references.end()) {
    HotKeyLayer::current().unregisterHotKey(it->second);
    s.references.erase(it);
  }
  s.actions.erase(role);
}

bool isRegistered(Role role) { return state().references.count(role) != 0; }

// The range is checked before the cast because roles run from 1 to 3: 0 or 4 is dropped here. A
// role whose key was removed in the meantime has no action and is ignored too.
void handle(uint32_t identifier) {
  if (identifier < 1 || identifier > 3) return;
  auto& actions = state().actions;
  auto it = actions.find(static_cast<Role>(identifier));
  if (it == actions.end() || !it->second) return;
  auto action = it->second;  // the action may replace the registration while it runs
  action();
}

namespace {
void readKeyboard() {
  Shortcut::setKeyboard(HotKeyLayer::current().rightAltIsAlt() ? AltGr::secondAlt : AltGr::ownKey);
}
}  // namespace

void followKeyboard() {
  readKeyboard();
  HotKeyLayer::current().observeKeyboard([] {
    readKeyboard();
    // The grabs were made on the old layout's keys: every hot key is made again.
    PadKey::apply();
    // PictureKeys::apply skips a role whose combination is unchanged and still registered, which
    // is the usual case after a layout change. Removing the keys and emptying taken first forces
    // new grabs; the pad key needs no such step, as its apply registers anew each time.
    for (Role role : {Role::picture, Role::secondPicture}) unregisterHotKey(role);
    state().taken.clear();
    PictureKeys::apply();
  });
}

void releaseAll() {
  for (Role role : {Role::pad, Role::picture, Role::secondPicture}) unregisterHotKey(role);
  state().taken.clear();
  HotKeyLayer::current().settle();
}

// Only the record is replaced, pad outcome and active target included; the layer is not asked to
// release anything.
void resetForTesting() {
  auto& s = state();
  s = HotKeyState();
}

}  // namespace HotKeys

namespace PadKey {

HotKeys::Outcome outcome() { return state().padOutcome; }
bool noticeShown() { return state().padNoticeShown; }
void setNoticeShown(bool shown) { state().padNoticeShown = shown; }

// A pad key that is turned off or paused for recording counts as registered, so there is no
// failure to report. Clearing the notice flag lets a new failure be told again.
void apply() {
  const auto combo = stored(Shortcut::pad);
  HotKeys::Outcome result = HotKeys::Outcome::registered;
  if (combo && !recording()) {
    result = HotKeys::registerHotKey(*combo, HotKeys::Role::pad, press);
  } else {
    HotKeys::unregisterHotKey(HotKeys::Role::pad);
  }
  state().padOutcome = result;
  state().padNoticeShown = false;
  // Comes after the outcome is stored, so a settings window that reads it sees the new value.
  run(HotKeyHooks::current().refreshSettings);
}

void press() {
  const auto& hooks = HotKeyHooks::current();
  if (ask(hooks.padIsKey)) {
    run(hooks.closePad);
  } else {
    run(hooks.showPad);
  }
}

void resetForTesting() {
  state().padOutcome = HotKeys::Outcome::registered;
  state().padNoticeShown = false;
}

}  // namespace PadKey

namespace PictureKeys {

void setActive(std::weak_ptr<PictureKeyTarget> target) { state().active = std::move(target); }
std::shared_ptr<PictureKeyTarget> active() { return state().active.lock(); }
const std::map<HotKeys::Role, KeyCombo>& taken() { return state().taken; }

void apply() {
  auto& s = state();
  const std::pair<HotKeys::Role, Shortcut> roles[] = {{HotKeys::Role::picture, Shortcut::picture},
                                                      {HotKeys::Role::secondPicture, Shortcut::secondPicture}};
  for (const auto& [role, shortcut] : roles) {
    std::optional<KeyCombo> wanted;
    if (active() && !recording()) wanted = stored(shortcut);
    auto it = s.taken.find(role);
    // An unchanged key that is held stays untouched. One that failed earlier is not registered, so
    // it falls through and is tried again.
    if (it != s.taken.end() && wanted && it->second == *wanted && HotKeys::isRegistered(role)) continue;
    if (it == s.taken.end() && !wanted) continue;
    HotKeys::unregisterHotKey(role);
    if (!wanted) {
      s.taken.erase(role);
    } else {
      s.taken[role] = *wanted;
      // A picture key that cannot be taken is simply left out until the next apply.
      HotKeys::registerHotKey(*wanted, role, press);
    }
  }
}

// Both picture keys run this, and the order decides: preview, then pad, then the active client.
// The beep marks a target without a current client; with no target at all nothing happens.
void press() {
  const auto& hooks = HotKeyHooks::current();
  if (ask(hooks.previewIsKey)) {
    run(hooks.previewCopyAll);
  } else if (ask(hooks.padLoadedAndKey)) {
    run(hooks.padCopyPicture);
  } else if (auto target = active()) {
    if (!target->copyPictureOfCurrentClient()) run(hooks.beep);
  }
}

void resetForTesting() {
  state().active.reset();
  state().taken.clear();
}

}  // namespace PictureKeys

}  // namespace kavor

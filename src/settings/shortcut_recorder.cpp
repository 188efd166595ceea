/*
 * Turns clicks and key presses in the shortcut rows into changes of one role's stored combination.
 * The model holds which role records and the problem shown, while the store holds the combinations
 * themselves. Each path that starts or ends a recording updates the model, and the store if
 * needed, before it calls applied(), which makes the hot keys and pad labels follow. Paths that
 * write the store then copy its shortcuts back into the model, from which the row's titles and
 * buttons are worked out.
 */
#include "settings/shortcut_recorder.h"

#include "app/front_end/hot_keys.h"
#include "app/front_end/key_names.h"
#include "app/store/store.h"
#include "settings/settings_hooks.h"

namespace kavor {

namespace {
constexpr uint16_t escapeKey = 53;
}

std::string ShortcutRecorder::display(const KeyCombo& combo, Interface::Language language) {
  return KeyNames::name(combo, language);
}

void ShortcutRecorder::applied() {
  PadKey::apply();
  PictureKeys::apply();
  const SettingsHooks& hooks = SettingsHooks::current();
  // Labels are redone only for a pad that is already loaded; a hook that was not set is passed
  // over.
  if (hooks.padIsLoaded && hooks.padIsLoaded() && hooks.padRelabel) hooks.padRelabel();
}

void ShortcutRecorder::clicked(Shortcut role) {
  if (model_.recording() == role) {
    stop();
    return;
  }
  model_.setRecording(role);
  model_.setRecordingProblem(std::nullopt);
  applied();
}

void ShortcutRecorder::stop() {
  // With neither a recording nor a problem left to clear, the hot keys are not applied again.
  if (!model_.recording() && !model_.recordingProblem()) return;
  model_.setRecording(std::nullopt);
  model_.setRecordingProblem(std::nullopt);
  applied();
}

bool ShortcutRecorder::key(uint16_t keyCode, KeyState state) {
  const auto role = model_.recording();
  if (!role) return false;
  // Caps lock is dropped first, so Escape still cancels while it is on and no stored combination
  // depends on it.
  const KeyState held = state - KeyState::capsLock;
  // Only a bare Escape cancels; with Shift or Control held, it is judged like any other
  // combination.
  if (keyCode == escapeKey && (held & KeyState{KeyState::shift, KeyState::control, KeyState::option,
                                               KeyState::command}).isEmpty()) {
    stop();
    return true;
  }
  const KeyCombo combo(keyCode, held);
  const Interface::Language language = Store::language();
  std::optional<std::string> problem;
  if (auto refusal = combo.refusal()) {
    problem = Interface::string(refusal == KeyCombo::Refusal::needsModifier ? Interface::Text::shortcutNeedsModifier
                                                                            : Interface::Text::shortcutAppKey,
                                language);
  } else if (auto holder = model_.shortcuts().holder(combo, *role)) {
    problem = Interface::string(*holder == Shortcut::pad ? Interface::Text::shortcutIsPad : Interface::Text::shortcutIsPicture,
                                language, display(combo, language));
  }
  if (problem) {
    // The role goes on recording, so the next key press is another try; nothing was stored and the
    // recording role is the same, so applied() is not needed.
    model_.setRecordingProblem(std::move(problem));
    return true;
  }
  Store::setShortcut(*role, combo);
  model_.setRecording(std::nullopt);
  model_.setRecordingProblem(std::nullopt);
  applied();
  // PadKey::apply refreshes the model when the application connected it; make sure the
  // shown combinations follow the store even when it did not.
  model_.setShortcuts(Store::shortcuts());
  return true;
}

void ShortcutRecorder::mouseDown(std::optional<Shortcut> onFieldOf) {
  // A press outside the fields comes as nullopt, which differs from the recording role and ends
  // it. A press on the role's own field is left to clicked(), which would otherwise find no
  // recording and start a new one.
  if (model_.recording() && onFieldOf != model_.recording()) stop();
}

void ShortcutRecorder::useStandard(Shortcut role) {
  Store::setShortcut(role, role.standard());
  // This ends a recording of any role, not just of the one being reset.
  model_.setRecording(std::nullopt);
  model_.setRecordingProblem(std::nullopt);
  applied();
  model_.setShortcuts(Store::shortcuts());
}

void ShortcutRecorder::turnOff(Shortcut role) {
  Store::setShortcut(role, std::nullopt);
  model_.setRecording(std::nullopt);
  model_.setRecordingProblem(std::nullopt);
  applied();
  model_.setShortcuts(Store::shortcuts());
}

std::string ShortcutRecorder::title(Shortcut role) const {
  const Interface::Language language = Store::language();
  if (model_.recording() == role) return Interface::string(Interface::Text::recording, language);
  if (auto combo = model_.shortcuts()[role]) return display(*combo, language);
  return Interface::string(Interface::Text::shortcutNone, language);
}

bool ShortcutRecorder::showsStandard(Shortcut role) const {
  auto combo = model_.shortcuts()[role];
  // A role that is turned off also differs from its standard, so the button is offered there too.
  return !combo || *combo != role.standard();
}

bool ShortcutRecorder::showsClear(Shortcut role) const {
  return model_.shortcuts()[role].has_value() && model_.recording() != role;
}

std::string ShortcutRecorder::standardTitle(Shortcut role) const {
  return Interface::string(Interface::Text::useStandardShortcut, model_.language(), display(role.standard(), model_.language()));
}

}  // namespace kavor

#pragma once
// Recording a global shortcut: a click on a role's recorder starts recording it, the next
// key press is judged (refused, taken by another role, or stored), Escape or a click
// elsewhere ends it. While any role records, the three global hot keys are held off.
// The standard and clear buttons of each row live here too. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "keys/key_combo.h"
#include "keys/shortcuts.h"
#include "settings/settings_model.h"

namespace kavor {

class ShortcutRecorder {
 public:
  explicit ShortcutRecorder(SettingsModel& model) : model_(model) {}

  // The recorder button of `role` was clicked: starts its recording, or stops it when it is
  // the role being recorded.
  void clicked(Shortcut role);
  // Ends any recording; the stored combinations are unchanged.
  void stop();
  // A key press while recording (macOS key code and modifier state, caps lock included);
  // true when it was consumed.
  bool key(uint16_t keyCode, KeyState state);
  // A mouse press while recording: ends it when it is outside the recording role's field.
  // Never consumes the click.
  void mouseDown(std::optional<Shortcut> onFieldOf);
  // The standard button: puts back the role's standard combination.
  void useStandard(Shortcut role);
  // The clear button: turns the role off.
  void turnOff(Shortcut role);

  // What a row shows.
  static std::string display(const KeyCombo& combo, Interface::Language language);
  // The recorder's title for a role: "Type the shortcut…" while recording, else the combination.
  std::string title(Shortcut role) const;
  // Whether the standard button and the clear button are shown.
  bool showsStandard(Shortcut role) const;
  bool showsClear(Shortcut role) const;
  std::string standardTitle(Shortcut role) const;

 private:
  // After every change of the shortcuts or the recording: hot keys, pad labels.
  void applied();
  SettingsModel& model_;
};

}  // namespace kavor

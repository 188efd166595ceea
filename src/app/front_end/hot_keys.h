#pragma once
// The three shortcuts that work from any program: the pad key opens and closes the writing
// pad; the two picture keys copy the selected text as pictures. They are system-wide hot
// keys under the signature "KVUP" with an identifier per role. The pad key is registered
// from start-up on (unless turned off), the picture keys only while a client has the input
// method active. Everything here runs on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_combo.h"
#include "keys/shortcuts.h"
#include "platform/input/hot_key_layer.h"

namespace kavor {

namespace HotKeys {

enum class Role : uint32_t { pad = 1, picture = 2, secondPicture = 3 };
enum class Outcome : uint8_t { registered, taken, optionRefused };

// "KVUP", first character in the most significant byte.
inline constexpr uint32_t signature = (uint32_t{'K'} << 24) | (uint32_t{'V'} << 16) | (uint32_t{'U'} << 8) | 'P';

// The hot-key modifier masks of a modifier state (caps lock is never part of one), and back.
uint32_t modifiers(KeyState state);
KeyState stateOf(uint32_t modifiers);

// The word of a role's command, `Kavor --command <word>`: "pad", "picture", "second-picture".
std::string_view commandWord(Role role);
std::optional<Role> roleOfCommand(std::string_view word);

// Registers `combo` as the role's hot key, replacing the role's previous one (which is
// unregistered first). On failure the role is left without hot key and action, and a log
// line names the combination.
Outcome registerHotKey(const KeyCombo& combo, Role role, std::function<void()> action);
// Removes the role's hot key and action, if any.
void unregisterHotKey(Role role);
bool isRegistered(Role role);

// The event handler: runs the action of the role with this identifier, if any.
void handle(uint32_t identifier);

// Takes from the hot-key layer which key AltGr is on the keyboard in use (it decides the pad's
// standard combination) and follows the keyboard's changes: after each, every hot key is made
// again on the new layout and the settings window shows the pad key's new outcome.
void followKeyboard();

// Takes every hot key away as the process ends (a desktop keybinding would outlive it).
void releaseAll();

// Forgets every registration and the installed handler (tests, with a fresh layer).
void resetForTesting();

}  // namespace HotKeys

// What the hot keys need of the rest of the application, set at start-up by the parts that
// own each (the front end, the pad, the picture preview, the settings window). A missing
// operation does nothing (or answers false / none); the start-up check of unconnected seams
// names every one the running program left empty.
struct HotKeyHooks {
  // The stored combination of a shortcut role; none when it is turned off.
  std::function<std::optional<KeyCombo>(Shortcut)> shortcut;
  // Whether the settings window is recording a shortcut.
  std::function<bool()> recording;
  // Tells the settings window the pad key's outcome changed.
  std::function<void()> refreshSettings;
  // The pad: whether its panel is visible and has the keyboard; close it; show it.
  std::function<bool()> padIsKey;
  std::function<void()> closePad;
  std::function<void()> showPad;
  // Whether the pad was ever made and its panel has the keyboard; copy its text as pictures.
  std::function<bool()> padLoadedAndKey;
  std::function<void()> padCopyPicture;
  // The picture preview: whether its panel exists and has the keyboard; copy all its pages.
  std::function<bool()> previewIsKey;
  std::function<void()> previewCopyAll;
  // The system beep.
  std::function<void()> beep;

  static HotKeyHooks& current();
  // The names of the members still empty, in declaration order.
  std::vector<std::string> unconnected() const;
};

// The input controller whose client has the input method active, as the picture keys use it.
class PictureKeyTarget {
 public:
  virtual ~PictureKeyTarget() = default;
  // Copies the current client's text as pictures; false when there is no current client.
  virtual bool copyPictureOfCurrentClient() = 0;
};

namespace PadKey {
// The outcome of the last pad-key registration (initially registered).
HotKeys::Outcome outcome();
// Whether the user was told that the pad key is taken (the input controller sets it).
bool noticeShown();
void setNoticeShown(bool shown);
// Registers or removes the pad key according to the settings; tells the settings window.
void apply();
// The pad key's action: closes the pad when it has the keyboard, else shows it.
void press();
void resetForTesting();
}  // namespace PadKey

namespace PictureKeys {
// The controller whose client has the input method active (held weakly).
void setActive(std::weak_ptr<PictureKeyTarget> target);
std::shared_ptr<PictureKeyTarget> active();
// The combination last wanted for each picture role.
const std::map<HotKeys::Role, KeyCombo>& taken();
// Brings the picture hot keys in line with the settings and the active client.
void apply();
// The picture keys' action.
void press();
void resetForTesting();
}  // namespace PictureKeys

}  // namespace kavor

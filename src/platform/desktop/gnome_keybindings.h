#pragma once
// The global shortcuts on GNOME under Wayland, where no grab of ours reaches Wayland programs:
// each registered hot key is one of GNOME's custom keybindings (the list "custom-keybindings"
// of org.gnome.settings-daemon.plugins.media-keys, one relocatable
// org.gnome.settings-daemon.plugins.media-keys.custom-keybinding each), whose command tells the
// running program over its command socket (`Kavor --command pad`). A keybinding of ours lives
// under ".../custom-keybindings/kavor-<word>/" (or "kavor-<word>-<n>/" where the user has a
// keybinding of that name) and is known by its command: this program's `--command <word>`
// (the program's file name; its bundle may have moved). The user's custom keybindings, whatever
// their names, are kept as they are, in their order. A combination GNOME itself or another
// custom keybinding already uses is refused as taken.
//
// The accelerators come from the application (the names of keys are its own); a combination
// GNOME has no accelerator for is refused as invalid.
//
// Registrations are written 0.1 s after a change (an activation that follows a deactivation
// writes nothing), or at once by `settle`. Unlike an X grab, a keybinding outlives the
// program: the program takes its keybindings away when it ends, and one that a killed program
// left behind is rewritten at the next start. Everything runs on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/input/hot_key_layer.h"

typedef struct _GSettingsBackend GSettingsBackend;

namespace kavor {

class GnomeKeybindings final : public HotKeyLayer {
 public:
  static constexpr const char* schema = "org.gnome.settings-daemon.plugins.media-keys";
  static constexpr const char* bindingSchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
  static constexpr const char* folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

  // What GNOME shows and runs for the hot key of one identifier: the word of its command
  // ("pad": "<program> --command pad") and the title of the keybinding.
  struct Role {
    std::string word;
    std::string title;
  };
  struct Options {
    std::string program;
    std::function<std::optional<Role>(uint32_t identifier)> role;
    // GNOME's accelerator for a key code and hot-key modifier masks on a keyboard whose right Alt
    // key is a second Alt (or AltGr); none when GNOME cannot name the combination.
    std::function<std::optional<std::string>(uint16_t keyCode, uint32_t modifiers, bool rightAltIsAlt)> accelerator;
    // The settings backend to write to; none: the desktop's (dconf).
    GSettingsBackend* backend = nullptr;
    // Reads the keyboard (its right Alt key, its changes); none: AltGr a key of its own.
    std::shared_ptr<HotKeyLayer> keyboard;
  };

  // GNOME is the desktop (XDG_CURRENT_DESKTOP names it) and its custom keybindings' schemas
  // are installed.
  static bool available();

  explicit GnomeKeybindings(Options options);
  ~GnomeKeybindings() override;
  GnomeKeybindings(const GnomeKeybindings&) = delete;
  GnomeKeybindings& operator=(const GnomeKeybindings&) = delete;

  // The keybindings' commands reach the program on its command socket, not through this layer.
  void installHandler(std::function<void(uint32_t identifier)> handler) override { (void)handler; }
  Result registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t signature, uint32_t identifier) override;
  void unregisterHotKey(Reference reference) override;
  bool rightAltIsAlt() const override;
  void observeKeyboard(std::function<void()> changed) override;
  Reach reach() const override { return Reach::desktopKeybindings; }

  // Writes the keybindings of what is registered now, when they differ from what is stored.
  void flush();
  void settle() override { flush(); }

  // The first path of the keybinding whose command has this word.
  static std::string pathOf(const std::string& word);

 private:
  struct Registration {
    uint32_t identifier;
    std::string accelerator;
  };
  // Whether GNOME's own keybindings, or a custom keybinding not ours, use the accelerator.
  bool takenByGnome(const std::string& accelerator) const;
  // The word of a keybinding of ours at a path (its folder named for the word, its command
  // this program's `--command <word>`); none for any other.
  std::optional<std::string> wordOf(const std::string& path) const;
  bool ours(const std::string& path) const;
  // Whether a keybinding's path holds a value of the user's.
  bool inUse(const std::string& path) const;
  void flushLater();

  Options options_;
  std::map<Reference, Registration> registered_;
  Reference next_ = 1;
  unsigned flush_ = 0;
};

}  // namespace kavor

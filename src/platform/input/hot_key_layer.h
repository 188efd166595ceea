#pragma once
// System-wide hot keys: combinations that reach this process whichever window has the
// keyboard. Keys are macOS virtual key codes; modifiers are the hot-key modifier masks
// below. The desktop implementation uses passive key grabs on the X11 root window; the
// fake of the tests keeps its registrations in memory and lets the test press keys.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kavor {

class HotKeyLayer {
 public:
  // Modifier masks of a hot key (caps lock is never part of one).
  static constexpr uint32_t commandKey = 256;
  static constexpr uint32_t shiftKey = 512;
  static constexpr uint32_t optionKey = 2048;
  static constexpr uint32_t controlKey = 4096;

  // Registration statuses.
  static constexpr int32_t noError = 0;
  static constexpr int32_t hotKeyExists = -9878;  // another program holds the combination
  static constexpr int32_t hotKeyInvalid = -9868;  // the system refuses the combination

  using Reference = uint64_t;
  struct Result {
    int32_t status = noError;
    std::optional<Reference> reference;  // present exactly when the hot key is registered
  };

  virtual ~HotKeyLayer() = default;

  // The one handler every registered hot key's press is delivered to (on the main thread),
  // with the identifier it was registered under. Installing again replaces it.
  virtual void installHandler(std::function<void(uint32_t identifier)> handler) = 0;
  virtual Result registerHotKey(uint16_t keyCode, uint32_t modifiers, uint32_t signature, uint32_t identifier) = 0;
  virtual void unregisterHotKey(Reference reference) = 0;

  // Where a registered hot key reaches: every program (X11 grabs), every program through the
  // desktop's own keybindings (GNOME on Wayland), or nowhere (another Wayland desktop, where
  // no program may take keys meant for others and every registration is refused).
  enum class Reach : uint8_t { everyProgram, desktopKeybindings, nowhere };
  virtual Reach reach() const { return Reach::everyProgram; }

  // Makes the registrations and removals so far take effect now (a layer that writes them a
  // little later writes them at once).
  virtual void settle() {}

  // Whether the keyboard's layout leaves the right Alt key a second Alt (the US layout) rather
  // than making it a key of its own (AltGr, the third-level key): a combination with option
  // is then, to the desktop, the same keys as one with command.
  virtual bool rightAltIsAlt() const { return false; }
  // Called (on the main thread) whenever the keyboard's layout or modifiers change, after which
  // registrations made before answer to the keys of the old layout until they are made again.
  virtual void observeKeyboard(std::function<void()> changed) { (void)changed; }

  // The process's layer, set once at start-up; until one is set, an in-memory one that
  // registers everything is made on first use.
  static HotKeyLayer& current();
  static void setCurrent(std::shared_ptr<HotKeyLayer> layer);
};

}  // namespace kavor

#include "app/front_end/front_end_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/startup/app_services.h"
#include "app/panels/candidate_panel.h"
#include "app/front_end/hot_keys.h"
#include "app/front_end/input_controller.h"
#include "app/front_end/key_names.h"
#include "app/front_end/shortcut_commands.h"
#include "app/store/store.h"
#include "compose/interface_text.h"
#include "platform/desktop/gtk_windows.h"
#include "platform/desktop/x11_hot_keys.h"
#include "platform/input/preedit_client.h"

namespace kavor::FrontEndServices {

namespace {

// The picture keys' view of the active controller.
class ControllerTarget final : public PictureKeyTarget {
 public:
  explicit ControllerTarget(KavorInputController& controller) : controller_(controller) {}
  bool copyPictureOfCurrentClient() override {
    InputClient* client = controller_.client();
    if (client == nullptr) return false;
    // The controller's own command: its composition goes into the client before the text is
    // read, and its session's secure input holds the copy back.
    controller_.copyPicture(*client);
    return true;
  }
  KavorInputController& controller() { return controller_; }

 private:
  KavorInputController& controller_;
};

std::shared_ptr<ControllerTarget>& target() {
  static std::shared_ptr<ControllerTarget> t;
  return t;
}

// What the shared candidate panel shows, and for whom.
struct Shown {
  const void* owner = nullptr;
  std::vector<std::string> texts;
  std::optional<size_t> highlighted;
  std::optional<Placement::Anchor> anchor;
  std::optional<int64_t> level;
};

Shown& shown() {
  static Shown s;
  return s;
}

// Tells the test that started the program where the columns are, in GTK's screen coordinates
// (points, y down from the top of the screen; a scale of device pixels each on a HiDPI screen).
void reportPanel(CandidatePanel& panel) {
  if (!reportsToTest() || !panel.window().isVisible()) return;
  auto* gtk = dynamic_cast<GtkWindowLayer*>(&WindowLayer::current());
  if (gtk == nullptr) return;
  // The X server has the panel where the line says before the test reads it.
  gdk_display_sync(gdk_display_get_default());
  const Rect f = panel.window().frame();
  char line[160];
  std::snprintf(line, sizeof line, "CANDIDATES %zu %.0f %.0f %.0f %.0f %.1f", panel.list().texts.size(), f.origin.x,
                gtk->arrangementHeight() - f.origin.y - f.size.height, f.size.width, f.size.height,
                panel.list().columnWidth(panel.writing()));
  std::string report = line;
  for (const std::string& text : panel.list().texts) report += "\t" + text;
  reportToTest(report);
}

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
  if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

void reportToTest(const std::string& line) {
  // Appended to the file the test named (a program the IBus daemon started inherits no
  // descriptor of the test; the descriptor of KAVOR_READY_FD carries only the start-up line).
  const char* file = std::getenv("KAVOR_TEST_REPORT");
  if (file == nullptr || *file == '\0') return;
  const std::string out = line + "\n";
  const int f = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (f < 0) return;
  [[maybe_unused]] ssize_t written = ::write(f, out.data(), out.size());
  ::close(f);
}

bool reportsToTest() {
  const char* file = std::getenv("KAVOR_TEST_REPORT");
  return file != nullptr && *file != '\0';
}

void showCandidates(const void* owner, const std::vector<std::string>& texts, std::optional<size_t> highlighted,
                    const Placement::Anchor& anchor, std::optional<int64_t> level, std::function<void(size_t)> pick,
                    PreeditClient* client) {
  // Where no panel of ours can stand at the client's caret, the server's own list shows the
  // candidates instead, never beside the panel.
  if (client != nullptr && client->usesServerCandidateList()) {
    CandidatePanel::shared().orderOut();
    shown() = Shown{};
    client->showCandidateList(texts, highlighted);
    return;
  }
  // (A client whose caret came only now had the server's list until then.)
  if (client != nullptr) client->hideCandidateList();
  CandidatePanel& panel = CandidatePanel::shared();
  panel.setOnPick(std::move(pick));
  panel.show(texts, highlighted, anchor, level);
  shown() = Shown{owner, texts, highlighted, anchor, level};
  reportPanel(panel);
}

void followCaret(const void* owner, const Placement::Anchor& anchor) {
  Shown& s = shown();
  CandidatePanel& panel = CandidatePanel::shared();
  if (owner == nullptr || s.owner != owner || !panel.window().isVisible() || s.anchor == anchor) return;
  s.anchor = anchor;
  // The same texts and highlight: placed again, nothing announced, the pick handler kept.
  panel.show(s.texts, s.highlighted, anchor, s.level);
  reportPanel(panel);
}

void hideCandidates(const void* owner, PreeditClient* client) {
  (void)owner;
  CandidatePanel::shared().orderOut();
  shown() = Shown{};
  if (client != nullptr) client->hideCandidateList();
  if (reportsToTest()) reportToTest("NOCANDIDATES");
}

void forget(const void* owner) {
  if (owner != nullptr && shown().owner == owner) shown().owner = nullptr;
}

void install() {
  // The pad's standard follows the keyboard: which key AltGr is, now and after each change.
  HotKeys::followKeyboard();
  HotKeyHooks& hooks = HotKeyHooks::current();
  hooks.shortcut = [](Shortcut role) { return Store::shortcut(role); };
  hooks.showPad = [] {
    reportToTest("PAD");
    AppServices::shared().openPad();
  };
  AppServices& services = AppServices::shared();
  services.applyPadKey = [] { PadKey::apply(); };
  services.listenForShortcutCommands = [] {
    ShortcutCommands::listen([](HotKeys::Role role) {
      if (role == HotKeys::Role::pad) {
        PadKey::press();
      } else {
        PictureKeys::press();
      }
    });
  };
  services.padKeyNotice = [] { return padKeyNotice(); };
  services.padMenuKey = []() -> std::optional<std::string> {
    if (!HotKeys::isRegistered(HotKeys::Role::pad)) return std::nullopt;
    auto combo = Store::shortcut(Shortcut::pad);
    if (!combo) return std::nullopt;
    return KeyNames::name(*combo, Store::language());
  };
}

GnomeKeybindings::Options gnomeKeybindings(const std::string& program) {
  GnomeKeybindings::Options options;
  options.program = program;
  options.role = [](uint32_t identifier) -> std::optional<GnomeKeybindings::Role> {
    if (identifier < 1 || identifier > 3) return std::nullopt;
    const auto role = static_cast<HotKeys::Role>(identifier);
    using T = Interface::Text;
    const T title = role == HotKeys::Role::pad ? T::pad : T::picture;
    std::string name = "Kavor: " + Interface::string(title, Store::language());
    if (role == HotKeys::Role::secondPicture) name += " (2)";
    return GnomeKeybindings::Role{std::string(HotKeys::commandWord(role)), name};
  };
  options.accelerator = [](uint16_t keyCode, uint32_t modifiers, bool rightAltIsAlt) {
    return KeyNames::accelerator(KeyCombo(keyCode, HotKeys::stateOf(modifiers)), rightAltIsAlt);
  };
  return options;
}

std::shared_ptr<HotKeyLayer> hotKeyLayer(const std::string& program) {
  const bool wayland = g_strcmp0(g_getenv("XDG_SESSION_TYPE"), "wayland") == 0;
  if (!wayland || !GnomeKeybindings::available()) return std::make_shared<X11HotKeyLayer>();
  GnomeKeybindings::Options options = gnomeKeybindings(program);
  // GNOME's layout as its X display (Xwayland) has it: which key AltGr is, and its changes.
  if (const char* display = g_getenv("DISPLAY"); display != nullptr && *display != '\0')
    options.keyboard = std::make_shared<X11HotKeyLayer>(display);
  return std::make_shared<GnomeKeybindings>(std::move(options));
}

void setPictureKeysController(KavorInputController* controller) {
  auto& t = target();
  if (controller == nullptr) {
    t.reset();
  } else if (!t || &t->controller() != controller) {
    t = std::make_shared<ControllerTarget>(*controller);
  }
  PictureKeys::setActive(t);
  PictureKeys::apply();
}

KavorInputController* pictureKeysController() { return target() ? &target()->controller() : nullptr; }

std::optional<std::string> padKeyNotice() {
  // Where no hot key can be had at all, the settings say where the shortcuts work instead.
  if (PadKey::noticeShown() || HotKeyLayer::current().reach() == HotKeyLayer::Reach::nowhere) return std::nullopt;
  auto combo = Store::shortcut(Shortcut::pad);
  if (!combo) return std::nullopt;
  std::optional<std::string> notice;
  switch (PadKey::outcome()) {
    case HotKeys::Outcome::registered:
      return std::nullopt;
    case HotKeys::Outcome::taken:
      notice = replaceFirst(Interface::string(Interface::Text::shortcutTaken, Store::language()), "%@", KeyNames::name(*combo, Store::language()));
      break;
    case HotKeys::Outcome::optionRefused:
      notice = Interface::string(Interface::Text::shortcutOptionRefused, Store::language());
      break;
  }
  PadKey::setNoticeShown(true);
  return notice;
}

}  // namespace kavor::FrontEndServices

/*
 * Ties the hot keys and the shared services to the stored shortcuts and to the input controller in
 * use. install() fills the hooks with functions that read the store when they are called, so a
 * changed shortcut needs no second install. The picture keys reach the controller through one
 * shared target, kept here and replaced when the controller changes. The pad key's registration
 * outcome decides whether a notice is due, and that notice is given once. Lines for a test go
 * straight to a descriptor or a file.
 */
#include "app/front_end_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "app/app_services.h"
#include "app/hot_keys.h"
#include "app/input_controller.h"
#include "app/key_names.h"
#include "app/store.h"
#include "compose/interface_text.h"

namespace kavor::FrontEndServices {

namespace {

// The picture keys' view of the active controller.
class ControllerTarget final : public PictureKeyTarget {
 public:
  explicit ControllerTarget(KavorInputController& controller) : controller_(controller) {}
  bool copyPictureOfCurrentClient() override {
    InputClient* client = controller_.client();
    if (client == nullptr) return false;
    AppServices::shared().copyPicture(*client);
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

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
  if (auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

void reportToTest(const std::string& line) {
  const std::string out = line + "\n";
  if (const char* fd = std::getenv("KAVOR_READY_FD")) {
    // atoi gives 0 for text that is no number, so such a value is passed over together with the
    // standard streams 0 to 2.
    if (const int n = std::atoi(fd); n > 2) {
      [[maybe_unused]] ssize_t written = ::write(n, out.data(), out.size());
    }
  }
  // A program the IBus daemon started inherits no descriptor of the test: it appends to the
  // file the test named instead.
  if (const char* file = std::getenv("KAVOR_TEST_REPORT"); file != nullptr && *file != '\0') {
    const int f = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0) return;
    [[maybe_unused]] ssize_t written = ::write(f, out.data(), out.size());
    ::close(f);
  }
}

bool reportsToTest() {
  return std::getenv("KAVOR_READY_FD") != nullptr || std::getenv("KAVOR_TEST_REPORT") != nullptr;
}

void install() {
  HotKeyHooks& hooks = HotKeyHooks::current();
  hooks.shortcut = [](Shortcut role) { return Store::shortcut(role); };
  hooks.showPad = [] {
    reportToTest("PAD");
    AppServices::shared().openPad();
  };
  AppServices& services = AppServices::shared();
  services.applyPadKey = [] { PadKey::apply(); };
  services.padKeyNotice = [] { return padKeyNotice(); };
  services.padMenuKey = []() -> std::optional<std::string> {
    // A combination can be stored without being registered as a hot key; the menu then shows none.
    if (!HotKeys::isRegistered(HotKeys::Role::pad)) return std::nullopt;
    auto combo = Store::shortcut(Shortcut::pad);
    if (!combo) return std::nullopt;
    return KeyNames::name(*combo);
  };
}

void setPictureKeysController(KavorInputController* controller) {
  auto& t = target();
  if (controller == nullptr) {
    t.reset();
  } else if (!t || &t->controller() != controller) {
    // The target holds a plain reference, so the controller must be taken out with null, or
    // replaced, before it is destroyed. The same controller set again keeps its target.
    t = std::make_shared<ControllerTarget>(*controller);
  }
  PictureKeys::setActive(t);
  PictureKeys::apply();
}

KavorInputController* pictureKeysController() { return target() ? &target()->controller() : nullptr; }

std::optional<std::string> padKeyNotice() {
  if (PadKey::noticeShown()) return std::nullopt;
  auto combo = Store::shortcut(Shortcut::pad);
  if (!combo) return std::nullopt;
  std::optional<std::string> notice;
  switch (PadKey::outcome()) {
    case HotKeys::Outcome::registered:
      return std::nullopt;
    case HotKeys::Outcome::taken:
      notice = replaceFirst(Interface::string(Interface::Text::shortcutTaken, Store::language()), "%@", KeyNames::name(*combo));
      break;
    case HotKeys::Outcome::optionRefused:
      notice = Interface::string(Interface::Text::shortcutOptionRefused, Store::language());
      break;
  }
  // Marked only here, where there is something to tell: a registered key or a missing combination
  // returns earlier and leaves a later failure to be told.
  PadKey::setNoticeShown(true);
  return notice;
}

}  // namespace kavor::FrontEndServices

/*
 * Builds the input menu as a list of keyed items and carries out the item chosen from it. The two
 * halves meet only in the key strings: what build puts in an item must be spelled the same in
 * choose, where an unmatched key falls through and does nothing. No state is kept here. Titles,
 * toggle marks and the presence of items are read from Store and AppServices while the menu is
 * built, and choose reads them afresh, since they may have changed while the menu was open.
 */
#include "app/front_end/input_menu.h"

#include <sys/utsname.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "app/startup/app_services.h"
#include "app/front_end/key_names.h"
#include "app/store/store.h"
#include "compose/interface_text.h"
#include "compose/support_mail.h"
#include "platform/system/bundle.h"
#include "platform/system/info_plist.h"
#include "platform/system/operating_system_version.h"

namespace kavor::InputMenu {

namespace {

using Interface::Text;

std::string text(Text t) { return Interface::string(t, Store::language()); }

MenuItem command(std::string key, Text title, std::string shortcut = {}) {
  return {MenuItem::Kind::command, std::move(key), text(title), false, std::move(shortcut)};
}

MenuItem toggle(std::string key, Text title, bool on) {
  return {MenuItem::Kind::toggle, std::move(key), text(title), on, {}};
}

MenuItem separator(std::string key) { return {MenuItem::Kind::separator, std::move(key), {}, false, {}}; }

std::string keyText(const KeyCombo& combo) { return KeyNames::name(combo, Store::language()); }

// The display version: the short version, a blank and the build in parentheses.
std::string displayVersion() {
  // Each missing part becomes "?" on its own, so a bundle without a property list gives "? (?)"
  // and a support mail can still be written.
  auto plist = InfoPlist::ofBundle(Bundle::main().folder());
  std::string version = plist ? plist->string("CFBundleShortVersionString").value_or("?") : "?";
  std::string build = plist ? plist->string("CFBundleVersion").value_or("?") : "?";
  return version + " (" + build + ")";
}

OperatingSystemVersion systemVersion() {
  OperatingSystemVersion v;
  utsname u{};
  if (::uname(&u) == 0) {
    long long a = 0, b = 0, c = 0;
    // Parsing stops at the first character that doesn't fit and what wasn't read stays 0:
    // "6.8.0-45-generic" gives 6, 8, 0 and "6.8" gives the same. One number is enough; with none,
    // or when uname fails, the default version is returned.
    if (std::sscanf(u.release, "%lld.%lld.%lld", &a, &b, &c) >= 1) v = {a, b, c};
  }
  return v;
}

}  // namespace

std::vector<MenuItem> build(KavorInputController& controller) {
  AppServices& s = AppServices::shared();
  std::vector<MenuItem> items;
  std::vector<KeyCombo> pictures = Store::shortcuts().picture();
  // An item has room for one shortcut, so only the first of the picture shortcuts is shown; with
  // none set the shortcut stays empty.
  items.push_back(command("copyPictureFromMenu", Text::picture, pictures.empty() ? "" : keyText(pictures.front())));
  items.push_back(command("openPad", Text::pad, s.padMenuKey().value_or("")));
  items.push_back(command("openSettings", Text::settings));
  if (s.updatesAvailable()) {
    // A release that is ready replaces the check with its installation, so at most one of the two
    // items appears.
    if (auto name = s.readyReleaseName()) {
      MenuItem install = command("installUpdate", Text::updateInstall);
      // This title takes the release's name as an argument, which command() cannot pass on, so the
      // title it set is overwritten.
      install.title = Interface::string(Text::updateInstall, Store::language(), *name);
      items.push_back(install);
    } else {
      items.push_back(command("checkForUpdates", Text::checkUpdates));
    }
  }
  items.push_back(command("contactSupport", Text::contactSupport));
  // Asking for the composer may be what creates it. Without one the menu ends here, leaving out
  // the typing aids and both destructive commands.
  if (controller.composer() == nullptr) return items;
  items.push_back(separator("separator1"));
  items.push_back(toggle("toggleSuggestions", Text::suggestions, Store::suggests()));
  items.push_back(toggle("toggleLearning", Text::learning, Store::learns()));
  items.push_back(toggle("toggleJoins", Text::joins, Store::joins()));
  items.push_back(toggle("toggleFuses", Text::fuses, Store::fuses()));
  items.push_back(toggle("toggleAutocorrects", Text::autocorrects, Store::autocorrects()));
  items.push_back(separator("separator2"));
  items.push_back(command("forgetLearning", Text::forget));
  if (s.oldFontInstalled()) items.push_back(command("removeOldFont", Text::fontRemove));
  return items;
}

void choose(KavorInputController& controller, const std::string& key) {
  AppServices& s = AppServices::shared();
  if (key == "copyPictureFromMenu") {
    if (InputClient* client = controller.client()) controller.copyPicture(*client);
  } else if (key == "openPad") {
    s.openPad();
  } else if (key == "openSettings") {
    s.openSettings();
  } else if (key == "checkForUpdates") {
    // Notices show at the client's caret, or where the last one was.
    controller.showNoticeAtCaret(text(Text::updateChecking));
    // The answer can come after the controller is gone, so the callback holds only a weak pointer
    // and drops the message when it no longer locks.
    s.checkForUpdates([self = controller.weak()](const std::string& said) {
      if (auto alive = self.lock()) (*alive)->showNoticeAtCaret(said);
    });
  } else if (key == "installUpdate") {
    s.installUpdate();
  } else if (key == "contactSupport") {
    if (auto url = SupportMail::url(displayVersion(), systemVersion())) s.openLink(*url);
  } else if (key == "toggleSuggestions") {
    Store::setSuggests(!Store::suggests());
    // A list already on screen would outlast the setting, so turning suggestions off also hides
    // it.
    if (!Store::suggests()) controller.hideList();
  } else if (key == "toggleLearning") {
    Store::setLearns(!Store::learns());
  } else if (key == "toggleJoins") {
    Store::setJoins(!Store::joins());
  } else if (key == "toggleFuses") {
    Store::setFuses(!Store::fuses());
  } else if (key == "toggleAutocorrects") {
    Store::setAutocorrects(!Store::autocorrects());
  } else if (key == "forgetLearning") {
    if (s.confirm(text(Text::forgetTitle), text(Text::forgetMessage), text(Text::forgetButton))) {
      if (PersonalCounts* personal = Store::personal()) personal->forget();
    }
  } else if (key == "removeOldFont") {
    // The menu may be older than the font's removal, so its presence is checked again before the
    // user is asked.
    if (!s.oldFontInstalled()) return;
    if (!s.confirm(text(Text::fontRemoveTitle), text(Text::fontRemoveMessage), text(Text::fontRemoveButton))) return;
    // The install service's failure report may run more than once for one request (each
    // undelivered message calls it); the user is told once.
    auto told = std::make_shared<std::atomic<bool>>(false);
    s.removeOldFont([told](bool removed) {
      // Success returns before the exchange and leaves the flag alone. The first failure finds
      // false, sets true and alerts; later ones find true and stop. The flag is shared through a
      // pointer so that copies of the callback see the same one.
      if (removed || told->exchange(true)) return;
      AppServices::shared().alert(text(Text::fontRemoveFailed));
    });
  }
}

}  // namespace kavor::InputMenu

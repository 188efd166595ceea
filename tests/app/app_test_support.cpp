/*
 * Turns test text into key events for a controller and fills the empty slots of the shared
 * services. Text passes through a chain: kavorKeys maps transliterated letters to the characters
 * on the layout's keys, usKey turns each character into a key code, keyDown wraps the code in an
 * event, and typeUs hands it to the controller and then runs the queued work. script takes the
 * same transliteration straight to Unicode. The services are a shared object, so what
 * standInServices puts there stays after the call returns.
 */
#include "app_test_support.h"

#include <map>
#include <stdexcept>

#include "app/startup/app_services.h"
#include "platform/text/text.h"

namespace kavor::testing {

void standInServices() {
  AppServices& s = AppServices::shared();
  // Assigns only where the slot is still empty, so a double that a test connected beforehand
  // survives, and a second call changes nothing.
  auto none = [](auto& seam, auto standIn) {
    if (!seam) seam = standIn;
  };
  none(s.waitForThePreviousCopy, [] {});
  none(s.selfRepairAtLaunch, [] {});
  none(s.takeBackTheOldFolder, [] {});
  none(s.startAppUpdates, [] {});
  none(s.startDataUpdates, [](const std::filesystem::path&) {});
  none(s.startFontUpdates, [](const std::filesystem::path&) {});
  none(s.setKeeping, [](Store::Keeping) {});
  none(s.removeOldPictures, [](double) {});
  none(s.applyPadKey, [] {});
  none(s.countedBuild, [] { return std::optional<std::string>(); });
  none(s.launchGuardStable, [](const std::string&) {});
  none(s.keyDown, [](Composer*) {});
  none(s.composerGone, [](const Composer*) {});
  none(s.refreshData, [](Composer&) {});
  none(s.copyPictureFrom, [](KavorInputController&, InputClient&, bool) {});
  none(s.padKeyNotice, [] { return std::optional<std::string>(); });
  none(s.takeUpdateNotice, [] { return std::optional<std::string>(); });
  none(s.padMenuKey, [] { return std::optional<std::string>(); });
  none(s.openPad, [] {});
  none(s.padIsLoaded, [] { return false; });
  none(s.savePad, [] {});
  none(s.openSettings, [] {});
  none(s.updatesAvailable, [] { return false; });
  none(s.readyReleaseName, [] { return std::optional<std::string>(); });
  none(s.checkForUpdates, [](std::function<void(const std::string&)>) {});
  none(s.installUpdate, [] {});
  none(s.installsChanged, [] {});
  none(s.oldFontInstalled, [] { return false; });
  none(s.removeOldFont, [](std::function<void(bool)> done) { done(false); });
  none(s.confirm, [](const std::string&, const std::string&, const std::string&) { return false; });
  none(s.alert, [](const std::string&) {});
  none(s.openLink, [](const std::string&) {});
}

uint16_t usKey(char c) {
  static const std::map<char, uint16_t> codes{
      {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},  {'x', 7},  {'c', 8},
      {'v', 9},  {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16}, {'t', 17}, {'1', 18},
      {'2', 19}, {'3', 20}, {'4', 21}, {'6', 22}, {'5', 23}, {'=', 24}, {'9', 25}, {'7', 26}, {'-', 27},
      {'8', 28}, {'0', 29}, {']', 30}, {'o', 31}, {'u', 32}, {'[', 33}, {'i', 34}, {'p', 35}, {'\n', 36},
      {'l', 37}, {'j', 38}, {'\'', 39}, {'k', 40}, {';', 41}, {'\\', 42}, {',', 43}, {'/', 44}, {'n', 45},
      {'m', 46}, {'.', 47}, {'\t', 48}, {' ', 49}, {'`', 50}, {'<', 51},
  };
  auto it = codes.find(c);
  // A character without an entry, such as an uppercase letter, throws here, so a typo in a test's
  // key string doesn't pass as some other key.
  if (it == codes.end()) throw std::invalid_argument(std::string("no key for ") + c);
  return it->second;
}

KeyEvent keyDown(uint16_t code, uint64_t flags) {
  KeyEvent e;
  e.type = KeyEvent::Type::keyDown;
  e.keyCode = code;
  e.modifierFlags.rawValue = flags;
  return e;
}

void typeUs(KavorInputController& controller, InputClient& client, FrontEnd& frontEnd, const std::string& keys) {
  for (char c : keys) {
    KeyEvent e = keyDown(usKey(c));
    bool used = controller.handle(&e, &client);
    // A key the controller let pass reaches the client: only the space and Return matter here.
    if (!used && (c == ' ' || c == '\n')) client.insertText(c == ' ' ? " " : "\n");
    // Work queued by one key runs before the next key is sent, so the next key meets the state
    // that work leaves behind.
    frontEnd.runQueued();
  }
}

std::string script(const std::string& t) {
  // Case matters: "o" is U+1823 while "O" is U+1825. The input is walked byte by byte, so
  // characters that pass through unmapped are expected to be ASCII.
  static const std::map<char, char32_t> letters{
      {'a', 0x1820}, {'e', 0x1821}, {'i', 0x1822}, {'o', 0x1823}, {'u', 0x1824}, {'O', 0x1825}, {'U', 0x1826},
      {'E', 0x1827}, {'n', 0x1828}, {'N', 0x1829}, {'b', 0x182A}, {'p', 0x182B}, {'q', 0x182C}, {'g', 0x182D},
      {'m', 0x182E}, {'l', 0x182F}, {'s', 0x1830}, {'S', 0x1831}, {'t', 0x1832}, {'d', 0x1833}, {'c', 0x1834},
      {'j', 0x1835}, {'y', 0x1836}, {'r', 0x1837}, {'w', 0x1838}, {'f', 0x1839}, {'-', 0x180E}, {'.', 0x1803},
      {',', 0x1802},
  };
  std::string out;
  for (char c : t) {
    auto it = letters.find(c);
    appendUtf8(out, it == letters.end() ? static_cast<char32_t>(c) : it->second);
  }
  return out;
}

std::string kavorKeys(const std::string& t) {
  // Most letters sit on their own key; the exceptions are o, u, O, U, q and S, so "qoU" becomes
  // "hqu". Every value here has an entry in usKey, so the result can go to typeUs. "E" and "N",
  // which script accepts, have no key here and throw.
  static const std::map<char, char> keys{
      {'a', 'a'}, {'e', 'e'}, {'i', 'i'}, {'o', 'q'}, {'u', 'v'}, {'O', 'o'}, {'U', 'u'}, {'n', 'n'},
      {'b', 'b'}, {'p', 'p'}, {'q', 'h'}, {'g', 'g'}, {'m', 'm'}, {'l', 'l'}, {'s', 's'}, {'S', 'x'},
      {'t', 't'}, {'d', 'd'}, {'c', 'c'}, {'j', 'j'}, {'y', 'y'}, {'r', 'r'}, {'w', 'w'}, {'f', 'f'},
      {'-', '-'}, {' ', ' '}, {'.', '.'}, {',', ','}, {'\n', '\n'},
  };
  std::string out;
  for (char c : t) {
    auto it = keys.find(c);
    if (it == keys.end()) throw std::invalid_argument(std::string("no kavor key for ") + c);
    out += it->second;
  }
  return out;
}

}  // namespace kavor::testing

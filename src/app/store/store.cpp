/*
 * Turns each setting into a read or write of the user defaults and works out where the
 * application's own files lie. Settings go through `defaults()`, which registers the standard
 * values on each call; text that cannot be understood falls back to a fixed value. Paths start
 * from `places()`, which makes one `Places` record under `gPlacesLock` and keeps it until
 * `resetForTesting()`; `supportFolder()` and the file getters build on its Library folder and are
 * absent without one, except `trustDirectory()`. The start-up work at the end uses the same folder
 * and reports failures in the log or ignores them.
 */
#include "app/store/store.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>

#include "compose/defaults.h"
#include "core/resources/core_resources.h"
#include "platform/system/bundle.h"
#include "platform/files/paths.h"
#include "platform/system/log.h"
#include "update/link/helper_link.h"

namespace kavor::Store {

namespace {

// These names are the keys on disk. A renamed key would no longer find the value a user stored,
// and the setting would read as never written.
constexpr const char* kLanguage = "interfaceLanguage";
constexpr const char* kKeeping = "keepsPictures";
constexpr const char* kPictureFont = "pictureFont";
constexpr const char* kLayout = "keyLayout";
constexpr const char* kPadSelection = "padSelection";

std::mutex gHandlerLock;
std::function<void(Keeping)> gKeepingHandler;

// The places, computed once per process (again after resetForTesting).
struct Places {
  bool hasResources = false;
  std::optional<std::filesystem::path> library;
  // Made only when both the resources and the Library folder were found, so null tells callers
  // that there is no learned-word store.
  std::unique_ptr<PersonalCounts> personal;
};

std::mutex gPlacesLock;
std::unique_ptr<Places> gPlaces;

// All three files must be present; one missing makes the whole bundle count as absent.
// "dictionary" is looked up with the extension "bin", the other two with "json".
bool findResources() {
  auto folder = Bundle::main().resourcesFolder() / (std::string(kCoreResourcesName) + ".bundle");
  auto bundle = Bundle::open(folder);
  if (!bundle) return false;
  for (const char* name : {"dictionary", "spellings", "suffixes"}) {
    const char* ext = std::string_view(name) == "dictionary" ? "bin" : "json";
    if (!bundle->resource(name, ext)) return false;
  }
  return true;
}

// The first caller does the whole computation with the lock held, and others wait for it. Nothing
// called in here may come back to `places()`, directly or through `library()` or
// `supportFolder()`: the mutex is not recursive.
Places& places() {
  std::lock_guard guard(gPlacesLock);
  if (!gPlaces) {
    auto p = std::make_unique<Places>();
    p->hasResources = findResources();
    auto lib = Paths::library();
    // An empty or relative path counts as no Library folder, so files are never placed relative to
    // the working directory.
    if (!lib.empty() && lib.is_absolute()) p->library = lib;
    if (p->hasResources && p->library) {
      // The same folder as `supportFolder()`, spelled out because that function would take
      // `gPlacesLock` a second time.
      p->personal = std::make_unique<PersonalCounts>(*p->library / "Application Support" / Paths::bundleIdentifier / "personal.txt");
    }
    gPlaces = std::move(p);
  }
  return *gPlaces;
}

bool readBool(const char* key) { return defaults().boolean(key); }
void writeBool(const char* key, bool v) { defaults().set(key, v); }

// The path of `item` in the support folder; nothing is created or checked on disk. With
// `needsResources` it is also absent when the core resource bundle is incomplete.
std::optional<std::filesystem::path> inSupport(const char* item, bool needsResources) {
  if (needsResources && !hasResources()) return std::nullopt;
  auto folder = supportFolder();
  if (!folder) return std::nullopt;
  return *folder / item;
}

}  // namespace

UserDefaults& defaults() {
  UserDefaults& d = UserDefaults::standard();
  std::map<std::string, UserDefaults::Value> standard;
  for (const auto& [key, value] : Defaults::standard()) standard[key] = value;
  d.registerDefaults(standard);
  return d;
}

// Day leaves the switch and shares the final return, so a value outside the enumeration is also
// written as "day". The words must match those `keepingFromRawValue` accepts.
std::string_view rawValue(Keeping keeping) {
  switch (keeping) {
    case Keeping::week: return "week";
    case Keeping::always: return "always";
    case Keeping::day: break;
  }
  return "day";
}

std::optional<Keeping> keepingFromRawValue(std::string_view raw) {
  if (raw == "day") return Keeping::day;
  if (raw == "week") return Keeping::week;
  if (raw == "always") return Keeping::always;
  return std::nullopt;
}

bool suggests() { return readBool("suggests"); }
void setSuggests(bool v) { writeBool("suggests", v); }
bool learns() { return readBool("learns"); }
void setLearns(bool v) { writeBool("learns", v); }
bool joins() { return readBool("joinsSuffixes"); }
void setJoins(bool v) { writeBool("joinsSuffixes", v); }
bool fuses() { return readBool("fusesSuffixes"); }
void setFuses(bool v) { writeBool("fusesSuffixes", v); }
bool autocorrects() { return readBool("autocorrects"); }
void setAutocorrects(bool v) { writeBool("autocorrects", v); }
bool installsUpdates() { return readBool("installsUpdates"); }
void setInstallsUpdates(bool v) { writeBool("installsUpdates", v); }
bool previewsPicture() { return readBool("previewsPicture"); }
void setPreviewsPicture(bool v) { writeBool("previewsPicture", v); }
bool checksCode() { return readBool("checksCode"); }
void setChecksCode(bool v) { writeBool("checksCode", v); }
bool checksSpelling() { return readBool("checksSpelling"); }
void setChecksSpelling(bool v) { writeBool("checksSpelling", v); }

Interface::Language language() { return Interface::language(defaults().string(kLanguage)); }
void setLanguage(Interface::Language language) { defaults().set(kLanguage, std::string(Interface::rawValue(language))); }

// Both a missing key and an unknown word, such as "month", read as day.
Keeping keepsPictures() {
  auto text = defaults().string(kKeeping);
  if (!text) return Keeping::day;
  return keepingFromRawValue(*text).value_or(Keeping::day);
}

void setKeepsPictures(Keeping keeping) {
  defaults().set(kKeeping, std::string(rawValue(keeping)));
  std::function<void(Keeping)> handler;
  {
    // The handler is copied under the lock and called after it is released, so it may itself call
    // `onKeepingChanged` without a deadlock. The mode is already stored by then, so a handler that
    // reads `keepsPictures()` sees the new one.
    std::lock_guard guard(gHandlerLock);
    handler = gKeepingHandler;
  }
  if (handler) handler(keeping);
}

void onKeepingChanged(std::function<void(Keeping)> handler) {
  std::lock_guard guard(gHandlerLock);
  gKeepingHandler = std::move(handler);
}

std::optional<std::string> pictureFontText() { return defaults().string(kPictureFont); }
void setPictureFontText(const std::string& stored) { defaults().set(kPictureFont, stored); }

// As with the keeping mode, a missing or unknown stored layout gives the `kavor` layout.
KeyLayout layout() {
  auto text = defaults().string(kLayout);
  if (!text) return KeyLayout::kavor;
  return KeyLayout::fromStored(*text).value_or(KeyLayout::kavor);
}

void setLayout(KeyLayout layout) { defaults().set(kLayout, std::string(layout.rawValue())); }

Utf16Range padSelection() {
  // The range text "{location, length}"; anything unreadable reads as location 0, length 0,
  // as the platform's range reading does, and a missing key as not found.
  auto text = defaults().string(kPadSelection);
  if (!text) return Utf16Range(Utf16Range::notFound, 0);
  long long numbers[2] = {0, 0};
  int found = 0;
  const std::string& s = *text;
  // Takes the first two runs of digits and skips everything else: "{12, 3}" gives location 12 and
  // length 3, "{7}" gives 7 and 0. A minus sign is skipped too, so "-5" reads as 5.
  for (size_t i = 0; i < s.size() && found < 2;) {
    if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      size_t j = i;
      long long v = 0;
      bool overflow = false;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
        // Checked before multiplying: below this limit v * 10 + 9 still fits within `notFound`. A
        // longer number becomes `notFound`, while its remaining digits are still consumed so that
        // they are not taken for the length. A stored `notFound` therefore reads back as
        // `notFound`.
        if (v > (Utf16Range::notFound - 9) / 10) overflow = true;
        if (!overflow) v = v * 10 + (s[j] - '0');
        ++j;
      }
      numbers[found++] = overflow ? Utf16Range::notFound : v;
      i = j;
    } else {
      ++i;
    }
  }
  return Utf16Range(numbers[0], numbers[1]);
}

void setPadSelection(Utf16Range range) {
  std::ostringstream text;
  text << "{" << range.location << ", " << range.length << "}";
  defaults().set(kPadSelection, text.str());
}

std::optional<KeyCombo> shortcut(Shortcut role) {
  return role.combo(defaults().string(std::string(role.defaultsKey())));
}

void setShortcut(Shortcut role, const std::optional<KeyCombo>& combo) {
  const std::string key(role.defaultsKey());
  // With the key removed, the role goes back to having nothing stored instead of a copy of its
  // standard combination. An absent `combo` must not take this branch, since a turned-off shortcut
  // has to be stored.
  if (combo && *combo == role.standard()) {
    defaults().remove(key);
  } else {
    defaults().set(key, Shortcut::stored(combo));
  }
}

// Hands over a lookup, not values: each time it runs it reads the defaults again through
// `shortcut`.
Shortcuts shortcuts() {
  return Shortcuts([](Shortcut role) { return shortcut(role); });
}

bool hasResources() { return places().hasResources; }
std::optional<std::filesystem::path> library() { return places().library; }

std::optional<std::filesystem::path> supportFolder() {
  auto lib = library();
  if (!lib) return std::nullopt;
  return *lib / "Application Support" / Paths::bundleIdentifier;
}

PersonalCounts* personal() { return places().personal.get(); }
std::optional<std::filesystem::path> padFile() { return inSupport("pad.txt", false); }
std::optional<std::filesystem::path> dataDirectory() { return inSupport("Data", true); }
std::optional<std::filesystem::path> fontDirectory() { return inSupport("Fonts", false); }
std::optional<std::filesystem::path> launchGuardFile() { return inSupport("launches.json", false); }

// Falls back from the support folder to the known temporary folder, then to the one the standard
// library names, keeping the same subfolders below it.
std::filesystem::path trustDirectory() {
  if (auto folder = supportFolder()) return *folder / "Trust";
  std::filesystem::path temporary = Paths::temporary().value_or(std::filesystem::temp_directory_path());
  return temporary / "Application Support" / Paths::bundleIdentifier / "Trust";
}

void dropOldUpdates() {
  auto folder = supportFolder();
  if (!folder) return;
  std::error_code ec;
  std::filesystem::remove_all(*folder / "Update", ec);
}

// Blocks the calling thread for up to `wait` seconds.
bool takeBackTheOldFolder(
    const std::function<std::shared_ptr<KavorInstalling>(std::function<void()> failed)>& installer, double wait) {
  // The install service moves the old folder only into a support folder that exists.
  if (auto folder = supportFolder()) {
    // An error here is not reported, and the service is asked all the same; its answer then
    // decides the result.
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
  }
  // The service's answer, or that its call failed.
  struct Answer {
    bool answered = false;
    bool moved = false;
  };
  // Shared with both callbacks, because either may still run after the wait has timed out and this
  // function has returned.
  auto box = std::make_shared<TimedReply<Answer>>();
  auto service = installer([box] { box->give(Answer{}); });
  const std::string stayed = "the old folder " + (Paths::dataHome() / Paths::bundleIdentifier).string() +
                             " was not moved into the support folder: ";
  if (!service) {
    logLine(stayed + "the install service could not be reached");
    return false;
  }
  service->reconcileOldFolder([box](bool moved) { box->give(Answer{true, moved}); });
  // Three outcomes are told apart: no value means the time ran out, `answered` false means the
  // connection failed, and otherwise `moved` is the service's own answer.
  const std::optional<Answer> answer = box->wait(wait);
  if (!answer) {
    logLine(stayed + "the install service gave no answer in time");
  } else if (!answer->answered) {
    logLine(stayed + "the call to the install service failed");
  } else if (!answer->moved) {
    logLine(stayed + "the install service could not move it (its log says which file and why)");
  }
  return answer && answer->moved;
}

// Also destroys the `PersonalCounts` object, so a pointer got from `personal()` must not be used
// after this call.
void resetForTesting() {
  std::lock_guard guard(gPlacesLock);
  gPlaces.reset();
}

}  // namespace kavor::Store

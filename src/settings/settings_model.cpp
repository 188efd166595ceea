/*
 * Copies the stored settings into the model's fields and tells the observers after each
 * assignment, even when the value stayed the same. A refresh derives the two problem texts from
 * fields it has just set, so its order matters. The search for font families runs on a detached
 * thread and returns through the main loop, where the count of font changes at its start decides
 * whether its result still counts.
 */
#include "settings/settings_model.h"

#include <glib.h>

#include <algorithm>
#include <thread>

#include "app/front_end/hot_keys.h"
#include "app/front_end/key_names.h"
#include "app/startup/lifecycle.h"
#include "settings/settings_hooks.h"

namespace kavor {

void onMainThread(std::function<void()> work) {
  // The function goes to the heap because it must outlive this call. GLib's destroy notify deletes
  // it when the source is removed, which happens after one run.
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

SettingsModel& SettingsModel::shared() {
  // Not deleted at exit, so the pointer both hooks capture stays good while the process runs.
  static SettingsModel* model = [] {
    auto* m = new SettingsModel();
    // The hot keys stay off while a shortcut is recorded, and every pad-key registration
    // refreshes the model so its problem text describes the latest outcome.
    HotKeyHooks& hooks = HotKeyHooks::current();
    hooks.recording = [m] { return m->recording().has_value(); };
    hooks.refreshSettings = [m] { m->refresh(); };
    return m;
  }();
  return *model;
}

SettingsModel::SettingsModel()
    : shortcuts_(Store::shortcuts()),
      pictureFont_(storedPictureFont()),
      startsAtLogin_(LoginItem::isSet()),
      installsUpdates_(Store::installsUpdates()),
      previewsPicture_(Store::previewsPicture()),
      checksCode_(Store::checksCode()),
      checksSpelling_(Store::checksSpelling()),
      keepsPictures_(Store::keepsPictures()),
      language_(Store::language()) {}

size_t SettingsModel::observe(Observer observer) {
  observers_.emplace_back(nextToken_, std::move(observer));
  return nextToken_++;
}

void SettingsModel::unobserve(size_t token) {
  std::erase_if(observers_, [&](const auto& o) { return o.first == token; });
}

// An observer removed during the round is still called in it, since the loop walks the copy.
void SettingsModel::announce(Field which) {
  // A copy: an observer may add or remove observers.
  auto observers = observers_;
  for (auto& [token, observer] : observers) observer(which);
}

PictureFont SettingsModel::storedPictureFont() { return PictureFont::fromStored(Store::pictureFontText()); }
void SettingsModel::storePictureFont(const PictureFont& font) { Store::setPictureFontText(font.stored()); }

void SettingsModel::refresh() {
  assign(licences_, Licence::ofDownloadedFonts(), Field::licences);
  // Set before the problem texts below, which are worded in `language_`.
  assign(language_, Store::language(), Field::language);
  assign(startsAtLogin_, LoginItem::isSet(), Field::startsAtLogin);
  assign(installsUpdates_, Store::installsUpdates(), Field::installsUpdates);
  assign(previewsPicture_, Store::previewsPicture(), Field::previewsPicture);
  assign(checksCode_, Store::checksCode(), Field::checksCode);
  assign(checksSpelling_, Store::checksSpelling(), Field::checksSpelling);
  assign(keepsPictures_, Store::keepsPictures(), Field::keepsPictures);
  assign(shortcuts_, Store::shortcuts(), Field::shortcuts);

  // Where no hot key can be had at all, the shortcuts tab says so once for every shortcut.
  std::optional<std::string> padProblem;
  auto pad = Store::shortcut(Shortcut::pad);
  // A pad shortcut that is turned off has no problem to report either.
  if (pad && HotKeyLayer::current().reach() != HotKeyLayer::Reach::nowhere) {
    const std::string name = KeyNames::name(*pad, language_);
    switch (PadKey::outcome()) {
      case HotKeys::Outcome::registered: break;
      case HotKeys::Outcome::taken: padProblem = Interface::string(Interface::Text::shortcutTaken, language_, name); break;
      case HotKeys::Outcome::optionRefused:
        padProblem = Interface::string(Interface::Text::shortcutOptionRefused, language_);
        break;
    }
  }
  assign(padProblem_, std::move(padProblem), Field::padProblem);

  assign(pictureFont_, storedPictureFont(), Field::pictureFont);
  std::optional<std::string> fontProblem;
  if (!PictureTypeface::resolve(pictureFont_, SettingsHooks::currentFaces()).isChosen)
    fontProblem = Interface::string(Interface::Text::fontMissing, language_, pictureFont_.name());
  assign(fontProblem_, std::move(fontProblem), Field::fontProblem);
}

void SettingsModel::detectFamilies() {
  std::vector<std::string> known = knownFamilies();
  // The count names a search. At count 0 the first call starts one and a second returns; after
  // `fontsChanged` the count is 1 and a new search may start even while the old one runs.
  const int64_t n = fontChanges_;
  if (detectedAt_ == n) return;
  if (detectingAt_ == n) return;
  detectingAt_ = n;
  std::weak_ptr<int> life = life_;
  // The thread works on copies of the search and the known families; the model itself is touched
  // only back on the main thread, once `life` shows that it still exists.
  std::thread([this, life, search = familySearch, known = std::move(known), n] {
    auto found = search ? search(known) : std::vector<std::string>();
    onMainThread([this, life, n, found = std::move(found)]() mutable {
      if (life.lock()) deliverFamilies(n, std::move(found));
    });
  }).detach();
}

void SettingsModel::deliverFamilies(int64_t started, std::vector<std::string> found) {
  // If search 1 started while 0 was running, the return of 0 leaves the mark for 1 in place.
  if (detectingAt_ == started) detectingAt_.reset();
  // Searches can finish out of order: once 1 has delivered, a late 0 is dropped.
  if (detectedAt_ && *detectedAt_ > started) return;
  detectedAt_ = started;
  assign(families_, std::move(found), Field::families);
}

std::vector<std::string> SettingsModel::knownFamilies() {
  std::vector<std::string> known;
  for (const ViroraFace& face : SettingsHooks::currentFaces().others)
    if (std::find(known.begin(), known.end(), face.family) == known.end()) known.push_back(face.family);
  return known;
}

std::vector<PictureFont> SettingsModel::fonts() const {
  std::vector<std::string> all = knownFamilies();
  for (const std::string& f : families_)
    if (std::find(all.begin(), all.end(), f) == all.end()) all.push_back(f);
  std::vector<PictureFont> list{PictureFont::noto()};
  for (std::string& f : InstalledFonts::ordered(std::move(all))) list.push_back(PictureFont::installed(std::move(f)));
  // A chosen font that is no longer installed still gets an entry, so the picker can show the
  // selection.
  if (std::find(list.begin(), list.end(), pictureFont_) == list.end()) list.push_back(pictureFont_);
  return list;
}

}  // namespace kavor

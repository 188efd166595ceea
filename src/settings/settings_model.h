#pragma once
// The one observable object behind the settings window: it mirrors every user setting the
// window shows, reads them from the settings store, and derives the texts that explain why
// the pad shortcut or the chosen picture font does not work. Every assignment of a field
// tells the observers which field changed; the views redraw what they show of it.
// Everything here runs on the main thread (the GLib main context).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/store/store.h"
#include "compose/interface_text.h"
#include "keys/shortcuts.h"
#include "pictures/picture_font.h"
#include "settings/licence.h"

namespace kavor {

class SettingsModel {
 public:
  enum class Field : uint8_t {
    shortcuts, padProblem, pictureFont, fontProblem, families, recording, recordingProblem, startsAtLogin,
    installsUpdates, previewsPicture, checksCode, checksSpelling, keepsPictures, language, licences
  };
  using Observer = std::function<void(Field)>;

  // The process-wide model, made on first use; it connects itself to the hot keys.
  static SettingsModel& shared();
  SettingsModel();
  SettingsModel(const SettingsModel&) = delete;
  SettingsModel& operator=(const SettingsModel&) = delete;

  // Observers are kept until the model ends; the answer removes one.
  size_t observe(Observer observer);
  void unobserve(size_t token);

  // Reloads every field but `families`, `recording` and `recordingProblem`.
  void refresh();
  // Starts a background search for installed script families unless one for the present
  // count of font changes delivered or is under way.
  void detectFamilies();
  // A registered-fonts change: counted; the next `detectFamilies` searches again.
  void fontsChanged() { ++fontChanges_; }
  // The fonts the picker offers: Noto, then the known and found families in order, then the
  // chosen font when it is none of these.
  std::vector<PictureFont> fonts() const;

  const Shortcuts& shortcuts() const { return shortcuts_; }
  const std::optional<std::string>& padProblem() const { return padProblem_; }
  const PictureFont& pictureFont() const { return pictureFont_; }
  const std::optional<std::string>& fontProblem() const { return fontProblem_; }
  const std::vector<std::string>& families() const { return families_; }
  std::optional<Shortcut> recording() const { return recording_; }
  const std::optional<std::string>& recordingProblem() const { return recordingProblem_; }
  bool startsAtLogin() const { return startsAtLogin_; }
  bool installsUpdates() const { return installsUpdates_; }
  bool previewsPicture() const { return previewsPicture_; }
  bool checksCode() const { return checksCode_; }
  bool checksSpelling() const { return checksSpelling_; }
  Store::Keeping keepsPictures() const { return keepsPictures_; }
  Interface::Language language() const { return language_; }
  const std::vector<Licence>& licences() const { return licences_; }

  void setShortcuts(Shortcuts v) { assign(shortcuts_, std::move(v), Field::shortcuts); }
  void setRecording(std::optional<Shortcut> v) { assign(recording_, v, Field::recording); }
  void setRecordingProblem(std::optional<std::string> v) { assign(recordingProblem_, std::move(v), Field::recordingProblem); }
  void setStartsAtLogin(bool v) { assign(startsAtLogin_, v, Field::startsAtLogin); }
  void setInstallsUpdates(bool v) { assign(installsUpdates_, v, Field::installsUpdates); }
  void setPreviewsPicture(bool v) { assign(previewsPicture_, v, Field::previewsPicture); }
  void setChecksCode(bool v) { assign(checksCode_, v, Field::checksCode); }
  void setChecksSpelling(bool v) { assign(checksSpelling_, v, Field::checksSpelling); }
  void setKeepsPictures(Store::Keeping v) { assign(keepsPictures_, v, Field::keepsPictures); }

  // The stored picture font and its setter (the store keeps its text).
  static PictureFont storedPictureFont();
  static void storePictureFont(const PictureFont& font);

  // Counters of the family search (tests read them).
  int64_t fontChanges() const { return fontChanges_; }

  // The search for installed script families, given the known families to leave out; runs
  // off the main thread. The installed fonts' own search unless a test sets another.
  std::function<std::vector<std::string>(const std::vector<std::string>&)> familySearch =
      InstalledFonts::viroraFamilies;

 private:
  template <typename T>
  void assign(T& field, T value, Field which) {
    field = std::move(value);
    announce(which);
  }
  void announce(Field which);
  void deliverFamilies(int64_t started, std::vector<std::string> found);
  // The families of the known script faces besides Noto, in their order.
  static std::vector<std::string> knownFamilies();

  Shortcuts shortcuts_;
  std::optional<std::string> padProblem_;
  PictureFont pictureFont_ = PictureFont::noto();
  std::optional<std::string> fontProblem_;
  std::vector<std::string> families_;
  std::optional<Shortcut> recording_;
  std::optional<std::string> recordingProblem_;
  bool startsAtLogin_ = false;
  bool installsUpdates_ = false;
  bool previewsPicture_ = false;
  bool checksCode_ = false;
  bool checksSpelling_ = false;
  Store::Keeping keepsPictures_ = Store::Keeping::day;
  Interface::Language language_ = Interface::Language::mn;
  std::vector<Licence> licences_;

  int64_t fontChanges_ = 0;
  std::optional<int64_t> detectedAt_;
  std::optional<int64_t> detectingAt_;

  // Held weakly by work that comes back later, so a model that ended is not touched.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::vector<std::pair<size_t, Observer>> observers_;
  size_t nextToken_ = 1;
};

// Runs work on the main thread's GLib main context at its next turn.
void onMainThread(std::function<void()> work);

}  // namespace kavor

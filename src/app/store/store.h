#pragma once
// The application's settings store: every user setting is read and written here, through
// the user defaults of the bundle identifier, and the places of the application's own files
// in its support folder are computed here once, on first use.
//
// Every read and write registers the standard on/off defaults first, so a setting never
// written reads its standard value. Nothing is cached: a value written anywhere in the
// process is seen at the next read everywhere.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "compose/interface_text.h"
#include "core/personal/personal_counts.h"
#include "keys/key_combo.h"
#include "keys/key_layout.h"
#include "keys/shortcuts.h"
#include "platform/files/user_defaults.h"
#include "platform/text/utf16_range.h"

namespace kavor {
class KavorInstalling;
}

namespace kavor::Store {

// How long copied pictures are kept; stored by its raw value.
enum class Keeping : uint8_t { day, week, always };
std::string_view rawValue(Keeping keeping);
std::optional<Keeping> keepingFromRawValue(std::string_view raw);

// ---- Settings ----

bool suggests();
void setSuggests(bool v);
bool learns();
void setLearns(bool v);
bool joins();
void setJoins(bool v);
bool fuses();
void setFuses(bool v);
bool autocorrects();
void setAutocorrects(bool v);
bool installsUpdates();
void setInstallsUpdates(bool v);
bool previewsPicture();
void setPreviewsPicture(bool v);
bool checksCode();
void setChecksCode(bool v);
bool checksSpelling();
void setChecksSpelling(bool v);

Interface::Language language();
void setLanguage(Interface::Language language);

Keeping keepsPictures();
// Stores the mode and then tells the process-wide keeping mode (see `onKeepingChanged`).
void setKeepsPictures(Keeping keeping);
// Called with the new mode after every `setKeepsPictures`; the picture copier sets it.
void onKeepingChanged(std::function<void(Keeping)> handler);

// The stored picture font text ("pictureFont"); absent when never stored.
std::optional<std::string> pictureFontText();
void setPictureFontText(const std::string& stored);

KeyLayout layout();
void setLayout(KeyLayout layout);

// The pad's selection: location not found and length 0 when never stored.
Utf16Range padSelection();
void setPadSelection(Utf16Range range);

std::optional<KeyCombo> shortcut(Shortcut role);
// The role's standard combination removes the key; any other (or none: turned off) is stored.
void setShortcut(Shortcut role, const std::optional<KeyCombo>& combo);
Shortcuts shortcuts();

// The defaults every reader registers first.
UserDefaults& defaults();

// ---- Places (computed once, on first use) ----

// Whether the core resource bundle holds "dictionary.bin", "spellings.json" and "suffixes.json".
bool hasResources();
// The Library folder; absent when the user has none.
std::optional<std::filesystem::path> library();
// "<Library>/Application Support/zz.tesk.inputmethod.kavor".
std::optional<std::filesystem::path> supportFolder();
// The learned-word store over "personal.txt"; null without the resources or a Library folder.
PersonalCounts* personal();
std::optional<std::filesystem::path> padFile();
std::optional<std::filesystem::path> dataDirectory();
std::optional<std::filesystem::path> fontDirectory();
// Never absent: without a Library folder it lies under the temporary folder.
std::filesystem::path trustDirectory();
std::optional<std::filesystem::path> launchGuardFile();

// Start-up: removes the old update folder with everything in it; errors are ignored.
void dropOldUpdates();

// Start-up, after the self-repair, for a copy that runs from the user's Input Methods folder:
// makes the support folder when it is missing, asks the install service (`installer`, the
// helper link's) to move the old folder's files into it and waits at most `wait` seconds for
// the answer. True when the service answered that the old folder is moved (or there was none);
// otherwise the log says why it stayed (the service could not move it, could not be reached,
// failed the call, or gave no answer in time). Start-up goes on in every case.
bool takeBackTheOldFolder(
    const std::function<std::shared_ptr<KavorInstalling>(std::function<void()> failed)>& installer, double wait = 10);

// Forgets the computed places and the learned-word store (tests that move the home folder).
void resetForTesting();

}  // namespace kavor::Store

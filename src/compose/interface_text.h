#pragma once
// Every text the system shows to the user, in the four interface languages. Callers
// put names, versions and counts in the place of "%@" through the argument overload
// of `string`; the replacement is literal, never a format.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavor::Interface {

enum class Language : uint8_t { mn, en, fr, zhHans };

// The languages in their listed order: mn, en, fr, zhHans.
const std::array<Language, 4>& allLanguages();
// "mn", "en", "fr" or "zh-Hans".
std::string_view rawValue(Language language);
// The language's own name: "Монгол", "English", "Français", "简体中文".
std::string_view name(Language language);
// The language of a raw value, matched exactly; absent for anything else.
std::optional<Language> languageFromRawValue(std::string_view raw);
// The interface language for a stored raw value: `mn` when absent or unknown.
Language language(const std::optional<std::string>& stored);

// The texts, by case index 0 to 115.
enum class Text : uint8_t {
  suggestions, learning, joins, fuses, autocorrects, forget, forgetTitle, forgetMessage, forgetButton, cancel,
  picture, pictureCopied, pictureFromClipboard, pictureNothing, pictureUnreadable, pictureUnreadableMenu,
  pictureFailed, fontRemove, fontRemoveTitle, fontRemoveMessage, fontRemoveButton, fontRemoveFailed, pad, padText,
  copyText, copyPicture, clear, textCopied, cut, copy, paste, selectAll, settings, settingsTitle, padShortcut,
  record, recording, useStandardShortcut, shortcutTaken, shortcutOptionRefused, shortcutNeedsModifier,
  shortcutAppKey, shortcutIsPicture, shortcutIsPad, shortcutNone, shortcutTurnOff, shortcutsEveryProgram,
  shortcutsDesktopKeybindings, shortcutsNowhere, startAtLogin, pictureSection,
  pictureFont, pictureShortcuts, fontMissing, checkUpdates, updateChecking, updateNone, updateCheckFailed,
  updateFound, updateReady, updateInstall, updateInstallTitle, updateInstallMessage, updateInstallButton,
  updateInstalled, updateInstallFailed, updatesSection, installsUpdates, version, updateRequired, updateRestored,
  language, contactSupport, licences, licenceShow, licenceClose, settingsGeneral, settingsShortcuts,
  previewsPicture, previewsPictureNote, copyAll, copyPage, edit, page, picturesCopied, picturesFromClipboard,
  picturesLeftOut, padPicturesLeftOut, everyPageHint, lintCount, lintNote, copyPDF, pdfCopied, pdfInNoto,
  pdfFailed, keepsPictures, keepDay, keepWeek, keepAlways, keepsPicturesNote, revealInFinder, keepFailed,
  copiedButNotKept, checksCode, checksCodeNote, checksSpelling, checksSpellingNote, fix, spellUnknown,
  spellUnknownHelp, spellLookAlike, spellLookAlikeHelp, spellNone, spellLearn, spellIgnore, padSetAside,
};

constexpr std::size_t textCount = 116;

// All texts in case order.
const std::array<Text, textCount>& allTexts();
// The case's name as written in code ("suggestions"), for messages and tests.
std::string_view caseName(Text text);

// The text of one case in one language.
std::string string(Text text, Language language);
// The same text with every "%@", left to right and without overlaps, replaced by
// `argument` as it stands.
std::string string(Text text, Language language, std::string_view argument);

}  // namespace kavor::Interface

#pragma once
// What the input controller needs to know about the frontmost client application:
// terminals get plain typing, some applications never report their text, and clients
// built on the Chromium engine need words held back. Bundle identifiers are compared
// exactly (case-sensitive).
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace kavor::Apps {

// Terminal emulators (8 bundle identifiers).
const std::set<std::string>& terminals();
// Applications that do not report their text to an input method (6 bundle identifiers).
const std::set<std::string>& withoutText();

// False for an absent identifier, else whether it names a terminal.
bool isTerminal(const std::optional<std::string>& bundleIdentifier);
// True for an absent identifier; false for a terminal or an application without text.
bool reportsText(const std::optional<std::string>& bundleIdentifier);
// Whether the application bundle at `app` is built on the Chromium engine, judged only
// from the files in its "Contents/Frameworks" folder. Folders that cannot be listed
// count as no match; nothing is reported.
bool isChromium(const std::filesystem::path& app);

}  // namespace kavor::Apps

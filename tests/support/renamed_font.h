#pragma once
// A font of a family of the test's choosing: a copy of the system's Noto Sans Mongolian with
// its names changed by fontTools (python3-fonttools), so a test can offer a font family the
// machine does not have that still writes the script.
#include <filesystem>
#include <string>

namespace kavor::testing {

// Writes the copy as `folder`/`family`.ttf and answers its bytes; empty when it could not be made.
std::string renamedFont(const std::filesystem::path& folder, const std::string& family);

}  // namespace kavor::testing

#pragma once
// Path rules shared by the code seal and the archive unpacker: names inside a folder tree,
// and symbolic links that must not lead out of it.
#include <string_view>

namespace kavor::BundlePaths {

// A relative '/'-separated path without empty, "." or ".." components and without NUL.
bool isCleanRelative(std::string_view path);

// Whether a link at `relative` (a clean relative path) with the text `target` leads above the
// root of its tree when read lexically: an absolute or empty target, or ".." that climbs past it.
bool climbsOut(std::string_view relative, std::string_view target);

}  // namespace kavor::BundlePaths

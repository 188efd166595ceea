/*
 * Judges paths and link targets purely as text, cut at their slashes, without asking the file
 * system.
 */
#include "update/seal/bundle_paths.h"

#include <vector>

namespace kavor {

namespace {

// Empty pieces are kept: "a//b" gives "a", "", "b", and "a/" gives "a", "". At least one piece
// comes back even for empty text, and the pieces are views into the caller's text.
std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool BundlePaths::isCleanRelative(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (auto piece : pieces(path)) {
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (piece.find('\0') != std::string_view::npos) return false;
  }
  return true;
}

bool BundlePaths::climbsOut(std::string_view relative, std::string_view target) {
  if (target.empty() || target.front() == '/') return true;
  auto folder = pieces(relative);
  folder.pop_back();  // the link's own name
  size_t depth = folder.size();
  // For a link at "a/b/link" the depth starts at 2: "../../c" goes 1, 0, 1 and stays inside, while
  // a third ".." would meet depth 0. Testing at each step also catches a target that climbs out
  // and comes back in.
  for (auto piece : pieces(target)) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (depth == 0) return true;
      --depth;
    } else {
      ++depth;
    }
  }
  return false;
}

}  // namespace kavor

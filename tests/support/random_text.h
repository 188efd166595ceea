#pragma once
// Random texts for comparing what is read from the end of a text with what is read from
// all of it: the script's letters, selectors, joiners, the vowel separator and the narrow
// space, spaces, punctuation and brackets, astral scalars (surrogate pairs in UTF-16),
// flags and combining marks, line breaks, long runs that cross the windows of 33, 64, 65
// and 256 scalars, and (when asked) malformed bytes.
#include <random>
#include <string>
#include <vector>

namespace kavor {

// `words`, when given, are mixed in now and then (with a space or a suffix after them).
std::string randomText(std::mt19937& rng, bool malformed, const std::vector<std::string>& words = {});

}  // namespace kavor

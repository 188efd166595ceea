#pragma once
// Characters as the system counts them: extended grapheme clusters, found with ICU's
// character break iterator (one instance per thread, reused; they are costly to make).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

// Makes the calling thread's break iterator now, which its first query otherwise makes
// (the process's first also loads ICU's rules).
void prepareGraphemes();

// Cluster boundaries of a UTF-16 text in units, from 0 to text.size() inclusive.
std::vector<int64_t> graphemeBoundaries(std::u16string_view text);
// Cluster boundaries of a UTF-8 text in bytes, from 0 to text.size() inclusive.
std::vector<size_t> graphemeBoundaries(std::string_view text);

// Start, in UTF-16 units, of the cluster that contains unit `index` (0 <= index < size).
int64_t clusterStart(std::u16string_view text, int64_t index);

// Number of characters in the text.
int64_t characterCount(std::string_view utf8);
int64_t characterCount(std::u16string_view utf16);

// The text without its last `count` characters (empty when it has fewer).
std::string dropLastCharacters(std::string_view utf8, int64_t count);
// The last `count` characters of the text (all of it when it has fewer).
std::string lastCharacters(std::string_view utf8, int64_t count);
// Where the last character of the text starts, in bytes (0 for an empty text). The break
// iterator finds it from the end, reading only as far back as the rules need.
size_t lastCharacterStart(std::string_view utf8);
// Where the last `count` characters of the text start, in bytes (0 when it has fewer,
// text.size() when count <= 0). Read from the end, only as far back as they reach.
size_t lastCharactersStart(std::string_view utf8, int64_t count);
// The last cluster boundary at or before byte `index` (0 for 0; clamped to the text).
size_t boundaryAtOrBefore(std::string_view utf8, size_t index);
// Cluster boundaries from byte `from`, which must be a boundary, to text.size() inclusive,
// found in the context of the whole text but reading it only from near `from`.
std::vector<size_t> graphemeBoundariesFrom(std::string_view utf8, size_t from);
// The same written into `out` (emptied first), whose room is reused.
void graphemeBoundariesFromInto(std::string_view utf8, size_t from, std::vector<size_t>& out);
// The text split into its characters.
std::vector<std::string> characters(std::string_view utf8);

}  // namespace kavor

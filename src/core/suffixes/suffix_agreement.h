#pragma once
// Suffix agreement: at a word end, the last suffix of the word before the caret is given
// the form of its family that agrees with the stem (its vowel harmony and last letter),
// whether it is joined with U+180E or typed apart after a space.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "core/suffixes/suffix.h"
#include "core/text/text_edit.h"

namespace kavor {

// The pure steps of finishing a word; they keep no state.
namespace WordFinish {

// The edit of `before` (the text before the caret, the finishing text not yet typed) that
// replaces the word's last suffix by the one form of its family that fits the stem. Absent
// when the suffix fits, when no single form does, or when the word is not of that shape.
// `standing` writes a stem's reading as the corrector would into its second argument
// (absent: the dictionary's own reading);
// `joins` is the finisher's joining setting. Only the last 64 scalars are looked at.
std::optional<TextEdit> agree(std::string_view before, const PackedDictionary& dictionary, bool ng, bool joins,
                              const std::function<void(std::string_view, std::string&)>& standing,
                              const std::vector<Suffix>& suffixes);

}  // namespace WordFinish

}  // namespace kavor

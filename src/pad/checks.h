#pragma once
// Marks from the findings of the script checker and the spell checker, their reading order,
// and the texts that describe a spelling finding. Shared by the pad and the picture preview.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/interface_text.h"
#include "core/spelling/spell_check.h"
#include "lint/lint_finding.h"
#include "pad/pad_mark.h"

namespace kavor::Checks {

// One mark per finding, in the same order; the severity gives the kind of the same name.
std::vector<PadMark> marks(const std::vector<LintFinding>& findings);
// One `spelling` mark per finding, in the same order, with an empty message.
std::vector<PadMark> marks(const std::vector<SpellFinding>& findings);
// The marks in reading order: a stable sort by location, so marks at the same location keep
// their order whatever their lengths.
std::vector<PadMark> sorted(std::vector<PadMark> marks);
// One line for a suggestion: the word, then two spaces and its glosses (with " + -" and the
// ending when it has one); the word alone when it has no glosses.
std::string label(const SpellSuggestion& suggestion);
// The whole text of one spelling finding in `language`: the word, " — ", what is wrong and,
// when asked, what to write instead.
std::string described(std::string_view word, const std::optional<std::string>& fix, const SpellCheck& check,
                      Interface::Language language, bool suggesting);

}  // namespace kavor::Checks

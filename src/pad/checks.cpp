/*
 * Turns script and spelling findings into pad marks, puts marks in order and words the text that
 * describes a spelling finding. The conversions keep the incoming order, `sorted` orders marks by
 * location whatever their source, and `described` builds its line from the spell checker's
 * suggestions, each worded by `label`.
 */
#include "pad/checks.h"

#include <algorithm>

namespace kavor::Checks {

namespace {

PadMark::Kind kindOf(LintFinding::Severity severity) {
  switch (severity) {
    case LintFinding::Severity::error: return PadMark::Kind::error;
    case LintFinding::Severity::warning: return PadMark::Kind::warning;
    case LintFinding::Severity::info: return PadMark::Kind::info;
  }
  // Reached only by a value outside the three enumerators; the switch has no default, and the
  // function must still return a kind.
  return PadMark::Kind::error;
}

}  // namespace

std::vector<PadMark> marks(const std::vector<LintFinding>& findings) {
  std::vector<PadMark> out;
  out.reserve(findings.size());
  for (const auto& f : findings) out.push_back(PadMark{f.range, kindOf(f.severity), f.message, f.fix});
  return out;
}

std::vector<PadMark> marks(const std::vector<SpellFinding>& findings) {
  std::vector<PadMark> out;
  out.reserve(findings.size());
  for (const auto& f : findings) out.push_back(PadMark{f.range, PadMark::Kind::spelling, "", f.fix});
  return out;
}

std::vector<PadMark> sorted(std::vector<PadMark> marks) {
  std::stable_sort(marks.begin(), marks.end(),
                   [](const PadMark& a, const PadMark& b) { return a.range.location < b.range.location; });
  return marks;
}

std::string label(const SpellSuggestion& suggestion) {
  std::string glosses;
  for (const auto& g : suggestion.cyrillic) {
    if (!glosses.empty()) glosses += ", ";
    glosses += g;
  }
  // The ending is added only after glosses: a word W with glosses a and b and ending c reads "W
  // a, b + -c", and without glosses just W.
  if (suggestion.ending && !glosses.empty()) glosses += " + -" + *suggestion.ending;
  if (glosses.empty()) return suggestion.word;
  return suggestion.word + "  " + glosses;
}

std::string described(std::string_view word, const std::optional<std::string>& fix, const SpellCheck& check,
                      Interface::Language language, bool suggesting) {
  using Interface::Text;
  std::string out = std::string(word) + " \u2014 ";
  if (fix) {
    out += Interface::string(Text::spellLookAlike, language) + ": ";
    // The fix is looked up among the suggestions so that its glosses can be shown; when none has
    // that word, the bare fix is given.
    for (const auto& s : check.suggestions(word)) {
      if (s.word == *fix) return out + label(s);
    }
    return out + *fix;
  }
  out += Interface::string(Text::spellUnknown, language);
  if (!suggesting) return out;
  const auto suggestions = check.suggestions(word);
  if (suggestions.empty()) return out + ". " + Interface::string(Text::spellNone, language);
  out += ": ";
  for (size_t i = 0; i < suggestions.size(); ++i) {
    if (i > 0) out += "; ";
    out += label(suggestions[i]);
  }
  return out;
}

}  // namespace kavor::Checks

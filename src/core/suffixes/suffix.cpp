/*
 * Turns the JSON list of suffix variants into records and looks up single variants by their text.
 * Two constant tables tie the enum cases to their stored names and serve both directions. Decoding
 * stops with an exception at the first bad row; the bundle path turns that into an empty list,
 * which is then kept for the life of the process. A lookup that finds nothing builds a record from
 * the letters of the text instead of failing.
 */
#include "core/suffixes/suffix.h"

#include <array>
#include <utility>

#include "core/resources/core_resources.h"
#include "core/text/letters.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/json.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

// A new case needs a row here as well: without one, rawValue gives an empty name and a file using
// the name is refused.
constexpr std::array<std::pair<Suffix::Harmony, std::string_view>, 3> kHarmonies{{
    {Suffix::Harmony::masculine, "masculine"},
    {Suffix::Harmony::feminine, "feminine"},
    {Suffix::Harmony::neutral, "neutral"},
}};

constexpr std::array<std::pair<Suffix::Condition, std::string_view>, 9> kConditions{{
    {Suffix::Condition::vowel, "vowel"},
    {Suffix::Condition::consonant, "consonant"},
    {Suffix::Condition::n, "n"},
    {Suffix::Condition::hard, "hard"},
    {Suffix::Condition::people, "people"},
    {Suffix::Condition::any, "any"},
    {Suffix::Condition::consonantNotN, "consonant-not-n"},
    {Suffix::Condition::vowelOrN, "vowel-or-n"},
    {Suffix::Condition::vowelOrSoft, "vowel-or-soft"},
}};

Suffix decodeRow(const json::Value& row) {
  // Called for its check alone: a row that is not an object is refused before its members are
  // read.
  json::object(row);
  Suffix s;
  s.text = json::string(json::member(row, "text"));
  // An empty suffix would "join" to any word followed by a space.
  if (s.text.empty()) throw json::DecodeError("suffix with an empty text");
  s.category = json::string(json::member(row, "category"));
  const std::string harmony = json::string(json::member(row, "harmony"));
  auto h = Suffix::harmonyNamed(harmony);
  if (!h) throw json::DecodeError("unknown harmony " + harmony);
  s.harmony = *h;
  const std::string after = json::string(json::member(row, "after"));
  auto c = Suffix::conditionNamed(after);
  if (!c) throw json::DecodeError("unknown condition " + after);
  s.after = *c;
  s.autoJoin = json::boolean(json::member(row, "autoJoin"));
  return s;
}

}  // namespace

std::string_view Suffix::rawValue(Harmony harmony) {
  for (const auto& [h, raw] : kHarmonies)
    if (h == harmony) return raw;
  return {};
}

std::string_view Suffix::rawValue(Condition condition) {
  for (const auto& [c, raw] : kConditions)
    if (c == condition) return raw;
  return {};
}

std::optional<Suffix::Harmony> Suffix::harmonyNamed(std::string_view raw) {
  for (const auto& [h, name] : kHarmonies)
    if (name == raw) return h;
  return std::nullopt;
}

std::optional<Suffix::Condition> Suffix::conditionNamed(std::string_view raw) {
  for (const auto& [c, name] : kConditions)
    if (name == raw) return c;
  return std::nullopt;
}

std::vector<Suffix> Suffix::parse(std::string_view bytes) {
  const json::Value root = json::parse(bytes);
  const json::Value& rows = json::array(json::member(json::object(root), "suffixes"));
  std::vector<Suffix> out;
  out.reserve(rows.size());
  // One bad row throws out of the loop, so a caller gets the whole list or nothing, not the rows
  // before the error.
  for (const auto& row : rows) out.push_back(decodeRow(row));
  return out;
}

std::vector<Suffix> Suffix::load(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) throw json::DecodeError("cannot read " + path.string());
  return parse(*bytes);
}

std::vector<Suffix> Suffix::bundledFrom(const Bundle& bundle) {
  auto path = bundle.resource("suffixes", "json");
  if (!path) return {};
  try {
    return load(*path);
  } catch (const json::DecodeError&) {
    return {};
  }
}

const std::vector<Suffix>& Suffix::bundled() {
  // The static is set once, under the language's own guard against concurrent first calls. An
  // empty list from a failed load is kept too, so there is no second attempt.
  static const std::vector<Suffix> list = bundledFrom(kavorCoreResources());
  return list;
}

Suffix Suffix::named(std::string_view text, const std::vector<Suffix>& list) {
  for (const auto& s : list)
    if (s.text == text) return s;
  Suffix made;
  made.text = std::string(text);
  const std::u32string scalars = toScalars(text);
  bool masculine = false;
  bool feminine = false;
  for (char32_t c : scalars) {
    masculine = masculine || Letters::masculine().count(c) != 0;
    feminine = feminine || Letters::feminine().count(c) != 0;
  }
  // Both flags are gathered over the whole text first, so one masculine vowel decides wherever it
  // stands, even after a feminine one.
  made.harmony = masculine ? Harmony::masculine : feminine ? Harmony::feminine : Harmony::neutral;
  // The size is counted in scalars: A followed by a selector makes two, and so gets the condition
  // any.
  const bool vowelAlone = scalars.size() == 1 && (scalars[0] == letter::kA || scalars[0] == letter::kE);
  made.after = vowelAlone ? Condition::consonant : Condition::any;
  made.autoJoin = false;
  return made;
}

}  // namespace kavor

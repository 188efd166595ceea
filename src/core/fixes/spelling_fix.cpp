#include "core/fixes/spelling_fix.h"

#include "core/resources/core_resources.h"
#include "core/support/kept_room.h"
#include "core/suffixes/suffix_assist.h"
#include "platform/text/graphemes.h"
#include "platform/text/json.h"
#include "platform/text/text.h"

namespace kavor {

std::u32string Correction::typedWord(std::string_view before) { return PackedDictionary::wordAtEnd(before, false); }

SpellingFix SpellingFix::parse(std::string_view bytes) {
  const json::Value root = json::parse(bytes);
  const json::Value& rows = json::array(json::member(json::object(root), "spellings"));
  SpellingFix table;
  // Every row is decoded before any is used, so that a bad row anywhere rejects the file.
  std::vector<std::pair<std::string, std::string>> decoded;
  decoded.reserve(rows.size());
  for (const auto& row : rows) {
    json::object(row);
    decoded.emplace_back(json::string(json::member(row, "typed")), json::string(json::member(row, "text")));
  }
  for (auto& [typed, text] : decoded) {
    // An empty typed word would insert its text after every space; a text equal to its
    // typed word would be an edit that changes nothing.
    if (typed.empty() || typed == text) continue;
    table.spellings.emplace(std::move(typed), std::move(text));
  }
  return table;
}

SpellingFix SpellingFix::load(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) throw json::DecodeError("cannot read " + path.string());
  return parse(*bytes);
}

SpellingFix SpellingFix::bundledFrom(const Bundle& bundle) {
  auto path = bundle.resource("spellings", "json");
  if (!path) return {};
  try {
    return load(*path);
  } catch (const json::DecodeError&) {
    return {};
  }
}

const SpellingFix& SpellingFix::bundled() {
  static const SpellingFix table = bundledFrom(kavorCoreResources());
  return table;
}

std::optional<TextEdit> SpellingFix::fix(std::string_view before) const {
  // Room kept for the thread: this is asked on every finishing space.
  thread_local std::u32string scalars = withRoom<std::u32string>();
  thread_local std::string w = withRoom<std::string>();
  PackedDictionary::wordAtEndInto(before, false, scalars);
  w.clear();
  for (char32_t c : scalars) appendUtf8(w, c);
  auto found = spellings.find(w);
  // A table built in code may still hold an empty or a do-nothing row: no edit for those.
  if (found == spellings.end() || w.empty() || found->second == w) return std::nullopt;
  return TextEdit(characterCount(w), found->second);
}

std::optional<TextEdit> Correction::fix(std::string_view before) const {
  TextEdit out;
  if (!fixInto(before, out)) return std::nullopt;
  return out;
}

bool Correction::fixInto(std::string_view before, TextEdit& out) const {
  if (auto e = spellings.fix(before)) {
    out.deleteCount = e->deleteCount;
    SuffixAssist::dottedInto(e->insert, out.insert);
    return true;
  }
  // Room kept for the thread: this is asked on every finishing space.
  thread_local std::u32string w = withRoom<std::u32string>();
  thread_local std::u32string c = withRoom<std::u32string>();
  thread_local std::string typed = withRoom<std::string>();
  thread_local std::string read = withRoom<std::string>();
  PackedDictionary::wordAtEndInto(before, false, w);
  if (w.empty() || !dictionary) return false;
  if (!dictionary->correctedInto(w, apart, bellies, ng, c)) return false;
  typed.clear();
  for (char32_t x : w) appendUtf8(typed, x);
  read.clear();
  for (char32_t x : c) appendUtf8(read, x);
  auto fixed = spellings.spellings.find(read);
  thread_local std::string dotted = withRoom<std::string>();
  SuffixAssist::dottedInto(fixed != spellings.spellings.end() ? fixed->second : read, dotted);
  if (dotted == typed) return false;
  TextEdit::betweenInto(typed, dotted, out);
  return true;
}

// Slip correction of the word before the caret: the dictionary's search (PackedDictionary::slip),
// then the table's fixes and the dots of SHA before I.
std::string Correction::string(std::u32string_view scalars) { return fromScalars(scalars); }

std::optional<SlipEdit> Correction::slip(std::string_view before, const std::vector<LetterTap>& taps,
                                         const std::function<int64_t(std::string_view)>& own) const {
  if (!apart || bellies || !dictionary || taps.empty()) return std::nullopt;
  const std::u32string w = typedWord(before);
  const std::string x = string(w);
  // A word the table lists belongs to the table's correction.
  if (w.empty() || spellings.spellings.count(x) != 0) return std::nullopt;
  auto r = dictionary->slip(w, taps, true, ng, own);
  if (!r) return std::nullopt;
  std::string y = string(r->word);
  if (auto e = fix(y)) y = e->apply(y);
  const std::string z = SuffixAssist::dotted(y);
  // A table that spells the corrected word back as typed leaves nothing to change.
  if (z == x) return std::nullopt;
  return SlipEdit{TextEdit::between(x, z), r->fix};
}

}  // namespace kavor

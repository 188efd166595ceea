/*
 * Turns transliterated source text into script text in three forms: sentences, lexicon entries and
 * rewritten JSON. Line-based sources are cut into views, numbered, and their script parts go
 * through one conversion helper, which turns a transliteration failure into an Error carrying the
 * line. JSON sources are parsed whole, converted in place and printed again, with errors that name
 * the array element instead of a line. The functions share no state and stop at the first fault,
 * so a caller gets a complete result or an exception.
 */
#include "pack/language_sources.h"

#include <nlohmann/json.hpp>

#include <set>

#include "pack/transliteration.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

// Splits text into lines (without their line feeds); a final line feed does not
// start another line.
std::vector<std::string_view> lines(std::string_view text) {
  // The views point into `text`, so they hold only while the caller's buffer lives. "a\n\nb\n"
  // gives "a", "" and "b": the empty line stays, because callers number lines by counting these.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool skipped(std::string_view line) { return line.empty() || line.front() == '#'; }

std::string converted(std::string_view transliterated, int64_t line, const char* what) {
  try {
    return Transliteration::toScript(transliterated);
  } catch (const Transliteration::Error& e) {
    throw LanguageSources::Error(line, std::string(what) + ": " + e.what());
  }
}

// Empty pieces are kept, so n separators give n + 1 pieces and an empty string gives one empty
// piece; the column and gloss checks rely on this. The separator must not be empty, or `start`
// would never advance.
std::vector<std::string_view> split(std::string_view s, std::string_view separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + separator.size();
  }
}

void convertField(nlohmann::json& object, const char* key, const std::string& where) {
  if (!object.is_object()) throw LanguageSources::Error(0, where + ": not an object");
  auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    throw LanguageSources::Error(0, where + ": \"" + key + "\" is missing or not a string");
  *it = converted(it->get<std::string>(), 0, (where + " \"" + key + "\"").c_str());
}

// The reference points into `document`, so converting the rows changes the document that is
// printed later.
nlohmann::json& arrayMember(nlohmann::json& document, const char* key) {
  if (!document.is_object()) throw LanguageSources::Error(0, "the document is not an object");
  auto it = document.find(key);
  if (it == document.end() || !it->is_array())
    throw LanguageSources::Error(0, std::string("\"") + key + "\" is missing or not an array");
  return *it;
}

void convertAll(nlohmann::json& document, const char* arrayKey,
                std::initializer_list<const char*> fields) {
  auto& rows = arrayMember(document, arrayKey);
  for (size_t i = 0; i < rows.size(); ++i)
    for (const char* field : fields)
      convertField(rows[i], field, std::string(arrayKey) + "[" + std::to_string(i) + "]");
}

}  // namespace

LanguageSources::Error::Error(int64_t l, const std::string& message)
    : std::runtime_error(l > 0 ? "line " + std::to_string(l) + ": " + message : message),
      line(l) {}

std::vector<std::string> LanguageSources::corpus(std::string_view text) {
  std::vector<std::string> out;
  int64_t number = 0;
  for (const auto line : lines(text)) {
    // Counted before the skip test, so errors give the line's place in the source with comments
    // and empty lines included.
    ++number;
    if (skipped(line)) continue;
    out.push_back(converted(line, number, "sentence"));
  }
  return out;
}

std::vector<LanguageSources::Entry> LanguageSources::lexicon(std::string_view text) {
  std::vector<Entry> out;
  std::set<std::string> seen;
  int64_t number = 0;
  for (const auto line : lines(text)) {
    ++number;
    if (skipped(line)) continue;
    const auto columns = split(line, "\t");
    if (columns.size() != 3) throw Error(number, "expected three tab-separated columns");
    Entry e;
    e.line = number;
    if (columns[0].empty()) throw Error(number, "empty spelling");
    e.spelling = converted(columns[0], number, "spelling");
    // Checked on the converted text, code point by code point, since the transliterated column
    // says nothing direct about the ranges.
    for (const char32_t c : toScalars(e.spelling))
      if (!((c >= 0x1820 && c <= 0x1842) || (c >= 0x180A && c <= 0x180F) || c == 0x200C ||
            c == 0x200D))
        throw Error(number, "a spelling holds only letters, selectors, joiners and separators");
    // The ending is tested on the transliterated column, not on e.spelling, and needs at least one
    // character before it: "qu" alone is refused.
    if (columns[1] == "verb") {
      e.verb = true;
      // The citation form ends in QA and U, or QA and UE.
      if (!(columns[0].size() > 2 && columns[0][columns[0].size() - 2] == 'q' &&
            (columns[0].back() == 'u' || columns[0].back() == 'U')))
        throw Error(number, "a verb is listed in its citation form, ending in -qu or -qU");
    } else if (columns[1] != "word") {
      throw Error(number, "the kind is \"word\" or \"verb\"");
    }
    // "a,b" stays one piece that still holds its comma and is refused. An empty column gives one
    // empty piece, also refused, so an accepted entry has at least one gloss.
    for (const auto gloss : split(columns[2], ", ")) {
      if (gloss.empty() || gloss.find(',') != std::string_view::npos)
        throw Error(number, "glosses are separated by a comma and a space, and not empty");
      e.glosses.emplace_back(gloss);
    }
    if (e.glosses.size() > 2) throw Error(number, "more than two glosses");
    // Compares converted spellings, so two different transliterations that convert to the same
    // script text count as duplicates.
    if (!seen.insert(e.spelling).second) throw Error(number, "spelling listed twice");
    out.push_back(std::move(e));
  }
  return out;
}

std::string LanguageSources::resourceJson(std::string_view source, Resource resource) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(source);
  } catch (const nlohmann::json::exception& e) {
    throw Error(0, std::string("not valid JSON: ") + e.what());
  }
  switch (resource) {
    case Resource::suffixes:
      convertAll(document, "suffixes", {"text"});
      break;
    case Resource::spellings:
      convertAll(document, "spellings", {"typed", "text"});
      break;
    // All three arrays must be present, though each may be empty.
    case Resource::verbEndings:
      convertAll(document, "endings", {"text"});
      convertAll(document, "voices", {"masculine", "feminine"});
      convertAll(document, "attached", {"text"});
      break;
  }
  // nlohmann::json keeps object keys sorted by default, so the output lists them in that order,
  // not in the order of the source.
  return document.dump(1) + "\n";
}

}  // namespace kavor

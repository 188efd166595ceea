/*
 * Turns the JSON verb-ending table into three typed lists and tests condition names against the
 * last letter of a word. The shared table is loaded on first use: the resource is located, read
 * and handed to the parser, which throws on a fault, and the loader turns that exception into a
 * log line and an absent table. Condition names are stored as plain strings without a check and
 * get their meaning in fits.
 */
#include "core/suffixes/verb_endings.h"

#include "core/resources/core_resources.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/json.h"
#include "platform/system/log.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

std::string text(const json::Value& row, const char* key) { return json::string(json::member(row, key)); }

// An unknown name throws instead of falling back to neutral, so one bad row rejects the whole
// table.
Suffix::Harmony harmony(const json::Value& row) {
  const std::string name = text(row, "harmony");
  auto h = Suffix::harmonyNamed(name);
  if (!h) throw json::DecodeError("unknown harmony " + name);
  return *h;
}

template <typename Row, typename Decode>
std::vector<Row> rows(const json::Value& root, const char* key, Decode decode) {
  const json::Value& list = json::array(json::member(root, key));
  std::vector<Row> out;
  out.reserve(list.size());
  for (const auto& row : list) out.push_back(decode(json::object(row)));
  return out;
}

bool isLetter(char32_t c) { return c >= 0x1820 && c <= 0x1842; }

bool isHard(char32_t c) {
  return c == 0x182A || c == 0x182D || c == 0x1830 || c == 0x1833 || c == 0x1837;  // BA GA SA DA RA
}

}  // namespace

VerbEndings VerbEndings::parse(std::string_view bytes) {
  const json::Value root = json::parse(bytes);
  // Called for its type check alone: a root that is not an object is refused here.
  json::object(root);
  VerbEndings table;
  table.endings = rows<Ending>(root, "endings", [](const json::Value& row) {
    Ending e;
    e.text = toScalars(text(row, "text"));
    e.cyrillic = text(row, "cyrillic");
    e.after = text(row, "after");
    e.linkingAfter = text(row, "linkingAfter");
    e.harmony = harmony(row);
    e.linking = json::boolean(json::member(row, "linking"));
    return e;
  });
  table.voices = rows<Voice>(root, "voices", [](const json::Value& row) {
    Voice v;
    v.cyrillic = text(row, "cyrillic");
    v.masculine = toScalars(text(row, "masculine"));
    v.feminine = toScalars(text(row, "feminine"));
    v.linkingAfter = text(row, "linkingAfter");
    return v;
  });
  table.attached = rows<Attached>(root, "attached", [](const json::Value& row) {
    Attached a;
    a.text = toScalars(text(row, "text"));
    a.harmony = harmony(row);
    return a;
  });
  return table;
}

std::optional<VerbEndings> VerbEndings::bundledFrom(const Bundle& bundle) {
  const auto path = bundle.resource("verb-endings", "json");
  // A missing resource returns without a log line, unlike an unreadable or malformed one.
  if (!path) return std::nullopt;
  const auto bytes = readFile(*path);
  if (!bytes) {
    logLine("cannot read verb-endings.json; spelling checks are off");
    return std::nullopt;
  }
  try {
    return parse(*bytes);
  } catch (const json::DecodeError& e) {
    logLine(std::string("verb-endings.json does not decode (") + e.what() + "); spelling checks are off");
    return std::nullopt;
  }
}

const std::optional<VerbEndings>& VerbEndings::bundled() {
  // A failed load is kept too: later calls return the same empty optional without trying again.
  static const std::optional<VerbEndings> table = bundledFrom(kavorCoreResources());
  return table;
}

bool VerbEndings::fits(std::string_view condition, std::u32string_view letters) {
  // Scans backwards past non-letters, so U+1828 followed by the selector U+180B is judged by
  // U+1828.
  auto last = letters.rbegin();
  while (last != letters.rend() && !isLetter(*last)) ++last;
  if (last == letters.rend()) return true;
  const char32_t c = *last;
  // Vowels are U+1820 to U+1827 and consonants start at U+1828. So U+1828 fits "consonant" and "n"
  // but not "consonant-not-n".
  if (condition == "vowel") return c < 0x1828;
  if (condition == "consonant") return c >= 0x1828;
  if (condition == "consonant-not-n") return c >= 0x1829;
  if (condition == "n") return c == 0x1828;
  if (condition == "hard") return isHard(c);
  // Vowels pass this as well, since isHard lists consonants only.
  if (condition == "not-hard") return !isHard(c);
  if (condition == "b") return c == 0x182A;
  if (condition == "s") return c == 0x1830;
  return true;
}

}  // namespace kavor

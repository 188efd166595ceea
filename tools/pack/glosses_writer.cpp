/*
 * Packs words with their glosses into a byte file and reads packed entries back as text. Source
 * lines are split into a spelling and its glosses, then packGlosses() groups them by folded
 * spelling, encodes them as one-byte symbols and scrambles the finished buffer. On the way back,
 * GlossesProbe::entry() decodes one entry and dumpGlosses() prints them all. A zero byte ends the
 * key and commas separate glosses in the stored form, so neither may occur inside a gloss.
 */
#include "pack/glosses_writer.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "core/resources/keystream.h"
#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_source.h"
#include "pack/source_files.h"
#include "platform/text/text.h"

namespace kavor {

namespace pack {

namespace {

constexpr char32_t kComma = U',';

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  // A text of nothing but spaces comes back empty, which record() reports as an empty gloss. Other
  // white space is kept.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

GlossedWord record(const std::string& line) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos) throw PackError("no tab after the spelling");
  if (line.find('\t', tab + 1) != std::string::npos) throw PackError("more than one tab");
  GlossedWord word;
  word.spelling = line.substr(0, tab);
  if (word.spelling.empty()) throw PackError("empty spelling");
  size_t from = tab + 1;
  while (true) {
    const size_t comma = line.find(',', from);
    // Each gloss runs to the next comma or the end of the line. "a, b" gives two glosses, while
    // "a,,b" or a comma at the end throws, because an empty piece is left.
    std::string gloss = trimmed(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (gloss.empty()) throw PackError("empty gloss");
    word.glosses.push_back(std::move(gloss));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return word;
}

// Writes over existing bytes, low byte first, so the buffer must already reach to at + 4.
void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<GlossedWord> readGlossesSource(std::istream& in, const std::string& name) {
  std::vector<GlossedWord> words;
  forEachSourceLine(in, name, [&](const std::string& line, int64_t) { words.push_back(record(line)); });
  if (words.empty()) throw PackError("the " + name + " holds no entries");
  return words;
}

std::vector<GlossedWord> readGlossesSourceFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("cannot open " + path.string());
  return readGlossesSource(in, "glosses " + path.string());
}

std::vector<uint8_t> packGlosses(const std::vector<GlossedWord>& words, GlossesHeader header) {
  // Folded key -> glosses in line order. std::map orders keys by code point, a prefix
  // first; with symbols assigned in code-point order that is the stored order.
  std::map<std::u32string, std::vector<std::u32string>> entries;
  // The comma gets a symbol even if no entry has two glosses, since the encoding loop looks it up
  // as the separator.
  std::set<char32_t> letters{kComma};
  for (const GlossedWord& word : words) {
    const std::u32string key = PackedDictionary::fold(toScalars(word.spelling));
    if (key.empty()) throw PackError("spelling folds to nothing: " + word.spelling);
    // Spellings that fold alike share one entry. Their glosses are joined in order of appearance
    // and repeats are dropped: "a, b" followed by "b, c" gives a, b, c.
    auto& glosses = entries[key];
    letters.insert(key.begin(), key.end());
    for (const std::string& text : word.glosses) {
      const std::u32string gloss = toScalars(text);
      if (gloss.empty()) throw PackError("empty gloss of " + word.spelling);
      // A comma inside a gloss would read back as two glosses.
      if (gloss.find(kComma) != std::u32string::npos) throw PackError("gloss holding a comma: " + text);
      if (std::find(glosses.begin(), glosses.end(), gloss) == glosses.end()) glosses.push_back(gloss);
      letters.insert(gloss.begin(), gloss.end());
    }
  }
  if (letters.size() > 255) throw PackError("more than 255 letters in the glosses");

  std::unordered_map<char32_t, uint8_t> symbolOf;
  // Symbols start at 1 in code point order, leaving 0 free to end the key.
  for (char32_t c : letters) symbolOf.emplace(c, static_cast<uint8_t>(symbolOf.size() + 1));

  std::vector<uint8_t> area;
  std::vector<uint32_t> starts{0};
  for (const auto& [key, glosses] : entries) {
    for (char32_t c : key) area.push_back(symbolOf.at(c));
    area.push_back(0);
    for (size_t i = 0; i < glosses.size(); ++i) {
      if (i > 0) area.push_back(symbolOf.at(kComma));
      for (char32_t c : glosses[i]) area.push_back(symbolOf.at(c));
    }
    if (area.size() > 0xFFFFFFFFu) throw PackError("glosses too large");
    // Each entry adds its end, which is also the start of the next. A key of 3 letters with
    // glosses of 2 and 4 letters takes 3 + 1 + 2 + 1 + 4 = 11 bytes, so the starts begin 0, 11.
    starts.push_back(static_cast<uint32_t>(area.size()));
  }

  const size_t alphabetAt = 32;
  const size_t startsAt = alphabetAt + 4 * letters.size();
  // There is one start more than entries. With 10 letters and 2 entries the starts begin at 32 +
  // 40 = 72 and the area at 72 + 12 = 84.
  const size_t areaAt = startsAt + 4 * starts.size();
  const size_t total = areaAt + area.size();
  if (total > 0xFFFFFFFFu) throw PackError("glosses too large");

  // Zero-filled, so header bytes that are not set below stay 0.
  std::vector<uint8_t> out(total, 0);
  std::copy_n("KVGL", 4, out.begin());
  out[4] = static_cast<uint8_t>(header.version);
  out[5] = static_cast<uint8_t>(header.version >> 8);
  putU32(out, 8, static_cast<uint32_t>(total));
  putU32(out, 16, header.seed);
  putU32(out, 20, static_cast<uint32_t>(entries.size()));
  putU32(out, 24, static_cast<uint32_t>(letters.size()));
  size_t at = alphabetAt;
  for (char32_t c : letters) {
    putU32(out, at, static_cast<uint32_t>(c));
    at += 4;
  }
  for (uint32_t s : starts) {
    putU32(out, at, s);
    at += 4;
  }
  std::copy(area.begin(), area.end(), out.begin() + static_cast<std::ptrdiff_t>(areaAt));
  // Comes after all fields are in place, since the writes above put plain values into the buffer.
  scrambleBytes(out.data(), out.size(), keystreamMask(header.seed));
  return out;
}

}  // namespace pack

std::optional<GlossesProbe::Entry> GlossesProbe::entry(const Glosses& g, int64_t index) {
  const auto span = g.entry(index);
  if (!span) return std::nullopt;
  Entry e;
  std::u32string* into = &e.key;
  for (int64_t at = span->lower; at < span->upper; ++at) {
    const uint8_t symbol = g.byte(at);
    // The first zero switches the output from the key to the glosses; a second one makes the entry
    // invalid. An entry without a zero is still returned, with separated false and no glosses.
    if (symbol == 0 && !e.separated) {
      e.separated = true;
      into = &e.glosses;
      continue;
    }
    if (symbol == 0 || symbol > g.alphabet_.size()) return std::nullopt;
    into->push_back(g.alphabet_[symbol - 1]);
  }
  return e;
}

bool dumpGlosses(const Glosses& g, std::ostream& out) {
  for (int64_t i = 0; i < g.count(); ++i) {
    const auto e = GlossesProbe::entry(g, i);
    if (!e) return false;
    // Glosses are printed as stored, with a comma and no space between them. Lines before an
    // invalid entry have already been written when false is returned.
    out << fromScalars(e->key) << '\t' << fromScalars(e->glosses) << '\n';
  }
  return true;
}

}  // namespace kavor

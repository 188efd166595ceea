// kavor-lint-tables: writes the script checker program with its tables filled in from the
// language-data sources, so that the checker's suffix list and known words are always the
// ones the language core is built from.
//
//   kavor-lint-tables --sources DIR --program FILE --output FILE
//
// The program's line that starts with "var TABLES =" is replaced by one line holding the
// tables as JSON (ASCII only, every other character escaped):
//   suffixes: the suffix list in its order, {text, category} with the text in script;
//   attached: the endings attached to any word (verb-endings.json "attached"), texts;
//   words:    the known written words: every lexicon spelling and every corpus word up to
//             its first vowel separator, sorted, each once.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pack/builtin_data.h"
#include "pack/language_sources.h"
#include "platform/files/atomic_file.h"
#include "platform/text/text.h"

namespace {

using namespace kavor;

bool inWord(char32_t c) {
  return (c >= 0x1820 && c <= 0x18AA) || (c >= 0x180A && c <= 0x180F) || c == 0x200C || c == 0x200D;
}

// The written words of a sentence, each cut at its first vowel separator.
void addStems(const std::string& sentence, std::set<std::string>& words) {
  const std::u32string s = toScalars(sentence);
  size_t at = 0;
  while (at < s.size()) {
    if (!inWord(s[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < s.size() && inWord(s[end])) ++end;
    size_t cut = at;
    while (cut < end && s[cut] != 0x180E) ++cut;
    if (cut > at) words.insert(fromScalars(s.substr(at, cut - at)));
    at = end;
  }
}

std::string tables(const pack::LanguageSourceTexts& sources) {
  nlohmann::json out = nlohmann::json::object();
  const auto suffixes = nlohmann::json::parse(
      LanguageSources::resourceJson(sources.suffixes, LanguageSources::Resource::suffixes));
  out["suffixes"] = nlohmann::json::array();
  for (const auto& s : suffixes.at("suffixes")) {
    out["suffixes"].push_back({{"text", s.at("text")}, {"category", s.at("category")}});
  }
  const auto endings = nlohmann::json::parse(
      LanguageSources::resourceJson(sources.verbEndings, LanguageSources::Resource::verbEndings));
  out["attached"] = nlohmann::json::array();
  for (const auto& a : endings.at("attached")) out["attached"].push_back(a.at("text"));

  std::set<std::string> words;
  for (const auto& e : LanguageSources::lexicon(sources.lexicon)) words.insert(e.spelling);
  for (const auto& sentence : LanguageSources::corpus(sources.corpus)) addStems(sentence, words);
  out["words"] = nlohmann::json::array();
  for (const auto& w : words) out["words"].push_back(w);
  return out.dump(-1, ' ', true);
}

int usage() {
  std::cerr << "usage: kavor-lint-tables --sources DIR --program FILE --output FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sources, program, output;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--sources") {
      sources = argv[i + 1];
    } else if (a == "--program") {
      program = argv[i + 1];
    } else if (a == "--output") {
      output = argv[i + 1];
    } else {
      return usage();
    }
  }
  if (argc % 2 != 1 || sources.empty() || program.empty() || output.empty()) return usage();
  try {
    std::ifstream in(program, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + program);
    std::stringstream text;
    text << in.rdbuf();
    const std::string table = "var TABLES = " + tables(pack::LanguageSourceTexts::read(sources)) + ";";
    std::string result;
    bool replaced = false;
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
      if (!replaced && line.starts_with("var TABLES =")) {
        line = table;
        replaced = true;
      }
      result += line;
      result += '\n';
    }
    if (!replaced) throw std::runtime_error(program + " has no line starting with \"var TABLES =\"");
    if (!writeFileAtomically(output, result)) throw std::runtime_error("cannot write " + output);
  } catch (const std::exception& e) {
    std::cerr << "kavor-lint-tables: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

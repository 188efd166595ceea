#pragma once
// Readers for the language-data sources in data/sources/: the corpus, the lexicon and
// the three JSON resources, all written in the transliteration of
// pack/transliteration.h. Each reader converts the script parts to UTF-8 script text;
// the packer builds the shipped resources from what they return.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavor {

class LanguageSources {
 public:
  // A source that cannot be read: `line` is the 1-based line of the text (0 when the
  // fault is not tied to a line, as in a JSON document).
  class Error : public std::runtime_error {
   public:
    Error(int64_t line, const std::string& message);
    int64_t line;
  };

  // One lexicon line.
  struct Entry {
    std::string spelling;              // UTF-8 script; a verb in its citation form
    bool verb = false;
    std::vector<std::string> glosses;  // one or two Cyrillic glosses
    int64_t line = 0;                  // where it stands in the source
  };

  // The resource files that are written as JSON sources.
  enum class Resource { suffixes, spellings, verbEndings };

  // The corpus: one sentence per line; empty lines and lines starting with "#" are
  // skipped. Returns the sentences as script text. A line that does not convert
  // throws Error with its line number.
  static std::vector<std::string> corpus(std::string_view text);

  // The lexicon: lines "spelling<TAB>word|verb<TAB>gloss[, gloss]"; empty lines and
  // "#" lines are skipped. Throws Error on a malformed line (column count, kind,
  // spelling that does not convert, empty or more than two glosses, a verb that does
  // not end in the citation ending) and on a spelling listed twice.
  static std::vector<Entry> lexicon(std::string_view text);

  // A JSON source converted to the resource it stands for: every script field
  // ("text" of a suffix; "typed" and "text" of a spelling row; "text" of an ending
  // and of an attached ending, "masculine" and "feminine" of a voice) is converted
  // to script text; everything else is kept. Throws Error when the document is not
  // valid JSON, lacks the array the resource is made of, or holds a script field that
  // is not a string or does not convert.
  static std::string resourceJson(std::string_view source, Resource resource);
};

}  // namespace kavor

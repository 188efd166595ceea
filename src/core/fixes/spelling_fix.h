#pragma once
// Fixed spellings: a table from a typed (misspelt) word to the text that replaces it, read
// from "spellings.json"; and Correction, which joins that table with the dictionary's
// reading of typed words to rewrite the word before the caret when it is finished.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "core/dictionary/slip_correction.h"
#include "core/text/text_edit.h"
#include "platform/system/bundle.h"

namespace kavor {

struct SpellingFix {
  // The whole typed word to the text that replaces it.
  std::unordered_map<std::string, std::string> spellings;

  SpellingFix() = default;
  explicit SpellingFix(std::unordered_map<std::string, std::string> spellings) : spellings(std::move(spellings)) {}

  // Decodes a "spellings.json" file: {"spellings": [{"typed": ..., "text": ...}, ...]}.
  // A missing member, a value of another type or a row that is not an object rejects the
  // whole file (json::DecodeError). The first row of a typed spelling wins; rows with an
  // empty "typed", or whose "text" equals their "typed", are passed over.
  static SpellingFix parse(std::string_view bytes);
  // Reads and decodes a file; an unreadable file is a json::DecodeError too.
  static SpellingFix load(const std::filesystem::path& path);
  // The table of a bundle's "spellings.json"; empty when missing, unreadable or invalid.
  static SpellingFix bundledFrom(const Bundle& bundle);
  // The core resource bundle's table, read once (thread-safe) on first use.
  static const SpellingFix& bundled();

  // The table's replacement of the word before the caret (the run of in-word scalars
  // that ends the text, at most 64): delete its characters, insert the replacement.
  std::optional<TextEdit> fix(std::string_view before) const;
};

// The spelling table with the dictionary and the switches it reads typed words with.
struct Correction {
  SpellingFix spellings;
  // Absent when the language data has no dictionary.
  std::shared_ptr<const PackedDictionary> dictionary;
  // A final A or E may stand written apart, and the Y rules apply.
  bool apart = false;
  // A typed O may stand for U, a typed UE for OE.
  bool bellies = false;
  // NA+GA may read as ANG.
  bool ng = false;

  // The table's or else the dictionary's replacement of the word before the caret, with
  // selector 2 after every SHA that precedes I.
  std::optional<TextEdit> fix(std::string_view before) const;
  // The same written into `out` (its insert's room reused); false, `out` as it was, for
  // no replacement.
  bool fixInto(std::string_view before, TextEdit& out) const;

  // Slip correction of the word before the caret (slip_correction.cpp): only with `apart`
  // on, `bellies` off, a dictionary and taps; never for a word the table lists. The
  // corrected word also goes through `fix` and gets its dots.
  std::optional<SlipEdit> slip(std::string_view before, const std::vector<LetterTap>& taps,
                               const std::function<int64_t(std::string_view)>& own) const;
  // The text of the scalars in order.
  static std::string string(std::u32string_view scalars);
  // The word before the caret: the in-word scalars that end the text's last 64 scalars.
  static std::u32string typedWord(std::string_view before);
};

}  // namespace kavor

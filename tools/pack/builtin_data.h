#pragma once
// Builds Kavor's built-in language data from the sources in data/sources/: the packed
// dictionary, the glosses, the three JSON resources and the release that describes the
// set.
//
// What the dictionary holds:
// - Words: every lexicon spelling (in lexicon order), then every stem of the corpus that
//   the lexicon lacks (in order of first use). A stem is what the dictionary's own
//   `split` leaves of a corpus word once the suffix texts after it are taken off: a
//   word written with a final A or E apart (`sar-a`) keeps it, and a verb form stands as
//   it is written. The unigram count of a word is the number of corpus words with that
//   stem; a lexicon word the corpus never uses counts 1.
// - Next words: for every corpus word, what `previous(before:)` reads before it. The
//   start of a sentence counts the word's stem under the sentence-start key; a word
//   counts it under the previous word's stem; anything else (a comma between them)
//   counts nothing. Each list is offered by count, highest first, ties in order of
//   first use.
// - Suffix statistics, from the same split of every corpus word: how often each suffix
//   text of the list occurs, how often one directly follows another, and how often one
//   directly follows a stem.
// - The letter model, trained on the corpus words as written (suffixes included), each
//   weighted by how often it occurs.
// - Scale 16 and a fixed seed, so that the same sources always give the same bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data/data_release.h"
#include "pack/dictionary_source.h"

namespace kavor::pack {

// The built-in release's version when no other is asked for: the day the data was
// made (year × 10000 + month × 100 + day) × 100 + a serial number.
inline constexpr int64_t kDefaultDataVersion = 2026121601;
// The keystream seeds of the built-in dictionary and glosses.
inline constexpr uint32_t kBuiltinDictionarySeed = 0x4B56'4443u;
inline constexpr uint32_t kBuiltinGlossesSeed = 0x4B56'474Cu;

// The five source files of data/sources/, read whole.
struct LanguageSourceTexts {
  std::string corpus;       // corpus.txt
  std::string lexicon;      // lexicon.tsv
  std::string suffixes;     // suffixes.json
  std::string spellings;    // spellings.json
  std::string verbEndings;  // verb-endings.json

  // Reads the five files of a sources folder. Throws PackError naming a file that
  // cannot be read.
  static LanguageSourceTexts read(const std::filesystem::path& folder);
};

// One built file: its name in the bundle and its bytes.
struct BuiltFile {
  std::string name;
  std::string bytes;
};

struct BuiltinData {
  // "dictionary.bin", "glosses.bin", "suffixes.json", "spellings.json",
  // "verb-endings.json" and last "data-version.json".
  std::vector<BuiltFile> files;
  // What "data-version.json" holds.
  DataRelease release;

  // The bytes of a file by name; throws PackError for a name that was not built.
  const std::string& file(const std::string& name) const;
};

// The dictionary's source measured on the corpus (see the top of this file). `sentences`
// and `lexicon` are script text as LanguageSources returns them; `suffixTexts` is the
// suffix list's texts in list order (a text listed twice counts once).
DictionarySource measureCorpus(const std::vector<std::string>& sentences, const std::vector<std::string>& lexicon,
                               const std::vector<std::string>& suffixTexts, uint32_t seed = kBuiltinDictionarySeed);

// Builds every file from the sources. Throws LanguageSources::Error for a source that
// cannot be read and PackError for data that cannot be packed.
BuiltinData buildBuiltinData(const LanguageSourceTexts& sources, int64_t version = kDefaultDataVersion);

// The SHA-256 digest of bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// Writes every file into a folder (made when missing), each atomically. Throws PackError
// naming a file that cannot be written.
void writeBuiltinData(const BuiltinData& data, const std::filesystem::path& folder);

}  // namespace kavor::pack

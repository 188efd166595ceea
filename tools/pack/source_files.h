#pragma once
// The plain source files of the packer: UTF-8 text, one record a line, fields separated
// by tabs; empty lines and lines starting with "#" are skipped.
//
// - words: `spelling TAB count [TAB y]`; word ids follow the line order; "y" marks a stem
//   that takes the Y rule.
// - bigrams: `previous TAB next TAB count`, with "<s>" as `previous` for the start of a
//   sentence; the words of one previous word are offered by count, highest first (ties in
//   line order).
// - suffixes: `suffix TAB text TAB count` (the inventory, in index order),
//   `after TAB previous TAB next TAB count` (a suffix directly after another) and
//   `stem TAB spelling TAB text TAB count` (a suffix directly after a stem word); a suffix
//   text is written as it follows U+180E, pieces separated by U+180E.
// - letters: `word [TAB count]` (count 1 when left out), the letter model's training words.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "pack/dictionary_source.h"

namespace kavor::pack {

// Calls `line(text, number)` for every record line of a source: empty lines and lines
// starting with "#" are skipped and a trailing carriage return is dropped. A line that is not
// UTF-8 is a PackError naming the source, the line and the byte offset in the source. An
// exception thrown by `line`, or a failed read, becomes a PackError naming the source and
// the line.
void forEachSourceLine(std::istream& in, const std::string& source,
                       const std::function<void(const std::string& text, int64_t number)>& line);

struct SourceStreams {
  std::istream* words = nullptr;
  std::istream* bigrams = nullptr;   // optional
  std::istream* suffixes = nullptr;  // optional
  std::istream* letters = nullptr;   // optional: the word list trains the letter model
  // How errors name the sources.
  std::string wordsName = "word list";
  std::string bigramsName = "bigram list";
  std::string suffixesName = "suffix list";
  std::string lettersName = "letter corpus";
};

// Reads the sources into the builder's source. Throws PackError naming the source and the
// line of a bad record.
DictionarySource readSources(const SourceStreams& streams, DictionarySourceBuilder builder = {});

struct SourcePaths {
  std::filesystem::path words;
  std::optional<std::filesystem::path> bigrams;
  std::optional<std::filesystem::path> suffixes;
  std::optional<std::filesystem::path> letters;
};

// Opens the files and reads them; a file that cannot be opened is a PackError.
DictionarySource readSourceFiles(const SourcePaths& paths, DictionarySourceBuilder builder = {});

}  // namespace kavor::pack

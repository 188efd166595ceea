#pragma once
// Writes a glosses file ("KVGL", version 1) from a glosses source, and lists one.
//
// Source format (UTF-8 text, one word a line; empty lines and lines starting with "#" are
// skipped): the word's canonical spelling (a verb by its citation form), a tab, then its
// glosses separated by commas ("гэр,орон сууц"). Spaces around a gloss are dropped; an
// empty gloss, a missing tab or a second tab is an error.
//
// Layout choices of this writer:
// - The key of a word is PackedDictionary::fold of its spelling, as the reader looks it
//   up. Words whose keys fold alike share one entry: their glosses are joined in line
//   order, a gloss given twice kept once.
// - The alphabet is every code point of the keys and the glosses, the comma included, in
//   ascending order (at most 255), so that symbol order is code-point order.
// - Entries are sorted by their key symbols, byte-wise, a prefix before its extensions.
// - Everything from offset 32 on is scrambled byte by byte with the keystream.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/dictionary/glosses.h"

namespace kavor {

namespace pack {

struct GlossedWord {
  std::string spelling;
  std::vector<std::string> glosses;
};

struct GlossesHeader {
  uint16_t version = 1;
  uint32_t seed = 0;
};

// Reads a glosses source. Throws PackError naming the line of a bad record.
std::vector<GlossedWord> readGlossesSource(std::istream& in, const std::string& name = "glosses");
// Opens the file and reads it; a file that cannot be opened is a PackError.
std::vector<GlossedWord> readGlossesSourceFile(const std::filesystem::path& path);

// The whole file. Throws PackError when the words cannot be packed (a spelling that folds
// to nothing, a gloss holding a comma, more than 255 letters).
std::vector<uint8_t> packGlosses(const std::vector<GlossedWord>& words, GlossesHeader header = {});

}  // namespace pack

// Reads the raw entries of a glosses file through the reader's private readers. Every
// read is checked and never throws.
struct GlossesProbe {
  struct Entry {
    std::u32string key;
    // The gloss bytes after the key's 0 byte, decoded as stored (commas included).
    std::u32string glosses;
    // Whether the entry holds the 0 byte after its key.
    bool separated = false;
  };
  // Entry `index`; absent when its range or one of its symbols is inconsistent.
  static std::optional<Entry> entry(const Glosses& g, int64_t index);
};

// Writes the entries of a glosses file in stored order, one line each: the key, a tab and
// the glosses as stored. Returns false (having written the entries before it) when an
// entry's bytes are inconsistent.
bool dumpGlosses(const Glosses& g, std::ostream& out);

}  // namespace kavor

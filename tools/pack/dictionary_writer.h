#pragma once
// Writes a packed dictionary ("KVDC", version 1) from a DictionarySource.
//
// Layout choices of this writer:
// - Sections follow the 32-byte header and the section table, each at a multiple of 4, in
//   the order ALPH, TRIE, WORD, UNIG, BIGR, SUFX, LTRS; gaps are zero bytes.
// - Everything from offset 32 on is scrambled byte by byte with the keystream; since every
//   32-bit field starts at a multiple of 4, the 32-bit reading rule agrees.
// - The alphabet is every code point of the spellings, their folded forms, the suffix
//   texts and the letter model's training words, in ascending order (at most 255).
// - The trie is keyed by PackedDictionary::fold. Nodes are laid out depth-first in symbol
//   order, the root first. A node reached by several folded-equal spellings stores the most
//   frequent of them (the highest raw count; on a tie the lowest id): lookups and
//   corrections rewrite a typed word into the stored spelling and completions offer it, so
//   it should be the usual one. The node carries the Y-rule mark of the word it stores, and
//   `best` is the highest unigram byte of the words stored in its subtree.
// - Bigram lists and stem counts of a word that its node does not store are moved to the
//   stored word (the queries find words through the trie); counts for the same next word
//   or suffix are added up, keeping the first position.
#include <cstdint>
#include <string>
#include <vector>

#include "pack/dictionary_source.h"

namespace kavor::pack {

struct Section {
  std::string tag;  // four ASCII letters
  std::vector<uint8_t> bytes;
};

struct Header {
  uint16_t version = 1;
  bool marksY = false;
  uint32_t seed = 0;
  uint16_t scale = 16;
};

// The seven sections in the clear, each laid out to start at a multiple of 4.
std::vector<Section> packSections(const DictionarySource& source);

// Header, section table and the sections, scrambled: the bytes of the file.
std::vector<uint8_t> assemble(const Header& header, const std::vector<Section>& sections);

// The whole file. Throws PackError when the source cannot be packed.
std::vector<uint8_t> packDictionary(const DictionarySource& source);

}  // namespace kavor::pack

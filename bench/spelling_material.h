#pragma once
// What the spell checker's benchmarks read, the same for Kavor and for Hunspell: a checker
// over the synthetic dictionary, a text of 10,000 words, and unknown words of a given
// length.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dictionary/glosses.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/spelling/spell_check.h"

namespace kavor::bench {

// Glosses for the 100,000 most frequent words of the dictionary (made-up Cyrillic words),
// packed once for the program's life.
std::shared_ptr<const Glosses> syntheticGlosses(const PackedDictionary& dictionary);

// A new checker (empty caches) over the dictionary, the suffix list and the verb
// endings, and the synthetic glosses. Null when the verb endings cannot be read.
std::shared_ptr<SpellCheck> makeSpellCheck(const std::shared_ptr<const PackedDictionary>& dictionary);

// A text of `words` words drawn by frequency, separated by spaces with a full stop after
// every twelfth: one in ten with a joined suffix of the dictionary, one in twenty with one
// letter replaced so that it is no word. With `distinct`, no dictionary word is drawn
// twice (the frequent words come once each, then ever rarer ones).
std::string spellingText(const PackedDictionary& dictionary, int64_t words, bool distinct = false);

// The words of such a text as the checker segments them: the runs of in-word characters.
std::vector<std::string> wordsOf(std::string_view text);

// `count` different words of exactly `letters` letters that the checker does not know:
// dictionary words of that length with one letter replaced, or when there are too few,
// a dictionary word lengthened by the letters of the next one, then one letter replaced.
std::vector<std::string> unknownWords(const std::shared_ptr<const PackedDictionary>& dictionary, int64_t letters,
                                      int64_t count);

}  // namespace kavor::bench

#pragma once
// A large synthetic dictionary, for benchmarks only: it is not language data and must
// never ship. It gives the readers and the composer a file of the size and shape of a
// real one (hundreds of thousands of words, long next-word lists, a suffix inventory with
// statistics) before the real word lists exist, so that their speed can be measured.
//
// What it holds, all drawn from one seeded random stream (the same options give the same
// bytes on every machine):
// - Words: letter sequences sampled from a letter model trained on a small built-in list
//   of Mongolian-script syllables (joined into training words of one to four syllables of
//   one vowel harmony), or on a word list given by the caller. No two words fold alike, so
//   each has its own trie node. Word ids are in rank order: id 0 is the most frequent.
// - Counts: Zipf's law, the word of rank r (from 1) occurring max(1, round(top / r))
//   times, top = 10 x the word count; the count scale is the largest (at most 16) that
//   keeps the top count below the byte's ceiling, so unigram bytes fall with the rank.
// - Next words: the word of rank r is followed by floor(maxFollowers / r^0.6) words (at
//   most maxFollowers, at most a quarter of the word list), drawn without repetition by a
//   Zipf draw over the ranks, offered by count; the start of a sentence has the longest list.
// - Suffixes: a built-in list of single suffix texts and two-piece suffixes made of them,
//   up to the requested inventory size, with Zipf global counts, suffix-after-suffix counts
//   and suffix counts after the most frequent stems.
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "pack/dictionary_source.h"

namespace kavor::pack {

struct SyntheticOptions {
  int64_t words = 300000;
  uint32_t seed = 1;
  // The longest next-word list (the sentence start and the most frequent word).
  int64_t maxFollowers = 5000;
  // The size of the suffix inventory (at least the number of built-in single suffixes).
  int64_t suffixes = 200;
  // The letter model's training words; empty: words joined from the built-in syllables.
  std::vector<LetterWord> letterWords;
};

// The built-in training words: syllables joined by the seeded stream.
std::vector<LetterWord> builtInLetterWords(uint32_t seed);

// A word list as training words: one word a line, optionally a tab and a count; empty
// lines and lines starting with "#" are skipped. Throws PackError on a bad count.
std::vector<LetterWord> readLetterWords(std::istream& in);

// The count of the word of rank `rank` (from 1) in a list of `words` words.
uint64_t syntheticCount(int64_t rank, int64_t words);

// The source of the synthetic dictionary. Throws PackError when the options are out of
// range (no words, more than the format holds) or the letter model is too narrow to give
// that many different words.
DictionarySource syntheticDictionary(const SyntheticOptions& options);

}  // namespace kavor::pack

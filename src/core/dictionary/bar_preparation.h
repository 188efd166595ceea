#pragma once
// What the candidate bar needs of a dictionary on the first key of a sentence, made ahead
// of that key: the next words after a sentence start with their weights, and the folded
// keys of those words, which the first letter typed compares with every one of them.
// Made once per dictionary on the thread that prepares the dictionary in the background
// (PackedDictionary::prepareInBackground); the bar of any thread takes it from there
// instead of making it on its first key. Nothing changes what the bar offers.
#include "core/dictionary/packed_dictionary.h"

namespace kavor {

class BarPreparation {
 public:
  BarPreparation() = delete;

  // Makes and keeps what the bar needs of `dictionary` (the last few dictionaries'
  // preparations are kept). Safe to call from any thread.
  static void make(const PackedDictionary& dictionary);
};

}  // namespace kavor

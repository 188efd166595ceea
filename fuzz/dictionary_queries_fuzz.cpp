// Fuzzes the dictionary queries over damaged files: whatever the bytes that the load
// leaves unchecked hold (trie nodes, spellings, counts, table entries), the queries must
// not throw, read outside the file or run without end.
//
// The input is a dictionary file with everything behind the header in the clear, as for
// the reader's own fuzz target.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clear_input.h"
#include "core/dictionary/packed_dictionary.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/text.h"

namespace {

// A few typed words: letters, suffix separators, NA+GA, a Y before I, belly letters.
const char* const kTyped[] = {
    "\u182A\u1820\u182F\u1820",
    "\u182A\u1823\u182F\u1823\u180E\u1833\u1820",
    "\u182E\u1820\u1828\u182D\u180E\u1822\u180E\u1822",
    "\u1832\u1820\u1836\u1822\u1820",
    "\u180E\u1826\u1828\u182D\u182D\u1820",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto d = kavor::dictionaryAsStored(data, size);
  if (!d) return 0;
  volatile uint64_t sink = 0;
  sink = sink + d->completeFrom({0}, 8).size() + d->nextWordsBefore("", 4).size();
  // A damaged file can make the total any double, far past what an integer holds.
  sink = sink + (d->total() > 0 ? 1u : 0u);
  for (int64_t id = 0; id < std::min<int64_t>(d->wordCount(), 16); ++id) {
    sink = sink + d->spelled(id).size() + d->unigram(id) + d->nextWordsAfter(id).size();
  }
  for (const char* typed : kTyped) {
    const std::u32string s = kavor::toScalars(typed);
    sink = sink + d->lookup(typed).value_or(0) + d->complete(typed, 3).size();
    sink = sink + d->inWordKeys(s, kavor::PackedDictionary::keyHash(s));
    // The filter of word nodes' paths turns away no key whose walk reaches a word.
    if (const auto at = d->walk(kavor::PackedDictionary::fold(s))) {
      const auto n = d->node(*at);
      if (n && n->word && !d->mayReachWord(s)) std::abort();
    }
    sink = sink + static_cast<uint64_t>(d->wordCost(s)) + d->split(s, true).suffixes.size();
    sink = sink + d->corrected(s, true, false, true).value_or(s).size();
    sink = sink + d->corrected(s, true, true, false).value_or(s).size();
    sink = sink + d->standing(std::string("x ") + typed + " ", true, false, true).size();
    sink = sink + d->letterChances(typed, true, true).size();
  }
  return 0;
}

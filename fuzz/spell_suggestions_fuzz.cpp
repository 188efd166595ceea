// Fuzzes the spelling suggestions and the known-word test over damaged dictionary files:
// whatever the trie's nodes and child entries hold (symbols outside the alphabet, children
// out of order or outside the file), suggesting and checking must not throw, read outside
// the file or run without end, and give at most four suggestions.
//
// The input is a dictionary file with everything behind the header in the clear, as for
// the dictionary queries' fuzz target (whose seeds these are).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "clear_input.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/spelling/spell_check.h"
#include "core/suffixes/verb_endings.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/text.h"

namespace {

// Typed words: letters, a suffix joined by U+180E and by U+202F, a Y before I, selectors,
// a long run of letters, and bytes outside the script.
const char* const kTyped[] = {
    "\u182A\u1820\u182F\u1820",
    "\u182A\u1823\u182F\u1823\u180E\u1833\u1820",
    "\u182E\u1820\u1828\u182D\u202F\u1822",
    "\u1832\u1820\u1836\u1822\u1820\u180B",
    "\u182D\u1824\u1837\u1824\u182C\u1826\u182F\u1825\u1828\u1823\u182A\u1820\u1833\u1821\u1830\u1822",
    "a\u1820\xff\u182A",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto d = kavor::dictionaryAsStored(data, size);
  if (!d) return 0;
  const auto& endings = kavor::VerbEndings::bundled();
  if (!endings) return 0;
  kavor::SpellCheck checker(d, {}, *endings, nullptr);
  std::vector<std::string> words(std::begin(kTyped), std::end(kTyped));
  // The dictionary's own first words, one letter changed: close to what the trie holds.
  for (int64_t id = 0; id < std::min<int64_t>(d->wordCount(), 6); ++id) {
    std::u32string s = d->spelled(id);
    if (s.empty() || s.size() > 40) continue;
    s[static_cast<size_t>(id) % s.size()] = U'\u1820' + static_cast<char32_t>(id % 34);
    words.push_back(kavor::fromScalars(s));
  }
  const std::unordered_set<std::string> none;
  for (const auto& word : words) {
    if (checker.suggestions(word).size() > kavor::SpellCheck::mostSuggestions) std::abort();
    volatile bool known = checker.isKnown(word, none);
    (void)known;
  }
  return 0;
}

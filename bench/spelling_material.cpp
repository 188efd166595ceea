/*
 * Builds the input of the spelling benchmarks from a dictionary: made-up glosses, a checker,
 * running text, and misspelt words. The glosses are built once and shared by each checker made
 * here, while the checkers themselves are new on each call. Text and unknown words both come from
 * dictionary words altered by misspelt(), and the generators start from fixed seeds so that runs
 * can be compared. unknownWords builds its own checker to drop altered words that happen to be
 * known.
 */
#include "spelling_material.h"

#include <algorithm>
#include <random>
#include <unordered_set>

#include "bench_support.h"
#include "core/suffixes/suffix.h"
#include "core/suffixes/verb_endings.h"
#include "pack/glosses_writer.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/text.h"

namespace kavor::bench {

std::shared_ptr<const Glosses> syntheticGlosses(const PackedDictionary& dictionary) {
  // The first call's dictionary decides the glosses; later calls get the same object whatever they
  // pass.
  static const std::shared_ptr<const Glosses> glosses = [&dictionary] {
    static const char* const cyrillic[] = {"ус", "гэр", "мод", "ном", "зам", "өдөр", "шөнө", "хот", "сар", "уул"};
    std::vector<pack::GlossedWord> words;
    const int64_t n = std::min<int64_t>(dictionary.wordCount(), 100000);
    for (int64_t id = 0; id < n; ++id) {
      // The digits of the id pick the words: id 123 gives "ном мод" from digits 3 and 2, and,
      // being divisible by 3, a second gloss "гэр" from digit 1.
      std::vector<std::string> g{std::string(cyrillic[id % 10]) + " " + cyrillic[(id / 10) % 10]};
      if (id % 3 == 0) g.push_back(cyrillic[(id / 100) % 10]);
      words.push_back({dictionary.spelling(id), std::move(g)});
    }
    return Glosses::open(ByteBuffer::take(pack::packGlosses(words)));
  }();
  return glosses;
}

std::shared_ptr<SpellCheck> makeSpellCheck(const std::shared_ptr<const PackedDictionary>& dictionary) {
  const auto& endings = languageVerbEndings();
  if (!endings) return nullptr;
  return std::make_shared<SpellCheck>(dictionary, languageSuffixes(), *endings, syntheticGlosses(*dictionary));
}

std::string spellingText(const PackedDictionary& dictionary, int64_t words, bool distinct) {
  auto ids = typedWords(dictionary, static_cast<size_t>(words), 23);
  if (distinct) {
    // Drawn on by frequency, each word kept the first time it comes.
    const auto wanted = static_cast<size_t>(std::min<int64_t>(words, dictionary.wordCount()));
    std::unordered_set<int64_t> seen;
    std::vector<int64_t> kept;
    // The first round reuses the draw made above; later rounds draw afresh with seeds 24, 25 and
    // so on. The cap at the dictionary's size matters because no more different ids than that
    // exist.
    for (uint32_t seed = 23; kept.size() < wanted; ++seed) {
      for (int64_t id : seed == 23 ? ids : typedWords(dictionary, static_cast<size_t>(words), seed)) {
        if (kept.size() < wanted && seen.insert(id).second) kept.push_back(id);
      }
    }
    ids = std::move(kept);
  }
  const auto& suffixes = dictionary.suffixTexts();
  std::mt19937_64 random(29);
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    // The stop goes in before words 12, 24 and so on, counted from 0; the one that closes the text
    // is added at the return.
    if (i > 0) text += (i % 12 == 0) ? "\u1803 " : " ";
    std::u32string word = dictionary.spelled(ids[i]);
    // Misspelt words fall on 7, 27, 47 and suffixed ones on 3, 13, 23, so no word gets both.
    if (i % 20 == 7) {
      if (auto typed = misspelt(dictionary, word, random)) word = *typed;
    }
    text += fromScalars(word);
    if (i % 10 == 3 && !suffixes.empty()) text += "\u180E" + suffixes[i % suffixes.size()];
  }
  return text + "\u1803";
}

std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> out;
  const std::u32string s = toScalars(text);
  size_t i = 0;
  while (i < s.size()) {
    if (!PackedDictionary::isInWord(s[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < s.size() && PackedDictionary::isInWord(s[end])) ++end;
    // The run holds at least s[i], so moving on to its end makes progress each time.
    out.push_back(fromScalars(std::u32string_view(s).substr(i, end - i)));
    i = end;
  }
  return out;
}

std::vector<std::string> unknownWords(const std::shared_ptr<const PackedDictionary>& dictionary, int64_t letters,
                                      int64_t count) {
  const auto checker = makeSpellCheck(dictionary);
  const std::unordered_set<std::string> none;
  const size_t n = static_cast<size_t>(letters);
  // Each length has its own seed, so its words don't depend on which other lengths were asked for
  // before.
  std::mt19937_64 random(31 + static_cast<uint32_t>(letters));
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  auto offer = [&](const std::u32string& word) {
    if (word.size() != n) return;
    const auto typed = misspelt(*dictionary, word, random);
    if (!typed) return;
    const std::string text = fromScalars(*typed);
    // Replacing a letter can turn one word into another real one, which must not count as unknown.
    if (checker && checker->isKnown(text, none)) return;
    if (seen.insert(text).second) out.push_back(text);
  };
  // Dictionary words of that length, by frequency.
  for (int64_t id = 0; id < dictionary->wordCount() && static_cast<int64_t>(out.size()) < count; ++id)
    offer(dictionary->spelled(id));
  // Lengthened words.
  for (int64_t id = 0; id + 1 < dictionary->wordCount() && static_cast<int64_t>(out.size()) < count; ++id) {
    std::u32string word = dictionary->spelled(id);
    // For 8 letters, three words of 3 letters join to 9 and are cut to 8. A word that is already
    // long enough skips the joining and is only cut.
    for (int64_t next = id + 1; word.size() < n && next < dictionary->wordCount(); ++next) word += dictionary->spelled(next);
    if (word.size() >= n) offer(word.substr(0, n));
  }
  return out;
}

}  // namespace kavor::bench

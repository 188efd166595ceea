// The synthetic benchmark dictionary: see synthetic_dictionary.h. Nothing here is
// language data; the syllables and suffixes only give the letter sequences a plausible
// shape and length.
#include "pack/synthetic_dictionary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/dictionary/packed_dictionary.h"
#include "pack/letter_model.h"
#include "pack/source_files.h"
#include "platform/text/text.h"

namespace kavor::pack {

namespace {

// The writer's limit on word ids.
constexpr int64_t kMaxWords = (int64_t{1} << 24) - 1;
// The longest sampled word, in letters.
constexpr size_t kLongestWord = 24;

// xoshiro256** seeded through splitmix64: fully specified, so a seed gives the same
// stream everywhere (the standard distributions are not).
class Random {
 public:
  // The four state words are successive splitmix64 outputs for four different inputs. That step
  // maps different inputs to different outputs, so the state is never all zero, the one state
  // xoshiro cannot leave, even for seed 0.
  explicit Random(uint64_t seed) {
    for (auto& s : state_) {
      seed += 0x9e3779b97f4a7c15ull;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      s = z ^ (z >> 31);
    }
  }
  // The result comes from the state before it advances. The order of the xors is part of the
  // algorithm, since later ones read words the earlier ones have changed.
  uint64_t next() {
    const uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform in [0, n); n > 0.
  uint64_t below(uint64_t n) { return static_cast<uint64_t>(unit() * static_cast<double>(n)) % n; }

 private:
  // k must be 1 to 63: a shift by 64 is undefined.
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t state_[4];
};

// Draws an index in [0, n) with weight 1 / (index + 1)^exponent.
class ZipfDraw {
 public:
  // Stores running sums of the weights, so a draw is one binary search. With n = 3 and exponent 1
  // the sums are 1, 1.5 and 1.833. draw() reads the last sum, so n must be at least 1 before
  // anything is drawn.
  ZipfDraw(int64_t n, double exponent) {
    cumulative_.reserve(static_cast<size_t>(n));
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
      sum += std::pow(static_cast<double>(i + 1), -exponent);
      cumulative_.push_back(sum);
    }
  }
  int64_t draw(Random& random) const {
    const double u = random.unit() * cumulative_.back();
    // Finds the first sum strictly above u. With sums 1, 1.5 and 1.833, u = 1.2 gives index 1, and
    // u = 1.0 also gives 1 because index 0 covers only values below 1.
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
    return std::min<int64_t>(it - cumulative_.begin(), static_cast<int64_t>(cumulative_.size()) - 1);
  }
  int64_t size() const { return static_cast<int64_t>(cumulative_.size()); }

 private:
  std::vector<double> cumulative_;
};

// Up to `want` different indices of a Zipf draw, in the order drawn. Gives up after a
// bounded number of draws, so a short list stays short rather than slow.
std::vector<int64_t> distinctDraws(const ZipfDraw& zipf, int64_t want, Random& random,
                                   std::vector<uint32_t>& stamps, uint32_t& stamp) {
  std::vector<int64_t> out;
  // No more different indices exist than the draw has, so a larger request could only run into the
  // limit on tries.
  want = std::min(want, zipf.size());
  if (want <= 0) return out;
  // An index counts as taken in this call when its entry equals the current stamp, so raising the
  // stamp clears all marks without touching the array. Callers must pass the same array and stamp
  // together, with at least zipf.size() entries.
  ++stamp;
  // Repeats use up tries too: a request for 10 indices stops after 1500 draws, with however many
  // it has found.
  const int64_t limit = 50 * want + 1000;
  for (int64_t tries = 0; tries < limit && static_cast<int64_t>(out.size()) < want; ++tries) {
    const int64_t i = zipf.draw(random);
    if (stamps[static_cast<size_t>(i)] == stamp) continue;
    stamps[static_cast<size_t>(i)] = stamp;
    out.push_back(i);
  }
  return out;
}

// Letters written one ASCII character each: vowels a e i o u, O = OE, U = UE, E = EE;
// n, N = ANG, b p q g m l s, S = SHA, t d, c = CHA, j y r w f k, h = HAA, z.
std::u32string letters(std::string_view ascii) {
  // Built on the first call. A character outside the table makes at() throw std::out_of_range, so
  // new syllables and suffixes must keep to these letters.
  static const std::map<char, char32_t> table = {
      {'a', 0x1820}, {'e', 0x1821}, {'i', 0x1822}, {'o', 0x1823}, {'u', 0x1824}, {'O', 0x1825},
      {'U', 0x1826}, {'E', 0x1827}, {'n', 0x1828}, {'N', 0x1829}, {'b', 0x182A}, {'p', 0x182B},
      {'q', 0x182C}, {'g', 0x182D}, {'m', 0x182E}, {'l', 0x182F}, {'s', 0x1830}, {'S', 0x1831},
      {'t', 0x1832}, {'d', 0x1833}, {'c', 0x1834}, {'j', 0x1835}, {'y', 0x1836}, {'r', 0x1837},
      {'w', 0x1838}, {'f', 0x1839}, {'k', 0x183A}, {'h', 0x183E}, {'z', 0x183D}};
  std::u32string out;
  for (char c : ascii) out.push_back(table.at(c));
  return out;
}

// Syllables of back-vowel and of front-vowel words; those with I alone go with both.
const std::vector<std::string_view> kBackSyllables = {
    "ba",  "bal", "bar", "bai", "qa",  "qan", "qar", "qol", "qus", "qu",  "ga",  "gal", "gar", "ma",
    "mal", "mon", "mor", "mu",  "na",  "nar", "noq", "nu",  "ta",  "tal", "tab", "tu",  "da",  "dal",
    "dur", "du",  "sa",  "sar", "sai", "su",  "ra",  "la",  "lan", "ja",  "jal", "ca",  "cag", "ya",
    "yal", "ul",  "us",  "un",  "ur",  "aq",  "ag",  "al",  "am",  "an",  "ar",  "ol",  "or",  "od",
    "bo",  "bu",  "Sa",  "ai",  "oi",  "ui",  "aN",  "oN",  "uN",  "baN", "qaN", "taN", "yos", "tog"};
const std::vector<std::string_view> kFrontSyllables = {
    "be",  "ber", "bei", "ge",  "gel", "ger", "ke",  "ker", "me",  "mer", "ne",  "nem", "te", "teg",
    "de",  "del", "se",  "sel", "re",  "le",  "je",  "ce",  "ceg", "ye",  "el",  "en",  "er", "eb",
    "Ol",  "Or",  "On",  "bO",  "bU",  "gU",  "kU",  "tU",  "dU",  "sU",  "mU",  "nU",  "Ul", "Ur",
    "Un",  "Se",  "ei",  "Ui",  "eN",  "UN",  "geN", "keN", "teN", "kOl", "gUr", "bUt"};
const std::vector<std::string_view> kNeutralSyllables = {"i",  "bi", "si", "ci", "ji", "mi",
                                                         "ri", "li", "ni", "di", "ti", "Si"};

// Single suffix texts (as they follow U+180E).
const std::vector<std::string_view> kSuffixes = {
    "yin",  "un",   "Un",   "u",     "U",     "i",    "yi",   "du",  "tu",  "dU",  "tU",  "dur",
    "tur",  "dUr",  "tUr",  "aca",   "ece",   "iyar", "iyer", "bar", "ber", "tai", "tei", "luga",
    "lUge", "nar",  "ner",  "ud",    "Ud",    "ban",  "ben",  "iyan", "iyen", "ca", "ce",  "taqai",
    "tegei", "lqa", "lge",  "qu",    "kU",    "ji",   "jai",  "jei", "ba",  "be",  "gsan", "gsen"};

// Where the letter model stands before the next letter: the last three symbols, or the
// word-start symbol 0 and the letters so far.
std::vector<uint8_t> contextOf(const std::vector<uint8_t>& symbols) {
  // Symbols 5, 9 give the context 0, 5, 9, while 5, 9, 2, 7 give 9, 2, 7: the word-start symbol
  // drops out as soon as three letters are there.
  std::vector<uint8_t> context;
  context.reserve(3);
  const size_t n = symbols.size();
  if (n < 3) context.push_back(0);
  for (size_t i = n >= 3 ? n - 3 : 0; i < n; ++i) context.push_back(symbols[i]);
  return context;
}

// Samples letter sequences from a trained letter model, reading its costs with the same
// back-off as the dictionary reader.
class LetterSampler {
 public:
  LetterSampler(const std::vector<LetterWord>& training) {
    std::set<char32_t> seen;
    std::vector<std::pair<std::u32string, uint64_t>> words;
    for (const auto& w : training) {
      std::u32string s = toScalars(w.word);
      for (char32_t& c : s) {
        // Both separators become U+180E, so the model sees them as one letter.
        if (c == 0x202F) c = 0x180E;
        if (PackedDictionary::isInWord(c) && c != 0x180A) seen.insert(c);
      }
      words.emplace_back(std::move(s), w.count);
    }
    // Symbols are single bytes and 0 is kept for the word boundary, which leaves 1 to 255 for
    // letters.
    if (seen.size() > 255) throw PackError("the training words have more than 255 letters");
    std::unordered_map<char32_t, uint8_t> symbolOf;
    // The set is walked in code point order, so the numbering does not depend on the order of the
    // training words. The size is taken after the push, so the first letter becomes symbol 1.
    for (char32_t c : seen) {
      codePoints_.push_back(c);
      symbolOf.emplace(c, static_cast<uint8_t>(codePoints_.size()));
    }
    for (auto& c : trainLetterModel(words, symbolOf)) {
      const uint32_t key = c.key;
      model_.emplace(key, std::move(c));
    }
    if (model_.empty()) throw PackError("no usable training words for the letter model");
  }

  // A word of at least one letter, or empty when it grew too long.
  std::u32string word(Random& random) {
    std::vector<uint8_t> symbols;
    // A 25th letter may still be added here and is then rejected below. A word of exactly 24
    // letters is kept if the next draw ends it.
    while (symbols.size() <= kLongestWord) {
      const uint8_t s = draw(contextOf(symbols), random);
      if (s == 0) {
        // Symbol 0 ends a word, but before the first letter it is drawn again, as an empty result
        // means a word that grew too long.
        if (!symbols.empty()) break;
        continue;
      }
      symbols.push_back(s);
    }
    if (symbols.size() > kLongestWord) return {};
    std::u32string out;
    for (uint8_t s : symbols) out.push_back(codePoints_[s - 1u]);
    return out;
  }

 private:
  // Costs are in sixteenths of a bit. The longest context that lists the symbol gives its cost,
  // plus the back-off of each longer context tried before. If 5, 9, 2 lacks the symbol and has
  // back-off 12, and 9, 2 lists it at 40, the result is 52. The context is taken by value because
  // it is shortened here.
  int cost(std::vector<uint8_t> context, uint8_t symbol) const {
    int m = 0;
    while (true) {
      const auto it = model_.find(packedContext(context));
      if (it != model_.end()) {
        const auto& costs = it->second.costs;
        // Needs costs sorted by symbol. The pair with second part 0 is the smallest for this
        // symbol, so the search lands on its entry if there is one.
        const auto e = std::lower_bound(costs.begin(), costs.end(), std::make_pair(symbol, uint8_t{0}));
        if (e != costs.end() && e->first == symbol) return m + e->second;
      }
      // A symbol that even the empty context lacks still gets a finite cost, so its weight in
      // draw() stays above zero.
      if (context.empty()) return m + 255;
      if (it != model_.end()) m += it->second.backoff;
      context.erase(context.begin());
    }
  }

  // The first draw in a context works out the running weights of all symbols and keeps them; later
  // draws in it need only a binary search. The kept sums are valid only while model_ and
  // codePoints_ stay as the constructor left them.
  uint8_t draw(const std::vector<uint8_t>& context, Random& random) {
    const uint32_t key = packedContext(context);
    auto it = cumulative_.find(key);
    if (it == cumulative_.end()) {
      std::vector<double> sums;
      double sum = 0;
      for (size_t s = 0; s <= codePoints_.size(); ++s) {
        // Turns a cost into a weight: 16 gives 1/2, 32 gives 1/4. The weights need not add up to
        // 1, as u is scaled by their sum.
        sum += std::exp2(-cost(context, static_cast<uint8_t>(s)) / 16.0);
        sums.push_back(sum);
      }
      it = cumulative_.emplace(key, std::move(sums)).first;
    }
    const auto& sums = it->second;
    const double u = random.unit() * sums.back();
    const auto at = std::upper_bound(sums.begin(), sums.end(), u) - sums.begin();
    return static_cast<uint8_t>(std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(sums.size()) - 1));
  }

  // Symbol s stands for codePoints_[s - 1].
  std::u32string codePoints_;
  std::unordered_map<uint32_t, LetterContext> model_;
  std::unordered_map<uint32_t, std::vector<double>> cumulative_;
};

// Rounds halves up and never gives 0: 5 at 0.5 becomes 3, and 1 at 0.2 becomes 1.
uint64_t scaled(uint64_t n, double share) {
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(static_cast<double>(n) * share)));
}

// Fills `into` with (id, count) pairs for the drawn ids, sharing `total` occurrences by
// each id's Zipf weight with some noise, highest count first (ties by id).
std::vector<NextWord> sharedCounts(const std::vector<int64_t>& ids, uint64_t total, Random& random) {
  // Each weight is a noise factor from 0.5 to 1.5 divided by id + 1. With a factor of 1 for both,
  // ids 0 and 3 weigh 1 and 0.25 and split a total of 100 into 80 and 20. Rounding and the minimum
  // of 1 mean the counts need not add up to the total. No ids give an empty list.
  std::vector<double> weights;
  double sum = 0;
  for (int64_t id : ids) {
    weights.push_back((0.5 + random.unit()) / static_cast<double>(id + 1));
    sum += weights.back();
  }
  std::vector<NextWord> out;
  for (size_t i = 0; i < ids.size(); ++i) {
    out.push_back({static_cast<uint32_t>(ids[i]), scaled(total, weights[i] / sum)});
  }
  // The ids are different, so the tie rule fixes the order completely and the result does not
  // depend on how std::sort treats equal items.
  std::sort(out.begin(), out.end(), [](const NextWord& a, const NextWord& b) {
    return a.count != b.count ? a.count > b.count : a.id < b.id;
  });
  return out;
}

}  // namespace

std::vector<LetterWord> builtInLetterWords(uint32_t seed) {
  // The constant keeps this stream apart from the one syntheticDictionary starts from the same
  // seed.
  Random random(0x6c65747465727300ull ^ seed);
  std::vector<std::u32string> back, front;
  for (auto s : kBackSyllables) back.push_back(letters(s));
  for (auto s : kFrontSyllables) front.push_back(letters(s));
  for (auto s : kNeutralSyllables) {
    back.push_back(letters(s));
    front.push_back(letters(s));
  }
  std::vector<LetterWord> out;
  for (int i = 0; i < 4000; ++i) {
    // Three words in five are back-vowel words. The pool is chosen once per word, so back and
    // front syllables do not mix.
    const auto& pool = random.below(5) < 3 ? back : front;
    const uint64_t r = random.below(100);
    // Gives 15% of the words one syllable, 40% two, 30% three and 15% four.
    const int syllables = r < 15 ? 1 : r < 55 ? 2 : r < 85 ? 3 : 4;
    std::u32string word;
    for (int k = 0; k < syllables; ++k) word += pool[random.below(pool.size())];
    out.push_back({fromScalars(word), 1});
  }
  return out;
}

std::vector<LetterWord> readLetterWords(std::istream& in) {
  std::vector<LetterWord> out;
  forEachSourceLine(in, "word list", [&](const std::string& line, int64_t) {
    LetterWord w;
    const auto tab = line.find('\t');
    // Without a tab, find gives npos and substr takes the whole line; the count then keeps its
    // initial value.
    w.word = line.substr(0, tab);
    if (tab != std::string::npos) {
      const std::string count = line.substr(tab + 1);
      // Eighteen digits always fit in 64 bits, so stoull below cannot overflow.
      if (count.empty() || count.size() > 18 ||
          !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw PackError("bad count");
      }
      w.count = std::stoull(count);
    }
    if (!w.word.empty()) out.push_back(std::move(w));
  });
  return out;
}

// With 300000 words the top count is 3000000 and rank 7 gets 428571. The rank must be at least 1.
uint64_t syntheticCount(int64_t rank, int64_t words) {
  const double top = 10.0 * static_cast<double>(words);
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(top / static_cast<double>(rank))));
}

DictionarySource syntheticDictionary(const SyntheticOptions& options) {
  if (options.words < 1 || options.words > kMaxWords) throw PackError("the word count must be 1 to 16777215");
  if (options.maxFollowers < 0) throw PackError("the longest next-word list must not be negative");
  const int64_t singles = static_cast<int64_t>(kSuffixes.size());
  // The limit is the number of different texts the built-in list can give: 48 singles and 48 x 48
  // ordered pairs, 2352 in all. Beyond it the loop that makes pairs could not end.
  if (options.suffixes < 0 || options.suffixes > singles * singles + singles) {
    throw PackError("the suffix inventory must be 0 to " + std::to_string(singles * singles + singles));
  }
  const int64_t n = options.words;
  // The sections below take their draws from this stream in turn, so adding, removing or moving a
  // draw changes everything generated after it.
  Random random(options.seed);
  DictionarySource source;
  source.seed = options.seed;

  // Words, in rank order.
  LetterSampler sampler(options.letterWords.empty() ? builtInLetterWords(options.seed) : options.letterWords);
  std::unordered_set<std::u32string> folded;
  folded.reserve(static_cast<size_t>(n));
  source.words.reserve(static_cast<size_t>(n));
  int64_t misses = 0;
  while (static_cast<int64_t>(source.words.size()) < n) {
    const std::u32string word = sampler.word(random);
    const std::u32string key = PackedDictionary::fold(word);
    // The empty tests come first, so an overlong word never enters the set.
    if (word.empty() || key.empty() || !folded.insert(key).second) {
      // Misses are counted over the whole run, not in a row, so a narrow model ends in an error
      // instead of an endless loop.
      if (++misses > 1000 + 100 * n) {
        throw PackError("the letter model gives fewer than " + std::to_string(n) + " different words");
      }
      continue;
    }
    const auto rank = static_cast<int64_t>(source.words.size()) + 1;
    source.words.push_back({fromScalars(word), syntheticCount(rank, n), false});
  }
  // With 300000 words, 255 / log2(3000001) is about 11.85, so the scale is 11. Small lists reach
  // the upper limit of 16.
  const uint64_t top = syntheticCount(1, n);
  source.scale = static_cast<uint16_t>(
      std::clamp(std::floor(255.0 / std::log2(static_cast<double>(top) + 1.0)), 1.0, 16.0));

  // Next words.
  const ZipfDraw wordDraw(n, 1.0);
  // Shared by the word and suffix draws, so it is sized for the larger index range.
  std::vector<uint32_t> stamps(static_cast<size_t>(std::max<int64_t>(n, singles * singles + singles)), 0);
  uint32_t stamp = 0;
  // Fewer than four words make this 0, and then no next-word list is written.
  const int64_t longest = std::min(options.maxFollowers, n / 4);
  {
    BigramList start{kSentenceStart, sharedCounts(distinctDraws(wordDraw, longest, random, stamps, stamp), top, random)};
    if (!start.next.empty()) source.bigrams.push_back(std::move(start));
  }
  for (int64_t rank = 1; rank <= n; ++rank) {
    // With maxFollowers 5000, rank 10 gets floor(5000 / 3.98) = 1255 followers, provided the word
    // list is long enough.
    const auto fanOut = std::min(
        longest, static_cast<int64_t>(std::floor(static_cast<double>(options.maxFollowers) /
                                                 std::pow(static_cast<double>(rank), 0.6))));
    // The fan-out never grows with the rank, so no later word would have a list either.
    if (fanOut < 1) break;
    const uint64_t count = source.words[static_cast<size_t>(rank - 1)].count;
    auto next = sharedCounts(distinctDraws(wordDraw, fanOut, random, stamps, stamp), scaled(count, 0.5), random);
    source.bigrams.push_back({static_cast<uint32_t>(rank - 1), std::move(next)});
  }

  // Suffixes: the singles first, then two-piece suffixes made of them.
  const int64_t s = options.suffixes;
  std::set<std::string> texts;
  for (int64_t i = 0; i < std::min(s, singles); ++i) {
    texts.insert(fromScalars(letters(kSuffixes[static_cast<size_t>(i)])));
    source.suffixes.push_back({fromScalars(letters(kSuffixes[static_cast<size_t>(i)])), 0});
  }
  while (static_cast<int64_t>(source.suffixes.size()) < s) {
    // The pieces are drawn in separate statements, which fixes which draw gives the first piece;
    // the operands of one + could be evaluated in either order.
    std::u32string text = letters(kSuffixes[random.below(kSuffixes.size())]);
    text += U'\u180E';
    text += letters(kSuffixes[random.below(kSuffixes.size())]);
    const std::string utf8 = fromScalars(text);
    if (texts.insert(utf8).second) source.suffixes.push_back({utf8, 0});
  }
  const uint64_t topSuffix = std::max<uint64_t>(1, top / 4);
  // Must run before the loops below, which read these counts. With a top of 750000 the first three
  // are 750000, 375000 and 250000.
  for (int64_t i = 0; i < s; ++i) source.suffixes[static_cast<size_t>(i)].count = scaled(topSuffix, 1.0 / static_cast<double>(i + 1));
  // Without suffixes there is nothing to draw from: draw() needs at least one sum and below() an n
  // above 0.
  if (s > 0) {
    const ZipfDraw suffixDraw(s, 1.0);
    for (int64_t p = 0; p < s; ++p) {
      // Asks for 1 to 24 followers, or up to s in a smaller inventory; together they share a fifth
      // of this suffix's count.
      const auto want = 1 + static_cast<int64_t>(random.below(static_cast<uint64_t>(std::min<int64_t>(s, 24))));
      const uint64_t total = scaled(source.suffixes[static_cast<size_t>(p)].count, 0.2);
      for (const auto& f : sharedCounts(distinctDraws(suffixDraw, want, random, stamps, stamp), total, random)) {
        source.suffixAfter.push_back({static_cast<uint32_t>(p), f.id, f.count});
      }
    }
    // Stems take only the first 256 suffixes, which have the highest counts.
    const ZipfDraw stemSuffixDraw(std::min<int64_t>(s, 256), 1.0);
    for (int64_t rank = 1; rank <= std::min<int64_t>(n, 20000); ++rank) {
      // Rank 1 asks for 40 suffixes and rank 1000 for 5; distinctDraws lowers this to the number
      // available.
      const auto want = std::max<int64_t>(1, std::llround(40.0 / std::pow(static_cast<double>(rank), 0.3)));
      const uint64_t total = scaled(source.words[static_cast<size_t>(rank - 1)].count, 0.3);
      for (const auto& f : sharedCounts(distinctDraws(stemSuffixDraw, want, random, stamps, stamp), total, random)) {
        source.stemSuffixes.push_back({static_cast<uint32_t>(rank - 1), f.id, f.count});
      }
    }
  }
  return source;
}

}  // namespace kavor::pack

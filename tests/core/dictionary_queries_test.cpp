/*
 * Checks the packed dictionary's queries on small dictionaries built in memory. Each test fills a
 * DictionaryBuilder, builds a dictionary from it and compares the answers with values written by
 * hand or worked out by a slower, plainer method: a scan of the word list, a walk from the root, a
 * recursive back-off. Words get their ids in the order they are added, counting from 0, so moving
 * a word in a builder call changes the ids expected further down. Random tests run from fixed
 * seeds, so a failure repeats with the same standard library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_writer.h"
#include "pack/letter_model.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in kavor and not in
// the unnamed namespace below. The byte q is widened to int because a stream would print a uint8_t
// as a character.
static void PrintTo(const PackedDictionary::Scored& s, std::ostream* out) {
  *out << "(" << s.id << ", " << int{s.q} << ")";
}
// The folded scalars are turned back into UTF-8 and a missing id prints as none, so a failed
// comparison can be read directly.
static void PrintTo(const PackedDictionary::Previous& p, std::ostream* out) {
  *out << "Previous(" << static_cast<int>(p.kind) << ", " << fromScalars(p.folded) << ", "
       << (p.id ? std::to_string(*p.id) : "none") << ")";
}

namespace {

using PD = PackedDictionary;
using S = std::u32string;
using Scored = PackedDictionary::Scored;
using Previous = PackedDictionary::Previous;

// Several tests compute letters by adding to these constants, so they count on the code points
// being consecutive: A + 1 is E, A + 2 is I, and B + 4 is MA.
constexpr char32_t A = 0x1820, E = 0x1821, I = 0x1822, O = 0x1823, U = 0x1824, OE = 0x1825, UE = 0x1826;
constexpr char32_t NA = 0x1828, ANG = 0x1829, B = 0x182A, GA = 0x182D, MA = 0x182E, L = 0x182F, SA = 0x1830;
constexpr char32_t TA = 0x1832, D = 0x1833, YA = 0x1836, RA = 0x1837;
constexpr char32_t MVS = 0x180E, NIRUGU = 0x180A, NNBSP = 0x202F;

std::string t(const S& s) { return fromScalars(s); }

// Builds an expected result list from pairs of id and count byte. The order of the pairs is kept,
// because the comparisons check order as well as content.
std::vector<Scored> scored(std::initializer_list<std::pair<int64_t, uint8_t>> list) {
  std::vector<Scored> out;
  for (auto [id, q] : list) out.push_back({id, q});
  return out;
}

// ---- Trie and words ----

TEST(PackedDictionaryWalk, FindsWordsAndTheirSpellings) {
  DictionaryBuilder b;
  // The ids are 0 to 3 in this order. Word 2 is spelled B U L U but folds to B O L O, and only
  // word 3 carries the mark.
  b.word(t({B, A, L, A}), 100).word(t({B, O, L}), 10).word(t({B, U, L, U}), 5).markedWord(t({TA, A, YA, I}), 3);
  auto d = b.build();

  // An empty walk stays on the root, which is node 0. That is a valid node and not a failed walk,
  // while looking up the empty text below finds no word.
  EXPECT_EQ(d->walk({}), 0);
  EXPECT_EQ(d->lookup(t({B, A, L, A})), 0);
  EXPECT_EQ(d->lookup(t({B, O, L})), 1);
  // Folded alike: U reads as O, so B U L finds the word stored as B O L.
  EXPECT_EQ(d->lookup(t({B, U, L})), 1);
  EXPECT_EQ(d->lookup(t({B, O, L, O})), 2);
  // A node on the way that ends no word, a letter outside the alphabet, Latin text.
  EXPECT_EQ(d->lookup(t({B, A})), std::nullopt);
  EXPECT_EQ(d->lookup(t({B, A, L, MA})), std::nullopt);
  EXPECT_EQ(d->lookup("bal"), std::nullopt);
  EXPECT_EQ(d->lookup(""), std::nullopt);
  // The walk runs past the end of the stored word: B A L A is a word, but no branch goes on from
  // it with another L.
  EXPECT_EQ(d->walk(S{B, A, L, A, L}), std::nullopt);

  // The spelling comes back as it was stored, with U, although the trie is reached through the
  // folded form with O.
  EXPECT_EQ(d->spelled(2), (S{B, U, L, U}));
  EXPECT_EQ(d->spelling(0), t({B, A, L, A}));
  // The word count is one past the last id. Ids outside the range, on either side, give an empty
  // spelling and no error.
  EXPECT_EQ(d->spelled(d->wordCount()), S{});
  EXPECT_EQ(d->spelled(-1), S{});
  EXPECT_EQ(d->spelling(d->wordCount()), "");
  EXPECT_EQ(d->symbolCount(), static_cast<int64_t>(d->codePoints().size()));

  // walk takes letters that are already folded, so the spelling goes through fold first. S{B, O,
  // L} below is already in folded form and can be passed as it stands.
  auto node = d->node(*d->walk(PD::fold(S{TA, A, YA, I})));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->word, 3);
  EXPECT_TRUE(node->marked);
  auto plain = d->node(*d->walk(S{B, O, L}));
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->marked);
  auto root = d->node(0);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->word, std::nullopt);
  // The best value of a node is the highest count byte found below it. For the root that is the
  // byte of word 0, whose count of 100 beats 10, 5 and 3.
  EXPECT_EQ(root->best, pack::countByte(100, 16));
  EXPECT_EQ(d->node(1 << 24), std::nullopt);
  EXPECT_EQ(d->node(-1), std::nullopt);
}

// A count byte q stands for a frequency of 2^(q / scale) - 1, and the total is the sum of these.
// At scale 20, q = 20 gives 2 - 1 = 1, and q = 0 gives 1 - 1 = 0, so a word with count 0 adds
// nothing.
TEST(PackedDictionaryWalk, CountBytesAndTotal) {
  DictionaryBuilder b;
  b.words({{t({B, A}), 1}, {t({B, E}), 1000}, {t({MA, A}), 0}}).scale(20);
  auto d = b.build();
  EXPECT_EQ(d->unigram(1), pack::countByte(1000, 20));
  EXPECT_EQ(d->unigram(2), 0);
  EXPECT_EQ(d->unigram(3), 0);  // outside the word list
  double expected = 0;
  for (int64_t id = 0; id < 3; ++id) expected += std::exp2(d->unigram(id) / 20.0) - 1;
  EXPECT_DOUBLE_EQ(d->total(), expected);
  EXPECT_DOUBLE_EQ(d->total(), expected);  // kept
}

// The total reads the count bytes a keystream word at a time: the same sum, bit for bit,
// as adding each word's frequency in id order, whatever the word count.
TEST(PackedDictionaryWalk, TotalIsTheSumOfTheFrequenciesInIdOrder) {
  const std::u32string letters = {A, E, I, O, U, B, MA, NA};
  // The small sizes give every remainder of a division by four, so a partly filled last group is
  // summed too. 33 and 130 run over many full groups.
  for (int words : {1, 2, 3, 4, 5, 6, 7, 9, 33, 130}) {
    DictionaryBuilder b;
    for (int i = 0; i < words; ++i) {
      std::u32string w = {B};
      // The base-8 digits of i, lowest first, pick the letters, so each word is spelled
      // differently. For i = 10 the digits are 2 and 1, which gives B I E A. For i = 0 the loop
      // adds nothing and the word is B A.
      for (int n = i; n > 0; n /= 8) w.push_back(letters[static_cast<size_t>(n % 8)]);
      w.push_back(A);
      b.word(w, static_cast<uint64_t>((i * 7919) % 5000));
    }
    const auto d = b.build();
    double expected = 0;
    for (int64_t id = 0; id < words; ++id) expected += std::exp2(d->unigram(id) / d->scale()) - 1;
    // The comparison is exact on purpose. Floating-point addition depends on its order, so a total
    // that added the words in another order could differ in the last bits and would fail here.
    EXPECT_EQ(d->total(), expected) << words;
  }
}

TEST(PackedDictionaryWalk, ConcurrentTotalIsComputedOnce) {
  DictionaryBuilder b;
  // i % 3, i / 3 % 10 and i / 30 are the digits of i in a mixed base, so the 300 values of i give
  // 300 different spellings. For i = 100 they are 1, 3 and 3.
  for (int i = 0; i < 300; ++i) b.word(S{B, static_cast<char32_t>(A + i % 3), static_cast<char32_t>(L + i / 3 % 10), static_cast<char32_t>(A + i / 30)}, i + 1);
  auto d = b.build();
  double expected = 0;
  for (int64_t id = 0; id < d->wordCount(); ++id) expected += std::exp2(d->unigram(id) / d->scale()) - 1;

  // Each thread writes only its own slot, so the vector needs no lock, and the slots are read
  // after all threads have joined. The start value -1 can't be a total, so an unwritten slot
  // fails.
  std::vector<double> seen(8, -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = d->total(); });
  for (auto& thread : threads) thread.join();
  for (double v : seen) EXPECT_DOUBLE_EQ(v, expected);
}

TEST(PackedDictionaryWalker, ConcurrentFirstWalksAgreeWithWalksFromTheRoot) {
  // Walkers on several threads start together on a new dictionary, so that the table of
  // the trie's first levels is made while they all ask for it.
  DictionaryBuilder b;
  std::vector<S> words;
  for (int i = 0; i < 300; ++i) {
    words.push_back(S{static_cast<char32_t>(B + i % 5), static_cast<char32_t>(A + i % 3),
                      static_cast<char32_t>(L + i / 3 % 10), static_cast<char32_t>(A + i / 30)});
    b.word(words.back(), i + 1);
  }
  auto d = b.build();
  // The expected nodes come from plain walks from the root, made before any thread starts. From
  // then on the threads only read the words and the expected values.
  std::vector<std::optional<int64_t>> expected;
  for (const S& w : words) expected.push_back(d->walk(PackedDictionary::fold(w)));

  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // Each thread makes its own walker before it waits for the flag, so that what happens at the
      // same moment is the first use of the walkers and not their construction.
      PackedDictionary::Walker walker(*d);
      while (!go.load()) std::this_thread::yield();
      for (size_t w = 0; w < words.size(); ++w) {
        // reach takes the spelling unfolded and folds it itself, while the expected node was found
        // from the folded spelling. Mismatches are added up in an atomic and checked once, after
        // the join.
        if (walker.reach(words[w]) != expected[w]) ++mismatches;
      }
    });
  }
  // Releases all the waiting threads together. The threads must be started before this, and joined
  // before the captured locals go out of scope.
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// ---- Completions ----

TEST(PackedDictionaryComplete, OrdersByCountThenId) {
  DictionaryBuilder b;
  b.words({{t({B, A}), 50}, {t({MA, A}), 50}, {t({B, A, L}), 7}, {t({L, A}), 50}, {t({B, E}), 90}});
  auto d = b.build();
  const uint8_t top = pack::countByte(50, 16);
  // Words 0, 1 and 3 share the count 50. With a limit of 3, word 4 takes the first place and the
  // tie is settled by the lower id, so word 3 is the one cut. A limit of 4 on the next line brings
  // it back.
  EXPECT_EQ(d->completeFrom({0}, 3), scored({{4, pack::countByte(90, 16)}, {0, top}, {1, top}}));
  EXPECT_EQ(d->completeFrom({0}, 4), scored({{4, pack::countByte(90, 16)}, {0, top}, {1, top}, {3, top}}));
  // A prefix that is itself a word is among its own completions: B A comes first, then B A L.
  EXPECT_EQ(d->complete(t({B, A}), 10), scored({{0, top}, {2, pack::countByte(7, 16)}}));
  EXPECT_EQ(d->complete(t({B}), 1), scored({{4, pack::countByte(90, 16)}}));
  // A limit of zero or less gives an empty list, and so do a prefix that can't be walked and an
  // empty list of start nodes.
  EXPECT_EQ(d->complete(t({B, A}), 0), std::vector<Scored>{});
  EXPECT_EQ(d->complete(t({B, A}), -1), std::vector<Scored>{});
  EXPECT_EQ(d->complete(t({RA}), 3), std::vector<Scored>{});
  EXPECT_EQ(d->completeFrom({}, 3), std::vector<Scored>{});
  // Several keys: the nodes found, in key order; keys that lead nowhere are passed over.
  EXPECT_EQ(d->completeKeys({S{MA}, S{RA}, S{L}}, 5), scored({{1, top}, {3, top}}));
}

// Three consonants and three vowels that fold to themselves, so every word is stored.
std::vector<std::string> randomWords(std::mt19937& random, size_t count) {
  const char32_t letters[] = {B, L, MA, A, E, I};
  std::set<std::string> seen;
  std::vector<std::string> words;
  std::uniform_int_distribution<int> length(1, 5);
  std::uniform_int_distribution<int> letter(0, 5);
  // Repeated spellings are thrown away and drawn again, so the count must stay well below the
  // number of possible words: 6 + 36 + 216 + 1296 + 7776 = 9330. A larger count would never
  // finish. The largest list asked for in this file has 10 + 24 * 4 = 106 words.
  while (words.size() < count) {
    S w;
    for (int i = length(random); i > 0; --i) w.push_back(letters[letter(random)]);
    if (seen.insert(t(w)).second) words.push_back(t(w));
  }
  return words;
}

TEST(PackedDictionaryComplete, AgreesWithBruteForceOnRandomWordLists) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 25; ++round) {
    const auto words = randomWords(random, 10 + round * 4);
    std::vector<uint64_t> counts;
    // Only 41 different counts for up to 106 words, so the longer lists are certain to hold ties
    // and the order by id is tested along with the order by count.
    std::uniform_int_distribution<int> count(0, 40);
    DictionaryBuilder b;
    for (const auto& w : words) {
      counts.push_back(count(random));
      b.word(w, counts.back());
    }
    auto d = b.build();

    // The empty prefix asks for the best words of the whole dictionary.
    std::vector<std::string> prefixes{""};
    for (size_t i = 0; i < 10; ++i) {
      S w = toScalars(words[random() % words.size()]);
      // The cut is made between scalars and can fall anywhere from 0 to the full length, so both
      // the empty prefix and the whole word can turn up.
      prefixes.push_back(t(w.substr(0, random() % (w.size() + 1))));
    }
    prefixes.push_back(t({B, B, B, B}));
    for (const auto& prefix : prefixes) {
      for (int64_t k : {1, 2, 3, 7, 100}) {
        std::vector<Scored> expected;
        for (size_t id = 0; id < words.size(); ++id) {
          // rfind with start 0 can only match at the beginning, so this is a starts-with test.
          // Comparing UTF-8 bytes gives the same answer as comparing letters, since both strings
          // hold whole scalars.
          if (words[id].rfind(prefix, 0) == 0) expected.push_back({static_cast<int64_t>(id), pack::countByte(counts[id], 16)});
        }
        // The candidates were collected in id order and the sort is stable, so words with equal
        // count bytes keep the lower id first. With a plain sort the expected order of ties would
        // be undefined.
        std::stable_sort(expected.begin(), expected.end(), [](const Scored& x, const Scored& y) { return x.q > y.q; });
        if (static_cast<int64_t>(expected.size()) > k) expected.resize(k);
        EXPECT_EQ(d->complete(prefix, k), expected) << "round " << round << " k " << k;
      }
    }
  }
}

// Folding one scalar at a time gives the folded spelling, and one walker over a run of
// spellings that share prefixes, as the spell checker's searches
// make them (words, their prefixes and single edits, random sequences, folded letters,
// separators), gives what a walk from the root gives for each.
TEST(PackedDictionaryWalker, AgreesWithWalksFromTheRootOnRandomSpellings) {
  const char32_t letters[] = {A, E, I, O, U, OE, UE, NA, B, GA, L, YA, MVS, NIRUGU, 0x180B};
  std::mt19937 random(7331);
  std::uniform_int_distribution<int> letter(0, static_cast<int>(std::size(letters)) - 1);
  std::uniform_int_distribution<int> length(1, 9);
  auto randomSpelling = [&] {
    S w;
    for (int i = length(random); i > 0; --i) w.push_back(letters[letter(random)]);
    return w;
  };
  for (int round = 0; round < 8; ++round) {
    DictionaryBuilder b;
    std::vector<S> words;
    std::set<S> seen;
    while (words.size() < 60) {
      S w = randomSpelling();
      // Rejects a spelling that begins with the separator, one that folds to nothing, and one
      // already drawn. The last test is on the unfolded spelling, so two words of one dictionary
      // may still fold alike.
      if (w.front() == MVS || PD::fold(w).empty() || !seen.insert(w).second) continue;
      words.push_back(w);
      b.word(w, 1 + random() % 50);
    }
    auto d = b.build();
    // One walker serves the whole round. It must give the right node whatever the spelling before
    // it was, so anything wrongly kept from an earlier spelling shows as a mismatch with the walk
    // from the root.
    PD::Walker walker(*d);
    int64_t found = 0;
    auto agree = [&](const S& spelling) {
      S folded;
      PD::Folding folding(spelling);
      // next writes the following folded scalar into c and returns false when the spelling is used
      // up. A letter that folds to nothing gives no step, so the folded form can be shorter than
      // the spelling.
      for (char32_t c = 0; folding.next(c);) folded.push_back(c);
      EXPECT_EQ(folded, PD::fold(spelling)) << t(spelling);
      const auto expected = d->walk(PD::fold(spelling));
      // Counts the spellings that lead to a node. The check at the end of the round needs it:
      // without any hit, every comparison would only have set nothing against nothing.
      found += expected.has_value();
      EXPECT_EQ(walker.reach(spelling), expected) << "round " << round << " " << t(spelling);
      // The same walker is asked again at once, this time with folded letters, so it also has to
      // handle a repeat of the path it has just taken.
      EXPECT_EQ(walker.walk(PD::fold(spelling)), expected) << "round " << round << " " << t(spelling);
    };
    for (int n = 0; n < 40; ++n) {
      const S w = words[random() % words.size()];
      agree(w);
      for (size_t cut = 0; cut <= w.size(); ++cut) agree(w.substr(0, cut));
      // Single edits at each position: 15 replacements, 15 insertions before it and one deletion.
      // A word of 9 letters gives 9 * 31 = 279 spellings, and neighbours in this run mostly share
      // a long prefix.
      for (size_t at = 0; at < w.size(); ++at) {
        for (char32_t x : letters) {
          S replaced = w;
          replaced[at] = x;
          agree(replaced);
          S inserted = w;
          inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(at), x);
          agree(inserted);
        }
        S deleted = w;
        deleted.erase(at, 1);
        agree(deleted);
      }
      agree(randomSpelling());
    }
    agree(S{});
    agree(S{0x1843});  // a scalar outside the alphabet
    EXPECT_GT(found, 0);
  }
}

TEST(PackedDictionaryComplete, MalformedTriesGiveNothing) {
  DictionaryBuilder b;
  b.words({{t({B, A}), 5}, {t({L, A}), 9}});
  // The damaged tries need the symbol number that B has in this dictionary, so it is read from an
  // undamaged build of the same words.
  const uint32_t symbolB = b.build()->symbolOf().at(B);
  for (const auto& c : damagedTries(symbolB)) {
    // Opening succeeds even with a damaged trie. The damage only shows in the queries, which must
    // come to an end and give nothing.
    auto d = withTrie(b, c.trie);
    if (c.name == std::string("truncated")) {
      EXPECT_EQ(d->node(0), std::nullopt);
    }
    EXPECT_EQ(d->completeFrom({0}, 3), std::vector<Scored>{}) << c.name;
    EXPECT_EQ(d->nextWordsBefore("", 3), std::vector<Scored>{}) << c.name;
    // A walk is bounded by its input: in the fan-out every letter leads back to the root.
    const std::optional<int64_t> walked = c.name == std::string("fan-out") ? std::optional<int64_t>(1) : std::nullopt;
    EXPECT_EQ(d->lookup(t({B, A})), walked) << c.name;
    // The caret reading still reports the word with its folded letters, because these come from
    // the text. Only the id depends on the trie.
    EXPECT_EQ(d->previous(t({B, A, L})), Previous::word(S{B, A, L}, walked)) << c.name;
  }
}

TEST(PackedDictionaryWalk, BadSpellingBytesGiveAnEmptySpelling) {
  DictionaryBuilder b;
  b.words({{t({B, A}), 5}, {t({L, A}), 9}});
  auto sections = pack::packSections(b.source());
  // This is a reference into the sections, so each edit stays in place for the next assemble. A
  // dictionary opened earlier doesn't see it, which is why the file is assembled and opened again
  // after each change.
  auto& bytes = sectionBytes(sections, "WORD");
  // W = 2, starts 0, 2, 4, then the symbols: make word 1's first symbol 0.
  bytes[4 + 12 + 2] = 0;
  // The offset above is 4 bytes for the word count, 12 for three starts, then symbol 2, which is
  // where word 1 begins. Symbol 0 stands for no letter, so word 1 loses its whole spelling while
  // word 0 keeps its own.
  auto d = openDictionary(pack::assemble({}, sections));
  EXPECT_EQ(d->spelled(0), (S{B, A}));
  EXPECT_EQ(d->spelled(1), S{});
  // Starts that run backwards: word 0 becomes [3, 2).
  bytes[4 + 12 + 2] = d->symbolOf().at(L);
  // Changes the low byte of the first start, so the starts read 3, 2, 4. Word 1 still covers 2 to
  // 4 and must stay readable, which is why its symbol was put back first.
  bytes[4] = 3;
  d = openDictionary(pack::assemble({}, sections));
  EXPECT_EQ(d->spelled(0), S{});
  EXPECT_EQ(d->spelled(1), (S{L, A}));
}

// ---- Next words ----

TEST(PackedDictionaryNextWords, OffersStoredBigramsThenTheMostFrequentWords) {
  DictionaryBuilder b;
  b.words({{t({B, A}), 5}, {t({L, A}), 9}, {t({MA, A}), 30}, {t({B, E}), 1}});
  b.bigram(t({B, A}), t({B, E}), 3).bigram(t({B, A}), t({L, A}), 40).bigram(t({B, A}), t({MA, A}), 2);
  b.sentenceStart(t({L, A}), 4).sentenceStart(t({B, A}), 8);
  auto d = b.build();
  // The stored order is kept: the counts run 3, 40, 2, so the list isn't sorted by frequency.
  const auto afterBa = scored({{3, pack::countByte(3, 16)}, {1, pack::countByte(40, 16)}, {2, pack::countByte(2, 16)}});
  EXPECT_EQ(d->nextWordsAfter(0), afterBa);
  EXPECT_EQ(d->nextWordsAfter(1), std::vector<Scored>{});
  EXPECT_EQ(d->nextWordsAfter(-1), std::vector<Scored>{});
  EXPECT_EQ(d->nextWordsAfter(PD::sentenceStartKey),
            scored({{1, pack::countByte(4, 16)}, {0, pack::countByte(8, 16)}}));

  // Empty text stands at the start of a sentence, so its list is used. With a limit of 1 the first
  // stored word is offered, L A with count 4, and not B A with count 8.
  EXPECT_EQ(d->nextWordsBefore("", 1), scored({{1, pack::countByte(4, 16)}}));
  EXPECT_EQ(d->nextWordsBefore(t({B, A}) + " ", 2), std::vector<Scored>(afterBa.begin(), afterBa.begin() + 2));
  EXPECT_EQ(d->nextWordsBefore(t({B, A}), 5), afterBa);
  // The fallback is ordered by the words' own counts: M A with 30, then L A with 9.
  const auto top = scored({{2, pack::countByte(30, 16)}, {1, pack::countByte(9, 16)}});
  // A word without bigrams, an unknown word and other text: the most frequent words.
  EXPECT_EQ(d->nextWordsBefore(t({L, A}) + " ", 2), top);
  EXPECT_EQ(d->nextWordsBefore(t({RA, A}) + " ", 2), top);
  EXPECT_EQ(d->nextWordsBefore("abc ", 2), top);

  DictionaryBuilder none;
  none.words({{t({B, A}), 5}, {t({L, A}), 9}});
  // With no sentence-start list stored, even empty text falls back to the most frequent words.
  EXPECT_EQ(none.build()->nextWordsBefore("", 1), scored({{1, pack::countByte(9, 16)}}));
}

TEST(PackedDictionaryWalk, SpellingIsTheUtf8OfTheSpelledScalars) {
  // Scalars of one to four UTF-8 bytes.
  DictionaryBuilder b;
  b.words({{t({B, A}), 5}, {"a\u00E9", 3}, {"\U0001F600" + t({L, A}), 2}, {t({MA, A, NA, GA, A}), 1}});
  const auto d = b.build();
  // Runs from -1 to the word count, both included, so an id just outside each end is compared as
  // well.
  for (int64_t id = -1; id <= d->wordCount(); ++id) EXPECT_EQ(d->spelling(id), fromScalars(d->spelled(id)));
  EXPECT_EQ(d->spelling(1), "a\u00E9");
}

TEST(PackedDictionaryNextWords, ReadsEveryStoredListInOrderOnRandomDictionaries) {
  // Lists of every length (the longest past a few keystream words in a row), under
  // several seeds, and so at several section offsets and keystream positions.
  const S letters{A, E, I, O, NA, B, GA, MA, L, SA, TA, D, RA};
  for (uint32_t seed : {1u, 7u, 1234u, 99999u}) {
    std::mt19937 rng(seed);
    std::set<std::string> seen;
    std::vector<std::string> words;
    while (words.size() < 60) {
      S w;
      const size_t length = 1 + rng() % 6;
      for (size_t j = 0; j < length; ++j) w.push_back(letters[rng() % letters.size()]);
      if (seen.insert(t(w)).second) words.push_back(t(w));
    }
    DictionaryBuilder b;
    for (const auto& w : words) b.word(w, 1 + rng() % 500);
    std::map<std::string, std::vector<std::pair<std::string, uint64_t>>> lists;
    // Up to twelve words get a list. The first list takes all 60 words once, in id order. The
    // others draw up to 39 words and drop repeats.
    for (size_t p = 0; p < 12; ++p) {
      const std::string& previous = words[rng() % words.size()];
      // A word drawn again already has its list, and adding to it would mix two draws. The first
      // round can't be skipped, because no list exists yet.
      if (lists.count(previous) != 0) continue;
      const size_t length = p == 0 ? words.size() : rng() % 40;
      std::set<std::string> taken;
      for (size_t j = 0; j < length; ++j) {
        const std::string& next = words[p == 0 ? j : rng() % words.size()];
        if (!taken.insert(next).second) continue;
        const uint64_t count = 1 + rng() % 5000;
        // The same pairs go into the map and the builder in the same order, so the map holds the
        // order in which the list must be read back.
        lists[previous].push_back({next, count});
        b.bigram(previous, next, count);
      }
    }
    b.seed(seed);
    const auto d = b.build();
    for (const auto& [previous, list] : lists) {
      std::vector<Scored> expected;
      for (const auto& [next, count] : list)
        expected.push_back({b.id(next), pack::countByte(count, d->scale())});
      EXPECT_EQ(d->nextWordsAfter(b.id(previous)), expected) << "seed " << seed;
    }
    // Words without a list must give nothing. A drawn length of 0 makes no map entry, so such a
    // word is tested here too.
    for (const auto& w : words) {
      if (lists.count(w) == 0) {
        EXPECT_EQ(d->nextWordsAfter(b.id(w)), std::vector<Scored>{});
      }
    }
  }
}

TEST(PackedDictionaryPrevious, ReadsWhatStandsBeforeTheCaret) {
  DictionaryBuilder b;
  b.words({{t({B, A, L, A}), 5}, {t({B, O, L}), 9}}).suffix(t({I})).suffix(t({D, A}));
  auto d = b.build();
  const S bala{B, A, L, A};
  struct Case {
    std::string text;
    Previous expected;
  };
  const Case cases[] = {
      {"", Previous::start()},
      {"   ", Previous::start()},
      {"( \u300C", Previous::start()},
      {t(bala) + ". ", Previous::start()},
      {t(bala) + "\u1803", Previous::start()},
      {t(bala) + "\n", Previous::start()},
      {t(bala) + " (", Previous::word(bala, 0)},
      {t(bala) + "\u300D ", Previous::word(bala, 0)},
      {"x " + t(bala), Previous::word(bala, 0)},
      {t({B, U, L}), Previous::word(S{B, O, L}, 1)},
      {t({B, A, L, A, MVS, I}) + " ", Previous::word(bala, 0)},
      {t({B, A, L, A, MVS, D, A, MVS, I}), Previous::word(bala, 0)},
      {t({B, A, L, A, MVS, RA}), Previous::word(S{B, A, L, A, MVS, RA}, std::nullopt)},
      {t({L, A}), Previous::word(S{L, A}, std::nullopt)},
      {"abc ", Previous::other()},
      {t(bala) + ",", Previous::other()},
      {"12", Previous::other()},
  };
  for (const auto& c : cases) EXPECT_EQ(d->previous(c.text), c.expected) << c.text;
}

// ---- Letter model ----

TEST(PackedDictionaryLetters, PacksAndTakesContexts) {
  EXPECT_EQ(PD::packed(std::vector<uint8_t>{}), 0u);
  // The top byte holds the length and the symbols fill the low bytes, the latest one lowest.
  // Without the length, {0, 5} and {5} would get the same key; with it they are 0x02000005 and
  // 0x01000005.
  EXPECT_EQ(PD::packed(std::vector<uint8_t>{0, 5}), 0x02000005u);
  EXPECT_EQ(PD::packed(std::vector<uint8_t>{1, 2, 3}), 0x03010203u);

  DictionaryBuilder b;
  b.word(t({B, A, L, A, MVS, A}), 2).word(t({NA, NIRUGU, NA, A}));
  auto d = b.build();
  auto sym = [&](char32_t c) { return d->symbolOf().at(c); };
  using V = std::vector<uint8_t>;
  struct Case {
    S before;
    V context;
  };
  // A context holds at most the last three symbols, and 0 marks the beginning of a word. After B A
  // the marker is still there; after B A L it has been pushed out. Text that isn't part of the
  // word ends the walk back, and the marker then stands in front.
  const Case cases[] = {
      {{}, {0}},
      {{B}, {0, sym(B)}},
      {{B, A}, {0, sym(B), sym(A)}},
      {{B, A, L}, {sym(B), sym(A), sym(L)}},
      {{B, A, L, A}, {sym(A), sym(L), sym(A)}},
      {{NA, NIRUGU, NA}, {0, sym(NA), sym(NA)}},     // U+180A passed over
      {{A, NNBSP}, {0, sym(A), sym(MVS)}},           // U+202F reads as U+180E
      {{U'x', B, A}, {0, sym(B), sym(A)}},           // other text ends the walk
      {{B, RA, A}, {0, sym(A)}},                     // a letter outside the alphabet ends it
      {{B, A, U' '}, {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(d->letterContext(c.before), c.context) << t(c.before);
}

// The letter model as the packer trains it, read back by plain back-off.
struct NaiveLetterModel {
  std::map<uint32_t, pack::LetterContext> contexts;

  // If the context lists the symbol, its cost is the answer. Otherwise the context's back-off is
  // added and the oldest symbol dropped, so {a, b, c} is followed by {b, c}, {c} and the empty
  // context. A context that isn't in the model adds 0. The vector is passed by value because each
  // step shortens its own copy.
  int64_t cost(std::vector<uint8_t> context, uint8_t symbol) const {
    auto found = contexts.find(PD::packed(context));
    if (found != contexts.end()) {
      for (auto [s, c] : found->second.costs) {
        if (s == symbol) return c;
      }
    }
    // Ends the recursion: a symbol that even the empty context doesn't list costs 255. This must
    // come before the erase, which needs at least one element.
    if (context.empty()) return 255;
    const int64_t backoff = found != contexts.end() ? found->second.backoff : 0;
    context.erase(context.begin());
    return backoff + cost(context, symbol);
  }
};

TEST(PackedDictionaryLetters, CostsAgreeWithNaiveBackOff) {
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    const auto words = randomWords(random, 30);
    DictionaryBuilder b;
    std::vector<std::pair<std::u32string, uint64_t>> corpus;
    for (size_t i = 0; i < words.size(); ++i) {
      b.word(words[i], i + 1);
      // Train on half of the words only, so that some letters and contexts are unseen.
      if (i % 2 == 0) {
        b.letterWord(words[i], i + 1);
        corpus.emplace_back(toScalars(words[i]), i + 1);
      }
    }
    // This puts SA, D and TA into the alphabet, so they have symbols, but no training word holds
    // them.
    b.word(t({SA, D, TA}), 1);  // letters that the model never saw
    auto d = b.build();
    NaiveLetterModel model;
    // The model is trained on the same words and counts the builder was given, and with the built
    // dictionary's symbol numbers. Other numbers would give other keys.
    for (auto& c : pack::trainLetterModel(corpus, d->symbolOf())) model.contexts[c.key] = c;

    // Every context of up to three symbols over the alphabet, every symbol.
    const int64_t n = d->symbolCount();
    // Symbol 0 is tried only in the first place, since it marks the beginning of a word and can't
    // follow a letter. With 9 letters this makes 1 + 10 + 90 + 810 = 911 contexts, each asked for
    // 10 symbols.
    std::vector<std::vector<uint8_t>> contexts{{}};
    for (int64_t x = 0; x <= n; ++x) {
      contexts.push_back({static_cast<uint8_t>(x)});
      for (int64_t y = 1; y <= n; ++y) {
        contexts.push_back({static_cast<uint8_t>(x), static_cast<uint8_t>(y)});
        for (int64_t z = 1; z <= n; ++z) {
          contexts.push_back({static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z)});
        }
      }
    }
    for (const auto& context : contexts) {
      for (int64_t s = 0; s <= n; ++s) {
        // Stops at the first difference, as one wrong context could otherwise print thousands of
        // failures.
        ASSERT_EQ(d->letterCost(context, static_cast<uint8_t>(s)), model.cost(context, static_cast<uint8_t>(s)));
      }
    }

    for (const auto& w : words) {
      const S s = toScalars(w);
      int64_t expected = 0;
      // Runs one step past the last letter: the final step adds the cost of symbol 0, the end of
      // the word.
      for (size_t i = 0; i <= s.size(); ++i) {
        std::vector<uint8_t> context{0};
        // Collects up to three letters before position i behind the marker 0. At i = 2 the context
        // is {0, s0, s1}. At i = 3 it would have four entries, so the marker is dropped and {s0,
        // s1, s2} remains.
        for (size_t j = i >= 3 ? i - 3 : 0; j < i; ++j) context.push_back(d->symbolOf().at(s[j]));
        if (context.size() == 4) context.erase(context.begin());
        expected += model.cost(context, i < s.size() ? d->symbolOf().at(s[i]) : 0);
      }
      EXPECT_EQ(d->wordCost(s), expected) << w;
    }
  }
}

TEST(PackedDictionaryLetters, UnlistedSymbolCostsTheBackOffsPlus255) {
  DictionaryBuilder b;
  // RA is a word, which gives it a symbol, but the letter model is trained on B A L A alone. No
  // context lists RA, not even the empty one.
  b.word(t({B, A, L, A}), 3).word(t({RA}), 1).letterWord(t({B, A, L, A}), 3);
  auto d = b.build();
  auto sym = [&](char32_t c) { return d->symbolOf().at(c); };
  const std::vector<uint8_t> context{sym(B), sym(A), sym(L)};
  NaiveLetterModel model;
  for (auto& c : pack::trainLetterModel({{S{B, A, L, A}, 3}}, d->symbolOf())) model.contexts[c.key] = c;
  // The search for RA passes through the contexts B A L, A L and L and pays the back-off of each.
  // The empty context then costs 255 and adds no back-off of its own.
  const int64_t backoffs = model.contexts.at(PD::packed(context)).backoff +
                           model.contexts.at(PD::packed(std::vector<uint8_t>{sym(A), sym(L)})).backoff +
                           model.contexts.at(PD::packed(std::vector<uint8_t>{sym(L)})).backoff;
  EXPECT_EQ(d->letterCost(context, sym(RA)), backoffs + 255);
  // A scalar outside the alphabet makes the whole word cost nothing.
  EXPECT_EQ(d->wordCost(S{B, A, SA}), 0);
  EXPECT_GT(d->wordCost(S{B, A}), 0);
}

TEST(PackedDictionaryLetters, ChancesAddBelliesAndNg) {
  DictionaryBuilder b;
  b.words({{t({B, O, L}), 5}, {t({B, U, L}), 5}, {t({NA, GA}), 2}, {t({MA, ANG}), 4}, {t({NA, A}), 1}});
  b.word(t({OE, UE}), 1);
  auto d = b.build();
  const auto plain = d->letterChances(t({B}), false, false);
  for (const auto& [c, p] : plain) {
    EXPECT_TRUE(c >= 0x1820 && c <= 0x1842);
    EXPECT_GT(p, 0);
  }
  // Guards the at calls below, which would throw if either letter were absent.
  ASSERT_TRUE(plain.count(O) && plain.count(U));
  const auto bellies = d->letterChances(t({B}), true, false);
  // With bellies on, O collects the chance of U and UE that of OE. U keeps its own value, so the
  // chances no longer add up as separate shares.
  EXPECT_DOUBLE_EQ(bellies.at(O), plain.at(O) + plain.at(U));
  EXPECT_DOUBLE_EQ(bellies.at(UE), plain.at(UE) + plain.at(OE));
  EXPECT_DOUBLE_EQ(bellies.at(U), plain.at(U));

  const auto ngPlain = d->letterChances(t({MA, A, NA}), false, false);
  const auto ng = d->letterChances(t({MA, A, NA}), false, true);
  EXPECT_DOUBLE_EQ(ng.at(NA), ngPlain.at(NA) + ngPlain.at(ANG));
  const auto context = d->letterContext(S{MA, A});
  // Costs count sixteenths of a bit, so the chance is 2^(-cost / 16). Costs of 16 and 32 for NA
  // and ANG give 1/2 and 1/4, and GA then gains (1/4) / (1/2 + 1/4) = 1/3. Both are weighed in the
  // context before the final NA, because it's that letter which might be an ANG.
  const double a = std::exp2(-d->letterCost(context, d->symbolOf().at(NA)) / 16.0);
  const double bb = std::exp2(-d->letterCost(context, d->symbolOf().at(ANG)) / 16.0);
  EXPECT_DOUBLE_EQ(ng.at(GA), ngPlain.at(GA) + bb / (a + bb));
  // Without a final NA, GA gets nothing extra.
  EXPECT_DOUBLE_EQ(d->letterChances(t({MA, A}), false, true).at(GA), d->letterChances(t({MA, A}), false, false).at(GA));
}

// ---- Suffixes ----

TEST(PackedDictionarySplit, CutsStemAndSuffixes) {
  DictionaryBuilder b;
  // Two of these suffix texts hold separators themselves, so one suffix can span several pieces of
  // a word.
  b.word(t({B, A, L, A}))
      .suffix(t({I}))
      .suffix(t({D, A}))
      .suffix(t({D, A, MVS, I}))
      .suffix(t({U, D}))
      .suffix(t({A, MVS, A, MVS, A}));
  auto d = b.build();
  using V = std::vector<std::string>;
  struct Case {
    S word;
    bool bellies;
    PD::Split expected;
  };
  const Case cases[] = {
      {{B, A, L, A}, false, {{B, A, L, A}, {}}},
      {{B, A, L, A, MVS, I}, false, {{B, A, L, A}, V{t({I})}}},
      // The longest suffix text that leaves a readable rest wins.
      {{B, A, L, A, MVS, D, A, MVS, I}, false, {{B, A, L, A}, V{t({D, A, MVS, I})}}},
      {{B, A, L, A, MVS, D, A, MVS, I, MVS, I}, false, {{B, A, L, A}, V{t({D, A, MVS, I}), t({I})}}},
      // The shortest stem wins, even when it takes a piece that a suffix could read.
      {{B, MVS, I, MVS, D, A}, false, {{B}, V{t({I}), t({D, A})}}},
      {{B, A, MVS, RA}, false, {{B, A, MVS, RA}, {}}},
      {{B, A, MVS, RA, MVS, I}, false, {{B, A, MVS, RA}, V{t({I})}}},
      // The first piece empty: it never stands as the stem.
      {{MVS, I}, false, {{MVS, I}, {}}},
      {{MVS, I, MVS, I}, false, {{MVS, I}, V{t({I})}}},
      // An empty piece is no suffix.
      {{B, A, MVS, MVS, I}, false, {{B, A, MVS, MVS, I}, {}}},
      {{B, A, MVS}, false, {{B, A, MVS}, {}}},
      // Belly letters: O may stand for U.
      {{B, A, MVS, O, D}, false, {{B, A, MVS, O, D}, {}}},
      {{B, A, MVS, O, D}, true, {{B, A}, V{t({U, D})}}},
      {{B, A, MVS, U, D}, true, {{B, A}, V{t({U, D})}}},
      {{B, A, MVS, A, MVS, A, MVS, A}, false, {{B, A}, V{t({A, MVS, A, MVS, A})}}},
  };
  for (const auto& c : cases) EXPECT_EQ(d->split(c.word, c.bellies), c.expected) << t(c.word);
  // One kept split reused in both orders: the number of suffix texts grows and shrinks,
  // and nothing of the word before stays behind.
  PD::Split kept{{B, A, MVS, RA}, V{"stale", "stale", "stale"}};
  // The second round runs the cases backwards, so each neighbouring pair is tried both ways: a
  // long result before a short one and a short one before a long one.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[round == 0 ? i : std::size(cases) - 1 - i];
      d->splitInto(c.word, c.bellies, kept);
      EXPECT_EQ(kept, c.expected) << t(c.word);
    }
  }
}

TEST(PackedDictionarySplit, BranchingInventoryFinishesAtOnce) {
  // Pieces of A can be read as suffixes of one, two or three pieces in many ways; the
  // final piece reads as none, so every way fails. Trying them all would take ages.
  DictionaryBuilder b;
  b.word(t({B, A})).suffix(t({A})).suffix(t({A, MVS, A})).suffix(t({A, MVS, A, MVS, A}));
  auto d = b.build();
  S word{B, A};
  // 250 pieces of A, taken three at a time, make 83 suffixes with one piece left over, so 84 in
  // all.
  for (int i = 0; i < 250; ++i) word += S{MVS, A};
  const S failing = word + S{MVS, RA};
  for (bool bellies : {false, true}) {
    // The last piece is no suffix, so nothing can be cut off the end and the whole word stays as
    // the stem.
    EXPECT_EQ(d->split(failing, bellies), (PD::Split{failing, {}}));
    const auto ok = d->split(word, bellies);
    EXPECT_EQ(ok.stem, (S{B, A}));
    ASSERT_EQ(ok.suffixes.size(), 84u);  // 83 of three pieces, then one
    // Into a kept split after the long one: the failing word leaves no suffix behind.
    PD::Split kept = ok;
    d->splitInto(failing, bellies, kept);
    EXPECT_EQ(kept, (PD::Split{failing, {}}));
    d->splitInto(word, bellies, kept);
    EXPECT_EQ(kept, ok);
    EXPECT_EQ(ok.suffixes.front(), t({A, MVS, A, MVS, A}));
    EXPECT_EQ(ok.suffixes.back(), t({A}));
  }
}

TEST(PackedDictionarySplit, ReadsSuffixesByBellyLetters) {
  DictionaryBuilder b;
  // The order matters here. D U and D O read alike by their belly letters, and the one added first
  // is the text given back.
  b.word(t({B, A})).suffix(t({D, U})).suffix(t({D, O})).suffix(t({OE, D}));
  auto d = b.build();
  EXPECT_EQ(d->suffix(t({D, O})), t({D, U}));  // the first text in inventory order
  EXPECT_EQ(d->suffix(t({D, U})), t({D, U}));
  EXPECT_EQ(d->suffix(t({UE, D})), t({OE, D}));
  EXPECT_EQ(d->suffix(t({OE, D})), t({OE, D}));
  EXPECT_EQ(d->suffix(t({O, D})), std::nullopt);  // O stands for U only, never for OE
  EXPECT_EQ(d->suffix(t({D})), std::nullopt);
  // The whole text has to match. D is only the beginning of a suffix, and D O O goes on past the
  // end of one.
  EXPECT_EQ(d->suffix(t({D, O, O})), std::nullopt);
}

}  // namespace
}  // namespace kavor

/*
 * Turns a DictionarySource into the bytes of a packed dictionary. packSections() first collects
 * the letters and numbers them, because the other tables store symbols instead of code points. It
 * then builds the trie, whose choice of stored word per node decides under which key bigram and
 * stem counts are filed. assemble() lays the finished sections behind a header and an offset table
 * and scrambles the result as its last step. packDictionary() runs the two in that order.
 */
#include "pack/dictionary_writer.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/resources/keystream.h"
#include "core/dictionary/packed_dictionary.h"
#include "pack/letter_model.h"
#include "platform/text/text.h"

namespace kavor::pack {

namespace {

// Word ids share 32 bits with a count byte, and node numbers share them with a symbol, so both
// must fit 24 bits. packSections() refuses a word count equal to this limit as well, which keeps
// the highest id at 0xFFFFFE, below kSentenceStart.
constexpr uint32_t kMaxWords = 1u << 24;

class Bytes {
 public:
  // Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void byte(uint8_t b) { out.push_back(b); }
  // Fills up to the next multiple of 4, so 5 bytes become 8 and 8 stay 8. The count runs from the
  // start of this buffer, so alignment within a section holds in the file because assemble()
  // starts sections at multiples of 4.
  void pad() {
    while (out.size() % 4 != 0) out.push_back(0);
  }
  std::vector<uint8_t> out;
};

std::u32string suffixScalars(const std::string& text) {
  std::u32string s = toScalars(text);
  for (char32_t& c : s) {
    if (c == 0x202F) c = 0x180E;
  }
  // Tested after the replacement above, so a leading U+202F is dropped as well. One separator is
  // removed at most, and a text made of a single separator comes out empty, which packSections()
  // rejects.
  if (!s.empty() && s.front() == 0x180E) s.erase(0, 1);
  return s;
}

// Maps letters to symbols and back. Symbol n stands for codePoints[n - 1], and 0 is left unused.
struct Alphabet {
  std::u32string codePoints;
  std::unordered_map<char32_t, uint8_t> symbolOf;

  std::vector<uint8_t> symbols(std::u32string_view s) const {
    std::vector<uint8_t> out;
    out.reserve(s.size());
    // at() throws std::out_of_range for a letter without a symbol, so the alphabet must be
    // complete before anything is encoded.
    for (char32_t c : s) out.push_back(symbolOf.at(c));
    return out;
  }
};

// A node of the trie while it is being built; children are indices into Trie::nodes. The ordered
// map yields them by ascending symbol, which trieSection() relies on both for numbering and for
// writing. A word of -1 means that no spelling ends here.
struct TrieNode {
  std::map<uint8_t, uint32_t> children;
  int64_t word = -1;
  uint8_t best = 0;
};

struct Trie {
  std::vector<TrieNode> nodes{TrieNode{}};
  std::vector<uint32_t> storedWord;  // for each word id, the id its node stores
};

Trie buildTrie(const DictionarySource& source, const Alphabet& alphabet, const std::vector<uint8_t>& unigrams) {
  Trie trie;
  std::vector<uint32_t> nodeOf(source.words.size());
  for (size_t id = 0; id < source.words.size(); ++id) {
    uint32_t at = 0;
    for (uint8_t symbol : alphabet.symbols(PackedDictionary::fold(toScalars(source.words[id].spelling)))) {
      auto it = trie.nodes[at].children.find(symbol);
      if (it == trie.nodes[at].children.end()) {
        const auto next = static_cast<uint32_t>(trie.nodes.size());
        trie.nodes[at].children.emplace(symbol, next);
        // Growing the vector may move all nodes, so the loop holds an index and looks the node up
        // again instead of keeping a reference.
        trie.nodes.emplace_back();
        at = next;
      } else {
        at = it->second;
      }
    }
    // Index 0 is the root and no child leads back to it, so the position is still 0 only if the
    // folded spelling had no letters. The root therefore stores no word.
    if (at == 0) throw PackError("word folds to nothing: " + source.words[id].spelling);
    TrieNode& node = trie.nodes[at];
    // Ids are visited in ascending order and the comparison is strict, so a tie keeps the earlier
    // id. Counts 5, 9 and 9 for ids 0, 1 and 2 leave id 1 on the node.
    if (node.word < 0 || source.words[id].count > source.words[static_cast<size_t>(node.word)].count) {
      node.word = static_cast<int64_t>(id);
    }
    nodeOf[id] = at;
  }
  trie.storedWord.resize(source.words.size());
  // Needs a pass of its own, since a node's word can still change until the last spelling has been
  // inserted.
  for (size_t id = 0; id < source.words.size(); ++id) {
    trie.storedWord[id] = static_cast<uint32_t>(trie.nodes[nodeOf[id]].word);
  }
  // Children always come after their parent, so a backward pass sees every subtree first.
  for (size_t j = trie.nodes.size(); j-- > 0;) {
    TrieNode& node = trie.nodes[j];
    uint8_t best = node.word >= 0 ? unigrams[static_cast<size_t>(node.word)] : 0;
    for (const auto& [symbol, child] : node.children) best = std::max(best, trie.nodes[child].best);
    node.best = best;
  }
  return trie;
}

// Works in two passes: the first gives each node its number, the second writes the nodes. A parent
// is written before its children but holds their numbers, so these must be known beforehand.
std::vector<uint8_t> trieSection(const Trie& trie, const DictionarySource& source) {
  // Node numbers: depth-first, children in symbol order.
  std::vector<uint32_t> number(trie.nodes.size());
  std::vector<uint32_t> order;
  std::vector<uint32_t> stack{0};
  uint64_t next = 0;
  while (!stack.empty()) {
    const uint32_t j = stack.back();
    stack.pop_back();
    const TrieNode& node = trie.nodes[j];
    // Child entries keep the number in 24 bits above the symbol; a larger one would lose its high
    // bits in the shift below.
    if (next >= kMaxWords) throw PackError("the trie is too large");
    number[j] = static_cast<uint32_t>(next);
    order.push_back(j);
    // Numbers advance by the node's size in 4-byte units: the header, the word id if there is one,
    // and one unit per child. A root with two children takes 3 units, so its first child gets
    // number 3.
    next += 1 + (node.word >= 0 ? 1 : 0) + node.children.size();
    // Pushed in reverse so that the child with the smallest symbol is popped first and its subtree
    // is finished before the next one.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(it->second);
  }
  Bytes b;
  for (uint32_t j : order) {
    const TrieNode& node = trie.nodes[j];
    // Bits 0 to 7 hold the child count, bit 8 tells that a word id follows, bit 9 is the Y mark
    // and bits 16 to 23 are the best byte. Symbols run from 1 to 255, so the child count fits its
    // byte.
    uint32_t header = static_cast<uint32_t>(node.children.size()) | (static_cast<uint32_t>(node.best) << 16);
    if (node.word >= 0) {
      header |= 1u << 8;
      if (source.words[static_cast<size_t>(node.word)].markedY) header |= 1u << 9;
    }
    b.u32(header);
    if (node.word >= 0) b.u32(static_cast<uint32_t>(node.word));
    for (const auto& [symbol, child] : node.children) b.u32(symbol | (number[child] << 8));
  }
  return b.out;
}

// A keyed table of u32 keys; `entries` writes the entries of one key and returns how many.
template <typename Map, typename WriteEntries>
void keyedTable(Bytes& b, const Map& table, WriteEntries writeEntries) {
  b.u32(static_cast<uint32_t>(table.size()));
  for (const auto& [key, value] : table) b.u32(key);
  Bytes entries;
  uint32_t start = 0;
  b.u32(0);
  for (const auto& [key, value] : table) {
    // Starts count entries, not bytes, and there is one more of them than keys. Lists of 2 and 3
    // entries write 0, 2, 5, so list i spans starts i to i + 1. The entries wait in their own
    // buffer because the starts come before them.
    start += writeEntries(entries, value);
    b.u32(start);
  }
  b.out.insert(b.out.end(), entries.out.begin(), entries.out.end());
}

// Adds a count to a list kept in first-appearance order, merging equal keys.
template <typename K>
void addCount(std::vector<std::pair<K, uint64_t>>& list, K key, uint64_t count) {
  // Raw counts are summed before they become count bytes, since logarithmic bytes cannot be added.
  // Adding (7,2), (4,1) and (7,3) leaves (7,5), (4,1).
  for (auto& [k, n] : list) {
    if (k == key) {
      n += count;
      return;
    }
  }
  list.emplace_back(key, count);
}

}  // namespace

std::vector<Section> packSections(const DictionarySource& source) {
  // A scale of 0 would turn all counts into byte 0 and leave nothing to divide by when a byte is
  // read back.
  if (source.scale == 0) throw PackError("the count scale must not be 0");
  const double scale = source.scale;
  if (source.words.size() >= kMaxWords) throw PackError("too many words");
  const auto wordCount = static_cast<uint32_t>(source.words.size());

  std::vector<std::u32string> spellings;
  for (const auto& w : source.words) {
    if (w.spelling.empty()) throw PackError("empty spelling");
    spellings.push_back(toScalars(w.spelling));
  }
  std::vector<std::u32string> suffixes;
  for (const auto& s : source.suffixes) {
    suffixes.push_back(suffixScalars(s.text));
    if (suffixes.back().empty()) throw PackError("empty suffix text");
  }
  std::vector<std::pair<std::u32string, uint64_t>> letterWords;
  if (source.letterCorpus.empty()) {
    for (size_t i = 0; i < spellings.size(); ++i) letterWords.emplace_back(spellings[i], source.words[i].count);
  } else {
    for (const auto& w : source.letterCorpus) letterWords.emplace_back(toScalars(w.word), w.count);
  }

  // Alphabet.
  std::set<char32_t> letters;
  for (const auto& s : spellings) {
    letters.insert(s.begin(), s.end());
    // The word section encodes the spelling as written and the trie encodes its folded form, so
    // the letters of both need symbols.
    const auto folded = PackedDictionary::fold(s);
    letters.insert(folded.begin(), folded.end());
  }
  for (const auto& s : suffixes) letters.insert(s.begin(), s.end());
  for (const auto& [w, n] : letterWords) {
    for (char32_t c : w) {
      // Changes the loop's copy only; letterWords goes to the training step with its original
      // characters.
      if (c == 0x202F) c = 0x180E;
      if (PackedDictionary::isInWord(c) && c != 0x180A) letters.insert(c);
    }
  }
  // A symbol is one byte and 0 is reserved, which leaves 255 values.
  if (letters.size() > 255) throw PackError("more than 255 letters");
  Alphabet alphabet;
  // The set iterates in ascending order, so symbol order equals code point order. The size is read
  // before the letter is appended, which gives the first letter symbol 1.
  for (char32_t c : letters) {
    if (!isScalarValue(c)) throw PackError("a letter is not a Unicode scalar value");
    alphabet.symbolOf.emplace(c, static_cast<uint8_t>(alphabet.codePoints.size() + 1));
    alphabet.codePoints.push_back(c);
  }

  std::vector<Section> sections;
  {
    Bytes b;
    b.u32(static_cast<uint32_t>(alphabet.codePoints.size()));
    for (char32_t c : alphabet.codePoints) b.u32(c);
    sections.push_back({"ALPH", b.out});
  }

  std::vector<uint8_t> unigrams;
  for (const auto& w : source.words) unigrams.push_back(countByte(w.count, scale));
  const Trie trie = buildTrie(source, alphabet, unigrams);
  sections.push_back({"TRIE", trieSection(trie, source)});

  {
    Bytes b;
    b.u32(wordCount);
    uint32_t start = 0;
    b.u32(0);
    std::vector<uint8_t> area;
    for (const auto& s : spellings) {
      for (uint8_t symbol : alphabet.symbols(s)) area.push_back(symbol);
      start = static_cast<uint32_t>(area.size());
      // Offsets are bytes from the start of the letter area. Words of 3 and 2 letters write 0, 3,
      // 5.
      b.u32(start);
    }
    b.out.insert(b.out.end(), area.begin(), area.end());
    sections.push_back({"WORD", b.out});
  }
  sections.push_back({"UNIG", unigrams});

  {
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint64_t>>> lists;
    for (const auto& list : source.bigrams) {
      uint32_t key = list.previous;
      // The sentence start is no word id, so it must skip both the range test and the storedWord
      // lookup.
      if (key != kSentenceStart) {
        if (key >= wordCount) throw PackError("bigram after an unknown word id");
        key = trie.storedWord[key];
      }
      auto& entries = lists[key];
      for (const auto& next : list.next) {
        if (next.id >= wordCount) throw PackError("bigram to an unknown word id");
        // The next word's id is kept as given; just the key is moved to the stored word.
        addCount(entries, next.id, next.count);
      }
    }
    Bytes b;
    keyedTable(b, lists, [scale](Bytes& e, const std::vector<std::pair<uint32_t, uint64_t>>& entries) {
      for (const auto& [id, n] : entries) e.u32(id | (static_cast<uint32_t>(countByte(n, scale)) << 24));
      return static_cast<uint32_t>(entries.size());
    });
    sections.push_back({"BIGR", b.out});
  }

  {
    const auto count = static_cast<uint32_t>(suffixes.size());
    Bytes b;
    b.u32(count);
    b.u32(0);
    std::vector<uint8_t> area;
    for (const auto& s : suffixes) {
      for (uint8_t symbol : alphabet.symbols(s)) area.push_back(symbol);
      b.u32(static_cast<uint32_t>(area.size()));
    }
    b.out.insert(b.out.end(), area.begin(), area.end());
    // The letter area can end at any byte. Padding here and after the two byte tables below puts
    // the 32-bit fields of the keyed table at multiples of 4.
    b.pad();
    for (const auto& s : source.suffixes) b.byte(countByte(s.count, scale));
    b.pad();
    std::vector<uint64_t> after(static_cast<size_t>(count) * count, 0);
    for (const auto& f : source.suffixAfter) {
      if (f.previous >= count || f.next >= count) throw PackError("suffix pair with an unknown suffix index");
      // One row per previous suffix, matching suffixAfter() of the probe. The index is widened
      // before multiplying, and repeated pairs add up. Pairs that are not listed stay 0 and are
      // written as count byte 0.
      after[static_cast<size_t>(f.previous) * count + f.next] += f.count;
    }
    for (uint64_t n : after) b.byte(countByte(n, scale));
    b.pad();
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint64_t>>> stems;
    for (const auto& s : source.stemSuffixes) {
      if (s.stem >= wordCount) throw PackError("stem count for an unknown word id");
      if (s.suffix >= count) throw PackError("stem count for an unknown suffix index");
      if (s.suffix > 255) throw PackError("stem counts are kept for the first 256 suffixes only");
      addCount(stems[trie.storedWord[s.stem]], s.suffix, s.count);
    }
    keyedTable(b, stems, [scale](Bytes& e, const std::vector<std::pair<uint32_t, uint64_t>>& entries) {
      for (const auto& [suffix, n] : entries) {
        e.byte(static_cast<uint8_t>(suffix));
        e.byte(countByte(n, scale));
      }
      return static_cast<uint32_t>(entries.size());
    });
    sections.push_back({"SUFX", b.out});
  }

  {
    const auto model = trainLetterModel(letterWords, alphabet.symbolOf);
    Bytes b;
    b.u32(0);
    b.u32(static_cast<uint32_t>(model.size()));
    for (const auto& c : model) b.u32(c.key);
    uint32_t start = 0;
    b.u32(0);
    for (const auto& c : model) {
      // Counts pairs, not bytes: a context with 3 costs advances the start by 3 and later writes 6
      // bytes. Keys, starts, backoffs and costs are written in separate loops over the model, so
      // its order ties them together.
      start += static_cast<uint32_t>(c.costs.size());
      b.u32(start);
    }
    for (const auto& c : model) b.byte(c.backoff);
    b.pad();
    for (const auto& c : model) {
      for (const auto& [symbol, cost] : c.costs) {
        b.byte(symbol);
        b.byte(cost);
      }
    }
    sections.push_back({"LTRS", b.out});
  }
  return sections;
}

std::vector<uint8_t> assemble(const Header& header, const std::vector<Section>& sections) {
  Bytes b;
  for (char c : std::string("KVDC")) b.byte(static_cast<uint8_t>(c));
  auto u16 = [&b](uint16_t v) {
    b.byte(static_cast<uint8_t>(v));
    b.byte(static_cast<uint8_t>(v >> 8));
  };
  u16(header.version);
  u16(header.marksY ? 1 : 0);
  b.u32(0);  // total length, filled in below
  b.u32(0);
  b.u32(header.seed);
  u16(static_cast<uint16_t>(sections.size()));
  u16(header.scale);
  b.u32(0);
  b.u32(0);

  const size_t tableAt = b.out.size();
  // Reserves 12 bytes per section right after the 32-byte header, because offsets are known only
  // once the sections are placed. With seven sections the table ends at 32 + 84 = 116, where the
  // first section starts.
  b.out.resize(tableAt + 12 * sections.size(), 0);
  for (size_t i = 0; i < sections.size(); ++i) {
    // Padding goes in front of a section, so it counts neither in the recorded length nor at the
    // end of the file.
    b.pad();
    const auto offset = static_cast<uint32_t>(b.out.size());
    b.out.insert(b.out.end(), sections[i].bytes.begin(), sections[i].bytes.end());
    Bytes entry;
    const std::string& tag = sections[i].tag;
    // A tag shorter than four characters is filled with spaces and a longer one is cut, which
    // keeps the entry at 12 bytes.
    for (size_t k = 0; k < 4; ++k) entry.byte(k < tag.size() ? static_cast<uint8_t>(tag[k]) : ' ');
    entry.u32(offset);
    entry.u32(static_cast<uint32_t>(sections[i].bytes.size()));
    std::copy(entry.out.begin(), entry.out.end(), b.out.begin() + static_cast<std::ptrdiff_t>(tableAt + 12 * i));
  }
  const auto total = static_cast<uint32_t>(b.out.size());
  // Overwrites the zero written at byte 8 above, now that the size is final.
  for (int i = 0; i < 4; ++i) b.out[8 + i] = static_cast<uint8_t>(total >> (8 * i));
  scrambleBytes(b.out.data(), b.out.size(), keystreamMask(header.seed));
  return b.out;
}

std::vector<uint8_t> packDictionary(const DictionarySource& source) {
  Header header;
  header.marksY = source.marksY;
  header.seed = source.seed;
  header.scale = source.scale;
  return assemble(header, packSections(source));
}

}  // namespace kavor::pack

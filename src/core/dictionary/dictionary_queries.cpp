// Read-only queries of the packed dictionary: the trie, the words and their counts,
// completions, next words, the letter model and the split of a typed word into stem and
// suffixes. Every field is read through the keystream when touched; nothing here throws
// on inconsistent bytes.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "core/support/kept_room.h"
#include "core/text/letters.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/text/word_boundary.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

using namespace letter;
constexpr char32_t kNarrowSpace = 0x202F;
// The cost of a symbol that not even the empty context lists.
constexpr int64_t kUnseenCost = 255;

double chanceOfCost(int64_t cost) { return std::exp2(-static_cast<double>(cost) / 16.0); }

}  // namespace

const std::unordered_set<char32_t>& PackedDictionary::sentenceEnd() {
  static const std::unordered_set<char32_t> set{0x1803, 0x1809, U'.', U'?', U'!', 0x203C, 0x2048, 0x2049, U'\n'};
  return set;
}

// ---- Trie and words ----

std::optional<PackedDictionary::Node> PackedDictionary::node(int64_t index) const {
  NodeAt at;
  if (!nodeAt(index, at)) return std::nullopt;
  Node n;
  if (at.word >= 0) n.word = at.word;
  n.childCount = at.childCount;
  n.best = static_cast<uint8_t>((at.header >> 16) & 0xFF);
  n.children = at.children;
  n.marked = (at.header & 0x200) != 0;
  return n;
}

std::optional<int64_t> PackedDictionary::child(int64_t index, char32_t c) const {
  const uint8_t symbol = symbolFor(c);
  if (symbol == 0) return std::nullopt;
  const int64_t next = childBySymbol(index, symbol);
  if (next < 0) return std::nullopt;
  return next;
}

std::optional<int64_t> PackedDictionary::walk(std::u32string_view folded) const {
  // `child` step by step, without an optional at each level.
  int64_t current = 0;
  for (char32_t c : folded) {
    const uint8_t symbol = symbolFor(c);
    if (symbol == 0) return std::nullopt;
    current = childBySymbol(current, symbol);
    if (current < 0) return std::nullopt;
  }
  return current;
}

std::optional<int64_t> PackedDictionary::Walker::walk(std::u32string_view folded) {
  size_t common = 0;
  const size_t shared = std::min(walked_.size(), folded.size());
  while (common < shared && walked_[common] == folded[common]) ++common;
  // The previous walk found the prefix walked_ missing; this one starts with it.
  if (failed_ && common == walked_.size()) return std::nullopt;
  int64_t current = rewindTo(common);
  for (size_t i = common; i < folded.size(); ++i) {
    if (!step(folded[i], current)) return std::nullopt;
  }
  return current;
}

int64_t PackedDictionary::Walker::rewindTo(size_t common) {
  walked_.resize(common);
  path_.resize(common + 1);
  failed_ = false;
  return path_.back();
}

const std::vector<int32_t>& PackedDictionary::topLevels() const {
  std::call_once(topOnce_, [this] {
    const auto stride = static_cast<size_t>(symbolCount()) + 1;
    std::vector<int32_t> table(stride * stride, -1);
    // Node numbers are below 2^24 (24 bits of a child entry), so they fit.
    for (size_t b = 1; b < stride; ++b) table[b] = static_cast<int32_t>(childBySymbol(0, static_cast<uint8_t>(b)));
    for (size_t a = 1; a < stride; ++a) {
      if (table[a] < 0) continue;
      for (size_t b = 1; b < stride; ++b) {
        table[a * stride + b] = static_cast<int32_t>(childBySymbol(table[a], static_cast<uint8_t>(b)));
      }
    }
    top_ = std::move(table);
  });
  return top_;
}

inline bool PackedDictionary::Walker::step(char32_t c, int64_t& current) {
  const size_t depth = walked_.size();
  walked_.push_back(c);
  const uint8_t symbol = dictionary_->symbolFor(c);
  int64_t next = -1;
  if (symbol != 0) {
    if (depth < 2) {
      // The first two steps start at the root or at one of its children, as walked_ says.
      if (top_ == nullptr) {
        top_ = dictionary_->topLevels().data();
        stride_ = static_cast<size_t>(dictionary_->symbolCount()) + 1;
      }
      next = top_[(depth == 0 ? 0 : firstSymbol_) * stride_ + symbol];
      if (depth == 0) firstSymbol_ = symbol;
    } else {
      next = dictionary_->childBySymbol(current, symbol);
    }
  }
  if (next < 0) {
    failed_ = true;
    return false;
  }
  current = next;
  path_.push_back(current);
  return true;
}

std::optional<int64_t> PackedDictionary::Walker::reach(std::u32string_view spelling) {
  // Folded one scalar at a time, in one function (so that the folding is inlined): first
  // along the scalars walked last, then, from the first difference, down the trie. A
  // spelling that starts with a prefix found missing before is given up without folding
  // the rest.
  Folding folding(spelling);
  const size_t walked = walked_.size();
  size_t common = 0;
  char32_t c = 0;
  bool more = false;
  while ((more = folding.next(c)) && common < walked && walked_[common] == c) ++common;
  if (failed_ && common == walked) return std::nullopt;
  int64_t current = rewindTo(common);
  // The spelling is the walk before or a prefix of it.
  if (!more) return current;
  do {
    if (!step(c, current)) return std::nullopt;
  } while (folding.next(c));
  return current;
}

std::optional<int64_t> PackedDictionary::lookup(std::string_view word) const {
  auto at = walk(fold(toScalars(word)));
  if (!at) return std::nullopt;
  auto n = node(*at);
  if (!n) return std::nullopt;
  return n->word;
}

std::u32string PackedDictionary::spelled(int64_t id) const {
  std::u32string out;
  spelledInto(id, out);
  return out;
}

bool PackedDictionary::spelledInto(int64_t id, std::u32string& out) const {
  out.clear();
  if (id < 0 || id >= wordCount_) return false;
  auto start = readU32(wordStarts_ + 4 * id);
  auto end = readU32(wordStarts_ + 4 * (id + 1));
  if (!start || !end || *end < *start || !fits(wordBytes_, *end)) return false;
  // The bytes lie in the file: [wordBytes_, wordBytes_ + end) fits and start <= end. They
  // are written by index into room made first, and each keystream word is made once for
  // the (up to four) bytes it covers.
  const int64_t from = wordBytes_ + *start;
  const int64_t to = wordBytes_ + *end;
  const int64_t alphabet = static_cast<int64_t>(codePoints_.size());
  out.resize(static_cast<size_t>(to - from));
  char32_t* written = out.data();
  uint32_t stream = keystreamWord(mask_, static_cast<uint64_t>(from) / 4);
  for (int64_t o = from; o < to; ++o) {
    const uint64_t within = static_cast<uint64_t>(o) % 4;
    if (within == 0 && o != from) stream = keystreamWord(mask_, static_cast<uint64_t>(o) / 4);
    const uint8_t symbol = static_cast<uint8_t>(base_[o] ^ (stream >> (8 * within)));
    if (symbol == 0 || symbol > alphabet) {
      out.clear();
      return false;
    }
    *written++ = codePoints_[symbol - 1];
  }
  return true;
}

std::string PackedDictionary::spelling(int64_t id) const {
  // What fromScalars(spelled(id)) gives, written straight into room made first.
  thread_local std::u32string scalars;
  if (!spelledInto(id, scalars)) return {};
  std::string out(4 * scalars.size(), '\0');
  char* p = out.data();
  for (char32_t c : scalars) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

uint8_t PackedDictionary::unigram(int64_t id) const {
  if (id < 0 || id >= wordCount_) return 0;
  return readByte(unigrams_ + id).value_or(0);
}

double PackedDictionary::total() const {
  // Computed once, under std::call_once, so that readers on several threads agree.
  std::call_once(totalOnce_, [this] {
    double table[256];
    for (int j = 0; j < 256; ++j) table[j] = std::exp2(j / scale_) - 1;
    double sum = 0;
    if (wordCount_ > 0 && fits(unigrams_, wordCount_)) {
      // The same sum in the same order (word by word: a different order could round
      // differently). The bytes up to the first multiple of 4 one by one, then four at a
      // time: one keystream word and one load of four bytes for each four count bytes, so
      // that the processor mostly waits for the chain of additions itself.
      const uint8_t* const counts = base_ + unigrams_;
      int64_t id = 0;
      for (; id < wordCount_ && (unigrams_ + id) % 4 != 0; ++id) {
        sum += table[static_cast<uint8_t>(counts[id] ^ keystreamByte(mask_, static_cast<uint64_t>(unigrams_ + id)))];
      }
      for (; id + 4 <= wordCount_; id += 4) {
        const uint8_t* const p = counts + id;
        const uint32_t clear = (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24)) ^
                               keystreamWord(mask_, static_cast<uint64_t>(unigrams_ + id) / 4);
        sum += table[clear & 0xFF];
        sum += table[(clear >> 8) & 0xFF];
        sum += table[(clear >> 16) & 0xFF];
        sum += table[clear >> 24];
      }
      for (; id < wordCount_; ++id) {
        sum += table[static_cast<uint8_t>(counts[id] ^ keystreamByte(mask_, static_cast<uint64_t>(unigrams_ + id)))];
      }
    } else {
      for (int64_t id = 0; id < wordCount_; ++id) sum += table[unigram(id)];
    }
    total_ = sum;
  });
  return total_;
}

// ---- Completions and next words ----

std::vector<PackedDictionary::Scored> PackedDictionary::completeFrom(const std::vector<int64_t>& starts,
                                                                     int64_t k) const {
  std::vector<Scored> result;
  std::vector<int64_t> stack(starts.rbegin(), starts.rend());
  completeFromStack(stack, k, result);
  return result;
}

void PackedDictionary::completeFromStack(std::vector<int64_t>& stack, int64_t k, std::vector<Scored>& result) const {
  result.clear();
  if (k <= 0 || stack.empty()) return;
  // A well-formed trie has at most one node per word in the file, and its pending
  // siblings lead to disjoint subtrees that each hold a word: anything beyond that is a
  // cycle or garbage, and the search gives up.
  const int64_t maxTaken = (length_ - trie_) / 4;
  int64_t taken = 0;
  auto fail = [&] {
    result.clear();
    stack.clear();
  };
  while (!stack.empty()) {
    const int64_t index = stack.back();
    stack.pop_back();
    if (++taken > maxTaken) return fail();
    if (static_cast<int64_t>(stack.size()) > wordCount_) return fail();
    auto n = node(index);
    if (!n) return fail();
    // Prune a subtree that cannot beat the k-th entry. A subtree whose best count only
    // equals it may still hold a word with a smaller id, which ranks higher on the tie.
    if (static_cast<int64_t>(result.size()) == k && result.back().q > n->best) continue;
    if (n->word) {
      const Scored entry{*n->word, unigram(*n->word)};
      auto at = std::find_if(result.begin(), result.end(), [&](const Scored& r) {
        return r.q < entry.q || (r.q == entry.q && r.id > entry.id);
      });
      result.insert(at, entry);
      if (static_cast<int64_t>(result.size()) > k) result.pop_back();
    }
    for (int64_t c = n->childCount - 1; c >= 0; --c) {
      auto child = readU32(n->children + 4 * c);
      if (!child) return fail();
      stack.push_back(static_cast<int64_t>(*child >> 8));
    }
  }
}

std::vector<PackedDictionary::Scored> PackedDictionary::complete(std::string_view prefix, int64_t k) const {
  auto at = walk(fold(toScalars(prefix)));
  if (!at) return {};
  return completeFrom({*at}, k);
}

std::vector<PackedDictionary::Scored> PackedDictionary::completeKeys(const std::vector<std::u32string>& keys,
                                                                     int64_t k) const {
  std::vector<Scored> out;
  std::vector<int64_t> stack;
  completeKeysInto(keys, k, out, stack);
  return out;
}

void PackedDictionary::completeKeysInto(const std::vector<std::u32string>& keys, int64_t k, std::vector<Scored>& out,
                                        std::vector<int64_t>& stack) const {
  // The start nodes go on the stack last first, so that the first is searched first.
  stack.clear();
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    if (auto at = walk(*key)) stack.push_back(*at);
  }
  completeFromStack(stack, k, out);
}

std::vector<PackedDictionary::Scored> PackedDictionary::nextWordsAfter(int64_t id) const {
  std::vector<Scored> out;
  nextWordsAfterInto(id, out);
  return out;
}

void PackedDictionary::nextWordsAfterInto(int64_t id, std::vector<Scored>& out) const {
  out.clear();
  if (id < 0 || id > 0xFFFFFFFF) return;
  auto index = find(bigrams_, static_cast<uint32_t>(id));
  if (!index) return;
  const EntryRange r = range(bigrams_, *index);
  if (r.upper <= r.lower) return;
  const int64_t first = bigrams_.entries + 4 * r.lower;
  const int64_t count = r.upper - r.lower;
  if (!fits(first, 4 * count)) {
    // Entries that leave the file end the list where they start.
    out.reserve(static_cast<size_t>(std::min<int64_t>(count, wordCount_)));
    for (int64_t j = r.lower; j < r.upper; ++j) {
      auto entry = readU32(bigrams_.entries + 4 * j);
      if (!entry) break;
      const int64_t next = *entry & 0xFFFFFF;
      if (next >= wordCount_) continue;
      out.push_back({next, static_cast<uint8_t>(*entry >> 24)});
    }
    return;
  }
  // The whole run lies in the file: each entry is read in place, its keystream word made
  // by stepping the keystream position rather than from the offset each time.
  // Written in place into room for every entry, cut to those kept at the end.
  out.resize(static_cast<size_t>(count));
  Scored* written = out.data();
  const uint8_t* p = base_ + first;
  const uint8_t* const end = p + 4 * count;
  const int64_t words = wordCount_;
  uint32_t position = mask_ + static_cast<uint32_t>(static_cast<uint64_t>(first) / 4) * kKeystreamStep;
  for (; p != end; p += 4, position += kKeystreamStep) {
    const uint32_t entry = (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24)) ^
                           lowbias32(position);
    const int64_t next = entry & 0xFFFFFF;
    if (next >= words) continue;
    *written++ = {next, static_cast<uint8_t>(entry >> 24)};
  }
  out.resize(static_cast<size_t>(written - out.data()));
}

PackedDictionary::Previous PackedDictionary::previous(std::string_view text) const {
  Previous out;
  previousInto(text, out);
  return out;
}

void PackedDictionary::previousInto(std::string_view text, Previous& out) const {
  // The previous word is looked for within the last 256 scalars. A shorter end of the
  // text is read first: when the scan stops inside it, the longer window gives the same
  // answer; only a scan that runs into its start reads the whole window.
  constexpr size_t kWindow = 256;
  constexpr size_t kFirstTry = 24;
  // Room kept for the thread: the bar and the learning ask this on every finishing space.
  // (The window's tail may decode to a few scalars more than the window.)
  thread_local std::u32string s = withRoom<std::u32string>(2 * kWindow);
  thread_local Split parts = splitWithRoom<Split>();
  size_t end = 0;
  size_t begin = 0;
  for (const size_t window : {kFirstTry, kWindow}) {
    const std::string_view tail = scalarTail(text, window);
    toScalarsInto(tail, s);
    // More of the text comes before these scalars.
    const bool cut = s.size() > window || tail.size() < text.size();
    if (s.size() > window) s.erase(0, s.size() - window);
    end = s.size();
    while (end > 0 && (s[end - 1] == U' ' || WordBoundary::isBracket(s[end - 1]))) --end;
    begin = end;
    while (begin > 0 && isInWord(s[begin - 1])) --begin;
    if (!cut || window == kWindow || begin > 0) break;
  }
  // Start and other carry no folded stem and no id; a word reuses the room of out.folded.
  out.id.reset();
  out.folded.clear();
  if (end == 0 || sentenceEnd().count(s[end - 1])) {
    out.kind = Previous::Kind::start;
    return;
  }
  if (!isInWord(s[end - 1])) {
    out.kind = Previous::Kind::other;
    return;
  }
  splitInto(std::u32string_view(s).substr(begin, end - begin), false, parts);
  out.kind = Previous::Kind::word;
  fold(parts.stem, out.folded);
  if (auto at = walk(out.folded)) {
    if (auto n = node(*at)) out.id = n->word;
  }
}

std::vector<PackedDictionary::Scored> PackedDictionary::nextWordsBefore(std::string_view text, int64_t k) const {
  const Previous p = previous(text);
  std::vector<Scored> list;
  if (p.kind == Previous::Kind::start) {
    list = nextWordsAfter(sentenceStartKey);
  } else if (p.kind == Previous::Kind::word && p.id) {
    list = nextWordsAfter(*p.id);
  }
  if (list.empty()) return completeFrom({0}, k);
  if (static_cast<int64_t>(list.size()) > k) list.resize(static_cast<size_t>(std::max<int64_t>(k, 0)));
  return list;
}

// ---- Letter model ----

uint32_t PackedDictionary::packed(std::span<const uint8_t> context) {
  uint32_t key = 0;
  for (uint8_t b : context) key = key * 256 + b;
  return key | (static_cast<uint32_t>(context.size()) << 24);
}

std::vector<uint8_t> PackedDictionary::letterContext(std::u32string_view scalars) const {
  std::vector<uint8_t> newestFirst;
  bool full = false;
  for (size_t i = scalars.size(); i > 0; --i) {
    char32_t c = scalars[i - 1];
    if (c == kNarrowSpace) c = kMVS;
    if (c == 0x180A) continue;
    const bool letterLike = (c >= 0x180B && c <= 0x180F) || (c >= 0x1820 && c <= 0x1842) || c == 0x200C || c == 0x200D;
    if (!letterLike) break;
    auto symbol = symbolOf_.find(c);
    if (symbol == symbolOf_.end()) break;
    newestFirst.push_back(symbol->second);
    if (newestFirst.size() == 3) {
      full = true;
      break;
    }
  }
  if (!full) newestFirst.push_back(0);
  return {newestFirst.rbegin(), newestFirst.rend()};
}

int64_t PackedDictionary::letterCost(std::span<const uint8_t> context, uint8_t symbol) const {
  int64_t m = 0;
  std::span<const uint8_t> c = context;
  // A context has at most three symbols; a longer one is read by its newest three.
  if (c.size() > 3) c = c.subspan(c.size() - 3);
  while (true) {
    if (auto index = find(letterKeys_, packed(c))) {
      const EntryRange r = range(letterKeys_, *index);
      int64_t lo = r.lower;
      int64_t hi = r.upper;
      while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        auto s = readByte(letterKeys_.entries + 2 * mid);
        if (!s) break;
        if (*s == symbol) return m + readByte(letterKeys_.entries + 2 * mid + 1).value_or(kUnseenCost);
        if (*s < symbol) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (c.empty()) return m + kUnseenCost;
      m += readByte(letterBackoff_ + *index).value_or(0);
    } else if (c.empty()) {
      return m + kUnseenCost;
    }
    c = c.subspan(1);
  }
}

int64_t PackedDictionary::wordCost(std::u32string_view scalars) const {
  std::vector<uint8_t> symbols;
  symbols.reserve(scalars.size());
  for (char32_t c : scalars) {
    auto symbol = symbolOf_.find(c);
    if (symbol == symbolOf_.end()) return 0;
    symbols.push_back(symbol->second);
  }
  int64_t cost = 0;
  for (size_t i = 0; i < scalars.size(); ++i) cost += letterCost(letterContext(scalars.substr(0, i)), symbols[i]);
  return cost + letterCost(letterContext(scalars), 0);
}

std::unordered_map<char32_t, double> PackedDictionary::letterChances(std::string_view before, bool bellies,
                                                                      bool ng) const {
  const std::vector<uint8_t> context = letterContext(lastScalars(before, 6));
  std::unordered_map<char32_t, double> chance;
  for (size_t i = 0; i < codePoints_.size(); ++i) {
    const char32_t c = codePoints_[i];
    if (c >= 0x1820 && c <= 0x1842) chance[c] = chanceOfCost(letterCost(context, static_cast<uint8_t>(i + 1)));
  }
  auto chanceOf = [&chance](char32_t c) {
    auto it = chance.find(c);
    return it == chance.end() ? 0.0 : it->second;
  };
  if (bellies) {
    for (const auto& [letter, belly] : Letters::belly()) chance[letter] += chanceOf(belly);
  }
  if (ng) {
    chance[kNA] += chanceOf(kANG);
    const std::u32string tail = lastScalars(before, 7);
    auto na = symbolOf_.find(kNA);
    auto ang = symbolOf_.find(kANG);
    if (!tail.empty() && tail.back() == kNA && na != symbolOf_.end() && ang != symbolOf_.end()) {
      const std::vector<uint8_t> before_na = letterContext(std::u32string_view(tail).substr(0, tail.size() - 1));
      const double a = chanceOfCost(letterCost(before_na, na->second));
      const double b = chanceOfCost(letterCost(before_na, ang->second));
      if (a + b > 0) chance[kGA] += b / (a + b);
    }
  }
  return chance;
}

// ---- Suffixes ----

PackedDictionary::Split PackedDictionary::split(std::u32string_view scalars, bool bellies) const {
  Split out;
  splitInto(scalars, bellies, out);
  return out;
}

namespace {

// The suffix texts of a split written into `out`, its strings' room kept: strings it no
// longer needs wait in a spare list of the thread for the next split that needs more.
std::vector<std::string>& spareSuffixTexts() {
  // Made with eight texts with room and room for more, so that the first split with more
  // suffixes than any before it takes its texts from here.
  thread_local std::vector<std::string> spare = [] {
    auto made = withRoom<std::vector<std::string>>(32);
    for (int i = 0; i < 8; ++i) made.push_back(withRoom<std::string>());
    return made;
  }();
  return spare;
}

}  // namespace

void PackedDictionary::splitInto(std::u32string_view scalars, bool bellies, Split& out) const {
  std::vector<std::string>& spare = spareSuffixTexts();
  // A word without a vowel separator is all stem.
  if (scalars.find(kMVS) == std::u32string_view::npos) {
    out.stem.assign(scalars);
    keepOnly(out.suffixes, 0, spare);
    return;
  }
  // The pieces between the separators, room kept for the thread.
  thread_local std::vector<std::u32string_view> pieces = withRoom<std::vector<std::u32string_view>>(16);
  pieces.clear();
  size_t from = 0;
  while (true) {
    const size_t at = scalars.find(kMVS, from);
    if (at == std::u32string_view::npos) {
      pieces.push_back(scalars.substr(from));
      break;
    }
    pieces.push_back(scalars.substr(from, at - from));
    from = at + 1;
  }
  const int64_t n = static_cast<int64_t>(pieces.size());
  // Where piece i starts in the scalars, and where the pieces a..a+e-1 end.
  auto startOf = [&](int64_t i) { return static_cast<size_t>(pieces[i].data() - scalars.data()); };
  auto endOf = [&](int64_t i) { return startOf(i) + pieces[i].size(); };

  // parse(a): the suffix texts that pieces a.. read as, the longest first text winning.
  // Its result depends only on a, so each is worked out once: without the memo a
  // branching suffix inventory makes the search exponential in the number of pieces.
  // A parsed a keeps its first text (the dictionary's own suffix text) and the piece the
  // rest of its texts starts at; the lists are read along that chain at the end.
  enum class State : uint8_t { unknown, failed, parsed };
  thread_local std::vector<State> state = withRoom<std::vector<State>>(16);
  thread_local std::vector<std::string_view> first = withRoom<std::vector<std::string_view>>(16);
  thread_local std::vector<int64_t> rest = withRoom<std::vector<int64_t>>(16);
  // The text of the pieces tried, in UTF-8; and its scalars for reading the belly letters.
  thread_local std::string t = withRoom<std::string>();
  thread_local std::u32string typed = withRoom<std::u32string>();
  thread_local std::u32string candidate = withRoom<std::u32string>();
  const size_t slots = static_cast<size_t>(n) + 1;
  reserveKept(state, slots, 16);
  reserveKept(first, slots, 16);
  reserveKept(rest, slots, 16);
  state.assign(slots, State::unknown);
  first.assign(slots, std::string_view());
  rest.assign(slots, n);
  state[n] = State::parsed;
  // Worked out from the end backwards, so that parse(a + e) is known when parse(a) needs it.
  for (int64_t a = n - 1; a >= 1; --a) {
    state[a] = State::failed;
    for (int64_t e = std::min(n - a, suffixLongest_); e >= 1; --e) {
      if (state[a + e] != State::parsed) continue;
      const std::u32string_view joined = scalars.substr(startOf(a), endOf(a + e - 1) - startOf(a));
      t.clear();
      for (char32_t c : joined) appendUtf8(t, c);
      std::optional<std::string_view> text;
      if (bellies) {
        if (const std::string* known = suffixReadAs(t, typed, candidate)) text = *known;
      } else if (auto known = suffixID_.find(t); known != suffixID_.end()) {
        text = known->first;
      }
      if (!text) continue;
      first[a] = *text;
      rest[a] = a + e;
      state[a] = State::parsed;
      break;
    }
  }
  for (int64_t j = 0; j <= n - 2; ++j) {
    if (pieces[j].empty() || state[j + 1] != State::parsed) continue;
    out.stem.assign(scalars.substr(0, endOf(j)));
    size_t count = 0;
    for (int64_t a = j + 1; a < n; a = rest[a]) ++count;
    keepOnly(out.suffixes, count, spare);
    reserveKept(out.suffixes, count, 8);
    while (out.suffixes.size() < count) addKept(out.suffixes, spare);
    size_t i = 0;
    for (int64_t a = j + 1; a < n; a = rest[a]) out.suffixes[i++].assign(first[a]);
    return;
  }
  out.stem.assign(scalars);
  keepOnly(out.suffixes, 0, spare);
}

std::optional<std::string> PackedDictionary::suffix(std::string_view readAs) const {
  std::u32string typed;
  std::u32string candidate;
  const std::string* known = suffixReadAs(readAs, typed, candidate);
  if (!known) return std::nullopt;
  return *known;
}

const std::string* PackedDictionary::suffixReadAs(std::string_view readAs, std::u32string& typed,
                                                  std::u32string& candidate) const {
  toScalarsInto(readAs, typed);
  for (const auto& known : suffixTexts_) {
    // The belly letters and their counterparts take the same number of UTF-8 bytes.
    if (known.size() != readAs.size()) continue;
    toScalarsInto(known, candidate);
    if (Letters::reads(typed, candidate)) return &known;
  }
  return nullptr;
}

}  // namespace kavor

#include "core/personal/personal_counts.h"

#include <algorithm>
#include <bit>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <future>
#include <system_error>
#include <tuple>

#include "platform/files/atomic_file.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/system/log.h"
#include "platform/files/paths.h"
#include "platform/text/text.h"
#include "core/support/kept_room.h"
#include "core/text/word_boundary.h"

#include "core/personal/personal_fields.h"

namespace kavor {

using namespace personal;

namespace {


bool isLetter(char32_t c) { return c >= 0x1820 && c <= 0x1842; }

bool hasLetter(std::u32string_view scalars) { return std::any_of(scalars.begin(), scalars.end(), isLetter); }

// Every scalar other than U+180A is one the dictionary's alphabet holds.
bool inAlphabet(std::u32string_view scalars, const PackedDictionary& dictionary) {
  const auto& symbols = dictionary.symbolOf();
  return std::all_of(scalars.begin(), scalars.end(),
                     [&](char32_t c) { return c == 0x180A || symbols.count(c) != 0; });
}

// One more, never past the ceiling.
int64_t plusOne(int64_t count) {
  return count >= PersonalCounts::countCeiling ? PersonalCounts::countCeiling : count + 1;
}





// The word's scalars as the spell checker keys them: selectors and joiners dropped,
// U+202F read as U+180E, leading U+180E dropped.
std::u32string normalised(std::string_view word) {
  std::u32string out;
  for (char32_t c : toScalars(word)) {
    if ((c >= 0x180A && c <= 0x180D) || c == 0x180F || c == 0x200C || c == 0x200D) continue;
    if (c == 0x202F) c = 0x180E;
    if (c == 0x180E && out.empty()) continue;
    out.push_back(c);
  }
  return out;
}

std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  out += PersonalCounts::separator;
  out += b;
  return out;
}

// The suffix key of `suffix` after the context part `kind` (and, unless global, `context`),
// written into `out` (its room kept): what PersonalCounts::key gives. Asked for many
// suffixes on every key: the parts are copied into the key's room at once.
void suffixKeyInto(char kind, std::string_view context, std::string_view suffix, std::string& out) {
  const bool global = kind == 'g';
  const size_t size = 2 + (global ? 0 : 1 + context.size()) + suffix.size();
  reserveKept(out, size);
  out.resize(size);
  char* at = out.data();
  *at++ = kind;
  if (!global) {
    *at++ = PersonalCounts::separator.front();
    std::memcpy(at, context.data(), context.size());
    at += context.size();
  }
  *at++ = PersonalCounts::separator.front();
  std::memcpy(at, suffix.data(), suffix.size());
}

// Moves the entry at `at` out of `table` into `spare`, node and strings' room whole; the
// entry after it.
template <class Table, class Spare>
typename Table::iterator retire(Table& table, typename Table::iterator at, Spare& spare) {
  const auto next = std::next(at);
  spare.push(table.extract(at));
  return next;
}

void emptyValue(PersonalCounts::Word& word) {
  word.count = 0;
  word.spelling.clear();
}
void emptyValue(int64_t& count) { count = 0; }
void emptyValue(std::unordered_map<std::string, int64_t>& followers) { followers.clear(); }

// The value of `key` in `table`: the one there, else a new one that is empty (a count of
// 0), made from a spare entry when there is one, with room for the key and for `valueSize`
// bytes of the value's string where it has one.
template <class Table, class Spare>
typename Table::mapped_type& entryOf(Table& table, const std::string& key, Spare& spare, size_t valueSize = 0) {
  if (const auto it = table.find(key); it != table.end()) return it->second;
  if (spare.empty()) {
    std::string made;
    assignKept(made, key);
    return table.try_emplace(std::move(made)).first->second;
  }
  // A spare entry with room for this one, when there is one.
  typename Table::node_type node = spare.take(std::max(key.size(), valueSize));
  assignKept(node.key(), key);
  emptyValue(node.mapped());
  return table.insert(std::move(node)).position->second;
}

}  // namespace

PersonalCounts::PersonalCounts(std::optional<std::filesystem::path> url) : url_(std::move(url)) {}

PersonalCounts& PersonalCounts::shared() {
  static PersonalCounts counts(defaultURL());
  return counts;
}

std::optional<std::filesystem::path> PersonalCounts::defaultURL() {
  const std::filesystem::path support = Paths::applicationSupport();
  if (support.empty()) return std::nullopt;
  return support / "Keyboard" / "personal.txt";
}

std::string PersonalCounts::string(std::u32string_view scalars) {
  std::string out;
  stringInto(scalars, out);
  return out;
}

void PersonalCounts::stringInto(std::u32string_view scalars, std::string& out) {
  out.clear();
  reserveKept(out, utf8Size(scalars));
  for (char32_t c : scalars)
    if (isScalarValue(c)) appendUtf8(out, c);
}

std::string PersonalCounts::key(std::string_view suffix, const SuffixContext& context) {
  switch (context.kind) {
    case SuffixContext::Kind::stem:
      return joined(joined("s", context.text), suffix);
    case SuffixContext::Kind::after:
      return joined(joined("a", context.text), suffix);
    case SuffixContext::Kind::global:
      break;
  }
  return joined("g", suffix);
}

// ---- Pruning ----

void PersonalCounts::halveWords() {
  touchedAll();
  dropIndex();
  for (auto it = wordTable_.begin(); it != wordTable_.end();) {
    if (it->second.count <= 1) {
      it = retire(wordTable_, it, spareWords_);
    } else {
      it->second.count /= 2;
      ++it;
    }
  }
}

void PersonalCounts::halvePairs() {
  touchedAll();
  int64_t left = 0;
  for (auto first = pairTable_.begin(); first != pairTable_.end();) {
    auto& inner = first->second;
    for (auto it = inner.begin(); it != inner.end();) {
      if (it->second <= 1) {
        it = retire(inner, it, sparePairs_);
      } else {
        it->second /= 2;
        ++it;
      }
    }
    left += static_cast<int64_t>(inner.size());
    first = inner.empty() ? retire(pairTable_, first, spareFirsts_) : std::next(first);
  }
  pairCount_ = left;
}

void PersonalCounts::halveSuffixes() {
  touchedAll();
  for (auto it = suffixTable_.begin(); it != suffixTable_.end();) {
    if (it->second <= 1) {
      it = retire(suffixTable_, it, spareSuffixes_);
    } else {
      it->second /= 2;
      ++it;
    }
  }
}

// ---- Learning ----

std::optional<PersonalCounts::Learned> PersonalCounts::learn(std::string_view text, const PackedDictionary& dictionary) {
  // Into a record kept for the thread, and answered as a copy: a record that left with
  // its strings would take them from the room the thread's later learns reuse.
  thread_local Learned kept;
  if (!learnInto(text, dictionary, kept)) return std::nullopt;
  return kept;
}


bool PersonalCounts::learnInto(std::string_view text, const PackedDictionary& dictionary, Learned& learned) {
  takeWriteOutcome(false);
  // The word and the one before it are found by a scan back from the end: over the word's
  // letters, then spaces and brackets, then the letters of the word before. A short end of
  // the text is read first; only a scan that runs into its start reads the whole window.
  constexpr size_t firstTry = 64;
  // Room kept for the thread: every finishing space learns its word.
  thread_local std::u32string scalars = withRoom<std::u32string>();
  thread_local PackedDictionary::Split parts = splitWithRoom<PackedDictionary::Split>();
  thread_local std::u32string folded = withRoom<std::u32string>();
  thread_local std::string wordKey = withRoom<std::string>();
  thread_local std::string textBefore = withRoom<std::string>();
  thread_local PackedDictionary::Previous before = previousWithRoom<PackedDictionary::Previous>();
  size_t start = 0;
  size_t from = 0;
  for (const size_t window : {firstTry, lookBack}) {
    toScalarsInto(scalarTail(text, window), scalars);
    if (scalars.size() > window) scalars.erase(0, scalars.size() - window);
    start = scalars.size();
    while (start > 0 && PackedDictionary::isInWord(scalars[start - 1])) --start;
    // The word before reads no further than the scalar where the scan stops, so only the
    // text from there on is made again for it.
    from = start;
    while (from > 0 && (scalars[from - 1] == U' ' || WordBoundary::isBracket(scalars[from - 1]))) --from;
    while (from > 0 && PackedDictionary::isInWord(scalars[from - 1])) --from;
    if (from > 0 || scalars.size() < window) break;
  }
  if (from > 0) --from;
  const std::u32string_view run = std::u32string_view(scalars).substr(start);
  if (run.empty() || run.size() > longestWord || !hasLetter(run) || !inAlphabet(run, dictionary)) return false;

  dictionary.splitInto(run, false, parts);
  if (!hasLetter(parts.stem)) return false;

  loadIfNeeded();
  readAgainIfUnread();
  if (!roomGiven_) giveTablesRoom();
  takeRoomWhenMade();
  PackedDictionary::fold(parts.stem, folded);
  stringInto(folded, wordKey);
  // The record is written into the room `learned` holds; a pair's string and the suffix
  // keys that a record no longer needs wait in spare room of the thread for the next one.
  thread_local std::string sparePair = withRoom<std::string>();
  // Sixteen keys with room to start with: a word with eight suffixes, so that the first
  // word with more suffixes than any before it needs no new key.
  thread_local std::vector<std::string> spareSuffixes = [] {
    auto spare = withRoom<std::vector<std::string>>(64);
    for (int i = 0; i < 16; ++i) spare.push_back(withRoom<std::string>());
    return spare;
  }();
  assignKept(learned.word, wordKey);

  // The word.
  const bool newKey = !wordTable_.count(wordKey);
  if (newKey) makeRoomForWord();
  Word& entry = entryOf(wordTable_, wordKey, spareWords_, utf8Size(parts.stem));
  if (newKey) indexKey(wordKey);
  entry.count = plusOne(entry.count);
  stringInto(parts.stem, entry.spelling);
  if (topAsked_ > 0) raiseInTop(*wordTable_.find(wordKey));
  touchedWord(wordKey);

  // The pair with the word before it.
  textBefore.clear();
  for (char32_t c : std::u32string_view(scalars).substr(from, start - from)) appendUtf8(textBefore, c);
  dictionary.previousInto(textBefore, before);
  // The first word of the pair: empty at a sentence start, none after other text.
  thread_local std::string first = withRoom<std::string>();
  const bool paired = before.kind != PackedDictionary::Previous::Kind::other;
  if (before.kind == PackedDictionary::Previous::Kind::word)
    stringInto(before.folded, first);
  else
    first.clear();
  if (paired) {
    auto outer = pairTable_.find(first);
    if (outer == pairTable_.end() || !outer->second.count(wordKey)) {
      if (pairCount_ >= limit) halvePairs();
      pairCount_ += 1;
    }
    Followers& followers = entryOf(pairTable_, first, spareFirsts_);
    if (!followers.count(wordKey)) roomForAnotherFollower(followers);
    int64_t& count = entryOf(followers, wordKey, sparePairs_);
    count = plusOne(count);
    touchedPair(first, wordKey);
    if (!learned.pair) learned.pair.emplace(std::move(sparePair));
    reserveKept(*learned.pair, first.size() + separator.size() + wordKey.size());
    learned.pair->assign(first);
    *learned.pair += separator;
    *learned.pair += wordKey;
  } else if (learned.pair) {
    sparePair.swap(*learned.pair);
    learned.pair.reset();
  }

  // The suffixes, each in its own context and in the global one.
  keepOnly(learned.suffixes, 0, spareSuffixes);
  reserveKept(learned.suffixes, 2 * parts.suffixes.size(), 16);
  for (size_t i = 0; i < parts.suffixes.size(); ++i) {
    const std::string& suffix = parts.suffixes[i];
    if (i == 0)
      suffixKeyInto('s', wordKey, suffix, addKept(learned.suffixes, spareSuffixes));
    else
      suffixKeyInto('a', parts.suffixes[i - 1], suffix, addKept(learned.suffixes, spareSuffixes));
    suffixKeyInto('g', {}, suffix, addKept(learned.suffixes, spareSuffixes));
  }
  for (const std::string& suffixKey : learned.suffixes) {
    if (!suffixTable_.count(suffixKey) && static_cast<int64_t>(suffixTable_.size()) >= limit) halveSuffixes();
    int64_t& count = entryOf(suffixTable_, suffixKey, spareSuffixes_);
    count = plusOne(count);
    touchedSuffix(suffixKey);
  }

  dirty_ = true;
  unsaved_ += 1;
  return true;
}

void PersonalCounts::unlearn(const Learned& learned) {
  loadIfNeeded();
  topAsked_ = -1;
  touchedWord(learned.word);
  if (auto it = wordTable_.find(learned.word); it != wordTable_.end()) {
    if (it->second.count >= 2) {
      it->second.count -= 1;
    } else {
      unindexKey(learned.word);
      retire(wordTable_, it, spareWords_);
    }
  }
  if (learned.pair) {
    const std::vector<std::string_view> parts = cut(*learned.pair, separator.front());
    if (parts.size() == 2) {
      touchedPair(std::string(parts[0]), std::string(parts[1]));
      auto outer = pairTable_.find(std::string(parts[0]));
      if (outer != pairTable_.end()) {
        auto& inner = outer->second;
        if (auto it = inner.find(std::string(parts[1])); it != inner.end()) {
          if (it->second >= 2) {
            it->second -= 1;
          } else {
            if (it->second == 1) pairCount_ -= 1;
            retire(inner, it, sparePairs_);
          }
        }
        if (inner.empty()) retire(pairTable_, outer, spareFirsts_);
      }
    }
  }
  for (const std::string& suffixKey : learned.suffixes) {
    touchedSuffix(suffixKey);
    auto it = suffixTable_.find(suffixKey);
    if (it == suffixTable_.end()) continue;
    if (it->second >= 2)
      it->second -= 1;
    else
      retire(suffixTable_, it, spareSuffixes_);
  }
  dirty_ = true;
}

bool PersonalCounts::teach(std::string_view word, const PackedDictionary& dictionary, int64_t minimum) {
  const std::u32string scalars = normalised(word);
  if (scalars.empty() || scalars.size() > longestWord || !hasLetter(scalars) || !inAlphabet(scalars, dictionary) ||
      !std::all_of(scalars.begin(), scalars.end(), PackedDictionary::isInWord))
    return false;
  const PackedDictionary::Split parts = dictionary.split(scalars, false);
  if (!hasLetter(parts.stem)) return false;

  loadIfNeeded();
  if (!roomGiven_) giveTablesRoom();
  takeRoomWhenMade();
  const std::string wordKey = string(PackedDictionary::fold(parts.stem));
  const bool newKey = !wordTable_.count(wordKey);
  if (newKey) makeRoomForWord();
  Word& entry = entryOf(wordTable_, wordKey, spareWords_, utf8Size(parts.stem));
  if (newKey) indexKey(wordKey);
  entry.count = std::max(entry.count, ceiled(minimum));
  stringInto(parts.stem, entry.spelling);
  topAsked_ = -1;
  touchedWord(wordKey);
  dirty_ = true;
  return true;
}

// ---- Queries ----

std::unordered_set<std::string> PersonalCounts::learnt(int64_t minimum) {
  loadIfNeeded();
  std::unordered_set<std::string> keys;
  for (const auto& [wordKey, entry] : wordTable_)
    if (entry.count >= minimum) keys.insert(wordKey);
  return keys;
}

bool PersonalCounts::knows(const std::string& word) {
  if (word.empty()) return false;
  loadIfNeeded();
  if (wordTable_.count(word) || pairTable_.count(word)) return true;
  return std::any_of(pairTable_.begin(), pairTable_.end(),
                     [&](const auto& outer) { return outer.second.count(word) != 0; });
}

std::optional<PersonalCounts::Word> PersonalCounts::word(const std::string& key) {
  loadIfNeeded();
  auto it = wordTable_.find(key);
  if (it == wordTable_.end()) return std::nullopt;
  return it->second;
}

const PersonalCounts::Word* PersonalCounts::findWord(const std::string& key) {
  loadIfNeeded();
  auto it = wordTable_.find(key);
  return it == wordTable_.end() ? nullptr : &it->second;
}

std::vector<PersonalCounts::Entry> PersonalCounts::topWords(int64_t n) {
  std::vector<const WordTable::value_type*> top;
  topWordsInto(n, top);
  std::vector<Entry> out;
  out.reserve(top.size());
  for (const WordTable::value_type* entry : top) out.emplace_back(entry->first, entry->second);
  return out;
}

namespace {

// The order of the most counted words: count, highest first, then key (UTF-8 byte order
// is the order of the scalar values). Keys are distinct, so the order is total.
bool countedBefore(const PersonalCounts::WordTable::value_type* a, const PersonalCounts::WordTable::value_type* b) {
  if (a->second.count != b->second.count) return a->second.count > b->second.count;
  return a->first < b->first;
}

}  // namespace

void PersonalCounts::topWordsInto(int64_t n, std::vector<const WordTable::value_type*>& out) {
  loadIfNeeded();
  out.clear();
  n = std::max<int64_t>(n, 0);
  if (topAsked_ != n) {
    // Found again: the kept ones were for another n, or the table changed otherwise.
    top_.clear();
    const size_t shown = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(wordTable_.size())));
    reserveKept(top_, shown);
    constexpr size_t kFew = 16;
    if (shown == 0) {
    } else if (shown <= kFew) {
      // The bar asks for a few of a table of thousands: one pass keeps the best so far in
      // order, and most entries are turned away by one comparison with the last of them.
      for (const auto& entry : wordTable_) {
        if (top_.size() == shown && !countedBefore(&entry, top_.back())) continue;
        if (top_.size() < shown) top_.push_back(nullptr);
        size_t j = top_.size() - 1;
        for (; j > 0 && countedBefore(&entry, top_[j - 1]); --j) top_[j] = top_[j - 1];
        top_[j] = &entry;
      }
    } else {
      // Many: ordered through pointers, only the first n kept.
      reserveKept(top_, wordTable_.size());
      for (const auto& entry : wordTable_) top_.push_back(&entry);
      std::partial_sort(top_.begin(), top_.begin() + static_cast<std::ptrdiff_t>(shown), top_.end(), countedBefore);
      top_.resize(shown);
    }
    topAsked_ = n;
  }
  reserveKept(out, top_.size());
  out.assign(top_.begin(), top_.end());
}

void PersonalCounts::raiseInTop(const WordTable::value_type& entry) {
  if (topAsked_ <= 0) return;
  // Only this entry's count rose: it may enter the kept ones or move up among them, and
  // nothing else changes place.
  size_t at = 0;
  while (at < top_.size() && top_[at] != &entry) ++at;
  if (at == top_.size()) {
    if (top_.size() < static_cast<size_t>(topAsked_)) {
      // The kept ones are the whole table: the entry is new.
      top_.push_back(&entry);
    } else if (countedBefore(&entry, top_.back())) {
      top_.back() = &entry;
    } else {
      return;
    }
    at = top_.size() - 1;
  }
  for (; at > 0 && countedBefore(top_[at], top_[at - 1]); --at) std::swap(top_[at], top_[at - 1]);
}

std::vector<PersonalCounts::Entry> PersonalCounts::words(const std::vector<std::string>& startingWith) {
  loadIfNeeded();
  if (!keysInOrder_) buildIndex();
  std::vector<Entry> found;
  for (const std::string& prefix : startingWith) {
    const auto [lo, hi] = indexRange(prefix);
    for (size_t i = lo; i < hi; ++i) found.push_back(*(*keysInOrder_)[i]);
  }
  return found;
}

void PersonalCounts::wordsInKeyOrder(const std::vector<std::string>& startingWith,
                                     std::vector<const WordTable::value_type*>& out) {
  out.clear();
  // Room for every entry the table may hold, so that the list does not grow with it.
  reserveKept(out, std::max(wordTable_.size(), static_cast<size_t>(limit)), 1024);
  loadIfNeeded();
  if (!keysInOrder_) buildIndex();
  ranges_.clear();
  reserveKept(ranges_, startingWith.size(), 16);
  for (const std::string& prefix : startingWith) {
    const auto range = indexRange(prefix);
    if (range.first < range.second) ranges_.push_back(range);
  }
  // Ranges of prefixes that overlap (one prefix extends another) are read once.
  std::sort(ranges_.begin(), ranges_.end());
  size_t next = 0;
  for (const auto& [lo, hi] : ranges_) {
    for (size_t i = std::max(lo, next); i < hi; ++i) out.push_back((*keysInOrder_)[i]);
    next = std::max(next, hi);
  }
}

std::unordered_map<std::string, int64_t> PersonalCounts::followers(const std::string& key) {
  loadIfNeeded();
  auto it = pairTable_.find(key);
  if (it == pairTable_.end()) return {};
  return it->second;
}

namespace {

// The part of a suffix key before the suffix's own text.
void suffixKeyStart(std::string& k, const PersonalCounts::SuffixContext& context) {
  using Kind = PersonalCounts::SuffixContext::Kind;
  k.clear();
  switch (context.kind) {
    case Kind::stem:
      k += 's';
      break;
    case Kind::after:
      k += 'a';
      break;
    case Kind::global:
      k += 'g';
      break;
  }
  if (context.kind != Kind::global) {
    k += PersonalCounts::separator;
    k += context.text;
  }
  k += PersonalCounts::separator;
}

}  // namespace

std::vector<int64_t> PersonalCounts::suffixCounts(const std::vector<std::string>& suffixes,
                                                  const SuffixContext& context) {
  std::vector<std::string_view> texts(suffixes.begin(), suffixes.end());
  std::vector<int64_t> counts;
  suffixCountsInto(texts, context, counts);
  return counts;
}

void PersonalCounts::suffixCountsInto(const std::vector<std::string_view>& suffixes, const SuffixContext& context,
                                      std::vector<int64_t>& counts) {
  loadIfNeeded();
  thread_local std::string k = withRoom<std::string>();
  suffixKeyStart(k, context);
  const size_t start = k.size();
  counts.clear();
  for (const std::string_view suffix : suffixes) {
    k.resize(start);
    k += suffix;
    auto it = suffixTable_.find(k);
    counts.push_back(it == suffixTable_.end() ? 0 : it->second);
  }
}

int64_t PersonalCounts::suffixCount(std::string_view suffix, const SuffixContext& context) {
  loadIfNeeded();
  // The key is made in a buffer kept per thread: the bar asks for many suffixes per key.
  thread_local std::string k = withRoom<std::string>();
  const char kind = context.kind == SuffixContext::Kind::stem    ? 's'
                    : context.kind == SuffixContext::Kind::after ? 'a'
                                                                 : 'g';
  suffixKeyInto(kind, context.text, suffix, k);
  auto it = suffixTable_.find(k);
  return it == suffixTable_.end() ? 0 : it->second;
}

// ---- Forgetting ----

void PersonalCounts::forget() {
  // A write in progress would bring the file back after it is deleted.
  takeWriteOutcome(true);
  touchedAll();
  wordTable_.clear();
  pairTable_.clear();
  suffixTable_.clear();
  pairCount_ = 0;
  keysInOrder_.reset();
  // The spare entries' room still holds forgotten words.
  spareWords_.clear();
  spareFirsts_.clear();
  sparePairs_.clear();
  spareSuffixes_.clear();
  changes_.spareKeys.clear();
  changes_.sparePairs.clear();
  roomGiven_ = false;
  loaded_ = true;
  dirty_ = false;
  if (!url_) return;
  const std::filesystem::path file = target();
  // What was set aside holds learned words too.
  StateFile::removeSetAside(file);
  unread_ = false;
  // Only a file: a folder at its place is never removed.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    logLine("could not delete the personal file " + file.string() + ": " + std::strerror(errno));
    return;
  }
  setAside_.reset();
  mark_.reset();
}

void PersonalCounts::forget(const std::string& word) {
  if (word.empty()) return;
  loadIfNeeded();
  touchedAll();
  unindexKey(word);
  wordTable_.erase(word);
  if (auto it = pairTable_.find(word); it != pairTable_.end()) {
    pairCount_ -= static_cast<int64_t>(it->second.size());
    pairTable_.erase(it);
  }
  for (auto outer = pairTable_.begin(); outer != pairTable_.end();) {
    if (outer->second.erase(word)) pairCount_ -= 1;
    outer = outer->second.empty() ? pairTable_.erase(outer) : std::next(outer);
  }
  const std::string stemContext = joined(joined("s", word), "");
  for (auto it = suffixTable_.begin(); it != suffixTable_.end();)
    it = startsWith(it->first, stemContext) ? suffixTable_.erase(it) : std::next(it);
  dirty_ = true;
}

}  // namespace kavor

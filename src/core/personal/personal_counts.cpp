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

namespace kavor {

namespace {

constexpr std::string_view kHeader = "kavor-personal\t1";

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

int64_t ceiled(int64_t count) { return std::min(count, PersonalCounts::countCeiling); }

// A signed 64-bit decimal: an optional sign, then ASCII digits only.
std::optional<int64_t> decimal(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  // Accumulate negatively so that the most negative value fits too.
  int64_t value = 0;
  for (char ch : field) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const int64_t digit = ch - '0';
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == INT64_MIN) return std::nullopt;
    value = -value;
  }
  return value;
}

// Cuts at every `separator`, keeping empty parts.
std::vector<std::string_view> cut(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(from));
      return parts;
    }
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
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
template <class Table>
typename Table::iterator retire(Table& table, typename Table::iterator at,
                                SpareEntries<typename Table::node_type>& spare) {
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
// 0), made from a spare entry when there is one.
template <class Table>
typename Table::mapped_type& entryOf(Table& table, const std::string& key,
                                     SpareEntries<typename Table::node_type>& spare) {
  if (const auto it = table.find(key); it != table.end()) return it->second;
  if (spare.empty()) {
    std::string made;
    assignKept(made, key);
    return table.try_emplace(std::move(made)).first->second;
  }
  // A spare entry whose key has room for this one, when there is one.
  typename Table::node_type node = spare.take(key.size());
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
  size_t size = 0;
  for (char32_t c : scalars)
    if (isScalarValue(c)) size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  reserveKept(out, size);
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

// ---- Loading ----

void PersonalCounts::loadIfNeeded() {
  if (loaded_) return;
  loaded_ = true;
  if (!url_) return;
  const std::filesystem::path file = target();
  // Under the lock no other store is saving, so a temporary file left beside the file is
  // one that a save killed in the middle left behind.
  StateFile::removeStaleTemporariesLocked(file);
  std::error_code ec;
  mark_ = FileMark::of(file);
  std::optional<std::string> text = readFile(file);
  if (!text || !isValidUtf8(*text)) {
    // A missing file is an empty store; one that is there but cannot be read is kept
    // from being overwritten by the next save.
    const bool present = std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found;
    if (text || (present && !ec)) setAside_ = "could not be read";
    return;
  }
  touchedAll();
  dropIndex();
  int64_t dropped = 0;
  pairCount_ += readLines(*text, wordTable_, pairTable_, suffixTable_, &dropped);
  // The next save would drop those lines for good: the file as it is goes aside first.
  if (dropped > 0) setAside_ = "had lines that could not be read";
}

int64_t PersonalCounts::readLines(std::string_view text, WordTable& words, PairTable& pairs, SuffixTable& suffixes,
                                  int64_t* dropped) {
  int64_t added = 0;
  for (std::string_view line : cut(text, '\n')) {
    // Files edited on other systems end their lines with CR LF. Every CR before the line
    // feed goes: a field ending in one would be written back as a CR LF line end, which
    // the next read takes off.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line == kHeader) continue;
    const std::vector<std::string_view> fields = cut(line, '\t');
    const std::string_view kind = fields[0];
    std::optional<int64_t> count;
    if ((kind == "w" || kind == "p") && fields.size() == 4)
      count = decimal(kind == "w" ? fields[2] : fields[3]);
    else if (kind == "s" && fields.size() == 3)
      count = decimal(fields[2]);
    if (!count || *count < 1) {
      if (dropped) *dropped += 1;
      continue;
    }
    const int64_t value = ceiled(*count);
    if (kind == "w") {
      words[std::string(fields[1])] = Word{value, std::string(fields[3])};
    } else if (kind == "p") {
      auto& inner = pairs[std::string(fields[1])];
      auto [it, isNew] = inner.try_emplace(std::string(fields[2]), value);
      if (isNew)
        added += 1;
      else
        it->second = value;
    } else {
      suffixes[std::string(fields[1])] = value;
    }
  }
  return added;
}

// ---- Index of keys in order ----

namespace {

bool keyBefore(const PersonalCounts::WordTable::value_type* a, std::string_view key) { return a->first < key; }

}  // namespace

void PersonalCounts::buildIndex() {
  keysInOrder_.emplace(std::move(spareIndex_));
  keysInOrder_->clear();
  keysInOrder_->reserve(std::max<size_t>(wordTable_.size(), static_cast<size_t>(limit)) + 1);
  for (const auto& entry : wordTable_) keysInOrder_->push_back(&entry);
  std::sort(keysInOrder_->begin(), keysInOrder_->end(),
            [](const WordTable::value_type* a, const WordTable::value_type* b) { return a->first < b->first; });
}

void PersonalCounts::dropIndex() {
  if (!keysInOrder_) return;
  spareIndex_ = std::move(*keysInOrder_);
  spareIndex_.clear();
  keysInOrder_.reset();
}

void PersonalCounts::indexKey(const std::string& key) {
  if (!keysInOrder_) return;
  auto entry = wordTable_.find(key);
  if (entry == wordTable_.end()) return;
  auto& index = *keysInOrder_;
  auto at = std::lower_bound(index.begin(), index.end(), std::string_view(key), keyBefore);
  if (at != index.end() && *at == &*entry) return;
  index.insert(at, &*entry);
}

void PersonalCounts::unindexKey(const std::string& key) {
  if (!keysInOrder_) return;
  auto& index = *keysInOrder_;
  auto at = std::lower_bound(index.begin(), index.end(), std::string_view(key), keyBefore);
  if (at != index.end() && (*at)->first == key) index.erase(at);
}

std::pair<size_t, size_t> PersonalCounts::indexRange(std::string_view prefix) const {
  const auto& index = *keysInOrder_;
  const auto lo = std::lower_bound(index.begin(), index.end(), prefix, keyBefore);
  auto hi = lo;
  // The empty prefix stands for the empty key alone (the keys are looked up by their
  // first scalar, which only the empty key lacks).
  if (prefix.empty()) return {static_cast<size_t>(lo - index.begin()),
                              static_cast<size_t>(lo - index.begin()) + (lo != index.end() && (*lo)->first.empty())};
  while (hi != index.end() && startsWith((*hi)->first, prefix)) ++hi;
  return {static_cast<size_t>(lo - index.begin()), static_cast<size_t>(hi - index.begin())};
}

void PersonalCounts::makeRoomForWord() {
  if (static_cast<int64_t>(wordTable_.size()) >= limit) halveWords();
}

namespace {

// The room a spare entry's strings are made with: a word key of up to 15 Mongolian letters
// (three bytes each), a suffix key with such a word as its context. Longer ones grow when
// they come.
constexpr size_t kSpareKeyRoom = 47;
constexpr size_t kSpareSuffixKeyRoom = 63;
// A word's spelling keeps its selectors and joiners: room for more than its key.
constexpr size_t kSpareSpellingRoom = 63;
// The followers a new first word of pairs has room for before its table grows: most first
// words have few, and their tables are let fill their buckets four deep before they grow,
// so that a table seldom grows (a growth allocates).
constexpr float kFollowersPerBucket = 4;
constexpr size_t kSpareFollowers = 16;

// The room of a followers table: how many entries it holds before it grows.
size_t followersRoom(const std::unordered_map<std::string, int64_t>& followers) {
  return static_cast<size_t>(static_cast<double>(followers.bucket_count()) * followers.max_load_factor());
}

// The class of roomier followers tables a table of `room` entries belongs to (at least
// 32 << class entries); none below 32.
std::optional<size_t> followersClass(size_t room) {
  if (room < 32) return std::nullopt;
  return static_cast<size_t>(std::bit_width(room) - 6);
}

// The bound less what a table and its spare entries hold already.
size_t missing(size_t bound, size_t held) { return held >= bound ? 0 : bound - held; }

// Adds `n` spare entries of a table of type `Table` to `spare`, each made with a key of
// `keyRoom` bytes and its value given room by `room`.
template <class Table, class Room>
void addSpareEntries(size_t n, size_t keyRoom, SpareEntries<typename Table::node_type>& spare, Room room) {
  Table maker;
  for (; n > 0; --n) {
    std::string key;
    key.reserve(keyRoom);
    auto node = maker.extract(maker.try_emplace(std::move(key)).first);
    room(node.mapped());
    spare.push(std::move(node));
  }
}

// Moves every spare entry of `from` to `to`.
template <class Node>
void moveSpares(SpareEntries<Node>& from, SpareEntries<Node>& to) {
  if (to.empty()) {
    std::swap(from, to);
    return;
  }
  while (!from.empty()) to.push(from.take(0));
}

}  // namespace

PersonalCounts::Room PersonalCounts::makeRoom(size_t words, size_t firsts, size_t pairs, size_t suffixes,
                                              bool followers) {
  Room room;
  // As many roomier followers tables of each room as the bound lets need it at once: a
  // table needs class c when it holds more than 16 << c followers, and the pairs of all
  // first words together are bounded.
  for (size_t c = 0; followers && c < kFollowerRooms; ++c) {
    const size_t holds = size_t{32} << c;
    const size_t count = static_cast<size_t>(limit) / (holds / 2) + 1;
    auto& list = room.followers[c];
    list.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      Followers& table = list.emplace_back();
      table.max_load_factor(kFollowersPerBucket);
      table.reserve(holds);
    }
  }
  addSpareEntries<WordTable>(words, kSpareKeyRoom, room.words, [](Word& w) { w.spelling.reserve(kSpareSpellingRoom); });
  addSpareEntries<PairTable>(firsts, kSpareKeyRoom, room.firsts, [](PairTable::mapped_type& followers) {
    followers.max_load_factor(kFollowersPerBucket);
    followers.reserve(kSpareFollowers);
  });
  addSpareEntries<PairTable::mapped_type>(pairs, kSpareKeyRoom, room.pairs, [](int64_t&) {});
  addSpareEntries<SuffixTable>(suffixes, kSpareSuffixKeyRoom, room.suffixes, [](int64_t&) {});
  return room;
}

void PersonalCounts::giveTablesRoom() {
  roomGiven_ = true;
  const auto bound = static_cast<size_t>(limit);
  wordTable_.reserve(std::max(wordTable_.size(), bound));
  pairTable_.reserve(std::max(pairTable_.size(), bound));
  suffixTable_.reserve(std::max(suffixTable_.size(), bound));
  // Room still coming is taken as it is.
  if (room_.valid()) return;
  // The pairs are counted across every first word's table.
  const size_t words = missing(bound, wordTable_.size() + spareWords_.size());
  const size_t firsts = missing(bound, pairTable_.size() + spareFirsts_.size());
  const size_t pairs = missing(bound, static_cast<size_t>(std::max<int64_t>(pairCount_, 0)) + sparePairs_.size());
  const size_t suffixes = missing(bound, suffixTable_.size() + spareSuffixes_.size());
  const bool followers =
      std::all_of(roomierFollowers_.begin(), roomierFollowers_.end(), [](const auto& list) { return list.empty(); });
  if (words + firsts + pairs + suffixes == 0 && !followers) return;
  // Some 20,000 entries and 4 MB: made on a thread of their own (the learns until they come
  // allocate as they did), so that the key that starts it does not wait for them.
  try {
    room_ = std::async(std::launch::async, makeRoom, words, firsts, pairs, suffixes, followers);
  } catch (const std::system_error&) {
    Room room = makeRoom(words, firsts, pairs, suffixes, followers);
    takeRoom(room);
  }
}

void PersonalCounts::takeRoom(Room& room) {
  moveSpares(room.words, spareWords_);
  moveSpares(room.firsts, spareFirsts_);
  moveSpares(room.pairs, sparePairs_);
  moveSpares(room.suffixes, spareSuffixes_);
  for (size_t c = 0; c < kFollowerRooms; ++c) {
    if (roomierFollowers_[c].empty()) std::swap(roomierFollowers_[c], room.followers[c]);
  }
}

void PersonalCounts::roomForAnotherFollower(Followers& followers) {
  const size_t room = followersRoom(followers);
  if (followers.size() < room) return;
  // The least roomy table with room for twice as many, else the roomiest with room for
  // one more.
  std::vector<Followers>* from = nullptr;
  for (size_t c = 0; c < kFollowerRooms; ++c) {
    auto& list = roomierFollowers_[c];
    if (list.empty() || followersRoom(list.back()) <= followers.size()) continue;
    from = &list;
    if (followersRoom(list.back()) >= 2 * (followers.size() + 1)) break;
  }
  if (!from) return;
  Followers roomier = std::move(from->back());
  from->pop_back();
  // Node by node: the entries and their strings move as they are.
  while (!followers.empty()) roomier.insert(followers.extract(followers.begin()));
  std::swap(followers, roomier);
  // The emptied table joins those of its room while there is room for it in their list;
  // else it goes.
  if (const auto c = followersClass(followersRoom(roomier)); c && *c < kFollowerRooms) {
    auto& list = roomierFollowers_[*c];
    if (list.size() < list.capacity()) list.push_back(std::move(roomier));
  }
}

void PersonalCounts::awaitRoom() {
  if (!room_.valid()) return;
  Room room = room_.get();
  takeRoom(room);
}

void PersonalCounts::takeRoomWhenMade() {
  if (!room_.valid() || room_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  Room room = room_.get();
  takeRoom(room);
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
  Word& entry = entryOf(wordTable_, wordKey, spareWords_);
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
  Word& entry = entryOf(wordTable_, wordKey, spareWords_);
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
  std::error_code ec;
  for (int n = 1; n <= StateFile::mostSetAside; ++n) std::filesystem::remove(StateFile::setAsideName(file, n), ec);
  if (!std::filesystem::remove(file, ec) && ec) {
    logLine("could not delete the personal file " + file.string() + ": " + ec.message());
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

// ---- Saving ----

const std::filesystem::path& PersonalCounts::target() const {
  StateFile::targetInto(*url_, target_);
  return target_;
}

std::filesystem::path PersonalCounts::lockFileOf(const std::filesystem::path& target) {
  return StateFile::lockFileOf(target);
}

const std::filesystem::path& PersonalCounts::savesLockFile(const std::filesystem::path& target) {
  if (lockFile_.empty() || lockTarget_ != target) {
    lockTarget_ = target;
    lockFile_ = lockFileOf(target);
    lockFolder_ = target.parent_path();
  }
  return lockFile_;
}

void PersonalCounts::mergeIfChanged(const std::filesystem::path& target) {
  const std::optional<FileMark> now = FileMark::of(target);
  if (!now || now == mark_) return;
  mark_ = now;
  std::optional<std::string> text = readFile(target);
  if (!text || !isValidUtf8(*text)) {
    setAside_ = "could not be read";
    return;
  }
  WordTable words;
  PairTable pairs;
  SuffixTable suffixes;
  int64_t dropped = 0;
  readLines(*text, words, pairs, suffixes, &dropped);
  if (dropped > 0) setAside_ = "had lines that could not be read";
  touchedAll();
  for (auto& [key, entry] : words) {
    auto [it, isNew] = wordTable_.try_emplace(key, entry);
    if (isNew) {
      indexKey(key);
    } else if (entry.count > it->second.count) {
      it->second = std::move(entry);
    }
  }
  for (auto& [first, inner] : pairs) {
    auto& ours = pairTable_[first];
    for (const auto& [second, n] : inner) {
      auto [it, isNew] = ours.try_emplace(second, n);
      if (isNew)
        pairCount_ += 1;
      else
        it->second = std::max(it->second, n);
    }
  }
  for (const auto& [key, n] : suffixes) {
    auto [it, isNew] = suffixTable_.try_emplace(key, n);
    if (!isNew) it->second = std::max(it->second, n);
  }
}

bool PersonalCounts::setAsideKeptFile(const std::filesystem::path& target) {
  if (!setAside_) return true;
  const StateFile::SetAside aside = StateFile::setAside(target);
  if (aside.outcome == StateFile::SetAside::Outcome::moved)
    logLine("the personal file " + *setAside_ + "; kept as " + aside.to.string());
  if (aside.outcome != StateFile::SetAside::Outcome::failed) {
    setAside_.reset();
    return true;
  }
  if (!asideFailureLogged_)
    logLine("the personal file " + *setAside_ + " and could not be moved aside: " + std::strerror(aside.error));
  asideFailureLogged_ = true;
  return false;
}

void PersonalCounts::writeText(std::string& text, const WordTable& words, const PairTable& pairs,
                               const SuffixTable& suffixes) {
  // Written into the caller's buffer with the room it already has: a full store makes
  // a text of several hundred kilobytes, and growing a new one each time is most of the
  // cost of a save.
  text.assign(kHeader);
  char number[24];
  auto field = [&](std::string_view value) {
    text += '\t';
    text += value;
  };
  auto count = [&](int64_t value) {
    const auto end = std::to_chars(number, number + sizeof number, value).ptr;
    field(std::string_view(number, static_cast<size_t>(end - number)));
  };
  for (const auto& [wordKey, entry] : words) {
    text += "\nw";
    field(wordKey);
    count(entry.count);
    field(entry.spelling);
  }
  for (const auto& [first, inner] : pairs) {
    for (const auto& [second, n] : inner) {
      text += "\np";
      field(first);
      field(second);
      count(n);
    }
  }
  for (const auto& [suffixKey, n] : suffixes) {
    text += "\ns";
    field(suffixKey);
    count(n);
  }
}

bool PersonalCounts::prepareToWrite(const std::filesystem::path& target, std::optional<FileLock>& lock) {
  lock.reset();
  std::error_code ec;
  // The lock file and the folder, made once for the file that saves write.
  const std::filesystem::path& lockFile = savesLockFile(target);
  if (!lockFolder_.empty()) {
    std::filesystem::create_directories(lockFolder_, ec);
    if (ec) return false;
  }
  // Taken in the room given (no allocation).
  lock.emplace(lockFile);
  if (lock->held()) {
    mergeIfChanged(target);
    if (setAsideKeptFile(target)) return true;
  }
  lock.reset();
  return false;
}

struct PersonalCounts::Copy {
  WordTable words;
  PairTable pairs;
  SuffixTable suffixes;
  // False while an update is being applied, and after one that did not finish.
  bool whole = true;
  // The file's mark right after the last write of the thread that succeeded.
  std::optional<FileMark> written;
};

void PersonalCounts::takeWriteOutcome(bool wait) {
  if (!writer_) return;
  const std::optional<bool> ok = wait ? writer_->finish() : writer_->outcome();
  if (!ok) return;
  // A failed write leaves the store as a failed save does: dirty, with the learns it was
  // to keep counted as unsaved again, so that the next save tries again.
  if (!*ok) {
    dirty_ = true;
    unsaved_ += writing_;
  } else if (copy_) {
    mark_ = copy_->written;
  }
  writing_ = 0;
}

void PersonalCounts::save() {
  takeWriteOutcome(true);
  if (!dirty_ || !url_) return;
  const std::filesystem::path file = target();
  std::optional<FileLock> lock;
  if (!prepareToWrite(file, lock)) return;
  // The writer's buffer, without starting its thread.
  if (!writer_) writer_ = std::make_unique<BackgroundWriter>();
  std::string& text = writer_->text();
  writeText(text, wordTable_, pairTable_, suffixTable_);
  // The file stays private to the user; nothing here marks it for backups.
  if (!writeFileAtomically(file, text, 0600)) return;
  mark_ = FileMark::of(file);
  dirty_ = false;
  unsaved_ = 0;
}

// The changed entries with their values now (a word's count 0, a pair's or a suffix's
// count absent: removed); or, with `all`, the
// whole tables as the text of the file says them.
// One is kept for the store's life: its lists keep their strings' room from one save to
// the next (entries that a shorter list no longer needs wait in the spare lists).
struct PersonalCounts::Update {
  bool all = false;
  // A word's count of 0 says it was removed (its spelling's room is kept either way).
  std::vector<std::pair<std::string, Word>> words;
  std::vector<std::tuple<std::string, std::string, std::optional<int64_t>>> pairs;
  std::vector<std::pair<std::string, std::optional<int64_t>>> suffixes;
  std::vector<std::pair<std::string, Word>> spareWords;
  std::vector<std::tuple<std::string, std::string, std::optional<int64_t>>> sparePairs;
  std::vector<std::pair<std::string, std::optional<int64_t>>> spareSuffixes;

  // Made with spare entries for what a save of a few dozen learns notes (a word, a pair
  // and a few suffixes each), their strings with room for the longest key, so that the
  // saves that follow note what changed without allocating.
  Update() {
    constexpr size_t words = 64, pairs = 64, suffixes = 256;
    constexpr size_t room = keptStringRoom - 1;
    for (auto* list : {&this->words, &spareWords}) list->reserve(words);
    for (auto* list : {&this->pairs, &sparePairs}) list->reserve(pairs);
    for (auto* list : {&this->suffixes, &spareSuffixes}) list->reserve(suffixes);
    for (size_t i = 0; i < words; ++i) {
      auto& [key, word] = spareWords.emplace_back();
      key.reserve(room);
      word.spelling.reserve(room);
    }
    for (size_t i = 0; i < pairs; ++i) {
      auto& [first, second, n] = sparePairs.emplace_back();
      first.reserve(room);
      second.reserve(room);
    }
    for (size_t i = 0; i < suffixes; ++i) spareSuffixes.emplace_back().first.reserve(room);
  }

  void clear() {
    all = false;
    keepOnly(words, 0, spareWords);
    keepOnly(pairs, 0, sparePairs);
    keepOnly(suffixes, 0, spareSuffixes);
  }

  void applyTo(Copy& copy, const std::string& text) {
    copy.whole = false;
    if (all) {
      copy = Copy{};
      copy.whole = false;
      readLines(text, copy.words, copy.pairs, copy.suffixes);
    }
    for (auto& [key, word] : words) {
      if (word.count > 0) {
        copy.words[key] = word;
      } else {
        copy.words.erase(key);
      }
    }
    for (auto& [first, second, n] : pairs) {
      if (n) {
        copy.pairs[first][second] = *n;
      } else if (auto outer = copy.pairs.find(first); outer != copy.pairs.end()) {
        outer->second.erase(second);
        if (outer->second.empty()) copy.pairs.erase(outer);
      }
    }
    for (auto& [key, n] : suffixes) {
      if (n) {
        copy.suffixes[key] = *n;
      } else {
        copy.suffixes.erase(key);
      }
    }
    copy.whole = true;
  }
};

// Past this many noted entries (a store that is saved on the caller's thread only, or
// seldom) the changes are noted as everything. A store without a file notes nothing.
constexpr size_t kMostNoted = 3 * static_cast<size_t>(PersonalCounts::limit);

void PersonalCounts::touchedWord(const std::string& key) {
  if (changes_.all || !url_) return;
  changes_.noteKey(changes_.words, key);
  if (changes_.words.size() > kMostNoted) touchedAll();
}

void PersonalCounts::touchedPair(const std::string& first, const std::string& second) {
  if (changes_.all || !url_) return;
  if (changes_.sparePairs.empty()) {
    changes_.pairs.emplace(first, second);
  } else {
    auto node = std::move(changes_.sparePairs.back());
    changes_.sparePairs.pop_back();
    assignKept(node.value().first, first);
    assignKept(node.value().second, second);
    auto put = changes_.pairs.insert(std::move(node));
    if (!put.inserted) changes_.sparePairs.push_back(std::move(put.node));
  }
  if (changes_.pairs.size() > kMostNoted) touchedAll();
}

void PersonalCounts::touchedSuffix(const std::string& key) {
  if (changes_.all || !url_) return;
  changes_.noteKey(changes_.suffixes, key);
  if (changes_.suffixes.size() > kMostNoted) touchedAll();
}

void PersonalCounts::touchedAll() {
  changes_.reset(true);
  // Whatever changed much may have changed the most counted words.
  topAsked_ = -1;
}

void PersonalCounts::Changes::noteKey(std::unordered_set<std::string>& keys, const std::string& key) {
  if (spareKeys.empty()) {
    keys.insert(key);
    return;
  }
  auto node = std::move(spareKeys.back());
  spareKeys.pop_back();
  assignKept(node.value(), key);
  auto put = keys.insert(std::move(node));
  if (!put.inserted) spareKeys.push_back(std::move(put.node));
}

void PersonalCounts::Changes::reset(bool everything) {
  // More than a few background saves' worth of notes is not kept.
  constexpr size_t kept = 1024;
  all = everything;
  for (std::unordered_set<std::string>* keys : {&words, &suffixes}) {
    while (!keys->empty() && spareKeys.size() < kept) spareKeys.push_back(keys->extract(keys->begin()));
    keys->clear();
  }
  while (!pairs.empty() && sparePairs.size() < kept) sparePairs.push_back(pairs.extract(pairs.begin()));
  pairs.clear();
  // From the first reset on, a working pool of spare notes with room for long keys, and
  // buckets for as many, so that the learns between two saves (a word and a few suffix
  // keys each) note what they touched without allocating.
  constexpr size_t working = 256;
  words.reserve(working);
  suffixes.reserve(working);
  if (spareKeys.size() < working) {
    spareKeys.reserve(kept);
    std::unordered_set<std::string> made;
    for (size_t i = spareKeys.size(); i < working; ++i) {
      std::string key = std::to_string(i);
      key.reserve(keptStringRoom - 1);
      made.insert(std::move(key));
    }
    while (!made.empty()) spareKeys.push_back(made.extract(made.begin()));
  }
  if (sparePairs.size() < working) {
    sparePairs.reserve(kept);
    std::set<std::pair<std::string, std::string>> made;
    for (size_t i = sparePairs.size(); i < working; ++i) {
      std::pair<std::string, std::string> pair{std::to_string(i), {}};
      pair.first.reserve(keptStringRoom - 1);
      pair.second.reserve(keptStringRoom - 1);
      made.insert(std::move(pair));
    }
    while (!made.empty()) sparePairs.push_back(made.extract(made.begin()));
  }
}

void PersonalCounts::saveInBackground() {
  // A write still in progress (the last one began many learns ago) is waited for: the
  // copy of the tables is then the writing thread's no longer.
  takeWriteOutcome(true);
  if (!dirty_ || !url_) return;
  // Read by the writing thread too (its write is waited for before `target` is asked again).
  const std::filesystem::path& file = target();
  // Held until the thread has written the file, so no other store's save comes between
  // this one's merge and its write; kept by the store until then (the last write's lock
  // was released when it was done).
  if (!prepareToWrite(file, saveLock_)) return;
  if (!writer_) writer_ = std::make_unique<BackgroundWriter>();
  // What changed, with the values it has now. When too much changed to note, or when the
  // thread has no copy yet, the text is made here from the whole tables, and the thread
  // reads its copy from it (as the file is read) before writing it.
  // The last write has finished (waited for above): its update is the thread's no longer.
  if (!update_) update_ = std::make_shared<Update>();
  Update* const update = update_.get();
  update->clear();
  if (!copy_ || !copy_->whole || changes_.all) {
    update->all = true;
    writeText(writer_->text(), wordTable_, pairTable_, suffixTable_);
  } else {
    for (const std::string& key : changes_.words) {
      auto& [noted, value] = addKept(update->words, update->spareWords);
      assignKept(noted, key);
      if (const auto it = wordTable_.find(key); it == wordTable_.end()) {
        value.count = 0;
      } else {
        value.count = it->second.count;
        assignKept(value.spelling, it->second.spelling);
      }
    }
    for (const auto& [first, second] : changes_.pairs) {
      auto& [notedFirst, notedSecond, n] = addKept(update->pairs, update->sparePairs);
      assignKept(notedFirst, first);
      assignKept(notedSecond, second);
      n.reset();
      if (const auto outer = pairTable_.find(first); outer != pairTable_.end()) {
        if (const auto it = outer->second.find(second); it != outer->second.end()) n = it->second;
      }
    }
    for (const std::string& key : changes_.suffixes) {
      auto& [noted, n] = addKept(update->suffixes, update->spareSuffixes);
      assignKept(noted, key);
      n.reset();
      if (const auto it = suffixTable_.find(key); it != suffixTable_.end()) n = it->second;
    }
  }
  if (!copy_) copy_ = std::make_shared<Copy>();
  // The thread is given plain pointers (small enough for the function to hold in place):
  // the store outlives the write, as destroying it waits for the write.
  const bool started = writer_->start(
      file, 0600,
      [copy = copy_.get(), update](std::string& text) {
        update->applyTo(*copy, text);
        if (!update->all) writeText(text, copy->words, copy->pairs, copy->suffixes);
      },
      // One pointer, which the function holds in place: the store outlives the write, and
      // neither the copy, the lock nor the target changes until it is done.
      [this](bool ok) {
        if (ok) copy_->written = FileMark::of(target_);
        saveLock_->release();
      });
  if (!started) {
    // No thread to write on: written here, as save() writes; the copy stays behind. The
    // lock is released when this ends.
    touchedAll();
    std::string& text = writer_->text();
    writeText(text, wordTable_, pairTable_, suffixTable_);
    const bool written = writeFileAtomically(file, text, 0600);
    saveLock_.reset();
    if (!written) return;
    mark_ = FileMark::of(file);
    dirty_ = false;
    unsaved_ = 0;
    return;
  }
  changes_.reset(false);
  dirty_ = false;
  writing_ = unsaved_;
  unsaved_ = 0;
}

}  // namespace kavor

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

// The room of the personal tables, made ahead of the key: spare entries with their strings'
// room, roomier followers tables, and the index of keys in order.
namespace kavor {

using namespace personal;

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
// A word's spelling keeps its selectors and joiners: room for more than its key, and for
// the longest word counted (32 letters, 96 bytes), so that learning one never grows it.
constexpr size_t kSpareSpellingRoom = 127;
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
template <class Table, class Spare, class Room>
void addSpareEntries(size_t n, size_t keyRoom, Spare& spare, Room room) {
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
template <class Spare>
void moveSpares(Spare& from, Spare& to) {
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
  // The lists of spare entries with room for the bound, as the store's own have: they take
  // the store's place when the store has none.
  const auto bound = static_cast<size_t>(limit);
  room.words.reserve(bound);
  room.firsts.reserve(bound);
  room.pairs.reserve(bound);
  room.suffixes.reserve(bound);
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
  // Halving may retire every entry of a table at once.
  spareWords_.reserve(bound);
  spareFirsts_.reserve(bound);
  sparePairs_.reserve(bound);
  spareSuffixes_.reserve(bound);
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

}  // namespace kavor

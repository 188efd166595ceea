// The next-word lists after a previous word, their weights and sums, and what
// BarPreparation makes ahead for a dictionary: the sentence start's list and its keys.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/bar/bar_shared.h"
#include "core/bar/prepared_bar.h"
#include "core/bar/suggestions.h"
#include "core/bar/word_keys.h"
#include "core/dictionary/bar_preparation.h"
#include "core/support/kept_room.h"
#include "platform/text/text.h"

namespace kavor::bar {

PreparedBars& preparedBars() {
  static PreparedBars* const all = new PreparedBars;
  return *all;
}
constexpr size_t kPreparedKept = 4;

std::shared_ptr<const PreparedBar> preparedFor(uint64_t serial) {
  PreparedBars& all = preparedBars();
  std::lock_guard lock(all.lock);
  for (const auto& p : all.bars)
    if (p->serial == serial) return p;
  return nullptr;
}

// The preparation of the dictionary: the one made, else the one a thread is making now,
// waited for (a key never makes again what is already being made); null when none is
// made or being made, or when its making failed.
std::shared_ptr<const PreparedBar> preparedOrBeingPrepared(uint64_t serial) {
  PreparedBars& all = preparedBars();
  std::unique_lock lock(all.lock);
  for (;;) {
    for (const auto& p : all.bars)
      if (p->serial == serial) return p;
    if (std::find(all.making.begin(), all.making.end(), serial) == all.making.end()) return nullptr;
    all.made.wait(lock);
  }
}

bool beingPrepared(uint64_t serial) {
  PreparedBars& all = preparedBars();
  std::lock_guard lock(all.lock);
  return std::find(all.making.begin(), all.making.end(), serial) != all.making.end();
}

// The preparation that `list` is the sentence start's list of, if it is one.
std::shared_ptr<const PreparedBar> preparedList(const std::shared_ptr<const Suggestions::Followers>& list,
                                                uint64_t serial) {
  std::shared_ptr<const PreparedBar> p = preparedFor(serial);
  return p && p->start == list ? p : nullptr;
}

// The next words after what `previous` names: empty after anything but a sentence start
// or a dictionary word.
std::shared_ptr<const Suggestions::Followers> followersOf(const PackedDictionary::Previous& previous,
                                                          const PackedDictionary& dictionary) {
  using Kind = PackedDictionary::Previous::Kind;
  if (previous.kind == Kind::start) return Suggestions::followersAfter(dictionary, PackedDictionary::sentenceStartKey);
  if (previous.kind == Kind::word && previous.id) return Suggestions::followersAfter(dictionary, *previous.id);
  static const std::shared_ptr<const Suggestions::Followers> none = std::make_shared<Suggestions::Followers>();
  return none;
}

// What `dictionary.previous(text)` gives, kept for the thread: the letters of a word and
// the space after it all ask about the text before that word. The previous word is read
// from the last 256 scalars of the text and whether more text comes before them, so the
// answer is kept by the end of the text that holds them and that fact.
const PackedDictionary::Previous& previousOf(const PackedDictionary& dictionary, std::string_view text) {
  struct Memo {
    bool made = false;
    uint64_t serial = 0;
    std::string end = withRoom<std::string>(2048);
    bool longer = false;
    PackedDictionary::Previous previous = previousWithRoom<PackedDictionary::Previous>();
  };
  thread_local Memo memo;
  // The kept end is the text's own end when the text ends in it (with more text before it
  // when it had more): its scalars are decoded from the same bytes.
  const bool same = memo.made && memo.serial == dictionary.serial() &&
                    (memo.longer ? text.size() > memo.end.size() && text.ends_with(memo.end) : text == memo.end);
  if (!same) {
    const std::string_view end = scalarTail(text, 257);
    const bool longer = end.size() < text.size();
    memo.made = false;
    dictionary.previousInto(text, memo.previous);
    memo.serial = dictionary.serial();
    memo.end.assign(end);
    memo.longer = longer;
    memo.made = true;
  }
  return memo.previous;
}

}  // namespace kavor::bar

namespace kavor {

using namespace bar;

std::shared_ptr<const Suggestions::Followers> Suggestions::followersAfter(const PackedDictionary& dictionary,
                                                                          int64_t key) {
  struct Memo {
    uint64_t serial = 0;
    int64_t key = 0;
    std::shared_ptr<const Followers> list;
  };
  // The sentence start's list is kept apart from the last words': it comes back at
  // every sentence. The lists after the last few previous words are kept, most recent
  // first, so that frequent words find theirs (and what was merged from it) again.
  thread_local Memo start;
  thread_local std::vector<Memo> recent;
  constexpr size_t kRecent = 8;
  // Lists that made way while a caller still held them wait here until they are let go,
  // and are then made again in their own room: a list is made new only while the thread
  // has fewer than it needs.
  constexpr size_t kWaiting = 4;
  thread_local std::vector<std::shared_ptr<const Followers>> waiting = [] {
    std::vector<std::shared_ptr<const Followers>> lists;
    lists.reserve(kWaiting);
    return lists;
  }();
  auto made = []() -> std::shared_ptr<const Followers> {
    for (auto w = waiting.begin(); w != waiting.end(); ++w) {
      if (w->use_count() != 1) continue;
      std::shared_ptr<const Followers> list = std::move(*w);
      waiting.erase(w);
      // Made as a Followers (never a const one) below; no one else can reach it.
      const_cast<Followers&>(*list).clearForReuse();
      return list;
    }
    auto list = std::make_shared<Followers>();
    list->entries.reserve(kListRoom);
    return list;
  };
  auto fill = [&](const std::shared_ptr<const Followers>& list) {
    dictionary.nextWordsAfterInto(key, const_cast<Followers&>(*list).entries);
  };
  if (key == PackedDictionary::sentenceStartKey) {
    if (start.list && start.serial == dictionary.serial() && start.key == key) return start.list;
    if (const auto prepared = preparedOrBeingPrepared(dictionary.serial())) {
      start = {dictionary.serial(), key, prepared->start};
      return prepared->start;
    }
    // Neither made nor begun (no preparing thread, or one not yet at work): made here as
    // the preparing thread makes it, and a preparing thread that comes later finds it made.
    try {
      BarPreparation::make(dictionary);
    } catch (const std::exception&) {
    }
    if (const auto prepared = preparedFor(dictionary.serial())) {
      start = {dictionary.serial(), key, prepared->start};
      return prepared->start;
    }
    auto list = std::make_shared<Followers>();
    list->entries = dictionary.nextWordsAfter(key);
    start = {dictionary.serial(), key, list};
    return list;
  }
  for (size_t i = 0; i < recent.size(); ++i) {
    if (recent[i].list && recent[i].serial == dictionary.serial() && recent[i].key == key) {
      std::rotate(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(i),
                  recent.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return recent.front().list;
    }
  }
  if (recent.size() == kRecent) {
    // The oldest list makes way. When nothing else holds it, the new list is made in its
    // room (its entries, weights, sums and merge keep their tables).
    std::rotate(recent.begin(), recent.end() - 1, recent.end());
    Memo& memo = recent.front();
    if (memo.list && memo.list.use_count() == 1) {
      // Made as a Followers (never a const one) below; no one else can reach it.
      const_cast<Followers&>(*memo.list).clearForReuse();
    } else {
      if (memo.list) {
        if (waiting.size() == kWaiting) waiting.erase(waiting.begin());
        waiting.push_back(std::move(memo.list));
      }
      memo.list = made();
    }
    fill(memo.list);
    memo.serial = dictionary.serial();
    memo.key = key;
    return memo.list;
  }
  auto list = made();
  fill(list);
  recent.reserve(kRecent);
  recent.insert(recent.begin(), Memo{dictionary.serial(), key, list});
  return list;
}

void BarPreparation::make(const PackedDictionary& dictionary) {
  PreparedBars& all = preparedBars();
  const uint64_t serial = dictionary.serial();
  {
    std::unique_lock lock(all.lock);
    // Made already, or being made by another thread: that one is waited for.
    for (;;) {
      if (std::any_of(all.bars.begin(), all.bars.end(), [serial](const auto& p) { return p->serial == serial; }))
        return;
      if (std::find(all.making.begin(), all.making.end(), serial) == all.making.end()) break;
      all.made.wait(lock);
    }
    all.making.push_back(serial);
  }
  // Whatever happens below, the dictionary is no longer being made when this ends.
  struct Done {
    PreparedBars& all;
    uint64_t serial;
    ~Done() {
      {
        std::lock_guard lock(all.lock);
        all.making.erase(std::find(all.making.begin(), all.making.end(), serial));
      }
      all.made.notify_all();
    }
  } done{all, serial};

  auto prepared = std::make_shared<PreparedBar>();
  prepared->serial = serial;
  auto list = std::make_shared<Suggestions::Followers>();
  list->entries = dictionary.nextWordsAfter(PackedDictionary::sentenceStartKey);
  // Without the thread's word keys: their tables of the dictionary's size would be mapped
  // here and unmapped when the thread ends, each time taking the process's lock on its
  // memory map from a key being answered meanwhile.
  list->makeWeightsBySorting(dictionary);
  list->weightSum(dictionary);
  prepared->start = list;
  // Room for keys of 32 scalars on average, so that the string seldom moves while it
  // grows: a move copies what is written into fresh pages, and room never written costs no
  // memory.
  const size_t n = list->weights(dictionary).size();
  prepared->keys.reserve(32 * n);
  prepared->ids.reserve(n);
  prepared->ends.reserve(n);
  // Each word spelled and folded in buffers kept across the words: the same keys as
  // PackedDictionary::fold gives, without an allocation per word.
  std::u32string spelled;
  std::u32string key;
  for (const auto& [id, weight] : list->weights(dictionary).byId()) {
    dictionary.spelledInto(id, spelled);
    PackedDictionary::fold(spelled, key);
    prepared->keys += key;
    prepared->ids.push_back(static_cast<uint32_t>(id));
    prepared->ends.push_back(static_cast<uint32_t>(prepared->keys.size()));
  }
  prepared->ofEntry.reserve(list->entries.size());
  for (const auto& entry : list->entries) prepared->ofEntry.push_back(static_cast<uint32_t>(*prepared->find(entry.id)));
  std::lock_guard lock(all.lock);
  if (all.bars.size() == kPreparedKept) all.bars.erase(all.bars.begin());
  all.bars.push_back(std::move(prepared));
  all.kept.fetch_add(1, std::memory_order_release);
}

void Suggestions::Followers::makeWeightsBySorting(const PackedDictionary& dictionary) const {
  if (weightsMade_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(makeLock_);
  if (weightsMade_.load(std::memory_order_relaxed)) return;
  double frequencies[256];
  for (int j = 0; j < 256; ++j) frequencies[j] = frequency(dictionary, static_cast<uint8_t>(j));
  std::vector<std::pair<int64_t, double>>& out = weights_.byId_;
  out.clear();
  const bool inside = std::all_of(entries.begin(), entries.end(),
                                  [](const PackedDictionary::Scored& f) { return f.id >= 0 && f.id <= UINT32_MAX; });
  if (inside) {
    // Each entry as its id over its place: ordered by id, then by place, each id's run
    // summed in stored order, as WordKeys::weightsInto sums it.
    std::vector<uint64_t> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) order.push_back((static_cast<uint64_t>(entries[i].id) << 32) | i);
    std::sort(order.begin(), order.end());
    sumRunsByIdInto(
        order.data(), order.size(), 32, [&](uint64_t v) { return frequencies[entries[v & 0xFFFFFFFFu].q]; }, out);
  } else {
    std::map<int64_t, double> byId;
    for (const auto& f : entries) byId[f.id] += frequencies[f.q];
    out.assign(byId.begin(), byId.end());
  }
  weightSum_ = 0;
  for (const auto& [id, weight] : weights_.byId()) weightSum_ += weight;
  weightsMade_.store(true, std::memory_order_release);
}

void Suggestions::Followers::makeWeights(const PackedDictionary& dictionary) const {
  if (weightsMade_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(makeLock_);
  if (weightsMade_.load(std::memory_order_relaxed)) return;
  WordKeys::of(dictionary).weightsInto(entries, weights_.byId_);
  weightSum_ = 0;
  for (const auto& [id, weight] : weights_.byId()) weightSum_ += weight;
  weightsMade_.store(true, std::memory_order_release);
}

const std::vector<double>& Suggestions::Followers::lastSums(const PackedDictionary& dictionary) const {
  if (lastSumsMade_.load(std::memory_order_acquire)) return lastSums_;
  std::lock_guard lock(makeLock_);
  if (lastSumsMade_.load(std::memory_order_relaxed)) return lastSums_;
  const PackedDictionary::Scored* list = entries.data();
  const size_t m = entries.size();
  const double* frequencies = WordKeys::of(dictionary).frequencies();
  reserveKept(lastSums_, m + 1, kListRoom);
  lastSums_.resize(m + 1);
  double* written = lastSums_.data();
  double sum = 0;
  *written++ = sum;
  // From the last entry back, each count byte at least the one after it; a list in any
  // other order has no sums.
  uint8_t after = 0;
  for (size_t i = m; i-- > 0;) {
    const uint8_t q = list[i].q;
    if (q < after) {
      lastSums_.clear();
      break;
    }
    after = q;
    sum += frequencies[q];
    *written++ = sum;
  }
  lastSumsMade_.store(true, std::memory_order_release);
  return lastSums_;
}

bool Suggestions::Followers::distinctByCount(const PackedDictionary& dictionary) const {
  if (const int known = distinctByCount_.load(std::memory_order_acquire)) return known == 1;
  std::lock_guard lock(makeLock_);
  if (const int known = distinctByCount_.load(std::memory_order_relaxed)) return known == 1;
  const bool yes = WordKeys::of(dictionary).distinctByCount(entries);
  distinctByCount_.store(yes ? 1 : 2, std::memory_order_release);
  return yes;
}

void Suggestions::Followers::clearForReuse() {
  entries.clear();
  distinctByCount_.store(0, std::memory_order_relaxed);
  lastSums_.clear();
  weights_.byId_.clear();
  weightSum_ = 0;
  lastSumsMade_.store(false, std::memory_order_relaxed);
  weightsMade_.store(false, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(mergedLock_);
  // The kept merge waits as the spare (one a caller still holds is written over once let go).
  if (merged_ && (merged_.use_count() == 1 || !spareMerged_)) spareMerged_ = std::move(merged_);
  merged_.reset();
}

std::shared_ptr<const Suggestions::Followers::Merged> Suggestions::Followers::merged() const {
  std::lock_guard<std::mutex> lock(mergedLock_);
  return merged_;
}

void Suggestions::Followers::keepMerged(Merged merged) const {
  // Made as a Merged (not a const one), so that keepMergedFrom may later write over it.
  std::shared_ptr<const Merged> kept = std::make_shared<Merged>(std::move(merged));
  std::lock_guard<std::mutex> lock(mergedLock_);
  if (!merged_ || kept->read > merged_->read) merged_ = std::move(kept);
}

void Suggestions::Followers::keepMergedFrom(const Merged& merged) const {
  std::lock_guard<std::mutex> lock(mergedLock_);
  if (merged_ && merged.read <= merged_->read) return;
  // The kept merge (or the spare one) is written over only when no caller holds it:
  // holders of a kept merge see it as it stands.
  // The kept merge and the spare take turns: the one no caller holds is written over,
  // and a held one waits as the spare until its holders let it go.
  if (!(merged_ && merged_.use_count() == 1)) std::swap(merged_, spareMerged_);
  if (!(merged_ && merged_.use_count() == 1)) {
    // Both held (or none made yet): a new kept merge, with the room of a long one so that
    // writing over it later does not grow it. A held one stays as the spare.
    if (merged_ && (!spareMerged_ || spareMerged_.use_count() > 1)) spareMerged_ = std::move(merged_);
    merged_ = std::make_shared<Merged>();
  }
  // Made as a Merged (never a const one): written in place, under the lock, while no one
  // else can reach it.
  auto& writable = const_cast<Merged&>(*merged_);
  writable.read = merged.read;
  reserveKept(writable.candidates, merged.candidates.size(), kListRoom);
  writable.candidates.assign(merged.candidates.begin(), merged.candidates.end());
}

const Suggestions::Followers::Weights& Suggestions::Followers::weights(const PackedDictionary& dictionary) const {
  makeWeights(dictionary);
  return weights_;
}

double Suggestions::Followers::weightSum(const PackedDictionary& dictionary) const {
  makeWeights(dictionary);
  return weightSum_;
}

std::optional<double> Suggestions::Followers::Weights::find(int64_t id) const {
  auto it = std::lower_bound(byId_.begin(), byId_.end(), id,
                             [](const std::pair<int64_t, double>& entry, int64_t x) { return entry.first < x; });
  if (it == byId_.end() || it->first != id) return std::nullopt;
  return it->second;
}

double Suggestions::Followers::Weights::at(int64_t id) const {
  if (auto w = find(id)) return *w;
  throw std::out_of_range("no next word with that id");
}

}  // namespace kavor

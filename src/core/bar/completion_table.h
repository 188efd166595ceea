#pragma once
// The completion candidates of a typed word, in the order they come, keyed by folded
// key: a key is taken by its first candidate whose spelling can be shown (the shown
// spelling may fail to exist: the dictionary's spelling with the typed letters kept), and
// later candidates with a taken key are passed over. Each candidate's score is known when
// it comes; its shown spelling is worked out only when needed: when the candidate may be
// among the best, or when a later candidate with the same key asks whether the key is
// taken. The outcome is that of working out every candidate as it comes, while most of
// a long list of candidates is never spelled.
//
// A table is meant to be kept and cleared between uses: its candidates, the text their
// keys and spellings are kept in (back to back in one string), its index and its order
// keep their room, so that a table in steady use allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kavor {

// `ShownFn` works out a candidate's shown spelling from a dictionary word `id` (or -1) and
// a given spelling. Either it returns the spelling (absent when it cannot be shown), or it
// is called with the given spelling in a string it rewrites in place and returns whether
// the candidate can be shown.
template <class ShownFn>
class BasicCompletionTable {
 public:
  using Shown = ShownFn;

  BasicCompletionTable() { giveWorkingRoom(); }
  explicit BasicCompletionTable(Shown shown) : shown_(std::move(shown)) { giveWorkingRoom(); }

  // Empties the table, keeping its room, and works out spellings with `shown` from now on.
  void clear(Shown shown) {
    shown_ = std::move(shown);
    count_ = 0;
    live_ = 0;
    ordered_ = false;
    text_.clear();
    std::fill(index_.begin(), index_.end(), kEmpty);
  }

  // A score as a sort key: NaN sorts below every number.
  static double sortKey(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

  // Whether a candidate has taken the key.
  bool taken(std::string_view key) { return taken(key, hashOf(key)); }

  // A candidate, unless its key is taken.
  void offer(std::string_view key, int64_t id, std::string_view given, double score) {
    offerScored(key, id, given, [score] { return score; });
  }

  // The same with the score worked out by `score()` only when the key is not taken.
  template <class ScoreFn>
  void offerScored(std::string_view key, int64_t id, std::string_view given, ScoreFn&& score) {
    // The key hashed once for both the question and the place.
    const size_t h = hashOf(key);
    if (taken(key, h)) return;
    const double value = score();
    if ((live_ + 1) * 2 > index_.size()) grow();
    const size_t slot = find(key, h);
    if (count_ == candidates_.size()) candidates_.emplace_back();
    Candidate& c = candidates_[count_];
    c.key = keep(key);
    c.hash = h;
    c.id = id;
    c.spelling = keep(given);
    c.score = value;
    c.state = State::pending;
    if (index_[slot] == kEmpty) ++live_;
    index_[slot] = static_cast<uint32_t>(count_);
    ++count_;
    ordered_ = false;
  }

  // Calls `f(spelling, score)` for the best `k` taken candidates, highest score first;
  // equal scores in the order they came.
  template <class F>
  void forBest(int64_t k, F&& f) {
    int64_t n = 0;
    for (size_t at = 0; n < k; ++at) {
      const std::vector<uint32_t>& ordered = order(at + 1);
      if (at >= ordered.size()) break;
      const uint32_t i = ordered[at];
      if (resolve(i)) {
        spelling_.assign(view(candidates_[i].spelling));
        f(std::as_const(spelling_), candidates_[i].score);
        ++n;
      }
    }
  }

  // The same, as a list.
  std::vector<std::pair<std::string, double>> best(int64_t k) {
    std::vector<std::pair<std::string, double>> out;
    forBest(k, [&out](const std::string& s, double score) { out.emplace_back(s, score); });
    return out;
  }

  // The sort key of the k-th best taken candidate's score; absent when fewer are taken.
  std::optional<double> kthScore(int64_t k) {
    int64_t seen = 0;
    for (size_t at = 0; seen < k; ++at) {
      const std::vector<uint32_t>& ordered = order(at + 1);
      if (at >= ordered.size()) break;
      const uint32_t i = ordered[at];
      if (resolve(i) && ++seen == k) return sortKey(candidates_[i].score);
    }
    return std::nullopt;
  }

 private:
  enum class State : uint8_t { pending, taken, refused };
  // A stretch of `text_`.
  struct Text {
    uint32_t at = 0;
    uint32_t length = 0;
  };
  struct Candidate {
    Text key;
    size_t hash = 0;
    int64_t id = -1;
    // The given spelling while pending, the shown one once taken.
    Text spelling;
    double score = 0;
    State state = State::pending;
  };

  // Adds `text` to the kept text.
  // Room for the candidates of a typical key from the start (a table kept from key to key
  // then seldom grows): their texts, their entries, the index and the order.
  void giveWorkingRoom() {
    text_.reserve(8192);
    spelling_.reserve(128);
    candidates_.reserve(256);
    order_.reserve(256);
    // Room only: the index is made as it grows (a larger one would be refilled on every key).
    index_.reserve(512);
  }

  Text keep(std::string_view text) {
    const Text t{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(text.size())};
    text_ += text;
    return t;
  }
  std::string_view view(Text t) const { return std::string_view(text_).substr(t.at, t.length); }
  // Index slots: a candidate's place, none, or a key whose candidate was refused (the
  // probe goes on past it; a later candidate with the key takes the slot again).
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr uint32_t kRefused = 0xFFFFFFFE;

  static size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

  bool taken(std::string_view key, size_t h) {
    const size_t slot = find(key, h);
    if (index_.empty() || index_[slot] == kEmpty) return false;
    if (resolve(index_[slot])) return true;
    // A refused candidate no longer holds the key.
    index_[slot] = kRefused;
    return false;
  }

  // The slot of the key, or the empty slot where it would go (the first slot once left by
  // a refused candidate of the same key counts as the key's).
  size_t find(std::string_view key, size_t h) const {
    if (index_.empty()) return 0;
    const size_t mask = index_.size() - 1;
    for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
      const uint32_t at = index_[slot];
      if (at == kEmpty) return slot;
      if (at == kRefused) {
        // Refused slots keep the key they held in the candidate list no longer: look on.
        continue;
      }
      const Candidate& c = candidates_[at];
      if (c.hash == h && view(c.key) == key) return slot;
    }
  }

  void grow() {
    const size_t size = std::max<size_t>(64, index_.size() * 2);
    index_.assign(size, kEmpty);
    live_ = 0;
    const size_t mask = size - 1;
    for (size_t i = 0; i < count_; ++i) {
      const Candidate& c = candidates_[i];
      if (c.state == State::refused) continue;
      // Only the last candidate of a key holds it; earlier ones were refused.
      size_t slot = c.hash & mask;
      while (index_[slot] != kEmpty && view(candidates_[index_[slot]].key) != view(c.key)) slot = (slot + 1) & mask;
      if (index_[slot] == kEmpty) ++live_;
      index_[slot] = static_cast<uint32_t>(i);
    }
  }

  // Works out a candidate's shown spelling; whether it is taken.
  bool resolve(size_t i) {
    Candidate& c = candidates_[i];
    if (c.state == State::pending) {
      bool shown = false;
      spelling_.assign(view(c.spelling));
      if constexpr (std::is_same_v<std::invoke_result_t<Shown&, int64_t, std::string&>, bool>) {
        shown = shown_(c.id, spelling_);
      } else if (std::optional<std::string> s = shown_(c.id, spelling_)) {
        spelling_ = std::move(*s);
        shown = true;
      }
      // The shown spelling goes after the kept text (the given one is left behind).
      if (shown) c.spelling = keep(spelling_);
      c.state = shown ? State::taken : State::refused;
    }
    return c.state == State::taken;
  }

  // The candidates not refused, highest score first, equal scores in the order they came:
  // at least the first `wanted` of them in that order (all when fewer), the rest after them
  // in no order. The callers walk the order from the top and mostly stop after a few, so
  // that a long list of candidates is not sorted as a whole: the best few are chosen
  // (nth_element) and sorted, and more are sorted only when asked for. Resolving a
  // candidate, which may refuse it, does not change the order of the others.
  const std::vector<uint32_t>& order(size_t wanted) {
    if (!ordered_) {
      order_.clear();
      for (size_t i = 0; i < count_; ++i)
        if (candidates_[i].state != State::refused) order_.push_back(static_cast<uint32_t>(i));
      sorted_ = 0;
      ordered_ = true;
    }
    if (wanted <= sorted_ || sorted_ >= order_.size()) return order_;
    // Ties broken by place: the same order as a stable sort, without its buffer.
    auto before = [this](uint32_t a, uint32_t b) {
      const double x = sortKey(candidates_[a].score);
      const double y = sortKey(candidates_[b].score);
      return x > y || (x == y && a < b);
    };
    // The next stretch: at least twice what is sorted already, so that a walk down the
    // whole order sorts it in a few steps.
    const size_t end = std::min(order_.size(), std::max({wanted, 2 * sorted_, kFirstSorted}));
    const auto from = order_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    const auto to = order_.begin() + static_cast<std::ptrdiff_t>(end);
    if (to != order_.end()) std::nth_element(from, to - 1, order_.end(), before);
    std::sort(from, to, before);
    sorted_ = end;
    return order_;
  }
  // How many candidates the first call of `order` sorts: the bar's cells and a few more.
  static constexpr size_t kFirstSorted = 16;

  Shown shown_{};
  // The keys and spellings of this use's candidates, back to back.
  std::string text_;
  // A spelling being worked out or handed over.
  std::string spelling_;
  // The first `count_` are this use's candidates; the rest keep their room.
  std::vector<Candidate> candidates_;
  size_t count_ = 0;
  // Open addressing over the candidates' keys, a power of two in size (or empty); `live_`
  // slots are not empty.
  std::vector<uint32_t> index_;
  size_t live_ = 0;
  std::vector<uint32_t> order_;
  // Whether `order_` holds this use's candidates (made at the first `order` after the last
  // offer), and how many at its front are in their final order.
  bool ordered_ = false;
  size_t sorted_ = 0;
};

using CompletionTable = BasicCompletionTable<std::function<std::optional<std::string>(int64_t, const std::string&)>>;

}  // namespace kavor

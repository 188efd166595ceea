#pragma once
// The completion candidates of a typed word, in the order they come, keyed by folded
// key: a key is taken by its first candidate whose spelling can be shown (the shown
// spelling may fail to exist: the dictionary's spelling with the typed letters kept), and
// later candidates with a taken key are passed over. Each candidate's score is known when
// it comes; its shown spelling is worked out only when needed: when the candidate may be
// among the best, or when a later candidate with the same key asks whether the key is
// taken. The outcome is that of working out every candidate as it comes, while most of
// a long list of candidates is never spelled.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavor {

class CompletionTable {
 public:
  // The shown spelling of a candidate made from a dictionary word `id` (or -1) and a
  // given spelling; absent when it cannot be shown.
  using Shown = std::function<std::optional<std::string>(int64_t id, const std::string& given)>;

  explicit CompletionTable(Shown shown) : shown_(std::move(shown)) {}

  // A score as a sort key: NaN sorts below every number.
  static double sortKey(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

  // Whether a candidate has taken the key.
  bool taken(const std::string& key) {
    auto it = byKey_.find(key);
    if (it == byKey_.end()) return false;
    if (resolve(it->second)) return true;
    byKey_.erase(it);
    return false;
  }

  // A candidate, unless its key is taken.
  void offer(const std::string& key, int64_t id, std::string given, double score) {
    if (taken(key)) return;
    byKey_.emplace(key, candidates_.size());
    candidates_.push_back({id, std::move(given), score, State::pending});
  }

  // The best `k` taken candidates (shown spelling and score), highest score first; equal
  // scores in the order they came.
  std::vector<std::pair<std::string, double>> best(int64_t k) {
    std::vector<std::pair<std::string, double>> out;
    for (size_t i : order()) {
      if (static_cast<int64_t>(out.size()) >= k) break;
      if (resolve(i)) out.emplace_back(candidates_[i].spelling, candidates_[i].score);
    }
    return out;
  }

  // The sort key of the k-th best taken candidate's score; absent when fewer are taken.
  std::optional<double> kthScore(int64_t k) {
    int64_t seen = 0;
    for (size_t i : order()) {
      if (resolve(i) && ++seen == k) return sortKey(candidates_[i].score);
    }
    return std::nullopt;
  }

 private:
  enum class State : uint8_t { pending, taken, refused };
  struct Candidate {
    int64_t id = -1;
    // The given spelling while pending, the shown one once taken.
    std::string spelling;
    double score = 0;
    State state = State::pending;
  };

  // Works out a candidate's shown spelling; whether it is taken.
  bool resolve(size_t i) {
    Candidate& c = candidates_[i];
    if (c.state == State::pending) {
      if (std::optional<std::string> s = shown_(c.id, c.spelling)) {
        c.spelling = std::move(*s);
        c.state = State::taken;
      } else {
        c.state = State::refused;
      }
    }
    return c.state == State::taken;
  }

  // The candidates not refused, highest score first; equal scores in the order they came.
  std::vector<size_t> order() const {
    std::vector<size_t> out;
    out.reserve(candidates_.size());
    for (size_t i = 0; i < candidates_.size(); ++i)
      if (candidates_[i].state != State::refused) out.push_back(i);
    std::stable_sort(out.begin(), out.end(), [this](size_t a, size_t b) {
      return sortKey(candidates_[a].score) > sortKey(candidates_[b].score);
    });
    return out;
  }

  Shown shown_;
  std::vector<Candidate> candidates_;
  std::unordered_map<std::string, size_t> byKey_;
};

}  // namespace kavor

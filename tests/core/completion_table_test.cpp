// The completion table spells candidates only when needed; every answer it gives is the
// one of a table that spells each candidate as it comes.
#include <gtest/gtest.h>

#include <random>

#include "core/bar/completion_table.h"

namespace kavor {
namespace {

using Shown = CompletionTable::Shown;

// The table that works out each candidate when it comes.
class EagerTable {
 public:
  explicit EagerTable(Shown shown) : shown_(std::move(shown)) {}

  bool taken(const std::string& key) const { return index_.count(key) != 0; }

  void offer(const std::string& key, int64_t id, const std::string& given, double score) {
    if (taken(key)) return;
    if (auto s = shown_(id, given)) {
      index_.emplace(key, entries_.size());
      entries_.emplace_back(*s, score);
    }
  }

  std::vector<std::pair<std::string, double>> sorted() const {
    std::vector<std::pair<std::string, double>> out = entries_;
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return CompletionTable::sortKey(a.second) > CompletionTable::sortKey(b.second);
    });
    return out;
  }

  std::vector<std::pair<std::string, double>> best(int64_t k) const {
    auto out = sorted();
    if (static_cast<int64_t>(out.size()) > k) out.resize(static_cast<size_t>(k));
    return out;
  }

  std::optional<double> kthScore(int64_t k) const {
    const auto all = sorted();
    if (static_cast<int64_t>(all.size()) < k) return std::nullopt;
    return CompletionTable::sortKey(all[static_cast<size_t>(k - 1)].second);
  }

 private:
  Shown shown_;
  std::vector<std::pair<std::string, double>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

bool sameScores(const std::vector<std::pair<std::string, double>>& a, const std::vector<std::pair<std::string, double>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first) return false;
    if (!(a[i].second == b[i].second || (std::isnan(a[i].second) && std::isnan(b[i].second)))) return false;
  }
  return true;
}

TEST(CompletionTable, AgreesWithSpellingEveryCandidateAsItComes) {
  std::mt19937 rng(3);
  // A candidate can be shown unless its id is a multiple of 3; it is shown as the given
  // spelling or its id, marked so that the order of the results tells them apart.
  int64_t spelled = 0;
  const Shown shown = [&spelled](int64_t id, const std::string& given) -> std::optional<std::string> {
    ++spelled;
    if (id >= 0 && id % 3 == 0) return std::nullopt;
    return (id >= 0 ? "w" + std::to_string(id) : given) + "!";
  };
  const double scores[] = {0, 1, 1, 2, 5, 5, 7.5, -1, std::nan(""), 1e300};
  int64_t lazySpelled = 0;
  int64_t eagerSpelled = 0;
  // One table kept and cleared between rounds, as the bar keeps it: what a round left
  // behind (keys, refused slots, room) must not show in the next.
  CompletionTable lazy(shown);
  for (int round = 0; round < 3000; ++round) {
    spelled = 0;
    lazy.clear(shown);
    EagerTable eager(shown);
    // Every fourth round many keys, so that the table's index grows.
    const bool many = round % 4 == 0;
    const int n = std::uniform_int_distribution<int>(0, many ? 400 : 60)(rng);
    for (int i = 0; i < n; ++i) {
      const std::string key = "k" + std::to_string(rng() % (many ? 200 : 12));
      const int what = static_cast<int>(rng() % 10);
      if (what == 0) {
        ASSERT_EQ(lazy.taken(key), eager.taken(key)) << round;
      } else if (what == 1) {
        const int64_t k = 1 + static_cast<int64_t>(rng() % 4);
        ASSERT_EQ(lazy.kthScore(k), eager.kthScore(k)) << round;
      } else {
        const int64_t id = rng() % 4 == 0 ? -1 : static_cast<int64_t>(rng() % 30);
        const double score = scores[rng() % std::size(scores)];
        const std::string given = "g" + std::to_string(i);
        const int64_t before = spelled;
        eager.offer(key, id, given, score);
        eagerSpelled += spelled - before;
        spelled = before;
        lazy.offer(key, id, given, score);
      }
    }
    const int64_t k = 1 + static_cast<int64_t>(rng() % 4);
    ASSERT_TRUE(sameScores(lazy.best(k), eager.best(k))) << round;
    lazySpelled += spelled;
  }
  // The point of it: far fewer candidates are spelled.
  EXPECT_LT(lazySpelled, eagerSpelled);
}

// The best are chosen from a long list of candidates without sorting it whole, and more are
// put in order only when a walk down the order asks for them: the answers stay those of the
// table that sorts everything, for any k, with refusals and offers between the questions.
TEST(CompletionTable, LongListsGiveTheOrderOfAFullSortForAnyK) {
  std::mt19937 rng(11);
  // Most ids refused, so that a walk for the best few goes far down the order.
  const Shown shown = [](int64_t id, const std::string& given) -> std::optional<std::string> {
    if (id >= 0 && id % 5 != 0) return std::nullopt;
    return (id >= 0 ? "w" + std::to_string(id) : given) + "!";
  };
  CompletionTable lazy(shown);
  for (int round = 0; round < 300; ++round) {
    lazy.clear(shown);
    EagerTable eager(shown);
    const int n = std::uniform_int_distribution<int>(0, 600)(rng);
    for (int i = 0; i < n; ++i) {
      const std::string key = "k" + std::to_string(rng() % 400);
      const int64_t id = rng() % 8 == 0 ? -1 : static_cast<int64_t>(rng() % 1000);
      // Few distinct scores, so that ties are broken by arrival.
      const double score = static_cast<double>(rng() % 7);
      eager.offer(key, id, "g" + std::to_string(i), score);
      lazy.offer(key, id, "g" + std::to_string(i), score);
      if (rng() % 50 == 0) {
        const int64_t k = 1 + static_cast<int64_t>(rng() % 80);
        ASSERT_EQ(lazy.kthScore(k), eager.kthScore(k)) << round;
      }
    }
    for (int64_t k : {1, 8, 17, 40, 200, 1000}) ASSERT_TRUE(sameScores(lazy.best(k), eager.best(k))) << round << " " << k;
  }
}

}  // namespace
}  // namespace kavor

#pragma once
// The cells of the candidate bar next to the caret: at the start of a word the words most
// likely to come next, inside a word the likeliest completions of the letters typed so
// far, and in both places the suffixes that fit the word before the caret.
//
// Every candidate word is scored as an expected number of occurrences: a dictionary count
// byte q stands for 2^(q / scale) - 1, a personal count n weighs 8 × n, and a word's score
// mixes how often it occurs at all with how often it follows the word before it.
//
// Every operation runs on the caller's thread and never fails. The personal counts are
// only read (reading may load their file once). Dictionaries and personal counts are
// passed by pointer where they may be absent. What is kept between calls is derived
// from the dictionary alone and held per thread (thread_local), keyed by the
// dictionary's serial: the folded keys of the words met so far and the last next-word
// lists, each with what the bar merged from it, and the last prefix filter; the sentence
// start's list and its words' keys may come made ahead (BarPreparation). Nothing kept
// depends on the personal counts, so learning needs no invalidation.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bar/bar_item.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/personal/personal_counts.h"
#include "core/suffixes/suffix.h"

namespace kavor {

class Suggestions {
 public:
  Suggestions() = delete;

  // How many next words the bar asks for at the start of a word.
  static constexpr int64_t nextWordCount = 3;
  // How many completions the bar asks for inside a word, and how many best-scored cells
  // lead the bar there.
  static constexpr int64_t cellCount = 3;

  // The dictionary's next words after one previous word (or after a sentence start),
  // shared between the bars of the keys of one word: the list does not change while the
  // word is typed. Depends on the dictionary only, never on the personal counts.
  struct Followers {
    // For each id of a next-word list, the sum of the frequencies of its entries (added
    // in stored order), kept in ascending id order.
    class Weights {
     public:
      Weights() = default;
      explicit Weights(std::vector<std::pair<int64_t, double>> byId) : byId_(std::move(byId)) {}
      // The id's weight; absent when the list does not hold the id.
      std::optional<double> find(int64_t id) const;
      // The id's weight; std::out_of_range when the list does not hold the id.
      double at(int64_t id) const;
      size_t size() const { return byId_.size(); }
      const std::vector<std::pair<int64_t, double>>& byId() const { return byId_; }

     private:
      friend struct Followers;
      std::vector<std::pair<int64_t, double>> byId_;
    };

    // In stored order.
    std::vector<PackedDictionary::Scored> entries;

    // For each id of `entries`, the sum of the frequencies of its entries, and the sum of
    // those added in ascending id order. Made on first use (a bar at the start of a word
    // needs neither), from `dictionary`: the one the list was read from.
    const Weights& weights(const PackedDictionary& dictionary) const;
    double weightSum(const PackedDictionary& dictionary) const;

    // What a bar at the start of a word merged from the list: how many entries it read
    // and, in order of first appearance, each candidate's first word, representative and
    // summed frequency (dictionary counts only). The next bar after the same word goes on
    // from there instead of reading the list again.
    struct Merged {
      struct Candidate {
        int64_t id = 0;
        int64_t representative = 0;
        double score = 0;
      };
      size_t read = 0;
      std::vector<Candidate> candidates;
    };
    // The last kept, shared as it stands: a later keep replaces it, never changes it.
    std::shared_ptr<const Merged> merged() const;
    void keepMerged(Merged merged) const;
    // The same, copied from `merged` into the room of a kept one that no one else holds.
    void keepMergedFrom(const Merged& merged) const;

    // For a list stored by count, highest first (as the dictionaries are written): for
    // each j from 0 to entries.size(), the sum of the frequencies of the last j entries,
    // added from the last entry back. Empty for a list in any other order. Made on first
    // use, from `dictionary`: the one the list was read from.
    const std::vector<double>& lastSums(const PackedDictionary& dictionary) const;

    // Whether the list is stored by count, highest first, with no id twice: then a
    // candidate whose key at most m words have gains at most m of the entries not read
    // yet, each at most the first of them. Made on first use, from `dictionary`.
    bool distinctByCount(const PackedDictionary& dictionary) const;

    // Makes the list empty and new, as if just made, with the room of its tables kept
    // for the next list: only for a list that no one else holds.
    void clearForReuse();

   private:
    friend class BarPreparation;
    void makeWeights(const PackedDictionary& dictionary) const;
    // The same weights made by sorting the entries by id, without the thread's word keys:
    // for a thread that makes one list and nothing else (the preparation of the sentence
    // start's list), so that it maps no tables of the dictionary's size.
    void makeWeightsBySorting(const PackedDictionary& dictionary) const;
    // Guards the making of the weights and the sums below (each made once until the list
    // is cleared for reuse); the flags say they are made.
    mutable std::mutex makeLock_;
    mutable std::atomic<bool> lastSumsMade_{false};
    mutable std::vector<double> lastSums_;
    // distinctByCount's answer: 0 not known yet, 1 yes, 2 no.
    mutable std::atomic<int> distinctByCount_{0};
    mutable std::mutex mergedLock_;
    mutable std::shared_ptr<const Merged> merged_;
    // A merge that was kept before the list was cleared, its room kept for the next.
    mutable std::shared_ptr<const Merged> spareMerged_;
    mutable std::atomic<bool> weightsMade_{false};
    mutable Weights weights_;
    mutable double weightSum_ = 0;
  };

  // The context of the word before the caret, made once per bar to score candidates.
  struct Odds {
    // A candidate word's frequency by itself, and its score in this context.
    struct Word {
      double alone = 0;
      double score = 0;
    };

    // Not owned: both outlive the Odds, which lives for one call.
    const PackedDictionary* dictionary = nullptr;
    // Absent when learning is off.
    PersonalCounts* personal = nullptr;
    // The next words after the previous word; never null. May be shared with other Odds
    // on this thread (see `followersAfter`).
    std::shared_ptr<const Followers> next;
    // The dictionary's next words after the previous word, in stored order.
    const std::vector<PackedDictionary::Scored>& followers;
    // For each id of `followers`, the sum of the frequencies of its entries.
    const Followers::Weights& followerWeights;
    // The personal pair counts after the previous word, by word key: the store's own
    // table, read in place (null when there is none). Valid while the personal counts
    // are not changed, which they are not during one call.
    const std::unordered_map<std::string, int64_t>* personalFollowers = nullptr;
    // How often the previous word occurs (dictionary frequency plus 8 × personal count);
    // at a sentence start, the total of the follower frequencies and personal followers.
    double contextCount = 0;

    Odds(std::string_view before, const PackedDictionary& dictionary, PersonalCounts* personal);
    Odds(const PackedDictionary::Previous& previous, const PackedDictionary& dictionary, PersonalCounts* personal);
    // A candidate word by its dictionary id (when it has one) and its word key.
    Word word(std::optional<int64_t> id, const std::string& key) const;
    // The personal count of the word key after the previous word; 0 when none.
    int64_t personalFollowing(const std::string& key) const;
  };

  // The next words after `key` (a word id or PackedDictionary::sentenceStartKey). The
  // lists made last on the calling thread (the sentence start's and those after the last
  // eight words) are kept and given again for the same dictionary and key; the memo is
  // per thread. The sentence start's list made ahead by BarPreparation is the one list
  // that threads share (a list may be shared: what it keeps is made under its own locks).
  static std::shared_ptr<const Followers> followersAfter(const PackedDictionary& dictionary, int64_t key);

  // A scored completion.
  struct Scored {
    std::string spelling;
    double score = 0;
    bool operator==(const Scored&) const = default;
  };

  // The bar for a caret with `before` before it and `after` after it.
  static std::vector<BarItem> bar(std::string_view before, std::string_view after, const PackedDictionary* dictionary,
                                  PersonalCounts* personal, bool ng, bool bellies, const std::vector<Suffix>& suffixes);
  // The same into `items`, whose room (and that of its texts) is reused from bar to bar.
  static void barInto(std::string_view before, std::string_view after, const PackedDictionary* dictionary,
                      PersonalCounts* personal, bool ng, bool bellies, const std::vector<Suffix>& suffixes,
                      std::vector<BarItem>& items);
  // The suffix candidates for `before` (each beginning with U+180E), best first.
  static std::vector<std::string> rankedSuffixes(std::string_view before, const PackedDictionary* dictionary,
                                                 PersonalCounts* personal, const std::vector<Suffix>& suffixes);
  // The same into `ranked`, whose room is reused.
  static void rankedSuffixesInto(std::string_view before, const PackedDictionary* dictionary,
                                 PersonalCounts* personal, const std::vector<Suffix>& suffixes,
                                 std::vector<std::string>& ranked);
  // At most `k` spellings of likely next words.
  static std::vector<std::string> nextWords(std::string_view before, const PackedDictionary& dictionary,
                                            PersonalCounts* personal, int64_t k);
  // The same into `out`, whose room is reused.
  static void nextWordsInto(std::string_view before, const PackedDictionary& dictionary, PersonalCounts* personal,
                            int64_t k, std::vector<std::string>& out);
  // Whether the caret starts a word: what WordBoundary::startsWord gives, a space after
  // a word or after ASCII found without the break iterator.
  static bool startsWord(std::string_view before);
  // The partial word just before the caret that a completion would replace: the run of
  // in-word scalars at the end, when it holds a letter, no U+180E and at most 32 scalars.
  static std::optional<std::string> typedWord(std::string_view before);
  // At most `k` completion spellings of the typed word of `before`.
  static std::vector<std::string> completions(std::string_view before, const PackedDictionary& dictionary,
                                              PersonalCounts* personal, int64_t k, bool ng, bool bellies);
  // The scored completions of `typed` in the context `odds`, best first.
  static std::vector<Scored> completions(std::string_view typed, const Odds& odds, int64_t k, bool ng, bool bellies);
  // The same, each given to `each` (spelling, score) best first; the spelling lasts until
  // `each` is called again (or the call ends).
  static void completionsInto(std::string_view typed, const Odds& odds, int64_t k, bool ng, bool bellies,
                              const std::function<void(const std::string&, double)>& each);
  // Does ahead, for the calling thread, what completionsInto of `typed` asks of the
  // dictionary alone when `typed` is a first letter (its most frequent completions, which
  // the thread keeps, and their keys), so that a key that may wait for the next-word list
  // after a sentence start (made on another thread right after the dictionary is opened)
  // does it meanwhile.
  static void completionsAhead(std::string_view typed, const PackedDictionary& dictionary, int64_t k, bool ng);
  // Whether `completion` is a completion of `typed` (and not the typed word itself).
  static bool completes(std::string_view completion, std::string_view typed, bool ng);
  // The word key that picking `item` would teach; absent for a suffix.
  static std::optional<std::string> learntKey(const BarItem& item, const PackedDictionary& dictionary);
  // The suffix candidates for the standing text of `before`, unranked.
  static std::vector<std::string> fittingSuffixes(std::string_view before, const PackedDictionary* dictionary, bool ng,
                                                  const std::vector<Suffix>& suffixes);

 private:
  // The text before the typed word (`typed` is typedWord(before)); the previous word is
  // found within its last 256 scalars.
  static std::string_view head(std::string_view before, std::string_view typed);
};

}  // namespace kavor

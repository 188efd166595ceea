#pragma once
// The ranking of suffix candidates for the word before the caret (`SuffixRanking`): the
// packed dictionary's suffix counts (how often each candidate follows the word's last
// suffix, or its stem when it has none, and how often it occurs at all) with the user's
// own suffix counts mixed in.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/packed_dictionary.h"

namespace kavor {

class PersonalCounts;

// Ranks by one dictionary's counts; the dictionary must outlive it. Made for a call or
// kept, it holds nothing but the dictionary.
class SuffixRanking {
 public:
  explicit SuffixRanking(const PackedDictionary& dictionary) : dictionary_(dictionary) {}

  // The suffix candidates (texts as they follow U+180E) reordered for the word before
  // the caret: by how often each follows the word's last suffix, or its stem when it has
  // none, plus a share of how often it occurs at all; the user's own counts weigh 8 each.
  // Equal scores keep their input order. `PackedDictionary::rankSuffixes` forwards here.
  std::vector<std::string> rank(const std::vector<std::string>& suffixes, std::string_view before,
                                PersonalCounts* personal) const;
  // The order `rank` puts the candidates in, as indices into `suffixes`.
  std::vector<size_t> order(const std::vector<std::string>& suffixes, std::string_view before,
                            PersonalCounts* personal) const;
  // The same for the word before the caret as `PackedDictionary::wordBefore` reads it
  // from `before`.
  std::vector<size_t> orderAfter(const std::vector<std::string>& suffixes, std::u32string_view word,
                                 PersonalCounts* personal) const;
  // `orderAfter` into `order` (emptied first), whose room is reused, with the suffix texts
  // given as views.
  void orderAfterInto(const std::vector<std::string_view>& suffixes, std::u32string_view word,
                      PersonalCounts* personal, std::vector<size_t>& order) const;

 private:
  const PackedDictionary& dictionary_;
};

}  // namespace kavor

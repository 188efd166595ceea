/*
 * Repairs a stem in which one tap hit the wrong letter, and returns nothing when the evidence is
 * weak. slip first turns away stems that already count as words, then swaps one letter at a time
 * for others in that tap's offsets and keeps the swaps that reach a dictionary word. Survivors are
 * ranked by their count byte less the extra distance from the tap. The best must then clear a
 * floor, a lead over the second and a comparison of letter costs, for which alike prepares the two
 * spellings.
 */
#include "core/dictionary/slip_correction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/text/letters.h"
#include "core/dictionary/packed_dictionary.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

using namespace letter;

// The score weighs horizontal offsets by 2 and vertical ones by 1 / 0.35, in sixteenths of
// a bit per doubling of the squared distance.
constexpr double kVerticalWeight = 0.35;
// Dividing a squared distance by ln 4 gives half of it in bits, the cost under a unit normal
// spread; times 16 that is about 11.5 per unit.
constexpr double kLn4 = 1.3862943611198906;
// The corrected word must be at least this common (count byte) and score this high.
constexpr double kLeast = 64;
// The best candidate must beat the second by this much.
constexpr double kMargin = 48;
// The letter model must find the fixed stem this much cheaper, besides twice the touch.
constexpr int64_t kCheaper = 32;

// The result stays squared because the touch cost is linear in it. With dx 0.5 and dy 0.35 both
// terms are 1, giving 2.
double weighted(const KeyOffset& o) {
  const double x = 2 * o.dx;
  const double y = o.dy / kVerticalWeight;
  return x * x + y * y;
}

// A score that is not a number sorts and compares as the lowest score there is.
double orderable(double score) { return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score; }

// Looks up the folded form, so spellings that fold alike share one id.
std::optional<int64_t> wordId(const PackedDictionary& d, std::u32string_view spelling) {
  auto at = d.walk(PackedDictionary::fold(spelling));
  if (!at) return std::nullopt;
  auto n = d.node(*at);
  if (!n) return std::nullopt;
  return n->word;
}

bool knownWord(const PackedDictionary& d, std::u32string_view spelling) { return wordId(d, spelling).has_value(); }

struct Candidate {
  double score = 0;
  uint8_t q = 0;
  double touch = 0;
  std::u32string stem;
  SlipFix fix;
};

}  // namespace

std::optional<SlippedWord> PackedDictionary::slip(std::u32string_view typed, const std::vector<LetterTap>& taps,
                                                  bool apart, bool ng,
                                                  const std::function<int64_t(std::string_view)>& own) const {
  if (taps.empty()) return std::nullopt;
  const Split parts = split(typed, false);
  const std::u32string& stem = parts.stem;
  const size_t n = stem.size();
  if (n < 3 || taps.size() < n) return std::nullopt;
  // Taps pair with letters by position, so one mismatch would measure offsets from the wrong key.
  // Taps beyond the stem are ignored.
  for (size_t i = 0; i < n; ++i)
    if (!Letters::isLetter(stem[i]) || taps[i].letter != stem[i]) return std::nullopt;

  // A stem that is a word already, or reads as one, is not a slip.
  if (knownWord(*this, stem)) return std::nullopt;
  if (ng) {
    if (auto r = readNg(stem); r && knownWord(*this, *r)) return std::nullopt;
  }
  if (apart && (stem.back() == kA || stem.back() == kE)) {
    std::u32string separated = stem.substr(0, n - 1);
    separated.push_back(kMVS);
    separated.push_back(stem.back());
    if (knownWord(*this, separated)) return std::nullopt;
  }
  if (auto c = corrected(stem, apart, false, ng); c && knownWord(*this, split(*c, false).stem)) return std::nullopt;
  if (own && own(fromScalars(fold(stem))) >= Slip::ownTimes) return std::nullopt;

  // One candidate per word id, kept in the order first met.
  std::vector<Candidate> candidates;
  // Holds positions in candidates, valid only until the sort below reorders them.
  std::unordered_map<int64_t, size_t> byWord;
  for (size_t o = 0; o < n; ++o) {
    const KeyOffsets& offsets = taps[o].offsets;
    const KeyOffset* home = offsets.find(stem[o]);
    // Without the typed letter's own offset there is no baseline to compare the others with.
    if (home == nullptr) continue;
    const double base = weighted(*home);
    for (const auto& [g, offset] : offsets) {
      if (!Letters::isLetter(g) || g == stem[o]) continue;
      std::u32string c = stem;
      c[o] = g;
      std::optional<int64_t> w = wordId(*this, c);
      if (!w && ng) {
        if (auto r = readNg(c)) {
          c = std::move(*r);
          w = wordId(*this, c);
        }
      }
      if (!w) continue;
      const uint8_t q = unigram(*w);
      // Negative when the tap lay nearer to g than to the typed letter. Weighted distances 4 and 1
      // give 3 * 16 / ln 4, about 34.6, so a count byte of 100 scores about 65.4.
      const double touch = (weighted(offset) - base) * 16 / kLn4;
      const double score = orderable(q - touch);
      SlipFix fix{static_cast<int64_t>(o), stem[o], g, std::hypot(offset.dx, offset.dy), q, std::nullopt};
      auto found = byWord.find(*w);
      if (found == byWord.end()) {
        byWord.emplace(*w, candidates.size());
        candidates.push_back(Candidate{score, q, touch, std::move(c), fix});
      } else if (candidates[found->second].score < score) {
        candidates[found->second] = Candidate{score, q, touch, std::move(c), fix};
      }
    }
  }
  if (candidates.empty()) return std::nullopt;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  const Candidate& best = candidates.front();
  // The count byte is tested by itself because a negative touch raises the score: 60 with a touch
  // of -7 scores 67 but is still refused.
  if (best.q < kLeast || !(best.score >= kLeast)) return std::nullopt;
  SlipFix fix = best.fix;
  if (candidates.size() > 1) {
    const Candidate& second = candidates[1];
    if (best.score - second.score < kMargin) return std::nullopt;
    fix.runnerUp = second.q;
  }

  // Rebuilt from the typed stem, since best.stem may be a reading whose letters no longer line up
  // with fix.index.
  std::u32string fixed = stem;
  fixed[static_cast<size_t>(fix.index)] = fix.meant;
  std::u32string a = stem;
  std::u32string b = fixed;
  if (ng) std::tie(a, b) = alike(stem, fixed, best.stem, fix.index);
  // A negative touch counts as 0, so the saving must be at least 32; a touch of 34.6 demands about
  // 101.2.
  const double needed = 2 * std::max(best.touch, 0.0) + kCheaper;
  if (!(static_cast<double>(wordCost(a) - wordCost(b)) >= needed)) return std::nullopt;

  std::u32string word = fixed;
  for (const auto& suffix : parts.suffixes) {
    word.push_back(kMVS);
    word += toScalars(suffix);
  }
  return SlippedWord{std::move(word), fix};
}

std::pair<std::u32string, std::u32string> PackedDictionary::alike(std::u32string_view typed,
                                                                  std::u32string_view fixed,
                                                                  std::u32string_view reading, int64_t at) {
  // Pairs of the fixed stem that the reading writes as ANG.
  std::unordered_set<int64_t> readPairs;
  const int64_t nr = static_cast<int64_t>(reading.size());
  const int64_t nf = static_cast<int64_t>(fixed.size());
  // i walks the reading and j the fixed stem; j moves two letters where one ANG stands for NA and
  // GA, keeping both aligned.
  for (int64_t i = 0, j = 0; i < nr && j < nf; ++i) {
    if (j + 1 < nf && fixed[j] == kNA && fixed[j + 1] == kGA && reading[i] == kANG) {
      readPairs.insert(j);
      j += 2;
    } else {
      j += 1;
    }
  }
  // The typed stem's own pairs, the first three.
  std::unordered_set<int64_t> typedPairs;
  for (int64_t p : ngPairs(typed)) {
    if (typedPairs.size() == 3) break;
    typedPairs.insert(p);
  }
  std::u32string a;
  std::u32string b;
  const int64_t nt = static_cast<int64_t>(typed.size());
  auto letterOf = [](std::u32string_view s, int64_t i) {
    return i >= 0 && i < static_cast<int64_t>(s.size()) ? s[static_cast<size_t>(i)] : char32_t{0};
  };
  for (int64_t i = 0; i < nt;) {
    const bool inRead = readPairs.count(i) != 0;
    const bool inTyped = typedPairs.count(i) != 0;
    const bool touched = at == i || at == i + 1;
    if (inRead && inTyped) {
      a.push_back(kANG);
      b.push_back(kANG);
      i += 2;
    } else if (inRead && touched) {
      // Only the slipped letter is set against ANG. If NA GA was typed as NA X, a gets X and b
      // gets ANG, so the intact NA adds no extra letter to one side.
      a.push_back(letterOf(typed, at));
      b.push_back(kANG);
      i += 2;
    } else if (inTyped && touched) {
      // The mirror case: the swap broke a pair that was typed, so ANG stands against the new
      // letter alone.
      a.push_back(kANG);
      b.push_back(letterOf(fixed, at));
      i += 2;
    } else {
      // Pairs away from the slip that only one side reads as ANG stay spelled out in both, so they
      // add no difference.
      a.push_back(typed[static_cast<size_t>(i)]);
      if (i < nf) b.push_back(fixed[static_cast<size_t>(i)]);
      i += 1;
    }
  }
  return {std::move(a), std::move(b)};
}

}  // namespace kavor

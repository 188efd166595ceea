// The candidate bar's cells: next words, completions and fitting suffixes, scored on one
// scale of expected occurrences. The bar and its suffixes are here; its next words, its
// completions and the next-word lists they read have files of their own.
#include "core/bar/suggestions.h"
#include "core/suffixes/stem.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "core/bar/bar_shared.h"
#include "core/bar/prepared_bar.h"
#include "core/support/kept_room.h"
#include "core/suffixes/suffix_assist.h"
#include "core/suffixes/suffix_ranking.h"
#include "core/text/word_boundary.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

using namespace bar;

namespace {

// What the suffix candidates are read from: the last word of the standing text, within
// its last 64 scalars (Stem::before, PackedDictionary::wordBefore).
constexpr size_t kSuffixWindow = 64;
// The end of the text before the caret that the standing text is made from: its last
// word (at most 64 scalars and a space) is rewritten, and 64 scalars of the result must
// stay for the suffix candidates.
constexpr size_t kStandingWindow = 2 * kSuffixWindow + 1;

// The text without its first character (an extended grapheme cluster). The texts are
// suffix candidates from a short list, so the answers are kept per thread.
// The text returned lasts until the next call on the thread.
const std::string& withoutFirstCharacter(std::string_view text) {
  // Looked up by the view itself: no key is made for a text met before.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  thread_local std::unordered_map<std::string, std::string, Hash, std::equal_to<>> memo;
  if (auto it = memo.find(text); it != memo.end()) return it->second;
  const std::vector<size_t> bounds = graphemeBoundaries(text);
  std::string rest = bounds.size() < 2 ? std::string() : std::string(text.substr(bounds[1]));
  // Bounded: a list of texts that keeps changing starts the memo again.
  if (memo.size() >= 4096) memo.clear();
  return memo.emplace(std::string(text), std::move(rest)).first->second;
}

}  // namespace

// ---- The bar ----

bool Suggestions::startsWord(std::string_view before) {
  // After a letter of the script (U+1820 to U+1842, E1 A0 A0 to E1 A1 82) the caret is
  // inside a word: the letter's character is the letter alone or the letter after prepended
  // marks, neither white space nor an opening mark, which the break iterator confirms.
  if (const size_t n = before.size(); n >= 3 && static_cast<unsigned char>(before[n - 3]) == 0xE1) {
    const auto b2 = static_cast<unsigned char>(before[n - 2]);
    const auto b1 = static_cast<unsigned char>(before[n - 1]);
    if ((b2 == 0xA0 && b1 >= 0xA0 && b1 <= 0xBF) || (b2 == 0xA1 && b1 >= 0x80 && b1 <= 0x82)) return false;
  }
  // A space is a character of its own after anything that does not join the next
  // character to itself; ASCII and the scalars of a word never do. The break iterator
  // decides every other case.
  if (!before.empty() && before.back() == ' ') {
    const std::string_view rest = before.substr(0, before.size() - 1);
    if (rest.empty() || static_cast<unsigned char>(rest.back()) < 0x80) return true;
    const std::u32string last = toScalars(scalarTail(rest, 1));
    if (!last.empty() && PackedDictionary::isInWord(last.back())) return true;
  }
  return WordBoundary::startsWord(before);
}

namespace {

// Writes the cells of a bar into a list kept by the caller: each cell reuses the room of
// the one that stood in its place, and the cells left over go to a spare list kept for
// the thread.
class BarWriter {
 public:
  explicit BarWriter(std::vector<BarItem>& items) : items_(items) {}
  BarWriter(const BarWriter&) = delete;
  BarWriter& operator=(const BarWriter&) = delete;
  ~BarWriter() { keepOnly(items_, used_, spare()); }

  void add(BarItem::Kind kind, std::string_view text) {
    BarItem* item = used_ < items_.size() ? &items_[used_] : nullptr;
    if (!item) {
      // A cell the list has not held before: room for a long word from the start.
      item = &addKept(items_, spare());
      if (item->text.capacity() < keptStringRoom) item->text.reserve(keptStringRoom);
    }
    ++used_;
    item->kind = kind;
    item->text.assign(text);
  }
  // Whether one of the cells written so far is this one.
  bool has(BarItem::Kind kind, std::string_view text, size_t among) const {
    for (size_t i = 0; i < among && i < used_; ++i)
      if (items_[i].kind == kind && items_[i].text == text) return true;
    return false;
  }
  size_t size() const { return used_; }

 private:
  static std::vector<BarItem>& spare() {
    thread_local std::vector<BarItem> kept;
    return kept;
  }
  std::vector<BarItem>& items_;
  size_t used_ = 0;
};

// The partial word that `Suggestions::typedWord` gives, as the end of `before` it is (the
// run is made of well-formed scalars, each spelled by its own bytes).
std::optional<std::string_view> typedWordOf(std::string_view before) {
  thread_local std::u32string s = withRoom<std::u32string>();
  toScalarsInto(scalarTail(before, kLongestTyped + 1), s);
  const size_t from = s.size() > kLongestTyped + 1 ? s.size() - (kLongestTyped + 1) : 0;
  size_t start = s.size();
  while (start > from && PackedDictionary::isInWord(s[start - 1])) {
    // The caret follows a suffix.
    if (s[start - 1] == kMVS) return std::nullopt;
    // No typed word is longer than 32 scalars.
    if (s.size() - start == kLongestTyped) return std::nullopt;
    --start;
  }
  const std::u32string_view run = std::u32string_view(s).substr(start);
  if (std::none_of(run.begin(), run.end(), isLetter)) return std::nullopt;
  return before.substr(before.size() - utf8Size(run));
}

}  // namespace

std::vector<BarItem> Suggestions::bar(std::string_view before, std::string_view after,
                                      const PackedDictionary* dictionary, PersonalCounts* personal, bool ng,
                                      bool bellies, const std::vector<Suffix>& suffixes) {
  std::vector<BarItem> items;
  barInto(before, after, dictionary, personal, ng, bellies, suffixes, items);
  return items;
}

void Suggestions::barInto(std::string_view before, std::string_view after, const PackedDictionary* dictionary,
                          PersonalCounts* personal, bool ng, bool bellies, const std::vector<Suffix>& suffixes,
                          std::vector<BarItem>& items) {
  BarWriter out(items);
  thread_local std::vector<std::string> ranked = withRoom<std::vector<std::string>>(256);
  if (!dictionary) {
    rankedSuffixesInto(before, nullptr, personal, suffixes, ranked);
    for (const auto& s : ranked) out.add(BarItem::Kind::suffix, s);
    return;
  }

  // The end of the standing text that the suffix candidates and the stem are read from.
  thread_local std::string standing = withRoom<std::string>(1024);
  dictionary->standingInto(scalarTail(before, kStandingWindow), true, false, ng, standing);
  rankedSuffixesInto(standing, dictionary, personal, suffixes, ranked);

  if (startsWord(before)) {
    thread_local std::vector<std::string> words = withRoom<std::vector<std::string>>(256);
    nextWordsInto(before, *dictionary, personal, nextWordCount, words);
    for (const auto& w : words) out.add(BarItem::Kind::word, w);
    for (const auto& s : ranked) out.add(BarItem::Kind::suffix, s);
    return;
  }

  const std::optional<std::string_view> typed = typedWordOf(before);
  auto suffixesOnly = [&] {
    for (const auto& s : ranked) out.add(BarItem::Kind::suffix, s);
  };
  if (!typed) return suffixesOnly();
  if (!after.empty()) {
    // A scalar takes at most 4 bytes.
    thread_local std::u32string first = withRoom<std::u32string>();
    toScalarsInto(after.substr(0, 4), first);
    // The caret stands inside a word: only suffixes fit there.
    if (!first.empty() && PackedDictionary::isInWord(first.front())) return suffixesOnly();
  }

  // Right after the dictionary is opened, the next-word list after a sentence start may
  // still be being made on another thread, and the odds below wait for it: what needs no
  // list is done first, meanwhile (the dictionary's completions of a first letter, the
  // thread's break iterator).
  if (bar::beingPrepared(dictionary->serial())) {
    completionsAhead(*typed, *dictionary, cellCount, ng);
    prepareGraphemes();
  }
  const Odds odds(head(before, *typed), *dictionary, personal);
  // The completions, then the suffixes, each with its score; `index` into the completions
  // or into `ranked`.
  struct Cell {
    bool suffix = false;
    size_t index = 0;
    double score = 0;
  };
  thread_local std::vector<Cell> cells = withRoom<std::vector<Cell>>(256);
  thread_local std::vector<std::string> completed = withRoom<std::vector<std::string>>(256);
  cells.clear();
  size_t completions = 0;
  completionsInto(*typed, odds, cellCount, ng, bellies, [&](const std::string& spelling, double score) {
    keepStrings(completed, completions + 1);
    completed[completions].assign(spelling);
    cells.push_back({false, completions, score});
    ++completions;
  });

  // The stem the suffixes would follow, and its odds in this context.
  const std::string_view stem = typedWordOf(standing).value_or(*typed);
  thread_local std::u32string scalars = withRoom<std::u32string>();
  thread_local std::u32string folded = withRoom<std::u32string>();
  thread_local std::string key = withRoom<std::string>();
  toScalarsInto(stem, scalars);
  PackedDictionary::fold(scalars, folded);
  // PersonalCounts::string: the folded key's scalar values as UTF-8.
  key.clear();
  for (char32_t c : folded)
    if (isScalarValue(c)) appendUtf8(key, c);
  const std::optional<int64_t> wordId = wordAt(*dictionary, folded);
  const Odds::Word word = odds.word(wordId, key);
  thread_local auto stemSuffixes = withRoom<std::vector<std::pair<std::string_view, double>>>(256);
  stemSuffixes.clear();
  if (wordId) dictionary->firstSuffixesInto(*wordId, stemSuffixes);
  thread_local PersonalCounts::SuffixContext context{PersonalCounts::SuffixContext::Kind::stem,
                                                     withRoom<std::string>()};
  if (personal) {
    context.kind = PersonalCounts::SuffixContext::Kind::stem;
    context.text.assign(key);
  }

  for (size_t j = 0; j < ranked.size(); ++j) {
    const std::string& name = withoutFirstCharacter(ranked[j]);
    double c = 0;
    for (const auto& [text, frequency] : stemSuffixes)
      if (text == name) c = frequency;
    const double p = personal ? personalWeight(personal->suffixCount(name, context)) : 0;
    cells.push_back({true, j, word.alone > 0 ? (c + p) * word.score / word.alone : 0});
  }

  // Highest score first, equal scores in the order above.
  thread_local std::vector<size_t> order = withRoom<std::vector<size_t>>(256);
  order.resize(cells.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [](size_t a, size_t b) {
    const double x = sortKey(cells[a].score);
    const double y = sortKey(cells[b].score);
    return x > y || (x == y && a < b);
  });
  for (size_t i : order) {
    if (static_cast<int64_t>(out.size()) == cellCount) break;
    const Cell& cell = cells[i];
    if (cell.suffix) {
      out.add(BarItem::Kind::suffix, ranked[cell.index]);
    } else {
      out.add(BarItem::Kind::completion, completed[cell.index]);
    }
  }
  const size_t lead = out.size();
  for (const auto& s : ranked)
    if (!out.has(BarItem::Kind::suffix, s, lead)) out.add(BarItem::Kind::suffix, s);
}

// ---- Suffixes ----

std::vector<std::string> Suggestions::rankedSuffixes(std::string_view before, const PackedDictionary* dictionary,
                                                     PersonalCounts* personal, const std::vector<Suffix>& suffixes) {
  std::vector<std::string> ranked;
  rankedSuffixesInto(before, dictionary, personal, suffixes, ranked);
  return ranked;
}

void Suggestions::rankedSuffixesInto(std::string_view before, const PackedDictionary* dictionary,
                                     PersonalCounts* personal, const std::vector<Suffix>& suffixes,
                                     std::vector<std::string>& ranked) {
  if (!dictionary) {
    const std::vector<std::string> texts = SuffixAssist::suggestions(before, suffixes);
    keepStrings(ranked, texts.size());
    for (size_t j = 0; j < texts.size(); ++j) ranked[j].assign(texts[j]);
    return;
  }
  // The word both the fitting and the ranking read, read once.
  thread_local std::u32string word = withRoom<std::u32string>();
  PackedDictionary::wordAtEndInto(before, true, word);
  thread_local std::vector<const Suffix*> fitting = withRoom<std::vector<const Suffix*>>(256);
  SuffixAssist::fittingAfterWordInto(word, suffixes, fitting);
  thread_local std::vector<std::string_view> names = withRoom<std::vector<std::string_view>>(256);
  names.clear();
  for (const Suffix* s : fitting) names.push_back(s->text);
  keepStrings(ranked, names.size());
  auto connected = [&](size_t at, size_t j) {
    ranked[at].assign(SuffixAssist::connector);
    ranked[at] += names[j];
  };
  if (names.size() < 2) {
    for (size_t j = 0; j < names.size(); ++j) connected(j, j);
    return;
  }
  thread_local std::vector<size_t> order = withRoom<std::vector<size_t>>(256);
  SuffixRanking(*dictionary).orderAfterInto(names, word, personal, order);
  for (size_t i = 0; i < order.size(); ++i) connected(i, order[i]);
}

std::vector<std::string> Suggestions::fittingSuffixes(std::string_view before, const PackedDictionary* dictionary,
                                                      bool ng, const std::vector<Suffix>& suffixes) {
  if (!dictionary) return SuffixAssist::suggestions(before, suffixes);
  return SuffixAssist::suggestions(dictionary->standing(scalarTail(before, kStandingWindow), true, false, ng), suffixes);
}

}  // namespace kavor

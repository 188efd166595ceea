#include "core/suffixes/suffix_agreement.h"
#include "core/suffixes/stem.h"

#include <algorithm>

#include "core/support/kept_room.h"
#include "core/text/letters.h"
#include "core/suffixes/suffix_assist.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

using namespace letter;
using Harmony = Suffix::Harmony;

constexpr size_t kWindow = 64;

const Suffix* record(const std::vector<Suffix>& suffixes, std::string_view text) {
  auto found = std::find_if(suffixes.begin(), suffixes.end(), [&](const Suffix& s) { return s.text == text; });
  return found == suffixes.end() ? nullptr : &*found;
}

// The member of `family` that agrees with the stem `reading`, when `suffix` does not: the
// harmony comes from the root (the stem as the dictionary splits it), the condition from
// the letter the suffix touches.
std::optional<Suffix> form(const Suffix& suffix, const std::vector<std::string>& family, std::string_view reading,
                           const PackedDictionary& dictionary, const std::vector<Suffix>& suffixes) {
  // Decoded and split in room kept for the thread.
  thread_local std::u32string scalars = withRoom<std::u32string>();
  thread_local PackedDictionary::Split parts = splitWithRoom<PackedDictionary::Split>();
  toScalarsInto(reading, scalars);
  dictionary.splitInto(scalars, false, parts);
  const std::u32string& root = parts.stem;
  const Harmony h = Letters::harmony(root, Harmony::feminine);
  if (h == Harmony::neutral) return std::nullopt;
  const auto st = Stem::before(reading, false, Harmony::feminine);
  if (!st) return std::nullopt;
  const char32_t last = st->last;
  // The genitive and accusative are left as typed after a final N.
  if (last == kNA && SuffixAssist::notAfterN().count(suffix.category) != 0) return std::nullopt;
  const Stem fitting{h, last};
  if (fitting.admits(suffix)) return std::nullopt;
  std::optional<Suffix> kept;
  for (const auto& text : family) {
    if (text == suffix.text) continue;
    const Suffix* candidate = record(suffixes, text);
    if (candidate == nullptr || !fitting.admits(*candidate)) continue;
    if (kept) return std::nullopt;  // more than one fits: nothing to decide
    kept = *candidate;
  }
  return kept;
}

bool hasLetter(std::u32string_view scalars) { return std::any_of(scalars.begin(), scalars.end(), Letters::isLetter); }

}  // namespace

std::optional<TextEdit> WordFinish::agree(std::string_view before, const PackedDictionary& dictionary, bool ng,
                                          bool joins, const std::function<void(std::string_view, std::string&)>& standing,
                                          const std::vector<Suffix>& suffixes) {
  // Room kept for the thread: every finishing space asks this, and most words end here.
  thread_local std::u32string t = withRoom<std::u32string>();
  thread_local std::u32string w = withRoom<std::u32string>();
  thread_local std::string wText = withRoom<std::string>();
  thread_local PackedDictionary::Split parts = splitWithRoom<PackedDictionary::Split>();
  toScalarsInto(scalarTail(before, kWindow), t);
  if (t.size() > kWindow) t.erase(0, t.size() - kWindow);
  size_t i = t.size();
  while (i > 0 && Letters::isInWord(t[i - 1])) --i;
  w.assign(t, i);
  if (w.empty()) return std::nullopt;
  wText.clear();
  for (char32_t c : w) appendUtf8(wText, c);

  const auto& families = SuffixAssist::family();
  bool apart = false;
  // Room kept for the thread: every space after a suffix comes here.
  thread_local std::string suffixText = withRoom<std::string>();
  thread_local std::u32string stem = withRoom<std::u32string>();
  thread_local std::u32string folded = withRoom<std::u32string>();
  thread_local std::string stemText = withRoom<std::string>();
  thread_local std::string reading = withRoom<std::string>(1024);
  thread_local std::string replaced = withRoom<std::string>(1024);
  if (families.count(wText) != 0 && i >= 2 && t[i - 1] == kSpace && Letters::isInWord(t[i - 2])) {
    // A suffix typed apart after the word and a space.
    const auto& words = SuffixAssist::alsoWords();
    if (std::find(words.begin(), words.end(), wText) != words.end()) return std::nullopt;
    apart = true;
    suffixText.assign(wText);
    size_t start = i - 1;
    while (start > 0 && Letters::isInWord(t[start - 1])) --start;
    stem.assign(t, start, i - 1 - start);
  } else {
    dictionary.splitInto(w, false, parts);
    if (parts.suffixes.empty()) return std::nullopt;
    suffixText.assign(parts.suffixes.back());
    // A word the dictionary knows as typed, suffix included, stays as it is.
    PackedDictionary::fold(w, folded);
    if (auto at = dictionary.walk(folded)) {
      if (auto node = dictionary.node(*at); node && node->word) return std::nullopt;
    }
    // The suffix and the U+180E before it.
    const size_t cut = static_cast<size_t>(countScalars(suffixText)) + 1;
    if (cut > w.size()) return std::nullopt;
    stem.assign(w, 0, w.size() - cut);
  }

  auto family = families.find(suffixText);
  if (family == families.end()) return std::nullopt;
  const Suffix* typed = record(suffixes, suffixText);
  if (typed == nullptr) return std::nullopt;
  if (!hasLetter(stem)) return std::nullopt;
  stemText.clear();
  for (char32_t c : stem) appendUtf8(stemText, c);

  if (standing)
    standing(stemText, reading);
  else
    dictionary.standingInto(stemText, true, false, ng, reading);
  std::optional<Suffix> f = form(*typed, family->second, reading, dictionary, suffixes);

  if (apart && reading != stemText) {
    // The corrector would also change the word before the space: the new form must fit
    // the word as typed too, unless joining will put it onto the word anyway.
    const Suffix& c = f ? *f : *typed;
    const auto asTyped = Stem::before(stemText, false, Harmony::feminine);
    const bool willJoin = joins && c.autoJoin && asTyped && asTyped->admits(c);
    if (!willJoin) {
      const std::optional<Suffix> g = form(*typed, family->second, stemText, dictionary, suffixes);
      if (!f || !g || !(*f == *g)) return std::nullopt;
    }
  }
  if (!f) return std::nullopt;

  // The suffix's scalars end the text and are all in-word scalars, so their bytes are
  // exactly the last bytes of `before`.
  const auto n = static_cast<size_t>(countScalars(suffixText));
  const size_t tailBytes = utf8Size(std::u32string_view(t).substr(t.size() - n));
  replaced.assign(before.substr(0, before.size() - tailBytes));
  replaced += f->text;
  return TextEdit::between(before, replaced);
}

}  // namespace kavor

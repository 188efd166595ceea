// Reading a whole typed word: a dictionary word, a verb root with a voice suffix and an
// ending of the verb-ending table, or a dictionary word with an attached ending.
#include <algorithm>
#include <span>

#include "core/support/kept_room.h"
#include "core/text/letters.h"
#include "core/spelling/spell_check.h"

namespace kavor {

namespace {

using Harmony = Suffix::Harmony;

bool isLetterScalar(char32_t c) { return c >= letter::kA && c <= letter::kLastLetter; }

// The vowels that may end a root before a linking vowel is sought: A to UE.
bool isRootVowel(char32_t c) { return c >= letter::kA && c <= letter::kUE; }

int64_t letterCount(std::u32string_view s) {
  return static_cast<int64_t>(std::count_if(s.begin(), s.end(), isLetterScalar));
}

// The citation form of a verb root: the root, QA and the citation vowel.
std::u32string citation(std::u32string_view root, char32_t vowel) {
  std::u32string out(root);
  out.push_back(letter::kQA);
  out.push_back(vowel);
  return out;
}

char32_t vowelOf(Harmony h) { return h == Harmony::feminine ? letter::kUE : letter::kU; }

// The harmonies a verb ending is tried in: both for a neutral ending, else its own.
std::span<const Harmony> harmoniesOf(const VerbEndings::Ending& e) {
  static constexpr Harmony both[] = {Harmony::masculine, Harmony::feminine};
  return e.harmony == Harmony::neutral ? std::span<const Harmony>(both) : std::span<const Harmony>(&e.harmony, 1);
}

}  // namespace

std::u32string SpellCheck::key(std::u32string_view scalars) {
  std::u32string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) {
    if (!leftOutOfKey(c)) out.push_back(c == 0x202F ? letter::kMVS : c);
  }
  return out;
}

bool SpellCheck::keyEquals(std::u32string_view scalars, std::u32string_view k) {
  size_t at = 0;
  for (char32_t c : scalars) {
    if (leftOutOfKey(c)) continue;
    const char32_t kc = c == 0x202F ? letter::kMVS : c;
    if (at == k.size() || k[at] != kc) return false;
    ++at;
  }
  return at == k.size();
}

std::u32string SpellCheck::droppingBareY(std::u32string_view s) {
  const size_t separator = s.find(letter::kMVS);
  const size_t m = separator == std::u32string_view::npos ? s.size() : separator;
  std::u32string out;
  out.reserve(s.size());
  for (size_t j = 0; j < s.size(); ++j) {
    const bool bare = s[j] == letter::kYA && j > 0 && j < m && j + 1 < s.size() && s[j - 1] >= letter::kA &&
                      s[j - 1] <= letter::kEE && s[j + 1] == letter::kI;
    if (!bare) out.push_back(s[j]);
  }
  return out;
}

bool SpellCheck::fits(std::string_view condition, std::u32string_view letters) {
  return VerbEndings::fits(condition, letters);
}

std::optional<SpellCheck::Listed> SpellCheck::listed(std::u32string_view w) const {
  Walker walker(*dictionary_);
  return listed(w, walker);
}

std::optional<SpellCheck::Entry> SpellCheck::readWhole(std::u32string_view w) const {
  Walker walker(*dictionary_);
  return readWhole(w, walker);
}

std::optional<SpellCheck::Listed> SpellCheck::listed(std::u32string_view w, Walker& walker) const {
  const auto at = walker.reach(w);
  if (!at) return std::nullopt;
  const auto node = dictionary_->node(*at);
  if (!node || !node->word) return std::nullopt;
  const int64_t id = *node->word;
  std::u32string sp = dictionary_->spelled(id);
  const std::u32string k = key(sp);
  if (k == w) return Listed{id, std::move(sp)};
  if (auto kept = PackedDictionary::keepingFirst(w, k); kept && *kept == w) return Listed{id, std::move(sp)};
  if (node->marked) return std::nullopt;
  const std::u32string a = droppingBareY(w);
  const std::u32string b = droppingBareY(k);
  if (a == b) return Listed{id, std::move(sp)};
  if (auto kept = PackedDictionary::keepingFirst(a, b); kept && *kept == a) return Listed{id, std::move(sp)};
  return std::nullopt;
}

std::optional<SpellCheck::Entry> SpellCheck::readWhole(std::u32string_view w, Walker& walker) const {
  // 1. A dictionary word.
  if (auto l = listed(w, walker)) {
    auto kept = PackedDictionary::keepingFirst(w, l->spelling);
    std::u32string spelling = kept ? std::move(*kept) : l->spelling;
    return Entry{l->id, std::move(spelling), PackedDictionary::fold(l->spelling), std::nullopt};
  }

  // 2. A verb form: root, optional voice suffix, optional linking vowel, ending.
  for (size_t index : endingsEndingWith(w.empty() ? 0 : w.back())) {
    const auto& e = endings_.endings[index];
    if (!endsStrictly(w, e.text)) continue;
    const std::u32string_view stem = w.substr(0, w.size() - e.text.size());
    for (Harmony h : harmoniesOf(e)) {
      auto form = verbForm(stem, e, h, walker);
      if (!form) continue;
      const std::u32string& root = form->root;
      const std::u32string& dictionarySpelling = form->verb.spelling;
      auto keptCitation = PackedDictionary::keepingFirst(citation(root, vowelOf(h)), dictionarySpelling);
      std::u32string d = keptCitation ? std::move(*keptCitation) : dictionarySpelling;
      // The dictionary's root when its citation form is the typed root plus QA and the
      // vowel; otherwise (a selector, another spelling) the root as typed.
      if (d.size() == root.size() + 2) {
        d.resize(d.size() - 2);
      } else {
        d = root;
      }
      // The root is a prefix of the word; the typed linking vowel, voice and ending follow.
      const size_t from = std::min(root.size(), w.size());
      d.append(w.substr(from));
      std::string label = form->voice ? *form->voice + " + -" + e.cyrillic : e.cyrillic;
      return Entry{form->verb.id, std::move(d), PackedDictionary::fold(dictionarySpelling), std::move(label)};
    }
  }

  // 3. A dictionary word with an attached ending that agrees with it in harmony.
  for (const auto& a : endings_.attached) {
    if (!endsStrictly(w, a.text)) continue;
    const std::u32string_view stem = w.substr(0, w.size() - a.text.size());
    auto l = listed(stem, walker);
    if (!l) continue;
    const Harmony g = Letters::harmony(stem, Harmony::feminine);
    if (a.harmony != Harmony::neutral && g != Harmony::neutral && a.harmony != g) continue;
    auto kept = PackedDictionary::keepingFirst(stem, l->spelling);
    std::u32string spelling = kept ? std::move(*kept) : l->spelling;
    spelling.append(a.text);
    return Entry{l->id, std::move(spelling), PackedDictionary::fold(l->spelling), std::nullopt};
  }
  return std::nullopt;
}

template <typename TryRoot>
bool SpellCheck::verbRoots(std::u32string_view stem, const VerbEndings::Ending& e, Harmony h,
                           TryRoot&& tryRoot) const {
  const char32_t v = vowelOf(h);

  // 1. The candidate roots: with the typed linking vowel stripped, and as typed.
  std::u32string_view candidates[2];
  size_t candidateCount = 0;
  if (!e.linking || stem.empty()) {
    candidates[candidateCount++] = stem;
  } else {
    std::optional<std::u32string_view> c1;
    if (stem.back() == v) {
      const std::u32string_view c = stem.substr(0, stem.size() - 1);
      if (!c.empty() && !isRootVowel(c.back()) && fits(e.linkingAfter, c)) c1 = c;
    }
    if (!isRootVowel(stem.back()) && fits(e.linkingAfter, stem)) {
      // The stem would need a linking vowel that it lacks.
      if (!c1) return false;
      candidates[candidateCount++] = *c1;
    } else {
      if (c1) candidates[candidateCount++] = *c1;
      candidates[candidateCount++] = stem;
    }
  }

  // 2. A candidate is the root itself, or a root with a voice suffix.
  for (size_t i = 0; i < candidateCount; ++i) {
    const std::u32string_view g = candidates[i];
    if (!fits(e.after, g)) continue;
    if (g.find(letter::kMVS) != std::u32string_view::npos) continue;
    if (letterCount(g) < 2) continue;
    if (tryRoot(g, static_cast<const std::string*>(nullptr))) return true;
    for (const auto& voice : endings_.voices) {
      const std::u32string& x = h == Harmony::feminine ? voice.feminine : voice.masculine;
      if (!endsStrictly(g, x)) continue;
      const std::u32string_view r = g.substr(0, g.size() - x.size());
      std::u32string_view f;
      if (voice.linkingAfter == "any") {
        f = r;
      } else if (!r.empty() && r.back() == v && fits(voice.linkingAfter, r.substr(0, r.size() - 1))) {
        f = r.substr(0, r.size() - 1);
      } else if (fits(voice.linkingAfter, r)) {
        continue;  // the linking vowel is missing
      } else {
        f = r;
      }
      if (letterCount(f) < 2) continue;
      if (tryRoot(f, &voice.cyrillic)) return true;
    }
  }
  return false;
}

std::optional<SpellCheck::VerbForm> SpellCheck::verbForm(std::u32string_view stem, const VerbEndings::Ending& e,
                                                         Harmony h, Walker& walker) const {
  const char32_t v = vowelOf(h);
  std::optional<VerbForm> form;
  verbRoots(stem, e, h, [&](std::u32string_view root, const std::string* voice) {
    auto p = listed(citation(root, v), walker);
    if (!p) return false;
    form = VerbForm{std::move(*p), std::u32string(root), voice ? std::optional<std::string>(*voice) : std::nullopt};
    return true;
  });
  return form;
}

bool SpellCheck::isListed(std::u32string_view w, Walker& walker) const {
  // Most words are typed as the dictionary spells them, and the dictionary's table of
  // word keys knows those without a walk.
  if (dictionary_->inWordKeys(w, PackedDictionary::keyHash(w))) return true;
  // Most other keys fold to no word node at all (words with endings, misspellings): the
  // filter of word nodes' paths says so without a walk down the trie.
  if (!dictionary_->mayReachWord(w)) return false;
  const auto at = walker.reach(w);
  if (!at) return false;
  const auto node = dictionary_->node(*at);
  if (!node || !node->word) return false;
  // Most words are typed as the dictionary spells them: their key is the stored spelling
  // with the scalars the key drops left out. Compared in place, without copies.
  thread_local std::u32string stored = withRoom<std::u32string>();
  dictionary_->spelledInto(*node->word, stored);
  if (std::u32string_view(stored) == w || keyEquals(stored, w)) return true;
  // The other readings (the first-syllable choice, a bare Y) as listed makes them.
  return listed(w, walker).has_value();
}

bool SpellCheck::reads(std::u32string_view w, Walker& walker) const {
  // 1. A dictionary word.
  if (isListed(w, walker)) return true;

  // 2. A verb form.
  thread_local std::u32string cited = withRoom<std::u32string>();
  for (size_t index : endingsEndingWith(w.empty() ? 0 : w.back())) {
    const auto& e = endings_.endings[index];
    if (!endsStrictly(w, e.text)) continue;
    const std::u32string_view stem = w.substr(0, w.size() - e.text.size());
    for (Harmony h : harmoniesOf(e)) {
      const char32_t v = vowelOf(h);
      const bool found = verbRoots(stem, e, h, [&](std::u32string_view root, const std::string*) {
        cited.assign(root);
        cited.push_back(letter::kQA);
        cited.push_back(v);
        return isListed(cited, walker);
      });
      if (found) return true;
    }
  }

  // 3. A dictionary word with an attached ending that agrees with it in harmony (in any
  // order: only whether one does counts here).
  for (size_t index : attachedByLast_.endingWith(w.empty() ? 0 : w.back())) {
    const auto& a = endings_.attached[index];
    if (!endsStrictly(w, a.text)) continue;
    const std::u32string_view stem = w.substr(0, w.size() - a.text.size());
    if (!isListed(stem, walker)) continue;
    const Harmony g = Letters::harmony(stem, Harmony::feminine);
    if (a.harmony != Harmony::neutral && g != Harmony::neutral && a.harmony != g) continue;
    return true;
  }
  return false;
}

}  // namespace kavor

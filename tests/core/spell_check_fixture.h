#pragma once
// Shared pieces of the spell checker's tests: letter names, a small verb-ending table and
// a checker over a dictionary built in the test.
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/spelling/spell_check.h"
#include "pack/glosses_writer.h"
#include "platform/ipc/byte_buffer.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor::spelltest {

using S = std::u32string;

constexpr char32_t A = 0x1820, E = 0x1821, I = 0x1822, O = 0x1823, U = 0x1824, OE = 0x1825, UE = 0x1826, EE = 0x1827;
constexpr char32_t NA = 0x1828, B = 0x182A, QA = 0x182C, GA = 0x182D, MA = 0x182E, LA = 0x182F, SA = 0x1830,
                   SHA = 0x1831, TA = 0x1832, DA = 0x1833, CHA = 0x1834, J = 0x1835, YA = 0x1836, RA = 0x1837,
                   WA = 0x1838;
constexpr char32_t MVS = 0x180E, FVS1 = 0x180B, FVS2 = 0x180C, NIRUGU = 0x180A, ZWJ = 0x200D, ZWNJ = 0x200C,
                   NNBSP = 0x202F;
// A letter of the extended block for other languages.
constexpr char32_t EXT = 0x1844;

inline std::string t(const S& s) { return fromScalars(s); }

// One candidate of the suggestion search's edits: the edited word, its cost and whether
// the edit keeps the letter's sound.
struct Edit {
  S word;
  int64_t cost = 0;
  bool same = false;
  bool operator==(const Edit&) const = default;
};

// The edits of w as SpellCheck::edits makes them, in its order.
inline std::vector<Edit> editsOf(const S& w, bool sameOnly) {
  std::vector<Edit> out;
  SpellCheck::edits(w, sameOnly, [&](const S& e, int64_t cost, bool same) { out.push_back({e, cost, same}); });
  return out;
}

// A masculine and a feminine past ending that take a linking vowel after consonants, a
// neutral ending without one, a causative voice that never takes a linking vowel, a
// passive voice that takes one after consonants, and three attached endings.
inline VerbEndings endingsTable() {
  using H = Suffix::Harmony;
  VerbEndings v;
  v.endings = {
      {S{B, A}, "ба", H::masculine, "any", true, "consonant"},
      {S{B, E}, "бэ", H::feminine, "any", true, "consonant"},
      {S{J, U}, "ж", H::neutral, "any", false, "any"},
  };
  v.voices = {
      {"-уул", S{GA, U, LA}, S{GA, UE, LA}, "any"},
      {"-гд", S{GA, DA}, S{GA, DA}, "consonant"},
  };
  v.attached = {
      {S{CHA, A}, H::masculine},
      {S{CHA, E}, H::feminine},
      {S{MA, I}, H::neutral},
  };
  return v;
}

inline std::shared_ptr<const Glosses> glossesOf(const std::vector<pack::GlossedWord>& words) {
  return Glosses::open(ByteBuffer::take(pack::packGlosses(words)));
}

inline std::shared_ptr<SpellCheck> checker(const DictionaryBuilder& b, VerbEndings endings = endingsTable(),
                                           std::shared_ptr<const Glosses> glosses = nullptr,
                                           const std::vector<Suffix>& suffixes = {}) {
  return std::make_shared<SpellCheck>(b.build(), suffixes, std::move(endings), std::move(glosses));
}

// Generated dictionary material: the words added (each once) and the verb roots whose
// citation forms are among them.
struct Material {
  std::vector<S> words;
  std::vector<S> roots;
  DictionaryBuilder builder;
  std::set<S> seen;

  // Adds a word of two scalars or more not added before, with a count drawn from `random`.
  template <typename Random>
  void add(S w, bool marked, Random& random) {
    if (w.size() < 2 || !seen.insert(w).second) return;
    builder.word(w, 1 + random() % 50, marked);
    words.push_back(std::move(w));
  }
  // Adds the citation form of a verb root (the root, QA, then U or UE drawn from
  // `random`), and the root when the form is new.
  template <typename Random>
  void addCitation(const S& root, Random& random) {
    if (root.size() < 2) return;
    S citation = root;
    citation.push_back(QA);
    citation.push_back(random() % 2 ? U : UE);
    const size_t before = words.size();
    add(citation, false, random);
    if (words.size() > before) roots.push_back(root);
  }
};

// The look-alike search as plain rounds: the head's own dictionary spelling when drawn
// the same, then up to three rounds of every swap drawn the same that `applies`, each
// new sequence read whole: the oracle of the look-alike search.
inline std::vector<std::string> lookAlikesByRounds(const SpellCheck& c, const S& head, const S& rest) {
  std::vector<std::string> results;
  std::unordered_set<std::string> held;
  auto add = [&](const S& spelling) {
    std::string text = SpellCheck::string(spelling + rest);
    if (held.insert(text).second) results.push_back(std::move(text));
  };
  const PackedDictionary& d = c.dictionary();
  if (!c.listed(head)) {
    if (auto at = d.walk(PackedDictionary::fold(head))) {
      if (auto n = d.node(*at); n && n->word) {
        const S f = d.spelled(*n->word);
        const S sp = PackedDictionary::keepingFirst(head, f).value_or(f);
        if (PackedDictionary::drawSame(head, SpellCheck::key(sp))) add(sp);
      }
    }
  }
  std::vector<S> frontier{head};
  std::set<S> seen{head};
  for (int round = 0; round < 3; ++round) {
    std::vector<S> next;
    for (const S& w : frontier) {
      for (int64_t n = 0; n < static_cast<int64_t>(w.size()); ++n) {
        for (const auto& swap : SpellCheck::swaps()) {
          if (!swap.same || !SpellCheck::applies(swap, w, n)) continue;
          S v = w;
          v[n] = swap.to;
          if (!seen.insert(v).second) continue;
          next.push_back(v);
          if (auto e = c.readWhole(v)) add(PackedDictionary::keepingFirst(head, e->spelling).value_or(e->spelling));
        }
      }
    }
    frontier = std::move(next);
  }
  return results;
}

}  // namespace kavor::spelltest

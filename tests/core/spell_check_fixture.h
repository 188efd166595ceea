#pragma once
// Shared pieces of the spell checker's tests: letter names, a small verb-ending table and
// a checker over a dictionary built in the test.
#include <memory>
#include <string>
#include <vector>

#include "core/spell_check.h"
#include "pack/glosses_writer.h"
#include "platform/byte_buffer.h"
#include "platform/text.h"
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

}  // namespace kavor::spelltest

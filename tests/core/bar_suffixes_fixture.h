#pragma once
// The suffix lists of the candidate bar's tests.
#include <vector>

#include "core/suffixes/suffix.h"

namespace kavor::bartest {

// Four case suffixes that all fit a stem like BARA, listed in the bar's category order.
inline const std::vector<Suffix>& caseSuffixes() {
  static const std::vector<Suffix> list = Suffix::parse(R"({"suffixes": [
    {"text": "\u1836\u1822\u1828", "category": "genitive", "harmony": "neutral", "after": "vowel", "autoJoin": true},
    {"text": "\u1836\u1822", "category": "accusative", "harmony": "neutral", "after": "vowel", "autoJoin": true},
    {"text": "\u1833\u1824", "category": "dative-locative", "harmony": "masculine", "after": "vowel-or-soft", "autoJoin": true},
    {"text": "\u1820\u1834\u1820", "category": "ablative", "harmony": "masculine", "after": "any", "autoJoin": true}
  ]})");
  return list;
}

// The same, then a plural and a reflexive that do not join by themselves.
inline const std::vector<Suffix>& caseAndOtherSuffixes() {
  static const std::vector<Suffix> list = [] {
    std::vector<Suffix> all = caseSuffixes();
    for (const Suffix& s : Suffix::parse(R"({"suffixes": [
      {"text": "\u1826\u1833", "category": "plural", "harmony": "neutral", "after": "any", "autoJoin": false},
      {"text": "\u182A\u1820\u1828", "category": "reflexive", "harmony": "masculine", "after": "any", "autoJoin": false}
    ]})"))
      all.push_back(s);
    return all;
  }();
  return list;
}

}  // namespace kavor::bartest

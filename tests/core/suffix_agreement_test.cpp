#include "core/suffixes/suffix_agreement.h"

#include <gtest/gtest.h>

#include "core/text/letters.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace letter;
using Reading = std::function<void(std::string_view, std::string&)>;

std::string t(const std::u32string& s) { return fromScalars(s); }

const std::string MVS = t({kMVS});
const std::string daU = t({kDA, kU});
const std::string daUE = t({kDA, kUE});
const std::string taUE = t({kTA, kUE});
const std::string baga = t({kBA, kA, kGA, kA});

// The dative-locative and genitive families, and the one of TA UE RA; CHA UE has a family
// but no record here.
const char* kSuffixFile = R"({"suffixes": [
  {"text": "\u1833\u1824", "category": "dative-locative", "harmony": "masculine", "after": "vowel-or-soft", "autoJoin": true},
  {"text": "\u1833\u1826", "category": "dative-locative", "harmony": "feminine", "after": "vowel-or-soft", "autoJoin": true},
  {"text": "\u1832\u1824", "category": "dative-locative", "harmony": "masculine", "after": "hard", "autoJoin": true},
  {"text": "\u1832\u1826", "category": "dative-locative", "harmony": "feminine", "after": "hard", "autoJoin": true},
  {"text": "\u1824\u1828", "category": "genitive", "harmony": "masculine", "after": "consonant-not-n", "autoJoin": true},
  {"text": "\u1826\u1828", "category": "genitive", "harmony": "feminine", "after": "consonant-not-n", "autoJoin": true},
  {"text": "\u1836\u1822\u1828", "category": "genitive", "harmony": "neutral", "after": "vowel", "autoJoin": true},
  {"text": "\u1833\u1824\u1837", "category": "terminative", "harmony": "masculine", "after": "vowel", "autoJoin": false},
  {"text": "\u1832\u1826\u1837", "category": "terminative", "harmony": "feminine", "after": "hard", "autoJoin": false}
]})";

const std::vector<Suffix>& suffixes() {
  static const std::vector<Suffix> list = Suffix::parse(kSuffixFile);
  return list;
}

std::shared_ptr<const PackedDictionary> dictionary() {
  static const auto d = DictionaryBuilder()
                            .word(baga, 50)
                            .word(t({kGA, kE, kRA}), 50)
                            .suffix(daU)
                            .suffix(daUE)
                            .suffix(t({kTA, kU}))
                            .suffix(taUE)
                            .suffix(t({kU, kNA}))
                            .suffix(t({kUE, kNA}))
                            .suffix(t({kYA, kI, kNA}))
                            .suffix(t({kCHA, kUE}))
                            .suffix(t({kGA, kE}))
                            .suffix(t({kDA, kU, kRA}))
                            .suffix(t({kTA, kUE, kRA}))
                            .build();
  return d;
}

std::optional<std::string> agreed(const std::string& before, bool joins = false, const Reading& standing = {},
                                  const PackedDictionary* d = nullptr) {
  auto e = WordFinish::agree(before, d ? *d : *dictionary(), false, joins, standing, suffixes());
  if (!e) return std::nullopt;
  return e->apply(before);
}

TEST(WordFinishAgree, GivesTheSuffixTheFormThatFitsItsStem) {
  struct Case {
    const char* name;
    std::string before;
    std::optional<std::string> after;
  };
  const std::string gaqa = t({kBA, kA, kQA});
  const Case cases[] = {
      {"masculine stem, vowel", "x " + baga + MVS + daUE, "x " + baga + MVS + daU},
      {"feminine stem, hard letter", "x " + t({kGA, kE, kRA}) + MVS + daU, "x " + t({kGA, kE, kRA}) + MVS + taUE},
      {"typed apart: changed in place, the space stays", "x " + baga + " " + daUE, "x " + baga + " " + daU},
      // The root G E R would take T A UE; the NA of the genitive before it takes D A UE.
      {"after an earlier suffix the touching letter counts", "x " + t({kGA, kE, kRA}) + MVS + t({kUE, kNA}) + MVS + taUE,
       "x " + t({kGA, kE, kRA}) + MVS + t({kUE, kNA}) + MVS + daUE},
      {"the typed form fits", "x " + baga + MVS + daU, std::nullopt},
      {"two forms fit", "x " + gaqa + MVS + daUE, std::nullopt},
      {"neutral stem", "x " + t({kBA, kA, kGA, kE}) + MVS + daU, std::nullopt},
      {"genitive after NA", "x " + t({kBA, kA, kGA, kA, kNA}) + MVS + t({kUE, kNA}), std::nullopt},
      {"genitive after LA", "x " + t({kBA, kA, kGA, kA, kLA}) + MVS + t({kUE, kNA}),
       "x " + t({kBA, kA, kGA, kA, kLA}) + MVS + t({kU, kNA})},
      {"ends in a space", "x " + baga + MVS + daUE + " ", std::nullopt},
      {"ends in a mark", "x " + baga + MVS + daUE + ",", std::nullopt},
      {"a suffix that is also a word, typed apart", "x " + baga + " " + t({kTA, kUE, kRA}), std::nullopt},
      {"the same joined", "x " + baga + MVS + t({kTA, kUE, kRA}), "x " + baga + MVS + t({kDA, kU, kRA})},
      {"family without a record", "x " + baga + MVS + t({kCHA, kUE}), std::nullopt},
      {"suffix without a family", "x " + baga + MVS + t({kGA, kE}), std::nullopt},
      {"stem without a letter", "x " + t({kFVS1}) + MVS + daUE, std::nullopt},
      {"no suffix", "x " + baga, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agreed(c.before), c.after) << c.name;
}

TEST(WordFinishAgree, AWordTheDictionaryKnowsAsTypedStays) {
  const auto d = DictionaryBuilder().word(baga + MVS + daUE, 5).suffix(daU).suffix(daUE).build();
  EXPECT_EQ(agreed("x " + baga + MVS + daUE, false, {}, d.get()), std::nullopt);
  // The same dictionary without that word changes it.
  const auto other = DictionaryBuilder().word(baga, 5).suffix(daU).suffix(daUE).build();
  EXPECT_EQ(agreed("x " + baga + MVS + daUE, false, {}, other.get()), "x " + baga + MVS + daU);
}

TEST(WordFinishAgree, OnlyTheLast64ScalarsCount) {
  // Feminine letters long before the window would make the whole stem neutral.
  std::u32string stem(10, kE);
  for (int i = 0; i < 16; ++i) stem += std::u32string{kBA, kA, kGA, kA};
  const std::string before = t(stem) + MVS + daUE;
  EXPECT_EQ(agreed(before), t(stem) + MVS + daU);
}

TEST(WordFinishAgree, ApartWordThatTheCorrectorChanges) {
  // The corrector reads B A G E as B A G A: the new form fits the reading; with joining it
  // will be joined onto the word anyway, without it the word as typed must take it too.
  const Reading bage = [](std::string_view s, std::string& out) {
    out = s == t({kBA, kA, kGA, kE}) ? baga : std::string(s);
  };
  const std::string typed = "x " + t({kBA, kA, kGA, kE}) + " " + daUE;
  EXPECT_EQ(agreed(typed, true, bage), "x " + t({kBA, kA, kGA, kE}) + " " + daU);
  EXPECT_EQ(agreed(typed, false, bage), std::nullopt);

  // B A G A L read as B A G A L A: D A U fits both (LA is soft).
  const std::string bagal = t({kBA, kA, kGA, kA, kLA});
  const Reading addA = [](std::string_view s, std::string& out) { out = std::string(s) + t({kA}); };
  EXPECT_EQ(agreed("x " + bagal + " " + daUE, false, addA), "x " + bagal + " " + daU);
  // B A G A D read as B A G A D A: the reading wants D A U, the typed word T A U.
  const std::string bagad = t({kBA, kA, kGA, kA, kDA});
  EXPECT_EQ(agreed("x " + bagad + " " + daUE, false, addA), std::nullopt);
  // Without a reading of its own the dictionary's is used (B A G A stays B A G A).
  EXPECT_EQ(agreed("x " + baga + " " + daUE, false), "x " + baga + " " + daU);
}

}  // namespace
}  // namespace kavor

/*
 * Runs the SuffixAssist functions on short texts spelled with letter constants and compares the
 * suggestions, tables and edits they return with exact values. The first tests pin the fixed
 * tables, and the later ones lean on them: suggestions follow the bar order, the fuse cases use
 * fusion rows, and the next-form cycles follow the selector lists. Functions that look at suffix
 * rows are handed the list as an argument, usually the one parsed in fixture(). An edit is a count
 * to remove from the end of the text plus a string to put there, so several tests also apply it
 * and check the resulting text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/text/letters.h"
#include "core/suffixes/stem.h"
#include "core/suffixes/suffix_assist.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

using namespace letter;

// A text written as its letters and marks.
std::string t(std::u32string scalars) { return fromScalars(scalars); }

// The separator that ties a suffix to its word. Rows in the suffix list hold bare letters, so an
// expected suggestion or join is this separator followed by the row's text.
const std::string MVS = t({kMVS});
// A masculine word ending in a vowel, and a feminine one ending in a hard consonant.
const std::string word = t({kBA, kA, kGA, kA});
// The E makes it feminine and the final RA counts as hard, so of the four dative-locative rows
// below only TA UE fits.
const std::string hardWord = t({kGA, kE, kRA});

// A small suffix list. The plural row comes first in the file so that the bar's
// category order shows; "particle" is a category the bar never lists.
const char* kSuffixFile = R"({"suffixes": [
  {"text": "\u1824\u1833", "category": "plural", "harmony": "masculine", "after": "vowel", "autoJoin": false},
  {"text": "\u1824\u1828", "category": "genitive", "harmony": "masculine", "after": "consonant-not-n", "autoJoin": true},
  {"text": "\u1826\u1828", "category": "genitive", "harmony": "feminine", "after": "consonant-not-n", "autoJoin": true},
  {"text": "\u1836\u1822\u1828", "category": "genitive", "harmony": "neutral", "after": "vowel", "autoJoin": true},
  {"text": "\u1822", "category": "accusative", "harmony": "neutral", "after": "consonant", "autoJoin": true},
  {"text": "\u1836\u1822", "category": "accusative", "harmony": "neutral", "after": "vowel", "autoJoin": true},
  {"text": "\u1833\u1824", "category": "dative-locative", "harmony": "masculine", "after": "vowel-or-soft", "autoJoin": true},
  {"text": "\u1832\u1824", "category": "dative-locative", "harmony": "masculine", "after": "hard", "autoJoin": true},
  {"text": "\u1833\u1826", "category": "dative-locative", "harmony": "feminine", "after": "vowel-or-soft", "autoJoin": true},
  {"text": "\u1832\u1826", "category": "dative-locative", "harmony": "feminine", "after": "hard", "autoJoin": true},
  {"text": "\u1820\u1834\u1820", "category": "ablative", "harmony": "masculine", "after": "any", "autoJoin": true},
  {"text": "\u1821\u1834\u1821", "category": "ablative", "harmony": "feminine", "after": "any", "autoJoin": true},
  {"text": "\u182A\u1820\u1837", "category": "instrumental", "harmony": "masculine", "after": "vowel", "autoJoin": true},
  {"text": "\u1822\u1836\u1820\u1837", "category": "instrumental", "harmony": "masculine", "after": "consonant", "autoJoin": false},
  {"text": "\u182F\u1820", "category": "particle", "harmony": "masculine", "after": "any", "autoJoin": true}
]})";

// Parsed once, on the first call, and then shared by the tests through a const reference. A test
// that needs a different list copies it first, as the shuffling test does.
const std::vector<Suffix>& fixture() {
  static const std::vector<Suffix> list = Suffix::parse(kSuffixFile);
  return list;
}

TEST(SuffixAssist, FormsTable) {
  // Each entry holds two selector lists: first the one for a letter that starts a word, then the
  // one for a letter inside it. A, for instance, has 1, 2, 3 at the start and 1, 2 inside, which
  // is what the next-form cycles further down step through.
  const auto& forms = SuffixAssist::forms();
  EXPECT_EQ(forms.size(), 16u);
  using F = SuffixAssist::SelectorForms;
  EXPECT_EQ(forms.at(kA), (F{{1, 2, 3}, {1, 2}}));
  EXPECT_EQ(forms.at(kO), (F{{}, {1, 2}}));
  EXPECT_EQ(forms.at(kOE), (F{{}, {1, 2, 3}}));
  EXPECT_EQ(forms.at(kUE), (F{{1, 2}, {1, 2, 3}}));
  EXPECT_EQ(forms.at(kQA), (F{{2, 3}, {2, 3}}));
  EXPECT_EQ(forms.at(kGA), (F{{2, 3}, {1, 2, 3}}));
  EXPECT_EQ(forms.at(kJA), (F{{1}, {}}));
  EXPECT_EQ(forms.at(kYA), (F{{1, 2}, {1, 3}}));
  EXPECT_EQ(forms.at(kWA), (F{{}, {1}}));
  // A letter with no selectors has no entry, rather than one with two empty lists. nextForm relies
  // on the same distinction when it returns nothing for a text ending in BA.
  EXPECT_EQ(forms.count(kBA), 0u);
  EXPECT_EQ(forms.count(kEE), 0u);
}

TEST(SuffixAssist, FusionsTable) {
  const auto& rows = SuffixAssist::fusions();
  ASSERT_EQ(rows.size(), 8u);
  // The row number is printed on failure because all calls share these three lines. The texts are
  // compared without a separator: a row stores bare letters, and fuse looks for the separator
  // between first and second itself.
  auto check = [&](size_t i, std::u32string first, std::u32string second, std::u32string fused) {
    EXPECT_EQ(rows[i].first, t(first)) << i;
    EXPECT_EQ(rows[i].second, t(second)) << i;
    EXPECT_EQ(rows[i].fused, t(fused)) << i;
  };
  check(0, {kDA, kU}, {kBA, kA, kNA}, {kDA, kA, kGA, kA, kNA});
  check(3, {kTA, kUE}, {kBA, kE, kNA}, {kTA, kE, kGA, kE, kNA});
  check(5, {kE, kCHA, kE}, {kBA, kE, kNA}, {kE, kCHA, kE, kGA, kE, kNA});
  check(7, {kTA, kE, kI}, {kBA, kE, kNA}, {kTA, kE, kI, kGA, kE, kNA});
}

TEST(SuffixAssist, CategoryTables) {
  // The bar order is a vector, so its sequence is pinned as well as its members; suggestions come
  // out in this sequence. The set compared next has no order, so there only membership counts.
  EXPECT_EQ(SuffixAssist::barOrder(),
            (std::vector<std::string>{"genitive", "accusative", "dative-locative", "ablative", "instrumental",
                                      "comitative", "plural", "reflexive", "fused"}));
  EXPECT_EQ(SuffixAssist::notAfterN(), (std::unordered_set<std::string>{"genitive", "accusative"}));
  // These suffixes can also stand as words of their own. The agreement test relies on that for TA
  // UE RA, which stays as typed after a space but is changed when joined by the separator.
  EXPECT_EQ(SuffixAssist::alsoWords(), (std::vector<std::string>{t({kTA, kUE, kRA}), t({kDA, kU, kGA, kA, kRA})}));
}

TEST(SuffixAssist, FamiliesTable) {
  const auto& groups = SuffixAssist::families();
  // The position of a group is part of what is checked, so a group inserted in the middle shifts
  // the indices used below.
  ASSERT_EQ(groups.size(), 24u);
  EXPECT_EQ(groups[0], (std::vector<std::string>{t({kYA, kI, kNA}), t({kU, kNA}), t({kUE, kNA}), t({kU}), t({kUE})}));
  EXPECT_EQ(groups[5], (std::vector<std::string>{t({kBA, kA, kRA}), t({kBA, kE, kRA}), t({kI, kYA, kA, kRA}),
                                                 t({kI, kYA, kE, kRA})}));
  // A family text may contain the separator itself, here before the final A, so a separator inside
  // a suffix does not by itself mark where the suffix begins.
  EXPECT_EQ(groups[7], (std::vector<std::string>{t({kLA, kU, kGA, kMVS, kA}), t({kLA, kUE, kGA, kE})}));
  EXPECT_EQ(groups[10], (std::vector<std::string>{t({kNA, kU, kGA, kU, kDA}), t({kNA, kUE, kGA, kUE, kDA})}));
  EXPECT_EQ(groups[17], (std::vector<std::string>{t({kDA, kA, kQA, kI}), t({kDA, kE, kQA, kI})}));
  EXPECT_EQ(groups[22], (std::vector<std::string>{t({kA, kNA, kU}), t({kI, kNA, kUE})}));
  EXPECT_EQ(groups[23], (std::vector<std::string>{t({kYA, kU, kGA, kA, kNA}), t({kYA, kUE, kGA, kE, kNA})}));

  // Every text maps to its own group, and no text is in two groups.
  size_t texts = 0;
  // at() throws for a text that has no entry. The size comparison after the loop catches
  // duplicates: a text listed in two groups would add 2 to the sum but only one key to the map,
  // leaving the map smaller.
  for (const auto& group : groups) {
    texts += group.size();
    for (const auto& text : group) EXPECT_EQ(SuffixAssist::family().at(text), group);
  }
  EXPECT_EQ(SuffixAssist::family().size(), texts);
  EXPECT_EQ(SuffixAssist::family().count(t({kDA})), 0u);
}

TEST(SuffixAssist, SuggestionsFollowTheBarOrder) {
  const std::vector<std::string> afterVowel = {
      MVS + t({kYA, kI, kNA}), MVS + t({kYA, kI}), MVS + t({kDA, kU}),
      MVS + t({kA, kCHA, kA}), MVS + t({kBA, kA, kRA}), MVS + t({kU, kDA}),
  };
  // B A G A is masculine and ends in a vowel, so one row fits in each of six categories. The
  // plural U DA moves from first in the file to last here, and the particle LA A is left out
  // although it fits the word.
  EXPECT_EQ(SuffixAssist::suggestions(word + " ", fixture()), afterVowel);
  // The single space after the word is optional and changes nothing in the result.
  EXPECT_EQ(SuffixAssist::suggestions(word, fixture()), afterVowel);
  // No instrumental appears because both instrumental rows are masculine and G E R is feminine. A
  // category without a fitting row simply leaves no gap.
  const std::vector<std::string> afterHard = {MVS + t({kUE, kNA}), MVS + t({kI}), MVS + t({kTA, kUE}),
                                              MVS + t({kE, kCHA, kE})};
  EXPECT_EQ(SuffixAssist::suggestions(hardWord + " ", fixture()), afterHard);
}

TEST(SuffixAssist, SuggestionsAgreeWithAPlainReadingWhenTheListChanges) {
  // Lists that change between calls (order, categories, members) on one thread, some
  // with categories the bar never shows.
  std::mt19937 rng(9);
  const std::vector<std::string> categories = {"genitive", "accusative", "plural", "ablative", "fused", "other", ""};
  const std::vector<std::string> texts = {word, word + " ", hardWord + " ", t({kE, kNA}) + " ", "a "};
  for (int n = 0; n < 200; ++n) {
    // A fresh copy each round, so the shared fixture keeps its order. The new vector may occupy
    // the same memory as the last one, so an answer remembered by address alone would show up as a
    // mismatch.
    std::vector<Suffix> list = fixture();
    // The engine yields the same numbers on every run, but how std::shuffle uses them is left to
    // the standard library, so the lists of a given round can differ between platforms.
    std::shuffle(list.begin(), list.end(), rng);
    // The new length lies between 0 and the full 15 rows, so the list only ever shrinks and can
    // end up empty.
    list.resize(rng() % (list.size() + 1));
    for (auto& suffix : list)
      if (rng() % 3 == 0) suffix.category = categories[rng() % categories.size()];
    // The same list is asked twice, often with another text, so that anything kept from the first
    // call has to give the right answer for the second too.
    for (int repeat = 0; repeat < 2; ++repeat) {
      const std::string& text = texts[rng() % texts.size()];
      std::vector<std::string> plain;
      // The expected answer is worked out the slow way: categories in bar order outside, rows in
      // list order inside, so rows of one category keep their list order. Categories outside the
      // bar order, such as "other" and the empty one, are never reached, and a text without a
      // stem, such as "a ", expects an empty result.
      if (auto stem = Stem::before(text, true, Suffix::Harmony::feminine)) {
        for (const auto& category : SuffixAssist::barOrder())
          for (const auto& suffix : list)
            if (suffix.category == category && stem->admits(suffix)) plain.push_back(MVS + suffix.text);
      }
      EXPECT_EQ(SuffixAssist::suggestions(text, list), plain) << n;
    }
  }
}

TEST(SuffixAssist, SuggestionsNeedAWord) {
  // Only one space is passed over when looking for the word, so a second one already means that
  // there is no word to continue.
  EXPECT_TRUE(SuffixAssist::suggestions(word + "  ", fixture()).empty());
  EXPECT_TRUE(SuffixAssist::suggestions("abc ", fixture()).empty());
  EXPECT_TRUE(SuffixAssist::suggestions("", fixture()).empty());
  EXPECT_TRUE(SuffixAssist::suggestions(word + " ", {}).empty());
}

TEST(SuffixAssist, Fitting) {
  // "x" carries no separator, so it is not treated as a suffix and has to come through whatever
  // the word is.
  const std::vector<std::string> texts = {"x", MVS + t({kDA, kU}), MVS + t({kTA, kU}), MVS + t({kA}),
                                          MVS + t({kLA, kA})};
  // After a masculine vowel: DA U fits, TA U does not; A alone wants a consonant; LA A
  // is in the list and fits anything masculine.
  EXPECT_EQ(SuffixAssist::fitting(texts, word + " ", fixture()),
            (std::vector<std::string>{"x", MVS + t({kDA, kU}), MVS + t({kLA, kA})}));
  // A word whose only vowel is I: feminine for ordinary suffixes, neutral for A or E alone.
  const std::string iWord = t({kBA, kI, kCHA, kI, kGA});
  // The final GA is hard, so TA UE fits as the feminine form and the masculine DA U drops out. A
  // and E both stay, which could not happen if the word counted as feminine for them as well.
  EXPECT_EQ(SuffixAssist::fitting({MVS + t({kA}), MVS + t({kE}), MVS + t({kDA, kU}), MVS + t({kTA, kUE})}, iWord,
                                  fixture()),
            (std::vector<std::string>{MVS + t({kA}), MVS + t({kE}), MVS + t({kTA, kUE})}));
  // No word before the caret: nothing is filtered.
  EXPECT_EQ(SuffixAssist::fitting(texts, "abc", fixture()), texts);
}

TEST(SuffixAssist, Insertion) {
  const std::string suffix = MVS + t({kDA, kU});
  // The count 1 removes the space, so the separator takes its place directly after the word. The
  // space stays, with count 0, when no word stands before it or when the inserted text does not
  // begin with the separator.
  EXPECT_EQ(SuffixAssist::insertion(suffix, word + " "), TextEdit(1, suffix));
  EXPECT_EQ(SuffixAssist::insertion(suffix, word), TextEdit(0, suffix));
  EXPECT_EQ(SuffixAssist::insertion(suffix, "abc "), TextEdit(0, suffix));
  EXPECT_EQ(SuffixAssist::insertion(t({kDA, kU}), word + " "), TextEdit(0, t({kDA, kU})));
}

TEST(SuffixAssist, JoinWritesTheSuffixOntoItsWord) {
  // An empty function means that there is no reading, and the word is judged exactly as typed.
  const std::function<void(std::string_view, std::string&)> none;
  const std::string typed = word + " " + t({kDA, kU});
  auto edit = SuffixAssist::join(typed, false, none, fixture());
  ASSERT_TRUE(edit);
  // The 3 covers the space, DA and U. The suffix is removed and written again because the
  // separator has to go in where the space was, in front of it.
  EXPECT_EQ(*edit, TextEdit(3, MVS + t({kDA, kU})));
  EXPECT_EQ(edit->apply(typed), word + MVS + t({kDA, kU}));
  // A variant that does not fit the word is not joined (TA U after a vowel).
  EXPECT_EQ(SuffixAssist::join(word + " " + t({kTA, kU}), false, none, fixture()), std::nullopt);
  // After a hard consonant the feminine hard variant joins.
  EXPECT_EQ(SuffixAssist::join(hardWord + " " + t({kTA, kUE}), false, none, fixture()),
            TextEdit(3, MVS + t({kTA, kUE})));
}

TEST(SuffixAssist, JoinReadsBellyLetters) {
  const std::function<void(std::string_view, std::string&)> none;
  const std::string typed = word + " " + t({kDA, kO});
  // With belly reading on, a typed O may stand for U, and the edit writes the list's spelling, DA
  // U, not the typed DA O.
  EXPECT_EQ(SuffixAssist::join(typed, true, none, fixture()), TextEdit(3, MVS + t({kDA, kU})));
  EXPECT_EQ(SuffixAssist::join(typed, false, none, fixture()), std::nullopt);
  // Never the other way: a typed U does not stand for O.
  const std::vector<Suffix> withO = {{t({kDA, kO}), "x", Suffix::Harmony::masculine, Suffix::Condition::any, true}};
  // The list holds only DA O here. Were the two letters treated as equal, the typed DA U would
  // match that row and be rewritten.
  EXPECT_EQ(SuffixAssist::join(word + " " + t({kDA, kU}), true, none, withO), std::nullopt);
}

TEST(SuffixAssist, JoinOnlyWhenAWordStandsBeforeTheSpace) {
  const std::function<void(std::string_view, std::string&)> none;
  // In order: two spaces, a word in other letters, nothing before the space, no space at all, and
  // the suffix letters already written onto the word. Belly reading must not make a join out of
  // any of them.
  for (const std::string& before : {word + "  " + t({kDA, kU}), "abc " + t({kDA, kU}), " " + t({kDA, kU}),
                                    t({kDA, kU}), word + t({kDA, kU})}) {
    EXPECT_EQ(SuffixAssist::join(before, false, none, fixture()), std::nullopt) << before;
    EXPECT_EQ(SuffixAssist::join(before, true, none, fixture()), std::nullopt) << before;
  }
}

TEST(SuffixAssist, JoinSkipsSuffixesThatDoNotJoinByThemselves) {
  const std::function<void(std::string_view, std::string&)> none;
  // I YA A RA fits a masculine word ending in a consonant but is not joined automatically.
  const std::string typed = t({kBA, kA, kGA, kA, kRA}) + " " + t({kI, kYA, kA, kRA});
  // The matching row has autoJoin false, and that alone stops the join, since its harmony and
  // condition both fit B A G A RA.
  EXPECT_EQ(SuffixAssist::join(typed, false, none, fixture()), std::nullopt);
  EXPECT_EQ(SuffixAssist::join(word + " " + t({kDA, kU}), false, none, {}), std::nullopt);
}

TEST(SuffixAssist, JoinTakesTheFirstFittingRow) {
  const std::function<void(std::string_view, std::string&)> none;
  using H = Suffix::Harmony;
  using C = Suffix::Condition;
  // The same text twice: the feminine row does not fit, the second (neutral) one does.
  const std::vector<Suffix> list = {{t({kI}), "accusative", H::feminine, C::any, true},
                                    {t({kI}), "accusative", H::neutral, C::any, true}};
  // Both rows would give the same edit, so what this shows is that a row with the right text but
  // the wrong harmony does not end the search.
  EXPECT_EQ(SuffixAssist::join(word + " " + t({kI}), false, none, list), TextEdit(2, MVS + t({kI})));
}

TEST(SuffixAssist, JoinNeverJoinsAnEmptySuffix) {
  const std::function<void(std::string_view, std::string&)> none;
  // A text ending in a space has an empty piece after it, which equals this row's text, and a
  // neutral row with no condition fits the word. Without a check for emptiness the space would
  // turn into a bare separator.
  const std::vector<Suffix> list = {{"", "x", Suffix::Harmony::neutral, Suffix::Condition::any, true}};
  EXPECT_EQ(SuffixAssist::join(word + " ", false, none, list), std::nullopt);
  EXPECT_EQ(SuffixAssist::join(word + " ", true, none, list), std::nullopt);
}

TEST(SuffixAssist, JoinJudgesTheWordByTheReading) {
  std::string seen;
  const std::function<void(std::string_view, std::string&)> reading = [&](std::string_view base, std::string& out) {
    // The view is copied into a string because it owns nothing and may not outlive the call.
    seen = std::string(base);
    out = word;
  };
  const std::string typed = "abc " + t({kDA, kU});
  // "abc" alone admits no suffix; the join happens because the reading turns it into B A G A. The
  // reading serves only to judge the word: the edit still removes just the space, DA and U, and
  // leaves "abc" as typed.
  EXPECT_EQ(SuffixAssist::join(typed, false, reading, fixture()), TextEdit(3, MVS + t({kDA, kU})));
  EXPECT_EQ(seen, "abc");
}

TEST(SuffixAssist, Unjoin) {
  const std::string joined = MVS + t({kDA, kU});
  // The 4 covers the separator, DA, U and the trailing space. That last space is not put back: the
  // text becomes the word, a space and the bare suffix.
  EXPECT_EQ(SuffixAssist::unjoin(joined, " ", word + joined + " "), TextEdit(4, " " + t({kDA, kU})));
  EXPECT_EQ(SuffixAssist::unjoin(joined, "", word + joined), TextEdit(3, " " + t({kDA, kU})));
  // Nothing is undone unless the suffix begins with the separator and the text ends in exactly
  // that suffix plus the given tail. In the next line the tail is a space that the text lacks.
  EXPECT_EQ(SuffixAssist::unjoin(t({kDA, kU}), " ", word + t({kDA, kU}) + " "), std::nullopt);
  EXPECT_EQ(SuffixAssist::unjoin(joined, " ", word + joined), std::nullopt);
}

TEST(SuffixAssist, FuseRewritesTwoSuffixesIntoOne) {
  struct Case {
    std::u32string before;
    std::optional<TextEdit> expected;
    std::u32string after;
  };
  // The edit keeps the letters that the old and the fused text share at the front. In the first
  // case DA stays, so UE, the separator, BA, E and NA go (5); in the second the whole of A CHA A
  // stays and only the separator and BA A NA go (4).
  const std::vector<Case> cases = {
      {{kGA, kE, kRA, kDA, kUE, kMVS, kBA, kE, kNA}, TextEdit(5, t({kE, kGA, kE, kNA})),
       {kGA, kE, kRA, kDA, kE, kGA, kE, kNA}},
      {{kBA, kA, kGA, kA, kA, kCHA, kA, kMVS, kBA, kA, kNA}, TextEdit(4, t({kGA, kA, kNA})),
       {kBA, kA, kGA, kA, kA, kCHA, kA, kGA, kA, kNA}},
      {{kGA, kA, kRA, kTA, kA, kI, kMVS, kBA, kA, kNA}, TextEdit(4, t({kGA, kA, kNA})),
       {kGA, kA, kRA, kTA, kA, kI, kGA, kA, kNA}},
  };
  for (const auto& c : cases) {
    auto edit = SuffixAssist::fuse(t(c.before));
    EXPECT_EQ(edit, c.expected) << t(c.before);
    if (edit) {
      EXPECT_EQ(edit->apply(t(c.before)), t(c.after));
    }
  }
}

TEST(SuffixAssist, FuseNeedsTheFirstSuffixWrittenOntoAWord) {
  for (const std::u32string& before : std::vector<std::u32string>{
           {kGA, kE, kRA, kMVS, kDA, kUE, kMVS, kBA, kE, kNA},  // first suffix written apart
           {kDA, kUE, kMVS, kBA, kE, kNA},                      // nothing before the pattern
           {kSpace, kDA, kUE, kMVS, kBA, kE, kNA},              // a space before it
           {kGA, kE, kRA, kDA, kUE, kMVS, kBA, kA, kNA},        // no such row
           {kGA, kE, kRA, kDA, kUE, kBA, kE, kNA},              // second suffix not joined
       }) {
    // The first suffix must follow a letter directly, while the second must be tied on by the
    // separator. The fourth text differs from a fusing one only in the vowel of BA A NA, so the
    // two halves have to come from the same row.
    EXPECT_EQ(SuffixAssist::fuse(t(before)), std::nullopt) << t(before);
  }
}

// Presses the next-form key `presses` times and records the endings the text goes through.
std::vector<std::string> cycle(std::string text, bool bellies, int presses, size_t keep) {
  std::vector<std::string> seen;
  for (int i = 0; i < presses; ++i) {
    auto edit = SuffixAssist::nextForm(text, bellies, false);
    // Stopping early leaves the list shorter than expected, so the comparison in the caller fails.
    if (!edit) break;
    text = edit->apply(text);
    const std::u32string scalars = toScalars(text);
    // The guard matters for a text shorter than keep: a lone A has 1 scalar against a keep of 2,
    // and the unsigned difference would wrap to a huge offset that makes substr throw.
    seen.push_back(fromScalars(scalars.substr(scalars.size() > keep ? scalars.size() - keep : 0)));
  }
  return seen;
}

TEST(SuffixAssist, NextFormCyclesTheLastLetter) {
  // Inside a word, A goes apart, then through its inside selectors, then back to plain.
  EXPECT_EQ(cycle(t({kBA, kA}), false, 4, 2),
            (std::vector<std::string>{t({kMVS, kA}), t({kA, kFVS1}), t({kA, kFVS2}), t({kBA, kA})}));
  // A lone A at the start cycles its start selectors and is never written apart.
  EXPECT_EQ(cycle(t({kA}), false, 4, 2),
            (std::vector<std::string>{t({kA, kFVS1}), t({kA, kFVS2}), t({kA, kFVS3}), t({kA})}));
  EXPECT_EQ(cycle("x " + t({kA}), false, 1, 2), (std::vector<std::string>{t({kA, kFVS1})}));
  // With belly reading, a final U inside a word: O, U, O FVS1, O FVS2, U FVS1, U FVS2.
  EXPECT_EQ(cycle(t({kBA, kO}), true, 6, 2),
            (std::vector<std::string>{t({kBA, kU}), t({kO, kFVS1}), t({kO, kFVS2}), t({kU, kFVS1}), t({kU, kFVS2}),
                                      t({kBA, kO})}));
  // With belly reading O and U share one cycle, so plain U leads to the first selector of O.
  // Without it U stays within its own selectors.
  EXPECT_EQ(SuffixAssist::nextForm(t({kBA, kU}), true, false), TextEdit(1, t({kO, kFVS1})));
  EXPECT_EQ(SuffixAssist::nextForm(t({kBA, kU}), false, false), TextEdit(1, t({kU, kFVS1})));
}

TEST(SuffixAssist, NextFormEdges) {
  struct Case {
    const char* name;
    std::u32string before;
    bool bellies, kavoru;
    std::optional<TextEdit> expected;
  };
  // The count in an edit takes a letter and the selector after it as one. For A QA FVS1 the 1
  // removes QA together with FVS1, whereas a separator or a joint mark counts by itself, as in the
  // 2 for an apart E. The unlisted selector case rests on QA having only 2 and 3 inside a word:
  // FVS1 is not found, so the cycle goes on as if from the plain letter.
  const std::vector<Case> cases = {
      {"empty text", {}, false, false, std::nullopt},
      {"only a selector", {kFVS1}, false, false, std::nullopt},
      {"not a letter", {kA, kSpace}, false, false, std::nullopt},
      {"no forms, no belly pair", {kA, kBA}, true, false, std::nullopt},
      {"unlisted selector gives the second entry", {kA, kQA, kFVS1}, false, false, TextEdit(1, t({kQA, kFVS2}))},
      {"a letter after a space starts a word", {kA, kSpace, kGA}, false, false, TextEdit(1, t({kGA, kFVS2}))},
      {"a letter after the separator starts a word", {kA, kMVS, kGA}, false, false, TextEdit(1, t({kGA, kFVS2}))},
      {"inside, GA has selector 1", {kA, kGA}, false, false, TextEdit(1, t({kGA, kFVS1}))},
      {"apart E goes to selector 1", {kBA, kE, kMVS, kE}, false, false, TextEdit(2, t({kE, kFVS1}))},
      {"apart E at the very start", {kMVS, kE}, false, false, TextEdit(2, t({kE, kFVS1}))},
      {"the joint goes with the next form", {kA, kNA, kFVS1, kNirugu, kNA}, false, true,
       TextEdit(2, t({kNA, kFVS1}))},
      {"without the joint switch the mark stays", {kA, kNA, kFVS1, kNirugu, kNA}, false, false,
       TextEdit(1, t({kNA, kFVS1}))},
      {"last selector wraps to plain", {kA, kNA, kFVS2}, false, false, TextEdit(1, t({kNA}))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SuffixAssist::nextForm(t(c.before), c.bellies, c.kavoru), c.expected) << c.name;
  }
}

TEST(SuffixAssist, Kavoru) {
  struct Case {
    const char* name;
    std::u32string before;
    std::optional<TextEdit> expected;
  };
  // The edit leaves the first NA and its FVS1 alone and rewrites what follows with the joint mark
  // in front. In the first case NA and A go (2); with a separated A the separator makes it 3; with
  // a final FVS1 the selector belongs to NA and it is 1. A joiner or a selector in front of the
  // doubled N serves as well as a letter, but a separator, non-joiner or space does not. A text
  // that already has the mark is left alone, so repeating the call adds nothing.
  const std::vector<Case> cases = {
      {"NA FVS1 NA and a vowel", {kBA, kA, kNA, kFVS1, kNA, kA}, TextEdit(2, t({kNirugu, kNA, kA}))},
      {"ending in FVS1", {kA, kNA, kFVS1, kNA, kFVS1}, TextEdit(1, t({kNirugu, kNA, kFVS1}))},
      {"ending in a separated A", {kA, kNA, kFVS1, kNA, kMVS, kA}, TextEdit(3, t({kNirugu, kNA, kMVS, kA}))},
      {"after a joiner", {kZWJ, kNA, kFVS1, kNA, kE}, TextEdit(2, t({kNirugu, kNA, kE}))},
      {"after a selector", {kA, kFVS3, kNA, kFVS1, kNA, kE}, TextEdit(2, t({kNirugu, kNA, kE}))},
      {"separator in place of the letter", {kMVS, kNA, kFVS1, kNA, kA}, std::nullopt},
      {"non-joiner in place of the letter", {kZWNJ, kNA, kFVS1, kNA, kA}, std::nullopt},
      {"space in place of the letter", {kSpace, kNA, kFVS1, kNA, kA}, std::nullopt},
      {"nothing before the doubled N", {kNA, kFVS1, kNA, kA}, std::nullopt},
      {"first N without FVS1", {kA, kNA, kNA, kA}, std::nullopt},
      {"ending in a consonant", {kA, kNA, kFVS1, kNA, kGA}, std::nullopt},
      {"separated I is not an ending", {kA, kNA, kFVS1, kNA, kMVS, kI}, std::nullopt},
      {"already joined", {kA, kNA, kFVS1, kNirugu, kNA, kA}, std::nullopt},
      {"too short", {kA}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SuffixAssist::kavoru(t(c.before)), c.expected) << c.name;
  auto edit = SuffixAssist::kavoru(t({kBA, kA, kNA, kFVS1, kNA, kA}));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->apply(t({kBA, kA, kNA, kFVS1, kNA, kA})), t({kBA, kA, kNA, kFVS1, kNirugu, kNA, kA}));
}

TEST(SuffixAssist, Dots) {
  struct Case {
    std::u32string before;
    std::optional<TextEdit> expected;
  };
  const std::vector<Case> cases = {
      {{kBA, kA, kSHA, kI}, TextEdit(1, t({kFVS2, kI}))},
      {{kSHA, kI, kFVS1}, TextEdit(1, t({kFVS2, kI, kFVS1}))},
      {{kSHA, kFVS2, kI}, std::nullopt},
      {{kI}, std::nullopt},
      {{kFVS1}, std::nullopt},
      {{}, std::nullopt},
      {{kSHA, kMVS, kI}, std::nullopt},
      {{kSA, kI}, std::nullopt},
      {{kSHA, kI, kMVS}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SuffixAssist::dots(t(c.before)), c.expected) << t(c.before);
  auto edit = SuffixAssist::dots(t({kBA, kA, kSHA, kI}));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->apply(t({kBA, kA, kSHA, kI})), t({kBA, kA, kSHA, kFVS2, kI}));
}

TEST(SuffixAssist, Dotted) {
  // Unlike dots, this goes through the whole text and returns it, so both places are changed in
  // one call. A SHA that is followed by another SHA or ends the text stays plain, and one that
  // already carries FVS2 is not given a second, so a repeated call changes nothing.
  EXPECT_EQ(SuffixAssist::dotted(t({kSHA, kI, kBA, kSHA, kI})), t({kSHA, kFVS2, kI, kBA, kSHA, kFVS2, kI}));
  EXPECT_EQ(SuffixAssist::dotted(t({kSHA, kSHA, kI})), t({kSHA, kSHA, kFVS2, kI}));
  EXPECT_EQ(SuffixAssist::dotted(t({kSHA, kFVS2, kI})), t({kSHA, kFVS2, kI}));
  EXPECT_EQ(SuffixAssist::dotted(t({kSHA})), t({kSHA}));
  EXPECT_EQ(SuffixAssist::dotted(""), "");
}

TEST(SuffixAssist, StandsApart) {
  // The answer depends on the string the edit inserts, which may be empty when the edit only
  // removes.
  EXPECT_TRUE(SuffixAssist::standsApart(TextEdit(1, MVS + t({kA}))));
  EXPECT_FALSE(SuffixAssist::standsApart(TextEdit(1, t({kA, kFVS1}))));
  EXPECT_FALSE(SuffixAssist::standsApart(TextEdit(1, "")));
  // Spelled out as a code point, not through MVS, so the connector is checked independently of the
  // letter constants used in the rest of these tests.
  EXPECT_EQ(SuffixAssist::connector, "\u180E");
}

}  // namespace
}  // namespace kavor

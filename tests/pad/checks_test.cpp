// Marks from findings, their order, and the texts of spelling findings.
#include <gtest/gtest.h>

#include "core/spell_check_fixture.h"
#include "pad/checks.h"

namespace kavor {
namespace {

using namespace spelltest;

TEST(Checks, LintFindingsBecomeMarksOfTheirSeverity) {
  const std::vector<LintFinding> findings = {
      {"a", LintFinding::Severity::error, "one", {4, 2}, std::nullopt},
      {"b", LintFinding::Severity::warning, "two", {0, 1}, "x"},
      {"c", LintFinding::Severity::info, "three", {1, 0}, ""},
  };
  EXPECT_EQ(Checks::marks(findings), (std::vector<PadMark>{
                                         {{4, 2}, PadMark::Kind::error, "one", std::nullopt},
                                         {{0, 1}, PadMark::Kind::warning, "two", "x"},
                                         {{1, 0}, PadMark::Kind::info, "three", ""},
                                     }));
}

TEST(Checks, SpellingFindingsBecomeSpellingMarksWithoutMessage) {
  const std::vector<SpellFinding> findings = {{{3, 4}, "word", std::nullopt}, {{0, 2}, "wo", "fixed"}};
  EXPECT_EQ(Checks::marks(findings), (std::vector<PadMark>{
                                         {{3, 4}, PadMark::Kind::spelling, "", std::nullopt},
                                         {{0, 2}, PadMark::Kind::spelling, "", "fixed"},
                                     }));
}

TEST(Checks, SortedKeepsTheOrderOfMarksAtOneLocation) {
  const PadMark scriptShort{{5, 1}, PadMark::Kind::warning, "s", std::nullopt};
  const PadMark scriptLong{{5, 4}, PadMark::Kind::error, "l", std::nullopt};
  const PadMark spelling{{5, 4}, PadMark::Kind::spelling, "", std::nullopt};
  const PadMark first{{0, 9}, PadMark::Kind::info, "f", std::nullopt};
  const PadMark last{{9, 1}, PadMark::Kind::spelling, "", std::nullopt};
  EXPECT_EQ(Checks::sorted({last, scriptShort, scriptLong, spelling, first}),
            (std::vector<PadMark>{first, scriptShort, scriptLong, spelling, last}));
  EXPECT_TRUE(Checks::sorted({}).empty());
}

TEST(Checks, LabelOfASuggestion) {
  const struct {
    const char* name;
    SpellSuggestion suggestion;
    std::string label;
  } cases[] = {
      {"no glosses", {"w", {}, std::nullopt, false}, "w"},
      {"an ending but no glosses", {"w", {}, "-ba", false}, "w"},
      {"one gloss", {"w", {"далай"}, std::nullopt, true}, "w  далай"},
      {"two glosses and an ending", {"w", {"явах", "очих"}, "сан (өнгөрсөн)", false}, "w  явах, очих + -сан (өнгөрсөн)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Checks::label(c.suggestion), c.label);
  }
}

class ChecksDescribed : public ::testing::Test {
 protected:
  ChecksDescribed() {
    DictionaryBuilder b;
    b.word(S{DA, A, LA, A}, 10).word(S{TA, A, MA, A}, 5000);
    check_ = checker(b, endingsTable(),
                     glossesOf({{t({DA, A, LA, A}), {"далай"}}, {t({TA, A, MA, A}), {"там", "газар"}}}));
  }
  std::shared_ptr<SpellCheck> check_;
};

TEST_F(ChecksDescribed, TellsWhatIsWrongInEachLanguage) {
  const std::string typed = t({TA, A, LA, A});
  const auto suggestions = check_->suggestions(typed);
  ASSERT_EQ(suggestions.size(), 2u);
  ASSERT_EQ(suggestions[0].word, t({DA, A, LA, A}));
  for (auto language : Interface::allLanguages()) {
    SCOPED_TRACE(Interface::rawValue(language));
    const std::string lookAlike = Interface::string(Interface::Text::spellLookAlike, language);
    const std::string unknown = Interface::string(Interface::Text::spellUnknown, language);
    // With a fix a suggestion carries: its label; `suggesting` plays no part.
    for (bool suggesting : {true, false}) {
      EXPECT_EQ(Checks::described(typed, t({DA, A, LA, A}), *check_, language, suggesting),
                typed + " \u2014 " + lookAlike + ": " + t({DA, A, LA, A}) + "  далай");
    }
    // A fix that no suggestion carries: the fix alone.
    EXPECT_EQ(Checks::described(typed, t({B, A}), *check_, language, true),
              typed + " \u2014 " + lookAlike + ": " + t({B, A}));
    // Without a fix.
    EXPECT_EQ(Checks::described(typed, std::nullopt, *check_, language, false), typed + " \u2014 " + unknown);
    EXPECT_EQ(Checks::described(typed, std::nullopt, *check_, language, true),
              typed + " \u2014 " + unknown + ": " + t({DA, A, LA, A}) + "  далай; " + t({TA, A, MA, A}) +
                  "  там, газар");
  }
}

TEST_F(ChecksDescribed, AWordWithNoSuggestionSaysSo) {
  const std::string typed = t({SHA, SHA, SHA, SHA, SHA, SHA, SHA, SHA});
  ASSERT_TRUE(check_->suggestions(typed).empty());
  EXPECT_EQ(Checks::described(typed, std::nullopt, *check_, Interface::Language::fr, true),
            typed + " \u2014 " + Interface::string(Interface::Text::spellUnknown, Interface::Language::fr) + ". " +
                Interface::string(Interface::Text::spellNone, Interface::Language::fr));
}

}  // namespace
}  // namespace kavor

#include <gtest/gtest.h>

#include <random>

#include "core/text/letters.h"
#include "core/suffixes/suffix_assist.h"
#include "core/text/word_boundary.h"
#include "core/finishing/word_finisher.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"
#include "support/dictionary_builder.h"

namespace kavor {
namespace {

using namespace letter;
using Map = std::unordered_map<std::string, std::string>;

std::string t(const std::u32string& s) { return fromScalars(s); }

const std::string MVS = t({kMVS});
const std::string bolo = t({kBA, kO, kLA, kO});
const std::string bulu = t({kBA, kU, kLA, kU});
const std::string baga = t({kBA, kA, kGA, kA});
const std::string daU = t({kDA, kU});
const std::string daUE = t({kDA, kUE});
const std::string shaI = t({kSHA, kI});
const std::string shaDotI = t({kSHA, kFVS2, kI});

const char* kSuffixFile = R"({"suffixes": [
  {"text": "\u1833\u1824", "category": "dative-locative", "harmony": "masculine", "after": "vowel-or-soft", "autoJoin": true},
  {"text": "\u1833\u1826", "category": "dative-locative", "harmony": "feminine", "after": "vowel-or-soft", "autoJoin": true},
  {"text": "\u1832\u1824", "category": "dative-locative", "harmony": "masculine", "after": "hard", "autoJoin": true},
  {"text": "\u1832\u1826", "category": "dative-locative", "harmony": "feminine", "after": "hard", "autoJoin": true}
]})";

const std::vector<Suffix>& dative() {
  static const std::vector<Suffix> list = Suffix::parse(kSuffixFile);
  return list;
}

std::shared_ptr<const PackedDictionary> dictionary() {
  static const auto d = DictionaryBuilder().word(baga, 40).suffix(daU).suffix(daUE).build();
  return d;
}

// A finisher set up as the composer sets up its own.
std::unique_ptr<WordFinisher> composerFinisher(SpellingFix table = SpellingFix()) {
  auto f = std::make_unique<WordFinisher>(std::move(table), dictionary(), dative());
  f->joins = true;
  f->fixes = true;
  f->fuses = true;
  f->spaces = true;
  f->setAutocorrects(true);
  return f;
}

TEST(WordFinisherPickWord, AddsASpaceOnlyWhereOneBelongs) {
  auto f = composerFinisher();
  struct Case {
    std::string after;
    bool spaced;
  };
  const Case cases[] = {{"", true}, {"x", true}, {" x", false}, {",", false}, {")", false}};
  for (const auto& c : cases) {
    const std::string before = "x ";
    const TextEdit e = f->pickWord(shaI, before, c.after);
    EXPECT_EQ(e, TextEdit(0, shaDotI + (c.spaced ? " " : ""))) << c.after;
    EXPECT_EQ(f->holdsPickedSpace(e.apply(before)), c.spaced) << c.after;
  }
}

TEST(WordFinisherPickWord, AMarkAfterThePickedSpaceTakesItsPlace) {
  auto f = composerFinisher(SpellingFix(Map{{bolo, bulu}}));
  std::string text = "x " + f->pickWord(bolo, "x ", "").insert;
  EXPECT_TRUE(f->holdsPickedSpace(text));
  EXPECT_FALSE(f->holdsPickedSpace(text + "y"));
  EXPECT_FALSE(f->holdsPickedSpace(text.substr(0, text.size() - 1)));
  // The comma deletes the space and changes nothing else (the word is not corrected).
  EXPECT_EQ(f->finish(",", text, true), TextEdit(1, ""));
  EXPECT_FALSE(f->holdsPickedSpace(text));
  // A closing bracket does the same; a space does not, and finishes the word as usual.
  text = "x " + f->pickWord(bolo, "x ", "").insert;
  EXPECT_EQ(f->finish(")", text, true), TextEdit(1, ""));
  text = "x " + f->pickWord(bolo, "x ", "").insert;
  EXPECT_EQ(f->finish(" ", text, true), std::nullopt);  // ends in a space: nothing to finish
  // Once anything was typed after the pick the mark is an ordinary trigger.
  f->pickWord(bolo, "x ", "");
  EXPECT_EQ(f->finish(",", "x " + bolo + " " + bolo, true), TextEdit(4, bulu));
}

TEST(WordFinisherPickCompletion, ReplacesOnlyTheTypedTail) {
  auto f = composerFinisher(SpellingFix(Map{{bolo, bulu}}));
  const std::string completion = t({kBA, kO, kLA, kO, kRA});
  // The typed beginning of the completion: nothing deleted.
  EXPECT_EQ(f->pickCompletion(completion, bolo, "x " + bolo, ""), TextEdit(0, t({kRA}) + " "));
  EXPECT_EQ(f->pickCompletion(completion, bolo, "x " + bolo, ")"), TextEdit(0, t({kRA})));
  // Diverging after B: from there on.
  EXPECT_EQ(f->pickCompletion(completion, t({kBA, kU}), "x " + t({kBA, kU}), " "),
            TextEdit(1, t({kO, kLA, kO, kRA})));
  // The completion gets its dots.
  EXPECT_EQ(f->pickCompletion(shaI, t({kSHA}), "x " + t({kSHA}), " "), TextEdit(1, shaDotI));
}

TEST(WordFinisherPickCompletion, ASelectorAfterASpaceNeverTakesTheSpace) {
  auto f = composerFinisher();
  // The selector belongs to the space's character in the text; the typed text alone counts
  // it as one of its own.
  const std::string typed = t({kFVS2, kA});
  const std::string before = "x " + typed;
  const std::string completion = t({kA, kBA});
  ASSERT_EQ(characterCount(before), 3);  // "x", the space with its selector, A
  const TextEdit e = f->pickCompletion(completion, typed, before, "");
  EXPECT_EQ(e.apply(before), "x " + completion + " ");
  EXPECT_TRUE(f->holdsPickedSpace(e.apply(before)));
}

TEST(WordFinisherPickCompletion, UndoPutsBackTheTypedTextWithoutARefusal) {
  auto f = composerFinisher(SpellingFix(Map{{bolo, bulu}}));
  const std::string before = "x " + t({kBA, kO});
  const TextEdit e = f->pickCompletion(bolo, t({kBA, kO}), before, "");
  const std::string text = e.apply(before);
  EXPECT_EQ(text, "x " + bolo + " ");
  auto u = f->undo(text);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->apply(text), before);
  // No refusal: a finish at that very place runs.
  EXPECT_EQ(f->finish(" ", "x " + bolo, true), TextEdit(4, bulu));
}

// Over scripted texts, a completion's edit applied to the text gives the text without the
// typed beginning, then the completion with its dots, then the space when one belongs.
TEST(WordFinisherPickCompletion, EditGivesTheCompletedText) {
  auto f = composerFinisher();
  const std::vector<std::string> fragments{"x",  " ",           t({kFVS2}), t({kA}),         t({kBA}), shaI, MVS,
                                        ",", "e\u0301",     t({kZWJ}),  "\U0001F44D\U0001F3FD", t({kO}), t({kU})};
  const std::vector<std::string> afters{"", " ", ",", "x", ")"};
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::string head, typed, completion;
    for (size_t n = random() % 4; n > 0; --n) head += fragments[random() % fragments.size()];
    for (size_t n = random() % 4; n > 0; --n) typed += fragments[random() % fragments.size()];
    for (size_t n = 1 + random() % 4; n > 0; --n) completion += fragments[random() % fragments.size()];
    const std::string after = afters[random() % afters.size()];
    const std::string before = head + typed;
    const TextEdit e = f->pickCompletion(completion, typed, before, after);
    const std::string expected = head + SuffixAssist::dotted(completion) + (WordBoundary::spaces(after) ? " " : "");
    ASSERT_EQ(e.apply(before), expected) << round;
    EXPECT_EQ(f->holdsPickedSpace(expected), WordBoundary::spaces(after)) << round;
  }
}

TEST(WordFinisherPick, SuffixItems) {
  auto f = composerFinisher();
  f->spaces = false;
  // After a word and a space a joined suffix takes the place of the space.
  EXPECT_EQ(f->pick(MVS + daU, "x " + baga + " ", "", true), TextEdit(1, MVS + daU));
  // Not after a space that follows no word.
  EXPECT_EQ(f->pick(MVS + daU, "x ", "", true), TextEdit(0, MVS + daU));
  // A space or a newline item is put in as it is, with no word end.
  auto table = composerFinisher(SpellingFix(Map{{bolo, bulu}}));
  EXPECT_EQ(table->pick(" ", "x " + bolo, "", true), TextEdit(0, " "));
  EXPECT_EQ(table->pick("\n", "x " + bolo, "", true), TextEdit(0, "\n"));
  // A mark finishes the word first and follows it.
  const TextEdit e = table->pick(",", "x " + bolo, "", true);
  EXPECT_EQ(e.apply("x " + bolo), "x " + bulu + ",");
  // ... and the finish remembered its change.
  EXPECT_EQ(table->undo("x " + bulu + ","), TextEdit(5, bolo));
}

TEST(WordFinisherPick, WithSpacesTheWordIsFinishedWithoutAgreement) {
  auto f = composerFinisher();
  // The feminine form after a masculine word would be changed by agreement at a word end,
  // but a picked suffix is the user's choice.
  std::string before = "x " + baga;
  TextEdit e = f->pick(MVS + daUE, before, "", true);
  EXPECT_EQ(e.apply(before), "x " + baga + MVS + daUE + " ");
  EXPECT_TRUE(f->holdsPickedSpace(e.apply(before)));
  // The text after the caret needs no space: none is added, none remembered.
  e = f->pick(MVS + daUE, before, ")", true);
  EXPECT_EQ(e.apply(before), "x " + baga + MVS + daUE);
  EXPECT_FALSE(f->holdsPickedSpace(e.apply(before)));
  // An ordinary word end does agree.
  EXPECT_EQ(f->finish(" ", before + MVS + daUE, true)->apply(before + MVS + daUE), before + MVS + daU);

  // Joining, fusing and correcting still run after the pick: the table corrects the word.
  auto table = composerFinisher(SpellingFix(Map{{bolo + MVS + daU, bulu + MVS + daU}}));
  before = "x " + bolo;
  e = table->pick(MVS + daU, before, "", true);
  const std::string text = e.apply(before);
  EXPECT_EQ(text, "x " + bulu + MVS + daU + " ");
  // The finish recorded its change with the space as its trigger.
  EXPECT_EQ(table->undo(text)->apply(text), "x " + bolo + MVS + daU);
}

TEST(WordFinisherSeparate, DotsJointsAndTheirRefusal) {
  auto f = composerFinisher();
  const std::string doubled = "x " + t({kBA, kA, kNA, kFVS1, kNA, kA});
  const std::string joined = "x " + t({kBA, kA, kNA, kFVS1, kNirugu, kNA, kA});
  // Dots need no switch but `literal`.
  EXPECT_EQ(f->separate("x " + shaI, false), TextEdit(1, t({kFVS2, kI})));
  // The joint needs correcting.
  EXPECT_EQ(f->separate(doubled, false), std::nullopt);
  auto e = f->separate(doubled, true);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->apply(doubled), joined);
  // Undo takes the joint back and refuses it at that place, not a word finish.
  auto u = f->undo(joined);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->apply(joined), doubled);
  EXPECT_EQ(f->separate(doubled, true), std::nullopt);
  EXPECT_EQ(f->separate(doubled + shaI, true), TextEdit(1, t({kFVS2, kI})));  // dots still apply
  EXPECT_TRUE(f->separate("y" + doubled, true));                               // elsewhere it joins

  auto literal = composerFinisher();
  literal->literal = true;
  EXPECT_EQ(literal->separate("x " + shaI, true), std::nullopt);
  EXPECT_EQ(literal->separate(doubled, true), std::nullopt);
}

TEST(WordFinisherUnread, PutsBackTheUsersLookAlikeLetters) {
  struct Case {
    std::u32string typed, done;
    bool bellies;
    std::optional<std::u32string> other;
  };
  const Case cases[] = {
      // O/U and OE/UE put back; other changes stay.
      {{kBA, kO, kLA, kO}, {kBA, kU, kLA, kU}, false, std::u32string{kBA, kO, kLA, kO}},
      {{kGA, kUE, kRA}, {kGA, kOE, kRA, kA}, false, std::u32string{kGA, kUE, kRA, kA}},
      // NA+GA read as ANG walks on.
      {{kNA, kGA, kO}, {kANG, kU}, false, std::u32string{kANG, kO}},
      // NA against ANG without GA stops the whole walk.
      {{kNA, kO}, {kANG, kU}, false, std::nullopt},
      // A letter that differs otherwise stops the walk: later look-alikes stay.
      {{kBA, kA, kO}, {kBA, kE, kU}, false, std::nullopt},
      // With bellies only the belly letters count: O stands for U, not U for O.
      {{kBA, kO}, {kBA, kU}, true, std::u32string{kBA, kO}},
      {{kBA, kU}, {kBA, kO}, true, std::nullopt},
      // Only letters added: nothing to put back.
      {{kBA, kA}, {kBA, kA, kGA, kA}, false, std::nullopt},
      {{}, {kBA}, false, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto r = WordFinisher::unread(Undo{t(c.done), t(c.typed)}, c.bellies);
    std::optional<std::string> expected;
    if (c.other) expected = t(*c.other);
    EXPECT_EQ(r, expected) << i;
  }
}

TEST(WordFinisherUnread, EndsOnEveryInput) {
  const std::u32string letters{kNA, kGA, kANG, kO, kU, kOE, kUE, kA};
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    std::u32string typed, done;
    for (size_t n = random() % 9; n > 0; --n) typed.push_back(letters[random() % letters.size()]);
    for (size_t n = random() % 9; n > 0; --n) done.push_back(letters[random() % letters.size()]);
    const bool bellies = random() % 2 == 1;
    auto r = WordFinisher::unread(Undo{t(done), t(typed)}, bellies);
    if (!r) continue;
    // Only look-alike letters change, in place.
    const std::u32string other = toScalars(*r);
    ASSERT_EQ(other.size(), done.size());
    for (size_t i = 0; i < other.size(); ++i) {
      if (other[i] == done[i]) continue;
      ASSERT_TRUE(Letters::pair(other[i]) && Letters::pair(done[i]) && *Letters::pair(other[i]) == *Letters::pair(done[i]));
    }
  }
}

TEST(WordFinisherNextReading, NeedsTheChangeAtTheEnd) {
  auto f = composerFinisher(SpellingFix(Map{{bolo, bulu}}));
  const std::string before = "x " + bolo;
  auto e = f->finish(" ", before, true);
  ASSERT_TRUE(e);
  const std::string text = e->apply(before) + " ";
  EXPECT_EQ(f->nextReading(text + "y"), std::nullopt);
  auto r = f->nextReading(text);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->apply(text), "x " + bolo + " ");
  // After the swap the change to undo is the other reading.
  EXPECT_EQ(f->undo("x " + bolo + " "), TextEdit(5, bolo));
}

}  // namespace
}  // namespace kavor

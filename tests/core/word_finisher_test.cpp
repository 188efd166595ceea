#include "core/finishing/word_finisher.h"

#include <gtest/gtest.h>

#include <random>

#include "core/text/letters.h"
#include "core/suffixes/suffix_agreement.h"
#include "core/suffixes/suffix_assist.h"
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
const std::string bagaE = t({kBA, kA, kGA, kA, kE});  // BAGA with one letter too many
const std::string daU = t({kDA, kU});
const std::string daUE = t({kDA, kUE});

// The dative-locative family, joined automatically when typed apart.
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
  static const auto d = DictionaryBuilder()
                            .word(bulu, 40)
                            .word(t({kBA, kA, kGA, kA}), 40)
                            .word(t({kGA, kE, kRA}), 40)
                            .suffix(daU, 10)
                            .suffix(daUE, 10)
                            .suffix(t({kTA, kU}), 10)
                            .suffix(t({kTA, kUE}), 10)
                            .build();
  return d;
}

// Applies an edit, then types the trigger.
std::string typed(const std::optional<TextEdit>& edit, const std::string& before, const std::string& trigger) {
  return (edit ? edit->apply(before) : before) + trigger;
}

TEST(WordFinisher, UndoIsRefusedAtThatPlaceUntilTheWordChanges) {
  const std::string boloA = bolo + t({kA});
  const std::string buluA = bulu + t({kA});
  WordFinisher f(SpellingFix(Map{{bolo, bulu}, {boloA, buluA}}), nullptr, {});
  f.fixes = true;

  std::string text = "x " + bolo;
  auto e = f.finish(" ", text, true);
  text = typed(e, text, " ");
  EXPECT_EQ(text, "x " + bulu + " ");

  // One backspace takes back the change and the trigger.
  auto u = f.undo(text);
  ASSERT_TRUE(u);
  text = u->apply(text);
  EXPECT_EQ(text, "x " + bolo);

  // The same trigger at the same place leaves the word as typed, as often as it comes.
  EXPECT_EQ(f.finish(" ", text, true), std::nullopt);
  EXPECT_EQ(f.finish(".", text, true), std::nullopt);

  // One more letter: the place has changed and the correction applies again.
  text += t({kA});
  e = f.finish(" ", text, true);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->apply(text), "x " + buluA);
  // The refusal is gone for good: back at the undone place the word is corrected again.
  EXPECT_EQ(f.finish(" ", "x " + bolo, true), TextEdit(4, bulu));
}

TEST(WordFinisher, JoiningAtTheEndAndCorrectionAtTheStartAreOneEdit) {
  const std::string joinedTyped = bolo + MVS + daU;
  WordFinisher f(SpellingFix(Map{{joinedTyped, bulu + MVS + daU}}), nullptr, dative());
  f.joins = true;
  f.fixes = true;
  const std::string before = "x " + bolo + " " + daU;
  auto e = f.finish(" ", before, true);
  ASSERT_TRUE(e);
  // The table rewrites the whole word, so the one edit runs from the word's start to its
  // end, over the space that joining took out.
  EXPECT_EQ(*e, TextEdit(characterCount(bolo + " " + daU), bulu + MVS + daU));
  const std::string text = typed(e, before, " ");
  EXPECT_EQ(text, "x " + bulu + MVS + daU + " ");
  // Undo puts back exactly what was typed, space and all.
  auto u = f.undo(text);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->apply(text), before);
  // The stateless pipeline gives the same edit and change.
  const Correction c{SpellingFix(Map{{joinedTyped, bulu + MVS + daU}}), nullptr, false, false, false};
  auto w = WordFinish::finish(before, true, false, false, &c, dative());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->edit, *e);
  EXPECT_EQ(w->undo, (Undo{bulu + MVS + daU, bolo + " " + daU}));
}

TEST(WordFinisher, GatesStillForgetAndCheckTheRefusal) {
  WordFinisher f(SpellingFix(Map{{bolo, bulu}}), nullptr, dative());
  f.fixes = true;
  // A correcting finish to remember, then one that is gated off.
  const std::string before = "x " + bolo;
  ASSERT_TRUE(f.finish(" ", before, true));
  EXPECT_EQ(f.finish(" ", before, false), std::nullopt);  // correct false, joins off
  // The gated finish forgot the change: no undo.
  EXPECT_EQ(f.undo("x " + bulu + " "), std::nullopt);

  // All three settings off: nothing, even with correct.
  f.fixes = false;
  EXPECT_EQ(f.finish(" ", before, true), std::nullopt);

  // A gated finish still drops a refusal that no longer holds.
  f.fixes = true;
  auto e = f.finish(" ", before, true);
  ASSERT_TRUE(f.undo(typed(e, before, " ")));
  EXPECT_EQ(f.finish(" ", before, true), std::nullopt);  // refused
  EXPECT_EQ(f.finish(" ", before + "y", false), std::nullopt);  // elsewhere: drops it
  EXPECT_EQ(f.finish(" ", before, true), TextEdit(4, bulu));
}

TEST(WordFinisher, UndoNeedsTheChangeAndTheTriggerAtTheEnd) {
  WordFinisher f(SpellingFix(Map{{bolo, bulu}}), nullptr, {});
  f.fixes = true;
  const std::string before = "x " + bolo;
  auto e = f.finish(" ", before, true);
  // Something typed after the trigger: no undo, and the change is forgotten.
  EXPECT_EQ(f.undo(typed(e, before, " ") + "y"), std::nullopt);
  EXPECT_EQ(f.undo(typed(e, before, " ")), std::nullopt);
  // The text must end with the change followed by its own trigger.
  e = f.finish(",", before, true);
  EXPECT_EQ(f.undo(typed(e, before, ".")), std::nullopt);
  e = f.finish(",", before, true);
  EXPECT_EQ(f.undo(typed(e, before, ",")), TextEdit(5, bolo));
  // Without anything remembered there is nothing to undo.
  EXPECT_EQ(f.undo("x " + bulu + ","), std::nullopt);
}

TEST(WordFinisher, ForgetLayerChangedAndResetDropTheirParts) {
  WordFinisher f(SpellingFix(Map{{bolo, bulu}}), nullptr, {});
  f.fixes = true;
  const std::string before = "x " + bolo;
  const std::string after = "x " + bulu + " ";
  for (auto drop : {&WordFinisher::forget, &WordFinisher::layerChanged, &WordFinisher::reset}) {
    ASSERT_TRUE(f.finish(" ", before, true));
    (f.*drop)();
    EXPECT_EQ(f.undo(after), std::nullopt);
  }
  // reset drops a refusal; forget keeps it.
  ASSERT_TRUE(f.finish(" ", before, true));
  ASSERT_TRUE(f.undo(after));
  f.forget();
  EXPECT_EQ(f.finish(" ", before, true), std::nullopt);
  f.reset();
  EXPECT_TRUE(f.finish(" ", before, true));
}

TEST(WordFinisher, OtherReadingIsKeptUnlessTheTriggerIsANewline) {
  // The dictionary reads a typed B O L O as B O L U; the other reading puts the O back.
  WordFinisher f(SpellingFix(), dictionary(), {});
  f.fixes = true;
  const std::string before = "x " + bolo;
  auto e = f.finish(" ", before, true);
  ASSERT_TRUE(e);
  std::string text = typed(e, before, " ");
  EXPECT_EQ(text, "x " + t({kBA, kO, kLA, kU}) + " ");
  auto r = f.nextReading(text);
  ASSERT_TRUE(r);
  text = r->apply(text);
  EXPECT_EQ(text, "x " + bolo + " ");
  // Twice: back to the first reading.
  r = f.nextReading(text);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->apply(text), "x " + t({kBA, kO, kLA, kU}) + " ");

  e = f.finish("\n", before, true);
  ASSERT_TRUE(e);
  EXPECT_EQ(f.nextReading(typed(e, before, "\n")), std::nullopt);
}

TEST(WordFinisher, TheEditWrittenInPlaceIsTheEditFinishAnswers) {
  // Two finishers alike: one answers with new values, the other in the room it keeps. Each
  // word end is taken back or read the other way on both, and the cases are run twice,
  // so that the second round writes into room the first one left.
  WordFinisher f(SpellingFix(), dictionary(), dative());
  WordFinisher g(SpellingFix(), dictionary(), dative());
  for (WordFinisher* x : {&f, &g}) {
    x->fixes = true;
    x->joins = true;
  }
  const std::vector<std::string> befores = {
      "x " + bolo, bagaE, "x " + t({kBA, kA, kGA, kA}) + " " + daU, "x " + bulu, "x", "", bolo + " " + bolo,
  };
  for (int round = 0; round < 2; ++round) {
    for (const std::string& before : befores) {
      for (const std::string trigger : {" ", "\n", "."}) {
        SCOPED_TRACE(before + "|" + trigger);
        const std::optional<TextEdit> e = f.finish(trigger, before, true);
        const TextEdit* p = g.finishInPlace(trigger, before, true);
        ASSERT_EQ(e.has_value(), p != nullptr);
        if (!e) continue;
        EXPECT_EQ(*e, *p);
        std::string text = typed(e, before, trigger);
        const std::optional<TextEdit> r = f.nextReading(text);
        EXPECT_EQ(r, g.nextReading(text));
        if (r) text = r->apply(text);
        const std::optional<TextEdit> u = f.undo(text);
        EXPECT_EQ(u, g.undo(text));
        ASSERT_TRUE(u);
        EXPECT_EQ(u->apply(text), before);
        // The place is refused on both now; a reset forgets it.
        EXPECT_EQ(f.finish(trigger, before, true), std::nullopt);
        EXPECT_EQ(g.finishInPlace(trigger, before, true), nullptr);
        f.reset();
        g.reset();
      }
    }
  }
}

TEST(WordFinisher, AgreementRunsOnlyWithItsSwitches) {
  // B A G A + U+180E + D A UE: the feminine form after a masculine word.
  const std::string before = "x " + t({kBA, kA, kGA, kA}) + MVS + daUE;
  const std::string agreed = "x " + t({kBA, kA, kGA, kA}) + MVS + daU;
  struct Case {
    bool autocorrects, spaces, joins, bellies;
    bool agrees;
  };
  const Case cases[] = {
      {true, true, false, false, true},   {true, false, true, false, true}, {true, false, false, false, false},
      {false, true, true, false, false},  {true, true, true, true, false},
  };
  for (const auto& c : cases) {
    WordFinisher f(SpellingFix(), dictionary(), dative());
    f.fixes = true;
    f.setAutocorrects(c.autocorrects);
    f.spaces = c.spaces;
    f.joins = c.joins;
    f.setBellies(c.bellies);
    auto e = f.finish(" ", before, true);
    EXPECT_EQ(e ? e->apply(before) : before, c.agrees ? agreed : before)
        << c.autocorrects << c.spaces << c.joins << c.bellies;
  }
}

TEST(WordFinisher, SlipCorrectionComesFirstAndIsReported) {
  // B E G A is one letter off B A G A: the tap of the E lay halfway between the E key and
  // the A key.
  const std::string typedWord = t({kBA, kE, kGA, kA});
  const auto d = DictionaryBuilder()
                     .word(t({kBA, kA, kGA, kA}), 127)
                     .word(t({kGA, kE, kRA}), 1)  // so that E is in the alphabet
                     .letterWord(t({kBA, kA, kGA, kA}), 1000)
                     .letterWord(t({kGA, kE, kRA}), 1)
                     .build();
  WordFinisher f(SpellingFix(), d, {});
  f.fixes = true;
  f.setAutocorrects(true);
  auto tap = [](char32_t letter) { return LetterTap{letter, KeyOffsets{{letter, {0, 0}}}}; };
  std::vector<LetterTap> taps{tap(kBA), LetterTap{kE, KeyOffsets{{kE, {0.5, 0}}, {kA, {-0.5, 0}}}}, tap(kGA),
                              tap(kA)};
  auto e = f.finish(" ", "x " + typedWord, true, taps);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->apply("x " + typedWord), "x " + t({kBA, kA, kGA, kA}));
  ASSERT_TRUE(f.lastSlip());
  EXPECT_EQ(f.lastSlip()->meant, kA);
  EXPECT_EQ(f.lastSlip()->typed, kE);
  // Without taps nothing is slip-corrected, and the record is cleared.
  EXPECT_EQ(f.finish(" ", "x " + typedWord, true), std::nullopt);
  EXPECT_EQ(f.lastSlip(), std::nullopt);

  // A stem the user has finished three times is theirs.
  auto counts = std::make_shared<PersonalCounts>(std::nullopt);
  f.personal = counts;
  for (int i = 0; i < 2; ++i) counts->learn("x " + typedWord, *d);
  EXPECT_TRUE(f.finish(" ", "x " + typedWord, true, taps));
  counts->learn("x " + typedWord, *d);
  EXPECT_EQ(f.finish(" ", "x " + typedWord, true, taps), std::nullopt);
  EXPECT_EQ(f.lastSlip(), std::nullopt);
}

TEST(WordFinisher, UseSwapsTheDataAndKeepsTheState) {
  WordFinisher f(SpellingFix(), nullptr, {});
  f.fixes = true;
  EXPECT_EQ(f.finish(" ", bolo, true), std::nullopt);
  f.use(SpellingFix(Map{{bolo, bulu}}), nullptr, dative());
  EXPECT_EQ(f.suffixes(), dative());
  EXPECT_EQ(f.finish(" ", bolo, true), TextEdit(4, bulu));
  // The change made before the swap can still be undone after the next one.
  f.use(SpellingFix(), nullptr, {});
  EXPECT_EQ(f.undo(bulu + " "), TextEdit(5, bolo));
}

TEST(Refusal, KeepsTheLast64Units) {
  const std::string long1 = std::string(70, 'a') + bolo;
  const std::string long2 = std::string(80, 'b') + std::string(70, 'a') + bolo;
  const Refusal r(long1);
  EXPECT_EQ(static_cast<int64_t>(r.context.size()), Refusal::window);
  EXPECT_TRUE(r.holds(long2));  // differs only before the window
  EXPECT_FALSE(r.holds(long1 + "a"));
  EXPECT_FALSE(r.holds(long1.substr(0, long1.size() - 3)));
  const Refusal shortOne("ab");
  EXPECT_EQ(shortOne.context, u"ab");
  EXPECT_TRUE(shortOne.holds("ab"));
  EXPECT_FALSE(shortOne.holds("xab"));  // equal in number too
  // Counted in UTF-16 units: an emoji takes two.
  const Refusal emoji(std::string(70, 'a') + "\U0001F600");
  EXPECT_EQ(emoji.context.size(), 64u);
}

TEST(Undo, EditTakesTheChangeBackOnlyWhenItEndsTheText) {
  const Undo u{bulu, bolo};
  EXPECT_EQ(u.edit(" ", "x " + bulu + " "), TextEdit(5, bolo));
  EXPECT_EQ(u.edit(" ", "x " + bulu), std::nullopt);
  EXPECT_EQ(u.edit("", "x " + bulu), TextEdit(4, bolo));
  // The change must start on a character boundary of the text: here its first letter
  // would begin inside a character (after a combining mark's base).
  const Undo mark{"\u0301a", "b"};
  EXPECT_EQ(mark.edit("", "e\u0301a"), std::nullopt);
}

// The returned edit, applied to the text it was made for, gives the text the steps make
// one after another; undoing it after the trigger gives back exactly what was typed.
TEST(WordFinisher, EditEqualsTheStepsAppliedInTurn) {
  const auto d = dictionary();
  const SpellingFix table(Map{{bolo + MVS + daU, bulu + MVS + daU}, {bagaE, t({kBA, kA, kGA, kA})}});
  const std::vector<std::string> fragments{
      bolo,          bulu, t({kBA, kA, kGA, kA}), t({kGA, kE, kRA}), daU, daUE, t({kTA, kU}), t({kBA, kA, kNA}),
      MVS,           " ",  " ",                   "x",               ",", "\n", "e\u0301",    "\U0001F44D\U0001F3FD",
      t({kFVS2}),    t({kSHA, kI}), bagaE,        t({kZWJ}),         t({kNA, kFVS1, kNA, kA}),
  };
  // Word ends that some step changes.
  const std::string baga = t({kBA, kA, kGA, kA});
  const std::vector<std::string> tails{
      bolo,
      bolo + " " + daU,
      baga + " " + daU,
      baga + " " + daUE,
      baga + MVS + daUE,
      t({kGA, kE, kRA}) + MVS + daU,
      bagaE,
      baga + daU + MVS + t({kBA, kA, kNA}),
      bolo + MVS + daU,
      t({kBA, kA, kNA, kFVS1, kNA, kA}),
      t({kBA, kO, kLA, kO, kFVS2}),
  };
  const std::vector<std::string> triggers{" ", "\n", ",", "\u1803", ")"};
  std::mt19937 random(20240611);
  int edited = 0;
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  for (int round = 0; round < 1500; ++round) {
    std::string before;
    const size_t count = pick(4);
    for (size_t i = 0; i < count; ++i) before += fragments[pick(fragments.size())];
    before += pick(4) != 0 ? tails[pick(tails.size())] : fragments[pick(fragments.size())];
    const bool joins = pick(2) == 1, fixes = pick(2) == 1, fuses = pick(2) == 1, autocorrects = pick(2) == 1;
    const bool spaces = pick(2) == 1, mergesNg = pick(2) == 1, correct = pick(4) != 0;
    const std::string trigger = triggers[pick(triggers.size())];

    WordFinisher f(table, d, dative());
    f.joins = joins;
    f.fixes = fixes;
    f.fuses = fuses;
    f.spaces = spaces;
    f.setAutocorrects(autocorrects);
    f.setMergesNg(mergesNg);
    auto e = f.finish(trigger, before, correct);

    // The same steps by hand.
    const Correction c{table, d, autocorrects, false, mergesNg};
    const bool correcting = fixes && correct;
    std::function<void(std::string_view, std::string&)> reading;
    if (correcting)
      reading = [&c](std::string_view x, std::string& out) {
        auto fixed = c.fix(x);
        out = fixed ? fixed->apply(x) : std::string(x);
      };
    std::string text = before;
    bool changed = false;
    auto step = [&](const std::optional<TextEdit>& edit) {
      if (!edit) return;
      text = edit->apply(text);
      changed = true;
    };
    if (correcting && autocorrects && (joins || spaces)) step(WordFinish::agree(text, *d, mergesNg, joins, reading, dative()));
    if (joins) step(SuffixAssist::join(text, false, reading, dative()));
    if (fuses && correct) step(SuffixAssist::fuse(text));
    if (correcting) step(c.fix(text));

    ASSERT_EQ(e.has_value(), changed) << before;
    if (!e) continue;
    ++edited;
    ASSERT_EQ(e->apply(before), text) << before;
    const std::string after = text + trigger;
    auto u = f.undo(after);
    ASSERT_TRUE(u) << before;
    EXPECT_EQ(u->apply(after), before) << before;
  }
  // The scripted texts must reach the steps, or the property says nothing.
  EXPECT_GT(edited, 150);
}

}  // namespace
}  // namespace kavor

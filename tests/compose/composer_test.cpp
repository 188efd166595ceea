#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "compose/composer_support.h"
#include "support/dictionary_builder.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

using namespace kavor::testing;

const std::string kBar = BA + A + RA;
const std::string kBo = BA + O;
const std::string kGal = GA + A + LA;
const std::string kSar = SA + A + RA;

// Next words after kBar and at a sentence start, so that the bar has word cells.
std::shared_ptr<const PackedDictionary> smallDictionary() {
  static const auto dictionary = DictionaryBuilder()
                                     .word(kBar, 100)
                                     .word(kBo, 60)
                                     .word(kGal, 40)
                                     .word(kSar, 30)
                                     .word(BA + U + RA, 5)
                                     .bigram(kBar, kBo, 9)
                                     .bigram(kBar, kGal, 8)
                                     .bigram(kBar, kSar, 7)
                                     .sentenceStart(kBar, 9)
                                     .build();
  return dictionary;
}

KavorDataSet plainSet(int64_t version = 1) { return dataSet(version, nullptr); }

// ---- Typing and finishing words ----

TEST(Composer, TypesAndFinishesWordsInBothLayouts) {
  struct Case {
    KeyLayout layout;
    std::string keys;
    std::string picture;
  };
  const Case cases[] = {
      {KeyLayout::kavor, "bq", "[" + BA + O + "]|"},
      {KeyLayout::mns, "bo", "[" + BA + O + "]|"},
      {KeyLayout::kavor, "bq ", BA + O + " |"},
      {KeyLayout::mns, "bo ", BA + O + " |"},
      {KeyLayout::kavor, "bo ", BA + "\u1825 |"},
      {KeyLayout::mns, "fa", "[\u1829" + A + "]|"},
      {KeyLayout::kavor, "ba ba ", BA + A + " " + BA + A + " |"},
      // Space and Return after a word, and Return on its own.
      {KeyLayout::kavor, "ba\n", BA + A + "\n|"},
      {KeyLayout::kavor, "ba\n\n", BA + A + "\n\n|"},
  };
  for (const Case& c : cases) {
    Scene scene(plainSet(), "", c.layout);
    scene.keys(c.keys);
    EXPECT_EQ(scene.client.picture(), c.picture) << c.keys;
  }
}

TEST(Composer, HandlesSpaceAndReturnOnlyWhenItActs) {
  struct Case {
    std::string before;  // keys typed first
    uint16_t key;
    KeyState state;
    bool handled;
    std::vector<ComposerAction> actions;
    std::string picture;
  };
  const Case cases[] = {
      {"ba", code::space, {}, true, {ComposerAction::commit(BA + A + " ")}, BA + A + " |"},
      {"", code::space, {}, false, {}, " |"},
      {"ba ", code::ret, {}, false, {}, BA + A + " \n|"},
      // The word is committed, and the client still inserts the line break itself.
      {"ba", code::ret, {}, false, {ComposerAction::commit(BA + A)}, BA + A + "\n|"},
      {"", code::ret, {}, false, {}, "\n|"},
      // Shift-Return is not the composer's: the word ends.
      {"ba", code::ret, KeyState::shift, false, {ComposerAction::commit(BA + A)}, BA + A + "|"},
  };
  int row = 0;
  for (const Case& c : cases) {
    Scene scene(plainSet());
    scene.keys(c.before);
    const Outcome o = scene.key(c.key, c.state);
    EXPECT_EQ(o.handled, c.handled) << row;
    EXPECT_EQ(o.actions, c.actions) << row;
    EXPECT_EQ(scene.client.picture(), c.picture) << row;
    ++row;
  }
}

TEST(Composer, PunctuationAndOtherTextEndTheWord) {
  Scene scene(plainSet());
  scene.keys("ba");
  Outcome o = scene.keys(",");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::commit(BA + A + COMMA)});
  EXPECT_EQ(scene.client.picture(), BA + A + COMMA + "|");

  // A digit typed with Option is no word text: the word is committed, then the digit.
  scene.keys("ba");
  o = scene.key(code::one, KeyState::option);
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.actions, (std::vector<ComposerAction>{ComposerAction::commit(BA + A), ComposerAction::commit("1")}));
  EXPECT_TRUE(o.candidates.empty());
  EXPECT_EQ(scene.client.picture(), BA + A + COMMA + BA + A + "1|");
  EXPECT_FALSE(scene.composer.isComposing());

  // A layout key that writes nothing is swallowed.
  o = scene.shifted(code::a);
  EXPECT_TRUE(o.handled);
  EXPECT_TRUE(o.actions.empty());
}

TEST(Composer, DotsAnIAfterACommittedSha) {
  Scene scene(plainSet(), BA + A + SHA);
  const Outcome o = scene.keys("i");
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::mark(FVS2 + I)});
  // Typed together, the dots go between the two letters of the marked word.
  Scene together(plainSet());
  EXPECT_EQ(together.keys("xi").actions, std::vector<ComposerAction>{ComposerAction::mark(SHA + FVS2 + I)});
}

// ---- The full stop ----

TEST(Composer, SecondSpaceAfterAWordWritesAFullStop) {
  // Earlier text longer than the host's read window, so that the context is re-read from
  // a different start at the second Space.
  const std::string longText = std::string(299, 'x') + " ";
  struct Case {
    std::string text;
    bool handled;
    std::string picture;
  };
  const Case cases[] = {
      {"", true, BA + A + STOP + " |"},
      {longText, true, longText + BA + A + STOP + " |"},
  };
  for (const Case& c : cases) {
    Scene scene(plainSet(), c.text);
    scene.keys("ba ");
    const Outcome o = scene.keys(" ");
    EXPECT_EQ(o.handled, c.handled) << c.text.size();
    EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::commit(STOP + " ", " ")}) << c.text.size();
    EXPECT_EQ(scene.client.picture(), c.picture) << c.text.size();
  }
}

TEST(Composer, FullStopNeedsTheSwitchAnUnselectedTrustedTextAndTheSpaceJustTyped) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> between;  // after "ba " and before the second Space
    std::string picture;
  };
  const Case cases[] = {
      {"switch off", [](Scene& s) { s.composer.setFullStop(false); }, BA + A + "  |yz"},
      // The selection lies after the caret, so the text before it still ends in the space.
      {"selection", [](Scene& s) { s.client.select({3, 1}); }, BA + A + "  |z"},
      {"unreadable", [](Scene& s) { s.driver.setReportsText(false); }, BA + A + "  |yz"},
      {"a third space", [](Scene& s) { s.keys(" "); }, BA + A + STOP + "  |yz"},
  };
  for (const Case& c : cases) {
    Scene scene(plainSet());
    scene.client.setText("yz", 0);
    scene.keys("ba ");
    c.between(scene);
    const Outcome o = scene.keys(" ");
    EXPECT_FALSE(o.handled) << c.name;
    EXPECT_TRUE(o.actions.empty()) << c.name;
    EXPECT_EQ(scene.client.picture(), c.picture) << c.name;
  }
}

// ---- Hosts that do not report their text, plain typing ----

TEST(Composer, ComposesAndCommitsWithAnUnreadableHost) {
  Scene scene(dataSet(1, nullptr, {{BA + RA, kBar}}));
  scene.driver.setReportsText(false);
  // A fix inside the marked word rewrites nothing committed, so it still applies.
  Outcome o = scene.keys("br ");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(scene.client.picture(), kBar + " |");
  EXPECT_FALSE(scene.composer.verified());
  o = scene.keys(" ");
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(scene.composer.context(), kBar + "  ");
  // Delete is the client's; the composer's unverified copy follows it.
  o = scene.keys("<");
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(scene.composer.context(), kBar + " ");
  EXPECT_EQ(scene.client.picture(), kBar + " |");
  // Committed text is never rewritten: the next-form key does nothing.
  o = scene.keys("'");
  EXPECT_TRUE(o.handled);
  EXPECT_TRUE(o.actions.empty());
}

TEST(Composer, PlainTypingCommitsEveryKeyAndLetsTheRestPass) {
  Scene scene(plainSet());
  scene.keys("ba");
  scene.composer.setPlain(true);
  Outcome o = scene.keys("e");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.actions, (std::vector<ComposerAction>{ComposerAction::commit(BA + A), ComposerAction::commit(E)}));
  o = scene.keys("'");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::commit(FVS1)});
  for (uint16_t k : {code::space, code::ret, code::del, code::tab, code::escape, code::left}) {
    o = scene.key(k);
    EXPECT_FALSE(o.handled) << k;
    EXPECT_TRUE(o.actions.empty()) << k;
    EXPECT_TRUE(o.candidates.empty()) << k;
  }
  EXPECT_EQ(scene.client.text(), BA + A + E + FVS1 + " \t");  // Delete took the line break
}

// ---- Data sets ----

TEST(Composer, TakesANewDataSetOnlyBetweenWords) {
  const KavorDataSet first = dataSet(1, nullptr, {{BA + RA, kBar}});
  const KavorDataSet second = dataSet(2, nullptr, {{BA + RA, BA + U + RA}});
  Scene scene(first);
  EXPECT_EQ(scene.composer.dataVersion(), 1);
  scene.keys("b");
  EXPECT_TRUE(scene.composer.use(first));  // the same version, even while composing
  EXPECT_FALSE(scene.composer.use(second));
  scene.keys("r ");
  EXPECT_EQ(scene.client.text(), kBar + " ");
  EXPECT_TRUE(scene.composer.use(second));
  EXPECT_EQ(scene.composer.dataVersion(), 2);
  scene.keys("br ");
  EXPECT_EQ(scene.client.text(), kBar + " " + BA + U + RA + " ");
}

// ---- Learning ----

TEST(Composer, SavesThePersonalFileOnceMoreThan24WordsAreLearned) {
  TempHome home;
  const auto file = home.path() / "personal.txt";
  Scene scene(dataSet(1, smallDictionary()), "", file);
  scene.composer.setSuggests(false);
  for (int i = 0; i < 24; ++i) scene.keys("bar ");
  EXPECT_EQ(scene.personal.unsaved(), 24);
  EXPECT_TRUE(scene.personal.dirty());
  scene.keys("bar ");
  // The 25th learn saves: the store is clean at once, the file written in the background.
  EXPECT_EQ(scene.personal.unsaved(), 0);
  EXPECT_FALSE(scene.personal.dirty());
  scene.personal.save();  // waits for the write
  PersonalCounts again(file);
  ASSERT_EQ(again.topWords(1).size(), 1u);
  EXPECT_EQ(again.topWords(1)[0].second.count, 25);
}

TEST(Composer, LearnsFinishedWordsButNotEndedOnes) {
  struct Case {
    std::string keys;
    bool learns;
    bool counted;
  };
  const Case cases[] = {
      {"bar ", true, true}, {"bar,", true, true}, {"bar\n", true, true},
      {"bar~", true, false},  // Escape ends the word without learning it
      {"bar ", false, false},
  };
  for (const Case& c : cases) {
    Scene scene(dataSet(1, smallDictionary()));
    scene.composer.setLearns(c.learns);
    scene.composer.setSuggests(false);
    scene.keys(c.keys);
    EXPECT_EQ(scene.personal.topWords(5).size(), c.counted ? 1u : 0u) << c.keys;
    EXPECT_EQ(scene.composer.learned() != nullptr, c.counted) << c.keys;
  }
}

// ---- The bar: highlight, preview, Escape ----

TEST(Composer, HighlightMovesAndWraps) {
  struct Case {
    std::vector<ComposerKey> keys;
    std::optional<int> highlighted;
  };
  const Case cases[] = {
      {{ComposerKey::tab(false)}, 0},
      {{ComposerKey::tab(true)}, 2},
      {{ComposerKey::tab(true), ComposerKey::tab(false)}, 0},
      {{ComposerKey::tab(false), ComposerKey::up()}, 2},
      {{ComposerKey::tab(false), ComposerKey::right(), ComposerKey::down()}, 2},
      {{ComposerKey::tab(false), ComposerKey::left(), ComposerKey::left()}, 1},
  };
  for (const Case& c : cases) {
    Scene scene(dataSet(1, smallDictionary()));
    scene.keys("bar ");
    ASSERT_EQ(scene.driver.panel().texts, (std::vector<std::string>{kBo, kGal, kSar}));
    Outcome o;
    for (const ComposerKey& k : c.keys) o = scene.driver.press(scene.composer, k);
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(o.highlighted, c.highlighted);
    // The highlighted cell is shown as marked text.
    EXPECT_EQ(scene.client.markedText(), scene.driver.panel().texts[static_cast<size_t>(*c.highlighted)]);
  }
}

TEST(Composer, PreviewIsMarkedOnceAndReplacedByTyping) {
  Scene scene(dataSet(1, smallDictionary()));
  scene.keys("bar ");
  Outcome o = scene.keys("\t");
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::mark(kBo)});
  o = scene.keys("\t");
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::mark(kGal)});
  // A letter ends the preview: its own mark replaces it.
  o = scene.keys("e");
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::mark(E)});
  EXPECT_EQ(scene.client.picture(), kBar + " [" + E + "]|");

  // Delete while a preview is shown only removes the preview.
  Scene other(dataSet(1, smallDictionary()));
  other.keys("bar \t");
  o = other.keys("<");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::mark("")});
  EXPECT_EQ(other.client.picture(), kBar + " |");
}

TEST(Composer, ArrowsAndTabWithoutABarEndTheWord) {
  struct Case {
    std::string keys;
    uint16_t key;
    std::string picture;
  };
  const Case cases[] = {
      {"ba", code::tab, BA + A + "\t|"},
      {"ba", code::down, BA + A + "|"},
      {"", code::left, "|"},
  };
  for (const Case& c : cases) {
    Scene scene(plainSet());
    scene.composer.setSuggests(false);
    scene.keys(c.keys);
    const Outcome o = scene.key(c.key);
    EXPECT_FALSE(o.handled) << c.key;
    EXPECT_EQ(scene.client.picture(), c.picture) << c.key;
    EXPECT_EQ(scene.composer.context(), "") << c.key;
  }
}

TEST(Composer, EscapeDismissesTheBarUntilWordTextIsTyped) {
  Scene scene(dataSet(1, smallDictionary()));
  scene.keys("bar ");
  Outcome o = scene.keys("~");
  EXPECT_TRUE(o.handled);
  EXPECT_TRUE(o.candidates.empty());
  EXPECT_TRUE(scene.composer.dismissed());
  // Picks are refused while dismissed.
  o = scene.pick(0);
  EXPECT_TRUE(o.handled);
  EXPECT_TRUE(o.actions.empty());
  // Punctuation gives no bar either; word text brings it back.
  o = scene.keys(",");
  EXPECT_TRUE(o.candidates.empty());
  o = scene.keys("b");
  EXPECT_FALSE(scene.composer.dismissed());
  // A second Escape with a bar shown dismisses; a third ends the word.
  scene.keys("~");
  o = scene.keys("~");
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(scene.client.picture(), kBar + " " + COMMA + BA + "|");
}

// ---- Picks ----

TEST(Composer, PickedWordGetsASpaceThatASpaceOrAMarkTakesBack) {
  Scene scene(dataSet(1, smallDictionary()));
  scene.keys("bar ");
  Outcome o = scene.pick(1);
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::commit(kGal + " ")});
  EXPECT_EQ(scene.client.picture(), kBar + " " + kGal + " |");
  // The Space right after the pick is swallowed.
  o = scene.keys(" ");
  EXPECT_TRUE(o.handled);
  EXPECT_TRUE(o.actions.empty());
  EXPECT_EQ(scene.client.picture(), kBar + " " + kGal + " |");
  // A finishing mark takes the place of the picked space.
  o = scene.keys(",");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(scene.client.picture(), kBar + " " + kGal + COMMA + "|");
}

TEST(Composer, PicksACompletionAndRefusesCellsThatDoNotExist) {
  Scene scene(dataSet(1, smallDictionary()));
  scene.keys("ga");
  const std::vector<std::string>& texts = scene.driver.panel().texts;
  const auto at = std::find(texts.begin(), texts.end(), kGal);
  ASSERT_NE(at, texts.end());
  const int index = static_cast<int>(at - texts.begin());
  for (int bad : {-1, Composer::shown, static_cast<int>(texts.size())}) {
    const Outcome refused = scene.pick(bad);
    EXPECT_TRUE(refused.handled) << bad;
    EXPECT_TRUE(refused.actions.empty()) << bad;
  }
  const Outcome o = scene.pick(index);
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(scene.client.picture(), kGal + " |");
  EXPECT_FALSE(scene.composer.isComposing());
  EXPECT_EQ(scene.personal.topWords(5).size(), 1u);
}

TEST(Composer, PicksASuffixOntoTheMarkedWord) {
  const std::string du = DA + U;
  Scene scene(dataSet(1, smallDictionary(), {},
                      {Suffix{du, "dative-locative", Suffix::Harmony::neutral, Suffix::Condition::any, false}}));
  scene.keys("bar");
  const std::vector<std::string>& texts = scene.driver.panel().texts;
  const auto at = std::find(texts.begin(), texts.end(), MVS + du);
  ASSERT_NE(at, texts.end());
  scene.pick(static_cast<int>(at - texts.begin()));
  EXPECT_EQ(scene.client.picture(), kBar + MVS + du + " |");
}

// ---- Held words ----

TEST(Composer, HeldWordsKeepTheLastWordMarked) {
  Scene scene(plainSet());
  scene.composer.setHoldsWords(true);
  Outcome o = scene.keys("ba ");
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::mark(BA + A + " ")});
  EXPECT_EQ(scene.client.picture(), "[" + BA + A + " ]|");
  o = scene.keys("bo");
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::mark(BA + A + " " + BA + "\u1825")});
  o = scene.keys(" ");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.actions, (std::vector<ComposerAction>{ComposerAction::commit(BA + A + " "),
                                                    ComposerAction::mark(BA + "\u1825 ")}));
  EXPECT_EQ(scene.client.picture(), BA + A + " [" + BA + "\u1825 ]|");
  // Escape (not handled) commits what is held.
  o = scene.keys("~");
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::commit(BA + "\u1825 ")});
  EXPECT_EQ(scene.client.picture(), BA + A + " " + BA + "\u1825 |");
  EXPECT_FALSE(scene.composer.isComposing());
}

TEST(Composer, HeldWordsFullStopRewritesOnlyTheHeldText) {
  Scene scene(plainSet(), "x");
  scene.composer.setHoldsWords(true);
  scene.keys("ba ");
  const Outcome o = scene.keys(" ");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(scene.client.text(), "x" + BA + A + STOP + " ");
  EXPECT_EQ(scene.client.markedText() + scene.composer.marked(), scene.composer.held());
  scene.driver.commitAll(scene.composer);
  EXPECT_EQ(scene.client.picture(), "x" + BA + A + STOP + " |");
}

TEST(Composer, EndsInWordAndSpace) {
  struct Case {
    std::string text;
    bool ends;
    std::string last;
  };
  const Case cases[] = {
      {A + " ", true, A + " "},
      {"x " + BA + FVS2 + A + " ", true, BA + FVS2 + A + " "},
      {MVS + " ", false, ""},
      {A + "  ", false, ""},
      {A, false, ""},
      {"", false, ""},
      {" ", false, ""},
      {A + COMMA + " ", false, ""},
      // Only the last 65 scalars count.
      {std::string(A) + [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += MVS;
         return s;
       }() + " ",
       false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Composer::endsInWordAndSpace(c.text), c.ends) << c.text;
    EXPECT_EQ(Composer::lastWordAndSpace(c.text), c.last) << c.text;
  }
}

// ---- Committing everything, discarding, the context ----

TEST(Composer, CommitAllAndDiscard) {
  Scene scene(plainSet());
  EXPECT_TRUE(scene.composer.commitAll().empty());
  scene.keys("ba");
  EXPECT_EQ(scene.composer.commitAll(), std::vector<ComposerAction>{ComposerAction::commit(BA + A)});
  EXPECT_FALSE(scene.composer.isComposing());
  scene.keys("ba");
  scene.composer.discard();
  EXPECT_FALSE(scene.composer.isComposing());
  EXPECT_EQ(scene.composer.context(), "");
}

TEST(Composer, CutsALongContext) {
  Scene scene(plainSet());
  scene.driver.setReportsText(false);
  scene.composer.setSuggests(false);
  for (int i = 0; i < 1024; ++i) scene.key(code::one, KeyState::option);
  EXPECT_EQ(scene.composer.context().size(), 1024u);
  scene.key(code::one, KeyState::option);
  EXPECT_EQ(scene.composer.context().size(), 256u);
}

// ---- Delete ----

TEST(Composer, DeleteTakesBackAnAutomaticChangeAndTheLearnedWord) {
  Scene scene(dataSet(1, smallDictionary(), {{BA + RA, kBar}}));
  scene.keys("br ");
  ASSERT_EQ(scene.client.text(), kBar + " ");
  ASSERT_EQ(scene.personal.topWords(5).size(), 1u);
  const Outcome o = scene.keys("<");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(scene.client.picture(), BA + RA + "|");
  EXPECT_TRUE(scene.personal.topWords(5).empty());
  EXPECT_FALSE(scene.composer.learned());
  // The next Delete is the client's own.
  EXPECT_FALSE(scene.keys("<").handled);
  EXPECT_EQ(scene.client.picture(), BA + "|");
}

TEST(Composer, DeleteWithNothingMarkedUnlearnsAndLeavesTheCharacterToTheClient) {
  Scene scene(dataSet(1, smallDictionary()));
  scene.composer.setSuggests(false);
  scene.keys("bar ");
  ASSERT_EQ(scene.personal.topWords(5).size(), 1u);
  const Outcome o = scene.keys("<");
  EXPECT_FALSE(o.handled);
  EXPECT_TRUE(o.actions.empty());
  EXPECT_TRUE(scene.personal.topWords(5).empty());
  EXPECT_EQ(scene.client.picture(), kBar + "|");
  // A verified copy is left for the next read to replace.
  EXPECT_EQ(scene.composer.context(), kBar + " ");
}

TEST(Composer, DeleteInAMarkedWord) {
  struct Case {
    std::string text;  // the client's text first
    std::string keys;
    std::string marked;
    bool handled;
    std::string picture;
  };
  const Case cases[] = {
      {"", "xi<", SHA, true, "[" + SHA + "]|"},
      {"", "a<", "", true, "|"},
      {"", "bar<", BA + A, true, "[" + BA + A + "]|"},
      // A letter set apart by the next-form key goes with its separator.
      {"", "ba'<", BA, true, "[" + BA + "]|"},
      // Typed with the separator key, the separator stays.
      {"", "b-a<", BA + MVS, true, "[" + BA + MVS + "]|"},
      // The I dotted after a committed SHA takes the dots with it.
      {SHA, "i<", "", true, SHA + "|"},
  };
  for (const Case& c : cases) {
    Scene scene(plainSet(), c.text);
    scene.keys(c.keys.substr(0, c.keys.size() - 1));
    const Outcome o = scene.keys("<");
    EXPECT_EQ(scene.composer.marked(), c.marked) << c.keys;
    EXPECT_EQ(o.handled, c.handled) << c.keys;
    EXPECT_EQ(scene.client.picture(), c.picture) << c.keys;
  }
  // A selector typed alone belongs to the committed letter before it: the marked text goes
  // and the client deletes the rest of that character.
  Scene scene(plainSet(), BA);
  scene.shifted(code::quote);
  ASSERT_EQ(scene.composer.marked(), FVS2);
  const Outcome o = scene.keys("<");
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::mark("")});
  EXPECT_EQ(scene.client.picture(), "|");
}

TEST(Composer, DeleteAfterASuffixSetApartTakesTheSeparatorToo) {
  Scene scene(plainSet(), BA + A);
  Outcome o = scene.keys("'");
  EXPECT_EQ(o.actions, std::vector<ComposerAction>{ComposerAction::commit(MVS + A, A)});
  EXPECT_EQ(scene.client.picture(), BA + MVS + A + "|");
  o = scene.keys("<");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(scene.client.picture(), BA + "|");
}

// ---- The next form ----

TEST(Composer, NextFormCyclesTheLastLetter) {
  struct Case {
    std::string text;
    std::string keys;
    std::string picture;
  };
  const Case cases[] = {
      {"", "ba'", "[" + BA + MVS + A + "]|"},
      {"", "ba''", "[" + BA + A + FVS1 + "]|"},
      {"", "ba'''", "[" + BA + A + FVS2 + "]|"},
      {"", "ba''''", "[" + BA + A + "]|"},
      {"", "a'", "[" + A + FVS1 + "]|"},
      {"", "b'", "[" + BA + "]|"},
      // Committed text before the caret.
      {BA + A, "'", BA + MVS + A + "|"},
      {BA + A, "''", BA + A + FVS1 + "|"},
  };
  for (const Case& c : cases) {
    Scene scene(plainSet(), c.text);
    const Outcome o = scene.keys(c.keys);
    EXPECT_TRUE(o.handled) << c.keys;
    EXPECT_EQ(scene.client.picture(), c.picture) << c.text << c.keys;
  }
}

TEST(Composer, NextFormDoesNothingOverASelection) {
  Scene scene(plainSet(), BA + A);
  scene.client.select({0, 1});
  const Outcome o = scene.keys("'");
  EXPECT_TRUE(o.handled);
  EXPECT_TRUE(o.actions.empty());
  EXPECT_EQ(scene.client.text(), BA + A);
}

TEST(Composer, NextFormSwitchesAFinishedWordToItsOtherReadingAndRelearnsIt) {
  // The table reads a typed O as U; the other reading puts the O back.
  Scene scene(dataSet(1, smallDictionary(), {{BA + O + RA, BA + U + RA}}));
  scene.composer.setSuggests(false);
  scene.keys("bqr ");
  ASSERT_EQ(scene.client.text(), BA + U + RA + " ");
  ASSERT_TRUE(scene.composer.learned());
  const std::string firstKey = scene.composer.learned()->word;
  Outcome o = scene.keys("'");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(scene.client.picture(), BA + O + RA + " |");
  ASSERT_TRUE(scene.composer.learned());
  const std::string secondKey = scene.composer.learned()->word;
  EXPECT_FALSE(scene.personal.word(firstKey).has_value() && firstKey != secondKey);
  ASSERT_TRUE(scene.personal.word(secondKey));
  EXPECT_EQ(scene.personal.word(secondKey)->count, 1);
  // Once more switches back, unlearning the second reading once.
  scene.keys("'");
  EXPECT_EQ(scene.client.picture(), BA + U + RA + " |");
  ASSERT_TRUE(scene.personal.word(firstKey));
  EXPECT_EQ(scene.personal.word(firstKey)->count, 1);
  int64_t total = 0;
  for (const auto& [key, word] : scene.personal.topWords(10)) total += word.count;
  EXPECT_EQ(total, 1);
}

}  // namespace
}  // namespace kavor

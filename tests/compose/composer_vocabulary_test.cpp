/*
 * Checks the value types that sit between key events and a text client. Key codes with modifier
 * state and a layout become a ComposerKey, a ComposerAction becomes the list of ClientCalls that
 * carries it out, and an Outcome bundles actions, candidates and a highlight. Most checks are
 * table rows run in a loop. For actions, a small fake client supplies the marked range and the
 * selection and logs each read, so a row fixes both the resulting calls and which ranges were
 * asked for, in order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "compose/composer_vocabulary.h"

namespace kavor {

// GoogleTest finds this printer by argument-dependent lookup, so it stands in kavor rather than in
// the unnamed namespace below. It is inline because it therefore has external linkage.
inline void PrintTo(const ClientCall& call, std::ostream* os) {
  *os << (call.kind == ClientCall::Kind::mark ? "mark(" : "insert(") << call.text;
  // The range is printed as location+length, so a replacement of three units at 7 shows as ",
  // 7+3". A call without a range prints nothing here, which keeps it distinct from one with an
  // empty range.
  if (call.replacing) *os << ", " << call.replacing->location << "+" << call.replacing->length;
  *os << ")";
}

// Prints text and back whatever the kind is, so two keys of the same kind that differ in one of
// them can be told apart in a failure message.
inline void PrintTo(const ComposerKey& key, std::ostream* os) {
  *os << "key " << static_cast<int>(key.kind) << " '" << key.text << "' back " << key.back;
}

namespace {

const KeyState kNone, kShift = KeyState::shift, kCaps = KeyState::capsLock,
                      kOption = KeyState::option;

TEST(ComposerKey, FromKeyCodes) {
  struct Case {
    uint16_t code;
    KeyState state;
    KeyLayout::Value layout;
    ComposerKey key;
  };
  const auto kavor = KeyLayout::kavor, mns = KeyLayout::mns;
  // Caps Lock changes no result here: Return with it is still enter, and Tab with Shift and Caps
  // Lock still goes back. Shift matters per key: it turns Return and the arrows into other, but
  // leaves Space, Delete and Escape as they are. Option makes Space other, yet with code 18 it
  // gives the text "1". Code 39 depends on the layout: next form in kavor, the text U+180B in mns.
  const Case cases[] = {
      {39, kNone, kavor, ComposerKey::nextForm()},
      {39, kCaps, kavor, ComposerKey::nextForm()},
      {39, kNone, mns, ComposerKey::makeText("\u180B")},
      {0, kNone, kavor, ComposerKey::makeText("\u1820")},
      {0, kShift, kavor, ComposerKey::makeText("")},  // the layout's key, writing nothing
      {18, kOption, kavor, ComposerKey::makeText("1")},
      {36, kNone, kavor, ComposerKey::enter()},
      {36, kCaps, kavor, ComposerKey::enter()},
      {36, kShift, kavor, ComposerKey::other()},
      {36, kOption, kavor, ComposerKey::other()},
      {76, kNone, mns, ComposerKey::enter()},
      {76, kShift, mns, ComposerKey::other()},
      {48, kNone, kavor, ComposerKey::tab(false)},
      {48, kShift, kavor, ComposerKey::tab(true)},
      {48, {KeyState::shift, KeyState::capsLock}, mns, ComposerKey::tab(true)},
      {49, kNone, kavor, ComposerKey::space()},
      {49, kShift, kavor, ComposerKey::space()},
      {49, kOption, kavor, ComposerKey::other()},
      {49, KeyState::control, kavor, ComposerKey::other()},
      {51, kNone, kavor, ComposerKey::deleteKey()},
      {51, kShift, mns, ComposerKey::deleteKey()},
      {51, KeyState::command, kavor, ComposerKey::other()},
      {53, kShift, kavor, ComposerKey::escape()},
      {123, kNone, kavor, ComposerKey::left()},
      {124, kNone, kavor, ComposerKey::right()},
      {125, kCaps, kavor, ComposerKey::down()},
      {126, kNone, mns, ComposerKey::up()},
      {123, kShift, kavor, ComposerKey::other()},
      {124, kShift, kavor, ComposerKey::other()},
      {125, kShift, kavor, ComposerKey::other()},
      {126, kShift, kavor, ComposerKey::other()},
      {0, KeyState::command, kavor, ComposerKey::other()},
      {117, kNone, kavor, ComposerKey::other()},  // forward delete
      {94, kNone, kavor, ComposerKey::other()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComposerKey::forKey(c.code, c.state, c.layout), c.key)
        << "key " << c.code << " state " << c.state.rawValue;
  }
}

TEST(ComposerKey, Equality) {
  EXPECT_EQ(ComposerKey::makeText("a"), ComposerKey::makeText("a"));
  EXPECT_NE(ComposerKey::makeText("a"), ComposerKey::makeText("b"));
  // A layout key that writes nothing must stay distinct from a key that is not the composer's, so
  // the kind has to take part in equality even when both texts are empty.
  EXPECT_NE(ComposerKey::makeText(""), ComposerKey::other());
  EXPECT_NE(ComposerKey::tab(true), ComposerKey::tab(false));
  EXPECT_EQ(ComposerKey::tab(true), ComposerKey::tab(true));
  EXPECT_NE(ComposerKey::space(), ComposerKey::enter());
}

// A client whose marked range and selection are read through recorded callbacks.
struct Client {
  Utf16Range markedRange;
  Utf16Range selection;
  // Grows by one entry per callback run, in call order; a range that was never asked for leaves no
  // entry.
  std::vector<std::string> reads;

  // Passes the ranges as callbacks instead of values, so that the action decides whether to read
  // them at all. The lambdas capture this, so the client has to outlive their use.
  std::vector<ClientCall> apply(const ComposerAction& action, const std::string& markedText) {
    return action.calls(
        markedText,
        [this] {
          reads.push_back("marked");
          return markedRange;
        },
        [this] {
          reads.push_back("selected");
          return selection;
        });
  }
};

TEST(ComposerAction, CallsWithUtf16Ranges) {
  // A default range stands for "the client does not know", as opposed to an empty range at a real
  // location such as {10, 0}.
  const Utf16Range none;
  // Large enough that adding a small number passes notFound: a selection {5, big} would end at
  // notFound + 4. Such rows expect a plain insert with no range.
  const int64_t big = Utf16Range::notFound - 1;
  // "𝐀" is one scalar and two UTF-16 units; U+1820 U+180B is one character of two units.
  const std::string astral = "a\U0001D400";                   // 3 units
  const std::string letters = "\u1820\u180B\u1821";            // 3 units, 2 characters
  const std::string markedLetters = "\u182E\u180C";            // 2 units, 1 character
  struct Case {
    const char* name;
    ComposerAction action;
    std::string markedText;
    Utf16Range markedRange, selection;
    std::vector<ClientCall> calls;
    std::vector<std::string> reads;
  };
  // With nothing marked, the replaced text ends where the selection starts: caret 10 minus the 3
  // units of "abc" gives location 7, and a selection of 4 stretches the length to 7. With "mm"
  // marked at {10, 2}, "mm" is inserted first and then 7+5 covers "abc" and "mm" together. If the
  // marked range is unknown or empty, its start comes from the selection, 12 - 2 = 10. When the
  // start would fall below zero or no range is known, a single insert without a range remains.
  const Case cases[] = {
      {"mark", ComposerAction::mark("\u1820"), "xy", none, none, {ClientCall::mark("\u1820")}, {}},
      {"mark empty", ComposerAction::mark(""), "", none, none, {ClientCall::mark("")}, {}},
      {"empty commit, nothing marked", ComposerAction::commit(""), "", none, none, {}, {}},
      {"empty commit removes marked text", ComposerAction::commit(""), "ab", none, none,
       {ClientCall::insert("")}, {}},
      {"plain commit", ComposerAction::commit("ab"), "", none, none, {ClientCall::insert("ab")}, {}},
      {"replace before caret", ComposerAction::commit("xy", "abc"), "", none, {10, 0},
       {ClientCall::insert("xy", Utf16Range(7, 3))}, {"selected"}},
      {"replace with selection", ComposerAction::commit("xy", "abc"), "", none, {10, 4},
       {ClientCall::insert("xy", Utf16Range(7, 7))}, {"selected"}},
      {"caret too near the start", ComposerAction::commit("xy", "abc"), "", none, {2, 0},
       {ClientCall::insert("xy")}, {"selected"}},
      {"caret exactly after", ComposerAction::commit("xy", "abc"), "", none, {3, 0},
       {ClientCall::insert("xy", Utf16Range(0, 3))}, {"selected"}},
      {"no selection", ComposerAction::commit("xy", "abc"), "", none, none,
       {ClientCall::insert("xy")}, {"selected"}},
      {"negative selection", ComposerAction::commit("xy", "abc"), "", none, {-1, 0},
       {ClientCall::insert("xy")}, {"selected"}},
      {"selection end overflows", ComposerAction::commit("xy", "abc"), "", none, {5, big},
       {ClientCall::insert("xy")}, {"selected"}},
      {"replace astral", ComposerAction::commit("\U0001D401", astral), "", none, {10, 0},
       {ClientCall::insert("\U0001D401", Utf16Range(7, 3))}, {"selected"}},
      {"replace letters with selectors", ComposerAction::commit("\u1820", letters), "", none,
       {4, 0}, {ClientCall::insert("\u1820", Utf16Range(1, 3))}, {"selected"}},
      {"marked range", ComposerAction::commit("xy", "abc"), "mm", {10, 2}, {12, 0},
       {ClientCall::insert("mm"), ClientCall::insert("xy", Utf16Range(7, 5))}, {"marked"}},
      {"marked taken from selection", ComposerAction::commit("xy", "abc"), "mm", none, {12, 0},
       {ClientCall::insert("mm"), ClientCall::insert("xy", Utf16Range(7, 5))},
       {"marked", "selected"}},
      {"empty marked range", ComposerAction::commit("xy", "abc"), "mm", {10, 0}, {12, 0},
       {ClientCall::insert("mm"), ClientCall::insert("xy", Utf16Range(7, 5))},
       {"marked", "selected"}},
      {"marked too near the start", ComposerAction::commit("xy", "abc"), "mm", {2, 2}, none,
       {ClientCall::insert("xy")}, {"marked"}},
      {"marked from selection too near", ComposerAction::commit("xy", "abc"), "mm", none, {4, 0},
       {ClientCall::insert("xy")}, {"marked", "selected"}},
      {"marked, nothing known", ComposerAction::commit("xy", "abc"), "mm", none, none,
       {ClientCall::insert("xy")}, {"marked", "selected"}},
      {"marked selection end overflows", ComposerAction::commit("xy", "abc"), "mm", none,
       {big, 5}, {ClientCall::insert("xy")}, {"marked", "selected"}},
      {"marked letters and astral", ComposerAction::commit("\u1820", astral), markedLetters,
       {20, 2}, none,
       {ClientCall::insert(markedLetters), ClientCall::insert("\u1820", Utf16Range(17, 5))},
       {"marked"}},
      {"marked letters from selection", ComposerAction::commit("x", letters), markedLetters,
       none, {5, 0},
       {ClientCall::insert(markedLetters), ClientCall::insert("x", Utf16Range(0, 5))},
       {"marked", "selected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client per row keeps the read log from carrying over into the next one.
    Client client{c.markedRange, c.selection, {}};
    // Has to run before the next check, since this call is what fills the log.
    EXPECT_EQ(client.apply(c.action, c.markedText), c.calls);
    EXPECT_EQ(client.reads, c.reads);
  }
}

TEST(Outcome, DefaultsAndCandidates) {
  Outcome outcome;
  outcome.actions = {ComposerAction::mark("a")};
  outcome.handled = true;
  outcome.candidates = {Candidate{BarItem::suffix("\u180E\u1820")}};
  EXPECT_FALSE(outcome.highlighted.has_value());
  EXPECT_EQ(outcome.candidates[0].text(), "\u180E\u1820");
  // The same text offered as a word and as a completion counts as two different candidates.
  EXPECT_NE(Candidate{BarItem::word("x")}, Candidate{BarItem::completion("x")});
  EXPECT_EQ(Candidate{BarItem::completion("x")}.text(), "x");
  Outcome highlighted = outcome;
  // Index 0 is a real highlight on the first cell, so it must differ from no highlight; testing
  // the number instead of the optional would confuse the two.
  highlighted.highlighted = 0;
  EXPECT_NE(highlighted, outcome);
  EXPECT_NE(ComposerAction::commit("a", ""), ComposerAction::commit("a", "b"));
  // Both texts are empty, so the kind alone separates them. The difference is real: with nothing
  // marked, the empty commit yields no calls while the empty mark still yields one.
  EXPECT_NE(ComposerAction::commit(""), ComposerAction::mark(""));
}

}  // namespace
}  // namespace kavor

/*
 * Checks the key tables against a listing written out here, then checks how a key code, a modifier
 * state and a layout become an action. Each column of the listing yields one expected table, and
 * two helpers turn a column number into the real table or the expected one. The first test settles
 * what the tables hold, so the later ones can concentrate on the choice between typing text,
 * moving to the next form and passing the key on. The last test feeds in whole key events instead
 * of separate codes and states.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "keys/key_table.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

// Converts to an empty optional, which is not the same as an entry that holds empty text.
constexpr std::nullopt_t kNone = std::nullopt;

// Every key code of the layouts with its entry in each table, in the column order
// base, shift, option, optionShift, mnsBase, mnsShift; kNone marks a code with no entry.
struct Row {
  uint16_t keyCode;
  // Indexed by a Column value. An empty string is still an entry, and its key types empty text; an
  // empty optional leaves the code out of that table altogether.
  std::array<std::optional<std::string>, 6> entries;
};

// There are 49 rows. Code 39 has no base entry and code 94 has one under option only, which
// explains the different table sizes in the first test. Codes 10 and 50 carry the same six
// entries. A key changed in the real tables must be changed here too, or the first test fails.
const Row kRows[] = {
    {0, {"\u1820", "", "", "", "\u1820", "\u200D"}},  // A
    {1, {"\u1830", "\u1800", "", "", "\u1830", "\u200C"}},  // S
    {2, {"\u1833", "\u1805", "", "", "\u1833", ""}},  // D
    {3, {"\u1839", "", "", "", "\u1829", "\u180C"}},  // F
    {4, {"\u182C", "\u183E", "", "", "\u182C", "\u183E"}},  // H
    {5, {"\u182D", "", "", "", "\u182D", "\u180D"}},  // G
    {6, {"\u183D", "\u1841", "", "", "\u183D", "\u1841"}},  // Z
    {7, {"\u1831", "", "", "", "\u1831", "\u1842"}},  // X
    {8, {"\u1834", "\u183C", "", "", "\u1834", "\u183C"}},  // C
    {9, {"\u1824", "", "", "", "\u1838", "_"}},  // V
    {10, {"\u180A", "\u180D", "`", "~", "\u1805", "~"}},  // section (ISO)
    {11, {"\u182A", "", "", "", "\u182A", "\u1800"}},  // B
    {12, {"\u1823", "\u1842", "", "", "\u1825", "\u3010"}},  // Q
    {13, {"\u1838", "", "", "", "\u1826", "\u3011"}},  // W
    {14, {"\u1821", "\u1827", "", "", "\u1821", "\u00F7"}},  // E
    {15, {"\u1837", "\u183F", "", "", "\u1837", "\u00D7"}},  // R
    {16, {"\u1836", "", "", "", "\u1836", "<"}},  // Y
    {17, {"\u1832", "", "", "", "\u1832", "\u20AE"}},  // T
    {18, {"\u1811", "\uFF01", "1", "!", "1", "!"}},  // 1
    {19, {"\u1812", "\u2048", "2", "@", "2", "@"}},  // 2
    {20, {"\u1813", "\u2049", "3", "#", "3", "#"}},  // 3
    {21, {"\u1814", "-", "4", "$", "4", "$"}},  // 4
    {22, {"\u1816", "\u200C", "6", "^", "6", "."}},  // 6
    {23, {"\u1815", "%", "5", "%", "5", "%"}},  // 5
    {24, {"=", "+", "=", "+", "=", "+"}},  // equals
    {25, {"\u1819", "(", "9", "(", "9", "("}},  // 9
    {26, {"\u1817", "\u180A", "7", "&", "7", ","}},  // 7
    {27, {"\u180E", "\u180A", "-", "_", "\u2013", "\u2014"}},  // minus
    {28, {"\u1818", "\u200D", "8", "*", "8", "*"}},  // 8
    {29, {"\u1810", ")", "0", ")", "0", ")"}},  // 0
    {30, {"]", "\u3009", "]", "}", "\u1839", "]"}},  // right bracket
    {31, {"\u1825", "", "", "", "\u1823", "{"}},  // O
    {32, {"\u1826", "", "", "", "\u1824", ">"}},  // U
    {33, {"[", "\u3008", "[", "{", "\u1827", "["}},  // left bracket
    {34, {"\u1822", "", "", "", "\u1822", "\u180A"}},  // I
    {35, {"\u182B", "", "", "", "\u182B", "}"}},  // P
    {37, {"\u182F", "\u1840", "", "", "\u182F", "\u1840"}},  // L
    {38, {"\u1835", "", "", "", "\u1835", "\u183F"}},  // J
    {39, {kNone, "\u180C", "'", "\"", "\u180B", "\u180F"}},  // quote
    {40, {"\u183B", "\u183A", "", "", "\u183B", "\u183A"}},  // K
    {41, {"\uFF1B", "\u1804", ";", ":", "\u180E", "\u1804"}},  // semicolon
    {42, {"\u1801", "\u2014", "\\", "|", "/", "\u1801"}},  // backslash
    {43, {"\u1802", "\u300A", ",", "<", "\u1802", "\u300A"}},  // comma
    {44, {"\u00B7", "\uFF1F", "/", "?", "\u180E", "?"}},  // slash
    {45, {"\u1828", "\u1829", "", "", "\u1828", "\u3008"}},  // N
    {46, {"\u182E", "", "", "", "\u182E", "\u3009"}},  // M
    {47, {"\u1803", "\u300B", ".", ">", "\u1803", "\u300B"}},  // period
    {50, {"\u180A", "\u180D", "`", "~", "\u1805", "~"}},  // grave
    {94, {kNone, kNone, "_", kNone, kNone, kNone}},  // JIS underscore
};

// The values index both Row::entries and the sizes array, and the first test counts from kBase up
// to kMnsShift. A new column therefore needs its place in all of them, in the same order.
enum Column { kBase, kShift, kOption, kOptionShift, kMnsBase, kMnsShift };

// The option tables have no variant for each layout, so both layouts are sent to the same pair.
const KeyTable::Table& table(int column) {
  switch (column) {
    case kBase: return KeyTable::base();
    case kShift: return KeyTable::shift();
    case kOption: return KeyTable::option();
    case kOptionShift: return KeyTable::optionShift();
    case kMnsBase: return KeyTable::mnsBase();
    // kMnsShift ends up here, as would a number outside the enum.
    default: return KeyTable::mnsShift();
  }
}

// Builds a fresh table from one column and skips the codes marked kNone: kOption takes all 49
// rows, kBase only 47.
KeyTable::Table expectedTable(int column) {
  KeyTable::Table expected;
  for (const Row& row : kRows) {
    if (row.entries[column]) expected.emplace(row.keyCode, *row.entries[column]);
  }
  return expected;
}

TEST(KeyTable, EveryTableHoldsExactlyTheListedEntries) {
  // Written as fixed numbers so that a row lost from the listing is noticed even if the real table
  // lost it too. Of 49 rows, base lacks codes 39 and 94 and has 47, option has all 49, and the
  // other four lack only code 94 and have 48.
  const size_t sizes[] = {47, 48, 49, 48, 48, 48};
  for (int column = kBase; column <= kMnsShift; ++column) {
    SCOPED_TRACE(column);
    const KeyTable::Table& actual = table(column);
    const KeyTable::Table expected = expectedTable(column);
    EXPECT_EQ(expected.size(), sizes[column]);  // the listing above is transcribed whole
    for (const auto& [code, text] : expected) {
      auto it = actual.find(code);
      // An ASSERT, because the next line reads through the iterator, which is not allowed at
      // end().
      ASSERT_NE(it, actual.end()) << "missing key code " << code;
      EXPECT_EQ(it->second, text) << "key code " << code;
    }
    // The opposite direction: the loop above cannot notice a code that the real table has and the
    // listing lacks.
    for (const auto& [code, text] : actual) {
      EXPECT_TRUE(expected.count(code)) << "extra key code " << code;
    }
    for (const auto& [code, text] : actual) {
      // Counts scalars, not bytes: U+1820 takes three bytes in UTF-8 but is one scalar. Empty text
      // gives 0 and passes too.
      EXPECT_LE(toScalars(text).size(), 1u) << "key code " << code;
    }
  }
  // Key 39 is the one whose missing base entry means an action of its own rather than passing
  // through.
  EXPECT_EQ(KeyTable::nextFormKeys(), (std::set<uint16_t>{39}));
}

// Each modifier state picks its table in each layout; caps lock never changes the choice.
TEST(KeyTable, ActionLooksUpTheTableOfTheModifierState) {
  struct Case {
    KeyState state;
    KeyLayout layout;
    // The table that must be consulted, not the text that must come out.
    int column;
  };
  const KeyState caps = KeyState::capsLock, shift = KeyState::shift, option = KeyState::option;
  // Command and control are left out because they bypass the tables; a separate test covers them.
  const Case cases[] = {
      {{}, KeyLayout::kavor, kBase},
      {caps, KeyLayout::kavor, kBase},
      {shift, KeyLayout::kavor, kShift},
      {{shift, caps}, KeyLayout::kavor, kShift},
      {option, KeyLayout::kavor, kOption},
      {{option, caps}, KeyLayout::kavor, kOption},
      {{option, shift}, KeyLayout::kavor, kOptionShift},
      {{option, shift, caps}, KeyLayout::kavor, kOptionShift},
      {{}, KeyLayout::mns, kMnsBase},
      {caps, KeyLayout::mns, kMnsBase},
      {shift, KeyLayout::mns, kMnsShift},
      {{shift, caps}, KeyLayout::mns, kMnsShift},
      {option, KeyLayout::mns, kOption},
      {{option, shift}, KeyLayout::mns, kOptionShift},
  };
  for (const Case& c : cases) {
    // Runs past the highest listed code, 94, and over the gaps such as 36, so that codes without
    // an entry are tried in each state as well.
    for (uint16_t code = 0; code < 128; ++code) {
      SCOPED_TRACE(testing::Message() << "state " << c.state.rawValue << " layout "
                                      << c.layout.rawValue() << " key " << code);
      // The expected text comes from the real table, so this test judges only which table was
      // chosen. Wrong contents show up in the test before it.
      const KeyTable::Table& t = table(c.column);
      KeyAction expected = KeyAction::passThrough();
      // This must be asked before the lookup: key 39 has no base entry and would otherwise be
      // expected to pass through. Caps lock is not mentioned, so 39 with caps lock still asks for
      // the next form.
      if (code == 39 && c.layout == KeyLayout::kavor && !c.state.contains(shift) &&
          !c.state.contains(option)) {
        expected = KeyAction::nextForm();
      } else if (auto it = t.find(code); it != t.end()) {
        expected = KeyAction::type(it->second);
      }
      EXPECT_EQ(KeyTable::action(code, c.state, c.layout), expected);
    }
  }
}

TEST(KeyTable, CommandOrControlPassEveryKey) {
  // Two of the states add option or shift, to show that command and control win over modifiers
  // that would pick a table.
  const KeyState states[] = {KeyState::command,
                             KeyState::control,
                             {KeyState::option, KeyState::command},
                             {KeyState::shift, KeyState::control, KeyState::capsLock}};
  for (KeyState state : states) {
    for (KeyLayout layout : KeyLayout::allCases) {
      // Each code would do something else without command or control: 0 and 18 type text, 39 asks
      // for the next form in one layout, and 94 types an underscore with option.
      for (uint16_t code : {0, 39, 94, 18}) {
        EXPECT_EQ(KeyTable::action(code, state, layout), KeyAction::passThrough());
      }
    }
  }
}

TEST(KeyTable, ActionsOfNamedKeys) {
  const KeyState none, caps = KeyState::capsLock, shift = KeyState::shift,
                       option = KeyState::option, optionShift{KeyState::option, KeyState::shift};
  struct Case {
    uint16_t code;
    KeyState state;
    KeyLayout layout;
    KeyAction action;
  };
  // Spelled out by hand, without the tables, so that a mistake shared by the tables and the lookup
  // still shows. Code 94 types its underscore with option in both layouts, but passes through once
  // shift is added. Code 49 has no row, so option changes nothing for it.
  const Case cases[] = {
      {39, none, KeyLayout::kavor, KeyAction::nextForm()},
      {39, caps, KeyLayout::kavor, KeyAction::nextForm()},
      {39, shift, KeyLayout::kavor, KeyAction::type("\u180C")},
      {39, option, KeyLayout::kavor, KeyAction::type("'")},
      {39, optionShift, KeyLayout::kavor, KeyAction::type("\"")},
      {39, none, KeyLayout::mns, KeyAction::type("\u180B")},
      {39, shift, KeyLayout::mns, KeyAction::type("\u180F")},
      {0, caps, KeyLayout::kavor, KeyAction::type("\u1820")},  // caps lock is not Shift
      {0, shift, KeyLayout::kavor, KeyAction::type("")},
      {2, shift, KeyLayout::mns, KeyAction::type("")},
      {0, option, KeyLayout::kavor, KeyAction::type("")},
      {0, option, KeyLayout::mns, KeyAction::type("")},
      {0, {KeyState::option, KeyState::command}, KeyLayout::kavor, KeyAction::passThrough()},
      {0, KeyState::control, KeyLayout::kavor, KeyAction::passThrough()},
      {49, option, KeyLayout::kavor, KeyAction::passThrough()},
      {94, option, KeyLayout::kavor, KeyAction::type("_")},
      {94, option, KeyLayout::mns, KeyAction::type("_")},
      {94, none, KeyLayout::kavor, KeyAction::passThrough()},
      {94, optionShift, KeyLayout::kavor, KeyAction::passThrough()},
      {94, shift, KeyLayout::mns, KeyAction::passThrough()},
      {41, none, KeyLayout::mns, KeyAction::type("\u180E")},
      {44, none, KeyLayout::mns, KeyAction::type("\u180E")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyTable::action(c.code, c.state, c.layout), c.action)
        << "key " << c.code << " state " << c.state.rawValue;
  }
}

TEST(KeyTable, KeysWithoutEntriesAlwaysPassThrough) {
  // No command or control here, since those pass each key anyway and would prove nothing about
  // missing entries.
  const KeyState states[] = {{},
                             KeyState::shift,
                             KeyState::option,
                             KeyState::capsLock,
                             {KeyState::option, KeyState::shift}};
  // None of these codes has a row in the listing.
  for (uint16_t code : {36, 48, 49, 51, 53, 76, 123, 124, 125, 126}) {
    for (KeyState state : states) {
      for (KeyLayout layout : KeyLayout::allCases) {
        EXPECT_EQ(KeyTable::action(code, state, layout), KeyAction::passThrough()) << code;
      }
    }
  }
}

// The other tests compare whole actions. If empty text were equal to passing through, they could
// not tell a key that types nothing from a key with no entry.
TEST(KeyAction, EmptyTextIsNotPassThrough) {
  EXPECT_NE(KeyAction::type(""), KeyAction::passThrough());
  EXPECT_NE(KeyAction::type(""), KeyAction::nextForm());
  EXPECT_NE(KeyAction::type("a"), KeyAction::type("b"));
  EXPECT_EQ(KeyAction::type("a"), KeyAction::type("a"));
}

TEST(KeyTable, EventsOtherThanKeyDownPassThrough) {
  const KeyEvent::ModifierFlags shift{KeyEvent::ModifierFlags::shift};
  EXPECT_EQ(KeyTable::action(KeyEvent{KeyEvent::Type::keyDown, 1, shift}, KeyLayout::kavor),
            KeyAction::type("\u1800"));
  EXPECT_EQ(KeyTable::action(KeyEvent{KeyEvent::Type::keyDown, 39, {}}, KeyLayout::kavor),
            KeyAction::nextForm());
  // Same key and flags as the first check, so only the event type can make the difference.
  EXPECT_EQ(KeyTable::action(KeyEvent{KeyEvent::Type::keyUp, 1, shift}, KeyLayout::kavor),
            KeyAction::passThrough());
  EXPECT_EQ(KeyTable::action(KeyEvent{KeyEvent::Type::flagsChanged, 56, shift}, KeyLayout::kavor),
            KeyAction::passThrough());
  // The function flag that arrow keys carry does not count as a modifier.
  const KeyEvent::ModifierFlags function{KeyEvent::ModifierFlags::function |
                                         KeyEvent::ModifierFlags::numericPad};
  // Key 0 still gives its base entry, so neither of the two flags moved the lookup to another
  // table or made the key pass.
  EXPECT_EQ(KeyTable::action(KeyEvent{KeyEvent::Type::keyDown, 0, function}, KeyLayout::mns),
            KeyAction::type("\u1820"));
}

}  // namespace
}  // namespace kavor

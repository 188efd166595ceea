/*
 * Turns a key press into an action: a text to type, the next-form command, or letting the key
 * through. Events other than key-down are turned away first. Then command or control lets the key
 * pass, the next-form key is tested, and what remains is looked up in one of six fixed tables
 * picked by Shift, Option and the layout. A code missing from the picked table passes through,
 * while a code with a row is taken even when its text is empty. The tables are local statics, so
 * they hold nothing that changes between calls and references to them stay valid.
 */
#include "keys/key_table.h"

namespace kavor {

// Code 39 has no row here because action() answers it with the next-form command before any
// lookup. Codes 10 and 50 carry the same text as each other in this and the five other tables, so
// a change to one usually belongs to both. A code listed twice would go unnoticed: the map keeps
// the first row and drops the second.
const KeyTable::Table& KeyTable::base() {
  static const Table table{
      {0, "\u1820"},  {1, "\u1830"},  {2, "\u1833"},  {3, "\u1839"},  {4, "\u182C"},
      {5, "\u182D"},  {6, "\u183D"},  {7, "\u1831"},  {8, "\u1834"},  {9, "\u1824"},
      {10, "\u180A"}, {11, "\u182A"}, {12, "\u1823"}, {13, "\u1838"}, {14, "\u1821"},
      {15, "\u1837"}, {16, "\u1836"}, {17, "\u1832"}, {18, "\u1811"}, {19, "\u1812"},
      {20, "\u1813"}, {21, "\u1814"}, {22, "\u1816"}, {23, "\u1815"}, {24, "="},
      {25, "\u1819"}, {26, "\u1817"}, {27, "\u180E"}, {28, "\u1818"}, {29, "\u1810"},
      {30, "]"},      {31, "\u1825"}, {32, "\u1826"}, {33, "["},      {34, "\u1822"},
      {35, "\u182B"}, {37, "\u182F"}, {38, "\u1835"}, {40, "\u183B"}, {41, "\uFF1B"},
      {42, "\u1801"}, {43, "\u1802"}, {44, "\u00B7"}, {45, "\u1828"}, {46, "\u182E"},
      {47, "\u1803"}, {50, "\u180A"},
  };
  return table;
}

// Code 39 has a row here, unlike in base(), because the next-form test needs Shift to be up: Shift
// with 39 types U+180C.
const KeyTable::Table& KeyTable::shift() {
  static const Table table{
      {0, ""},        {1, "\u1800"},  {2, "\u1805"},  {3, ""},        {4, "\u183E"},
      {5, ""},        {6, "\u1841"},  {7, ""},        {8, "\u183C"},  {9, ""},
      {10, "\u180D"}, {11, ""},       {12, "\u1842"}, {13, ""},       {14, "\u1827"},
      {15, "\u183F"}, {16, ""},       {17, ""},       {18, "\uFF01"}, {19, "\u2048"},
      {20, "\u2049"}, {21, "-"},      {22, "\u200C"}, {23, "%"},      {24, "+"},
      {25, "("},      {26, "\u180A"}, {27, "\u180A"}, {28, "\u200D"}, {29, ")"},
      {30, "\u3009"}, {31, ""},       {32, ""},       {33, "\u3008"}, {34, ""},
      {35, ""},       {37, "\u1840"}, {38, ""},       {39, "\u180C"}, {40, "\u183A"},
      {41, "\u1804"}, {42, "\u2014"}, {43, "\u300A"}, {44, "\uFF1F"}, {45, "\u1829"},
      {46, ""},       {47, "\u300B"}, {50, "\u180D"},
  };
  return table;
}

// Key codes do not follow the order of the digits: 22 is "6" and 23 is "5", while 25, 26 and 28
// are "9", "7" and "8". Code 94 has a row in this table alone.
const KeyTable::Table& KeyTable::option() {
  static const Table table{
      {0, ""},   {1, ""},   {2, ""},   {3, ""},    {4, ""},   {5, ""},   {6, ""},
      {7, ""},   {8, ""},   {9, ""},   {10, "`"},  {11, ""},  {12, ""},  {13, ""},
      {14, ""},  {15, ""},  {16, ""},  {17, ""},   {18, "1"}, {19, "2"}, {20, "3"},
      {21, "4"}, {22, "6"}, {23, "5"}, {24, "="},  {25, "9"}, {26, "7"}, {27, "-"},
      {28, "8"}, {29, "0"}, {30, "]"}, {31, ""},   {32, ""},  {33, "["}, {34, ""},
      {35, ""},  {37, ""},  {38, ""},  {39, "'"},  {40, ""},  {41, ";"}, {42, "\\"},
      {43, ","}, {44, "/"}, {45, ""},  {46, ""},   {47, "."}, {50, "`"}, {94, "_"},
  };
  return table;
}

// Code 94 is absent, so with Option and Shift it passes through, although Option alone types "_"
// with it.
const KeyTable::Table& KeyTable::optionShift() {
  static const Table table{
      {0, ""},   {1, ""},   {2, ""},   {3, ""},    {4, ""},   {5, ""},   {6, ""},
      {7, ""},   {8, ""},   {9, ""},   {10, "~"},  {11, ""},  {12, ""},  {13, ""},
      {14, ""},  {15, ""},  {16, ""},  {17, ""},   {18, "!"}, {19, "@"}, {20, "#"},
      {21, "$"}, {22, "^"}, {23, "%"}, {24, "+"},  {25, "("}, {26, "&"}, {27, "_"},
      {28, "*"}, {29, ")"}, {30, "}"}, {31, ""},   {32, ""},  {33, "{"}, {34, ""},
      {35, ""},  {37, ""},  {38, ""},  {39, "\""}, {40, ""},  {41, ":"}, {42, "|"},
      {43, "<"}, {44, "?"}, {45, ""},  {46, ""},   {47, ">"}, {50, "~"},
  };
  return table;
}

// Here code 39 types U+180B, since the next-form command belongs to the kavor layout only.
const KeyTable::Table& KeyTable::mnsBase() {
  static const Table table{
      {0, "\u1820"},  {1, "\u1830"},  {2, "\u1833"},  {3, "\u1829"},  {4, "\u182C"},
      {5, "\u182D"},  {6, "\u183D"},  {7, "\u1831"},  {8, "\u1834"},  {9, "\u1838"},
      {10, "\u1805"}, {11, "\u182A"}, {12, "\u1825"}, {13, "\u1826"}, {14, "\u1821"},
      {15, "\u1837"}, {16, "\u1836"}, {17, "\u1832"}, {18, "1"},      {19, "2"},
      {20, "3"},      {21, "4"},      {22, "6"},      {23, "5"},      {24, "="},
      {25, "9"},      {26, "7"},      {27, "\u2013"}, {28, "8"},      {29, "0"},
      {30, "\u1839"}, {31, "\u1823"}, {32, "\u1824"}, {33, "\u1827"}, {34, "\u1822"},
      {35, "\u182B"}, {37, "\u182F"}, {38, "\u1835"}, {39, "\u180B"}, {40, "\u183B"},
      {41, "\u180E"}, {42, "/"},      {43, "\u1802"}, {44, "\u180E"}, {45, "\u1828"},
      {46, "\u182E"}, {47, "\u1803"}, {50, "\u1805"},
  };
  return table;
}

const KeyTable::Table& KeyTable::mnsShift() {
  static const Table table{
      {0, "\u200D"},  {1, "\u200C"},  {2, ""},        {3, "\u180C"},  {4, "\u183E"},
      {5, "\u180D"},  {6, "\u1841"},  {7, "\u1842"},  {8, "\u183C"},  {9, "_"},
      {10, "~"},      {11, "\u1800"}, {12, "\u3010"}, {13, "\u3011"}, {14, "\u00F7"},
      {15, "\u00D7"}, {16, "<"},      {17, "\u20AE"}, {18, "!"},      {19, "@"},
      {20, "#"},      {21, "$"},      {22, "."},      {23, "%"},      {24, "+"},
      {25, "("},      {26, ","},      {27, "\u2014"}, {28, "*"},      {29, ")"},
      {30, "]"},      {31, "{"},      {32, ">"},      {33, "["},      {34, "\u180A"},
      {35, "}"},      {37, "\u1840"}, {38, "\u183F"}, {39, "\u180F"}, {40, "\u183A"},
      {41, "\u1804"}, {42, "\u1801"}, {43, "\u300A"}, {44, "?"},      {45, "\u3008"},
      {46, "\u3009"}, {47, "\u300B"}, {50, "~"},
  };
  return table;
}

// A code added here takes effect before the lookup and so hides its row in base(). Its rows in the
// other tables stay reachable.
const std::set<uint16_t>& KeyTable::nextFormKeys() {
  static const std::set<uint16_t> keys{39};
  return keys;
}

// Code 18 shows the choices: plain, it types U+1811 in kavor and "1" in mns; with Shift, U+FF01 in
// kavor and "!" in mns; with Option, "1" in both.
KeyAction KeyTable::action(uint16_t keyCode, KeyState state, KeyLayout layout) {
  // This comes before everything else, so a combination such as control with Option never types
  // from the Option table.
  if (state.contains(KeyState::command) || state.contains(KeyState::control)) {
    return KeyAction::passThrough();
  }
  const bool shifted = state.contains(KeyState::shift);
  const bool optioned = state.contains(KeyState::option);
  // Caps lock plays no part: it neither blocks the next-form key nor picks a table.
  if (layout == KeyLayout::kavor && !shifted && !optioned && nextFormKeys().count(keyCode) != 0) {
    return KeyAction::nextForm();
  }
  const Table* table = nullptr;
  if (shifted) {
    // Option is tested before the layout, which is what makes both layouts share the Option
    // tables.
    table = optioned ? &optionShift() : layout == KeyLayout::mns ? &mnsShift() : &shift();
  } else {
    table = optioned ? &option() : layout == KeyLayout::mns ? &mnsBase() : &base();
  }
  // Having a row and having text are different things: a row with empty text still gives a `type`
  // action, and only a missing row lets the key pass.
  if (auto it = table->find(keyCode); it != table->end()) return KeyAction::type(it->second);
  return KeyAction::passThrough();
}

// Key releases stop here, so one press followed by its release gives at most one action.
KeyAction KeyTable::action(const KeyEvent& event, KeyLayout layout) {
  if (event.type != KeyEvent::Type::keyDown) return KeyAction::passThrough();
  return action(event.keyCode, KeyState(event.modifierFlags), layout);
}

}  // namespace kavor

#pragma once
// The fixed key tables of both layouts and the lookup that turns a key press into what the
// layout means by it.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "keys/key_layout.h"
#include "keys/key_state.h"
#include "platform/input/key_event.h"

namespace kavor {

// What the layout does with a key: type a text (possibly empty: the key is the layout's but
// writes nothing, and must be swallowed), ask for the next written form, or let the key pass.
struct KeyAction {
  enum class Kind : uint8_t { type, nextForm, passThrough };

  Kind kind = Kind::passThrough;
  std::string text;  // only for `type`

  static KeyAction type(std::string text) { return {Kind::type, std::move(text)}; }
  static KeyAction nextForm() { return {Kind::nextForm, {}}; }
  static KeyAction passThrough() { return {Kind::passThrough, {}}; }

  friend bool operator==(const KeyAction& a, const KeyAction& b) {
    return a.kind == b.kind && (a.kind != Kind::type || a.text == b.text);
  }
};

// The key tables: virtual key code to text. Built once, on first use, and kept.
class KeyTable {
 public:
  using Table = std::map<uint16_t, std::string>;

  KeyTable() = delete;

  static const Table& base();         // kavor, no modifiers
  static const Table& shift();        // kavor, Shift
  static const Table& option();       // Option (both layouts)
  static const Table& optionShift();  // Option and Shift (both layouts)
  static const Table& mnsBase();      // mns, no modifiers
  static const Table& mnsShift();     // mns, Shift
  // Key codes meaning the next-form command in the kavor layout.
  static const std::set<uint16_t>& nextFormKeys();

  static KeyAction action(uint16_t keyCode, KeyState state, KeyLayout layout);
  // Key-down events are looked up with their modifiers; any other event passes through.
  static KeyAction action(const KeyEvent& event, KeyLayout layout);
};

}  // namespace kavor

#pragma once
// The three global shortcuts (the writing pad and the two picture copies), their standard
// combinations, their stored text form, and the combinations in force.
//
// The pad's standard depends on the keyboard in use. AltGr+Space stands wherever AltGr is a
// key of its own: the third-level key that most layouts make of the right Alt key. Where the
// layout leaves the right Alt key a second Alt (the US one), AltGr+Space is Alt+Space to the
// desktop, which GNOME, KDE Plasma, Xfce, MATE and openbox all keep for their window menu or
// launcher; there the standard is Ctrl+AltGr+Space, which none of them binds.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_combo.h"

namespace kavor {

// What AltGr is on the keyboard in use: a key of its own, or the right Alt key that the
// layout leaves a second Alt.
enum class AltGr : uint8_t { ownKey, secondAlt };

class Shortcut {
 public:
  enum Value : uint8_t { pad, picture, secondPicture };

  constexpr Shortcut(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  static constexpr std::array<Value, 3> allCases{pad, picture, secondPicture};

  // The role whose raw value is exactly the text.
  static std::optional<Shortcut> fromRawValue(std::string_view raw);
  std::string_view rawValue() const;
  // The user-defaults key its stored text lives under.
  std::string_view defaultsKey() const;
  // The standard combination on the keyboard in use (`keyboard()`), and on a given one.
  KeyCombo standard() const { return standard(keyboard()); }
  KeyCombo standard(AltGr altGr) const;

  // The keyboard in use, as the desktop tells it: AltGr a key of its own until told otherwise.
  // Any thread may read it.
  static AltGr keyboard();
  static void setKeyboard(AltGr altGr);

  // The stored text form: "off" for none, else "<key code>:<state>" in decimal.
  static std::string stored(const std::optional<KeyCombo>& combo);
  // Reads a stored value for this role: absent value gives the standard combination, "off"
  // gives none, and anything unreadable or refused falls back to the standard combination.
  std::optional<KeyCombo> combo(const std::optional<std::string>& stored) const;

 private:
  Value value_;
};

// The combinations in force; a role without an entry is turned off.
struct Shortcuts {
  std::map<Shortcut, KeyCombo> keys;

  Shortcuts() = default;
  // Asks `combo` once for each role, in case order, and keeps the roles it gives one for.
  explicit Shortcuts(const std::function<std::optional<KeyCombo>(Shortcut)>& combo);

  // All three roles with their standard combinations on the keyboard in use.
  static const Shortcuts& standard();

  std::optional<KeyCombo> operator[](Shortcut role) const;
  // Sets the role's combination; absent turns the role off.
  void set(Shortcut role, const std::optional<KeyCombo>& combo);

  // The picture roles' combinations, `picture` then `secondPicture`, leaving out roles
  // turned off.
  std::vector<KeyCombo> picture() const;
  // Whether the key (caps lock ignored) is one of the picture combinations.
  bool copiesPicture(uint16_t keyCode, KeyState state) const;
  // The first other role, in case order, that uses exactly this combination.
  std::optional<Shortcut> holder(const KeyCombo& combo, Shortcut besides) const;

  friend bool operator==(const Shortcuts&, const Shortcuts&) = default;
};

}  // namespace kavor

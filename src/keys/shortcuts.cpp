/*
 * Keeps the key combinations of three roles, converts them to and from stored text, and answers
 * which role a combination belongs to. A stored text is parsed and checked, and falls back to the
 * role's standard combination when it cannot be used. That standard depends on a process-wide
 * keyboard setting, held in an atomic, so the setting should be in place before stored values are
 * read. The set of combinations marks a role as turned off by having no entry for it.
 */
#include "keys/shortcuts.h"

#include <atomic>
#include <limits>

namespace kavor {

namespace {

// The five modifier bits; the application never stores others.
constexpr uint32_t kModifierMask = 31;

// Relaxed order is enough because the value stands alone: no other data is published through it.
std::atomic<AltGr> gKeyboard{AltGr::ownKey};

// A piece of a stored value as an unsigned 32-bit decimal number: digits only.
std::optional<uint32_t> readNumber(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so `value` is below 2^32 before the next multiplication and cannot
    // overflow 64 bits. "4294967295" is accepted and "4294967296" is not.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

// Goes through allCases and compares with rawValue(), so a new role is found here once it is in
// both.
std::optional<Shortcut> Shortcut::fromRawValue(std::string_view raw) {
  for (Value role : allCases) {
    if (Shortcut(role).rawValue() == raw) return Shortcut(role);
  }
  return std::nullopt;
}

std::string_view Shortcut::rawValue() const {
  switch (value_) {
    case pad:
      return "pad";
    case picture:
      return "picture";
    case secondPicture:
      return "secondPicture";
  }
  return {};
}

std::string_view Shortcut::defaultsKey() const {
  switch (value_) {
    case pad:
      return "padShortcut";
    case picture:
      return "pictureShortcut";
    case secondPicture:
      return "secondPictureShortcut";
  }
  return {};
}

// Only the pad's combination depends on `altGr`; the two picture roles ignore it.
KeyCombo Shortcut::standard(AltGr altGr) const {
  switch (value_) {
    case pad:
      if (altGr == AltGr::secondAlt) return KeyCombo(49, {KeyState::control, KeyState::option});
      return KeyCombo(49, KeyState::option);
    case picture:
      return KeyCombo(35, {KeyState::control, KeyState::shift});
    case secondPicture:
      return KeyCombo(8, {KeyState::control, KeyState::command});
  }
  return {};
}

AltGr Shortcut::keyboard() { return gKeyboard.load(std::memory_order_relaxed); }
void Shortcut::setKeyboard(AltGr altGr) { gKeyboard.store(altGr, std::memory_order_relaxed); }

std::string Shortcut::stored(const std::optional<KeyCombo>& combo) {
  if (!combo) return "off";
  return std::to_string(combo->keyCode) + ":" + std::to_string(combo->state.rawValue);
}

// With "35:40" the numbers are 35 and 40, and the mask turns 40 into 8. "35::8" reads the same as
// "35:8", since the empty piece is skipped, while "35" alone gives one number and so the standard.
std::optional<KeyCombo> Shortcut::combo(const std::optional<std::string>& stored) const {
  if (!stored) return standard();
  if (*stored == "off") return std::nullopt;
  std::vector<uint32_t> numbers;
  std::string_view rest = *stored;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view piece = rest.substr(0, colon);
    // Empty pieces and pieces that are not numbers are skipped.
    if (auto n = readNumber(piece)) numbers.push_back(*n);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // The bound also makes the later cast of the key code to 16 bits lossless.
  if (numbers.size() != 2 || numbers[0] > 127) return standard();
  // Only the five modifier bits are kept: a state with other bits could never equal the
  // state of a key press.
  const KeyState state(numbers[1] & kModifierMask);
  const KeyCombo combo(static_cast<uint16_t>(numbers[0]), state);
  // A combination the settings window would refuse to record falls back to the standard.
  if (combo.refusal()) return standard();
  return combo;
}

Shortcuts::Shortcuts(const std::function<std::optional<KeyCombo>(Shortcut)>& combo) {
  for (Shortcut::Value role : Shortcut::allCases) {
    if (auto c = combo(role)) keys.emplace(role, *c);
  }
}

// Both sets are built with an explicit keyboard, so neither depends on the setting at the time of
// the first call. The choice is made at each call: a reference obtained earlier does not follow a
// later setKeyboard().
const Shortcuts& Shortcuts::standard() {
  static const Shortcuts own([](Shortcut role) { return std::optional(role.standard(AltGr::ownKey)); });
  static const Shortcuts secondAlt([](Shortcut role) { return std::optional(role.standard(AltGr::secondAlt)); });
  return Shortcut::keyboard() == AltGr::secondAlt ? secondAlt : own;
}

// Uses find(), because the map's own operator[] would add an entry and so turn the role on.
std::optional<KeyCombo> Shortcuts::operator[](Shortcut role) const {
  if (auto it = keys.find(role); it != keys.end()) return it->second;
  return std::nullopt;
}

void Shortcuts::set(Shortcut role, const std::optional<KeyCombo>& combo) {
  if (combo) {
    keys.insert_or_assign(role, *combo);
  } else {
    keys.erase(role);
  }
}

std::vector<KeyCombo> Shortcuts::picture() const {
  std::vector<KeyCombo> combos;
  for (Shortcut role : {Shortcut::picture, Shortcut::secondPicture}) {
    if (auto c = (*this)[role]) combos.push_back(*c);
  }
  return combos;
}

// Roles turned off are already left out by picture(), so they match no key.
bool Shortcuts::copiesPicture(uint16_t keyCode, KeyState state) const {
  for (const KeyCombo& c : picture()) {
    if (c.matches(keyCode, state)) return true;
  }
  return false;
}

// `besides` is skipped so that giving a role the combination it already has does not count as a
// clash with itself.
std::optional<Shortcut> Shortcuts::holder(const KeyCombo& combo, Shortcut besides) const {
  for (Shortcut::Value role : Shortcut::allCases) {
    if (role == besides) continue;
    if (auto c = (*this)[role]; c && *c == combo) return Shortcut(role);
  }
  return std::nullopt;
}

}  // namespace kavor

/*
 * Names keys for people and for menus. A key code is looked up first in a fixed table, then in the
 * current layout, or in the US table while no layout is set; a code without text is shown by its
 * number. menuEquivalent() builds on the same name, turns it back to lower case and refuses what
 * is not a single character. The layout is shared by the whole process and carries no lock.
 */
#include "app/key_names.h"

#include <unicode/unistr.h>

#include "platform/graphemes.h"
#include "platform/mac_key_codes.h"
#include "platform/text.h"

namespace kavor::KeyNames {

namespace {

Layout& currentLayout() {
  static Layout layout;
  return layout;
}

std::optional<std::u16string> translate(uint16_t code) {
  // A layout that is set has the last word: when it gives no text, the US table is not asked.
  if (const Layout& layout = currentLayout()) return layout(code);
  return MacKeyCodes::usCharacter(code);
}

}  // namespace

const std::map<uint16_t, std::string>& special() {
  static const std::map<uint16_t, std::string> names{
      {49, "Space"}, {36, "\u21A9"}, {76, "\u2324"}, {48, "\u21E5"},  {51, "\u232B"}, {117, "\u2326"},
      {53, "\u238B"}, {123, "\u2190"}, {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"}, {115, "\u2196"},
      {119, "\u2198"}, {116, "\u21DE"}, {121, "\u21DF"}, {122, "F1"},    {120, "F2"},     {99, "F3"},
      {118, "F4"},    {96, "F5"},      {97, "F6"},      {98, "F7"},      {100, "F8"},     {101, "F9"},
      {109, "F10"},   {103, "F11"},    {111, "F12"},    {105, "F13"},    {107, "F14"},    {113, "F15"},
      {106, "F16"},   {64, "F17"},     {79, "F18"},     {80, "F19"},     {90, "F20"},
  };
  return names;
}

void setLayout(Layout layout) { currentLayout() = std::move(layout); }

std::string key(uint16_t code) {
  const auto& names = special();
  if (auto it = names.find(code); it != names.end()) return it->second;
  const auto text = translate(code);
  if (!text || text->empty()) return "#" + std::to_string(code);
  // The false says that the text need not end in a zero; ICU reads the buffer in place, so the
  // text has to outlive this use.
  icu::UnicodeString upper(false, text->data(), static_cast<int32_t>(text->size()));
  upper.toUpper();
  return fromUtf16(std::u16string_view(upper.getBuffer(), static_cast<size_t>(upper.length())));
}

std::string name(const KeyCombo& combo) { return combo.modifierSymbols() + key(combo.keyCode); }

std::optional<MenuEquivalent> menuEquivalent(const KeyCombo& combo) {
  std::string text;
  // Space stands in the special table, so it has to be taken before the check that refuses named
  // keys.
  if (combo.keyCode == 49) {
    text = " ";
  } else {
    if (special().count(combo.keyCode)) return std::nullopt;
    text = key(combo.keyCode);
    // Refuses the number form, such as #200, and a letter whose capital is longer: ß becomes SS,
    // two characters.
    if (characterCount(text) != 1) return std::nullopt;
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(text);
    lower.toLower();
    text.clear();
    lower.toUTF8String(text);
  }
  using F = KeyEvent::ModifierFlags;
  F flags;
  if (combo.state.contains(KeyState::option)) flags.rawValue |= F::option;
  if (combo.state.contains(KeyState::control)) flags.rawValue |= F::control;
  if (combo.state.contains(KeyState::shift)) flags.rawValue |= F::shift;
  if (combo.state.contains(KeyState::command)) flags.rawValue |= F::command;
  return MenuEquivalent{text, flags};
}

}  // namespace kavor::KeyNames

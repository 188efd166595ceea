/*
 * Turns a key code and its modifiers into three forms: a label for people, a GNOME accelerator and
 * a menu item's key equivalent. The keys in special() have fixed names that don't depend on the
 * layout. For other keys, labels and menu equivalents use the layout given to setLayout, or US
 * characters while none is set, whereas accelerators use US characters whatever the layout. That
 * layout is the only state that changes, and it is shared by the whole process, so names made
 * before a change are not updated.
 */
#include "app/front_end/key_names.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/text/graphemes.h"
#include "platform/input/mac_key_codes.h"
#include "platform/text/text.h"

namespace kavor::KeyNames {

namespace {

// Starts as an empty function, which translate reads as "no layout set". Being local to the
// function, it is constructed at first use, whatever the order of static initialization.
Layout& currentLayout() {
  static Layout layout;
  return layout;
}

std::optional<std::u16string> translate(uint16_t code) {
  // A layout that is set has the last word: when it gives no text for a code, that result stands
  // and the US table is not consulted.
  if (const Layout& layout = currentLayout()) return layout(code);
  return MacKeyCodes::usCharacter(code);
}

// GTK's translations of its keyboard labels (gtk30, context "keyboard label") for the
// interface languages that have them; GTK leaves the Mongolian ones untranslated. Columns in
// the order mn, en, fr, zh-Hans.
struct Label {
  // Must match the names in special() and the literals passed to label() exactly, including case;
  // a name without a row is shown untranslated, as "F5" is.
  std::string_view gtk;
  std::array<std::string_view, 4> texts;
};
constexpr Label kLabels[] = {
    {"Ctrl", {"Ctrl", "Ctrl", "Ctrl", "Ctrl"}},
    {"Alt", {"Alt", "Alt", "Alt", "Alt"}},
    {"Shift", {"Shift", "Shift", "Maj", "Shift"}},
    {"Space", {"Space", "Space", "Espace", "空格"}},
    {"Return", {"Return", "Return", "Entrée", "Enter"}},
    {"KP Enter", {"KP Enter", "KP Enter", "Entrée (pavé num.)", "Enter（小键盘）"}},
    {"Tab", {"Tab", "Tab", "Tabulation", "Tab"}},
    {"BackSpace", {"BackSpace", "BackSpace", "Retour arrière", "Backspace"}},
    {"Delete", {"Delete", "Delete", "Suppr", "Delete"}},
    {"Escape", {"Escape", "Escape", "Échap", "Esc"}},
    {"Insert", {"Insert", "Insert", "Inser", "Insert"}},
    {"Home", {"Home", "Home", "Origine", "Home"}},
    {"End", {"End", "End", "Fin", "End"}},
    {"Page Up", {"Page Up", "Page Up", "Page haut", "Page Up"}},
    {"Page Down", {"Page Down", "Page Down", "Page bas", "Page Down"}},
    {"Left", {"Left", "Left", "Gauche", "左"}},
    {"Right", {"Right", "Right", "Droite", "右"}},
    {"Up", {"Up", "Up", "Haut", "上"}},
    {"Down", {"Down", "Down", "Bas", "下"}},
    {"Backslash", {"Backslash", "Backslash", "Barre oblique inverse", "反斜杠 (\\)"}},
};

size_t column(Interface::Language language) {
  switch (language) {
    case Interface::Language::mn: return 0;
    case Interface::Language::en: return 1;
    case Interface::Language::fr: return 2;
    case Interface::Language::zhHans: return 3;
  }
  // Reached only by a value outside the enumerators, which is then shown in English.
  return 1;
}

std::string label(std::string_view gtk, Interface::Language language) {
  for (const Label& l : kLabels)
    if (l.gtk == gtk) return std::string(l.texts[column(language)]);
  return std::string(gtk);
}

}  // namespace

// These strings serve twice, as lookup keys for kLabels and, with blanks turned into underscores,
// as accelerator key names: "KP Enter" becomes "KP_Enter". Rewording one for display would
// therefore change the accelerators too.
const std::map<uint16_t, std::string>& special() {
  static const std::map<uint16_t, std::string> names{
      {49, "Space"},     {36, "Return"},   {76, "KP Enter"}, {48, "Tab"},     {51, "BackSpace"}, {117, "Delete"},
      {53, "Escape"},    {114, "Insert"},  {123, "Left"},    {124, "Right"},  {125, "Down"},     {126, "Up"},
      {115, "Home"},     {119, "End"},     {116, "Page Up"}, {121, "Page Down"},
      {122, "F1"},       {120, "F2"},      {99, "F3"},       {118, "F4"},     {96, "F5"},        {97, "F6"},
      {98, "F7"},        {100, "F8"},      {101, "F9"},      {109, "F10"},    {103, "F11"},      {111, "F12"},
      {105, "F13"},      {107, "F14"},     {113, "F15"},     {106, "F16"},    {64, "F17"},       {79, "F18"},
      {80, "F19"},       {90, "F20"},
  };
  return names;
}

void setLayout(Layout layout) { currentLayout() = std::move(layout); }

std::string key(uint16_t code, Interface::Language language) {
  const auto& names = special();
  if (auto it = names.find(code); it != names.end()) return label(it->second, language);
  const auto text = translate(code);
  // A key that types nothing is still told apart by its number: code 200 without text becomes
  // "#200".
  if (!text || text->empty()) return "#" + std::to_string(code);
  if (*text == u"\\") return label("Backslash", language);
  // This constructor borrows the characters of `text` without copying them, so `text` must outlive
  // `upper`; toUpper then writes to a buffer of its own. The result can be longer than the input,
  // as "ß" becomes "SS".
  icu::UnicodeString upper(false, text->data(), static_cast<int32_t>(text->size()));
  upper.toUpper();
  // The buffer need not end in a null, so the length is passed along with it.
  return fromUtf16(std::u16string_view(upper.getBuffer(), static_cast<size_t>(upper.length())));
}

std::string modifiers(KeyState state, Interface::Language language) {
  std::string names;
  if (state.contains(KeyState::control)) names += label("Ctrl", language) + "+";
  if (state.contains(KeyState::command)) names += label("Alt", language) + "+";
  // Written directly because kLabels has no row for it; it reads the same in each language.
  if (state.contains(KeyState::option)) names += "AltGr+";
  if (state.contains(KeyState::shift)) names += label("Shift", language) + "+";
  return names;
}

std::string name(const KeyCombo& combo, Interface::Language language) {
  return modifiers(combo.state, language) + key(combo.keyCode, language);
}

std::optional<std::string> accelerator(const KeyCombo& combo, bool rightAltIsAlt) {
  std::string key;
  if (auto it = special().find(combo.keyCode); it != special().end()) {
    // The keys' own names are the keysyms' ("Page_Up"), the space bar's is "space".
    key = it->second == "Space" ? "space" : it->second;
    std::replace(key.begin(), key.end(), ' ', '_');
  } else {
    static const std::map<char16_t, std::string_view> punctuation{
        {u'-', "minus"}, {u'=', "equal"},     {u'[', "bracketleft"}, {u']', "bracketright"}, {u'\\', "backslash"},
        {u';', "semicolon"}, {u'\'', "apostrophe"}, {u',', "comma"}, {u'.', "period"}, {u'/', "slash"}, {u'`', "grave"}};
    const auto text = MacKeyCodes::usCharacter(combo.keyCode);
    // Each name below stands for a single UTF-16 unit, so a key with no US character, or with
    // several, has no accelerator.
    if (!text || text->size() != 1) return std::nullopt;
    const char16_t c = text->front();
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
      key = std::string(1, static_cast<char>(c));
    } else if (auto p = punctuation.find(c); p != punctuation.end()) {
      key = p->second;
    } else {
      return std::nullopt;
    }
  }
  std::string mods;
  if (combo.state.contains(KeyState::control)) mods += "<Control>";
  if (combo.state.contains(KeyState::shift)) mods += "<Shift>";
  const bool option = combo.state.contains(KeyState::option);
  // Command and option can both stand for Alt, and one condition covers them so that the two held
  // together give a single "<Alt>". With command and option on C, the result is "<Alt>c" when
  // rightAltIsAlt is true and "<Alt><Mod5>c" when it is false.
  if (combo.state.contains(KeyState::command) || (option && rightAltIsAlt)) mods += "<Alt>";
  if (option && !rightAltIsAlt) mods += "<Mod5>";
  return mods + key;
}

std::optional<MenuEquivalent> menuEquivalent(const KeyCombo& combo) {
  std::string text;
  // Space is tested first because it is also in special(), whose keys are turned away below.
  if (combo.keyCode == 49) {
    text = " ";
  } else {
    if (special().count(combo.keyCode)) return std::nullopt;
    text = key(combo.keyCode, Interface::Language::en);
    // Also turns away what key() spells out: "Backslash", a "#" with its code, and letters whose
    // capital is longer, such as "ß" with "SS".
    if (characterCount(text) != 1) return std::nullopt;
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(text);
    lower.toLower();
    // toUTF8String appends, so without clearing, "P" would end up as "Pp".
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

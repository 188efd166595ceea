#pragma once
// One cell of the candidate bar: a suffix to attach to the word before the caret, a next
// word to insert after it, or a completion that replaces the typed part of the word.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kavor {

struct BarItem {
  enum class Kind : uint8_t { suffix, word, completion };

  Kind kind = Kind::word;
  // The payload, whatever the kind. A suffix's text begins with U+180E.
  std::string text;

  static BarItem suffix(std::string text) { return {Kind::suffix, std::move(text)}; }
  static BarItem word(std::string text) { return {Kind::word, std::move(text)}; }
  static BarItem completion(std::string text) { return {Kind::completion, std::move(text)}; }

  friend bool operator==(const BarItem&, const BarItem&) = default;
  friend auto operator<=>(const BarItem&, const BarItem&) = default;
};

}  // namespace kavor

template <>
struct std::hash<kavor::BarItem> {
  size_t operator()(const kavor::BarItem& item) const noexcept {
    const size_t h = std::hash<std::string>{}(item.text);
    // Mix the kind in, so that equal texts of different kinds hash apart.
    return h ^ (static_cast<size_t>(item.kind) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};

#pragma once
// The two physical keyboard layouts: the system's own (`kavor`) and the national-standard
// one (`mns`), with their raw values, input-mode identifiers and stored setting values.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kavor {

class KeyLayout {
 public:
  enum Value : uint8_t { kavor, mns };

  constexpr KeyLayout(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  static constexpr std::array<Value, 2> allCases{kavor, mns};

  // "kavor" or "mns" only.
  static std::optional<KeyLayout> fromRawValue(std::string_view raw) {
    if (raw == "kavor") return kavor;
    if (raw == "mns") return mns;
    return std::nullopt;
  }
  // The layout of an input mode; the switching mode starts in `kavor`.
  static std::optional<KeyLayout> fromInputMode(std::string_view inputMode) {
    const auto& modes = inputModes();
    if (auto it = modes.find(std::string(inputMode)); it != modes.end()) return it->second;
    if (inputMode == "zz.tesk.inputmethod.kavor.change") return kavor;
    return std::nullopt;
  }
  // The layout named by the value kept in the settings; "change" means `kavor`.
  static std::optional<KeyLayout> fromStored(std::string_view stored) {
    if (stored == "change") return kavor;
    return fromRawValue(stored);
  }
  static const std::map<std::string, KeyLayout>& inputModes() {
    static const std::map<std::string, KeyLayout> modes{
        {"zz.tesk.inputmethod.kavor.virora", kavor},
        {"zz.tesk.inputmethod.kavor.mns", mns},
    };
    return modes;
  }

  constexpr std::string_view rawValue() const { return value_ == kavor ? "kavor" : "mns"; }
  // Whether the word finisher merges n and g into ng for this layout.
  constexpr bool mergesNg() const { return value_ == kavor; }

 private:
  Value value_;
};

}  // namespace kavor

#pragma once
// Slip correction by key position: a finished stem that is not a word but becomes one when
// a single letter is replaced by the letter of a neighbouring key, judged by where the
// finger landed. The search itself is PackedDictionary::slip; Correction::slip runs it on
// the word before the caret. Only the value types live here, so that the dictionary and
// the correction headers can name them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/text_edit.h"

namespace kavor {

// The offset of a tap from the centre of one key.
struct KeyOffset {
  double dx = 0;
  double dy = 0;
  bool operator==(const KeyOffset&) const = default;
};

// The offsets of one tap from the keys near it, keyed by the letter each key types. The
// entries keep the order they were added in, so every walk over them (and with it the
// order of equally scored corrections) is the same on every run.
class KeyOffsets {
 public:
  KeyOffsets() = default;
  KeyOffsets(std::initializer_list<std::pair<char32_t, KeyOffset>> entries) {
    for (const auto& [letter, offset] : entries) set(letter, offset);
  }

  // Adds an entry, or replaces the offset of a letter already present in its place.
  void set(char32_t letter, KeyOffset offset) {
    for (auto& entry : entries_)
      if (entry.first == letter) {
        entry.second = offset;
        return;
      }
    entries_.emplace_back(letter, offset);
  }
  const KeyOffset* find(char32_t letter) const {
    for (const auto& entry : entries_)
      if (entry.first == letter) return &entry.second;
    return nullptr;
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<std::pair<char32_t, KeyOffset>>::const_iterator begin() const { return entries_.begin(); }
  std::vector<std::pair<char32_t, KeyOffset>>::const_iterator end() const { return entries_.end(); }

  // Equal as maps: the same letters with the same offsets, in whatever order.
  bool operator==(const KeyOffsets& other) const {
    if (size() != other.size()) return false;
    for (const auto& [letter, offset] : entries_) {
      const KeyOffset* theirs = other.find(letter);
      if (theirs == nullptr || !(*theirs == offset)) return false;
    }
    return true;
  }

 private:
  std::vector<std::pair<char32_t, KeyOffset>> entries_;
};

// One key press: the letter it typed and its offsets from the keys around it (the typed
// letter's own key expected among them).
struct LetterTap {
  char32_t letter = 0;
  KeyOffsets offsets;
  bool operator==(const LetterTap&) const = default;
};

// The record of one slip correction.
struct SlipFix {
  // Position of the replaced letter in the stem, from 0.
  int64_t index = 0;
  char32_t typed = 0;
  char32_t meant = 0;
  // Distance of the tap from the centre of the meant letter's key.
  double distance = 0;
  // The unigram count byte of the corrected word.
  uint8_t count = 0;
  // The count byte of the second-best candidate; absent when there was only one.
  std::optional<uint8_t> runnerUp;
  bool operator==(const SlipFix&) const = default;
};

struct Slip {
  Slip() = delete;
  // How far from a key's centre a tap may land and still count as near it; for whatever
  // measures taps (nothing here reads it).
  static constexpr double reach = 1.6;
  // A stem the user has finished this many times is left as typed.
  static constexpr int64_t ownTimes = 3;
};

// A corrected word (stem and suffixes) with the record of its correction.
struct SlippedWord {
  std::u32string word;
  SlipFix fix;
  bool operator==(const SlippedWord&) const = default;
};

// The edit of the text before the caret that makes a slip correction, with its record.
struct SlipEdit {
  TextEdit edit;
  SlipFix fix;
  bool operator==(const SlipEdit&) const = default;
};

}  // namespace kavor

#pragma once
// What a text field does with the input method's requests, for tests that play the client:
// commits go in at the caret, deletions count code points around the caret, and the preedit
// is shown apart from the text.
#include <cstdint>
#include <string>

#include "platform/text/text.h"

namespace kavor::testing {

struct TextFieldModel {
  std::u32string text;
  size_t cursor = 0;
  std::string preedit;
  bool preeditVisible = false;

  void commit(const std::string& utf8) {
    std::u32string s = toScalars(utf8);
    text.insert(cursor, s);
    cursor += s.size();
  }
  void deleteSurrounding(int64_t offset, int64_t count) {
    int64_t from = static_cast<int64_t>(cursor) + offset;
    if (from < 0 || count < 0 || from + count > static_cast<int64_t>(text.size())) return;
    text.erase(static_cast<size_t>(from), static_cast<size_t>(count));
    if (offset < 0) cursor = static_cast<size_t>(from);
  }
  std::string utf8() const { return fromScalars(text); }
};

}  // namespace kavor::testing

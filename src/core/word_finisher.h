#pragma once
// The word finisher: what happens to the word before the caret when a finishing text
// is typed after it.
#include <string>
#include <unordered_set>

namespace kavor {

class WordFinisher {
 public:
  // The finishing marks, each a one-character text: the Mongolian comma, full stop,
  // colon and ellipsis, ", . ? ! : ;", the middle dot and U+203C, U+2048, U+2049.
  static const std::unordered_set<std::string>& marks() {
    static const std::unordered_set<std::string> set{
        "\u1802", "\u1803", "\u1804", "\u1801", ",", ".", "?", "!", ":", ";", "\u00B7", "\u203C", "\u2048", "\u2049",
    };
    return set;
  }
};

}  // namespace kavor

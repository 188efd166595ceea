#pragma once
// Help with suffixes and letter forms in the text before the caret: suffix variants that
// fit the word, joining and fusing suffixes, cycling the written form of the last letter,
// the doubled-N joint and the dots of SHA before I. Every operation is pure; "nothing to
// do" is an absent edit (or an empty list, or the texts unchanged).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/suffixes/suffix.h"
#include "core/text/text_edit.h"

namespace kavor {

class SuffixAssist {
 public:
  SuffixAssist() = delete;

  // U+180E: a suffix joined to its word is written connector + suffix text.
  static constexpr std::string_view connector = "\u180E";

  // The selector numbers (1 to 4) a letter takes at the start of a word and inside one.
  struct SelectorForms {
    std::vector<int> start;
    std::vector<int> inside;
    bool operator==(const SelectorForms&) const = default;
  };
  // The 16 letters that have selector forms; a letter not listed has none.
  static const std::unordered_map<char32_t, SelectorForms>& forms();

  // A suffix written onto its word, a second suffix joined after it with the connector,
  // and the single form that replaces both.
  struct Fusion {
    std::string first;
    std::string second;
    std::string fused;
  };
  static const std::vector<Fusion>& fusions();

  // The order of categories in the candidate bar; other categories are never suggested.
  static const std::vector<std::string>& barOrder();
  // The 24 groups of variants of one suffix.
  static const std::vector<std::vector<std::string>>& families();
  // Every text of every group, mapped to its whole group.
  static const std::unordered_map<std::string, std::vector<std::string>>& family();
  // The categories that do not follow a word ending in NA: genitive and accusative.
  static const std::unordered_set<std::string>& notAfterN();
  // The two suffix texts that are also words by themselves (TA UE RA, DA U GA A RA).
  static const std::vector<std::string>& alsoWords();

  // Connector + text of every suffix variant that fits the word before the caret (one
  // space after it allowed), grouped by barOrder, in list order within a category.
  static std::vector<std::string> suggestions(std::string_view before, const std::vector<Suffix>& suffixes);
  // The same as the suffixes of the list (each without the connector), for the word
  // before the caret given as PackedDictionary::wordBefore reads it: `suggestions` of a
  // text whose last word that is.
  static std::vector<const Suffix*> fittingAfterWord(std::u32string_view word, const std::vector<Suffix>& suffixes);
  // The same into `out` (emptied first), whose room is reused.
  static void fittingAfterWordInto(std::u32string_view word, const std::vector<Suffix>& suffixes,
                                   std::vector<const Suffix*>& out);
  // The texts that fit the word before the caret: texts without the connector always;
  // suffix texts when the word admits them. Unchanged when there is no word.
  static std::vector<std::string> fitting(const std::vector<std::string>& texts, std::string_view before,
                                          const std::vector<Suffix>& suffixes);
  // The edit that inserts a picked text; a picked suffix replaces the space after its word.
  static TextEdit insertion(std::string_view text, std::string_view before);
  // Joins an automatic suffix typed after a space to its word: the first automatic
  // suffix of the list that was typed (with `bellies`, belly letters may stand for each
  // other) and fits the word. `reading`, when set, rewrites the word before judging it: it
  // writes the text's reading into its second argument (a string of its own).
  static std::optional<TextEdit> join(std::string_view before, bool bellies,
                                      const std::function<void(std::string_view, std::string&)>& reading,
                                      const std::vector<Suffix>& suffixes);
  // Takes a join back: `joined` (connector + suffix) followed by `trigger` ends `before`;
  // the suffix is written apart after a space again and the trigger dropped.
  static std::optional<TextEdit> unjoin(std::string_view joined, std::string_view trigger, std::string_view before);
  // Rewrites a suffix and a second one joined after it into their fused form.
  static std::optional<TextEdit> fuse(std::string_view before);
  // The next written form of the last letter: plain, apart after the connector, with a
  // selector; with `bellies` also the other belly letter. `kavoru` recognises the joint
  // between a doubled N.
  static std::optional<TextEdit> nextForm(std::string_view before, bool bellies, bool kavoru);
  // Joins a doubled N (NA FVS1 NA and an ending) with U+180A before the second NA.
  static std::optional<TextEdit> kavoru(std::string_view before);
  // SHA followed by I gets selector 2 after the SHA.
  static std::optional<TextEdit> dots(std::string_view before);
  // The text with selector 2 after every SHA directly followed by I.
  static std::string dotted(std::string_view text);
  // The same written into `out` (its room kept).
  static void dottedInto(std::string_view text, std::string& out);
  // The edit writes a suffix apart (its insert begins with the connector).
  static bool standsApart(const TextEdit& edit);
};

}  // namespace kavor

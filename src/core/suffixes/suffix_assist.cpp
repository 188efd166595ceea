/*
 * Reads the text before the caret and answers with suffixes to offer or with a TextEdit: how many
 * characters to take back and what to put in their place. Suggesting, filtering and joining share
 * one path, in which the word is reduced to a Stem and the stem admits or refuses each variant.
 * Fusing, the next-form cycle and the single-letter repairs compare the last few scalars with
 * fixed patterns instead. The tables are built on first use and stay unchanged, while the decoding
 * buffers and the memo of the bar's order belong to the calling thread.
 */
#include "core/suffixes/suffix_assist.h"
#include "core/suffixes/stem.h"

#include <initializer_list>

#include "core/support/kept_room.h"
#include "core/text/letters.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

using namespace letter;

namespace {

// A text written as its letters.
std::string spell(std::initializer_list<char32_t> letters) { return fromScalars(std::u32string(letters)); }

// Stem::before reads the word in the last 64 scalars of a text: only that end of a long
// text is handed to it.
constexpr size_t kStemWindow = 64;

std::optional<Stem> stemBefore(std::string_view text, bool allowingSpace, Suffix::Harmony iAlone) {
  return Stem::before(scalarTail(text, kStemWindow), allowingSpace, iAlone);
}

bool startsWithConnector(std::string_view text) {
  return text.substr(0, SuffixAssist::connector.size()) == SuffixAssist::connector;
}

bool endsWith(std::string_view text, std::string_view tail) {
  // The size test has to come first: with a longer tail the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A written form of a letter in the next-form cycle.
struct Form {
  enum class Kind { selector, plain, apart };
  Kind kind = Kind::plain;
  // The selector number, for `selector` only.
  int number = 0;
  bool operator==(const Form&) const = default;
};

// The letter is part of what is compared, because one cycle can hold the forms of two paired
// letters.
struct CycleEntry {
  char32_t letter;
  Form form;
  bool operator==(const CycleEntry&) const = default;
};

std::string writtenForm(const CycleEntry& entry) {
  switch (entry.form.kind) {
    case Form::Kind::plain: return fromScalars(std::u32string(1, entry.letter));
    case Form::Kind::apart: return fromScalars(std::u32string{kMVS, entry.letter});
    case Form::Kind::selector:
      return fromScalars(std::u32string(1, entry.letter)) + Letters::selectorScalar(entry.form.number);
  }
  return {};
}

}  // namespace

const std::unordered_map<char32_t, SuffixAssist::SelectorForms>& SuffixAssist::forms() {
  // The numbers stand in the order in which nextForm visits them. An empty list means no selector
  // form in that position, and a letter without a row has none at all.
  static const std::unordered_map<char32_t, SelectorForms> table{
      {kA, {{1, 2, 3}, {1, 2}}},  {kE, {{1, 2}, {1, 2}}},     {kI, {{1, 2, 3}, {1, 2, 3}}}, {kO, {{}, {1, 2}}},
      {kU, {{1, 2, 3}, {1, 2}}},  {kOE, {{}, {1, 2, 3}}},     {kUE, {{1, 2}, {1, 2, 3}}},   {kNA, {{}, {1, 2}}},
      {kQA, {{2, 3}, {2, 3}}},    {kGA, {{2, 3}, {1, 2, 3}}}, {kSHA, {{1, 2}, {1, 2}}},     {kTA, {{}, {1, 2}}},
      {kDA, {{1, 2}, {1, 2}}},    {kJA, {{1}, {}}},           {kYA, {{1, 2}, {1, 3}}},      {kWA, {{}, {1}}},
  };
  return table;
}

const std::vector<SuffixAssist::Fusion>& SuffixAssist::fusions() {
  // No row's ending (first part, separator, second part) is the tail of another's, so fuse can
  // take the first match. A new row should keep this, or its place in the table begins to matter.
  static const std::vector<Fusion> table{
      {spell({kDA, kU}), spell({kBA, kA, kNA}), spell({kDA, kA, kGA, kA, kNA})},
      {spell({kDA, kUE}), spell({kBA, kE, kNA}), spell({kDA, kE, kGA, kE, kNA})},
      {spell({kTA, kU}), spell({kBA, kA, kNA}), spell({kTA, kA, kGA, kA, kNA})},
      {spell({kTA, kUE}), spell({kBA, kE, kNA}), spell({kTA, kE, kGA, kE, kNA})},
      {spell({kA, kCHA, kA}), spell({kBA, kA, kNA}), spell({kA, kCHA, kA, kGA, kA, kNA})},
      {spell({kE, kCHA, kE}), spell({kBA, kE, kNA}), spell({kE, kCHA, kE, kGA, kE, kNA})},
      {spell({kTA, kA, kI}), spell({kBA, kA, kNA}), spell({kTA, kA, kI, kGA, kA, kNA})},
      {spell({kTA, kE, kI}), spell({kBA, kE, kNA}), spell({kTA, kE, kI, kGA, kE, kNA})},
  };
  return table;
}

const std::vector<std::string>& SuffixAssist::barOrder() {
  // These names are compared exactly with Suffix::category. A suffix of a category not listed here
  // is left out of the bar, though it can still be joined or looked up.
  static const std::vector<std::string> order{"genitive", "accusative", "dative-locative", "ablative", "instrumental",
                                              "comitative", "plural", "reflexive", "fused"};
  return order;
}

const std::vector<std::vector<std::string>>& SuffixAssist::families() {
  // WordFinish::agree replaces a suffix only by another member of its group, and only when exactly
  // one other member fits. A text in no group is therefore left as typed, and a member without a
  // record in the suffix list is passed over.
  static const std::vector<std::vector<std::string>> groups{
      {spell({kYA, kI, kNA}), spell({kU, kNA}), spell({kUE, kNA}), spell({kU}), spell({kUE})},
      {spell({kYA, kI}), spell({kI})},
      {spell({kDA, kU}), spell({kDA, kUE}), spell({kTA, kU}), spell({kTA, kUE})},
      {spell({kDA, kU, kRA}), spell({kDA, kUE, kRA}), spell({kTA, kU, kRA}), spell({kTA, kUE, kRA})},
      {spell({kA, kCHA, kA}), spell({kE, kCHA, kE})},
      {spell({kBA, kA, kRA}), spell({kBA, kE, kRA}), spell({kI, kYA, kA, kRA}), spell({kI, kYA, kE, kRA})},
      {spell({kTA, kA, kI}), spell({kTA, kE, kI})},
      {spell({kLA, kU, kGA, kMVS, kA}), spell({kLA, kUE, kGA, kE})},
      {spell({kBA, kA, kNA}), spell({kBA, kE, kNA}), spell({kI, kYA, kA, kNA}), spell({kI, kYA, kE, kNA})},
      {spell({kU, kDA}), spell({kUE, kDA})},
      {spell({kNA, kU, kGA, kU, kDA}), spell({kNA, kUE, kGA, kUE, kDA})},
      {spell({kDA, kA, kGA, kA, kNA}), spell({kDA, kE, kGA, kE, kNA})},
      {spell({kTA, kA, kGA, kA, kNA}), spell({kTA, kE, kGA, kE, kNA})},
      {spell({kA, kCHA, kA, kGA, kA, kNA}), spell({kE, kCHA, kE, kGA, kE, kNA})},
      {spell({kTA, kA, kI, kGA, kA, kNA}), spell({kTA, kE, kI, kGA, kE, kNA})},
      {spell({kDA, kU, kNA, kI}), spell({kDA, kUE, kNA, kI})},
      {spell({kTA, kU, kNA, kI}), spell({kTA, kUE, kNA, kI})},
      {spell({kDA, kA, kQA, kI}), spell({kDA, kE, kQA, kI})},
      {spell({kDA, kU, kGA, kA, kRA}), spell({kDA, kUE, kGA, kE, kRA})},
      {spell({kLA, kA}), spell({kLA, kE})},
      {spell({kDA, kA}), spell({kDA, kE})},
      {spell({kCHA, kU}), spell({kCHA, kUE})},
      {spell({kA, kNA, kU}), spell({kI, kNA, kUE})},
      {spell({kYA, kU, kGA, kA, kNA}), spell({kYA, kUE, kGA, kE, kNA})},
  };
  return groups;
}

const std::unordered_map<std::string, std::vector<std::string>>& SuffixAssist::family() {
  // Each text is the key to a copy of its whole group, itself included, so a reader looking for
  // alternatives has to skip the text it asked about.
  static const std::unordered_map<std::string, std::vector<std::string>> map = [] {
    std::unordered_map<std::string, std::vector<std::string>> made;
    for (const auto& group : families())
      for (const auto& text : group) made.emplace(text, group);  // on a repeated text the first group stays
    return made;
  }();
  return map;
}

const std::unordered_set<std::string>& SuffixAssist::notAfterN() {
  static const std::unordered_set<std::string> set{"genitive", "accusative"};
  return set;
}

const std::vector<std::string>& SuffixAssist::alsoWords() {
  // Both texts are also members of families. WordFinish::agree leaves them alone when they stand
  // after a space, where it would otherwise rewrite them as suffixes.
  static const std::vector<std::string> words{spell({kTA, kUE, kRA}), spell({kDA, kU, kGA, kA, kRA})};
  return words;
}

namespace {

// The indices of the suffixes whose category the bar shows, grouped by barOrder, in list
// order within a category. The order depends on the categories alone: it is kept for
// the calling thread with the categories it was made from, and made again when they
// differ.
const std::vector<size_t>& inBarOrder(const std::vector<Suffix>& suffixes) {
  struct Memo {
    std::vector<std::string> categories;
    std::vector<size_t> order;
  };
  thread_local Memo memo;
  // The categories are compared by value, not the list by address, so another list at the same
  // address is noticed, and an equal list elsewhere reuses the order.
  bool same = memo.categories.size() == suffixes.size();
  for (size_t i = 0; same && i < suffixes.size(); ++i) same = memo.categories[i] == suffixes[i].category;
  if (!same) {
    memo.categories.clear();
    for (const auto& s : suffixes) memo.categories.push_back(s.category);
    memo.order.clear();
    // Going by category first does the grouping: a list with the categories plural, genitive,
    // plural gives the indices 1, 0, 2.
    for (const auto& category : SuffixAssist::barOrder())
      for (size_t i = 0; i < suffixes.size(); ++i)
        if (suffixes[i].category == category) memo.order.push_back(i);
  }
  // The reference points into the thread's memo: a later call on this thread with other categories
  // overwrites what it refers to.
  return memo.order;
}

// The suffixes of the list that the stem admits, grouped by barOrder, in list order
// within a category.
void admittedInBarOrder(const Stem& stem, const std::vector<Suffix>& suffixes, std::vector<const Suffix*>& out) {
  // Appends without clearing, and stores pointers into `suffixes`: that list must outlive `out`
  // and must not be resized meanwhile.
  for (size_t i : inBarOrder(suffixes))
    if (stem.admits(suffixes[i])) out.push_back(&suffixes[i]);
}

std::vector<const Suffix*> admittedInBarOrder(const Stem& stem, const std::vector<Suffix>& suffixes) {
  std::vector<const Suffix*> out;
  admittedInBarOrder(stem, suffixes, out);
  return out;
}

}  // namespace

std::vector<std::string> SuffixAssist::suggestions(std::string_view before, const std::vector<Suffix>& suffixes) {
  // One space after the word is accepted, so the suffixes are still offered once the word has been
  // finished with a space.
  auto stem = stemBefore(before, true, Suffix::Harmony::feminine);
  if (!stem) return {};
  const std::vector<const Suffix*> admitted = admittedInBarOrder(*stem, suffixes);
  std::vector<std::string> out;
  out.reserve(admitted.size());
  for (const Suffix* s : admitted) {
    // The connector in front is what fitting and insertion later recognise a suffix by.
    std::string text(connector);
    text += s->text;
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<const Suffix*> SuffixAssist::fittingAfterWord(std::u32string_view word,
                                                          const std::vector<Suffix>& suffixes) {
  std::vector<const Suffix*> out;
  fittingAfterWordInto(word, suffixes, out);
  return out;
}

void SuffixAssist::fittingAfterWordInto(std::u32string_view word, const std::vector<Suffix>& suffixes,
                                        std::vector<const Suffix*>& out) {
  // Cleared before the stem is looked for, so a word without a stem leaves an empty result and not
  // the pointers of the word before.
  out.clear();
  thread_local std::string text = withRoom<std::string>();
  text.clear();
  for (char32_t c : word) appendUtf8(text, c);
  auto stem = Stem::before(text, true, Suffix::Harmony::feminine);
  if (!stem) return;
  admittedInBarOrder(*stem, suffixes, out);
}

std::vector<std::string> SuffixAssist::fitting(const std::vector<std::string>& texts, std::string_view before,
                                               const std::vector<Suffix>& suffixes) {
  auto a = stemBefore(before, true, Suffix::Harmony::feminine);
  auto b = stemBefore(before, true, Suffix::Harmony::neutral);
  // Without a word there is nothing to judge by, and the texts go back unfiltered. The two stems
  // can differ only in harmony, so they are absent together.
  if (!a || !b) return texts;
  const std::string aAlone = spell({kA});
  const std::string eAlone = spell({kE});
  std::vector<std::string> out;
  for (const auto& text : texts) {
    // A text without the connector is not a suffix and is kept as it is.
    if (!startsWithConnector(text)) {
      out.push_back(text);
      continue;
    }
    const std::string rest = text.substr(connector.size());
    // A lone A or E follows consonants whatever the word's harmony; a word of I alone
    // is then not taken as feminine.
    const Stem& stem = rest == aAlone || rest == eAlone ? *b : *a;
    // A suffix missing from the list is judged by the record that named makes from its letters.
    // Where the list repeats a text, only the first record counts.
    if (stem.admits(Suffix::named(rest, suffixes))) out.push_back(text);
  }
  return out;
}

TextEdit SuffixAssist::insertion(std::string_view text, std::string_view before) {
  // The space is taken back only when a connected suffix goes onto a word just before it. After
  // two spaces no stem is found, so the suffix is inserted and nothing is deleted.
  const bool replacesSpace = endsWith(before, " ") && startsWithConnector(text) &&
                             stemBefore(before, true, Suffix::Harmony::feminine).has_value();
  return TextEdit(replacesSpace ? 1 : 0, std::string(text));
}

std::optional<TextEdit> SuffixAssist::join(std::string_view before, bool bellies,
                                           const std::function<void(std::string_view, std::string&)>& reading,
                                           const std::vector<Suffix>& suffixes) {
  const std::u32string scalars = bellies ? toScalars(before) : std::u32string();
  // The text before the suffix, in room kept for the thread.
  thread_local std::string base = withRoom<std::string>(1024);
  thread_local std::string read = withRoom<std::string>(1024);
  // The first variant that both matches the typed text and fits the stem is taken; one that
  // matches but does not fit lets the search go on.
  for (const auto& s : suffixes) {
    if (!s.autoJoin || s.text.empty()) continue;
    base.clear();
    if (bellies) {
      const std::u32string suffix = toScalars(s.text);
      const size_t k = suffix.size();
      // One scalar more than the suffix is needed, for the space. The tail taken below is that
      // space and as many scalars as the suffix has.
      if (scalars.size() < k + 1) continue;
      const std::u32string_view tail = std::u32string_view(scalars).substr(scalars.size() - k - 1);
      // Letters::reads stands here in place of exact equality, so the edit inserts the list's
      // spelling and not the letters as typed.
      if (tail.front() != kSpace || !Letters::reads(tail.substr(1), suffix)) continue;
      for (char32_t c : std::u32string_view(scalars).substr(0, scalars.size() - k - 1)) appendUtf8(base, c);
    } else {
      // The text ends with a space and the suffix, compared in place.
      const size_t typed = s.text.size() + 1;
      // A suffix of 6 bytes gives typed = 7, and the seventh byte from the end must be the space.
      // Testing one byte is enough, since in UTF-8 a space byte never occurs inside a longer
      // character.
      if (before.size() < typed || !endsWith(before, s.text) || before[before.size() - typed] != ' ') continue;
      base.assign(before.substr(0, before.size() - typed));
    }
    if (reading) reading(base, read);
    // The stem comes from the reading when there is one, so the suffix agrees with the word as it
    // will be read. No space is allowed here: a second space before the suffix prevents the join.
    auto stem = stemBefore(reading ? std::string_view(read) : std::string_view(base), false, Suffix::Harmony::feminine);
    if (stem && stem->admits(s)) return TextEdit(characterCount(s.text) + 1, std::string(connector) + s.text);
  }
  return std::nullopt;
}

std::optional<TextEdit> SuffixAssist::unjoin(std::string_view joined, std::string_view trigger,
                                             std::string_view before) {
  if (!startsWithConnector(joined)) return std::nullopt;
  // The joined suffix and the trigger must still end the text; once anything else has been typed
  // after them, there is no edit.
  const std::string typed = std::string(joined) + std::string(trigger);
  if (!endsWith(before, typed)) return std::nullopt;
  // The trigger is counted among the characters taken back, but the insertion holds only the space
  // and the suffix.
  return TextEdit(characterCount(typed), " " + std::string(joined.substr(connector.size())));
}

std::optional<TextEdit> SuffixAssist::fuse(std::string_view before) {
  // Each row's ending (its first part, the vowel separator, its second part) as scalars,
  // made once: the table is fixed.
  static const std::vector<std::u32string> endings = [] {
    std::vector<std::u32string> out;
    for (const auto& row : fusions()) {
      std::u32string pattern = toScalars(row.first);
      pattern.push_back(kMVS);
      pattern += toScalars(row.second);
      out.push_back(std::move(pattern));
    }
    return out;
  }();
  // The last sixteen scalars (lastScalars), decoded into room kept for the thread: every
  // finishing space asks.
  thread_local std::u32string decoded = withRoom<std::u32string>();
  toScalarsInto(scalarTail(before, 16), decoded);
  const std::u32string_view s =
      std::u32string_view(decoded).substr(decoded.size() > 16 ? decoded.size() - 16 : 0);
  for (size_t r = 0; r < fusions().size(); ++r) {
    const auto& row = fusions()[r];
    const std::u32string& pattern = endings[r];
    // An equal length is refused too: the scalar before the ending is read next, and without one
    // the index would wrap.
    if (pattern.size() >= s.size()) continue;
    if (s.compare(s.size() - pattern.size(), pattern.size(), pattern) != 0) continue;
    const char32_t onto = s[s.size() - pattern.size() - 1];
    // The ending must follow a scalar of the word directly. The vowel separator counts as in-word,
    // so it needs a test of its own.
    if (!Letters::isInWord(onto) || onto == kMVS) continue;
    // The beginning shared by the typed and the fused form stays in the text. For DA U, separator,
    // BA A NA fused to DA A GA A NA, only DA is shared: c is 1, the insertion is A GA A NA and the
    // count is (2 - 1) + 1 + 3 = 5.
    const auto first = characters(row.first);
    const auto fused = characters(row.fused);
    size_t c = 0;
    while (c < first.size() && c < fused.size() && first[c] == fused[c]) ++c;
    std::string insert;
    for (size_t i = c; i < fused.size(); ++i) insert += fused[i];
    const int64_t count = static_cast<int64_t>(first.size() - c) + 1 + characterCount(row.second);
    return TextEdit(count, std::move(insert));
  }
  return std::nullopt;
}

std::optional<TextEdit> SuffixAssist::nextForm(std::string_view before, bool bellies, bool kavoru) {
  const std::u32string s = lastScalars(before, 16);
  if (s.empty()) return std::nullopt;
  const int sel = Letters::selectorNumber(s.back());
  // A selector with no scalar before it has no letter to change, and the index below would be -1.
  if (sel > 0 && s.size() == 1) return std::nullopt;
  // The index of the letter itself, one place further back when a selector follows it.
  const int64_t i = static_cast<int64_t>(s.size()) - (sel > 0 ? 2 : 1);
  auto at = [&](int64_t index) { return s[static_cast<size_t>(index)]; };
  const char32_t letter = at(i);
  if (!Letters::isLetter(letter)) return std::nullopt;

  const bool canApart = letter == kA || letter == kE;
  bool apart = false;
  bool joint = false;
  // The scalar that decides whether the letter stands inside a word; absent when nothing stands
  // before it.
  std::optional<int64_t> p;
  if (canApart && i > 0) {
    if (at(i - 1) == kMVS) {
      apart = true;
      // The separator is skipped, so a vowel written apart still counts as inside the word it
      // belongs to.
      if (i >= 2) p = i - 2;
    } else {
      p = i - 1;
    }
  } else if (letter == kNA && kavoru && i >= 3 && at(i - 1) == kNirugu && at(i - 2) == kFVS1 && at(i - 3) == kNA) {
    // This is the shape that kavoru produces. The nirugu is passed over here and later taken back
    // together with the letter.
    joint = true;
    p = i - 2;
  } else if (i > 0) {
    p = i - 1;
  }
  // A letter straight after the separator, other than A or E, counts as standing at a start and
  // gets those selector forms.
  const bool inside = p && Letters::isInWord(at(*p)) && at(*p) != kMVS;

  std::u32string candidates(1, letter);
  if (bellies) {
    // The pair's own order is used whichever of its letters was typed, so repeated steps go round
    // one cycle and do not start a new one.
    if (auto pair = Letters::pair(letter)) candidates = *pair;
  }
  // Plain forms come first, then the form written apart, then the selectors. E inside a word,
  // without bellies, has four entries: plain, apart, selector 1, selector 2.
  std::vector<CycleEntry> cycle;
  for (char32_t c : candidates) cycle.push_back({c, {Form::Kind::plain, 0}});
  if (canApart && inside) cycle.push_back({letter, {Form::Kind::apart, 0}});
  for (char32_t c : candidates) {
    auto found = forms().find(c);
    if (found == forms().end()) continue;
    for (int n : inside ? found->second.inside : found->second.start) cycle.push_back({c, {Form::Kind::selector, n}});
  }
  if (cycle.size() < 2) return std::nullopt;

  // Being apart outranks a selector: a vowel after the separator takes its place in the cycle as
  // apart even when a selector follows it.
  const CycleEntry current{letter, apart ? Form{Form::Kind::apart, 0}
                                         : sel > 0 ? Form{Form::Kind::selector, sel} : Form{Form::Kind::plain, 0}};
  // Stays 1 when the present form is not in the cycle, as with a selector number the table lacks;
  // the size test above makes that index valid.
  size_t next = 1;
  for (size_t e = 0; e < cycle.size(); ++e) {
    if (cycle[e] == current) {
      // The remainder leads from the last form back to the first, the plain one.
      next = (e + 1) % cycle.size();
      break;
    }
  }
  // Everything the present form consists of is taken back: the separator or nirugu, the letter and
  // its selector. It is counted in characters because a selector forms one character with its
  // letter.
  std::u32string old;
  if (apart) old.push_back(kMVS);
  else if (joint) old.push_back(kNirugu);
  old.push_back(letter);
  const std::string oldText = fromScalars(old) + Letters::selectorScalar(sel);
  return TextEdit(characterCount(oldText), writtenForm(cycle[next]));
}

std::optional<TextEdit> SuffixAssist::kavoru(std::string_view before) {
  const std::u32string s = lastScalars(before, 8);
  const int64_t n = static_cast<int64_t>(s.size());
  if (n < 2) return std::nullopt;
  auto at = [&](int64_t index) { return s[static_cast<size_t>(index)]; };
  const char32_t last = s.back();
  if (last != kFVS1 && !(last >= kA && last <= kEE)) return std::nullopt;
  int64_t j = 0;
  // Finds the second NA, at j: directly before the last scalar, or before a separator followed by
  // A or E.
  if (at(n - 2) == kNA) {
    j = n - 2;
  } else if ((last == kA || last == kE) && at(n - 2) == kMVS && n >= 3 && at(n - 3) == kNA) {
    j = n - 3;
  } else {
    return std::nullopt;
  }
  // Before j there must be NA with FVS1 and one scalar more, so j is at least 3. For x NA FVS1 NA
  // A, n is 5, j is 3 and x is at 0.
  if (j < 3 || at(j - 1) != kFVS1 || at(j - 2) != kNA) return std::nullopt;
  const char32_t x = at(j - 3);
  // The first NA must have something before it that it joins to; after a space or a vowel
  // separator nothing is done.
  const bool joinable = (x >= kNirugu && x <= kFVS3) || x == kFVS4 || Letters::isLetter(x) || x == kZWJ;
  if (!joinable) return std::nullopt;
  const std::string tail = fromScalars(std::u32string_view(s).substr(static_cast<size_t>(j)));
  // The tail from the second NA is written again behind a nirugu, so in the example NA A is taken
  // back and nirugu NA A put in.
  return TextEdit(characterCount(tail), fromScalars(std::u32string(1, kNirugu)) + tail);
}

std::optional<TextEdit> SuffixAssist::dots(std::string_view before) {
  // The last three scalars (lastScalars), decoded into room kept for the thread: every
  // letter typed asks.
  thread_local std::u32string decoded = withRoom<std::u32string>();
  toScalarsInto(scalarTail(before, 3), decoded);
  const std::u32string_view s =
      std::u32string_view(decoded).substr(decoded.size() > 3 ? decoded.size() - 3 : 0);
  if (s.empty()) return std::nullopt;
  int64_t i = static_cast<int64_t>(s.size()) - 1;
  if (Letters::selectorNumber(s.back()) > 0) --i;
  if (i < 1 || s[static_cast<size_t>(i)] != kI || s[static_cast<size_t>(i - 1)] != kSHA) return std::nullopt;
  std::u32string insert(1, kFVS2);
  insert += s.substr(static_cast<size_t>(i));
  return TextEdit(1, fromScalars(insert));
}

std::string SuffixAssist::dotted(std::string_view text) {
  std::string out;
  dottedInto(text, out);
  return out;
}

void SuffixAssist::dottedInto(std::string_view text, std::string& out) {
  // Decoded into room kept for the thread.
  thread_local std::u32string s = withRoom<std::u32string>();
  toScalarsInto(text, s);
  // A pair needs two scalars; anything shorter is copied unchanged.
  if (s.size() < 2) {
    out.assign(text);
    return;
  }
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    appendUtf8(out, s[i]);
    if (s[i] == kSHA && i + 1 < s.size() && s[i + 1] == kI) appendUtf8(out, kFVS2);
  }
}

// True for the edits that join makes and for a connected suffix from insertion; false for those of
// unjoin, whose text begins with a space.
bool SuffixAssist::standsApart(const TextEdit& edit) { return startsWithConnector(edit.insert); }

}  // namespace kavor

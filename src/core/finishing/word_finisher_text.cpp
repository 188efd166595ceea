#include "core/finishing/word_finisher_text.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/support/kept_room.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

bool endsWithCharacters(std::string_view text, std::string_view tail) {
  if (tail.empty()) return true;
  if (text.size() < tail.size() || text.substr(text.size() - tail.size()) != tail) return false;
  return lastCharacters(text, characterCount(tail)) == tail;
}

std::u16string lastUnits(std::string_view text, int64_t count) {
  std::u16string units;
  lastUnitsInto(text, count, units);
  return units;
}

void lastUnitsInto(std::string_view text, int64_t count, std::u16string& out) {
  out.clear();
  if (count <= 0) return;
  // At least `count` scalars make at least `count` units; the scalars of the text's end
  // are those of the whole text (a cut pair leaves its low surrogate first, as the whole
  // text's units would).
  thread_local std::u32string scalars = withRoom<std::u32string>();
  toScalarsInto(scalarTail(text, static_cast<size_t>(count)), scalars);
  for (char32_t c : scalars) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  const auto n = static_cast<int64_t>(out.size());
  if (n > count) out.erase(0, static_cast<size_t>(n - count));
}

int64_t sharedCharacters(std::string_view a, std::string_view b) {
  const auto as = characters(a);
  const auto bs = characters(b);
  size_t p = 0;
  while (p < as.size() && p < bs.size() && as[p] == bs[p]) ++p;
  return static_cast<int64_t>(p);
}

std::string withoutFirstCharacters(std::string_view text, int64_t count) {
  if (count <= 0) return std::string(text);
  const std::vector<size_t> bounds = graphemeBoundaries(text);
  const int64_t total = static_cast<int64_t>(bounds.size()) - 1;
  if (count >= total) return {};
  return std::string(text.substr(bounds[static_cast<size_t>(count)]));
}

namespace {

// The composition once the text before byte p of `first` is known to be kept by every
// step: what was typed from there, what it became, and the edit that replaces the
// `deleted` characters typed with it.
void composedInto(std::string_view first, std::string_view result, size_t p, int64_t deleted, Composed& c) {
  const std::string_view typed = first.substr(p);
  const std::string_view done = result.substr(std::min(p, result.size()));
  reserveKept(c.typed, typed.size());
  c.typed.assign(typed);
  reserveKept(c.done, done.size());
  c.done.assign(done);
  c.edit.deleteCount = deleted;
  reserveKept(c.edit.insert, done.size());
  c.edit.insert.assign(done);
}

Composed composedFrom(std::string_view first, std::string_view result, size_t p, int64_t deleted) {
  Composed c;
  composedInto(first, result, p, deleted, c);
  return c;
}

}  // namespace

Composed composeStepsOverWholeText(std::string_view first, const std::array<std::string_view, 4>& inputs,
                                   const std::array<const std::optional<TextEdit>*, 4>& edits,
                                   std::string_view result) {
  const std::vector<size_t> bounds = graphemeBoundaries(first);
  const int64_t total = static_cast<int64_t>(bounds.size()) - 1;
  int64_t m = total;
  for (size_t j = 0; j < inputs.size(); ++j) {
    const int64_t count = characterCount(inputs[j]);
    const std::optional<TextEdit>& e = *edits[j];
    const int64_t kept = e ? std::max<int64_t>(0, count - std::max<int64_t>(0, e->deleteCount)) : count;
    m = std::min(m, kept);
  }
  m = std::max<int64_t>(0, m);
  // Every step keeps at least these characters, so their bytes start the result; walk back
  // should a step's insertion have merged into the last kept character.
  while (m > 0 && result.substr(0, bounds[static_cast<size_t>(m)]) != first.substr(0, bounds[static_cast<size_t>(m)]))
    --m;
  return composedFrom(first, result, bounds[static_cast<size_t>(m)], total - m);
}

Composed composeSteps(std::string_view first, const std::array<std::string_view, 4>& inputs,
                      const std::array<const std::optional<TextEdit>*, 4>& edits, std::string_view result) {
  Composed c;
  composeStepsInto(first, inputs, edits, result, c);
  return c;
}

void composeStepsInto(std::string_view first, const std::array<std::string_view, 4>& inputs,
                      const std::array<const std::optional<TextEdit>*, 4>& edits, std::string_view result,
                      Composed& out) {
  // The steps only change the end of the text. Cluster breaks depend on what comes before
  // a break and on the one scalar after it, so every text has the same breaks up to four
  // bytes before the end of the bytes they all share; from a break there on, the
  // characters are counted in each text's end alone and the shared start cancels out.
  size_t shared = first.size();
  auto narrow = [&](std::string_view other) {
    size_t i = 0;
    const size_t n = std::min(shared, other.size());
    while (i < n && first[i] == other[i]) ++i;
    shared = i;
  };
  for (size_t j = 1; j < inputs.size(); ++j) narrow(inputs[j]);
  narrow(result);
  const size_t from = boundaryAtOrBefore(first, shared >= 4 ? shared - 4 : 0);
  // The boundaries are found in room kept for the thread: every finishing space asks.
  thread_local std::vector<size_t> bounds = withRoom<std::vector<size_t>>(256);
  thread_local std::vector<size_t> others = withRoom<std::vector<size_t>>(256);
  graphemeBoundariesFromInto(first, from, bounds);
  // Characters from `from` to the end: in the first text and the least any step kept.
  const int64_t total = static_cast<int64_t>(bounds.size()) - 1;
  int64_t m = total;
  for (size_t j = 0; j < inputs.size(); ++j) {
    if (j > 0) graphemeBoundariesFromInto(inputs[j], from, others);
    const int64_t count = j == 0 ? total : static_cast<int64_t>(others.size()) - 1;
    const std::optional<TextEdit>& e = *edits[j];
    const int64_t deleted = e ? std::max<int64_t>(0, e->deleteCount) : 0;
    // A step that deletes into the shared start needs the whole count.
    if (deleted > count) {
      out = composeStepsOverWholeText(first, inputs, edits, result);
      return;
    }
    m = std::min(m, count - deleted);
  }
  // The bytes up to `from` are shared by all, so the walk back stops there at the latest.
  while (m > 0 && result.substr(from, bounds[static_cast<size_t>(m)] - from) !=
                      first.substr(from, bounds[static_cast<size_t>(m)] - from))
    --m;
  composedInto(first, result, bounds[static_cast<size_t>(m)], total - m, out);
}

}  // namespace kavor

#include "core/text/text_edit.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "core/support/kept_room.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

constexpr char16_t kShaUnit = 0x1831;
constexpr char16_t kIUnit = 0x1822;
constexpr char16_t kSelector2Unit = 0x180C;

}  // namespace

const std::unordered_set<char16_t>& TextEdit::unseen() {
  static const std::unordered_set<char16_t> set{0x180E, 0x200C, 0x200D};
  return set;
}

std::ostream& operator<<(std::ostream& out, const TextEdit& edit) {
  out << "TextEdit(delete: " << edit.deleteCount << ", insert: \"";
  for (char32_t c : toScalars(edit.insert)) {
    if (c >= 0x20 && c < 0x7F) {
      out << static_cast<char>(c);
    } else {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
      out << buffer;
    }
  }
  return out << "\")";
}

std::string TextEdit::apply(std::string_view text) const {
  // The characters are counted back from the end: only the deleted ones are read.
  const size_t kept = lastCharactersStart(text, deleteCount);
  std::string out;
  out.reserve(kept + insert.size());
  out.append(text.substr(0, kept));
  out += insert;
  return out;
}

void TextEdit::applyTo(std::string& text) const {
  text.resize(lastCharactersStart(text, deleteCount));
  text += insert;
}

void TextEdit::applyInto(std::string_view text, std::string& out) const {
  out.assign(text.substr(0, lastCharactersStart(text, deleteCount)));
  out += insert;
}

TextEdit TextEdit::between(std::string_view oldText, std::string_view newText) {
  TextEdit out;
  betweenInto(oldText, newText, out);
  return out;
}

void TextEdit::betweenInto(std::string_view oldText, std::string_view newText, TextEdit& out) {
  // The characters are found as boundaries in room kept for the thread, not as a string
  // each: every finishing space that corrects a word comes here. Room for the boundaries
  // of the 256 UTF-16 units a composer reads before the caret and their end.
  thread_local std::vector<size_t> olds = withRoom<std::vector<size_t>>(512);
  thread_local std::vector<size_t> news = withRoom<std::vector<size_t>>(512);
  graphemeBoundariesFromInto(oldText, 0, olds);
  graphemeBoundariesFromInto(newText, 0, news);
  // Boundaries from 0 to the text's size: one more than the characters.
  const size_t oldCount = olds.size() - 1;
  const size_t newCount = news.size() - 1;
  size_t shared = 0;
  while (shared < oldCount && shared < newCount &&
         oldText.substr(olds[shared], olds[shared + 1] - olds[shared]) ==
             newText.substr(news[shared], news[shared + 1] - news[shared]))
    ++shared;
  out.deleteCount = static_cast<int64_t>(oldCount - shared);
  out.insert.assign(newText.substr(news[shared]));
}

std::optional<TextEdit> TextEdit::deleteBefore(std::string_view text, bool literal) {
  const std::u16string units = toUtf16(text);
  const int64_t n = static_cast<int64_t>(units.size());
  if (n == 0) return std::nullopt;
  const auto& marks = unseen();
  auto unit = [&](int64_t i) { return units[static_cast<size_t>(i)]; };
  auto dropUnseen = [&](int64_t i) {
    while (i >= 1 && marks.count(unit(i - 1)) != 0) --i;
    return i;
  };
  int64_t s = dropUnseen(n);
  if (s == n) s = dropUnseen(clusterStart(units, n - 1));
  int64_t p = n;
  int64_t k = 0;
  while (p > s) {
    p = clusterStart(units, p - 1);
    ++k;
  }
  auto slice = [&](int64_t from, int64_t to) {
    return fromUtf16(std::u16string_view(units).substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
  };
  if (!literal && p >= 2 && p == s && unit(s) == kIUnit && unit(s - 1) == kSelector2Unit && unit(s - 2) == kShaUnit) {
    // The selector that dots SHA belongs to the I: without the I, SHA goes back to plain.
    const int64_t q = clusterStart(units, s - 1);
    return TextEdit(k + 1, slice(q, s - 1));
  }
  return TextEdit(k, slice(p, s));
}

}  // namespace kavor

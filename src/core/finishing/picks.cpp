// The finisher's operations for the candidate bar and the next-form key: picked suffixes,
// next words and completions, the joint and the dots written by `separate`, and the other
// reading of a word just finished.
#include <vector>

#include "core/support/kept_room.h"
#include "core/suffixes/stem.h"
#include "core/text/letters.h"
#include "core/suffixes/suffix_assist.h"
#include "core/text/word_boundary.h"
#include "core/finishing/word_finisher.h"
#include "core/finishing/word_finisher_text.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

using namespace letter;

std::string applied(const std::optional<TextEdit>& edit, std::string_view text) {
  return edit ? edit->apply(text) : std::string(text);
}

bool startsWithConnector(std::string_view text) {
  return text.substr(0, SuffixAssist::connector.size()) == SuffixAssist::connector;
}

bool lookAlike(char32_t x, char32_t y) {
  const bool ou = (x == kO || x == kU) && (y == kO || y == kU);
  const bool oeue = (x == kOE || x == kUE) && (y == kOE || y == kUE);
  return ou || oeue;
}

}  // namespace

TextEdit WordFinisher::pick(std::string_view item, std::string_view before, std::string_view after, bool correct,
                            const std::vector<LetterTap>& taps) {
  // A finishing mark or a closing text finishes the word, then follows it.
  if (item != " " && item != "\n" && WordBoundary::finishes(item, before)) {
    auto e = finish(item, before, correct, taps, false);
    std::string b1 = applied(e, before);
    b1 += item;
    return TextEdit::between(before, b1);
  }

  // Any other item (a space or a newline item too) is a suffix.
  last_.reset();
  lastSlip_.reset();
  picked_.reset();

  // A joined suffix picked after a word and a space takes the place of the space.
  const bool joined = startsWithConnector(item);
  const int64_t drop = !before.empty() && before.back() == ' ' && joined &&
                               Stem::before(before, true, Suffix::Harmony::feminine).has_value()
                           ? 1
                           : 0;
  std::string b1 = dropLastCharacters(before, drop);
  b1 += item;

  auto s = separate(b1, correct);
  const std::string b2 = applied(s, b1);

  if (spaces && joined && toScalars(item).size() >= 2) {
    auto e = finish(" ", b2, correct, taps, true);
    std::string b3 = applied(e, b2);
    if (WordBoundary::spaces(after)) {
      b3 += " ";
      picked_ = Refusal(b3);
    }
    return TextEdit::between(before, b3);
  }
  if (s) return TextEdit::between(before, b2);
  return TextEdit(drop, std::string(item));
}

TextEdit WordFinisher::pickWord(std::string_view word, std::string_view before, std::string_view after) {
  const std::string w = SuffixAssist::dotted(word);
  last_.reset();
  picked_.reset();
  if (WordBoundary::spaces(after)) {
    std::string spaced = w + " ";
    picked_ = Refusal(std::string(before) + spaced);
    return TextEdit(0, std::move(spaced));
  }
  return TextEdit(0, w);
}

TextEdit WordFinisher::pickCompletion(std::string_view completion, std::string_view typed, std::string_view before,
                                      std::string_view after) {
  const std::string w = SuffixAssist::dotted(completion);
  last_.reset();
  picked_.reset();
  const int64_t p = sharedCharacters(typed, w);
  const std::string typedTail = withoutFirstCharacters(typed, p);
  const std::string doneTail = withoutFirstCharacters(w, p);

  // The characters to delete are counted in the text before the caret: the typed tail may
  // begin inside one of its characters (a selector right after a space belongs to the
  // space), and then that character's start is written back instead of lost.
  int64_t deleteCount = characterCount(typedTail);
  std::string lead;
  std::string kept;
  if (before.size() >= typedTail.size() && before.substr(before.size() - typedTail.size()) == typedTail) {
    const size_t cut = before.size() - typedTail.size();
    const std::vector<size_t> bounds = graphemeBoundaries(before);
    size_t k = bounds.size() - 1;  // index of the last boundary at or before the cut
    while (k > 0 && bounds[k] > cut) --k;
    deleteCount = static_cast<int64_t>(bounds.size() - 1 - k);
    lead = std::string(before.substr(bounds[k], cut - bounds[k]));
    kept = std::string(before.substr(0, cut));
  } else {
    kept = dropLastCharacters(before, deleteCount);
  }

  std::string trigger;
  if (WordBoundary::spaces(after)) {
    trigger.push_back(' ');
    picked_ = Refusal(kept + doneTail + trigger);
  }
  last_ = Change{Undo{doneTail, typedTail}, trigger, Taken::completion, std::nullopt};
  return TextEdit(deleteCount, lead + doneTail + trigger);
}

bool WordFinisher::holdsPickedSpace(std::string_view before) const { return picked_ && picked_->holds(before); }

std::optional<TextEdit> WordFinisher::separate(std::string_view before, bool correct) {
  if (literal) return std::nullopt;
  if (auto d = SuffixAssist::dots(before)) return d;
  if (!correct || !fixes) return std::nullopt;
  if (unseparated_) {
    if (unseparated_->holds(before)) return std::nullopt;  // the user took a joint back here
    unseparated_.reset();
  }
  auto e = SuffixAssist::kavoru(before);
  if (!e) return std::nullopt;
  last_ = Change{Undo{e->insert, lastCharacters(before, e->deleteCount)}, "", Taken::kavoru, std::nullopt};
  return e;
}

std::optional<TextEdit> WordFinisher::nextReading(std::string_view before) {
  if (!last_ || !last_->other) return std::nullopt;
  const Change l = *last_;
  if (!endsWithCharacters(before, l.undo.done + l.trigger)) return std::nullopt;
  last_ = Change{Undo{*l.other, l.undo.typed}, l.trigger, l.taken, l.undo.done};
  const int64_t p = sharedCharacters(l.undo.done, *l.other);
  const int64_t deleteCount = characterCount(l.undo.done) - p + characterCount(l.trigger);
  return TextEdit(deleteCount, withoutFirstCharacters(*l.other, p) + l.trigger);
}

std::optional<std::string> WordFinisher::unread(const Undo& undo, bool bellies) {
  std::string out;
  if (!unreadInto(undo, bellies, out)) return std::nullopt;
  return out;
}

bool WordFinisher::unreadInto(const Undo& undo, bool bellies, std::string& out) {
  // Decoded into room kept for the thread: every finished word is read here.
  thread_local std::u32string t = withRoom<std::u32string>();
  thread_local std::u32string d = withRoom<std::u32string>();
  toScalarsInto(undo.typed, t);
  toScalarsInto(undo.done, d);
  if (t.empty()) return false;
  const size_t nt = t.size();
  const size_t nd = d.size();
  bool changed = false;
  size_t i = 0;
  size_t j = 0;
  // Walks the typed and the finished text side by side; a typed NA+GA may stand against one
  // ANG. The first place where the two no longer run parallel ends the whole walk.
  bool walking = true;
  while (walking && i < nt) {
    size_t k = 0;
    while (true) {
      if (j + k >= nd || i + 2 * k >= nt) {
        walking = false;
        break;
      }
      const char32_t x = t[i + 2 * k];
      const char32_t y = d[j + k];
      if (x == kNA && y == kANG && i + 2 * k + 1 < nt && t[i + 2 * k + 1] == kGA) {
        ++k;  // this NA+GA was read as ANG
        continue;
      }
      bool advance = x == y;
      if (!advance) {
        bool putBack = false;
        if (bellies) {
          auto found = Letters::belly().find(x);
          putBack = found != Letters::belly().end() && found->second == y;
        } else {
          putBack = lookAlike(x, y);
        }
        if (putBack) {
          d[j + k] = x;
          changed = true;
          advance = true;
        }
      }
      if (!advance) {
        walking = false;
        break;
      }
      i += 2 * k + 1;
      j += k + 1;
      break;
    }
  }
  if (!changed) return false;
  out.clear();
  reserveKept(out, 4 * d.size());
  for (char32_t c : d) appendUtf8(out, c);
  return true;
}

}  // namespace kavor

// The composer's candidate bar, picks and held words.
#include <utility>

#include "compose/composer.h"
#include "compose/composer_text.h"
#include "core/support/kept_room.h"
#include "core/bar/suggestions.h"
#include "core/text/word_boundary.h"
#include "platform/text/text.h"

namespace kavor {

using namespace composer_text;

namespace {

// How far back `endsInWordAndSpace` looks, in scalars.
constexpr size_t wordAndSpaceWindow = 65;

// Both ends of the range count; a run made only of word scalars outside it is not taken for a
// word.
bool isLetter(char32_t c) { return c >= 0x1820 && c <= 0x1842; }

// The run of word scalars before a final space within the window; absent unless the text
// ends in such a run holding a letter and one space.
std::optional<std::u32string> wordBeforeSpace(std::string_view text) {
  // The window holds the final space and at most 64 scalars before it, so a longer word comes back
  // as its last 64 scalars.
  const std::u32string s = lastScalars(text, wordAndSpaceWindow);
  if (s.empty() || s.back() != U' ') return std::nullopt;
  size_t start = s.size() - 1;
  while (start > 0 && Composer::isWordScalar(s[start - 1])) --start;
  std::u32string run = s.substr(start, s.size() - 1 - start);
  for (char32_t c : run) {
    if (isLetter(c)) return run;
  }
  // Reached when the run is empty or holds no letter.
  return std::nullopt;
}

}  // namespace

bool Composer::endsInWordAndSpace(std::string_view text) { return wordBeforeSpace(text).has_value(); }

std::string Composer::lastWordAndSpace(std::string_view text) {
  const std::optional<std::u32string> run = wordBeforeSpace(text);
  return run ? fromScalars(*run) + " " : std::string();
}

// ---- Offering the bar ----

void Composer::offerBar() {
  // The old cells go before the early return below, so a bar that may not be offered ends up empty
  // instead of stale.
  keepOnly(items_, 0, spareCandidates_);
  if (!suggests_ || plain_ || dismissed_) return;
  before_.assign(context_);
  before_ += marked_;
  // The text after the caret matters only when the caret touches a word; otherwise the bar is
  // built from an empty one.
  const std::string_view afterText = isWordScalar(lastScalar(before_)) ? std::string_view(after_) : std::string_view();
  Suggestions::barInto(before_, afterText, dictionary_.get(), learns_ ? personal_ : nullptr, mergesNg_, false,
                       finisher_.suffixes(), bar_);
  // With nothing marked or held and an unverified context, the cells that act on earlier text are
  // left out and only whole words stay.
  const bool onlyWords = marked_.empty() && !verified_ && held_.empty();
  for (const BarItem& item : bar_) {
    // The limit counts cells really added, so an item skipped by the next test uses up no place.
    if (static_cast<int>(items_.size()) >= shown) break;
    if (onlyWords && item.kind != BarItem::Kind::word) continue;
    Candidate& cell = addKept(items_, spareCandidates_);
    cell.item.text.reserve(cellRoom);
    cell.item.kind = item.kind;
    cell.item.text.assign(item.text);
  }
}

// ---- The highlight and the preview ----

const Outcome& Composer::moveHighlight(int step) {
  if (items_.empty() || dismissed_) return endWordKey();
  const int n = static_cast<int>(items_.size());
  if (!highlighted_) {
    highlighted_ = step > 0 ? 0 : n - 1;
  } else {
    // The remainder of a negative number is negative in C++, hence the second step: with 5 cells,
    // going back from 0 gives -1, then 4.
    highlighted_ = ((*highlighted_ + step) % n + n) % n;
  }
  return outcome(true, true);
}

void Composer::updatePreview() {
  std::vector<ComposerAction>& actions = outcome_.actions;
  // An action already in the outcome changes what the client has marked, so the old preview no
  // longer stands there and must be marked afresh if still wanted.
  if (!actions.empty()) preview_.reset();
  if (marked_.empty() && !items_.empty() && !dismissed_ && highlighted_ && *highlighted_ >= 0 &&
      *highlighted_ < static_cast<int>(items_.size())) {
    const std::string& text = items_[static_cast<size_t>(*highlighted_)].text();
    if (preview_ && *preview_ == text) return;
    addMark(text);
    preview_ = text;
  } else if (preview_) {
    actions.insert(actions.begin(), ComposerAction::mark(""));
    preview_.reset();
  }
}

// ---- Picking ----

const Outcome& Composer::pick(int index, ComposerHost& host) {
  startAnswer();
  if (items_.empty() || dismissed_ || index < 0 || index >= static_cast<int>(items_.size())) {
    return outcome(true, true);
  }
  // A copy, so the picked item does not depend on `items_` while the state changes below.
  const BarItem item = items_[static_cast<size_t>(index)].item;
  highlighted_.reset();
  hasSpaceAt_ = false;
  steppedApart_ = false;
  if (marked_.empty()) readHost(host);
  const std::string before = context_ + marked_;
  hasLearned_ = false;

  std::string newText;
  std::string toLearn;
  const auto withoutFinalSpace = [](const std::string& text) {
    return !text.empty() && text.back() == ' ' ? text.substr(0, text.size() - 1) : text;
  };
  switch (item.kind) {
    case BarItem::Kind::suffix: {
      const TextEdit edit = finisher_.pick(item.text, before, after_, true, {});
      newText = edit.apply(before);
      toLearn = withoutFinalSpace(newText);
      break;
    }
    case BarItem::Kind::word: {
      if (!WordBoundary::startsWord(before)) return outcome(true, true);
      const TextEdit edit = finisher_.pickWord(item.text, before, after_);
      newText = edit.apply(before);
      toLearn = before + item.text;
      break;
    }
    case BarItem::Kind::completion: {
      // The typed word is worked out again from the current text, so a completion offered for
      // other text changes nothing.
      const std::optional<std::string> typed = Suggestions::typedWord(before);
      if (!typed || !Suggestions::completes(item.text, *typed, mergesNg_)) return outcome(true, true);
      const TextEdit edit = finisher_.pickCompletion(item.text, *typed, before, after_);
      newText = edit.apply(before);
      // The final space is left out of learning only when this edit put it there.
      toLearn = !edit.insert.empty() && edit.insert.back() == ' ' ? withoutFinalSpace(newText) : newText;
      break;
    }
  }
  // On failure `context_` and `marked_` stay as they were and nothing is learned.
  if (!commit(newText, host)) {
    finisher_.forget();
    return outcome(true, true);
  }
  learn(toLearn);
  marked_.clear();
  context_ = newText;
  justPicked_ = finisher_.holdsPickedSpace(newText);
  return outcome(true, true);
}

// ---- Held words ----

void Composer::holding(bool handled) {
  // Held words are finished words still shown as marked text. This rewrites the outcome's actions
  // around them: marks get the held words in front, commits go through `held_` first, and only
  // what is no longer held is really committed.
  if (!holdsWords_ && held_.empty()) return;
  std::vector<ComposerAction> out;
  for (const ComposerAction& action : outcome_.actions) {
    if (action.kind == ComposerAction::Kind::mark) {
      out.push_back(ComposerAction::mark(held_ + action.text));
      continue;
    }
    const int64_t replaced = scalarCount(action.replacing);
    // The replacement reaches past the held words into text the client already has, so the action
    // goes out unchanged and holding ends.
    if (replaced > scalarCount(held_)) {
      out.push_back(action);
      held_.clear();
      continue;
    }
    // With a word A and its space held, committing B and a space gives both here; B and its space
    // are kept and marked, and A with its space is committed.
    const std::string newHeld = dropLastScalars(held_, replaced) + action.text;
    std::string keep;
    if (holdsWords_ && handled) {
      keep = lastWordAndSpace(newHeld);
      // A lone space after a context ending in a word and a space is held as well, although it
      // contains no word.
      if (keep.empty() && newHeld == " " && endsInWordAndSpace(context_)) keep.push_back(' ');
    }
    const std::string rest = dropLastScalars(newHeld, scalarCount(keep));
    // An empty commit still goes out when nothing is kept, because it clears the held words from
    // the client's marked text.
    if (!rest.empty() || keep.empty()) out.push_back(ComposerAction::commit(rest));
    if (!keep.empty()) out.push_back(ComposerAction::mark(keep));
    held_ = keep;
  }
  // The client will act on the key itself, so the held words must become plain text before it
  // does.
  if (!handled && !held_.empty()) {
    out.push_back(ComposerAction::commit(std::exchange(held_, std::string())));
  }
  keepOnly(outcome_.actions, 0, spareActions_);
  for (ComposerAction& action : out) outcome_.actions.push_back(std::move(action));
}

}  // namespace kavor

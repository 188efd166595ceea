// The composer's candidate bar, picks and held words.
#include <utility>

#include "compose/composer.h"
#include "compose/composer_text.h"
#include "core/suggestions.h"
#include "core/word_boundary.h"
#include "platform/text.h"

namespace kavor {

using namespace composer_text;

namespace {

// How far back `endsInWordAndSpace` looks, in scalars.
constexpr size_t wordAndSpaceWindow = 65;

bool isLetter(char32_t c) { return c >= 0x1820 && c <= 0x1842; }

// The run of word scalars before a final space within the window; absent unless the text
// ends in such a run holding a letter and one space.
std::optional<std::u32string> wordBeforeSpace(std::string_view text) {
  const std::u32string s = lastScalars(text, wordAndSpaceWindow);
  if (s.empty() || s.back() != U' ') return std::nullopt;
  size_t start = s.size() - 1;
  while (start > 0 && Composer::isWordScalar(s[start - 1])) --start;
  std::u32string run = s.substr(start, s.size() - 1 - start);
  for (char32_t c : run) {
    if (isLetter(c)) return run;
  }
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
  items_.clear();
  if (!suggests_ || plain_ || dismissed_) return;
  const std::string before = context_ + marked_;
  const std::string afterText = isWordScalar(lastScalar(before)) ? after_ : std::string();
  std::vector<BarItem> bar = Suggestions::bar(before, afterText, dictionary_.get(), learns_ ? personal_ : nullptr,
                                              mergesNg_, false, finisher_.suffixes());
  const bool onlyWords = marked_.empty() && !verified_ && held_.empty();
  for (BarItem& item : bar) {
    if (static_cast<int>(items_.size()) >= shown) break;
    if (onlyWords && item.kind != BarItem::Kind::word) continue;
    items_.push_back(Candidate{std::move(item)});
  }
}

// ---- The highlight and the preview ----

Outcome Composer::moveHighlight(int step) {
  if (items_.empty() || dismissed_) return endWordKey();
  const int n = static_cast<int>(items_.size());
  if (!highlighted_) {
    highlighted_ = step > 0 ? 0 : n - 1;
  } else {
    highlighted_ = ((*highlighted_ + step) % n + n) % n;
  }
  return outcome({}, true, true);
}

void Composer::updatePreview(std::vector<ComposerAction>& actions) {
  if (!actions.empty()) preview_.reset();
  if (marked_.empty() && !items_.empty() && !dismissed_ && highlighted_ && *highlighted_ >= 0 &&
      *highlighted_ < static_cast<int>(items_.size())) {
    const std::string& text = items_[static_cast<size_t>(*highlighted_)].text();
    if (preview_ && *preview_ == text) return;
    actions.push_back(ComposerAction::mark(text));
    preview_ = text;
  } else if (preview_) {
    actions.insert(actions.begin(), ComposerAction::mark(""));
    preview_.reset();
  }
}

// ---- Picking ----

Outcome Composer::pick(int index, ComposerHost& host) {
  if (items_.empty() || dismissed_ || index < 0 || index >= static_cast<int>(items_.size())) {
    return outcome({}, true, true);
  }
  const BarItem item = items_[static_cast<size_t>(index)].item;
  highlighted_.reset();
  spaceAt_.reset();
  steppedApart_ = false;
  if (marked_.empty()) readHost(host);
  const std::string before = context_ + marked_;
  learned_.reset();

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
      if (!WordBoundary::startsWord(before)) return outcome({}, true, true);
      const TextEdit edit = finisher_.pickWord(item.text, before, after_);
      newText = edit.apply(before);
      toLearn = before + item.text;
      break;
    }
    case BarItem::Kind::completion: {
      const std::optional<std::string> typed = Suggestions::typedWord(before);
      if (!typed || !Suggestions::completes(item.text, *typed, mergesNg_)) return outcome({}, true, true);
      const TextEdit edit = finisher_.pickCompletion(item.text, *typed, before, after_);
      newText = edit.apply(before);
      toLearn = !edit.insert.empty() && edit.insert.back() == ' ' ? withoutFinalSpace(newText) : newText;
      break;
    }
  }
  const std::optional<ComposerAction> action = commit(newText, host);
  if (!action) {
    finisher_.forget();
    return outcome({}, true, true);
  }
  learn(toLearn);
  marked_.clear();
  context_ = newText;
  justPicked_ = finisher_.holdsPickedSpace(newText);
  return outcome({*action}, true, true);
}

// ---- Held words ----

std::vector<ComposerAction> Composer::holding(const std::vector<ComposerAction>& actions, bool handled) {
  if (!holdsWords_ && held_.empty()) return actions;
  std::vector<ComposerAction> out;
  for (const ComposerAction& action : actions) {
    if (action.kind == ComposerAction::Kind::mark) {
      out.push_back(ComposerAction::mark(held_ + action.text));
      continue;
    }
    const int64_t replaced = scalarCount(action.replacing);
    if (replaced > scalarCount(held_)) {
      out.push_back(action);
      held_.clear();
      continue;
    }
    const std::string newHeld = dropLastScalars(held_, replaced) + action.text;
    std::string keep;
    if (holdsWords_ && handled) {
      keep = lastWordAndSpace(newHeld);
      if (keep.empty() && newHeld == " " && endsInWordAndSpace(context_)) keep.push_back(' ');
    }
    const std::string rest = dropLastScalars(newHeld, scalarCount(keep));
    if (!rest.empty() || keep.empty()) out.push_back(ComposerAction::commit(rest));
    if (!keep.empty()) out.push_back(ComposerAction::mark(keep));
    held_ = keep;
  }
  if (!handled && !held_.empty()) {
    out.push_back(ComposerAction::commit(std::exchange(held_, std::string())));
  }
  return out;
}

}  // namespace kavor

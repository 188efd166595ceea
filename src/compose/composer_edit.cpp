// The composer's Delete and next-form keys: they edit what is already there.
#include <utility>

#include "compose/composer.h"
#include "compose/composer_text.h"
#include "core/suffixes/suffix_assist.h"
#include "core/text/text_edit.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

using namespace composer_text;

namespace {

// U+180E lies between these values but is left out: it is the vowel separator, which Delete tests
// for on its own.
bool isVariationSelector(char32_t c) { return c == 0x180B || c == 0x180C || c == 0x180D || c == 0x180F; }

// The size test comes first because the subtraction would wrap around for a text shorter than
// `end`.
bool endsWith(const std::u32string& text, std::u32string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// SHA, the second selector and I: a backspace takes the selector with the I.
constexpr std::u32string_view dottedShaI = U"\u1831\u180C\u1822";
constexpr std::u32string_view dottedSha = U"\u1831\u180C";

}  // namespace

// Edits are worked out on the context and the marked word together. This gives back the marked
// share, or nothing when the edit changed the context, which marking alone cannot do.
std::optional<std::string> Composer::markedPart(const std::string& text) const {
  const std::u32string whole = toScalars(text);
  const std::u32string start = toScalars(context_);
  if (whole.compare(0, start.size(), start) != 0 || whole.size() < start.size()) return std::nullopt;
  return fromScalars(whole.substr(start.size()));
}

// Text before the caret may be replaced only when it was verified or is still held, and never
// while a selection stands.
bool Composer::mayRewrite(ComposerHost& host) { return (verified_ || !held_.empty()) && !host.hasSelection(); }

// ---- Delete ----

const Outcome& Composer::deleteBackward(ComposerHost& host, bool afterApart) {
  if (!marked_.empty()) {
    highlighted_.reset();
    dismissed_ = false;
    const std::string word = context_ + marked_;
    // The finisher's last change is taken back before any character is deleted. If that would
    // leave no marked text or touch the context, the ordinary delete follows.
    if (const std::optional<TextEdit> undo = finisher_.undo(word)) {
      const std::optional<std::string> part = markedPart(undo->apply(word));
      if (part && !part->empty()) {
        marked_ = *part;
        addMark(marked_);
        return outcome(true, true);
      }
    }
    finisher_.forget();
    // With an unknown context a letter is assumed before the marked word, so a selector at its
    // start is measured as part of a character begun earlier.
    const std::string preceding = verified_ || !context_.empty() ? context_ : std::string("\u1820");
    const std::u32string removed = toScalars(lastCharacters(preceding + marked_, 1));
    std::u32string kept = toScalars(marked_);
    // A marked word that is only a selector shows this: the last character has two scalars, the
    // marked word one.
    if (kept.size() < removed.size()) {
      // The character began before the marked word: the client deletes the rest of it.
      marked_.clear();
      addMark("");
      return outcome(false, false);
    }
    kept.resize(kept.size() - removed.size());
    if (!removed.empty() && removed.front() == 0x1822) {
      const std::u32string before = toScalars(preceding);
      // One scalar from before the marked word is enough, since the SHA may stand there while the
      // selector is marked. The match then always leaves a selector in `kept` to remove.
      std::u32string joined = before.empty() ? std::u32string() : std::u32string(1, before.back());
      joined += kept;
      if (endsWith(joined, dottedSha)) kept.pop_back();
    }
    if (afterApart && !kept.empty() && kept.back() == 0x180E) kept.pop_back();
    marked_ = fromScalars(kept);
    addMark(marked_);
    return outcome(true, true);
  }

  highlighted_.reset();
  // A shown preview only goes away (the outcome removes it).
  if (preview_) return outcome(true, true);
  readHost(host);
  // Deleting right after a word was learned takes that learning back, and the flag is cleared so
  // it happens once.
  if (hasLearned_) {
    if (personal_ != nullptr) personal_->unlearn(learned_);
    hasLearned_ = false;
  }
  const bool rewrite = mayRewrite(host);
  if (rewrite) {
    if (const std::optional<TextEdit> undo = finisher_.undo(context_)) {
      const std::string text = undo->apply(context_);
      // If the commit fails, `context_` is untouched and the ordinary delete is tried next.
      if (commit(text, host)) {
        context_ = text;
        return outcome(true, true);
      }
    }
  }
  std::u32string tail = toScalars(context_);
  // Four scalars suffice: SHA, selector and I, and one more selector that is dropped before the
  // comparison.
  if (tail.size() > 4) tail = tail.substr(tail.size() - 4);
  if (!tail.empty() && isVariationSelector(tail.back())) tail.pop_back();
  const bool apart = afterApart && tail.size() >= 2 && tail[tail.size() - 2] == 0x180E;
  // In these two cases the composer deletes by its own edit; otherwise the client's Delete does
  // the work.
  if (rewrite && (endsWith(tail, dottedShaI) || apart)) {
    if (const std::optional<TextEdit> edit = TextEdit::deleteBefore(context_, false)) {
      const std::string text = edit->apply(context_);
      if (commit(text, host)) {
        finisher_.forget();
        context_ = text;
        return outcome(true, true);
      }
    }
  }
  finisher_.forget();
  // An unread context follows the client's own delete; a verified one is read again.
  if (!verified_ && !context_.empty()) context_ = dropLastCharacters(context_, 1);
  return outcome(false, false);
}

// ---- The next form ----

const Outcome& Composer::nextForm(ComposerHost& host) {
  if (!marked_.empty()) {
    hasLearned_ = false;
    highlighted_.reset();
    dismissed_ = false;
    finisher_.forget();
    const std::string word = context_ + marked_;
    const std::optional<TextEdit> edit = SuffixAssist::nextForm(word, false, finisher_.fixes);
    if (!edit) return outcome(true, true);
    const std::optional<std::string> part = markedPart(edit->apply(word));
    // The step would change text before the marked word, so the key is used up without effect.
    if (!part) return outcome(true, true);
    marked_ = *part;
    const std::string stepped = context_ + marked_;
    if (const std::optional<TextEdit> separated = finisher_.separate(stepped, true)) {
      if (const std::optional<std::string> p = markedPart(separated->apply(stepped))) {
        marked_ = *p;
      } else {
        // The separation was not applied, so the finisher must not remember it.
        finisher_.forget();
      }
    }
    steppedApart_ = SuffixAssist::standsApart(*edit);
    addMark(marked_);
    return outcome(true, true);
  }

  if (preview_) {
    highlighted_.reset();
    return outcome(true, true);
  }
  // The last learning is set aside, not undone: only a change of reading below takes it back,
  // while a suffix step or a failure leaves it counted.
  const std::optional<PersonalCounts::Learned> aside =
      std::exchange(hasLearned_, false) ? std::optional(learned_) : std::nullopt;
  highlighted_.reset();
  readHost(host);
  if (!mayRewrite(host)) {
    finisher_.forget();
    return outcome(true, true);
  }
  bool suffixStep = false;
  // A suffix form is tried first; the finisher's next reading is asked for only when there is
  // none, with its memory still intact.
  std::optional<TextEdit> edit = SuffixAssist::nextForm(context_, false, finisher_.fixes);
  if (edit) {
    finisher_.forget();
    suffixStep = true;
  } else {
    edit = finisher_.nextReading(context_);
  }
  if (!edit) {
    finisher_.forget();
    return outcome(true, true);
  }
  std::string text = edit->apply(context_);
  if (suffixStep) {
    if (const std::optional<TextEdit> separated = finisher_.separate(text, true)) text = separated->apply(text);
  }
  // `context_` changes only after the commit succeeds, so it keeps matching the client's text.
  if (!commit(text, host)) {
    finisher_.forget();
    return outcome(true, true);
  }
  context_ = text;
  steppedApart_ = suffixStep && SuffixAssist::standsApart(*edit);
  if (!suffixStep) {
    // The word is learned again in its new reading.
    if (aside && personal_ != nullptr) personal_->unlearn(*aside);
    // Spaces and other scalars after the word are cut off, so the text to learn ends in the word
    // itself.
    std::u32string word = toScalars(text);
    while (!word.empty() && !isWordScalar(word.back())) word.pop_back();
    learn(fromScalars(word));
  }
  return outcome(true, true);
}

}  // namespace kavor

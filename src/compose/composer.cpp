#include "compose/composer.h"

#include <utility>

#include "compose/composer_text.h"
#include "core/support/kept_room.h"
#include "core/text/word_boundary.h"
#include "core/suffixes/suffix_assist.h"
#include "core/text/text_edit.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

using namespace composer_text;

namespace {

// The host is asked for this much text before and after the caret, with a smaller
// fallback for hosts that refuse the larger amount.
constexpr int64_t readBefore = 256;
constexpr int64_t readBeforeFallback = 64;
constexpr int64_t readAfter = 16;
constexpr int64_t readAfterFallback = 1;
// Before committed text is replaced, the host must still show this much of its end.
constexpr int64_t checkedTail = 32;
// The stretch of text before the caret by which a saved space is recognised.
constexpr int64_t spaceWindow = 64;
// The context is cut to `contextKept` scalars when it reaches `contextLimit`.
constexpr size_t contextLimit = 1025;
constexpr size_t contextKept = 256;
// Pending learns after which the personal counts are saved.
constexpr int64_t unsavedLimit = 24;

}  // namespace

Composer::Composer(const KavorDataSet& data, PersonalCounts* personal)
    : finisher_(data.spellings, data.dictionary, data.suffixes),
      dictionary_(data.dictionary),
      dataVersion_(data.version),
      personal_(personal) {
  finisher_.joins = true;
  finisher_.fuses = true;
  finisher_.fixes = true;
  finisher_.setAutocorrects(true);
  finisher_.spaces = true;
  finisher_.setMergesNg(mergesNg_);
  // The texts kept between keys get room for the text read from the host and a sentence
  // typed after it, so that they seldom grow on a key (a context near `contextLimit`
  // scalars grows each of them once); more would cost the first key fresh pages.
  constexpr size_t contextRoom = 2048;
  for (std::string* text : {&context_, &word_, &finished_, &before_}) text->reserve(contextRoom);
  for (std::u32string* text : {&scalars_, &oldScalars_, &newScalars_}) text->reserve(contextRoom / 4);
  for (std::string* text : {&marked_, &held_, &after_, &spaceAt_, &savedSpace_}) text->reserve(256);
  learned_.word.reserve(keptStringRoom);
  learned_.suffixes.reserve(8);
}

Composer::Composer(std::shared_ptr<const PackedDictionary> dictionary, PersonalCounts* personal)
    : Composer(*KavorData::current(), personal) {
  const KavorDataSetRef set = KavorData::current();
  dataVersion_ = dictionary == set->dictionary ? std::optional<int64_t>(set->version) : std::nullopt;
  dictionary_ = std::move(dictionary);
  finisher_.use(set->spellings, dictionary_, set->suffixes);
}

void Composer::setJoins(bool v) {
  joins_ = v;
  finisher_.joins = v;
}

void Composer::setFuses(bool v) {
  fuses_ = v;
  finisher_.fuses = v;
}

void Composer::setAutocorrects(bool v) {
  autocorrects_ = v;
  finisher_.setAutocorrects(v);
}

void Composer::setMergesNg(bool v) {
  mergesNg_ = v;
  finisher_.setMergesNg(v);
}

bool Composer::isWordScalar(char32_t c) {
  return (c >= 0x1820 && c <= 0x1842) || (c >= 0x180A && c <= 0x180F) || c == 0x200C || c == 0x200D;
}

bool Composer::use(const KavorDataSet& data) {
  if (dataVersion_ && *dataVersion_ == data.version) return true;
  if (isComposing()) return false;
  dictionary_ = data.dictionary;
  finisher_.use(data.spellings, data.dictionary, data.suffixes);
  dataVersion_ = data.version;
  return true;
}

void Composer::save() {
  if (personal_ != nullptr) personal_->save();
}

// ---- The key step ----

const Outcome& Composer::handle(const ComposerKey& key, ComposerHost& host) {
  startAnswer();
  const bool savedSpace = std::exchange(hasSpaceAt_, false);
  if (savedSpace) std::swap(savedSpace_, spaceAt_);
  const bool savedJustPicked = std::exchange(justPicked_, false);
  const bool savedApart = std::exchange(steppedApart_, false);

  if (plain_) return plainTyping(key);

  using Kind = ComposerKey::Kind;
  switch (key.kind) {
    case Kind::text: {
      const std::string& s = key.text;
      if (s.empty()) return outcome(true, true);
      if (s == " " || s == "\n") return type(s, host);
      before_.assign(context_);
      before_ += marked_;
      if (WordBoundary::finishes(s, before_)) return finishWord(s, host, false);
      return type(s, host);
    }
    case Kind::tab:
      return moveHighlight(key.back ? -1 : 1);
    case Kind::space: {
      if (highlighted_) return pick(*highlighted_, host);
      if (savedJustPicked && marked_.empty()) {
        readHost(host);
        if (!context_.empty() && context_.back() == ' ' && finisher_.holdsPickedSpace(context_)) {
          spaceAt_.assign(scalarTail(context_, static_cast<size_t>(spaceWindow)));
          hasSpaceAt_ = true;
          return outcome(true, true);
        }
      }
      static const std::string space = " ";
      const Outcome& answer = finishWord(space, host, savedSpace);
      spaceAt_.assign(scalarTail(context_, static_cast<size_t>(spaceWindow)));
      hasSpaceAt_ = true;
      return answer;
    }
    case Kind::enter: {
      if (highlighted_) return pick(*highlighted_, host);
      static const std::string newline = "\n";
      return finishWord(newline, host, false);
    }
    case Kind::deleteKey:
      return deleteBackward(host, savedApart);
    case Kind::escape:
      if (items_.empty() || dismissed_) return endWordKey();
      highlighted_.reset();
      dismissed_ = true;
      return outcome(true, true);
    case Kind::nextForm:
      return nextForm(host);
    case Kind::down:
    case Kind::right:
      if (highlighted_ || !marked_.empty()) return moveHighlight(1);
      return endWordKey();
    case Kind::up:
    case Kind::left:
      if (highlighted_ || !marked_.empty()) return moveHighlight(-1);
      return endWordKey();
    case Kind::other:
      break;
  }
  return endWordKey();
}

const Outcome& Composer::plainTyping(const ComposerKey& key) {
  for (const ComposerAction& action : commitAll()) {
    if (action.kind == ComposerAction::Kind::mark) {
      addMark(action.text);
    } else {
      addCommit(action.text, action.replacing);
    }
  }
  bool handled = false;
  if (key.kind == ComposerKey::Kind::text) {
    if (!key.text.empty()) addCommit(key.text);
    handled = true;
  } else if (key.kind == ComposerKey::Kind::nextForm) {
    addCommit("\u180B");
    handled = true;
  }
  return outcome(handled, true);
}

// ---- Reading the host ----

void Composer::readHost(ComposerHost& host) {
  if (!held_.empty() && verified_) return;
  if (!held_.empty() || (preview_ && !preview_->empty())) {
    const std::string expected = held_ + preview_.value_or("");
    const std::optional<std::string> shown = host.textMarked();
    if (!shown || *shown != expected) {
      verified_ = false;
      after_.clear();
      return;
    }
  }
  std::optional<std::string> before = host.textBefore(readBefore);
  if (!before) before = host.textBefore(readBeforeFallback);
  if (before) {
    context_.assign(*before);
    context_ += held_;
    verified_ = true;
  } else {
    verified_ = false;
  }
  std::optional<std::string> after = host.textAfter(readAfter);
  if (!after) after = host.textAfter(readAfterFallback);
  if (after)
    after_.assign(*after);
  else
    after_.clear();
}

// ---- Typing ----

const Outcome& Composer::type(const std::string& s, ComposerHost& host) {
  toScalarsInto(s, scalars_);
  bool onlyWord = true;
  for (char32_t c : scalars_) onlyWord = onlyWord && isWordScalar(c);
  if (!onlyWord) {
    endWord(outcome_.actions);
    addCommit(s);
    context_ += s;
    finisher_.forget();
    hasLearned_ = false;
    return outcome(true, false);
  }
  if (marked_.empty()) readHost(host);
  finisher_.forget();
  hasLearned_ = false;
  highlighted_.reset();
  dismissed_ = false;
  const bool wasEmpty = marked_.empty();
  marked_ += s;
  if (const std::optional<TextEdit> dots = SuffixAssist::dots(marked_)) {
    dots->applyTo(marked_);
  } else if (wasEmpty && verified_ && held_.empty() && !scalars_.empty() && scalars_.front() == 0x1822) {
    before_.assign(context_);
    before_ += marked_;
    // The I follows a SHA already committed: it takes the dotted form there.
    if (SuffixAssist::dots(before_)) marked_ = "\u180C" + marked_;
  }
  addMark(marked_);
  return outcome(true, true);
}

// ---- Finishing a word ----

const Outcome& Composer::finishWord(const std::string& trigger, ComposerHost& host, bool hasSavedSpace) {
  hasLearned_ = false;
  const bool newline = trigger == "\n";
  const bool space = trigger == " ";

  if (!marked_.empty()) {
    // The context with the word; it becomes the new context, finished or as typed. Both
    // texts are made in strings kept between keys, which trade places with the context.
    std::string& word = word_;
    word.assign(context_);
    word += marked_;
    const std::string_view tail = newline ? std::string_view() : std::string_view(trigger);
    bool committed = false;
    if (const TextEdit* edit = finisher_.finishInPlace(trigger, word, true, {})) {
      // The edit applied: the word's text up to the characters it removes, then its insert.
      std::string& finished = finished_;
      finished.assign(word, 0, lastCharactersStart(word, edit->deleteCount));
      finished += edit->insert;
      const size_t length = finished.size();
      finished += tail;
      committed = commit(finished, host);
      if (committed) {
        finished.resize(length);
        std::swap(word, finished);
      } else {
        finisher_.forget();
      }
    }
    if (!committed) {
      marked_ += tail;
      addCommit(marked_);
    }
    learn(word);
    marked_.clear();
    std::swap(context_, word);
    if (newline) {
      keepOnly(items_, 0, spareCandidates_);
      highlighted_.reset();
      context_ += "\n";
      verified_ = false;
      return outcome(false, false);
    }
    context_ += trigger;
    return outcome(true, true);
  }

  readHost(host);
  const bool trusted = verified_ || !held_.empty();
  // Full stop: a second space after a word turns the first into U+1803. The saved space is
  // recognised by the text just before it, as the host re-reads only a window of the text.
  if (space && fullStop_ && trusted &&
      ((hasSavedSpace && lastUnits(savedSpace_, spaceWindow) == lastUnits(context_, spaceWindow)) ||
       finisher_.holdsPickedSpace(context_)) &&
      WordBoundary::endsInWordAndSpace(context_) && !host.hasSelection()) {
    const std::string text = dropLastCharacters(context_, 1) + "\u1803 ";
    if (commit(text, host)) {
      finisher_.forget();
      context_ = text;
      return outcome(true, true);
    }
  }
  // A mark typed right after a picked space takes that space's place.
  if (!space && !newline && trusted && finisher_.holdsPickedSpace(context_)) {
    if (const std::optional<TextEdit> edit = finisher_.finish(trigger, context_, true, {})) {
      const std::string text = edit->apply(context_) + trigger;
      if (commit(text, host)) {
        context_ = text;
        return outcome(true, true);
      }
    }
  }
  finisher_.forget();
  if (holdsWords_ && space && trusted && endsInWordAndSpace(context_ + " ")) {
    context_ += " ";
    addCommit(" ");
    return outcome(true, false);
  }
  if (space || newline) {
    keepOnly(items_, 0, spareCandidates_);
    highlighted_.reset();
    context_ += trigger;
    verified_ = false;
    return outcome(false, false);
  }
  context_ += trigger;
  addCommit(trigger);
  return outcome(true, false);
}

// ---- Committing against the client ----

bool Composer::commit(std::string_view text, ComposerHost& host) {
  toScalarsInto(context_, oldScalars_);
  toScalarsInto(text, newScalars_);
  const std::u32string& old = oldScalars_;
  const std::u32string& now = newScalars_;
  size_t common = 0;
  while (common < old.size() && common < now.size() && old[common] == now[common]) ++common;
  const std::u32string_view removed = std::u32string_view(old).substr(common);
  const std::u32string_view inserted = std::u32string_view(now).substr(common);
  if (!held_.empty()) {
    if (static_cast<int64_t>(removed.size()) > countScalars(held_)) return false;
  } else if (!removed.empty()) {
    if (!verified_) return false;
    // The client must still show the end of the text the composer means to replace.
    // Compared as UTF-16 units in room kept for the thread.
    thread_local std::u32string scalars = withRoom<std::u32string>(1024);
    thread_local std::u16string tail = withRoom<std::u16string>(256);
    thread_local std::u16string shownUnits = withRoom<std::u16string>(256);
    lastUnitsInto(context_, checkedTail, scalars, tail);
    const std::optional<std::string> shown = host.textBefore(static_cast<int64_t>(tail.size()));
    if (!shown) return false;
    utf16Into(*shown, scalars, shownUnits);
    if (shownUnits != tail) return false;
  }
  addCommit({});
  ComposerAction& action = outcome_.actions.back();
  for (char32_t c : inserted) appendUtf8(action.text, c);
  for (char32_t c : removed) appendUtf8(action.replacing, c);
  return true;
}

// ---- Learning ----

void Composer::learn(const std::string& before) {
  if (!learns_ || !dictionary_ || personal_ == nullptr) return;
  if (!isWordScalar(lastScalar(before))) return;
  hasLearned_ = personal_->learnInto(before, *dictionary_, learned_);
  // Saved without waiting for the disk on the key; a failed write is tried again later.
  if (personal_->unsaved() > unsavedLimit) personal_->saveInBackground();
}

// ---- Ending a word, forgetting, committing everything ----

void Composer::endWord(std::vector<ComposerAction>& actions) {
  keepOnly(items_, 0, spareCandidates_);
  highlighted_.reset();
  if (marked_.empty()) return;
  context_ += marked_;
  if (&actions == &outcome_.actions) {
    addCommit(marked_);
    marked_.clear();
  } else {
    actions.push_back(ComposerAction::commit(std::exchange(marked_, std::string())));
  }
}

const Outcome& Composer::endWordKey() {
  endWord(outcome_.actions);
  finisher_.forget();
  hasLearned_ = false;
  forgetContext();
  return outcome(false, false);
}

void Composer::forgetContext() {
  context_.clear();
  after_.clear();
  verified_ = false;
  hasSpaceAt_ = false;
  justPicked_ = false;
  steppedApart_ = false;
}

std::vector<ComposerAction> Composer::commitAll() {
  const std::string formerMarked = marked_;
  std::vector<ComposerAction> actions;
  endWord(actions);
  if (!held_.empty()) {
    actions = {ComposerAction::commit(held_ + formerMarked)};
    held_.clear();
  }
  if (preview_ && actions.empty()) actions.push_back(ComposerAction::mark(""));
  preview_.reset();
  finisher_.reset();
  hasLearned_ = false;
  forgetContext();
  return actions;
}

void Composer::discard() {
  marked_.clear();
  held_.clear();
  keepOnly(items_, 0, spareCandidates_);
  highlighted_.reset();
  preview_.reset();
  finisher_.reset();
  hasLearned_ = false;
  forgetContext();
}

// ---- The answer ----

void Composer::startAnswer() {
  keepOnly(outcome_.actions, 0, spareActions_);
  outcome_.handled = false;
  outcome_.highlighted.reset();
}

void Composer::addMark(std::string_view text) {
  ComposerAction& action = addKept(outcome_.actions, spareActions_);
  action.kind = ComposerAction::Kind::mark;
  action.text.assign(text);
  action.replacing.clear();
}

void Composer::addCommit(std::string_view text, std::string_view replacing) {
  ComposerAction& action = addKept(outcome_.actions, spareActions_);
  action.kind = ComposerAction::Kind::commit;
  action.text.assign(text);
  action.replacing.assign(replacing);
}

void Composer::showCandidates(bool shown) {
  std::vector<Candidate>& candidates = outcome_.candidates;
  const size_t n = shown ? items_.size() : 0;
  keepOnly(candidates, n, spareCandidates_);
  for (size_t i = 0; i < n; ++i) {
    Candidate& c = i < candidates.size() ? candidates[i] : addKept(candidates, spareCandidates_);
    c.item.text.reserve(cellRoom);
    c.item.kind = items_[i].item.kind;
    c.item.text.assign(items_[i].item.text);
  }
}

const Outcome& Composer::outcome(bool handled, bool list) {
  // A scalar takes at least one byte: a shorter context is below the limit.
  if (context_.size() >= contextLimit && countScalars(context_) >= static_cast<int64_t>(contextLimit)) {
    context_ = fromScalars(lastScalars(context_, contextKept));
  }
  if (!list) {
    keepOnly(items_, 0, spareCandidates_);
    // A cleared bar has no highlighted cell: a later Space or Return must not pick from it.
    highlighted_.reset();
  } else if (!highlighted_) {
    offerBar();
  }
  updatePreview();
  holding(handled);
  outcome_.handled = handled;
  const bool shown = !items_.empty() && !dismissed_;
  showCandidates(shown);
  outcome_.highlighted = shown ? highlighted_ : std::nullopt;
  return outcome_;
}

}  // namespace kavor

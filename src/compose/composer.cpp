#include "compose/composer.h"

#include <utility>

#include "compose/composer_text.h"
#include "core/word_boundary.h"
#include "core/suffix_assist.h"
#include "core/text_edit.h"
#include "platform/graphemes.h"
#include "platform/text.h"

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

Outcome Composer::handle(const ComposerKey& key, ComposerHost& host) {
  const std::optional<std::string> savedSpace = std::exchange(spaceAt_, std::nullopt);
  const bool savedJustPicked = std::exchange(justPicked_, false);
  const bool savedApart = std::exchange(steppedApart_, false);

  if (plain_) return plainTyping(key);

  using Kind = ComposerKey::Kind;
  switch (key.kind) {
    case Kind::text: {
      const std::string& s = key.text;
      if (s.empty()) return outcome({}, true, true);
      if (s == " " || s == "\n") return type(s, host);
      if (WordBoundary::finishes(s, context_ + marked_)) return finishWord(s, host, std::nullopt);
      return type(s, host);
    }
    case Kind::tab:
      return moveHighlight(key.back ? -1 : 1);
    case Kind::space: {
      if (highlighted_) return pick(*highlighted_, host);
      if (savedJustPicked && marked_.empty()) {
        readHost(host);
        if (!context_.empty() && context_.back() == ' ' && finisher_.holdsPickedSpace(context_)) {
          spaceAt_ = context_;
          return outcome({}, true, true);
        }
      }
      Outcome answer = finishWord(" ", host, savedSpace);
      spaceAt_ = context_;
      return answer;
    }
    case Kind::enter:
      if (highlighted_) return pick(*highlighted_, host);
      return finishWord("\n", host, std::nullopt);
    case Kind::deleteKey:
      return deleteBackward(host, savedApart);
    case Kind::escape:
      if (items_.empty() || dismissed_) return endWordKey();
      highlighted_.reset();
      dismissed_ = true;
      return outcome({}, true, true);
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

Outcome Composer::plainTyping(const ComposerKey& key) {
  std::vector<ComposerAction> actions = commitAll();
  bool handled = false;
  if (key.kind == ComposerKey::Kind::text) {
    if (!key.text.empty()) actions.push_back(ComposerAction::commit(key.text));
    handled = true;
  } else if (key.kind == ComposerKey::Kind::nextForm) {
    actions.push_back(ComposerAction::commit("\u180B"));
    handled = true;
  }
  return outcome(std::move(actions), handled, true);
}

// ---- Reading the host ----

void Composer::readHost(ComposerHost& host) {
  if (!held_.empty() && verified_) return;
  const std::string expected = held_ + preview_.value_or("");
  if (!expected.empty()) {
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
    context_ = *before + held_;
    verified_ = true;
  } else {
    verified_ = false;
  }
  std::optional<std::string> after = host.textAfter(readAfter);
  if (!after) after = host.textAfter(readAfterFallback);
  after_ = after.value_or(std::string());
}

// ---- Typing ----

Outcome Composer::type(const std::string& s, ComposerHost& host) {
  const std::u32string scalars = toScalars(s);
  bool onlyWord = true;
  for (char32_t c : scalars) onlyWord = onlyWord && isWordScalar(c);
  if (!onlyWord) {
    std::vector<ComposerAction> actions = endWord();
    actions.push_back(ComposerAction::commit(s));
    context_ += s;
    finisher_.forget();
    learned_.reset();
    return outcome(std::move(actions), true, false);
  }
  if (marked_.empty()) readHost(host);
  finisher_.forget();
  learned_.reset();
  highlighted_.reset();
  dismissed_ = false;
  const bool wasEmpty = marked_.empty();
  marked_ += s;
  if (const std::optional<TextEdit> dots = SuffixAssist::dots(marked_)) {
    marked_ = dots->apply(marked_);
  } else if (wasEmpty && verified_ && held_.empty() && toScalars(marked_).front() == 0x1822 &&
             SuffixAssist::dots(context_ + marked_)) {
    // The I follows a SHA already committed: it takes the dotted form there.
    marked_ = "\u180C" + marked_;
  }
  return outcome({ComposerAction::mark(marked_)}, true, true);
}

// ---- Finishing a word ----

Outcome Composer::finishWord(const std::string& trigger, ComposerHost& host,
                             const std::optional<std::string>& savedSpace) {
  learned_.reset();
  const bool newline = trigger == "\n";
  const bool space = trigger == " ";

  if (!marked_.empty()) {
    const std::string word = context_ + marked_;
    const std::string tail = newline ? std::string() : trigger;
    std::optional<ComposerAction> action;
    std::string newContext = word;
    if (const std::optional<TextEdit> edit = finisher_.finish(trigger, word, true, {})) {
      const std::string finished = edit->apply(word);
      action = commit(finished + tail, host);
      if (action) {
        newContext = finished;
      } else {
        finisher_.forget();
      }
    }
    if (!action) action = ComposerAction::commit(marked_ + tail);
    learn(newContext);
    marked_.clear();
    context_ = newContext;
    if (newline) {
      items_.clear();
      highlighted_.reset();
      context_ += "\n";
      verified_ = false;
      return outcome({*action}, false, false);
    }
    context_ += trigger;
    return outcome({*action}, true, true);
  }

  readHost(host);
  const bool trusted = verified_ || !held_.empty();
  // Full stop: a second space after a word turns the first into U+1803. The saved space is
  // recognised by the text just before it, as the host re-reads only a window of the text.
  if (space && fullStop_ && trusted &&
      ((savedSpace && lastUnits(*savedSpace, spaceWindow) == lastUnits(context_, spaceWindow)) ||
       finisher_.holdsPickedSpace(context_)) &&
      WordBoundary::endsInWordAndSpace(context_) && !host.hasSelection()) {
    const std::string text = dropLastCharacters(context_, 1) + "\u1803 ";
    if (const std::optional<ComposerAction> action = commit(text, host)) {
      finisher_.forget();
      context_ = text;
      return outcome({*action}, true, true);
    }
  }
  // A mark typed right after a picked space takes that space's place.
  if (!space && !newline && trusted && finisher_.holdsPickedSpace(context_)) {
    if (const std::optional<TextEdit> edit = finisher_.finish(trigger, context_, true, {})) {
      const std::string text = edit->apply(context_) + trigger;
      if (const std::optional<ComposerAction> action = commit(text, host)) {
        context_ = text;
        return outcome({*action}, true, true);
      }
    }
  }
  finisher_.forget();
  if (holdsWords_ && space && trusted && endsInWordAndSpace(context_ + " ")) {
    context_ += " ";
    return outcome({ComposerAction::commit(" ")}, true, false);
  }
  if (space || newline) {
    items_.clear();
    highlighted_.reset();
    context_ += trigger;
    verified_ = false;
    return outcome({}, false, false);
  }
  context_ += trigger;
  return outcome({ComposerAction::commit(trigger)}, true, false);
}

// ---- Committing against the client ----

std::optional<ComposerAction> Composer::commit(const std::string& text, ComposerHost& host) {
  const std::u32string old = toScalars(context_);
  const std::u32string now = toScalars(text);
  size_t common = 0;
  while (common < old.size() && common < now.size() && old[common] == now[common]) ++common;
  const std::u32string removed = old.substr(common);
  const std::u32string inserted = now.substr(common);
  if (!held_.empty()) {
    if (removed.size() > toScalars(held_).size()) return std::nullopt;
  } else if (!removed.empty()) {
    if (!verified_) return std::nullopt;
    // The client must still show the end of the text the composer means to replace.
    const std::u16string tail = lastUnits(context_, checkedTail);
    const std::optional<std::string> shown = host.textBefore(static_cast<int64_t>(tail.size()));
    if (!shown || toUtf16(*shown) != tail) return std::nullopt;
  }
  return ComposerAction::commit(fromScalars(inserted), fromScalars(removed));
}

// ---- Learning ----

void Composer::learn(const std::string& before) {
  if (!learns_ || !dictionary_ || personal_ == nullptr) return;
  if (!isWordScalar(lastScalar(before))) return;
  learned_ = personal_->learn(before, *dictionary_);
  // Saved without waiting for the disk on the key; a failed write is tried again later.
  if (personal_->unsaved() > unsavedLimit) personal_->saveInBackground();
}

// ---- Ending a word, forgetting, committing everything ----

std::vector<ComposerAction> Composer::endWord() {
  items_.clear();
  highlighted_.reset();
  if (marked_.empty()) return {};
  context_ += marked_;
  return {ComposerAction::commit(std::exchange(marked_, std::string()))};
}

Outcome Composer::endWordKey() {
  std::vector<ComposerAction> actions = endWord();
  finisher_.forget();
  learned_.reset();
  forgetContext();
  return outcome(std::move(actions), false, false);
}

void Composer::forgetContext() {
  context_.clear();
  after_.clear();
  verified_ = false;
  spaceAt_.reset();
  justPicked_ = false;
  steppedApart_ = false;
}

std::vector<ComposerAction> Composer::commitAll() {
  const std::string formerMarked = marked_;
  std::vector<ComposerAction> actions = endWord();
  if (!held_.empty()) {
    actions = {ComposerAction::commit(held_ + formerMarked)};
    held_.clear();
  }
  if (preview_ && actions.empty()) actions.push_back(ComposerAction::mark(""));
  preview_.reset();
  finisher_.reset();
  learned_.reset();
  forgetContext();
  return actions;
}

void Composer::discard() {
  marked_.clear();
  held_.clear();
  items_.clear();
  highlighted_.reset();
  preview_.reset();
  finisher_.reset();
  learned_.reset();
  forgetContext();
}

// ---- The outcome ----

Outcome Composer::outcome(std::vector<ComposerAction> actions, bool handled, bool list) {
  // A scalar takes at least one byte: a shorter context is below the limit.
  if (context_.size() >= contextLimit && countScalars(context_) >= static_cast<int64_t>(contextLimit)) {
    context_ = fromScalars(lastScalars(context_, contextKept));
  }
  if (!list) {
    items_.clear();
    // A cleared bar has no highlighted cell: a later Space or Return must not pick from it.
    highlighted_.reset();
  } else if (!highlighted_) {
    offerBar();
  }
  updatePreview(actions);
  Outcome answer;
  answer.actions = holding(actions, handled);
  answer.handled = handled;
  if (!items_.empty() && !dismissed_) {
    answer.candidates = items_;
    answer.highlighted = highlighted_;
  }
  return answer;
}

}  // namespace kavor

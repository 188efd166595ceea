#include "core/finishing/word_finisher.h"

#include <algorithm>
#include <functional>

#include "core/support/kept_room.h"
#include "core/suffixes/suffix_assist.h"
#include "core/text/word_boundary.h"
#include "core/finishing/word_finisher_text.h"
#include "platform/text/graphemes.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

// Writes the reading of a text into the string given (never the text's own bytes).
using Reading = std::function<void(std::string_view, std::string&)>;
using Own = std::function<int64_t(std::string_view)>;

// The correction's replacement of the word at the end of `text` applied, or the text
// itself, written into `out`; the edit is made in room kept for the thread.
void correctedInto(const Correction& fix, std::string_view text, std::string& out) {
  thread_local TextEdit edit{0, withRoom<std::string>()};
  if (fix.fixInto(text, edit)) {
    edit.applyInto(text, out);
  } else {
    out.assign(text);
  }
}

// What the steps made: the edit, and the typed and finished texts (`composed.typed` and
// `composed.done`, the change's undo).
struct Outcome {
  Composed composed;
  std::optional<SlipFix> slip;
};

// The outcome of the steps of every word end, kept for the thread with room for a long
// word, so that a word end that changes the word writes its answer without allocating.
Outcome& keptOutcome() {
  thread_local Outcome outcome = [] {
    Outcome o;
    o.composed.edit.insert.reserve(keptStringRoom);
    o.composed.typed.reserve(keptStringRoom);
    o.composed.done.reserve(keptStringRoom);
    return o;
  }();
  return outcome;
}

// The word-end steps after agreement, in their fixed order; each sees the text as the step
// before left it. `e0` is the agreement's edit of `b0`, when one was made. Writes the
// outcome into `out`; false (`out` left as it was) when no step changed the text.
bool runSteps(std::string_view b0, const std::optional<TextEdit>& e0, bool joins, bool fusing, bool bellies,
              const Correction* fix, const Reading& reading, const std::vector<Suffix>& suffixes,
              const std::vector<LetterTap>& taps, const Own& own, Outcome& out) {
  // Each step's text: the text before it when it made no edit, else the edited text kept
  // in its own string.
  // Kept for the thread, with room for a long text: the steps of every space reuse them.
  thread_local std::string s1 = withRoom<std::string>(1024);
  thread_local std::string s2 = withRoom<std::string>(1024);
  thread_local std::string s3 = withRoom<std::string>(1024);
  thread_local std::string s4 = withRoom<std::string>(1024);
  auto after = [](const std::optional<TextEdit>& edit, std::string_view text, std::string& kept) {
    if (!edit) return text;
    edit->applyInto(text, kept);
    return std::string_view(kept);
  };
  const std::string_view b1 = after(e0, b0, s1);
  std::optional<TextEdit> e1;
  if (joins) e1 = SuffixAssist::join(b1, bellies, reading, suffixes);
  const std::string_view b2 = after(e1, b1, s2);
  std::optional<TextEdit> e2;
  if (fusing) e2 = SuffixAssist::fuse(b2);
  const std::string_view b3 = after(e2, b2, s3);
  // The correction's edit in room kept for the thread (engaged once, never reset, so
  // that its insert keeps its room); `none` stands for no edit.
  thread_local std::optional<TextEdit> corrected{std::in_place, 0, withRoom<std::string>()};
  static const std::optional<TextEdit> none;
  std::optional<TextEdit> slipEdit;
  const std::optional<TextEdit>* e3p = &none;
  std::optional<SlipFix> slip;
  if (fix != nullptr) {
    if (auto s = fix->slip(b3, taps, own)) {
      slipEdit = std::move(s->edit);
      e3p = &slipEdit;
      slip = s->fix;
    } else if (fix->fixInto(b3, *corrected)) {
      e3p = &corrected;
    }
  }
  const std::optional<TextEdit>& e3 = *e3p;
  if (!e0 && !e1 && !e2 && !e3) return false;
  const std::string_view b4 = after(e3, b3, s4);

  composeStepsInto(b0, {b0, b1, b2, b3}, {&e0, &e1, &e2, &e3}, b4, out.composed);
  out.slip = slip;
  return true;
}

}  // namespace

// ---- Undo and Refusal ----

std::optional<TextEdit> Undo::edit(std::string_view trigger, std::string_view before) const {
  std::string s = done;
  s += trigger;
  if (!endsWithCharacters(before, s)) return std::nullopt;
  return TextEdit(characterCount(s), typed);
}

Refusal::Refusal(std::string_view text) : context(lastUnits(text, window)) {}

bool Refusal::holds(std::string_view text) const {
  // Asked on every word end while a refusal stands: the units are read into kept room
  // (made for the thread that makes a finisher, when it makes it).
  thread_local std::u16string units = withRoom<std::u16string>(window * 2);
  lastUnitsInto(text, window, units);
  return units == context;
}

// ---- The pipeline without state ----

std::optional<WordFinish::Finished> WordFinish::finish(std::string_view before, bool joins, bool fuses, bool bellies,
                                                       const Correction* fix, const std::vector<Suffix>& suffixes) {
  Reading reading;
  if (fix != nullptr)
    reading = [fix](std::string_view t, std::string& out) { correctedInto(*fix, t, out); };
  Outcome& outcome = keptOutcome();
  if (!runSteps(before, std::nullopt, joins, fuses, bellies, fix, reading, suffixes, {}, Own(), outcome))
    return std::nullopt;
  return Finished{outcome.composed.edit, Undo{outcome.composed.done, outcome.composed.typed}};
}

// ---- The finisher ----

WordFinisher::WordFinisher(SpellingFix fix, std::shared_ptr<const PackedDictionary> dictionary,
                           std::vector<Suffix> suffixes)
    : correction_{std::move(fix), std::move(dictionary), false, false, false}, suffixes_(std::move(suffixes)) {
  // The room word ends write into, made here rather than on the first word end that needs
  // it: the changes' texts, the answer's, and the thread's room for comparing refusals.
  for (std::string* text : {&spareChange_.undo.done, &spareChange_.undo.typed, &spareChange_.trigger, &spareOther_,
                            &answer_.insert})
    text->reserve(keptStringRoom);
  (void)Refusal().holds({});
}

void WordFinisher::use(SpellingFix fix, std::shared_ptr<const PackedDictionary> dictionary,
                       std::vector<Suffix> suffixes) {
  correction_.spellings = std::move(fix);
  correction_.dictionary = std::move(dictionary);
  suffixes_ = std::move(suffixes);
}

void WordFinisher::setAutocorrects(bool on) {
  autocorrects_ = on;
  correction_.apart = on;
}

void WordFinisher::setBellies(bool on) {
  bellies_ = on;
  correction_.bellies = on;
}

void WordFinisher::setMergesNg(bool on) {
  mergesNg_ = on;
  correction_.ng = on;
}

std::optional<TextEdit> WordFinisher::finish(std::string_view trigger, std::string_view before, bool correct,
                                             const std::vector<LetterTap>& taps) {
  return finish(trigger, before, correct, taps, false);
}

void WordFinisher::dropLast() {
  if (!last_) return;
  // The strings go to the spare change with their room.
  if (last_->other) {
    spareOther_ = std::move(*last_->other);
    last_->other.reset();
  }
  spareChange_ = std::move(*last_);
  last_.reset();
}

WordFinisher::Change& WordFinisher::newLast() {
  dropLast();
  last_.emplace(std::move(spareChange_));
  return *last_;
}

const TextEdit* WordFinisher::finishInPlace(std::string_view trigger, std::string_view before, bool correct,
                                            const std::vector<LetterTap>& taps) {
  return finishKept(trigger, before, correct, taps, false);
}

std::optional<TextEdit> WordFinisher::finish(std::string_view trigger, std::string_view before, bool correct,
                                             const std::vector<LetterTap>& taps, bool afterPick) {
  if (const TextEdit* edit = finishKept(trigger, before, correct, taps, afterPick)) return *edit;
  return std::nullopt;
}

const TextEdit* WordFinisher::finishKept(std::string_view trigger, std::string_view before, bool correct,
                                         const std::vector<LetterTap>& taps, bool afterPick) {
  dropLast();
  lastSlip_.reset();

  // A mark typed right after a pick that added a space takes the place of that space.
  if (picked_) {
    const bool holds = picked_->holds(before);
    picked_.reset();
    if (holds) {
      const auto one = WordBoundary::one(trigger);
      if (marks().count(std::string(trigger)) != 0 || (one && WordBoundary::closing().count(*one) != 0)) {
        answer_.deleteCount = 1;
        answer_.insert.clear();
        return &answer_;
      }
    }
  }

  // The user took a change back here: the same place is left alone.
  if (refusal_) {
    if (refusal_->holds(before)) return nullptr;
    refusal_.reset();
  }

  const bool correcting = fixes && correct;
  const bool fusing = fuses && correct;
  if (!joins && !correcting && !fusing) return nullptr;

  const Correction* fix = correcting ? &correction_ : nullptr;
  Own own;
  if (personal) {
    // One plain pointer, which the function holds in place: `personal` outlives the call.
    own = [counts = personal.get()](std::string_view key) -> int64_t {
      thread_local std::string asked = withRoom<std::string>();
      asked.assign(key);
      const PersonalCounts::Word* word = counts->findWord(asked);
      return word ? word->count : 0;
    };
  }
  // What the reading works with, held by one reference, so that the function holds it
  // in place (a function of more than two pointers' worth would be allocated).
  struct ReadingOf {
    const Correction* fix;
    const std::vector<LetterTap>* taps;
    const Own* own;
  } readingOf{fix, &taps, &own};
  Reading reading;
  if (fix != nullptr) {
    reading = [&readingOf](std::string_view t, std::string& out) {
      if (auto s = readingOf.fix->slip(t, *readingOf.taps, *readingOf.own)) {
        s->edit.applyInto(t, out);
      } else {
        correctedInto(*readingOf.fix, t, out);
      }
    };
  }

  std::optional<TextEdit> e0;
  if (fix != nullptr && fix->dictionary && fix->apart && !afterPick && !bellies_ && (joins || spaces))
    e0 = WordFinish::agree(before, *fix->dictionary, fix->ng, joins, reading, suffixes_);

  Outcome& outcome = keptOutcome();
  if (!runSteps(before, e0, joins, fusing, bellies_, fix, reading, suffixes_, taps, own, outcome))
    return nullptr;

  // The change is written into the room of the one before it.
  Change& change = newLast();
  assignKept(change.undo.done, outcome.composed.done);
  assignKept(change.undo.typed, outcome.composed.typed);
  change.trigger.assign(trigger);
  change.taken = Taken::finish;
  if (trigger != "\n") {
    change.other.emplace(std::move(spareOther_));
    if (!unreadInto(change.undo, bellies_, *change.other)) {
      spareOther_ = std::move(*change.other);
      change.other.reset();
    }
  }
  lastSlip_ = outcome.slip;
  answer_.deleteCount = outcome.composed.edit.deleteCount;
  assignKept(answer_.insert, outcome.composed.edit.insert);
  return &answer_;
}

std::optional<TextEdit> WordFinisher::undo(std::string_view before) {
  picked_.reset();
  if (!last_) return std::nullopt;
  // The change is forgotten either way, its room kept for the next.
  struct Forget {
    WordFinisher& finisher;
    ~Forget() { finisher.dropLast(); }
  } forget{*this};
  const Change& l = *last_;
  std::string s = l.undo.done;
  s += l.trigger;
  if (!endsWithCharacters(before, s)) return std::nullopt;
  const int64_t n = characterCount(s);
  std::string restored = dropLastCharacters(before, n);
  restored += l.undo.typed;
  switch (l.taken) {
    case Taken::finish: refusal_ = Refusal(restored); break;
    case Taken::kavoru: unseparated_ = Refusal(restored); break;
    case Taken::completion: break;
  }
  return TextEdit(n, l.undo.typed);
}

void WordFinisher::forget() {
  dropLast();
  picked_.reset();
}

void WordFinisher::layerChanged() { dropLast(); }

void WordFinisher::reset() {
  dropLast();
  refusal_.reset();
  unseparated_.reset();
  picked_.reset();
}

}  // namespace kavor

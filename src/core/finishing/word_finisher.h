#pragma once
// The word finisher: what happens to the word before the caret when a finishing text is
// typed after it. It runs suffix agreement, joining and fusing, then slip or spelling
// correction, answers with one edit and remembers it, so that a backspace right after the
// word takes the change back and the next word end at that place leaves the word alone.
// It also puts picks of the candidate bar into the text, offers the other reading of a
// word just finished and writes joints and dots into the word (picks.cpp).
//
// A finisher belongs to one composer and is used on its thread only; it has no lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "core/personal/personal_counts.h"
#include "core/dictionary/slip_correction.h"
#include "core/fixes/spelling_fix.h"
#include "core/suffixes/suffix.h"
#include "core/suffixes/suffix_agreement.h"
#include "core/text/text_edit.h"
#include "core/text/word_boundary.h"

namespace kavor {

// A change the finisher made: the text it wrote, from the first changed character to the
// end of the word, and the text the user had typed in its place.
struct Undo {
  std::string done;
  std::string typed;
  bool operator==(const Undo&) const = default;

  // When `before` ends with `done` followed by `trigger`, the edit that puts `typed` back
  // in their place (without the trigger); otherwise none.
  std::optional<TextEdit> edit(std::string_view trigger, std::string_view before) const;
};

// A place in the text, remembered by the UTF-16 units just before the caret.
struct Refusal {
  // How many UTF-16 units are remembered.
  static constexpr int64_t window = 64;

  std::u16string context;

  Refusal() = default;
  // The last `window` units of `text` (all of them when it is shorter).
  explicit Refusal(std::string_view text);
  bool operator==(const Refusal&) const = default;

  // The last `window` units of `text` are exactly `context`.
  bool holds(std::string_view text) const;
};

namespace WordFinish {

struct Finished {
  TextEdit edit;
  Undo undo;
  bool operator==(const Finished&) const = default;
};

// The word-end steps without agreement, taps or personal counts: joining when `joins`,
// fusing when `fuses`, correcting when `fix` is given. Keeps no state.
std::optional<Finished> finish(std::string_view before, bool joins, bool fuses, bool bellies, const Correction* fix,
                               const std::vector<Suffix>& suffixes);

}  // namespace WordFinish

class WordFinisher final {
 public:
  // What the remembered change was; it tells `undo` which refusal to record.
  enum class Taken { finish, completion, kavoru };

  // The finishing marks (WordBoundary::marks).
  static const std::unordered_set<std::string>& marks() { return WordBoundary::marks(); }

  // A finisher over one data set's spelling table, dictionary and suffix list, with every
  // setting off and nothing remembered.
  WordFinisher(SpellingFix fix, std::shared_ptr<const PackedDictionary> dictionary, std::vector<Suffix> suffixes);
  WordFinisher(const WordFinisher&) = delete;
  WordFinisher& operator=(const WordFinisher&) = delete;

  // Takes another data set; settings and what is remembered stay.
  void use(SpellingFix fix, std::shared_ptr<const PackedDictionary> dictionary, std::vector<Suffix> suffixes);

  // ---- Settings, written by the owner at any time ----
  // Join suffixes typed apart at the word end.
  bool joins = false;
  // Correct the word at its end (when the caller allows correcting).
  bool fixes = false;
  // After a suffix pick, finish the word and add a space; also lets agreement run when
  // joining is off.
  bool spaces = false;
  // Fuse suffixes at the word end (when the caller allows correcting).
  bool fuses = false;
  // `separate` writes neither dots nor joints.
  bool literal = false;
  // The user's counts, which keep often-typed stems from slip correction.
  std::shared_ptr<PersonalCounts> personal;

  // Corrections may read a final A or E as written apart (and agreement needs it).
  bool autocorrects() const { return autocorrects_; }
  void setAutocorrects(bool on);
  // Belly letters read alike; turns agreement off.
  bool bellies() const { return bellies_; }
  void setBellies(bool on);
  // A typed NA+GA may read as ANG.
  bool mergesNg() const { return mergesNg_; }
  void setMergesNg(bool on);

  // The slip correction the last word finish made; absent when it made none.
  const std::optional<SlipFix>& lastSlip() const { return lastSlip_; }
  const std::vector<Suffix>& suffixes() const { return suffixes_; }

  // ---- The word end ----
  // The edit of `before` (the finishing text `trigger` not yet typed) that the word end
  // makes; the caller applies it, then types the trigger. `correct` allows correcting and
  // fusing; `taps` are the key positions of the typed letters (may be empty).
  std::optional<TextEdit> finish(std::string_view trigger, std::string_view before, bool correct,
                                 const std::vector<LetterTap>& taps = {});
  // The same edit, written into room the finisher keeps: valid until the next word end;
  // null when there is none.
  const TextEdit* finishInPlace(std::string_view trigger, std::string_view before, bool correct,
                                const std::vector<LetterTap>& taps = {});
  // Takes back the last change (and the trigger typed after it) when the text still ends
  // with them; the change is forgotten either way.
  std::optional<TextEdit> undo(std::string_view before);
  // Forgets the last change and the place of a picked space.
  void forget();
  // Forgets the last change.
  void layerChanged();
  // Forgets the last change, both refusals and the place of a picked space.
  void reset();

  // ---- Picks and readings (picks.cpp) ----
  // Puts a suffix item of the candidate bar after the word before the caret; an item that
  // finishes the word (a mark or closing text) finishes it first. `after` is the text
  // after the caret.
  TextEdit pick(std::string_view item, std::string_view before, std::string_view after, bool correct,
                const std::vector<LetterTap>& taps = {});
  // Inserts a next word at the caret, with a space when the text after the caret wants one.
  TextEdit pickWord(std::string_view word, std::string_view before, std::string_view after);
  // Replaces the typed beginning of a word (`typed`, the end of `before`) by a completion.
  TextEdit pickCompletion(std::string_view completion, std::string_view typed, std::string_view before,
                          std::string_view after);
  // The text is still exactly as a pick that added a space left it.
  bool holdsPickedSpace(std::string_view before) const;
  // Writes the dots of a final SHA+I, or else the joint U+180A into a doubled N.
  std::optional<TextEdit> separate(std::string_view before, bool correct);
  // Switches the word just finished to its other reading (and back on the next call).
  std::optional<TextEdit> nextReading(std::string_view before);
  // The other reading of a change: the finished text with the user's choice between
  // look-alike vowels (with `bellies`, belly letters) put back where the two texts run
  // parallel; absent when nothing is put back.
  static std::optional<std::string> unread(const Undo& undo, bool bellies);
  // The same written into `out` (its room kept); false, and `out` unspecified, when absent.
  static bool unreadInto(const Undo& undo, bool bellies, std::string& out);

 private:
  struct Change {
    Undo undo;
    std::string trigger;
    Taken taken = Taken::finish;
    std::optional<std::string> other;
  };

  std::optional<TextEdit> finish(std::string_view trigger, std::string_view before, bool correct,
                                 const std::vector<LetterTap>& taps, bool afterPick);
  // What finishInPlace answers with; the others copy it.
  const TextEdit* finishKept(std::string_view trigger, std::string_view before, bool correct,
                             const std::vector<LetterTap>& taps, bool afterPick);
  // Forgets the last change, keeping its strings' room for the next.
  void dropLast();
  // A new last change made in the room of the one before (its values are stale).
  Change& newLast();

  bool autocorrects_ = false;
  bool bellies_ = false;
  bool mergesNg_ = false;
  std::optional<SlipFix> lastSlip_;
  Correction correction_;
  std::vector<Suffix> suffixes_;
  std::optional<Change> last_;
  // The edit of the last word end, its room kept.
  TextEdit answer_;
  // The room of changes forgotten, for the next.
  Change spareChange_;
  std::string spareOther_;
  std::optional<Refusal> refusal_;
  std::optional<Refusal> unseparated_;
  std::optional<Refusal> picked_;
};

}  // namespace kavor

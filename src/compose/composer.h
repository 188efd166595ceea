#pragma once
// The composer: the key-step engine of a text driver. For every key and a host to read the
// client's text through, it keeps the word being typed as marked text, asks the language
// core to assist while the word is typed and to finish it when it ends, learns finished
// words, commits text to the client and answers with the actions, whether the key was
// consumed, and the candidate bar. One composer per driver, used on the main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/composer_vocabulary.h"
#include "core/data/kavor_data.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/personal/personal_counts.h"
#include "core/finishing/word_finisher.h"

namespace kavor {

class Composer final {
 public:
  // The most cells the candidate bar offers.
  static constexpr int shown = 9;
  // The room a cell's text is made with (a long word and a suffix), so that the texts of
  // the cells kept from key to key seldom grow.
  static constexpr size_t cellRoom = 128;

  // A composer over a data set; `personal` (may be null) is the learning store, shared with
  // the rest of the application and outliving the composer.
  Composer(const KavorDataSet& data, PersonalCounts* personal);
  // A composer over the set in force with its dictionary replaced by `dictionary`.
  Composer(std::shared_ptr<const PackedDictionary> dictionary, PersonalCounts* personal);
  Composer(const Composer&) = delete;
  Composer& operator=(const Composer&) = delete;

  // ---- Settings ----

  // Offer a candidate bar.
  bool suggests() const { return suggests_; }
  void setSuggests(bool v) { suggests_ = v; }
  // Learn finished words into the personal counts.
  bool learns() const { return learns_; }
  void setLearns(bool v) { learns_ = v; }
  // Suffix joining (also the finisher's).
  bool joins() const { return joins_; }
  void setJoins(bool v);
  // Suffix fusing (also the finisher's).
  bool fuses() const { return fuses_; }
  void setFuses(bool v);
  // Automatic correction (also the finisher's).
  bool autocorrects() const { return autocorrects_; }
  void setAutocorrects(bool v);
  // A second space after a word turns the first into a full stop.
  bool fullStop() const { return fullStop_; }
  void setFullStop(bool v) { fullStop_ = v; }
  // NA+GA may be read as ANG (the finisher's switch and the bar's).
  bool mergesNg() const { return mergesNg_; }
  void setMergesNg(bool v);
  // Plain typing: no composing at all.
  bool plain() const { return plain_; }
  void setPlain(bool v) { plain_ = v; }
  // Keep the last word and its space as marked text in the client.
  bool holdsWords() const { return holdsWords_; }
  void setHoldsWords(bool v) { holdsWords_ = v; }

  // ---- State, read-only ----

  // The word being typed, shown as marked text.
  const std::string& marked() const { return marked_; }
  // Text held as marked text in the client in held-words mode.
  const std::string& held() const { return held_; }
  // The composer's copy of the committed text before the marked text (or the caret).
  const std::string& context() const { return context_; }
  // `context` was last read from the host (and the host's marked text matched).
  bool verified() const { return verified_; }
  const std::vector<Candidate>& items() const { return items_; }
  std::optional<int> highlighted() const { return highlighted_; }
  bool dismissed() const { return dismissed_; }
  // The highlighted cell's text while it is shown as marked text.
  const std::optional<std::string>& preview() const { return preview_; }
  // The version of the data set in use.
  std::optional<int64_t> dataVersion() const { return dataVersion_; }
  // What the last learning step recorded; null when nothing is to be taken back.
  const PersonalCounts::Learned* learned() const { return hasLearned_ ? &learned_ : nullptr; }
  WordFinisher& finisher() { return finisher_; }

  // ---- Operations ----

  // One key step. The answer is the composer's own, valid until its next key, pick or
  // discard: its lists keep their room from one key to the next.
  const Outcome& handle(const ComposerKey& key, ComposerHost& host);
  // Takes a cell of the bar; the answer lasts as `handle`'s does.
  const Outcome& pick(int index, ComposerHost& host);
  // Commits whatever is marked or held and forgets the word.
  std::vector<ComposerAction> commitAll();
  // Switches to another data set; false while a word is marked or held (try again later).
  bool use(const KavorDataSet& data);
  // A word is marked or text is held.
  bool isComposing() const { return !marked_.empty() || !held_.empty(); }
  // Forgets everything without producing actions.
  void discard();
  // Saves the personal counts, when there are any.
  void save();

  // The text ends, within its last 65 scalars, in a space after a run of word scalars that
  // holds at least one letter.
  static bool endsInWordAndSpace(std::string_view text);
  // That run followed by one space; empty unless `endsInWordAndSpace`.
  static std::string lastWordAndSpace(std::string_view text);
  // U+1820..U+1842, U+180A..U+180F, U+200C, U+200D.
  static bool isWordScalar(char32_t c);

 private:
  const Outcome& plainTyping(const ComposerKey& key);
  void readHost(ComposerHost& host);
  const Outcome& type(const std::string& s, ComposerHost& host);
  const Outcome& finishWord(const std::string& trigger, ComposerHost& host, bool hasSavedSpace);
  // Adds the commit that turns the context into `text` to the answer; false (and nothing
  // added) when the client's text cannot be trusted to be rewritten.
  bool commit(std::string_view text, ComposerHost& host);
  void learn(const std::string& before);
  // Commits the marked word into `actions` and clears the bar.
  void endWord(std::vector<ComposerAction>& actions);
  const Outcome& endWordKey();
  void forgetContext();

  // The answer being made: begun empty at each key or pick, actions added in order, then
  // finished by `outcome` with the bar.
  void startAnswer();
  void addMark(std::string_view text);
  void addCommit(std::string_view text, std::string_view replacing = {});
  const Outcome& outcome(bool handled, bool list);

  // Candidate bar, picks and held words.
  void offerBar();
  const Outcome& moveHighlight(int step);
  void updatePreview();
  void holding(bool handled);
  void showCandidates(bool shown);

  // Delete and the next form.
  const Outcome& deleteBackward(ComposerHost& host, bool afterApart);
  const Outcome& nextForm(ComposerHost& host);
  std::optional<std::string> markedPart(const std::string& text) const;
  // Committed text may be rewritten: the context is trusted and nothing is selected.
  bool mayRewrite(ComposerHost& host);

  bool suggests_ = true;
  bool learns_ = true;
  bool joins_ = true;
  bool fuses_ = true;
  bool autocorrects_ = true;
  bool fullStop_ = true;
  bool mergesNg_ = true;
  bool plain_ = false;
  bool holdsWords_ = false;

  std::string marked_;
  std::string held_;
  std::string context_;
  bool verified_ = false;
  std::string after_;
  std::vector<Candidate> items_;
  std::optional<int> highlighted_;
  bool dismissed_ = false;
  std::optional<std::string> preview_;
  // The end of the context (its last 64 scalars or more) after a finishing space, by which
  // a second space is recognised; `savedSpace_` holds it during the next key.
  bool hasSpaceAt_ = false;
  std::string spaceAt_;
  std::string savedSpace_;
  bool justPicked_ = false;
  bool steppedApart_ = false;
  WordFinisher finisher_;
  std::shared_ptr<const PackedDictionary> dictionary_;
  std::optional<int64_t> dataVersion_;
  PersonalCounts* personal_ = nullptr;
  // The record of the last learning step, its room kept between words; `hasLearned_`
  // says whether it is one to take back.
  PersonalCounts::Learned learned_;
  bool hasLearned_ = false;

  // The answer to the last key or pick, and the elements that left its lists, with their
  // strings' room, for the next answers.
  Outcome outcome_;
  std::vector<ComposerAction> spareActions_;
  std::vector<Candidate> spareCandidates_;
  // The bar's cells as the suggestions give them, kept between keys.
  std::vector<BarItem> bar_;
  // Texts made on the way, kept between keys.
  std::string before_;
  std::string word_;
  std::string finished_;
  std::u32string scalars_;
  std::u32string oldScalars_;
  std::u32string newScalars_;
};

}  // namespace kavor

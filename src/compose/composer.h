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
#include "core/kavor_data.h"
#include "core/packed_dictionary.h"
#include "core/personal_counts.h"
#include "core/word_finisher.h"

namespace kavor {

class Composer final {
 public:
  // The most cells the candidate bar offers.
  static constexpr int shown = 9;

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
  // What the last learning step recorded.
  const std::optional<PersonalCounts::Learned>& learned() const { return learned_; }
  WordFinisher& finisher() { return finisher_; }

  // ---- Operations ----

  // One key step.
  Outcome handle(const ComposerKey& key, ComposerHost& host);
  // Takes a cell of the bar.
  Outcome pick(int index, ComposerHost& host);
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
  Outcome plainTyping(const ComposerKey& key);
  void readHost(ComposerHost& host);
  Outcome type(const std::string& s, ComposerHost& host);
  Outcome finishWord(const std::string& trigger, ComposerHost& host,
                     const std::optional<std::string>& savedSpace);
  std::optional<ComposerAction> commit(const std::string& text, ComposerHost& host);
  void learn(const std::string& before);
  std::vector<ComposerAction> endWord();
  Outcome endWordKey();
  void forgetContext();
  Outcome outcome(std::vector<ComposerAction> actions, bool handled, bool list);

  // Candidate bar, picks and held words.
  void offerBar();
  Outcome moveHighlight(int step);
  void updatePreview(std::vector<ComposerAction>& actions);
  std::vector<ComposerAction> holding(const std::vector<ComposerAction>& actions, bool handled);

  // Delete and the next form.
  Outcome deleteBackward(ComposerHost& host, bool afterApart);
  Outcome nextForm(ComposerHost& host);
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
  std::optional<std::string> spaceAt_;
  bool justPicked_ = false;
  bool steppedApart_ = false;
  WordFinisher finisher_;
  std::shared_ptr<const PackedDictionary> dictionary_;
  std::optional<int64_t> dataVersion_;
  PersonalCounts* personal_ = nullptr;
  std::optional<PersonalCounts::Learned> learned_;
};

}  // namespace kavor

#pragma once
// Applies the composer's answers to a FakeClient the way the input controller applies them
// to a real client:
// - each action becomes the client calls that ComposerAction::calls gives for it, sent in
//   order; an insert with a range that is not the first call of its action is queued for the
//   next main-queue turn, and then sent only when the client shows no marked text;
// - the driver follows the text it has marked in the client (empty after every immediate
//   insert), which is what `calls` and the host need;
// - a key the composer did not handle is then handled by the client itself;
// - the candidates are shown, or the panel hidden.
// The queued turn comes after the client has handled the key, as it does in the running
// system: the answer to the key reaches the client before the queued call does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compose/composer_vocabulary.h"
#include "support/fake_client.h"

namespace kavor {

class OutcomeDriver {
 public:
  // What the candidate panel shows.
  struct Panel {
    bool shown = false;
    std::vector<std::string> texts;
    std::optional<int> highlighted;
  };

  explicit OutcomeDriver(FakeClient& client) : client_(client) {}

  FakeClient& client() { return client_; }

  // A host over the client for one key or pick, with the length of the text marked now.
  // `reportsText` false stands for an application known not to report its text.
  FakeClientHost host(bool reportsText = true) const;

  // The answer to a key: the actions, the panel, the client's own handling of the key when
  // it was not handled, then the queued turn.
  void apply(const Outcome& outcome, const ComposerKey& key);
  // An answer that concerns no key (a pick): the actions, the panel, then the queued turn.
  void apply(const Outcome& outcome);

  // The client calls of one action; later inserts with a range are queued.
  void perform(const ComposerAction& action);
  void perform(const std::vector<ComposerAction>& actions);
  // One main-queue turn: each queued insert is sent when the client's marked range is not
  // found or empty, and dropped otherwise.
  void runQueue();
  const std::vector<ClientCall>& queued() const { return queued_; }
  // The queued inserts that were dropped because the client showed marked text again.
  const std::vector<ClientCall>& dropped() const { return dropped_; }

  // What the client does with a key it receives itself: Space and Return type their text,
  // Tab a tab, a text key its text; Delete removes the selection or one character; left and
  // right move by a character, up to the start and down to the end. Other keys change
  // nothing.
  void clientHandles(const ComposerKey& key);

  // The text this driver last marked in the client.
  const std::string& markedText() const { return markedText_; }
  // The client no longer reports the marked text the driver sent (as web clients that let
  // the composition go): the driver has marked text and the client's marked range is not
  // found or empty.
  bool clientDroppedMarkedText();
  // After the composer was told to discard its composition.
  void forgetMarkedText() { markedText_.clear(); }

  const Panel& panel() const { return panel_; }

  // Full key and pick steps over any composer with `handle(key, host)`,
  // `pick(index, host)`, `isComposing()`, `discard()` and `commitAll()`. With
  // `checksDroppedMarkedText` on (web clients), a composition the client has dropped is
  // discarded first, with no client call.
  template <class C>
  Outcome press(C& composer, const ComposerKey& key) {
    forgetWhatTheClientDropped(composer);
    FakeClientHost h = host(reportsText_);
    Outcome outcome = composer.handle(key, h);
    apply(outcome, key);
    return outcome;
  }
  template <class C>
  Outcome pick(C& composer, int index) {
    forgetWhatTheClientDropped(composer);
    FakeClientHost h = host(reportsText_);
    Outcome outcome = composer.pick(index, h);
    apply(outcome);
    return outcome;
  }
  // The composition ends outside a key (a click in the client): everything is committed
  // and the panel hidden.
  template <class C>
  void commitAll(C& composer) {
    forgetWhatTheClientDropped(composer);
    perform(composer.commitAll());
    panel_ = {};
    runQueue();
  }

  void setChecksDroppedMarkedText(bool v) { checksDroppedMarkedText_ = v; }
  // Whether the hosts made by press and pick report text.
  void setReportsText(bool v) { reportsText_ = v; }

 private:
  template <class C>
  void forgetWhatTheClientDropped(C& composer) {
    if (checksDroppedMarkedText_ && composer.isComposing() && clientDroppedMarkedText()) {
      composer.discard();
      forgetMarkedText();
    }
  }
  void show(const Outcome& outcome);

  FakeClient& client_;
  std::string markedText_;
  std::vector<ClientCall> queued_;
  std::vector<ClientCall> dropped_;
  Panel panel_;
  bool checksDroppedMarkedText_ = false;
  bool reportsText_ = true;
};

}  // namespace kavor

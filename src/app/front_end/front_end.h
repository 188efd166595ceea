#pragma once
// What the input controller asks of the rest of the application: the candidate and notice
// panels, the main queue, the system's state (secure input, the automatic full stop, the
// input source in force) and the services of the update and picture subsystems. Every
// operation has a do-nothing default, so the controller runs with whatever exists; the
// running program and the tests override what they provide.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compose/placement.h"

namespace kavor {

class Composer;
class InputClient;
class KavorInputController;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // ---- Panels ----

  // Shows the candidates beside the anchor; `pick` is called with a picked index.
  virtual void showCandidates(const std::vector<std::string>& texts, std::optional<int> highlighted,
                              const Placement::Anchor& anchor, std::optional<int64_t> level,
                              std::function<void(int)> pick) {
    (void)texts, (void)highlighted, (void)anchor, (void)level, (void)pick;
  }
  virtual void hideCandidates() {}
  // A one-line notice beside the anchor.
  virtual void showNotice(const std::string& text, const Placement::Anchor& anchor, std::optional<int64_t> level) {
    (void)text, (void)anchor, (void)level;
  }

  // ---- The main queue ----

  // Runs `work` on the main thread at the queue's next turn. The default keeps it until
  // `runQueued`.
  virtual void later(std::function<void()> work) { queued_.push_back(std::move(work)); }
  // Runs what was queued so far (and what that queues in turn), in order.
  void runQueued() {
    while (!queued_.empty()) {
      auto work = std::move(queued_.front());
      queued_.pop_front();
      work();
    }
  }

  // ---- The system ----

  // Secure text entry is on (password fields): the composer types plainly.
  virtual bool secureInput() { return false; }
  // A second space after a word types a full stop.
  virtual bool automaticFullStop() { return true; }
  // The identifier of the input source in force (one of the application's input modes
  // while it is selected); absent when unknown.
  virtual std::optional<std::string> currentInputSource() { return std::nullopt; }

  // ---- Other subsystems ----

  // Every key-down: the time of the last key and the composer of the last key.
  virtual void keyDown(Composer* composer) { (void)composer; }
  // Takes over newly downloaded language data between words.
  virtual void refreshData(Composer& composer) { (void)composer; }
  // The first handled key: the running build works.
  virtual void markStable() {}
  // Copies the client's text as a picture.
  virtual void copyPicture(KavorInputController& controller, InputClient& client) { (void)controller, (void)client; }
  // The picture hot keys follow the active controller; null clears it.
  virtual void setPictureKeysController(KavorInputController* controller) { (void)controller; }
  virtual KavorInputController* pictureKeysController() { return nullptr; }
  // The pad-key notice to show once after a registration that did not succeed.
  virtual std::optional<std::string> padKeyNotice() { return std::nullopt; }
  // A notice the update scheduler left, taken (and cleared).
  virtual std::optional<std::string> takeUpdateNotice() { return std::nullopt; }

 private:
  std::deque<std::function<void()>> queued_;
};

}  // namespace kavor

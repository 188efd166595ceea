#pragma once
// The input controller: one per text-input client. It carries every key of the client
// through the composer and back as marked and inserted text, shows the candidates beside the
// caret, follows activation, deactivation and the switch between the two layouts, and
// commits or drops the composition when the client asks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/front_end/front_end.h"
#include "compose/composer.h"
#include "compose/placement.h"
#include "platform/input/input_client.h"
#include "platform/input/key_event.h"

namespace kavor {

class KavorInputController {
 public:
  explicit KavorInputController(FrontEnd& frontEnd);
  ~KavorInputController();
  KavorInputController(const KavorInputController&) = delete;
  KavorInputController& operator=(const KavorInputController&) = delete;

  // The key road: a key-down with its client (either may be absent). A mouse-down is given
  // as `mouseDown`. Returns whether the event was used.
  bool handle(const KeyEvent* event, InputClient* client);
  // A click in the client: commits the composition; the click is never used.
  bool mouseDown(InputClient* client);
  // The picture command for the client: the picture key, the picture hot keys and the input
  // menu's item all come here, so the composition is committed into the client first and the
  // session's secure input is honoured (through the front end).
  void copyPicture(InputClient& client);

  void activateServer(InputClient* sender);
  void deactivateServer(InputClient* sender);
  void commitComposition(InputClient* sender);
  void cancelComposition();
  // The input mode was set on the client (one of the application's input-mode identifiers).
  void setInputMode(const std::string& inputMode);
  // Another input source was selected (or one of the application's own).
  void inputSourceChanged();

  // The client this controller serves now; null when it has none.
  InputClient* client() const { return client_; }
  void setClient(InputClient* client) { client_ = client; }

  // Made on first use when the core resources exist; null for the life of the controller
  // when they did not.
  Composer* composer();

  void commitAll(InputClient* client);
  void forgetWhatTheAppDropped(InputClient& client);
  void apply(const Outcome& outcome, InputClient& client);
  void perform(const ComposerAction& action, InputClient& client);
  void pick(int index);
  void hideList();
  Placement::Anchor anchor(InputClient& client);
  bool typePlainly(const KeyEvent& event, InputClient* client);
  std::optional<std::string> tellIfThePadKeyIsTaken(InputClient& client);
  std::optional<std::string> tellWhatTheUpdateDid(InputClient& client);

  // A notice at the client's caret (at the last anchor without a client).
  void showNoticeAtCaret(const std::string& text);
  // Expires with the controller.
  std::weak_ptr<KavorInputController*> weak() const { return self_; }

  const std::string& markedText() const { return markedText_; }
  const Placement::Anchor& lastAnchor() const { return lastAnchor_; }

  // A client's window level made safe to raise by one: kept within ±2^30.
  static std::optional<int64_t> safeLevel(std::optional<int64_t> level);

 private:
  class Host;

  FrontEnd& frontEnd_;
  std::unique_ptr<Composer> composer_;
  bool composerAsked_ = false;
  std::string markedText_;
  Placement::Anchor lastAnchor_{Rect()};
  std::optional<Placement::Orientation> lastOrientation_;
  InputClient* client_ = nullptr;
  // Expires with the controller, so that queued work and pick handlers do nothing then.
  std::shared_ptr<KavorInputController*> self_;
};

}  // namespace kavor

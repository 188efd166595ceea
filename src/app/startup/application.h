#pragma once
// The application's process: start-up in its fixed order, the input session of every input
// context (an input controller over the client), and the shared steps of the termination
// paths (marking the build stable, saving).
#include <memory>
#include <optional>
#include <string>

#include "app/front_end/front_end.h"
#include "app/front_end/input_controller.h"
#include "platform/input/input_session.h"

namespace kavor {

// The front end of the running program: the main loop's queue, the services and the
// session's own state (secure input, the engine's input mode).
class ServiceFrontEnd : public FrontEnd {
 public:
  explicit ServiceFrontEnd(std::string inputMode, PreeditClient* client = nullptr)
      : inputMode_(std::move(inputMode)), client_(client) {}
  ~ServiceFrontEnd() override;

  void showCandidates(const std::vector<std::string>& texts, std::optional<int> highlighted,
                      const Placement::Anchor& anchor, std::optional<int64_t> level,
                      std::function<void(int)> pick) override;
  void hideCandidates() override;
  void showNotice(const std::string& text, const Placement::Anchor& anchor, std::optional<int64_t> level) override;
  void later(std::function<void()> work) override;
  bool secureInput() override { return secure_; }
  std::optional<std::string> currentInputSource() override { return inputMode_; }
  void keyDown(Composer* composer) override;
  void refreshData(Composer& composer) override;
  void markStable() override;
  void copyPicture(KavorInputController& controller, InputClient& client) override;
  void setPictureKeysController(KavorInputController* controller) override;
  KavorInputController* pictureKeysController() override;
  std::optional<std::string> padKeyNotice() override;
  std::optional<std::string> takeUpdateNotice() override;

  void setSecure(bool secure) { secure_ = secure; }

 private:
  std::string inputMode_;
  PreeditClient* client_;  // shows the candidates in the server's list, where it does
  bool secure_ = false;
  // Expires with the front end, so that the panel's pick handler does nothing then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  const Composer* lastComposer_ = nullptr;
};

// One input context's session: its controller over the context's client.
class ControllerSession final : public InputSession {
 public:
  ControllerSession(const std::string& engine, PreeditClient& client, std::function<void()> menuChanged);

  bool keyDown(const KeyEvent& event) override;
  void focusIn() override;
  void focusOut() override;
  void caretMoved() override;
  void reset() override;
  void disable() override;
  std::vector<MenuItem> menu() override;
  void choose(const std::string& key) override;
  void setSecure(bool secure) override { frontEnd_.setSecure(secure); }
  void pickCandidate(size_t index) override;
  void moveHighlight(int steps) override;

  KavorInputController& controller() { return controller_; }

 private:
  void endedByClient();

  ServiceFrontEnd frontEnd_;
  PreeditClient& client_;
  KavorInputController controller_;
  std::string inputMode_;
  std::function<void()> menuChanged_;
};

class Application {
 public:
  // The entry point's work; returns the process's status when the main loop ends.
  static int run(int argc, char** argv);

  // "--register": registers the bundle's component with the user's IBus, for this session
  // and every later login (IbusRegistration); every failure, and what was left as the user
  // chose it, is told on standard error. True when every file was written.
  static bool registerInputSource(const std::string& program);

  // Marks the running build stable, once per process.
  static void markStable();
  // Saves the learned words and, when the pad was opened, the pad.
  static void saveState();
  // The running build number (CFBundleVersion), or none.
  static std::optional<std::string> build();
};

}  // namespace kavor

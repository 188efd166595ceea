#pragma once
// What the application's tests share: a front end that records what the controller shows
// and queues, and typing by US key names through a controller.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/front_end/front_end.h"
#include "app/front_end/input_controller.h"
#include "platform/input/key_event.h"

namespace kavor::testing {

// Records the panels, the notices and the stable mark; queues later work until runQueued.
class RecordingFrontEnd : public FrontEnd {
 public:
  struct Shown {
    std::vector<std::string> texts;
    std::optional<int> highlighted;
    Placement::Anchor anchor{Rect()};
    std::optional<int64_t> level;
  };

  void showCandidates(const std::vector<std::string>& texts, std::optional<int> highlighted,
                      const Placement::Anchor& anchor, std::optional<int64_t> level,
                      std::function<void(int)> pick) override {
    shown = Shown{texts, highlighted, anchor, level};
    this->pick = std::move(pick);
  }
  void hideCandidates() override { shown.reset(); }
  void showNotice(const std::string& text, const Placement::Anchor&, std::optional<int64_t>) override {
    notices.push_back(text);
  }
  void later(std::function<void()> work) override {
    ++queuedWork;
    FrontEnd::later(std::move(work));
  }
  bool secureInput() override { return secure; }
  std::optional<std::string> currentInputSource() override { return inputSource; }
  void markStable() override { ++stableMarks; }
  void copyPicture(KavorInputController&, InputClient&) override { ++pictureCopies; }
  void setPictureKeysController(KavorInputController* c) override { pictureKeys = c; }
  KavorInputController* pictureKeysController() override { return pictureKeys; }
  std::optional<std::string> padKeyNotice() override { return padNotice; }
  std::optional<std::string> takeUpdateNotice() override { return std::exchange(updateNotice, std::nullopt); }

  std::optional<Shown> shown;
  std::function<void(int)> pick;
  std::vector<std::string> notices;
  bool secure = false;
  std::optional<std::string> inputSource;
  int stableMarks = 0;
  int queuedWork = 0;
  int pictureCopies = 0;
  KavorInputController* pictureKeys = nullptr;
  std::optional<std::string> padNotice;
  std::optional<std::string> updateNotice;
};

// Fills every member of `AppServices::shared()` that is still empty with a stand-in that does
// nothing and answers "no" (the running program connects them all in its composition root):
// for tests of one part that pass through services they do not look at.
void standInServices();

// The virtual key code of a character on a US keyboard: lowercase letters, digits, space,
// "-", ",", ".", "'" and "\n" (Return), "<" (Delete).
uint16_t usKey(char c);
KeyEvent keyDown(uint16_t code, uint64_t flags = 0);

// Types the characters as keys through the controller; each key's queued work runs after it.
void typeUs(KavorInputController& controller, InputClient& client, FrontEnd& frontEnd, const std::string& keys);

// The transliteration of the data sources turned into script: one ASCII letter per code
// point ("a" U+1820 … "f" U+1839, "-" U+180E), other characters as they are.
std::string script(const std::string& transliterated);
// The keys of the kavor layout that type a transliterated text ("-" is the vowel separator key).
std::string kavorKeys(const std::string& transliterated);

}  // namespace kavor::testing

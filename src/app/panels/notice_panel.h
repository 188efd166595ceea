#pragma once
// The one-line notice beside the caret: a copy succeeded, nothing to copy, update news.
// It is spoken by a running screen reader, ignores the mouse, and fades out 2 seconds
// after it appears; a new notice replaces the text and restarts the wait.
#include <functional>
#include <optional>
#include <string>

#include "app/panels/floating_panel.h"

namespace kavor {

class NoticePanel : public FloatingPanel {
 public:
  static constexpr double shownSeconds = 2;
  static constexpr double fadeSeconds = 0.2;
  static constexpr double fontSize = 13;

  // The process's notice panel, made on first use (main thread) and kept until the end.
  static NoticePanel& shared();

  explicit NoticePanel(WindowLayer& layer = WindowLayer::current());
  ~NoticePanel() override;

  // Shows `text` beside `anchor`, above a client window of `level` when the caller knows it;
  // or, when the place elsewhere takes it, there for the same time.
  void show(const std::string& text, const Placement::Anchor& anchor, std::optional<int64_t> level);

  // Where notices show instead of this panel's window when it takes them (the input-method
  // server's own text beside the client, where our windows cannot stand at the caret):
  // `show` answers whether it took the text, which it shows for `seconds` and then takes
  // away itself; `hide` takes it away at once. Process-wide, set at start-up.
  struct Elsewhere {
    std::function<bool(const std::string& text, double seconds)> show;
    std::function<void()> hide;
  };
  static void setElsewhere(Elsewhere elsewhere);
  static bool hasElsewhere();

  const std::string& text() const { return text_; }
  // The label's size for `text`, in points, unrounded.
  static Size labelSize(const std::string& text);

 private:
  void hide();

  std::string text_;
  std::optional<WindowLayer::TimerId> hides_;
  bool shownElsewhere_ = false;
  uint64_t shown_ = 0;  // counts notices, so a fade ends only the notice it began with
};

}  // namespace kavor

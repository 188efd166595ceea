#pragma once
// The input controller's copy-as-picture command: the text the user selected in another
// program (or the text around the caret, or, when the program hides its text, the text on
// the clipboard) becomes vertical-script pictures, put on the pasteboard or first shown in
// the preview, with the result told beside the caret.
//
// One copy runs at a time in the whole process: a copy asked for while another renders is
// dropped without a message. A rendering that fails, throws or does not answer within
// `patience` ends the copy all the same, so the command never stays blocked.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/front_end/input_controller.h"
#include "app/preview/picture_preview.h"
#include "app/preview/picture_services.h"
#include "compose/picture_text.h"
#include "platform/input/input_client.h"

namespace kavor {

// `PictureSource` over a client, for one copy.
class PictureHost final : public PictureSource {
 public:
  PictureHost(InputClient& client, bool reportsText) : client_(client), reportsText_(reportsText) {}
  std::optional<Utf16Range> selection() override;
  std::optional<int64_t> length() override;
  std::optional<std::string> text(Utf16Range range) override;

 private:
  InputClient& client_;
  bool reportsText_;
};

class CopyPictureCommand {
 public:
  // The clipboard's plain text and type names, as the fallback reads them.
  struct Clipboard {
    std::optional<std::string> text;
    std::vector<std::string> types;
    // The content of "x-kde-passwordManagerHint" when the clipboard offers it.
    std::optional<std::string> passwordHint;
  };
  // The type names the clipboard choice looks at: a password manager's hint ("secret", or a
  // hint that could not be read) counts as text marked concealed, "transient" as transient.
  static std::vector<std::string> markedTypes(const Clipboard& clipboard);
  // What the command asks of the system; the composition root connects the running
  // program's, tests their own. Only the time-out has a standard (the window layer's timer).
  struct System {
    std::function<bool()> secureInput;
    std::function<Clipboard()> clipboard;
    std::function<void(const std::string&, const Placement::Anchor&, std::optional<int64_t>)> notice;
    // Runs work once after a delay on the main thread (the guard against a lost rendering).
    std::function<void(double, std::function<void()>)> after;
    // Seconds a rendering may take before the copy ends as failed.
    double patience = 30;
    // The names of the members still empty (`after` has its standard).
    std::vector<std::string> unconnected() const;
  };
  // What a rendering gives back.
  struct Rendered {
    std::optional<PictureCopy::Pictures> pictures;
    std::vector<PadMark> marks;
  };

  // The process's command over the shared services and preview, made by `installAtStartUp`
  // (using it before is a fault of start-up: logged, abort).
  static CopyPictureCommand& shared();
  static bool hasShared();
  static void setShared(std::unique_ptr<CopyPictureCommand> command);
  // Start-up: the shared services get the desktop clipboard and beep (with a display), the
  // command reads the desktop clipboard, and `AppServices::copyPictureFrom` runs it with the
  // session's secure flag.
  static void installAtStartUp(bool desktop);
  const System& system() const { return system_; }

  CopyPictureCommand(PictureServices& services, PreviewController& preview, System system);
  ~CopyPictureCommand();

  // The command for a client; with its controller, the composition is committed into the
  // client first and the notices stand at the controller's anchor.
  void copy(KavorInputController* controller, InputClient& client);
  bool isCopying() const { return copying_; }

  // The rendering of one copy, off the main thread: the pictures and, for the preview, the
  // marks of the code and spelling checks. Never throws.
  struct Job {
    std::string text;
    ColumnPicture::Page page = ColumnPicture::Page::copied("");
    bool previews = false;
    bool code = false;
    bool spelling = false;
    Interface::Language language = Interface::Language::mn;
    std::unordered_set<std::string> learnt;
  };
  static Rendered render(const Job& job);
  // Replaces the rendering (tests: a rendering that fails, throws or never answers).
  std::function<Rendered(const Job&)> renderer = render;

  // The notice text: "%@" of the unreadable notice filled with the first picture shortcut.
  static std::string noticeText(Interface::Text text);

 private:
  void finish(uint64_t generation, Rendered rendered, const Placement::Anchor& anchor, std::optional<int64_t> level,
              Interface::Text copied);

  PictureServices& services_;
  PreviewController& preview_;
  System system_;
  bool copying_ = false;
  bool previews_ = false;  // of the running copy
  uint64_t generation_ = 0;
  std::shared_ptr<CopyPictureCommand*> self_;
};

}  // namespace kavor

#pragma once
// The writing pad: its document, editor and composer, the text view, the debounced saving of
// the pad file and of the selection, the background checks and their marks, the copy, cut,
// paste, select-all and clear commands, and the context-menu items of the marks.
//
// The pad text lives in "pad.txt" (Store::padFile()) and the selection under "padSelection",
// so both are back after a restart. A save follows 0.3 s after the last change; quitting,
// SIGTERM and the session's end call saveNow() first, so the last keys are never lost. A file
// that could not be read for now is read again at the next showing, key and save, its text put
// before what was typed meanwhile, and nothing is written over it until then (saveNow, which
// may be the last save, moves it aside first); a file set aside (not text, too large, never
// read) is named once in a notice beside the pad.
// Main thread only; the checker answers on its own thread and its answers come back through
// the window layer's main-thread timers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/panels/candidate_panel.h"
#include "app/pad/pad_copies.h"
#include "app/pad/pad_view.h"
#include "compose/composer.h"
#include "core/spelling/spell_check.h"
#include "pad/pad_checker.h"
#include "pad/pad_document.h"
#include "pad/pad_editor.h"
#include "pad/pad_file.h"
#include "pad/pad_mark.h"
#include "platform/windows/text_pasteboard.h"
#include "platform/windows/window_layer.h"

namespace kavor {

class PadController {
 public:
  static constexpr double saveDelay = 0.3;
  static constexpr double checkDelay = 0.4;
  static constexpr int64_t messageWidth = 56;

  // What the pad reaches outside itself; every member may be left empty.
  struct Services {
    std::shared_ptr<TextPasteboard> pasteboard;
    // Makes the background checker at the first showing of the pad (none: never checked).
    std::function<std::unique_ptr<PadChecker>()> makeChecker;
    // The spell checker behind the suggestions of spelling marks.
    std::shared_ptr<const SpellCheck> spelling;
    std::function<void()> beep;
    // Shows a short notice beside a button of the pad: the picture button, or the PDF button
    // for what the PDF copy and the PDF drag tell.
    std::function<void(const std::string&, PadCopies::Button)> notice;
    // What the copies as pictures and as a PDF reach (none: the process's own).
    PictureServices* pictures = nullptr;
    // Hands work from the checker's thread to the main thread; unset, answers wait in an
    // inbox that deliverArrived() empties on the main thread.
    std::function<void(std::function<void()>)> toMain;
    // Hides the pad's window (the editor's close command); the window's closing then calls
    // windowWillClose(). Unset, windowWillClose() is called directly.
    std::function<void()> closeWindow;
    // The candidate panel beside the caret. Asked with `make` true to show the candidates;
    // with false only to hide them, when it may answer none (a panel never made shows
    // nothing). Unset: the pad shows no candidate list.
    std::function<CandidatePanel*(bool make)> candidates;
  };

  explicit PadController(Services services);
  ~PadController();
  PadController(const PadController&) = delete;
  PadController& operator=(const PadController&) = delete;

  // The one controller of the process, made on first use; isLoaded() says whether it exists,
  // so quitting and the update gate never make the pad just to save it.
  static PadController& shared();
  // The services the shared controller is made with (set at start-up, before its first use).
  static void useServices(Services services);
  static bool isLoaded();
  // Saves and ends the shared controller (at quit).
  static void unloadShared();

  PadEditor& editor() { return *editor_; }
  PadDocument& document() { return *document_; }
  PadView& view() { return *view_; }
  bool isVisible() const { return visible_; }
  bool hasChecker() const { return checker_ != nullptr; }
  bool savePending() const { return saving_.has_value(); }
  const std::unordered_set<std::string>& ignored() const { return ignored_; }
  int64_t checks() const { return checks_; }
  // Runs the checker answers that arrived in the inbox (main thread).
  void deliverArrived();

  void show();
  void saveNow();
  void checkSoon(double after);
  // The window's title and the view's label in the interface language.
  std::string title() const;

  // The copies as pictures and as a PDF (the picture and PDF buttons, the PDF drag).
  PadCopies& copies();

  // ---- Window actions ----
  void copyText();
  void cut();
  void paste();
  void selectAll();
  void clear();
  // The copies as pictures (of the selection, or of the whole text) and as a PDF.
  void copyPicture();
  void copyPDF();

  // ---- For the view ----
  bool key(uint16_t keyCode, KeyState state);
  void pick(int index);
  std::vector<PadMark> shownMarks();
  std::vector<PadMenuItem> items(const PadMark& mark);
  // Whether the pasteboard holds a plain string (the context menu's Paste).
  bool canPaste() const;
  // Orders the candidate panel out (a click in the text ends the word being typed).
  void hideList();

  // ---- Window events ----
  void windowWillClose();
  void windowDidResignKey();
  void windowDidBecomeKey();
  void windowDidResize();
  void windowDidMove();
  // The pad's window, for its visibility and level (set by the window's owner while it
  // exists; none: the pad counts as visible between show() and the window's closing).
  void setWindow(DocumentWindow* window) { window_ = window; }

  // Splits at spaces and fills lines of at most `width` characters; a longer word stands
  // alone, uncut.
  static std::string wrapped(const std::string& text, int64_t width);

 private:
  void textChanged();
  // Writes the text and stores the selection. A pad file that could not be read for now is read
  // again first; one still unread waits, and the text with it, unless this is the `last` save
  // before the process may end (saveNow): the file then goes aside before the text is written.
  void save(bool last);
  // The pad file's text (empty when it could not be read; the log says why).
  std::u16string readFile();
  // Reads again a pad file whose read failed for a passing reason.
  void readAgainIfPending();
  // Keeps where the file's last read or write set a file aside, until the user is told; the
  // notice of it, once, while the pad is up.
  void noteWhereTheTextWent();
  void tellWhereTheTextWent();
  void closeWindow();
  void check();
  void carry(PadEditor::Result result);
  void showList(const PadEditor::Result& result);
  void dropMarks(const std::string& word);
  void replaceMark(Utf16Range range, const std::string& word, const std::string& replacement);
  void learn(const std::string& word);
  void ignore(const std::string& word);
  void beep();
  void notice(const std::string& words, PadCopies::Button at = PadCopies::Button::picture);

  Services services_;
  std::unique_ptr<Composer> composer_;
  // Where the text is kept; absent when the store has no place for it.
  std::optional<PadFile> file_;
  // Where a pad file that could not be opened was moved, until the user has been told.
  std::optional<std::filesystem::path> setAside_;
  std::unique_ptr<PadDocument> document_;
  std::unique_ptr<PadEditor> editor_;
  std::unique_ptr<PadView> view_;
  bool visible_ = false;
  DocumentWindow* window_ = nullptr;
  std::optional<WindowLayer::TimerId> saving_;
  // Why the last save failed, as logged: the same failure again is not logged again.
  std::optional<std::string> saveFailure_;
  std::unique_ptr<PadChecker> checker_;
  std::vector<PadMark> marks_;
  std::u16string markedText_;
  std::optional<WindowLayer::TimerId> checking_;
  int64_t checks_ = 0;
  std::unordered_set<std::string> ignored_;
  std::unique_ptr<PadCopies> copies_;
  // Handlers and timers hold this weakly: nothing runs once the controller is gone.
  std::shared_ptr<PadController*> self_;
  struct Inbox;
  std::shared_ptr<Inbox> inbox_;
};

}  // namespace kavor

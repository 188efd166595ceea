/*
 * Runs the writing pad: keys and commands go to the editor, which changes the document, and the
 * view is then refreshed. A change starts two timers, one to save and one to check, and a further
 * change starts them anew. The checker works on a copy of the text on its own thread; its marks
 * come back to the main thread, where they are kept only if no newer check has begun, and are
 * shifted to the text as it then stands. Callbacks that may outlive the controller hold it weakly
 * through self_.
 */
#include "app/pad/pad_controller.h"

#include <mutex>
#include <sstream>

#include "app/updates/data_update_scheduler.h"
#include "app/store/store.h"
#include "compose/interface_text.h"
#include "core/data/kavor_data.h"
#include "pad/checks.h"
#include "pad/pad_checks.h"
#include "pad/pad_file.h"
#include "platform/files/paths.h"
#include "platform/text/graphemes.h"
#include "platform/system/log.h"
#include "platform/text/text.h"

namespace kavor {
namespace {

std::unique_ptr<PadController> sharedController;

PadController::Services& sharedServices() {
  static PadController::Services services;
  return services;
}

std::string text(Interface::Text t) { return Interface::string(t, Store::language()); }

// A place as a person reads it: the home folder written "~".
std::string shownPlace(const std::filesystem::path& place) {
  const std::string home = Paths::home().string();
  const std::string text = place.string();
  if (!home.empty() && text.size() > home.size() && text.compare(0, home.size(), home) == 0 && text[home.size()] == '/')
    return "~" + text.substr(home.size());
  return text;
}

// Ignored words and marks are compared by this key and not by their letters, so spellings that
// share a key count as one word.
std::string spellingKey(const std::string& word) { return fromScalars(SpellCheck::key(toScalars(word))); }

}  // namespace

// Answers wait here when no toMain is given: the checker's thread adds to the list and the main
// thread empties it, both under the lock.
struct PadController::Inbox {
  std::mutex lock;
  std::vector<std::function<void()>> work;
};

PadController::PadController(Services services)
    : services_(std::move(services)), self_(std::make_shared<PadController*>(this)), inbox_(std::make_shared<Inbox>()) {
  // The composer and the document are made before the editor, which is built on them; without
  // resources the editor gets a null composer.
  if (Store::hasResources()) {
    composer_ = std::make_unique<Composer>(*KavorData::current(), Store::personal());
  }
  if (auto path = Store::padFile()) file_.emplace(*path);
  std::optional<Utf16Range> selection = Store::padSelection();
  document_ = std::make_unique<PadDocument>(readFile(), selection);
  editor_ = std::make_unique<PadEditor>(*document_, composer_.get());
  view_ = std::make_unique<PadView>(*editor_);
  std::weak_ptr<PadController*> weak = self_;
  editor_->onChange = [weak] {
    if (auto self = weak.lock()) (*self)->textChanged();
  };
  view_->controller = this;
}

PadController::~PadController() {
  // The save comes first, because it can read a waiting file again and so schedule a check, which
  // the next line then cancels.
  if (saving_) saveNow();
  if (checking_) WindowLayer::current().cancel(*checking_);
  view_->controller = nullptr;
  self_.reset();
  checker_.reset();  // waits for a running check; its answer finds no controller
}

PadController& PadController::shared() {
  if (!sharedController) sharedController = std::make_unique<PadController>(sharedServices());
  return *sharedController;
}

void PadController::useServices(Services services) { sharedServices() = std::move(services); }

bool PadController::isLoaded() { return sharedController != nullptr; }

void PadController::unloadShared() {
  // Saved even with no save pending, so that a selection moved since the last change is stored as
  // well; the destructor alone saves only when a save is pending.
  if (sharedController) sharedController->saveNow();
  sharedController.reset();
}

std::string PadController::title() const { return text(Interface::Text::pad); }

void PadController::show() {
  visible_ = true;
  readAgainIfPending();
  if (!checker_ && services_.makeChecker) {
    // Closing the window drops the checker, so the next showing makes a new one. It has to be in
    // place before checkSoon(), which sets no timer without it.
    checker_ = services_.makeChecker();
    checkSoon(0);
  }
  view_->setFocused(true);
  view_->refresh();
  tellWhereTheTextWent();
}

std::u16string PadController::readFile() {
  if (!file_) return {};
  // Empty when it could not be read; the file's own log line says why.
  std::u16string text = file_->read();
  noteWhereTheTextWent();
  return text;
}

void PadController::readAgainIfPending() {
  if (!file_ || !file_->readPending()) return;
  // Still not: the next key, showing or save tries again.
  std::u16string earlier = file_->read();
  noteWhereTheTextWent();
  if (earlier.empty()) return;
  if (document_->text().empty()) {
    // Nothing typed meanwhile: the pad opens as it would have.
    document_->restore(std::move(earlier), Store::padSelection());
  } else {
    // What was typed meanwhile follows the earlier text, on a line of its own; the caret and the
    // selection stay on it.
    editor_->commit();
    // With ab as the earlier text and c typed since, the caret after it, the result is ab, a line
    // end and c; before is 3, and the caret moves from 1 to 4.
    if (!PadDocument::endsLine(earlier.back())) earlier += u'\n';
    const auto before = static_cast<int64_t>(earlier.size());
    const Utf16Range selection = document_->selection();
    editor_->replaceAll(fromUtf16(earlier + document_->text()));
    editor_->select(Utf16Range(selection.location + before, selection.length));
  }
  view_->refresh();
  checkSoon(0);
}

void PadController::noteWhereTheTextWent() {
  if (auto aside = file_->takeSetAside()) setAside_ = std::move(aside);
}

void PadController::tellWhereTheTextWent() {
  // Shown once, beside the pad: while no window is up, at its next showing.
  if (!setAside_ || !visible_ || (window_ && !window_->isVisible()) || !services_.notice) return;
  services_.notice(Interface::string(Interface::Text::padSetAside, Store::language(), shownPlace(*setAside_)),
                   PadCopies::Button::picture);
  // Dropped only after the notice was given, so the early return above keeps the place for a later
  // try.
  setAside_.reset();
}

void PadController::beep() {
  if (services_.beep) services_.beep();
}

void PadController::notice(const std::string& words, PadCopies::Button at) {
  if (visible_ && services_.notice) services_.notice(words, at);
}

// Changes at 0, 0.1 and 0.2 s lead to one save at 0.5 s and one check at 0.6 s, since a change
// cancels the timers of the one before.
void PadController::textChanged() {
  checkSoon(checkDelay);
  auto& layer = WindowLayer::current();
  if (saving_) layer.cancel(*saving_);
  std::weak_ptr<PadController*> weak = self_;
  saving_ = layer.after(saveDelay, [weak] {
    if (auto self = weak.lock()) (*self)->save(false);
  });
}

void PadController::saveNow() { save(true); }

void PadController::save(bool last) {
  // A file that could not be read for now is read first, so that its text is kept in the pad.
  readAgainIfPending();
  // Cancelled after the reading above, which may itself have changed the text and set this timer.
  if (saving_) WindowLayer::current().cancel(*saving_);
  saving_.reset();
  // One still unread waits, and the text with it; unless the process may end now: the file is
  // then moved aside before the text is written, and the pad says where.
  if (file_ && (last || !file_->readPending())) {
    try {
      file_->write(document_->text());
      if (saveFailure_) logLine("the pad is saved again");
      saveFailure_.reset();
    } catch (const std::exception& e) {
      // Once a cause; the text stays in the pad and goes with the next save.
      if (saveFailure_ != e.what())
        logLine(std::string("the pad could not be saved (its text is kept for the next save): ") + e.what());
      saveFailure_ = e.what();
    }
    noteWhereTheTextWent();
    tellWhereTheTextWent();
  }
  Store::setPadSelection(document_->selection());
}

void PadController::checkSoon(double after) {
  auto& layer = WindowLayer::current();
  if (checking_) layer.cancel(*checking_);
  checking_.reset();
  if (!checker_) return;
  std::weak_ptr<PadController*> weak = self_;
  checking_ = layer.after(after, [weak] {
    if (auto self = weak.lock()) (*self)->check();
  });
}

void PadController::check() {
  checking_.reset();
  if (!checker_) return;
  // Counted before the settings are looked at, so that turning both checks off also makes an
  // answer still under way outdated; otherwise it would bring the cleared marks back.
  const int64_t generation = ++checks_;
  const bool code = Store::checksCode();
  const bool spelling = Store::checksSpelling();
  if (!code && !spelling) {
    marks_.clear();
    view_->refresh();
    return;
  }
  PadChecker::Request request;
  request.text = document_->text();
  request.language = Store::language();
  request.code = code;
  request.spelling = spelling;
  if (spelling) {
    if (auto* personal = Store::personal()) request.learnt = personal->learnt(3);
  }
  request.ignored = ignored_;
  std::weak_ptr<PadController*> weak = self_;
  std::weak_ptr<Inbox> inbox = inbox_;
  // Copied out of the services, because the answer comes on the checker's thread, where the
  // controller must not be touched and may be gone.
  auto toMain = services_.toMain;
  // Taken before the request is moved away; the marks' ranges count in this text, which may differ
  // from the pad's by the time they arrive.
  const std::u16string checked = request.text;
  checker_->check(std::move(request), [weak, inbox, toMain, generation, checked](std::vector<PadMark> marks) {
    auto take = [weak, generation, checked, marks = std::move(marks)] {
      // Locked on the main thread, where the controller is also destroyed, so it cannot vanish
      // between this test and its use.
      auto self = weak.lock();
      if (!self) return;
      PadController& c = **self;
      if (c.checks_ != generation || !c.checker_) return;  // an older check, or the pad closed
      c.marks_ = marks;
      c.markedText_ = checked;
      c.view_->refresh();
    };
    if (toMain) {
      toMain(std::move(take));
    } else if (auto box = inbox.lock()) {
      std::lock_guard guard(box->lock);
      box->work.push_back(std::move(take));
    }
  });
}

void PadController::deliverArrived() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard guard(inbox_->lock);
    // The list is taken out under the lock and run without it, so the checker's thread can go on
    // adding and a piece of work may itself use the inbox.
    work.swap(inbox_->work);
  }
  for (auto& w : work) w();
}

std::vector<PadMark> PadController::shownMarks() {
  const auto& now = document_->text();
  if (now != markedText_) {
    // Moves the marks from the text they were made for to the present one and records it, so the
    // next call shifts only by what changes after this.
    marks_ = PadChecks::shifted(marks_, markedText_, now);
    markedText_ = now;
  }
  // The result is not stored: marks_ keeps the full set, so a mark held back now can show at a
  // later call.
  return PadChecks::settled(marks_, now, document_->head(), editor_->typedLast(), document_->marked());
}

bool PadController::key(uint16_t keyCode, KeyState state) {
  readAgainIfPending();
  // The settings are read again at each key, so a change in them takes effect without reopening
  // the pad.
  editor_->layout = Store::layout();
  editor_->shortcuts = Store::shortcuts();
  if (composer_) {
    // A language-data release that came in is taken up here, as the input controller does.
    DataUpdates::refresh(*composer_);
    composer_->setSuggests(Store::suggests());
    composer_->setLearns(Store::learns());
    composer_->setJoins(Store::joins());
    composer_->setFuses(Store::fuses());
    composer_->setAutocorrects(Store::autocorrects());
    composer_->setMergesNg(Store::layout() == KeyLayout::kavor);
  }
  auto result = editor_->key(keyCode, state);
  // Closing returns before carry(), so no list is shown for a pad that has just closed.
  if (result.command == PadEditor::Command::close) {
    closeWindow();
    return result.handled;
  }
  const bool handled = result.handled;
  carry(std::move(result));
  return handled;
}

void PadController::pick(int index) { carry(editor_->pick(index)); }

void PadController::showList(const PadEditor::Result& result) {
  const bool visible = window_ ? window_->isVisible() : visible_;
  // The panel is asked for with true only when there is something to show in a visible pad, since
  // that call may make it.
  CandidatePanel* panel = !result.candidates.empty() && visible && services_.candidates ? services_.candidates(true)
                                                                                         : nullptr;
  if (!panel) {
    hideList();
    return;
  }
  std::vector<std::string> texts;
  texts.reserve(result.candidates.size());
  for (const auto& candidate : result.candidates) texts.push_back(candidate.text());
  std::optional<size_t> highlighted;
  if (result.highlighted && *result.highlighted >= 0) highlighted = static_cast<size_t>(*result.highlighted);
  // The panel outlives the pad's controller: its pick reaches the controller only while it exists.
  std::weak_ptr<PadController*> weak = self_;
  panel->setOnPick([weak](size_t index) {
    if (auto self = weak.lock()) (*self)->pick(static_cast<int>(index));
  });
  std::optional<int64_t> level;
  if (window_) level = window_->level();
  panel->show(std::move(texts), highlighted, view_->anchor(), level);
}

void PadController::hideList() {
  if (!services_.candidates) return;
  // False asks for an existing panel only, so hiding does not make one.
  if (CandidatePanel* panel = services_.candidates(false)) panel->orderOut();
}

void PadController::carry(PadEditor::Result result) {
  if (result.command) {
    switch (*result.command) {
      case PadEditor::Command::close: closeWindow(); return;
      case PadEditor::Command::copy: copyText(); break;
      case PadEditor::Command::cut: cut(); break;
      case PadEditor::Command::paste: paste(); break;
      case PadEditor::Command::copyPicture: copyPicture(); break;
    }
  }
  view_->refresh();
  showList(result);
}

PadCopies& PadController::copies() {
  if (!copies_) {
    std::weak_ptr<PadController*> weak = self_;
    PadCopies::Notice notice = [weak](const std::string& words, PadCopies::Button at) {
      if (auto self = weak.lock()) (*self)->notice(words, at);
    };
    copies_ = services_.pictures ? std::make_unique<PadCopies>(*editor_, *services_.pictures, std::move(notice))
                                 : std::make_unique<PadCopies>(*editor_, std::move(notice));
  }
  return *copies_;
}

bool PadController::canPaste() const { return services_.pasteboard && services_.pasteboard->string().has_value(); }

void PadController::copyText() {
  // The word being typed has to be in the document before the text to copy is read.
  editor_->commit();
  const std::string copied = editor_->textToCopy();
  if (copied.empty() || !services_.pasteboard) {
    beep();
    return;
  }
  services_.pasteboard->setString(copied);
  view_->refresh();
  notice(text(Interface::Text::textCopied));
}

void PadController::cut() {
  editor_->commit();
  const auto selected = document_->selectedText();
  if (selected.empty() || !services_.pasteboard) {
    beep();
    return;
  }
  services_.pasteboard->setString(fromUtf16(selected));
  editor_->cut();
  view_->refresh();
}

void PadController::paste() {
  std::optional<std::string> pasted;
  if (services_.pasteboard) pasted = services_.pasteboard->string();
  if (!pasted) {
    beep();
    return;
  }
  editor_->paste(*pasted);
  view_->refresh();
}

void PadController::selectAll() {
  editor_->commit();
  editor_->select(Utf16Range(0, document_->length()));
  view_->refresh();
}

void PadController::clear() {
  hideList();
  editor_->clear();
  view_->refresh();
}

void PadController::copyPicture() { copies().copyPicture(); }

void PadController::copyPDF() { copies().copyPDF(); }

void PadController::closeWindow() {
  if (services_.closeWindow) {
    services_.closeWindow();
  } else {
    windowWillClose();
  }
}

void PadController::windowWillClose() {
  // Order matters here: the commit puts the last word into the text that save() writes, and the
  // check is cancelled after save(), which may have scheduled one. visible_ goes last, so that a
  // notice from save() can still appear.
  editor_->commit();
  hideList();
  view_->setFocused(false);
  view_->refresh();
  if (composer_) composer_->save();
  save(false);
  if (checking_) WindowLayer::current().cancel(*checking_);
  checking_.reset();
  checker_.reset();
  // Answers already waiting in the inbox carry an older number and are dropped, even if the pad is
  // opened again with a new checker before they are delivered.
  ++checks_;
  marks_.clear();
  ignored_.clear();
  visible_ = false;
}

void PadController::windowDidResignKey() {
  editor_->commit();
  hideList();
  view_->setFocused(false);
  view_->refresh();
}

void PadController::windowDidBecomeKey() {
  view_->setFocused(true);
  view_->refresh();
  tellWhereTheTextWent();
}

void PadController::windowDidResize() { hideList(); }

void PadController::windowDidMove() { hideList(); }

std::string PadController::wrapped(const std::string& text, int64_t width) {
  std::istringstream in(text);
  std::string piece, line, out;
  bool first = true;
  while (std::getline(in, piece, ' ')) {
    if (piece.empty()) continue;
    // Lengths in characters: a letter with its variation selector, a surrogate pair or a
    // letter with its combining marks counts once.
    const int64_t pieceLength = characterCount(piece), lineLength = characterCount(line);
    // With width 5, "ab cd efg" gives "ab cd" (2 + 1 + 2 = 5) and then "efg" on a new line. An
    // empty line takes a word of any length, which leaves long words whole.
    if (line.empty() || lineLength + 1 + pieceLength <= width) {
      line += (line.empty() ? "" : " ") + piece;
      continue;
    }
    out += (first ? "" : "\n") + line;
    first = false;
    line = piece;
  }
  if (!line.empty()) out += (first ? "" : "\n") + line;
  return out;
}

std::vector<PadMenuItem> PadController::items(const PadMark& mark) {
  std::vector<PadMenuItem> items;
  const auto& now = document_->text();
  // A mark that no longer fits in the text gets no menu items; without this test the substr below
  // could throw.
  if (!mark.range.found() || mark.range.location < 0 || mark.range.end() > static_cast<int64_t>(now.size())) return items;
  const std::string word = fromUtf16(std::u16string_view(now).substr(mark.range.location, mark.range.length));
  std::weak_ptr<PadController*> weak = self_;
  // Builds the action of a menu line. It carries the range and the word found there when the menu
  // was made, and both go to the editor when the line is chosen.
  auto replacing = [weak, range = mark.range, word](std::string replacement) {
    return [weak, range, word, replacement] {
      if (auto self = weak.lock()) (*self)->replaceMark(range, word, replacement);
    };
  };
  if (mark.kind == PadMark::Kind::spelling) {
    std::vector<SpellSuggestion> suggestions;
    if (services_.spelling) suggestions = services_.spelling->suggestions(word);
    if (mark.fix) {
      items.push_back({text(Interface::Text::spellLookAlike), nullptr});
      // The fix is shown with its suggestion's label when the spell checker offers the same word,
      // else as plain text.
      std::string label = *mark.fix;
      for (const auto& s : suggestions) {
        if (s.word == *mark.fix) {
          label = Checks::label(s);
          break;
        }
      }
      items.push_back({text(Interface::Text::fix) + ": " + label, replacing(*mark.fix)});
    } else {
      items.push_back({text(Interface::Text::spellUnknown), nullptr});
      for (const auto& s : suggestions) items.push_back({Checks::label(s), replacing(s.word)});
      if (suggestions.empty()) items.push_back({text(Interface::Text::spellNone), nullptr});
    }
    items.push_back(PadMenuItem::line());
    items.push_back({text(Interface::Text::spellLearn), [weak, word] {
                       if (auto self = weak.lock()) (*self)->learn(word);
                     }});
    items.push_back({text(Interface::Text::spellIgnore), [weak, word] {
                       if (auto self = weak.lock()) (*self)->ignore(word);
                     }});
    return items;
  }
  items.push_back({wrapped(mark.message, messageWidth), nullptr});
  if (mark.fix) items.push_back({text(Interface::Text::fix), replacing(*mark.fix)});
  return items;
}

void PadController::replaceMark(Utf16Range range, const std::string& word, const std::string& replacement) {
  if (editor_->replace(range, word, replacement)) {
    view_->refresh();
  } else {
    beep();
  }
}

// A missing personal store, a missing dictionary or a refusal by teach() ends in a beep and leaves
// the marks as they are.
void PadController::learn(const std::string& word) {
  auto* personal = Store::personal();
  auto data = KavorData::current();
  if (personal == nullptr || !data || !data->dictionary || !personal->teach(word, *data->dictionary, 3)) {
    beep();
    return;
  }
  personal->save();
  dropMarks(word);
  checkSoon(0);
}

void PadController::ignore(const std::string& word) {
  ignored_.insert(spellingKey(word));
  dropMarks(word);
  checkSoon(0);
}

void PadController::dropMarks(const std::string& word) {
  const std::string key = spellingKey(word);
  // Called for its effect, not its result: it shifts marks_ to the present text, which the ranges
  // below are read against.
  shownMarks();
  const auto& now = document_->text();
  std::erase_if(marks_, [&](const PadMark& m) {
    if (m.kind != PadMark::Kind::spelling || m.range.location < 0 || m.range.end() > static_cast<int64_t>(now.size()))
      return false;
    return spellingKey(fromUtf16(std::u16string_view(now).substr(m.range.location, m.range.length))) == key;
  });
  view_->refresh();
}

}  // namespace kavor

/*
 * Joins the pad's controller to a desktop window. wireView gives the window callbacks that pass
 * drawing, keys, mouse and window events to the controller and its view, and the view's requests
 * to redraw go back to the window. These callbacks hold self_ weakly, so they do nothing once the
 * panel is destroyed. One shared panel is made on first use over the shared controller; install
 * comes before that in the running program, so that both get the desktop's services and the copy
 * buttons work. The window's frame is stored whenever it changes, and place checks it against the
 * screens before a hidden window is shown.
 */
#include "app/pad/pad_panel.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "app/startup/app_services.h"
#include "app/panels/candidate_panel.h"
#include "app/front_end/hot_keys.h"
#include "app/front_end/key_names.h"
#include "app/panels/notice_panel.h"
#include "app/store/store.h"
#include "compose/interface_text.h"
#include "core/data/kavor_data.h"
#include "core/spelling/spell_check.h"
#include "lint/virora_lint.h"
#include "platform/desktop/gtk_pad_pasteboard.h"
#include "platform/desktop/ibus_engine.h"
#include "platform/system/log.h"
#include "settings/settings_hooks.h"

namespace kavor {
namespace {

// Made on first use and never ended by the process's exit: it refers to the shared
// controller, which lives in another translation unit's static storage.
PadPanel* sharedPanel = nullptr;

std::string text(Interface::Text t) { return Interface::string(t, Store::language()); }

// The lower edges belong to the rectangle and the upper ones do not, so a point on the border of
// two adjoining screens lies in just one. A NaN coordinate fails every comparison, which place
// relies on.
bool holds(const Rect& r, const Point& p) { return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY(); }

// Edges may coincide: a frame that fills the area exactly is within it.
bool within(const Rect& outer, const Rect& inner) {
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

// The shared area, or 0 when the rectangles are apart or merely touch. The test on both sides is
// needed, as two negative lengths would multiply to a positive area.
double overlap(const Rect& a, const Rect& b) {
  const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return w > 0 && h > 0 ? w * h : 0;
}

// The frame made to fit the area: no larger than it (but never below the pad's smallest
// size), and moved in from any edge it crosses.
Rect fitted(const Rect& frame, const Rect& area) {
  const double w = std::max(PadPanel::minimumSize.width, std::min(frame.width(), area.width()));
  const double h = std::max(PadPanel::minimumSize.height, std::min(frame.height(), area.height()));
  // The far edge is brought in first and the near edge has the last word, so a frame wider than
  // the area starts at its left edge. With an area from 0 to 1200, a width of 400 and a left edge
  // at 900, x becomes 800.
  const double x = std::max(area.minX(), std::min(frame.minX(), area.maxX() - w));
  const double y = std::max(area.minY(), std::min(frame.minY(), area.maxY() - h));
  return Rect(std::round(x), std::round(y), w, h);
}

// A static inside the function is built at first use, so it does not depend on the order in which
// translation units are initialised.
std::function<std::optional<Rect>()>& caretSource() {
  static std::function<std::optional<Rect>()> source;
  return source;
}

// The desktop's own undo and redo keys, Control-Z and Control-Shift-Z, are the pad's Command-Z
// and Command-Shift-Z (Alt, the Command key here, works as well), unless Control-Z is a
// picture shortcut.
KeyEvent::ModifierFlags undoKeys(const KeyEvent& event) {
  using F = KeyEvent::ModifierFlags;
  constexpr uint16_t z = 6;
  KeyEvent::ModifierFlags flags = event.modifierFlags;
  const uint64_t held = flags.rawValue & (F::shift | F::control | F::option | F::command);
  // Modifiers other than these four are ignored, and the match is exact: Control-Alt-Z passes
  // through unchanged.
  if (event.keyCode != z || (held != F::control && held != (F::control | F::shift))) return flags;
  if (Store::shortcuts().copiesPicture(event.keyCode, KeyState(flags))) return flags;
  // Only Control is exchanged. Shift stays as it was, so Control-Shift-Z arrives as
  // Command-Shift-Z.
  flags.rawValue = (flags.rawValue & ~F::control) | F::command;
  return flags;
}

// Runs work handed over from another thread on the GLib main loop.
void onMainLoop(std::function<void()> work) {
  // Default priority, so the work need not wait until the loop is idle. The function lives on the
  // heap until GLib calls the last argument, which deletes it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Ends the source after one run, which also brings on the deletion of the work.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

namespace {

// The shared controller's services: the desktop's clipboard, notices and beep, and the
// checker with the spell checker of the language data loaded now (its suggestions fill the
// menu of spelling marks).
PadController::Services padServices() {
  PadController::Services services;
  std::shared_ptr<const SpellCheck> spelling;
  // Without a spell checker the pad still opens: a failure is logged and the null pointer is
  // passed on to the checker.
  try {
    if (auto data = KavorData::current()) spelling = SpellCheck::make(*data);
  } catch (const std::exception& e) {
    logLine(std::string("Kavor: the pad has no spell checker: ") + e.what());
  }
  services.spelling = spelling;
  // The lambda shares ownership of the spell checker, so every checker made later uses the same
  // one and it stays alive as long as these services do.
  services.makeChecker = [spelling] { return std::make_unique<PadChecker>(spelling, ViroraLint::bundled()); };
  services.beep = [] {
    // Asks isLoaded first because shared() would otherwise make a panel just to beep. While the
    // panel is still being constructed the answer is no, which also prevents shared() from being
    // entered again.
    if (PadPanel::isLoaded()) PadPanel::shared().window().beep();
  };
  services.notice = [](const std::string& words, PadCopies::Button at) {
    if (PadPanel::isLoaded())
      PadPanel::shared().notice(words, at == PadCopies::Button::pdf ? PadPanel::pdfButton : PadPanel::pictureButton);
  };
  services.toMain = onMainLoop;
  // The controller can exist without a panel; it must hear of the closing in that case too.
  services.closeWindow = [] {
    if (PadPanel::isLoaded()) {
      PadPanel::shared().close();
    } else if (PadController::isLoaded()) {
      PadController::shared().windowWillClose();
    }
  };
  services.pasteboard = PadPanel::makeTextPasteboard();
  // The process's one candidate panel, made at the pad's first list; before that there is
  // nothing of the pad's to hide.
  services.candidates = [](bool make) -> CandidatePanel* {
    static bool made = false;
    // Once asked with make set, the panel is given out for good: calls with false, true, false
    // return null, the panel, the panel.
    made = made || make;
    return made ? &CandidatePanel::shared() : nullptr;
  };
  return services;
}

// Set by install alone. Without it shared() makes a panel with no copy functions, whose picture
// and PDF buttons beep.
bool installed = false;

}  // namespace

PadPanel::PadPanel(PadController& controller, std::unique_ptr<DocumentWindow> window)
    : controller_(controller), window_(std::move(window)), self_(std::make_shared<PadPanel*>(this)) {
  window_->setMinimumSize(minimumSize);
  // The default frame comes first, so a saved text that frameOf refuses leaves a usable size. Both
  // are set before wireView connects frameChanged, so they do not lead to saveFrame.
  window_->setFrame(Rect(Point{0, 0}, contentSize));
  if (auto saved = Store::defaults().string(frameKey)) {
    if (auto frame = frameOf(*saved)) window_->setFrame(*frame);
  }
  wireView();
  controller_.setWindow(window_.get());
  // The editor records its undo steps with the window's undo manager, as long as the window
  // holds the view.
  controller_.editor().setUndoManager(&window_->undoManager());
  relabel();
}

// The controller outlives the panel, so everything it and its view hold of the window is taken
// back here. The undo manager belongs to the window and must be let go before window_ is
// destroyed.
PadPanel::~PadPanel() {
  controller_.editor().setUndoManager(nullptr);
  controller_.setWindow(nullptr);
  PadView& view = controller_.view();
  view.onRefresh = nullptr;
  view.onNeedsDisplay = nullptr;
  // Reset before the window drops its view, so a callback that runs during that finds the panel
  // gone.
  self_.reset();
  window_->setView({});
}

void PadPanel::setCopies(Copies copies) {
  copies_ = std::move(copies);
  window_->setButtons(buttons());
}

// The pad scrolls sideways only: with scrollX at 30, a point at x 10 in the window is x 40 in the
// view.
Point PadPanel::toView(const Point& p) const { return {p.x + controller_.view().scrollX(), p.y}; }

void PadPanel::wireView() {
  std::weak_ptr<PadPanel*> weak = self_;
  // Wraps work on the panel so that it runs only while the panel lives. Afterwards the callback
  // returns an empty result of the same type, such as false for a key or no menu items.
  auto with = [weak](auto work) {
    return [weak, work](auto&&... args) {
      using Result = decltype(work(std::declval<PadPanel&>(), args...));
      if (auto self = weak.lock()) return work(**self, args...);
      return Result();
    };
  };
  DocumentWindow::View v;
  v.draw = with([](PadPanel& p, cairo_t* cr, const Rect& dirty) {
    PadView& view = p.controller_.view();
    const double x = view.scrollX();
    // Drawing is shifted left by the scroll offset, while the dirty area is moved right by it,
    // because the view expects its own coordinates.
    cairo_translate(cr, -x, 0);
    view.draw(cr, Rect(dirty.minX() + x, dirty.minY(), dirty.width(), dirty.height()));
  });
  v.keyDown = with([](PadPanel& p, const KeyEvent& event) {
    // False leaves any other key event, such as a release, unhandled.
    if (event.type != KeyEvent::Type::keyDown) return false;
    return p.controller_.view().keyDown(event.keyCode, KeyState(undoKeys(event)));
  });
  v.mouseDown = with([](PadPanel& p, const Point& point, int64_t clicks, bool shift) {
    p.controller_.view().mouseDown(p.toView(point), clicks, shift);
  });
  v.mouseDragged = with([](PadPanel& p, const Point& point) { p.controller_.view().mouseDragged(p.toView(point)); });
  v.scrolled = with([](PadPanel& p, double dx) {
    PadView& view = p.controller_.view();
    view.setScrollX(view.scrollX() + dx);
    p.window_->setNeedsDisplay();
  });
  v.menu = with([](PadPanel& p, const Point& point) {
    std::vector<WindowMenuItem> items;
    for (auto& item : p.controller_.view().menu(p.toView(point)))
      items.push_back(WindowMenuItem{item.title, item.action, item.separator});
    return items;
  });
  v.toolTip = with([](PadPanel& p, const Point& point) {
    PadView& view = p.controller_.view();
    std::optional<std::string> tip;
    if (auto entry = view.toolTipAt(p.toView(point))) tip = view.toolTip(*entry);
    return tip;
  });
  v.resized = with([](PadPanel& p, const Size& size) {
    // The view gets its size and origin before the controller is told, so windowDidResize finds
    // the new values there.
    p.controller_.view().setVisibleSize(size);
    p.controller_.view().screenOrigin = p.window_->viewOrigin();
    p.controller_.windowDidResize();
  });
  v.keyChanged = with([](PadPanel& p, bool key) {
    if (key) {
      p.controller_.windowDidBecomeKey();
    } else {
      p.controller_.windowDidResignKey();
    }
  });
  v.frameChanged = with([](PadPanel& p) {
    // Kept current here too, because the view's place on the screen changes with a move even if
    // its size does not.
    p.controller_.view().screenOrigin = p.window_->viewOrigin();
    p.saveFrame();
    p.controller_.windowDidMove();
  });
  v.closed = with([](PadPanel& p) { p.controller_.windowWillClose(); });
  v.text = with([](PadPanel& p) { return p.controller_.view().accessibilityValue(); });
  v.selection = with([](PadPanel& p) { return p.controller_.view().accessibilitySelectedTextRange(); });
  window_->setView(std::move(v));

  PadView& view = controller_.view();
  // A refresh redraws the whole view and reports a changed text; onNeedsDisplay redraws just one
  // area.
  view.onRefresh = [weak] {
    if (auto self = weak.lock()) {
      (*self)->window_->setNeedsDisplay();
      (*self)->window_->textChanged();
    }
  };
  view.onNeedsDisplay = [weak](const Rect& r) {
    if (auto self = weak.lock()) {
      // The reverse of toView: the view's rectangle loses the scroll offset to become one of the
      // window.
      const double x = (*self)->controller_.view().scrollX();
      (*self)->window_->setNeedsDisplay(Rect(r.minX() - x, r.minY(), r.width(), r.height()));
    }
  };
}

std::vector<WindowButton> PadPanel::buttons() {
  std::weak_ptr<PadPanel*> weak = self_;
  auto run = [weak](std::function<void(PadPanel&)> work) {
    return [weak, work] {
      if (auto self = weak.lock()) work(**self);
    };
  };
  // Filled by the button constants, so each must stay below this size.
  std::vector<WindowButton> row(4);
  row[clearButton] = {"user-trash-symbolic", text(Interface::Text::clear), text(Interface::Text::clear),
                      run([](PadPanel& p) { p.controller_.clear(); }), nullptr};
  row[copyButton] = {"edit-copy-symbolic", text(Interface::Text::copyText),
                     text(Interface::Text::copyText) + " (" + KeyNames::name(KeyCombo(8, KeyState::control), Store::language()) + ")", run([](PadPanel& p) { p.controller_.copyText(); }),
                     nullptr};
  std::string pictureTip = text(Interface::Text::copyPicture);
  const auto combos = Store::shortcuts().picture();
  if (!combos.empty()) {
    pictureTip += " (";
    // Two shortcuts read " (first, second)" after the label; with none, the parentheses are left
    // out.
    for (size_t i = 0; i < combos.size(); ++i)
      pictureTip += (i ? ", " : "") + KeyNames::name(combos[i], Store::language());
    pictureTip += ")";
  }
  row[pictureButton] = {"image-x-generic-symbolic", text(Interface::Text::copyPicture), pictureTip,
                        run([](PadPanel& p) { p.copyPicture(); }), nullptr};
  row[pdfButton] = {"x-office-document-symbolic", text(Interface::Text::copyPDF), text(Interface::Text::copyPDF),
                    run([](PadPanel& p) { p.copyPDF(); }),
                    [weak]() -> std::optional<std::filesystem::path> {
                      auto self = weak.lock();
                      if (!self || !(*self)->copies_.pdfForDrag) return std::nullopt;
                      return (*self)->copies_.pdfForDrag();
                    }};
  return row;
}

// copies_ is looked up at the press, so functions given to setCopies later take effect, and an
// absent one makes the button beep.
void PadPanel::copyPicture() {
  if (copies_.copyPicture) {
    copies_.copyPicture();
  } else {
    window_->beep();
  }
}

void PadPanel::copyPDF() {
  if (copies_.copyPDF) {
    copies_.copyPDF();
  } else {
    window_->beep();
  }
}

// Run at construction and again through the settings hook. It reads the texts and shortcuts
// afresh, so the buttons must be built anew rather than kept.
void PadPanel::relabel() {
  window_->setTitle(controller_.title());
  window_->setViewLabel(controller_.view().accessibilityLabel());
  window_->setButtons(buttons());
  controller_.checkSoon(0);
}

void PadPanel::show() {
  // Only a hidden window is placed; one already open stays where it was put. The size and origin
  // are read afterwards because placing may change them.
  if (!window_->isVisible()) place();
  controller_.view().setVisibleSize(window_->viewSize());
  controller_.view().screenOrigin = window_->viewOrigin();
  controller_.show();
  window_->makeKeyAndOrderFront();
  controller_.windowDidBecomeKey();
  window_->setNeedsDisplay();
}

void PadPanel::close() {
  if (window_->isVisible()) window_->orderOut();
  // Told even when the window was already hidden, so the controller's closing work does not depend
  // on visibility.
  controller_.windowWillClose();
}

void PadPanel::notice(const std::string& words, Button under) {
  // With the window hidden there is nothing to point at, so the notice is dropped.
  if (!window_->isVisible()) return;
  // If the button has no frame, the notice is anchored to an empty rectangle at the window's
  // origin.
  const Rect at = window_->buttonFrame(under).value_or(Rect(window_->frame().origin, Size{}));
  NoticePanel::shared().show(words, Placement::Anchor(at, std::nullopt, Placement::Orientation::horizontal),
                             window_->level());
}

void PadPanel::setCaretSource(std::function<std::optional<Rect>()> source) { caretSource() = std::move(source); }

void PadPanel::place() {
  auto& layer = WindowLayer::current();
  const auto screens = layer.screens();
  const Rect frame = window_->frame();
  // The stored text tells only whether a valid frame was ever saved; what is compared with the
  // screens is the window's own frame.
  const auto saved = Store::defaults().string(frameKey);
  if (saved && frameOf(*saved)) {
    // A saved frame stays where it lies whole on a screen. One that screens no longer hold
    // whole (a screen gone, another arrangement, another scale: the same pixels are fewer
    // points) comes whole onto the screen that holds the most of it.
    std::optional<Screen> most;
    double largest = 0;
    for (const auto& s : screens) {
      if (within(s.visibleFrame, frame)) return;
      // Overlaps of 200 and 500 choose the second screen; equal ones keep the earlier. If no
      // screen overlaps at all, most stays empty and the window is centred below.
      if (const double a = overlap(s.visibleFrame, frame); a > largest) {
        largest = a;
        most = s;
      }
    }
    if (most) {
      window_->setFrame(fitted(frame, most->visibleFrame));
      return;
    }
  }
  // Otherwise centred on the screen of the caret typed at last, else of the mouse pointer.
  std::optional<Screen> target;
  const std::optional<Rect> caret = caretSource() ? caretSource()() : std::nullopt;
  // Without a caret the first point is NaN, which no screen holds. The caret comes before the
  // mouse, and the test of target keeps the first match.
  for (const Point at : {caret ? caret->origin : Point{NAN, NAN}, layer.mouseLocation()}) {
    for (const auto& s : screens) {
      if (!target && holds(s.frame, at)) target = s;
    }
  }
  if (!target) target = layer.mainScreen();
  if (!target) return;  // no screen at all: the window stays where the desktop puts it
  const Rect v = target->visibleFrame;
  // Only the size is used from this; the position is worked out next. On a visible width from 0 to
  // 1200, a window 400 wide starts at 600 - 200 = 400.
  const Rect whole = fitted(frame, v);
  window_->setFrame(Rect(std::round(v.midX() - whole.width() / 2), std::round(v.midY() - whole.height() / 2),
                         whole.width(), whole.height()));
}

// The screen stored with the frame is the one holding the window's centre, else the main one, else
// an empty rectangle.
void PadPanel::saveFrame() {
  auto& layer = WindowLayer::current();
  const Rect frame = window_->frame();
  const Point centre{frame.midX(), frame.midY()};
  std::optional<Screen> screen;
  for (const auto& s : layer.screens()) {
    if (holds(s.frame, centre)) {
      screen = s;
      break;
    }
  }
  if (!screen) screen = layer.mainScreen();
  Store::defaults().set(frameKey, frameText(frame, screen ? screen->frame : Rect()));
}

std::string PadPanel::frameText(const Rect& frame, const Rect& screen) {
  std::ostringstream out;
  // Frame first, then screen, as rounded numbers each followed by a space. The clamp keeps lround
  // within the range of a 32-bit long.
  for (double v : {frame.minX(), frame.minY(), frame.width(), frame.height(), screen.minX(), screen.minY(),
                   screen.width(), screen.height()})
    out << static_cast<long long>(std::lround(std::clamp(v, -1e9, 1e9))) << ' ';
  return out.str();
}

// Reads the first four numbers and ignores the screen's: "100 50 600 400 0 0 1920 1080 " gives a
// frame at 100, 50 of 600 by 400. Text that is cut short, not numeric, beyond 1e7 or without a
// positive size gives none, and callers then use the default placement.
std::optional<Rect> PadPanel::frameOf(const std::string& text) {
  std::istringstream in(text);
  double v[4];
  for (double& x : v) {
    if (!(in >> x) || !std::isfinite(x) || std::fabs(x) > 1e7) return std::nullopt;
  }
  if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
  return Rect(v[0], v[1], v[2], v[3]);
}

std::shared_ptr<TextPasteboard> PadPanel::makeTextPasteboard() {
  // Without a display there is no GTK clipboard to use, so the text is kept in memory.
  if (gdk_display_get_default() != nullptr) return std::make_shared<GtkPadPasteboard>();
  return std::make_shared<MemoryTextPasteboard>();
}

PadPanel& PadPanel::shared() {
  // The language data is loaded by now: the pad is made with its spell checker.
  if (!sharedPanel && installed && !PadController::isLoaded()) PadController::useServices(padServices());
  if (!sharedPanel) {
    // The controller is made by this call if it does not exist yet, so its services have to be set
    // before this point.
    sharedPanel = new PadPanel(PadController::shared(), WindowLayer::current().makeDocumentWindow());
    // The running program's picture and PDF buttons copy through the controller's pad copies.
    if (installed) {
      sharedPanel->setCopies({[] { PadController::shared().copyPicture(); },
                              [] { PadController::shared().copyPDF(); },
                              [] { return PadController::shared().copies().fileToDrag(); }});
    }
  }
  return *sharedPanel;
}

bool PadPanel::isLoaded() { return sharedPanel != nullptr; }

// The order matters: the text is saved while the controller exists, and the panel goes before the
// controller because its destructor still uses it. A later shared() makes both anew.
void PadPanel::unloadShared() {
  if (PadController::isLoaded()) PadController::shared().saveNow();
  delete sharedPanel;
  sharedPanel = nullptr;
  PadController::unloadShared();
}

void PadPanel::install() {
  installed = true;
  // Set here as well, so a controller made before any panel has its services. shared() sets them
  // again if there is no controller yet.
  PadController::useServices(padServices());

  // The pad opens on the screen of the caret the input method was told last.
  setCaretSource([] { return IbusEngines::lastCaret(); });

  AppServices& app = AppServices::shared();
  // This hook may create the panel. The key and settings hooks below ask isLoaded first, so a key
  // press or a settings change never makes a window.
  app.openPad = [] { shared().show(); };
  app.padIsLoaded = [] { return PadController::isLoaded(); };
  // Works on the controller rather than the panel, so the text is saved even if no window was ever
  // made.
  app.savePad = [] {
    if (PadController::isLoaded()) PadController::shared().saveNow();
  };

  HotKeyHooks& keys = HotKeyHooks::current();
  keys.padIsKey = [] { return isLoaded() && shared().isKey(); };
  keys.closePad = [] {
    if (isLoaded()) shared().close();
  };
  // showPad is the front end's: it reports the key to tests and calls openPad above.
  keys.padLoadedAndKey = [] { return isLoaded() && shared().isKey(); };
  keys.padCopyPicture = [] {
    if (isLoaded()) shared().copyPicture();
  };

  SettingsHooks::current().padRelabel = [] {
    if (isLoaded()) shared().relabel();
  };
}

}  // namespace kavor

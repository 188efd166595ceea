/*
 * Turns the key events, candidate picks and focus changes of an input session into composer calls,
 * and writes the composer's answers back into the client. A key passes through handle, which
 * updates the composer's settings, lets it read the client through a Host, and hands the outcome
 * to apply; perform then marks or inserts the text and the candidate list is shown or hidden. The
 * controller keeps its own copy of the marked text, which must match what was last sent, because
 * its length locates the composition when the client reports no marked range. Work that may run
 * later holds a weak handle to the controller.
 */
#include "app/front_end/input_controller.h"

#include <algorithm>
#include <cmath>

#include "app/front_end/client_apps.h"
#include "app/store/store.h"
#include "compose/interface_text.h"
#include "core/data/kavor_data.h"
#include "keys/key_table.h"
#include "platform/files/paths.h"
#include "platform/text/text.h"

namespace kavor {

namespace {

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// A piece read from a client loses a half surrogate pair at either end: the other half lies
// outside the piece.
std::string toText(std::u16string units) {
  if (!units.empty() && isLowSurrogate(units.front())) units.erase(units.begin());
  // Emptiness is tested again because a piece that was just one low half is empty by now. For
  // example, the units DC00, 0061, D83D leave only 0061.
  if (!units.empty() && isHighSurrogate(units.back())) units.pop_back();
  return fromUtf16(units);
}

bool usable(Utf16Range r) { return r.found() && r.location >= 0 && r.length >= 0; }

// A caret rectangle that can place a panel: finite, not absurdly far or large.
bool plausible(const Rect& r) {
  constexpr double limit = 1e7;
  for (double v : {r.origin.x, r.origin.y, r.size.width, r.size.height}) {
    // The finite test is needed on its own: a NaN compares false with the limit and would pass.
    if (!std::isfinite(v) || std::fabs(v) > limit) return false;
  }
  return true;
}

}  // namespace

// The composer's view of the client for one key or pick.
class KavorInputController::Host final : public ComposerHost {
 public:
  // markedLength is the controller's own count in UTF-16 units, the unit of the client's ranges.
  // The client is held by reference, so a Host must not outlive the call it was made for.
  Host(InputClient& client, bool reportsText, int64_t markedLength)
      : client_(client), reportsText_(reportsText), markedLength_(markedLength) {}

  // The range the composition occupies in the client.
  std::optional<Utf16Range> anchor() {
    Utf16Range marked = client_.markedRange();
    if (usable(marked) && marked.length >= 1) return marked;
    Utf16Range selected = client_.selectedRange();
    if (!usable(selected)) return std::nullopt;
    if (markedLength_ == 0) return selected;
    // Without a marked range the composition is taken to end where the selection ends. With an end
    // of 12 and 3 marked units it is location 9, length 3; an end of 2 could not hold 3 units and
    // gives none.
    const int64_t end = selected.end();
    if (end == Utf16Range::notFound || end < markedLength_) return std::nullopt;
    return Utf16Range(end - markedLength_, markedLength_);
  }

  std::optional<std::string> textBefore(int64_t n) override {
    if (!reportsText_ || n < 0) return std::nullopt;
    auto a = anchor();
    if (!a) return std::nullopt;
    // Near the start of the text fewer than n units are asked for: with the composition at 3 and n
    // of 5, the range is 0 to 3.
    const int64_t from = std::max<int64_t>(0, a->location - n);
    return read(Utf16Range(from, a->location - from), a->location);
  }

  // Finds the end of the composition by the same rules as anchor and reads on from there. The
  // piece may be shorter than n, as at the end of the text, so its start is checked and its length
  // is not.
  std::optional<std::string> textAfter(int64_t n) override {
    if (!reportsText_ || n < 0) return std::nullopt;
    Utf16Range r;
    Utf16Range marked = client_.markedRange();
    if (usable(marked) && marked.length >= 1) {
      r = marked;
    } else {
      Utf16Range selected = client_.selectedRange();
      if (!usable(selected)) return std::nullopt;
      r = selected;
      if (markedLength_ > 0) {
        const int64_t end = selected.end();
        if (end == Utf16Range::notFound || end < markedLength_) return std::nullopt;
        r = Utf16Range(end - markedLength_, markedLength_);
      }
    }
    const int64_t start = r.end();
    if (start == Utf16Range::notFound) return std::nullopt;
    auto piece = client_.stringFromRange(Utf16Range(start, n));
    if (!piece) return std::nullopt;
    // An empty piece means that no text follows. It is accepted before its range is looked at, so
    // the composer gets an empty string rather than none.
    if (piece->text.empty()) return std::string();
    if (piece->actualRange.location != start) return std::nullopt;
    return toText(std::move(piece->text));
  }

  // With nothing marked, anchor gives the selection, so this answers with the selected text, or an
  // empty string for a bare caret.
  std::optional<std::string> textMarked() override {
    if (!reportsText_) return std::nullopt;
    auto a = anchor();
    if (!a) return std::nullopt;
    return read(*a, a->end());
  }

  // While a composition exists, by the controller's record or by the client's, a selection belongs
  // to it and does not count as the user's.
  bool hasSelection() override {
    if (!reportsText_) return false;
    if (markedLength_ != 0) return false;
    Utf16Range marked = client_.markedRange();
    if (usable(marked) && marked.length >= 1) return false;
    Utf16Range selected = client_.selectedRange();
    return selected.found() && selected.length > 0;
  }

 private:
  // The client may return less at the front, but the piece must end at endingAt, or it would not
  // adjoin the composition. The unit count is compared before toText removes half pairs, since
  // afterwards it could differ rightly. An empty range is answered without asking the client.
  std::optional<std::string> read(Utf16Range range, int64_t endingAt) {
    if (range.length == 0) return std::string();
    auto piece = client_.stringFromRange(range);
    if (!piece) return std::nullopt;
    const Utf16Range actual = piece->actualRange;
    if (!actual.found() || actual.end() != endingAt) return std::nullopt;
    if (static_cast<int64_t>(piece->text.size()) != actual.length) return std::nullopt;
    return toText(std::move(piece->text));
  }

  InputClient& client_;
  bool reportsText_;
  int64_t markedLength_;
};

// self_ owns a pointer to this controller, not the controller itself. Callbacks keep a weak copy,
// which expires on destruction and so tells them that the controller is gone.
KavorInputController::KavorInputController(FrontEnd& frontEnd)
    : frontEnd_(frontEnd), self_(std::make_shared<KavorInputController*>(this)) {}

KavorInputController::~KavorInputController() {
  // Another controller may have taken the picture keys already; its claim must not be removed
  // here.
  if (frontEnd_.pictureKeysController() == this) frontEnd_.setPictureKeysController(nullptr);
}

// Made on first use, and tried once: if the resources are absent then, later calls return null as
// well. Callers must therefore check the result.
Composer* KavorInputController::composer() {
  if (!composerAsked_) {
    composerAsked_ = true;
    if (Store::hasResources()) {
      composer_ = std::make_unique<Composer>(*KavorData::current(), Store::personal());
    }
  }
  return composer_.get();
}

// Limits the level to plus or minus 2^30, so that it fits a 32-bit integer with room to spare;
// 2^40, for example, becomes 2^30. None stays none.
std::optional<int64_t> KavorInputController::safeLevel(std::optional<int64_t> level) {
  if (!level) return std::nullopt;
  constexpr int64_t bound = int64_t{1} << 30;
  return std::clamp<int64_t>(*level, -bound, bound);
}

// Ends the composition at its old place; the answer is false whether or not anything was
// committed, so the click is not claimed.
bool KavorInputController::mouseDown(InputClient* client) {
  if (client) client_ = client;
  commitAll(client);
  return false;
}

void KavorInputController::copyPicture(InputClient& client) { frontEnd_.copyPicture(*this, client); }

bool KavorInputController::handle(const KeyEvent* event, InputClient* client) {
  if (event == nullptr) return false;
  if (client) client_ = client;
  // An event other than a key press ends the composition and is left to the client.
  if (event->type != KeyEvent::Type::keyDown) {
    commitAll(client);
    return false;
  }
  Composer* c = composer();
  frontEnd_.keyDown(c);

  const KeyState state(event->modifierFlags);
  // Tested before the composer sees the key, so copying a picture leaves a composition as it is.
  if (Store::shortcuts().copiesPicture(event->keyCode, state)) {
    if (!client) return false;
    copyPicture(*client);
    return true;
  }

  const std::optional<std::string> identity = client ? client->bundleIdentifier() : std::nullopt;
  const KeyLayout layout = Store::layout();
  // In a terminal, an option combination that would type nothing is given back, so the terminal
  // can use it for its own commands. This must come before the composer or typePlainly, which
  // would consume it.
  if (ClientApps::isTerminal(identity) && state.contains(KeyState::option)) {
    KeyAction action = KeyTable::action(*event, layout);
    if (action.kind == KeyAction::Kind::type && action.text.empty()) return false;
  }

  if (c == nullptr || client == nullptr) return typePlainly(*event, client);

  // The settings are passed on with each key, so a change made elsewhere takes effect at the next
  // one. They must all be set before the composer handles the key.
  frontEnd_.refreshData(*c);
  c->setSuggests(Store::suggests());
  c->setLearns(Store::learns());
  c->setJoins(Store::joins());
  c->setFuses(Store::fuses());
  c->setAutocorrects(Store::autocorrects());
  c->setMergesNg(layout == KeyLayout::kavor);
  c->setFullStop(frontEnd_.automaticFullStop());
  c->setPlain(frontEnd_.secureInput() || ClientApps::isTerminal(identity));
  c->setHoldsWords(ClientApps::Chromium::contains(identity));
  // Has to come before the Host is made: it may empty markedText_, whose length the Host copies.
  forgetWhatTheAppDropped(*client);

  const ComposerKey key = ComposerKey::forKey(event->keyCode, state, layout);
  Host host(*client, ClientApps::reportsText(identity), utf16Length(markedText_));
  const Outcome& outcome = c->handle(key, host);
  apply(outcome, *client);
  frontEnd_.markStable();
  return outcome.handled;
}

// The fallback when there is no composer or no client. Text goes straight in, without marking. A
// type action counts as handled even when its text is empty or there is no client to receive it.
bool KavorInputController::typePlainly(const KeyEvent& event, InputClient* client) {
  KeyAction action = KeyTable::action(event, Store::layout());
  switch (action.kind) {
    case KeyAction::Kind::passThrough:
      return false;
    case KeyAction::Kind::nextForm:
      // U+180B is Unicode's Mongolian free variation selector one, which asks for another form of
      // the letter before it.
      if (client) client->insertText("\u180B", Utf16Range::none());
      return true;
    case KeyAction::Kind::type:
      if (client && !action.text.empty()) client->insertText(action.text, Utf16Range::none());
      return true;
  }
  return false;
}

void KavorInputController::apply(const Outcome& outcome, InputClient& client) {
  // A word being typed is the client's to keep if it ends the composition itself; a preview
  // of a candidate is not.
  if (composer_) client.setMarkedTextCommitsOnEnd(composer_->isComposing());
  for (const ComposerAction& action : outcome.actions) perform(action, client);
  if (outcome.candidates.empty()) {
    hideList();
    return;
  }
  // Read after the actions were performed, so that the list goes beside the caret as the new text
  // left it.
  Placement::Anchor where = anchor(client);
  std::vector<std::string> texts;
  texts.reserve(outcome.candidates.size());
  for (const Candidate& candidate : outcome.candidates) texts.push_back(candidate.text());
  // A pick can arrive after this controller is destroyed; the weak handle then makes it do
  // nothing.
  std::weak_ptr<KavorInputController*> self = self_;
  frontEnd_.showCandidates(texts, outcome.highlighted, where, safeLevel(client.windowLevel()), [self](int index) {
    if (auto alive = self.lock()) (*alive)->pick(index);
  });
}

// The action turns itself into client calls from the current marked text and, where it needs them,
// the client's ranges. markedText_ is updated beside each call that changes the client, so the
// next action in the same outcome starts from the right text.
void KavorInputController::perform(const ComposerAction& action, InputClient& client) {
  const std::vector<ClientCall> calls = action.calls(
      markedText_, [&client] { return client.markedRange(); }, [&client] { return client.selectedRange(); });
  bool first = true;
  for (const ClientCall& call : calls) {
    if (call.kind == ClientCall::Kind::mark) {
      // The caret goes to the end of the marked text, counted in UTF-16 units.
      client.setMarkedText(call.text, Utf16Range::none(), Utf16Range(utf16Length(call.text), 0));
      markedText_ = call.text;
    } else if (!call.replacing || first || client.takesEditsAtOnce()) {
      // A client whose text changes as the call returns takes the replacement with the rest
      // of the key's edits.
      client.insertText(call.text, call.replacing.value_or(Utf16Range::none()));
      markedText_.clear();
    } else {
      // A replacement after the marked text was put in: sent at the queue's next turn, and
      // only when the client is still as the first insert left it (no marked text again, the
      // same selection and the same length), so it cannot land in text the user changed.
      const Utf16Range selection = client.selectedRange();
      const std::optional<int64_t> length = client.length();
      std::weak_ptr<KavorInputController*> self = self_;
      InputClient* target = &client;
      frontEnd_.later([self, target, call, selection, length] {
        auto alive = self.lock();
        // The address is compared before target is used. Once the controller serves another
        // client, the old one may no longer exist.
        if (!alive || (*alive)->client_ != target) return;
        const Utf16Range marked = target->markedRange();
        if (marked.found() && marked.length != 0) return;
        if (target->selectedRange() != selection || target->length() != length) return;
        target->insertText(call.text, *call.replacing);
      });
    }
    first = false;
  }
}

// Takes the same path as a key, but with the client remembered from earlier and the settings of
// the last key. The dropped-text check again precedes the Host.
void KavorInputController::pick(int index) {
  Composer* c = composer();
  if (c == nullptr || client_ == nullptr) return;
  InputClient& client = *client_;
  forgetWhatTheAppDropped(client);
  Host host(client, ClientApps::reportsText(client.bundleIdentifier()), utf16Length(markedText_));
  apply(c->pick(index, host), client);
}

// Text the client has already dropped is forgotten first, so it is not inserted after all. With no
// client the composer still finishes, but its actions go nowhere and only the record is emptied.
// The list is hidden even if nothing was being composed.
void KavorInputController::commitAll(InputClient* client) {
  Composer* c = composer();
  if (c == nullptr) return;
  if (client) forgetWhatTheAppDropped(*client);
  std::vector<ComposerAction> actions = c->commitAll();
  if (client) {
    for (const ComposerAction& action : actions) perform(action, *client);
  } else {
    markedText_.clear();
  }
  hideList();
}

// Applies to Chromium clients alone, which can end a composition without a call here. If the
// composer is still composing and the client shows no marked text, both records are dropped.
// Otherwise a stale length of 3 with the caret at 12 would make the Host take units 9 to 12 for
// the composition.
void KavorInputController::forgetWhatTheAppDropped(InputClient& client) {
  Composer* c = composer();
  if (c == nullptr || !c->isComposing() || markedText_.empty()) return;
  if (!ClientApps::Chromium::contains(client.bundleIdentifier())) return;
  const Utf16Range marked = client.markedRange();
  if (marked.found() && marked.length != 0) return;
  c->discard();
  markedText_.clear();
}

// With no client known yet, the notice goes to the last anchor and has no window level.
void KavorInputController::showNoticeAtCaret(const std::string& text) {
  if (client_ != nullptr) {
    frontEnd_.showNotice(text, anchor(*client_), safeLevel(client_->windowLevel()));
  } else {
    frontEnd_.showNotice(text, lastAnchor_, std::nullopt);
  }
}

void KavorInputController::hideList() { frontEnd_.hideCandidates(); }

Placement::Anchor KavorInputController::anchor(InputClient& client) {
  const Rect line = client.caretRectangle();
  // An origin of exactly 0, 0 is treated as no answer. In that case, or with an implausible
  // rectangle, the last good anchor is used again.
  if ((line.origin.x == 0 && line.origin.y == 0) || !plausible(line)) return lastAnchor_;
  // A caret that does not settle the orientation keeps the one found before.
  if (auto orientation = Placement::orientation(client.saysVertical(), line)) lastOrientation_ = orientation;
  lastAnchor_ = Placement::Anchor(line, std::nullopt, lastOrientation_);
  return lastAnchor_;
}

void KavorInputController::activateServer(InputClient* sender) {
  if (sender) client_ = sender;
  if (auto source = frontEnd_.currentInputSource()) {
    if (auto layout = KeyLayout::fromInputMode(*source)) Store::setLayout(*layout);
  }
  // What was left from an earlier activation is dropped without inserting it, since it may belong
  // to another client.
  if (Composer* c = composer()) c->discard();
  markedText_.clear();
  frontEnd_.setPictureKeysController(this);
  if (sender) {
    // Both notices are fetched before either is shown, the pad key's first. Without a sender
    // neither is fetched, so a pending one waits for a later activation.
    for (auto notice : {tellIfThePadKeyIsTaken(*sender), tellWhatTheUpdateDid(*sender)}) {
      if (notice) frontEnd_.showNotice(*notice, anchor(*sender), safeLevel(sender->windowLevel()));
    }
  }
}

std::optional<std::string> KavorInputController::tellIfThePadKeyIsTaken(InputClient&) {
  return frontEnd_.padKeyNotice();
}

std::optional<std::string> KavorInputController::tellWhatTheUpdateDid(InputClient&) {
  return frontEnd_.takeUpdateNotice();
}

// The composition is committed before the save, so that whatever the commit changes in the
// composer is included. The picture keys are given up only if they are still this controller's, as
// the next one may have been activated first.
void KavorInputController::deactivateServer(InputClient* sender) {
  InputClient* client = sender ? sender : client_;
  commitAll(client);
  if (Composer* c = composer()) c->save();
  if (frontEnd_.pictureKeysController() == this) frontEnd_.setPictureKeysController(nullptr);
}

void KavorInputController::commitComposition(InputClient* sender) { commitAll(sender ? sender : client_); }

// Drops the composition without inserting it, and makes no call to the client.
void KavorInputController::cancelComposition() {
  if (Composer* c = composer()) c->discard();
  markedText_.clear();
  hideList();
}

void KavorInputController::setInputMode(const std::string& inputMode) {
  if (auto layout = KeyLayout::fromInputMode(inputMode)) Store::setLayout(*layout);
}

void KavorInputController::inputSourceChanged() {
  auto source = frontEnd_.currentInputSource();
  // A prefix test: a source that begins with this program's identifier is one of its own modes, so
  // only the layout changes and the composition goes on.
  if (source && source->rfind(Paths::bundleIdentifier, 0) == 0) {
    if (auto layout = KeyLayout::fromInputMode(*source)) Store::setLayout(*layout);
    return;
  }
  // The input method is no longer in use, so the picture keys are removed whichever controller
  // holds them, unlike in deactivateServer.
  if (frontEnd_.pictureKeysController() != nullptr) frontEnd_.setPictureKeysController(nullptr);
  Composer* c = composer();
  if (c && c->isComposing()) {
    commitAll(client_);
    c->save();
  } else {
    // Needed in this branch alone, because commitAll hides the list itself.
    hideList();
  }
}

}  // namespace kavor

/*
 * Plays a composer's outcome against the fake client and records what happened to it. perform
 * turns each action into client calls and keeps markedText_ in step with those it sends; an insert
 * it has to put off goes to queued_. runQueue empties that list, each call ending either in the
 * client or in dropped_, so nothing stays queued after an apply.
 */
#include "support/outcome_driver.h"

#include "platform/text/text.h"

namespace kavor {

FakeClientHost OutcomeDriver::host(bool reportsText) const {
  // The length is in UTF-16 units, not in the bytes markedText_ holds: one U+1F600 counts 2 here
  // and takes 4 bytes there.
  return FakeClientHost(client_, utf16Length(markedText_), reportsText);
}

void OutcomeDriver::apply(const Outcome& outcome, const ComposerKey& key) {
  perform(outcome.actions);
  show(outcome);
  if (!outcome.handled) clientHandles(key);
  runQueue();
}

void OutcomeDriver::apply(const Outcome& outcome) {
  perform(outcome.actions);
  show(outcome);
  runQueue();
}

void OutcomeDriver::show(const Outcome& outcome) {
  // Resetting the whole panel also clears the texts and highlight of the previous outcome.
  if (outcome.candidates.empty()) {
    panel_ = {};
    return;
  }
  panel_.shown = true;
  panel_.texts.clear();
  for (const Candidate& c : outcome.candidates) panel_.texts.push_back(c.text());
  panel_.highlighted = outcome.highlighted;
}

void OutcomeDriver::perform(const ComposerAction& action) {
  // The list is complete before the loop sends anything, so it rests on the marked text and ranges
  // from before this action.
  const std::vector<ClientCall> calls = action.calls(
      markedText_, [this] { return client_.markedRange(); },
      [this] { return client_.selectedRange(); });
  for (size_t i = 0; i < calls.size(); ++i) {
    const ClientCall& call = calls[i];
    if (call.kind == ClientCall::Kind::mark) {
      client_.setMarkedText(call.text);
      markedText_ = call.text;
    } else if (!call.replacing) {
      client_.insertText(call.text);
      markedText_.clear();
    } else if (i == 0) {
      // The position among all calls decides, not among the inserts: in mark, insert with range,
      // the insert has index 1 and is queued.
      client_.insertText(call.text, *call.replacing);
      markedText_.clear();
    } else {
      // markedText_ stays as it is, because the client has not received this insert yet.
      queued_.push_back(call);
    }
  }
}

void OutcomeDriver::perform(const std::vector<ComposerAction>& actions) {
  for (const ComposerAction& a : actions) perform(a);
}

void OutcomeDriver::runQueue() {
  std::vector<ClientCall> turn;
  turn.swap(queued_);
  for (const ClientCall& call : turn) {
    // Read again for each call, since the insert before it may have changed the marked range.
    const Utf16Range k = client_.markedRange();
    if (!k.found() || k.length == 0) {
      client_.insertText(call.text, call.replacing.value_or(Utf16Range::none()));
    } else {
      dropped_.push_back(call);
    }
  }
}

void OutcomeDriver::clientHandles(const ComposerKey& key) {
  using Kind = ComposerKey::Kind;
  switch (key.kind) {
    case Kind::text:
      client_.typeText(key.text);
      break;
    case Kind::space:
      client_.typeText(" ");
      break;
    case Kind::enter:
      client_.typeText("\n");
      break;
    case Kind::tab:
      client_.typeText("\t");
      break;
    case Kind::deleteKey:
      client_.deleteBackward();
      break;
    case Kind::left:
      client_.moveLeft();
      break;
    case Kind::right:
      client_.moveRight();
      break;
    case Kind::up:
      client_.moveToStart();
      break;
    case Kind::down:
      client_.moveToEnd();
      break;
    case Kind::escape:
    case Kind::nextForm:
    case Kind::other:
      break;
  }
}

bool OutcomeDriver::clientDroppedMarkedText() {
  if (markedText_.empty()) return false;
  const Utf16Range k = client_.markedRange();
  return !k.found() || k.length == 0;
}

}  // namespace kavor

/*
 * Collects registered actions in an open group and files it on a stack when the outermost grouping
 * ends. Both undo() and redo() go through run(), which replays one group backwards while the
 * undoing_ and redoing_ flags steer new registrations.
 */
#include "platform/windows/undo_manager.h"

#include <algorithm>
#include <utility>

namespace kavor {

std::vector<UndoManager::Group>& UndoManager::stackForRegistration() {
  return undoing_ ? redoStack_ : undoStack_;
}

void UndoManager::beginUndoGrouping() {
  if (level_ == 0) open_.clear();
  ++level_;
}

void UndoManager::endUndoGrouping() {
  if (level_ == 0) return;
  if (--level_ > 0) return;
  openedByEvent_ = false;
  // An empty group is not filed, so no undo step does nothing.
  if (open_.empty()) return;
  stackForRegistration().push_back(std::move(open_));
  open_.clear();
}

void UndoManager::endEvent() {
  if (openedByEvent_ && level_ == 1) endUndoGrouping();
}

void UndoManager::registerUndo(const void* target, Action action) {
  // During a redo the remaining redo steps must survive what its actions register.
  if (!undoing_ && !redoing_) redoStack_.clear();
  if (level_ == 0) {
    if (groupsByEvent_) {
      beginUndoGrouping();
      openedByEvent_ = true;
    } else {
      stackForRegistration().push_back(Group{Entry{target, std::move(action)}});
      return;
    }
  }
  open_.push_back(Entry{target, std::move(action)});
}

// An open group counts because undo() closes and files it before taking a step.
bool UndoManager::canUndo() const { return !undoStack_.empty() || (level_ > 0 && !open_.empty() && !undoing_); }

bool UndoManager::canRedo() const { return !redoStack_.empty(); }

void UndoManager::closeAll() {
  while (level_ > 0) endUndoGrouping();
}

void UndoManager::run(std::vector<Group>& from, bool undoing) {
  closeAll();
  if (from.empty()) return;
  // Taken off the stack first, since the actions may change the stacks.
  Group group = std::move(from.back());
  from.pop_back();
  undoing_ = undoing;
  redoing_ = !undoing;
  // What the actions register is the opposite step, as one group.
  beginUndoGrouping();
  for (auto it = group.rbegin(); it != group.rend(); ++it) it->action();
  // Must come before the flags are reset: stackForRegistration() reads undoing_ to choose the
  // stack.
  endUndoGrouping();
  undoing_ = redoing_ = false;
}

void UndoManager::undo() { run(undoStack_, true); }

void UndoManager::redo() { run(redoStack_, false); }

void UndoManager::removeAllActions() {
  undoStack_.clear();
  redoStack_.clear();
  open_.clear();
}

void UndoManager::removeAllActions(const void* target) {
  auto strip = [target](Group& g) {
    g.erase(std::remove_if(g.begin(), g.end(), [target](const Entry& e) { return e.target == target; }), g.end());
  };
  for (auto* stack : {&undoStack_, &redoStack_}) {
    for (Group& g : *stack) strip(g);
    stack->erase(std::remove_if(stack->begin(), stack->end(), [](const Group& g) { return g.empty(); }), stack->end());
  }
  strip(open_);
}

}  // namespace kavor

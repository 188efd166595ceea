#pragma once
// A window's undo manager: stacks of undo and redo groups, each group a list of actions run
// in reverse order of registration. Actions registered while undoing become the redo
// group; registered while redoing, the next undo group; registered otherwise, a new undo
// group, and the redo stack is dropped.
//
// Groups are opened and closed by their registrants, or, when the manager groups by event,
// opened by the first registration of an event and closed by `endEvent()` (the main loop
// calls it after each event) or by the next undo or redo. A registration with no group
// open and no grouping by event forms a group of its own. Targets are held unowned: an
// object that registers actions removes them (`removeAllActions(target)`) before it goes.
// Main thread only.
#include <functional>
#include <vector>

namespace kavor {

class UndoManager {
 public:
  using Action = std::function<void()>;

  UndoManager() = default;
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  bool groupsByEvent() const { return groupsByEvent_; }
  void setGroupsByEvent(bool value) { groupsByEvent_ = value; }
  int groupingLevel() const { return level_; }

  void beginUndoGrouping();
  void endUndoGrouping();
  // Closes the group that grouping by event opened, if one is open.
  void endEvent();

  void registerUndo(const void* target, Action action);

  bool canUndo() const;
  bool canRedo() const;
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }
  void undo();
  void redo();

  void removeAllActions();
  void removeAllActions(const void* target);

 private:
  struct Entry {
    const void* target;
    Action action;
  };
  using Group = std::vector<Entry>;

  // The stack the open group belongs to.
  std::vector<Group>& stackForRegistration();
  void closeAll();
  void run(std::vector<Group>& from, bool undoing);

  std::vector<Group> undoStack_;
  std::vector<Group> redoStack_;
  // The group being filled, while level_ > 0.
  Group open_;
  int level_ = 0;
  bool openedByEvent_ = false;
  bool groupsByEvent_ = false;
  bool undoing_ = false;
  bool redoing_ = false;
};

}  // namespace kavor

// The window's undo manager as the pad uses it: groups, undo and redo alternating through
// the actions they register, the redo stack dropped by a new step, grouping by event, and
// the steps of a target removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/undo_manager.h"

namespace kavor {
namespace {

// A value whose every change registers its undo, as the editor does.
struct Value {
  explicit Value(UndoManager& m) : manager(m) {}
  void set(std::string v) {
    const std::string old = value;
    manager.registerUndo(this, [this, old] { set(old); });
    value = std::move(v);
  }
  UndoManager& manager;
  std::string value;
};

TEST(UndoManager, UndoesAndRedoesWholeGroups) {
  UndoManager m;
  Value v(m);
  m.beginUndoGrouping();
  v.set("a");
  m.beginUndoGrouping();  // nested groups make one step
  v.set("ab");
  m.endUndoGrouping();
  EXPECT_EQ(m.groupingLevel(), 1);
  m.endUndoGrouping();
  v.set("abc");  // no group open: a step of its own
  EXPECT_TRUE(m.canUndo());
  m.undo();
  EXPECT_EQ(v.value, "ab");
  m.undo();
  EXPECT_EQ(v.value, "");
  EXPECT_FALSE(m.canUndo());
  m.redo();
  EXPECT_EQ(v.value, "ab");
  m.redo();
  EXPECT_EQ(v.value, "abc");
  EXPECT_FALSE(m.canRedo());
  m.undo();
  v.set("x");  // a new step drops what could be redone
  EXPECT_FALSE(m.canRedo());
  m.undo();
  EXPECT_EQ(v.value, "ab");
}

TEST(UndoManager, GroupsByEvent) {
  UndoManager m;
  m.setGroupsByEvent(true);
  Value v(m);
  v.set("a");
  v.set("b");  // the same event
  m.endEvent();
  v.set("c");
  m.undo();  // closes the open event group first
  EXPECT_EQ(v.value, "b");
  m.undo();
  EXPECT_EQ(v.value, "");
}

TEST(UndoManager, ForgetsATargetsSteps) {
  UndoManager m;
  Value a(m), b(m);
  a.set("1");
  b.set("2");
  m.removeAllActions(&b);
  m.undo();
  EXPECT_EQ(a.value, "");
  EXPECT_EQ(b.value, "2");
  EXPECT_FALSE(m.canUndo());
  m.undo();  // nothing left: no harm
  m.redo();
  EXPECT_EQ(a.value, "1");
}

}  // namespace
}  // namespace kavor

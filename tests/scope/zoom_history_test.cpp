// The zoom history on its own: snapshot equality, the bounded stacks, the
// wheel-run rule, undo and redo.

#include <gtest/gtest.h>

#include "scope/SLZoomHistory.h"

namespace {

// A two-axis snapshot; the axes themselves do not matter to the history.
TSLAxisZoomList Snap(double xLow, double xHigh, bool xZoomed = true, double yLow = -1,
                     double yHigh = 1, bool yZoomed = false) {
  return {{{nullptr, xLow, xHigh, xZoomed}, {nullptr, yLow, yHigh, yZoomed}}};
}

TEST(ZoomHistory, SnapshotEquality) {
  struct Case {
    const char* name;
    TSLAxisZoomList a, b;
    bool equal;
  };
  const Case cases[] = {
      {"same windows", Snap(0, 10), Snap(0, 10), true},
      {"different zoomed window", Snap(0, 10), Snap(0, 11), false},
      {"unzoomed windows do not count", Snap(0, 10, false), Snap(5, 7, false), true},
      {"zoomed against unzoomed", Snap(0, 10, true), Snap(0, 10, false), false},
      {"second axis differs", Snap(0, 10, true, -1, 1, true), Snap(0, 10, true, -2, 1, true),
       false},
      {"different item counts", Snap(0, 10), TSLAxisZoomList{{{nullptr, 0, 10, true}}}, false},
      {"both empty", TSLAxisZoomList{}, TSLAxisZoomList{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(ZoomHistory, ListsSkipTheTopAndKeepTheNewestHundred) {
  TSLDisplayZoomList list;
  list.Push(Snap(0, 1));
  list.Push(Snap(0, 1));
  EXPECT_EQ(list.Count(), 1u);
  // Equal to an older entry but not to the top: pushed.
  list.Push(Snap(0, 2));
  list.Push(Snap(0, 1));
  EXPECT_EQ(list.Count(), 3u);
  list.Clear();
  for (int i = 0; i < 101; ++i) list.Push(Snap(0, i + 1));
  EXPECT_EQ(list.Count(), TSLDisplayZoomList::kMaxDepth);
  // The oldest (0 ... 1) went; the newest is on top.
  EXPECT_TRUE(*list.Top() == Snap(0, 101));
  std::optional<TSLAxisZoomList> last;
  while (auto popped = list.Pop()) last = popped;
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == Snap(0, 2));
  EXPECT_FALSE(list.Pop());
}

TEST(ZoomHistory, AfterHundredAndOneSavesOnlyHundredUndoSteps) {
  TSLZoomHistory history;
  for (int i = 0; i < 101; ++i) history.Save(kZoomSaveCommand, Snap(0, i + 1));
  int steps = 0;
  while (history.Previous(Snap(-5, 5))) ++steps;
  EXPECT_EQ(steps, 100);
  EXPECT_FALSE(history.CanUndo());
}

TEST(ZoomHistory, AWheelRunSavesOnlyTheStateBeforeItsFirstStep) {
  TSLZoomHistory history;
  history.Save(kZoomSaveWheel, Snap(0, 100));
  for (int i = 1; i < 5; ++i) history.Save(kZoomSaveWheel, Snap(0, 100 - i));
  EXPECT_EQ(history.UndoList().Count(), 1u);
  EXPECT_EQ(history.LastSaveKind(), kZoomSaveWheel);
  // A command ends the run: the next wheel step saves again.
  history.Save(kZoomSaveCommand, Snap(0, 50));
  history.Save(kZoomSaveWheel, Snap(0, 40));
  EXPECT_EQ(history.UndoList().Count(), 3u);
  // So does an undo.
  EXPECT_TRUE(history.Previous(Snap(0, 30)));
  EXPECT_EQ(history.LastSaveKind(), kZoomSaveCommand);
  history.Save(kZoomSaveWheel, Snap(0, 20));
  EXPECT_EQ(history.UndoList().Count(), 3u);
  // Kinds other than the wheel's count as commands.
  history.Save(7, Snap(0, 10));
  EXPECT_EQ(history.LastSaveKind(), kZoomSaveCommand);
}

TEST(ZoomHistory, UndoAndRedo) {
  TSLZoomHistory history;
  history.Save(kZoomSaveCommand, Snap(0, 100, false));  // before zooming to 10 ... 20
  history.Save(kZoomSaveCommand, Snap(10, 20));         // before zooming to 12 ... 14

  auto back = history.Previous(Snap(12, 14));
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == Snap(10, 20));
  EXPECT_TRUE(history.CanRedo());
  auto forward = history.Next(Snap(10, 20));
  ASSERT_TRUE(forward);
  EXPECT_TRUE(*forward == Snap(12, 14));
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.UndoList().Count(), 2u);

  // A new save empties the redo list.
  ASSERT_TRUE(history.Previous(Snap(12, 14)));
  history.Save(kZoomSaveCommand, Snap(10, 20));
  EXPECT_FALSE(history.CanRedo());
}

TEST(ZoomHistory, UndoWithNothingSavedOnlyEnablesRedo) {
  TSLZoomHistory history;
  EXPECT_FALSE(history.Previous(Snap(3, 4)));
  EXPECT_FALSE(history.CanUndo());
  EXPECT_TRUE(history.CanRedo());
  auto forward = history.Next(Snap(3, 4));
  ASSERT_TRUE(forward);
  EXPECT_TRUE(*forward == Snap(3, 4));
  // Redo with nothing to redo still records the current state for undo.
  EXPECT_FALSE(history.Next(Snap(5, 6)));
  EXPECT_TRUE(history.CanUndo());

  history.Clear();
  EXPECT_FALSE(history.CanUndo());
  EXPECT_FALSE(history.CanRedo());
}

}  // namespace

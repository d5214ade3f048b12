#pragma once

// The zoom history of a display: snapshots of every axis's zoom window on
// an undo and a redo stack. Plain data; the display captures and applies
// the snapshots. Main thread.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

class TSLDisplayAxis;

// The kinds of save (SaveZoomState). A run of wheel steps saves only the
// state before its first step; every other kind saves each time.
inline constexpr int kZoomSaveCommand = 0;
inline constexpr int kZoomSaveWheel = 1;

// One axis in a snapshot.
struct TSLAxisZoomListItem {
  TSLDisplayAxis* axis = nullptr;
  double low = 0;
  double high = 0;
  bool zoomed = false;
};

// A snapshot of the whole display: one item per axis, in the order main X
// axis, additional X axes, main Y axis, additional Y axes.
struct TSLAxisZoomList {
  std::vector<TSLAxisZoomListItem> items;
  // Equal when both hold as many items and, item by item, the same zoomed
  // flag and, where zoomed, the same window. Unzoomed windows do not count.
  bool operator==(const TSLAxisZoomList& other) const;
};

// A stack that keeps the newest kMaxDepth snapshots.
class TSLDisplayZoomList {
 public:
  static constexpr std::size_t kMaxDepth = 100;

  // Puts snapshot on top unless it equals the top; drops the oldest once
  // more than kMaxDepth are held.
  void Push(TSLAxisZoomList snapshot);
  // Takes the top off; nothing when empty.
  std::optional<TSLAxisZoomList> Pop();
  const TSLAxisZoomList* Top() const { return FItems.empty() ? nullptr : &FItems.back(); }
  bool Empty() const { return FItems.empty(); }
  std::size_t Count() const { return FItems.size(); }
  void Clear() { FItems.clear(); }

 private:
  std::deque<TSLAxisZoomList> FItems;  // oldest first
};

class TSLZoomHistory {
 public:
  // Saves current (the state before a change) on the undo list and empties
  // the redo list, except for a wheel step that follows a wheel step. Any
  // kind but kZoomSaveWheel counts as kZoomSaveCommand.
  void Save(int kind, TSLAxisZoomList current);
  // Undo: current goes on the redo list; answers the snapshot to apply, or
  // nothing when the undo list is empty (the redo push happens anyway).
  // Ends a wheel run.
  std::optional<TSLAxisZoomList> Previous(TSLAxisZoomList current);
  // Redo: current goes on the undo list; answers the snapshot to apply, or
  // nothing when the redo list is empty.
  std::optional<TSLAxisZoomList> Next(TSLAxisZoomList current);
  // Empties both lists and ends a wheel run.
  void Clear();

  bool CanUndo() const { return !FUndo.Empty(); }
  bool CanRedo() const { return !FRedo.Empty(); }
  const TSLDisplayZoomList& UndoList() const { return FUndo; }
  const TSLDisplayZoomList& RedoList() const { return FRedo; }
  int LastSaveKind() const { return FLastSaveKind; }

 private:
  TSLDisplayZoomList FUndo;
  TSLDisplayZoomList FRedo;
  int FLastSaveKind = kZoomSaveCommand;
};

/*
 * Keeps the undo and redo stacks of zoom snapshots. Save puts the state before a change on the
 * undo stack and empties the redo stack; Previous and Next move snapshots across, each storing the
 * caller's current state on one stack before taking the target off the other. FLastSaveKind links
 * the calls: it lets a run of wheel steps count as one undo step.
 */
#include "scope/SLZoomHistory.h"

#include <utility>

bool TSLAxisZoomList::operator==(const TSLAxisZoomList& other) const {
  if (items.size() != other.items.size()) return false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TSLAxisZoomListItem& a = items[i];
    const TSLAxisZoomListItem& b = other.items[i];
    // Items are matched by index; low and high of an unzoomed axis may be stale without making two
    // snapshots differ.
    if (a.zoomed != b.zoomed) return false;
    if (a.zoomed && (a.low != b.low || a.high != b.high)) return false;
  }
  return true;
}

void TSLDisplayZoomList::Push(TSLAxisZoomList snapshot) {
  if (!FItems.empty() && FItems.back() == snapshot) return;
  FItems.push_back(std::move(snapshot));
  if (FItems.size() > kMaxDepth) FItems.pop_front();
}

std::optional<TSLAxisZoomList> TSLDisplayZoomList::Pop() {
  if (FItems.empty()) return std::nullopt;
  TSLAxisZoomList top = std::move(FItems.back());
  FItems.pop_back();
  return top;
}

void TSLZoomHistory::Save(int kind, TSLAxisZoomList current) {
  if (kind != kZoomSaveWheel) kind = kZoomSaveCommand;
  // Leaving before the redo list is cleared loses nothing: the first wheel step of the run cleared
  // it, and Previous, which refills it, ends the run.
  if (kind == kZoomSaveWheel && FLastSaveKind == kZoomSaveWheel) return;
  FLastSaveKind = kind;
  FUndo.Push(std::move(current));
  FRedo.Clear();
}

std::optional<TSLAxisZoomList> TSLZoomHistory::Previous(TSLAxisZoomList current) {
  FLastSaveKind = kZoomSaveCommand;
  FRedo.Push(std::move(current));
  return FUndo.Pop();
}

std::optional<TSLAxisZoomList> TSLZoomHistory::Next(TSLAxisZoomList current) {
  FUndo.Push(std::move(current));
  return FRedo.Pop();
}

void TSLZoomHistory::Clear() {
  FUndo.Clear();
  FRedo.Clear();
  FLastSaveKind = kZoomSaveCommand;
}

// Counts the heap allocations of the program it is linked into: its .cpp
// replaces every form of the global operator new. Link it only into a test
// or bench program of its own.
#pragma once

#include <cstddef>

namespace counting_new {

// The operator new calls so far, on every thread.
long Calls();

// Called on every counted allocation while set (for example to keep the
// call stacks of unexpected ones); nullptr to stop.
using Observer = void (*)();
void SetObserver(Observer observer);

}  // namespace counting_new

#pragma once

// Shared by the buffer tests: a main-thread queue the test drives itself,
// with the pool's trimming timer moved onto it.

#include <chrono>

#include "dataflow/SLSmartBufferManager.h"
#include "platform/mainthread.h"

namespace buffers_test {

using namespace std::chrono_literals;

// Installs a QueueHook as the main thread's hook for the test's life. The
// pool forgets any timer it started earlier, so the next returned block
// starts it on this queue.
class MainQueue {
 public:
  MainQueue() {
    mainthread::Install(&queue);
    Pool().StopTrimTimer();
  }
  ~MainQueue() {
    Pool().StopTrimTimer();
    mainthread::Install(nullptr);
  }
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  static TSLSmartBufferManager& Pool() { return TSLSmartBufferManager::Instance(); }

  // One trimming period.
  void Tick() { queue.AdvanceTime(TSLSmartBufferManager::kTrimInterval); }

  mainthread::QueueHook queue;
};

}  // namespace buffers_test

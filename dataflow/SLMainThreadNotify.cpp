#include "dataflow/SLMainThreadNotify.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/mainthread.h"

struct TSLNotifierState {
  explicit TSLNotifierState(TSLMainThreadNotify::THandler h) : handler(std::move(h)) {}

  const TSLMainThreadNotify::THandler handler;
  std::uint64_t id = 0;

  std::mutex mutex;
  std::condition_variable idle;
  bool alive = true;  // false once the notifier's destruction began
  int running = 0;    // handler calls in progress (nested ones included)
};

namespace {

// Calls the handler unless the notifier is being destroyed. Takes its own
// reference: it keeps the handler alive should the handler destroy its
// notifier.
void RunHandler(std::shared_ptr<TSLNotifierState> state) {
  {
    std::lock_guard lock(state->mutex);
    if (!state->alive) return;
    ++state->running;
  }
  struct Finish {
    TSLNotifierState& state;
    ~Finish() {
      std::lock_guard lock(state.mutex);
      if (--state.running == 0) state.idle.notify_all();
    }
  } finish{*state};
  state->handler();
}

struct TNodeRegistry {
  std::mutex mutex;
  // The node itself: present while at least one notifier is registered.
  std::unique_ptr<std::map<std::uint64_t, std::shared_ptr<TSLNotifierState>>> notifiers;
  std::uint64_t lastId = 0;
};

TNodeRegistry& Registry() {
  static TNodeRegistry registry;
  return registry;
}

}  // namespace

TSLMainThreadNotify::TSLMainThreadNotify(THandler handler)
    : FState(std::make_shared<TSLNotifierState>(std::move(handler))) {
  FState->id = TSLMainWindowNode::Register(FState);
}

TSLMainThreadNotify::~TSLMainThreadNotify() {
  TSLMainWindowNode::Unregister(FState->id);
  std::unique_lock lock(FState->mutex);
  FState->alive = false;
  // Handlers run only on the main thread. There, a running handler is one
  // that is destroying its own notifier (or something nested in it) and
  // waiting would never end.
  if (!mainthread::IsMainThread()) {
    FState->idle.wait(lock, [this] { return FState->running == 0; });
  }
}

void TSLMainThreadNotify::Notify(bool force) {
  if (!force && mainthread::IsMainThread()) {
    RunHandler(FState);
    return;
  }
  mainthread::Post([id = FState->id] { TSLMainWindowNode::Deliver(id); });
}

bool TSLMainWindowNode::Exists() {
  TNodeRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.notifiers != nullptr;
}

std::size_t TSLMainWindowNode::NotifierCount() {
  TNodeRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.notifiers != nullptr ? registry.notifiers->size() : 0;
}

std::uint64_t TSLMainWindowNode::Register(std::shared_ptr<TSLNotifierState> state) {
  TNodeRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (registry.notifiers == nullptr) {
    registry.notifiers =
        std::make_unique<std::map<std::uint64_t, std::shared_ptr<TSLNotifierState>>>();
  }
  const std::uint64_t id = ++registry.lastId;
  registry.notifiers->emplace(id, std::move(state));
  return id;
}

void TSLMainWindowNode::Unregister(std::uint64_t id) {
  TNodeRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (registry.notifiers == nullptr) return;
  registry.notifiers->erase(id);
  if (registry.notifiers->empty()) registry.notifiers.reset();
}

void TSLMainWindowNode::Deliver(std::uint64_t id) {
  std::shared_ptr<TSLNotifierState> state;
  {
    TNodeRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (registry.notifiers == nullptr) return;
    auto found = registry.notifiers->find(id);
    if (found == registry.notifiers->end()) return;
    state = found->second;
  }
  // Without the registry lock: the handler may create and destroy
  // notifiers. A destruction that begins now is seen by RunHandler.
  RunHandler(std::move(state));
}

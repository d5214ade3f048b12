#pragma once

// Running a handler on the main thread: events and anything that touches
// the user interface, when the need for them arises on a clock, device or
// notification thread.
//
// A notification that has to wait is posted through the main-thread hook
// (platform/mainthread) with the notifier's registration number, never its
// address. The main thread looks the number up in the registry of live
// notifiers (TSLMainWindowNode) when the notification's turn comes: a
// notifier destroyed in between is no longer there and its notification is
// skipped; a new notifier that happens to reuse the old one's memory has a
// number of its own and is not called by mistake.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct TSLNotifierState;

class TSLMainThreadNotify {
 public:
  using THandler = std::function<void()>;

  // Any thread. Registers with TSLMainWindowNode (creating it for the first
  // notifier).
  explicit TSLMainThreadNotify(THandler handler);
  TSLMainThreadNotify(const TSLMainThreadNotify&) = delete;
  TSLMainThreadNotify& operator=(const TSLMainThreadNotify&) = delete;
  // Any thread, the handler included. Notifications still waiting are
  // skipped. From another thread this waits until a handler running on the
  // main thread has returned, so the owner may go right after; so the
  // handler must not wait for the destroying thread (a component's handler
  // whose write section is refused during its stop simply returns).
  ~TSLMainThreadNotify();

  // Any thread. On the main thread without force: calls the handler before
  // returning. Otherwise posts a call to the main thread and returns; each
  // Notify posts one call.
  void Notify(bool force = false);

 private:
  std::shared_ptr<TSLNotifierState> FState;
};

// The one receiver of posted notifications: the registry of live
// notifiers. It exists while at least one notifier does.
class TSLMainWindowNode {
 public:
  // Snapshots, any thread.
  static bool Exists();
  static std::size_t NotifierCount();

 private:
  friend class TSLMainThreadNotify;

  static std::uint64_t Register(std::shared_ptr<TSLNotifierState> state);
  static void Unregister(std::uint64_t id);
  // Main thread: runs the handler of notifier `id` if it is still registered.
  static void Deliver(std::uint64_t id);
};

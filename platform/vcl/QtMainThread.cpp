/*
 * Runs tasks and timer ticks from Qt's event loop, with each timer owned by the map under its id.
 */
#include "platform/vcl/QtMainThread.h"

#include <QCoreApplication>

namespace vcl {

QtMainThreadHook::QtMainThreadHook() = default;

QtMainThreadHook::~QtMainThreadHook() = default;

void QtMainThreadHook::Post(mainthread::Task task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;  // the event loop is gone: nothing runs any more
  // Queued even when posted from the main thread, so the task never runs inside Post.
  QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

mainthread::TimerId QtMainThreadHook::StartTimer(std::chrono::milliseconds interval,
                                                 mainthread::Task tick) {
  auto timer = std::make_unique<QTimer>();
  QObject::connect(timer.get(), &QTimer::timeout, std::move(tick));
  timer->start(interval);
  const mainthread::TimerId id = nextId_++;
  timers_[id] = std::move(timer);
  return id;
}

// Erasing destroys the QTimer, which stops it; an unknown id does nothing.
void QtMainThreadHook::StopTimer(mainthread::TimerId id) { timers_.erase(id); }

}  // namespace vcl

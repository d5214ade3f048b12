#pragma once

// The main-thread hook over Qt's event loop: posted tasks become queued
// calls on the application object, timers are QTimers.

#include <map>
#include <memory>

#include <QTimer>

#include "platform/mainthread.h"

namespace vcl {

class QtMainThreadHook : public mainthread::Hook {
 public:
  QtMainThreadHook();
  ~QtMainThreadHook() override;
  void Post(mainthread::Task task) override;
  mainthread::TimerId StartTimer(std::chrono::milliseconds interval,
                                 mainthread::Task tick) override;
  void StopTimer(mainthread::TimerId id) override;

 private:
  std::map<mainthread::TimerId, std::unique_ptr<QTimer>> timers_;
  mainthread::TimerId nextId_ = 1;
};

}  // namespace vcl

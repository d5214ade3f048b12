// A dispatch's promises when recipients misbehave: a sink that throws costs
// that sink alone, a pin that a handler frees is not touched again, a sink
// joining a running stream while it stops ends up stopped, and a worker
// inside a delivery can always be stopped.

#include <gtest/gtest.h>

#include <stdexcept>

#include "dataflow/OWStatePins.h"
#include "dataflow/OWTeardown.h"
#include "tests/support/PinHarness.h"

namespace {

using namespace harness;

IALAudioBuffer SomeAudio() { return MakeAudio(16, 1, {1, 2, 3}); }

int Throw(TOWNotifyOperation&) { throw std::runtime_error("T failed"); }

// A throwing sink linked first, then two that work.
struct ThrowingFirst {
  LooseAudioSource source;
  Recorder log;
  TALOWAudioSinkPin thrower{nullptr, source.lock, log.Handler("T", Throw)};
  TALOWAudioSinkPin a{nullptr, source.lock, log.Handler("A")};
  TALOWAudioSinkPin b{nullptr, source.lock, log.Handler("B")};
  ThrowingFirst() {
    EXPECT_TRUE(thrower.Connect(source.pin.get()));
    EXPECT_TRUE(a.Connect(source.pin.get()));
    EXPECT_TRUE(b.Connect(source.pin.get()));
    log.Clear();
  }
};

struct IsolationCase {
  const char* name;
  std::function<void(TALOWAudioSourcePin&)> send;
  const char* arrives;
  bool raises;  // to the sender, once every sink had it
};

class DispatchIsolation : public ::testing::TestWithParam<IsolationCase> {};

TEST_P(DispatchIsolation, AThrowingSinkCostsOnlyItself) {
  const IsolationCase& row = GetParam();
  ThrowingFirst graph;
  const std::string op = row.arrives;
  for (int i = 0; i < 3; ++i) {
    if (row.raises) {
      try {
        row.send(*graph.source.pin);
        ADD_FAILURE() << "the sink's failure did not reach the sender";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "T failed");
      }
    } else {
      EXPECT_NO_THROW(row.send(*graph.source.pin));
    }
  }
  const std::vector<std::string> once{"T:" + op, "A:" + op, "B:" + op + "!"};
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(graph.log.Log(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DispatchIsolation,
    ::testing::Values(
        IsolationCase{"Buffer", [](auto& pin) { pin.SendBuffer(SomeAudio()); }, "buffer", false},
        IsolationCase{"Stop", [](auto& pin) { pin.SendStop(); }, "stop", true},
        IsolationCase{"EndStop", [](auto& pin) { pin.SendEndStop(); }, "endstop", true},
        IsolationCase{"Start",
                      [](auto& pin) { pin.Notify(MakePtr<TOWStartWaveOperation>(Format(16, 1))); },
                      "start", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DispatchIsolation, TheFirstFailureIsTheOneReported) {
  LooseAudioSource source;
  Recorder log;
  TALOWAudioSinkPin first{nullptr, source.lock,
                          log.Handler("1", [](auto&) -> int { throw std::runtime_error("1"); })};
  TALOWAudioSinkPin second{nullptr, source.lock,
                           log.Handler("2", [](auto&) -> int { throw std::logic_error("2"); })};
  TALOWAudioSinkPin fine{nullptr, source.lock, log.Handler("3")};
  for (auto* pin : {&first, &second, &fine}) ASSERT_TRUE(pin->Connect(source.pin.get()));
  try {
    source.pin->SendStop();
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "1");
  }
  EXPECT_EQ(log.Log(), (std::vector<std::string>{"1:stop", "2:stop", "3:stop!"}));
}

// --- Pins freed by a handler ------------------------------------------------

TEST(DispatchAndFreedPins, ASinkFreedBeforeItsTurnIsSkipped) {
  LooseAudioSource source;
  Recorder log;
  auto doomed = std::make_unique<TALOWAudioSinkPin>(nullptr, source.lock, log.Handler("B"));
  TALOWAudioSinkPin first{nullptr, source.lock, log.Handler("A", [&](TOWNotifyOperation& op) {
                            if (dynamic_cast<TOWSuppliedBufferOperation*>(&op)) doomed.reset();
                            return 0;
                          })};
  TALOWAudioSinkPin last{nullptr, source.lock, log.Handler("C")};
  ASSERT_TRUE(first.Connect(source.pin.get()));
  ASSERT_TRUE(doomed->Connect(source.pin.get()));
  ASSERT_TRUE(last.Connect(source.pin.get()));
  log.Clear();

  source.Send(SomeAudio());
  // B leaves with the stop that unlinking sends it, and gets no buffer.
  EXPECT_EQ(log.Log(), (std::vector<std::string>{"A:buffer", "B:stop!", "C:buffer!"}));
  log.Clear();
  source.Send(SomeAudio());
  EXPECT_EQ(log.Log(), (std::vector<std::string>{"A:buffer", "C:buffer!"}));
}

TEST(DispatchAndFreedPins, TheSenderFreedByAHandlerEndsTheDispatch) {
  auto lock = std::make_shared<TOWLock>();
  Recorder log;
  auto source = std::make_unique<TALOWAudioSourcePin>(nullptr, lock, nullptr);
  TALOWAudioSinkPin first{nullptr, lock, log.Handler("A", [&](TOWNotifyOperation& op) {
                            if (dynamic_cast<TOWSuppliedBufferOperation*>(&op)) source.reset();
                            return 0;
                          })};
  TALOWAudioSinkPin second{nullptr, lock, log.Handler("B")};
  ASSERT_TRUE(first.Connect(source.get()));
  ASSERT_TRUE(second.Connect(source.get()));
  log.Clear();

  TALOWAudioSourcePin* sender = source.get();
  sender->SendBuffer(SomeAudio());
  EXPECT_EQ(source, nullptr);
  // Both sinks were told the stream stopped as the source went; the buffer
  // is not delivered after that.
  EXPECT_EQ(log.Log(), (std::vector<std::string>{"A:buffer", "A:stop!", "B:stop!"}));
  EXPECT_FALSE(first.IsConnected());
  EXPECT_FALSE(second.IsConnected());
}

TEST(DispatchAndFreedPins, AStateGroupMemberFreedBeforeItsTurnIsSkipped) {
  auto lock = std::make_shared<TOWLock>();
  std::vector<std::string> heard;
  std::unique_ptr<TOWBoolStatePin> doomed;
  TOWBoolStatePin sender(nullptr, lock, nullptr);
  TOWBoolStatePin first(nullptr, lock, [&](TOWBoolStatePin*, bool) {
    heard.push_back("first");
    doomed.reset();
  });
  doomed = std::make_unique<TOWBoolStatePin>(nullptr, lock,
                                             [&](TOWBoolStatePin*, bool) { heard.push_back("doomed"); });
  TOWBoolStatePin last(nullptr, lock, [&](TOWBoolStatePin*, bool) { heard.push_back("last"); });
  ASSERT_TRUE(first.Connect(&sender));
  ASSERT_TRUE(doomed->Connect(&sender));
  ASSERT_TRUE(last.Connect(&sender));
  heard.clear();

  sender.SetValue(true);
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "last"}));
  EXPECT_TRUE(last.Value());
}

// --- A sink joining while the stream stops ------------------------------------

// Whether the stream is running as a sink heard it: the last of its
// starts, resumes and stops was not a stop.
bool HeardRunning(const Recorder& sink) {
  bool running = false;
  for (const std::string& entry : sink.Log()) {
    if (entry.rfind("start", 0) == 0 || entry.rfind("resume", 0) == 0) running = true;
    if (entry.rfind("stop", 0) == 0 || entry.rfind("endstop", 0) == 0) running = false;
  }
  return running;
}

// A running audio stream - a start and a resume, which a joining sink is
// told in turn - and a sink that, told the start, has another thread
// change the stream before it is told the resume.
struct JoinWhileTheStreamChanges {
  LooseAudioSource source;
  std::function<void()> change;
  std::atomic<bool> changed{false};
  LooseAudioSink joiner{[this](TOWNotifyOperation& op) {
    if (dynamic_cast<TOWStartOperation*>(&op) && !changed.exchange(true)) std::thread(change).join();
    return 0;
  }};
  JoinWhileTheStreamChanges() {
    source.Start(Format(16, 2));
    source.Notify(MakePtr<TOWSLResumeOperation>());
  }
};

TEST(LateJoiner, AStopWhileTheJoinerIsToldTheStreamLeavesItStopped) {
  JoinWhileTheStreamChanges graph;
  graph.change = [&] { graph.source.pin->SendStop(); };
  ASSERT_TRUE(graph.joiner.pin->Connect(graph.source.pin.get()));
  EXPECT_FALSE(HeardRunning(graph.joiner.received))
      << ::testing::PrintToString(graph.joiner.received.Log());
}

TEST(LateJoiner, ARestartWhileTheJoinerIsToldTheStreamLeavesItInTheNewStream) {
  JoinWhileTheStreamChanges graph;
  TPtr<TOWStartWaveOperation> restart = MakePtr<TOWStartWaveOperation>(Format(16, 1));
  graph.change = [&] {
    graph.source.pin->SendStop();
    graph.source.Notify(restart);
  };
  ASSERT_TRUE(graph.joiner.pin->Connect(graph.source.pin.get()));
  // The new stream's start is the last thing it heard: nothing of the old
  // stream (its resume) came after it.
  const auto log = graph.joiner.received.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("start", 0), 0u) << ::testing::PrintToString(log);
  EXPECT_EQ(graph.joiner.received.Of<TOWStartWaveOperation>().back(), restart.Get());
}

TEST(LateJoiner, AStopRacingAJoinerLeavesItStopped) {
  for (int round = 0; round < 300; ++round) {
    LooseAudioSource source;
    source.Start(Format(16, 2));
    LooseAudioSink joiner;
    // Sent the moment the sink is in the link list, about when it is told
    // the stream's state.
    std::thread stopper([&] {
      while (source.pin->SinkCount() == 0) {
      }
      source.pin->SendStop();
    });
    ASSERT_TRUE(joiner.pin->Connect(source.pin.get()));
    stopper.join();
    ASSERT_FALSE(HeardRunning(joiner.received))
        << "round " << round << ": " << ::testing::PrintToString(joiner.received.Log());
  }
}

// --- Stopping a worker that is inside a delivery -------------------------------

// A worker thread that, like a clock inside a buffer delivery, holds the
// component lock, lets go of it for a call-out that blocks, and needs it
// back before it can end.
struct DeliveringWorker {
  DeliveringWorker(TOWLock& lock, Latch& callOut)
      : thread([&lock, &callOut] {
          auto section = lock.WriteLock();
          auto out = lock.UnlockSection();
          callOut.Wait();
        }) {}
  ~DeliveringWorker() { thread.join(); }
  std::thread thread;
};

TEST(StopAndRelease, JoinsAWorkerThatWaitsToTakeTheLockBack) {
  TOWLock lock;
  Latch callOut;
  auto worker = std::make_unique<DeliveringWorker>(lock, callOut);
  ASSERT_TRUE(callOut.Reached());
  std::atomic<bool> detached{false};
  FinishesWithin(10s, "stopping a worker inside a delivery", [&] {
    // The stopping thread holds the lock itself, as a component's handler
    // that stops its stream does.
    auto section = lock.WriteLock();
    std::thread opener([&] {
      while (!detached) std::this_thread::yield();
      callOut.Open();
    });
    OWStopAndRelease(lock, [&] {
      detached = true;
      return std::move(worker);
    });
    opener.join();
    // The caller's hold is back.
    EXPECT_EQ(lock.LockCount(), 1);
  });
  EXPECT_EQ(worker, nullptr);
  EXPECT_FALSE(lock.Stopping());
}

TEST(StopAndRelease, FreesPinsWhoseCallsAreInsideADelivery) {
  // A component's input pin, its call-out blocked downstream, freed while
  // the call is in progress: the freeing waits for the call, which takes
  // the component lock back on its way out.
  auto lock = std::make_shared<TOWLock>();
  Latch callOut;
  LooseAudioSink downstream([&](TOWNotifyOperation& op) {
    if (dynamic_cast<TOWSuppliedBufferOperation*>(&op)) callOut.Wait();
    return 0;
  });
  TALOWAudioSourcePin* output = nullptr;
  std::vector<std::unique_ptr<TOWBasicPin>> pins;
  pins.push_back(std::make_unique<TALOWAudioSinkPin>(
      nullptr, lock, [&](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
        auto section = lock->WriteLock();
        if (!section) return 0;
        if (auto* supplied = dynamic_cast<TOWSuppliedBufferOperation*>(&op)) {
          output->SendBuffer(supplied->Buffer());
        }
        return 0;
      }));
  auto* input = static_cast<TALOWAudioSinkPin*>(pins.back().get());
  pins.push_back(std::make_unique<TALOWAudioSourcePin>(nullptr, lock, nullptr));
  output = static_cast<TALOWAudioSourcePin*>(pins.back().get());
  LooseAudioSource upstream;
  ASSERT_TRUE(input->Connect(upstream.pin.get()));
  ASSERT_TRUE(downstream.pin->Connect(output));

  std::thread sender([&] { upstream.Send(SomeAudio()); });
  ASSERT_TRUE(callOut.Reached());
  // Opened once the pins are cut, when freeing them waits for the call.
  std::thread opener([&] {
    while (upstream.pin->IsConnected() || downstream.pin->IsConnected()) {
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(20ms);
    callOut.Open();
  });
  FinishesWithin(10s, "freeing pins inside a delivery", [&] {
    OWStopAndRelease(*lock, [&] { return TOWReleasedPins(std::move(pins)); });
  });
  opener.join();
  sender.join();
  EXPECT_EQ(downstream.received.Count<TOWSuppliedBufferOperation>(), 1);
  EXPECT_FALSE(upstream.pin->IsConnected());
  EXPECT_FALSE(downstream.pin->IsConnected());
}


// --- Wide fan-outs ------------------------------------------------------------

// A dispatch keeps the first few targets beside itself and the rest on the
// heap: either way every sink gets the operation once, in link order, the
// last one marked, and a sink freed by an earlier handler is skipped.
class WideFanOut : public ::testing::TestWithParam<int> {};

TEST_P(WideFanOut, EverySinkInOrderAndAFreedOneSkipped) {
  const int count = GetParam();
  LooseAudioSource source;
  Recorder log;
  std::vector<std::unique_ptr<TALOWAudioSinkPin>> sinks;
  const int doomed = count - 2;  // freed by the first sink's handler
  for (int i = 0; i < count; ++i) {
    Recorder::Hook hook;
    if (i == 0 && doomed > 0) {
      hook = [&sinks, doomed](TOWNotifyOperation& op) {
        if (OWIs<TOWSuppliedBufferOperation>(op)) sinks[doomed].reset();
        return 0;
      };
    }
    sinks.push_back(
        std::make_unique<TALOWAudioSinkPin>(nullptr, source.lock, log.Handler(std::to_string(i), hook)));
    ASSERT_TRUE(sinks.back()->Connect(source.pin.get()));
  }
  log.Clear();

  source.Send(SomeAudio());
  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) {
    if (i == doomed && doomed > 0) continue;
    expected.push_back(std::to_string(i) + ":buffer" + (i + 1 == count ? "!" : ""));
    // The freed sink hears the stop of its unlinking, while the first
    // handler frees it, instead of the buffer.
    if (i == 0 && doomed > 0) expected.push_back(std::to_string(doomed) + ":stop!");
  }
  EXPECT_EQ(log.Log(), expected);
}

INSTANTIATE_TEST_SUITE_P(Sinks, WideFanOut, ::testing::Values(1, 3, 4, 5, 6, 11));

// --- The destroy lock ---------------------------------------------------------

TEST(DestroyLock, ClosingWaitsForOtherThreadsEntriesButNotItsOwn) {
  auto lock = TOWDestroyLock::Create();
  Latch held;
  std::thread other([&] {
    TOWDestroyLockSection entry(lock);
    EXPECT_TRUE(entry);
    held.Wait();
  });
  ASSERT_TRUE(held.Reached());
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    // An entry of the closing thread itself, further up its stack.
    TOWDestroyLockSection own(lock);
    lock->CloseAndWait();
    closed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(closed) << "closed while another thread was inside";
  held.Open();
  FinishesWithin(10s, "closing after the last entry left", [&] { closer.join(); });
  other.join();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(TOWDestroyLockSection(lock)) << "entered after the close";
}

TEST(DestroyLock, AnEntryKeepsTheLockAliveAfterThePinLetGo) {
  // What a handler that frees the sending pin leaves behind: the dispatch's
  // entry still looks at the lock afterwards (a sanitizer build sees a use
  // after free here; a leak if nobody frees it).
  auto lock = TOWDestroyLock::Create();
  TOWDestroyLockSection entry(lock);
  lock->CloseAndWait();
  lock.reset();
  EXPECT_TRUE(entry.Closed());
}

TEST(DestroyLock, ManyThreadsEnteringWhileItClosesNeverOutliveTheWait) {
  // Each thread enters and leaves as fast as it can; once CloseAndWait has
  // returned, no entry may be in progress and none may succeed.
  auto lock = TOWDestroyLock::Create();
  std::atomic<int> inside{0};
  std::atomic<bool> closed{false};
  std::atomic<int> lateEntries{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        TOWDestroyLockSection entry(lock);
        if (!entry) continue;
        ++inside;
        if (closed) ++lateEntries;
        --inside;
      }
    });
  }
  std::this_thread::sleep_for(5ms);
  lock->CloseAndWait();
  closed = true;
  EXPECT_EQ(inside.load(), 0);
  for (auto& t : threads) t.join();
  EXPECT_EQ(lateEntries.load(), 0);
}

}  // namespace

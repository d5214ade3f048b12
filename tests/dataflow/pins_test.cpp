// Links between pins, delivery order, loops and the stream state that late
// joiners and leavers see, with small components made for the test.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/OWConverters.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/SLRealBuffer.h"
#include "tests/support/PinHarness.h"

namespace {

using harness::Recorder;

// A component with an audio input and an audio output whose output derives
// from its input, like a filter.
class TTestFilter : public vcl::TComponent {
 public:
  explicit TTestFilter(Recorder& r, const std::string& name = "F")
      : vcl::TComponent(nullptr),
        input(this, lock, r.Handler(name + ".in")),
        output(this, lock, r.Handler(name + ".out")) {
    output.AddFunctionDependency(&input);
  }
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TALOWAudioSinkPin input;
  TALOWAudioSourcePin output;
};

struct PinsTest : ::testing::Test {
  Recorder r;
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TALOWAudioSourcePin source{nullptr, lock, r.Handler("S")};
  TALOWAudioSinkPin a{nullptr, lock, r.Handler("A")};
  TALOWAudioSinkPin b{nullptr, lock, r.Handler("B")};
  TALOWAudioSinkPin c{nullptr, lock, r.Handler("C")};
};

TEST_F(PinsTest, LinkAndUnlinkUpdateBothEnds) {
  EXPECT_TRUE(a.Connect(&source));
  EXPECT_EQ(a.SourcePin(), &source);
  EXPECT_EQ(a.FeedingPin(), &source);
  EXPECT_EQ(a.LinkType(), streamtype::Audio);
  EXPECT_EQ(source.Sinks(), std::vector<TOWSinkPin*>{&a});
  // A source links a sink by asking the sink.
  EXPECT_TRUE(source.Connect(&b));
  EXPECT_EQ(source.SinkCount(), 2);
  a.Disconnect();
  EXPECT_EQ(a.SourcePin(), nullptr);
  EXPECT_EQ(source.Sinks(), std::vector<TOWSinkPin*>{&b});
}

TEST_F(PinsTest, RelinkingToTheSameSourceChangesNothing) {
  ASSERT_TRUE(a.Connect(&source));
  source.Notify(MakePtr<TOWStartOperation>());
  r.Clear();
  EXPECT_TRUE(a.Connect(&source));
  EXPECT_TRUE(r.Log().empty());  // no stop, no start again
  EXPECT_EQ(source.SinkCount(), 1);
}

TEST_F(PinsTest, LinkingToAnotherSourceLeavesTheOldOneFirst) {
  TALOWAudioSourcePin other{nullptr, lock, r.Handler("T")};
  source.Notify(MakePtr<TOWStartOperation>());
  other.Notify(MakePtr<TOWStartOperation>());
  ASSERT_TRUE(a.Connect(&source));
  r.Clear();
  ASSERT_TRUE(a.Connect(&other));
  // The old link's stop, then the new source's running stream.
  EXPECT_EQ(r.Log(), (std::vector<std::string>{"A:stop!", "A:start!"}));
  EXPECT_EQ(source.SinkCount(), 0);
  EXPECT_EQ(a.SourcePin(), &other);
}

TEST_F(PinsTest, LateJoinerGetsStartAndResumeAndLeaverGetsStopAlone) {
  ASSERT_TRUE(a.Connect(&source));
  source.Notify(MakePtr<TOWStartOperation>());
  source.Notify(MakePtr<TOWSLResumeOperation>());
  r.Clear();
  ASSERT_TRUE(b.Connect(&source));
  EXPECT_EQ(r.Log(), (std::vector<std::string>{"B:start!", "B:resume!"}));

  r.Clear();
  b.Disconnect();
  EXPECT_EQ(r.Log(), std::vector<std::string>{"B:stop!"});

  // After a stop the stream is not running: a new sink learns nothing.
  source.Notify(MakePtr<TOWStopOperation>());
  r.Clear();
  ASSERT_TRUE(c.Connect(&source));
  EXPECT_TRUE(r.Log().empty());
}

TEST_F(PinsTest, OperationsReachEverySinkAndOnlyTheLastIsMarked) {
  ASSERT_TRUE(a.Connect(&source));
  ASSERT_TRUE(b.Connect(&source));
  ASSERT_TRUE(c.Connect(&source));
  r.Clear();
  source.Notify(MakePtr<TOWStartOperation>());
  EXPECT_EQ(r.Log(), (std::vector<std::string>{"A:start", "B:start", "C:start!"}));
  // Upstream goes to the source, always marked last.
  r.Clear();
  b.Notify(MakePtr<TOWMasterPumpOperation>(nullptr));
  EXPECT_EQ(r.Log(), std::vector<std::string>{"S:pump!"});
}

TEST_F(PinsTest, SinksThatAskToWaitMoveBackAndAfterPinsAreHonoured) {
  Recorder late;
  TALOWAudioSinkPin slow{nullptr, lock, late.Handler("Slow")};
  late.answer = 1;
  ASSERT_TRUE(slow.Connect(&source));
  ASSERT_TRUE(a.Connect(&source));
  ASSERT_TRUE(b.Connect(&source));
  EXPECT_EQ(source.Sinks(), (std::vector<TOWSinkPin*>{&slow, &a, &b}));
  source.Notify(MakePtr<TOWNotifyOperation>());
  EXPECT_EQ(source.Sinks(), (std::vector<TOWSinkPin*>{&a, &b, &slow}));
  // Its weight wears off one a dispatch once it stops asking.
  late.answer = 0;
  for (int i = 0; i < 3; ++i) source.Notify(MakePtr<TOWNotifyOperation>());
  EXPECT_EQ(source.Links().back().weight, 0);

  // An after-pin puts a sink behind the one it names.
  ASSERT_TRUE(c.ConnectAfter(&source, &slow));
  source.Notify(MakePtr<TOWNotifyOperation>());
  const auto sinks = source.Sinks();
  const auto at = [&](TOWSinkPin* p) { return std::find(sinks.begin(), sinks.end(), p); };
  EXPECT_LT(at(&slow), at(&c));
}

TEST_F(PinsTest, LoopsThroughAComponentAreRefused) {
  TTestFilter f(r, "F"), g(r, "G");
  // The filter's output derives from its input.
  EXPECT_FALSE(f.input.Connect(&f.output));
  ASSERT_TRUE(g.input.Connect(&f.output));
  EXPECT_FALSE(f.input.Connect(&g.output));  // F -> G -> F
  EXPECT_TRUE(f.input.Connect(&source));
}

TEST_F(PinsTest, UnlikeTypesNeedAConverterOrAreRefused) {
  TSLOWRealSinkPin real{nullptr, lock, r.Handler("R")};
  TOWClockSinkPin clock{nullptr, lock, nullptr, nullptr};
  // Any data output can drive a clock pin.
  EXPECT_TRUE(clock.Connect(&source));
  EXPECT_EQ(clock.LinkType(), streamtype::Clock);
  // An integer source cannot feed an audio sink at all.
  TSLOWIntegerSourcePin integers{nullptr, lock, nullptr};
  EXPECT_FALSE(a.Connect(&integers));
  EXPECT_EQ(a.SourcePin(), nullptr);
  (void)real;
}

TEST_F(PinsTest, AudioReachesARealSinkThroughOneSharedConverter) {
  std::vector<double> values;
  int starts = 0;
  auto realHandler = [&](TOWBasicPin*, const TGUID& type, unsigned,
                         TOWNotifyOperation& op) -> int {
    EXPECT_EQ(type, streamtype::RealArray);
    if (dynamic_cast<TOWStartOperation*>(&op) != nullptr) ++starts;
    if (auto* supplied = dynamic_cast<TOWSuppliedBufferOperation*>(&op)) {
      auto* reals = dynamic_cast<const TSLRealBuffer*>(supplied->Buffer().Get());
      EXPECT_NE(reals, nullptr);
      if (reals != nullptr) values.assign(reals->Read(), reals->Read() + reals->Count());
    }
    return 0;
  };
  TSLOWRealSinkPin real{nullptr, lock, realHandler};
  TSLOWComboRealIntComplexPairedSinkPin display{nullptr, lock, nullptr};

  source.Notify(MakePtr<TOWStartOperation>());
  ASSERT_TRUE(real.Connect(&source));
  EXPECT_EQ(starts, 1);  // the running stream's start, through the converter
  EXPECT_EQ(source.ConverterCount(), 1);
  EXPECT_EQ(real.SourcePin(), &source);  // upstream bypasses the converter
  EXPECT_NE(real.FeedingPin(), &source);
  EXPECT_EQ(real.LinkType(), streamtype::RealArray);
  // A second real sink shares the converter; a display input takes one too.
  ASSERT_TRUE(display.Connect(&source));
  EXPECT_EQ(source.ConverterCount(), 1);

  auto audio = MakePtr<TALAudioBuffer>(11025u, 3u, 3, 2u, 16u);
  for (unsigned f = 0; f < 3; ++f) {
    audio->SetSample(f, 0, static_cast<int>(1000 * (f + 1)));
    audio->SetSample(f, 1, -7);
  }
  source.SendBuffer(ISLGenericBuffer(audio));
  EXPECT_EQ(values, (std::vector<double>{1000.0, 2000.0, 3000.0}));

  // The converter goes with its last link.
  real.Disconnect();
  EXPECT_EQ(source.ConverterCount(), 1);
  display.Disconnect();
  EXPECT_EQ(source.ConverterCount(), 0);
}

TEST_F(PinsTest, RunawayReentrantDispatchIsStopped) {
  // A sink that sends every operation back into the same source.
  bool echoing = true;
  TALOWAudioSinkPin echo{nullptr, lock, [&](TOWBasicPin*, const TGUID&, unsigned,
                                            TOWNotifyOperation& op) {
                           if (echoing) source.Notify(op);
                           return 0;
                         }};
  ASSERT_TRUE(echo.Connect(&source));
  try {
    source.Notify(MakePtr<TOWNotifyOperation>());
    FAIL() << "no error";
  } catch (const EOWException& e) {
    EXPECT_STREQ(e.what(), "The pin depends on itself. Please protect with functional dependency.");
  }
  // Unlinking is never refused, even while the sink still misbehaves.
  EXPECT_NO_THROW(echo.Disconnect());
  EXPECT_EQ(source.SinkCount(), 0);
  echoing = false;
  // The guard unwinds: the pin works normally afterwards.
  ASSERT_TRUE(a.Connect(&source));
  r.Clear();
  source.Notify(MakePtr<TOWStartOperation>());
  EXPECT_EQ(r.Log(), std::vector<std::string>{"A:start!"});
}

TEST_F(PinsTest, OperationIdentifiersIncrease) {
  auto first = MakePtr<TOWNotifyOperation>();
  auto second = MakePtr<TOWStopOperation>();
  EXPECT_LT(first->OperationID(), second->OperationID());
}

TEST_F(PinsTest, DestroyingASinkUnlinksIt) {
  {
    TALOWAudioSinkPin temporary{nullptr, lock, r.Handler("T")};
    ASSERT_TRUE(temporary.Connect(&source));
    EXPECT_EQ(source.SinkCount(), 1);
  }
  EXPECT_EQ(source.SinkCount(), 0);
  source.Notify(MakePtr<TOWStartOperation>());  // nothing dangles
}

TEST_F(PinsTest, LinkingWhileAnotherThreadDispatches) {
  // Sinks that count what they receive: their handlers run on both threads.
  std::atomic<int> received{0};
  auto count = [&](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation&) {
    ++received;
    return 0;
  };
  TALOWAudioSinkPin x{nullptr, lock, count}, y{nullptr, lock, count};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done) source.Notify(MakePtr<TOWNotifyOperation>());
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(x.Connect(&source));
    ASSERT_TRUE(y.Connect(&source));
    x.Disconnect();
    TALOWAudioSinkPin temporary{nullptr, lock, count};
    ASSERT_TRUE(temporary.Connect(&source));
    y.Disconnect();
  }
  done = true;
  sender.join();
  EXPECT_EQ(source.SinkCount(), 0);
  EXPECT_GT(received.load(), 0);
}

}  // namespace

// Stopping or destroying a component while its worker is inside a delivery:
// the worker has let go of the component lock for the call-out and needs it
// back to finish, so whoever stops it must not hold the lock while waiting.
// The sink's handler blocks until the stop is under way; a deadlock ends
// the test program instead of hanging it.

#include <gtest/gtest.h>

#include <algorithm>

#include "signal/ALAmplifier.h"
#include "signal/ALSignalGen.h"
#include "tests/support/PinHarness.h"

namespace {

using namespace harness;

// A generator that says when it begins to stop.
class TWatchedGen : public TALSignalGen {
 public:
  using TALSignalGen::TALSignalGen;
  std::atomic<bool> stopping{false};

 protected:
  void StopGeneration() override {
    stopping = true;
    TALSignalGen::StopGeneration();
  }
};

// Opens the latch once `begun` holds and the stopping thread has had time
// to reach its wait.
std::thread OpenWhen(Latch& latch, std::function<bool()> begun) {
  return std::thread([&latch, begun = std::move(begun)] {
    while (!begun()) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
    latch.Open();
  });
}

struct GenTeardownCase {
  const char* name;
  void (*end)(Owned<TWatchedGen>& gen);
};

class GenTeardown : public ::testing::TestWithParam<GenTeardownCase> {};

TEST_P(GenTeardown, WhileTheClockThreadIsInsideADelivery) {
  auto gen = Make<TWatchedGen>();
  gen->AudioFormat()->SetBufferSize(111);  // a tick every 10 ms
  Latch inside;
  std::atomic<bool> first{true};
  LooseAudioSink sink([&](TOWNotifyOperation& op) {
    if (dynamic_cast<TOWSuppliedBufferOperation*>(&op) && first.exchange(false)) inside.Wait();
    return 0;
  });
  ASSERT_TRUE(gen->OutputPin()->Connect(sink.pin.get()));
  gen->Loaded();
  ASSERT_TRUE(gen->SelfPaced());
  ASSERT_TRUE(inside.Reached()) << "no buffer from the clock";

  auto* watched = gen.get();
  std::thread opener = OpenWhen(inside, [watched] { return watched->stopping.load(); });
  FinishesWithin(10s, GetParam().name, [&] { GetParam().end(gen); });
  opener.join();

  // The stream ended, and no buffer followed its end.
  const auto log = sink.received.Log();
  const auto end = std::find(log.begin(), log.end(), "endstop!");
  ASSERT_NE(end, log.end()) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count(end, log.end(), "buffer!"), 0) << ::testing::PrintToString(log);
  if (gen) {
    EXPECT_FALSE(gen->Generating());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, GenTeardown,
    ::testing::Values(GenTeardownCase{"Stop", [](Owned<TWatchedGen>& gen) { gen->Stop(); }},
                      GenTeardownCase{"Destroy", [](Owned<TWatchedGen>& gen) { gen.reset(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilterTeardown, DestroyedWhileABufferPassesThrough) {
  LooseAudioSource source;
  auto amplifier = Make<TALAmplifier>();
  amplifier->SetCoefficient(0.5);
  Latch inside;
  LooseAudioSink sink([&](TOWNotifyOperation& op) {
    if (dynamic_cast<TOWSuppliedBufferOperation*>(&op)) inside.Wait();
    return 0;
  });
  ASSERT_TRUE(amplifier->InputPin()->Connect(source.pin.get()));
  ASSERT_TRUE(sink.pin->Connect(amplifier->OutputPin()));
  source.Start(Format(16, 1));

  std::thread sender([&] { source.Send(MakeAudio(16, 1, {100, 200})); });
  ASSERT_TRUE(inside.Reached());
  // Destruction cuts the input first; then it waits for the buffer inside.
  std::thread opener = OpenWhen(inside, [&] { return !source.pin->IsConnected(); });
  FinishesWithin(10s, "destroying a filter", [&] { amplifier.reset(); });
  opener.join();
  sender.join();

  auto out = sink.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(SamplesOf(*out[0]), (std::vector<int>{50, 100}));
  EXPECT_FALSE(sink.pin->IsConnected());
}

}  // namespace

// The signal generator: its settings, the waveforms it makes, who paces it
// and what reaches a linked sink.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLOWPins.h"
#include "platform/vcl/Streaming.h"
#include "signal/ALSignalGen.h"
#include "signal/SignalClasses.h"
#include "tests/support/PinHarness.h"
#include "tests/support/TestWindow.h"

namespace {

using Gen = std::unique_ptr<TALSignalGen, vcl::ComponentDeleter>;

// With no owner passed in, the unique_ptr alone is responsible for deleting the generator. It is
// not loaded yet and so does not run until a test calls Loaded.
Gen MakeGen() { return Gen(new TALSignalGen(nullptr)); }

using namespace harness;

// A generator linked to a master sink and started, ready to be pumped.
struct PumpedGen {
  Gen gen = MakeGen();
  MasterSink master;
  // The settings and the link come before Loaded, because Loaded starts the generator and the pump
  // request sent then has to find the master. With the master pacing it, buffers appear only when
  // a test pumps, not by the passing of time. EXPECT_TRUE is used since the ASSERT macros return
  // from the function, which a constructor does not allow.
  PumpedGen(unsigned bufferSize, double frequency, TALSignalType type, int amplitude = 10000,
            unsigned rate = 11025) {
    gen->AudioFormat()->SetSampleRate(rate);
    gen->AudioFormat()->SetBufferSize(bufferSize);
    gen->SetFrequency(frequency);
    gen->SetSignalType(type);
    gen->SetAmplitude(amplitude);
    EXPECT_TRUE(gen->OutputPin()->Connect(master.pin.get()));
    gen->Loaded();
  }
  // The next buffer's first channel.
  std::vector<int> Next() {
    // Compares counts around a single pump, so a pump answered twice or not at all is noticed.
    // Buffers arrive before Pump returns, which makes the last record the one just asked for.
    const auto before = master.received.Count<TOWSuppliedBufferOperation>();
    master.Pump();
    EXPECT_EQ(master.received.Count<TOWSuppliedBufferOperation>(), before + 1);
    return Channel(*master.received.Buffers<TALAudioBuffer>().back());
  }
};

// --- Settings -------------------------------------------------------------

TEST(SignalGenSettings, NewGeneratorDefaults) {
  auto gen = MakeGen();
  EXPECT_EQ(gen->SignalType(), TALSignalType::atTone);
  EXPECT_EQ(gen->Frequency(), 500.0);
  EXPECT_EQ(gen->Amplitude(), 20000);
  EXPECT_EQ(gen->Phase(), 0.0f);
  EXPECT_EQ(gen->Asymmetry(), 0.0);
  EXPECT_TRUE(gen->Enabled());
  EXPECT_EQ(gen->PumpPriority(), 0);
  EXPECT_EQ(gen->ClockSource(), TSLClockSource::csInternal);
  EXPECT_EQ(gen->AudioFormat()->BufferSize(), 1024u);
  EXPECT_EQ(gen->AudioFormat()->SampleRate(), 11025u);
  EXPECT_FALSE(gen->Generating());  // not loaded yet
}

struct ClampCase {
  const char* name;
  // Lambdas without captures convert to plain function pointers, so a table row can carry its own
  // setter and getter. The getter returns double to let integer and floating-point settings share
  // one table.
  void (*apply)(TALSignalGen&);
  double (*read)(const TALSignalGen&);
  double expected;
};

// NaN has a row of its own because comparisons such as value < 0 are false for it, so a simple
// lower bound would let it through; it has to end up as 0. Expected values are compared exactly,
// so the asymmetry limit must be this very constant and not a more precise pi.
const ClampCase kClamps[] = {
    {"AmplitudeAboveRange", [](TALSignalGen& g) { g.SetAmplitude(40000); },
     [](const TALSignalGen& g) { return double(g.Amplitude()); }, 32767},
    {"AmplitudeNegative", [](TALSignalGen& g) { g.SetAmplitude(-5); },
     [](const TALSignalGen& g) { return double(g.Amplitude()); }, 0},
    {"AmplitudeInRange", [](TALSignalGen& g) { g.SetAmplitude(1234); },
     [](const TALSignalGen& g) { return double(g.Amplitude()); }, 1234},
    {"FrequencyNegative", [](TALSignalGen& g) { g.SetFrequency(-1); },
     [](const TALSignalGen& g) { return g.Frequency(); }, 0},
    {"FrequencyNotANumber", [](TALSignalGen& g) { g.SetFrequency(std::nan("")); },
     [](const TALSignalGen& g) { return g.Frequency(); }, 0},
    {"AsymmetryAbove", [](TALSignalGen& g) { g.SetAsymmetry(10); },
     [](const TALSignalGen& g) { return g.Asymmetry(); }, 3.141592621},
    {"AsymmetryBelow", [](TALSignalGen& g) { g.SetAsymmetry(-10); },
     [](const TALSignalGen& g) { return g.Asymmetry(); }, -3.141592621},
    {"AsymmetryInRange", [](TALSignalGen& g) { g.SetAsymmetry(1.5); },
     [](const TALSignalGen& g) { return g.Asymmetry(); }, 1.5},
};

class SignalGenClamps : public ::testing::TestWithParam<ClampCase> {};

TEST_P(SignalGenClamps, StoresTheClampedValue) {
  auto gen = MakeGen();
  GetParam().apply(*gen);
  EXPECT_EQ(GetParam().read(*gen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SignalGenClamps, ::testing::ValuesIn(kClamps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalGenSettings, FrequencyPinFollowsFrequencyAndSetsIt) {
  auto gen = MakeGen();
  EXPECT_EQ(gen->FrequencyPin()->Value(), 500.0f);
  gen->SetFrequency(440);
  EXPECT_EQ(gen->FrequencyPin()->Value(), 440.0f);

  // A peer in the same group hands its value over.
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  // The knob starts at 440, the value the generator already has, so linking changes nothing
  // whichever side hands its value over. Only the later 1000 can account for the new frequency.
  TOWFloatIntStatePin knob(nullptr, lock, nullptr, 440.0f);
  ASSERT_TRUE(knob.Connect(gen->FrequencyPin()));
  knob.SetValue(1000.0f);
  EXPECT_EQ(gen->Frequency(), 1000.0);
}

TEST(SignalGenSettings, RefusedWriteSectionChangesNothing) {
  auto gen = MakeGen();
  // Another thread holds a stop section: setters from this thread are dropped.
  std::promise<void> stopping, release;
  auto released = release.get_future().share();
  // The generator's lock is reached through one of its pins.
  auto lock = gen->OutputPin()->OwnerLock();
  std::thread stopper([&] {
    auto stop = lock->StopLock();
    stopping.set_value();
    released.wait();
  });
  stopping.get_future().wait();
  // These calls return while the section is still held, as release is set only after them. A
  // setter that waited for the lock instead of giving up would therefore hang the test.
  gen->SetAmplitude(1);
  gen->SetFrequency(1);
  gen->SetSignalType(TALSignalType::atSquare);
  release.set_value();
  stopper.join();
  EXPECT_EQ(gen->Amplitude(), 20000);
  EXPECT_EQ(gen->Frequency(), 500.0);
  EXPECT_EQ(gen->SignalType(), TALSignalType::atTone);
}

// --- Clock interval ---------------------------------------------------------

struct IntervalCase {
  unsigned rate, bufferSize;
  std::int64_t interval;
};

TEST(SignalGenClock, IntervalIsBufferDurationInHundredNanoseconds) {
  // The interval is bufferSize * 10000000 / rate, rounded to the nearest unit: 2000 frames at
  // 11025 last 1814058.96 and give 1814059, while 111 frames last 100680.27 and give 100680. A
  // rate of 0 must give 0 rather than a division by zero.
  const IntervalCase cases[] = {
      {11025, 111, 100680}, {11025, 2000, 1814059}, {44100, 441, 100000}, {48000, 480, 100000},
      {11025, 1024, 928798},
      {0, 1024, 0},  // no sample rate: nothing to pace
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TALCommonGen::ClockIntervalFor(c.rate, c.bufferSize), c.interval)
        << c.rate << "/" << c.bufferSize;
  }
}

// --- Pacing ------------------------------------------------------------------

TEST(SignalGenPacing, SelfPacedByItsClockWhenNoMasterTakesOver) {
  auto gen = MakeGen();
  LooseAudioSink sink;
  ASSERT_TRUE(gen->OutputPin()->Connect(sink.pin.get()));
  // 111 frames last about 10 ms, so the 300 ms sleep below leaves time for roughly 30 buffers; the
  // bounds of 10 and 60 lie well to either side.
  gen->AudioFormat()->SetBufferSize(111);
  gen->Loaded();
  EXPECT_TRUE(gen->Generating());
  EXPECT_TRUE(gen->SelfPaced());
  EXPECT_EQ(gen->ClockInterval(), 100680);
  EXPECT_EQ(sink.received.Count<TOWStartWaveOperation>(), 1);
  // The start of pumping is announced only when a master has taken over; the test with a master
  // gets exactly one such operation.
  EXPECT_EQ(sink.received.Count<TOWStartPumpOperation>(), 0);

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The count is taken right after disabling, and the later sleep of 50 ms spans about five clock
  // periods. An unchanged count shows that no tick is still under way once SetEnabled has
  // returned, so the records can then be read from this thread.
  gen->SetEnabled(false);
  const auto produced = sink.received.Count<TOWSuppliedBufferOperation>();
  // About 99 buffers a second; generous bounds for a loaded machine.
  EXPECT_GE(produced, 10);
  EXPECT_LE(produced, 60);
  EXPECT_EQ(sink.received.Count<TOWEndStopOperation>(), 1);
  EXPECT_EQ(gen->ClockInterval(), 0);  // the clock is gone
  EXPECT_FALSE(gen->EnablePin()->Value());

  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sink.received.Count<TOWSuppliedBufferOperation>(), produced);
  for (auto* b : sink.received.Buffers<TALAudioBuffer>()) {
    EXPECT_EQ(b->FrameCount(), 111u);
    EXPECT_EQ(b->Channels(), 2u);
    EXPECT_EQ(b->SampleRate(), 11025u);
  }
}

TEST(SignalGenPacing, MasterTakesTheRequestAndPumps) {
  auto gen = MakeGen();
  MasterSink master(/*pumpOnStart=*/true);
  ASSERT_TRUE(gen->OutputPin()->Connect(master.pin.get()));
  gen->AudioFormat()->SetBufferSize(2000);
  gen->Loaded();
  EXPECT_FALSE(gen->SelfPaced());
  // The generator remembers the master by the address of its owning component, the same address
  // the master's pump operations carry.
  EXPECT_EQ(gen->MasterPump(), &master.owner);
  EXPECT_EQ(gen->ClockInterval(), 0);  // no clock of its own
  EXPECT_EQ(master.received.Count<TOWPumpRequestOperation>(), 2);       // the start sequence, then the start itself
  // The rate is an integer quotient turned into a float: 11025 / 2000 is 5.5125 but arrives as 5.
  EXPECT_EQ(master.lastRate.load(), 5.0f);    // 11025 div 2000
  EXPECT_EQ(master.received.Count<TOWStartPumpOperation>(), 1);
  EXPECT_EQ(master.received.Count<TOWSuppliedBufferOperation>(), 1);  // the pump on start was answered
  for (int i = 0; i < 3; ++i) master.Pump();
  // One buffer answered the pump on start and three more answer the loop, which makes four. After
  // Stop the same count has to stand in spite of another pump.
  EXPECT_EQ(master.received.Count<TOWSuppliedBufferOperation>(), 4);
  EXPECT_EQ(master.received.Buffers<TALAudioBuffer>().back()->FrameCount(), 2000u);

  gen->Stop();
  EXPECT_EQ(master.received.Count<TOWEndStopOperation>(), 1);
  master.Pump();
  EXPECT_EQ(master.received.Count<TOWSuppliedBufferOperation>(), 4);  // stopped: nothing more
}

// The samples a master pumping `count` buffers hears, one buffer asked for
// per buffer arrived, with or without a sink linked before it that throws on
// every buffer.
std::vector<int> PumpedThroughAThrowingSink(bool withThrower, int count) {
  auto gen = MakeGen();
  gen->AudioFormat()->SetBufferSize(64);
  // Throws on supplied buffers only, so starts and pump requests still pass normally. The
  // operation is recorded even though the handler throws, which is why the buffers this sink was
  // offered can be counted at the end.
  LooseAudioSink thrower([](TOWNotifyOperation& op) -> int {
    if (dynamic_cast<TOWSuppliedBufferOperation*>(&op)) throw std::runtime_error("no room");
    return 0;
  });
  MasterSink master(/*pumpOnStart=*/true, /*priority=*/5, /*pumpOnBuffer=*/true);
  // The pump on start already asks for the first buffer, so one fewer is left to ask for: for 20
  // buffers, 1 at the start and 19 on arrivals.
  master.pumpsLeft = count - 1;
  if (withThrower) {
    EXPECT_TRUE(gen->OutputPin()->Connect(thrower.pin.get()));
  }
  EXPECT_TRUE(gen->OutputPin()->Connect(master.pin.get()));
  // The whole exchange takes place inside this call: the start brings a pump, the pump a buffer,
  // and the buffer the next pump. The records are therefore complete when it returns, with no
  // waiting needed.
  gen->Loaded();
  EXPECT_EQ(gen->MasterPump(), &master.owner);
  std::vector<int> heard;
  for (auto* buffer : master.received.Buffers<TALAudioBuffer>()) {
    const auto samples = Channel(*buffer);
    heard.insert(heard.end(), samples.begin(), samples.end());
  }
  if (withThrower) {
    EXPECT_EQ(thrower.received.Count<TOWSuppliedBufferOperation>(), count);
  }
  gen->Stop();
  return heard;
}

TEST(SignalGenPacing, ASinkThatThrowsLeavesNoGapForTheMaster) {
  // Every buffer the master asks for reaches it: a lost one would stop the
  // pumping, as the master asks again only when one arrives.
  const std::vector<int> heard = PumpedThroughAThrowingSink(true, 20);
  EXPECT_EQ(heard.size(), 20u * 64u);
  // The number of samples shows that no buffer was lost. Comparing with a run without the throwing
  // sink also shows that the waveform neither skipped nor repeated a part because of the
  // exception.
  EXPECT_EQ(heard, PumpedThroughAThrowingSink(false, 20));
}

TEST(SignalGenPacing, RepeatedPumpIdentifierIsAnsweredOnce) {
  PumpedGen p(64, 500, TALSignalType::atTone);
  // Sending the same object twice repeats its identifier, whereas Pump makes a new one. The
  // generator compares a pump with the last one seen and ignores a repeat, so one request arriving
  // twice does not advance the waveform twice.
  auto op = MakePtr<TOWMasterPumpOperation>(&p.master.owner);
  p.master.pin->Notify(*op);
  p.master.pin->Notify(*op);
  EXPECT_EQ(p.master.received.Count<TOWSuppliedBufferOperation>(), 1);
  p.master.Pump();  // a new identifier
  EXPECT_EQ(p.master.received.Count<TOWSuppliedBufferOperation>(), 2);

  // Someone else's pump is not answered, and it counts as the last one seen.
  MasterSink stranger;
  // Names another component as the pump while travelling over the linked master's pin, so it is
  // the named pump that decides and not the pin it came through.
  auto foreign = MakePtr<TOWMasterPumpOperation>(&stranger.owner);
  p.master.pin->Notify(*foreign);
  EXPECT_EQ(p.master.received.Count<TOWSuppliedBufferOperation>(), 2);

  // After a restart the first pump is answered even with a known identifier.
  auto last = MakePtr<TOWMasterPumpOperation>(&p.master.owner);
  p.master.pin->Notify(*last);
  EXPECT_EQ(p.master.received.Count<TOWSuppliedBufferOperation>(), 3);
  p.gen->Stop();
  // Starting again forgets the last identifier, so the known pump brings buffer 4. That pump is
  // then remembered in turn, and the repeat after it leaves the count at 4.
  p.gen->Start();
  p.master.pin->Notify(*last);
  EXPECT_EQ(p.master.received.Count<TOWSuppliedBufferOperation>(), 4);
  p.master.pin->Notify(*last);
  EXPECT_EQ(p.master.received.Count<TOWSuppliedBufferOperation>(), 4);
}

TEST(SignalGenPacing, ExternalClockTicksProduceBuffers) {
  auto gen = MakeGen();
  LooseAudioSink sink;
  ASSERT_TRUE(gen->OutputPin()->Connect(sink.pin.get()));
  std::vector<bool> needed;
  auto lock = std::make_shared<TOWLock>();
  // The clock has its own lock and is declared after the vector its handler fills, so it is
  // destroyed before that vector.
  TOWClockSourcePin clock(nullptr, lock,
                          [&](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
                            if (auto* n = dynamic_cast<TOWClockNeededOperation*>(&op)) {
                              needed.push_back(n->Needed());
                            }
                            return 0;
                          });
  ASSERT_TRUE(clock.Connect(gen->ClockPin()));
  // Whatever linking delivers is answered too; only what follows counts here.
  needed.clear();
  // Chosen before Loaded, so the generator never starts a clock of its own. SelfPaced is still
  // true with an interval of 0: it says that no master paces the generator, not that an internal
  // clock is running.
  gen->SetClockSource(TSLClockSource::csExternal);
  gen->Loaded();
  EXPECT_TRUE(gen->SelfPaced());
  EXPECT_EQ(gen->ClockInterval(), 0);
  for (int i = 0; i < 3; ++i) clock.Notify(MakePtr<TOWClockOperation>());
  EXPECT_EQ(sink.received.Count<TOWSuppliedBufferOperation>(), 3);
  EXPECT_TRUE(needed.empty());  // ticks are not answered

  // Anything but a tick is answered with whether the generator is enabled.
  clock.Notify(MakePtr<TOWStartOperation>());
  gen->Stop();
  clock.Notify(MakePtr<TOWStartOperation>());
  EXPECT_EQ(needed, (std::vector<bool>{true, false}));
  clock.Notify(MakePtr<TOWClockOperation>());
  // A tick arriving after Stop makes no buffer, so the count stays at the three from before. An
  // external clock may go on ticking without restarting the stream.
  EXPECT_EQ(sink.received.Count<TOWSuppliedBufferOperation>(), 3);
}

TEST(SignalGenPacing, DisabledGeneratorAnswersQueryWithIgnore) {
  auto gen = MakeGen();
  LooseAudioSink sink;
  ASSERT_TRUE(gen->OutputPin()->Connect(sink.pin.get()));
  // The generator has not been loaded and so is not running, yet it sends no ignore. The answer
  // depends on whether it is enabled, not on whether it is producing at the moment.
  sink.pin->Notify(MakePtr<TOWQueryStreamOperation>());
  EXPECT_EQ(sink.received.Count<TOWIgnoreStreamOperation>(), 0);
  gen->SetEnabled(false);
  sink.pin->Notify(MakePtr<TOWQueryStreamOperation>());
  EXPECT_EQ(sink.received.Count<TOWIgnoreStreamOperation>(), 1);
}

TEST(SignalGenPacing, StopFromSinkEndsTheStream) {
  PumpedGen p(32, 500, TALSignalType::atTone);
  p.Next();
  // The stop travels up from the sink and ends the stream as a call to Stop would, with one end
  // operation sent back down. The pump that follows finds nothing running, so the buffer from Next
  // stays the only one.
  p.master.pin->Notify(MakePtr<TOWStopOperation>());
  EXPECT_FALSE(p.gen->Generating());
  EXPECT_EQ(p.master.received.Count<TOWEndStopOperation>(), 1);
  p.master.Pump();
  EXPECT_EQ(p.master.received.Count<TOWSuppliedBufferOperation>(), 1);
}

TEST(SignalGenPacing, EnabledTrueWhileRunningChangesNothing) {
  PumpedGen p(32, 500, TALSignalType::atTone);
  // The requests from the start are counted first, so that only new ones matter. Setting the same
  // value must not restart the stream, as that would send a second start to the sink.
  const int requests = p.master.received.Count<TOWPumpRequestOperation>();
  p.gen->SetEnabled(true);
  EXPECT_EQ(p.master.received.Count<TOWPumpRequestOperation>(), requests);
  EXPECT_EQ(p.master.received.Count<TOWStartWaveOperation>(), 1);
}

// --- Waveforms ---------------------------------------------------------------

TEST(SignalGenWaves, ToneJoinsAcrossBuffers) {
  const double rate = 11025, freq = 1000, amp = 10000;
  PumpedGen p(300, freq, TALSignalType::atTone, int(amp));
  std::vector<int> all;
  for (int i = 0; i < 3; ++i) {
    const auto b = p.Next();
    all.insert(all.end(), b.begin(), b.end());
  }
  const double r = freq / rate;
  int worst = 0;
  for (std::size_t n = 0; n < all.size(); ++n) {
    // n runs on over all three buffers, 0 to 899, so the expected curve knows nothing of the
    // joins. A phase that jumped or was reset at sample 300 or 600 would miss it by far more than
    // the tolerance.
    const double expected = std::trunc(amp * std::cos(2 * M_PI * r * double(n)));
    worst = std::max(worst, int(std::fabs(all[n] - expected)));
  }
  // The running phase is carried in single precision.
  EXPECT_LE(worst, 2);
}

TEST(SignalGenWaves, TriangleWithoutAsymmetryStartsAtTheTop) {
  PumpedGen p(200, 551.25, TALSignalType::atTriangle, 8000);  // 20 samples a period
  const auto b = p.Next();
  // With 20 samples a period, index 5 is a quarter of the way and crosses zero, index 10 is the
  // bottom, and index 20 is the top again.
  EXPECT_NEAR(b[0], 8000, 1);
  EXPECT_NEAR(b[10], -8000, 1);
  EXPECT_NEAR(b[5], 0, 1);
  EXPECT_NEAR(b[20], 8000, 1);
  for (int v : b) EXPECT_LE(std::abs(v), 8000);
}

TEST(SignalGenWaves, SquareHasTwoLevelsWithEqualHalves) {
  for (int amp : {1, 1000, 32760}) {
    PumpedGen p(500, 1000, TALSignalType::atSquare, amp);
    // A period is 11.025 samples, so the edges fall between samples and shift from one period to
    // the next. Sample 5 is at turn 0.454 and still high, sample 6 at 0.544 and already low.
    const double r = 1000.0 / 11025;
    std::vector<int> all;
    for (int i = 0; i < 2; ++i) {
      const auto b = p.Next();
      all.insert(all.end(), b.begin(), b.end());
    }
    for (std::size_t n = 0; n < all.size(); ++n) {
      ASSERT_TRUE(all[n] == amp || all[n] == -amp) << "amp " << amp << " at " << n;
      const double turn = std::fmod(double(n) * r, 1.0);
      // Away from the edges the level follows the half of the period.
      if (std::fabs(turn - 0.5) > 0.01 && turn > 0.01 && turn < 0.99) {
        EXPECT_EQ(all[n], turn < 0.5 ? amp : -amp) << "amp " << amp << " at " << n;
      }
    }
  }
}

TEST(SignalGenWaves, SawToothRampsEndExactlyOnThePeak) {
  // 110.25 Hz at 11025 samples a second: 100 samples a period, no drift.
  for (int sign : {+1, -1}) {
    PumpedGen p(250, 110.25, sign > 0 ? TALSignalType::atSawToothUp : TALSignalType::atSawToothDown,
                1000);
    const auto first = p.Next();
    EXPECT_EQ(p.gen->PeriodSamples(), 100);
    // The running phase tells how far into a ramp the buffer ended. A ramp takes 101 samples, so
    // 250 samples are two ramps plus 48, and 48 of 100 steps give this value. The constant is the
    // generator's shortened pi, not M_PI.
    EXPECT_NEAR(p.gen->RunPhase(), 2 * 3.141592621 * 48 / 100, 1e-5);
    std::vector<int> all(first);
    for (int i = 0; i < 3; ++i) {
      const auto b = p.Next();
      all.insert(all.end(), b.begin(), b.end());
    }
    // Periods of 101 samples from -A to +A in steps of 20, carried on
    // across buffers.
    for (std::size_t n = 0; n < all.size(); ++n) {
      // Both ends of the ramp are included, hence 101 samples for 100 steps: n = 0 gives -1000, n
      // = 100 gives -1000 + 2000 = 1000, and n = 101 starts again at -1000. The sign mirrors this
      // for the falling form.
      const int expected = sign * (-1000 + 20 * int(n % 101));
      ASSERT_EQ(all[n], expected) << "at " << n << " sign " << sign;
    }
  }
}

struct SilenceCase {
  const char* name;
  TALSignalType type;
  double frequency;
  int amplitude;
};

class SignalGenSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(SignalGenSilence, GivesSilentBuffersOfTheNormalSize) {
  const auto& c = GetParam();
  PumpedGen p(333, c.frequency, c.type, c.amplitude);
  for (int i = 0; i < 3; ++i) {
    // Silence still has to be delivered: each pump gets a full buffer of 333 zeros, so a master
    // that waits for a buffer before it asks again does not stall.
    const auto b = p.Next();
    ASSERT_EQ(b.size(), 333u);
    for (int v : b) ASSERT_EQ(v, 0) << c.name;
  }
}

// Half of 11025 is 5512.5, so 6000 Hz lies above the limit for tone, triangle and square. At 0 Hz
// a cosine would stand still at its peak, a constant 10000; silence is expected instead. For the
// last row, 11025 / 30000 is 0.37 samples, which rounds to a period of 0.
const SilenceCase kSilences[] = {
    {"ToneAboveHalfRate", TALSignalType::atTone, 6000, 10000},
    {"TriangleAboveHalfRate", TALSignalType::atTriangle, 6000, 10000},
    {"SquareAboveHalfRate", TALSignalType::atSquare, 6000, 10000},
    {"ToneAtZeroAmplitude", TALSignalType::atTone, 500, 0},
    {"SquareAtZeroAmplitude", TALSignalType::atSquare, 500, 0},
    {"ToneAtZeroHertz", TALSignalType::atTone, 0, 10000},
    {"TriangleAtZeroHertz", TALSignalType::atTriangle, 0, 10000},
    {"SquareAtZeroHertz", TALSignalType::atSquare, 0, 10000},
    {"SawUpAtZeroHertz", TALSignalType::atSawToothUp, 0, 10000},
    {"SawDownAtZeroHertz", TALSignalType::atSawToothDown, 0, 10000},
    // Above twice the sample rate a period rounds to no samples at all.
    {"SawUpWithoutAPeriod", TALSignalType::atSawToothUp, 30000, 10000},
};

INSTANTIATE_TEST_SUITE_P(Table, SignalGenSilence, ::testing::ValuesIn(kSilences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalGenWaves, SawToothStaysInsideTheBlockForAnyPeriod) {
  // Short periods with drift, tiny buffers, and a period far longer than
  // any buffer: every buffer is whole and every sample within the ramp.
  struct Case {
    double frequency;
    unsigned bufferSize;
  };
  // The cases reach both extremes: 8000 Hz has a period of 1.4 samples, while 1e-6 Hz has one of
  // about 11 thousand million, more than a 32-bit integer holds. The check for at least 1 below
  // would catch a period that became zero or negative.
  const Case cases[] = {{8000, 7}, {4000, 1}, {3000, 3}, {1234.5, 50}, {1e-6, 64}, {0.5, 1000}};
  for (const auto& c : cases) {
    PumpedGen p(c.bufferSize, c.frequency, TALSignalType::atSawToothUp, 1000);
    for (int i = 0; i < 40; ++i) {
      const auto b = p.Next();
      ASSERT_EQ(b.size(), c.bufferSize);
    }
    EXPECT_GE(p.gen->PeriodSamples(), 1) << c.frequency;
  }
}

TEST(SignalGenWaves, SwitchingTypeKeepsTheRunningPhase) {
  PumpedGen p(100, 1000, TALSignalType::atTone);
  p.Next();
  // 100 samples at 1000 Hz are 9.07 turns, so the phase stops away from zero. After a whole number
  // of turns, a phase that was wrongly reset could not be told from one that was kept.
  const float phase = p.gen->RunPhase();
  EXPECT_NE(phase, 0.0f);
  p.gen->SetSignalType(TALSignalType::atTriangle);
  EXPECT_EQ(p.gen->RunPhase(), phase);
  // A restart begins again at Phase.
  p.gen->Stop();
  p.gen->Start();
  EXPECT_EQ(p.gen->RunPhase(), 0.0f);
  // Setting Phase on a running generator moves the running phase at once, without waiting for a
  // restart.
  p.gen->SetPhase(1.0f);
  EXPECT_EQ(p.gen->RunPhase(), 1.0f);
}

TEST(SignalGenWaves, BufferSizeChangeWhileRunningAppliesToTheNextBuffer) {
  PumpedGen p(100, 500, TALSignalType::atSawToothUp);
  EXPECT_EQ(p.Next().size(), 100u);
  p.gen->AudioFormat()->SetBufferSize(37);
  EXPECT_EQ(p.Next().size(), 37u);
  // The size first shrinks and then grows past its first value. Growing is the harder case, since
  // working storage still sized for 100 or 37 samples would be overrun; the amplitude check also
  // looks for stray values in the longer buffer.
  p.gen->AudioFormat()->SetBufferSize(500);
  const auto b = p.Next();
  ASSERT_EQ(b.size(), 500u);
  for (int v : b) ASSERT_LE(std::abs(v), 10000);
}

// --- Channel fan-out ------------------------------------------------------

TEST(SignalGenChannels, EveryChannelCarriesTheBlockAtTheBufferWidth) {
  // The 16-bit block, from a 16-bit run.
  PumpedGen ref(128, 700, TALSignalType::atTone, 30000);
  const auto block = ref.Next();

  // 20 bits is a sample width without a container of its own, so the checks go by ContainerBits.
  // It has to land in one of the widths handled below, or the default branch fails the test.
  for (unsigned bits : {8u, 16u, 20u, 24u, 32u}) {
    Gen gen = MakeGen();
    MasterSink master;
    gen->AudioFormat()->SetBufferSize(128);
    gen->AudioFormat()->SetChannels(3);
    gen->AudioFormat()->SetBits(bits);
    gen->SetFrequency(700);
    gen->SetAmplitude(30000);
    ASSERT_TRUE(gen->OutputPin()->Connect(master.pin.get()));
    gen->Loaded();
    master.Pump();
    ASSERT_EQ(master.received.Count<TOWSuppliedBufferOperation>(), 1);
    const TALAudioBuffer& b = *master.received.Buffers<TALAudioBuffer>()[0];
    ASSERT_EQ(b.Channels(), 3u);
    ASSERT_EQ(b.FrameCount(), 128u);
    for (std::size_t f = 0; f < 128; ++f) {
      const double v = block[f];
      for (unsigned c = 0; c < 3; ++c) {
        const std::int32_t s = b.GetSample(f, c);
        switch (b.ContainerBits()) {
          case 8:
            // 8-bit samples are unsigned with silence at 128: a value of 30000 becomes 128 +
            // 117.2, about 245. The tolerance leaves the way of rounding open.
            ASSERT_NEAR(s, 128 + v / 256, 1.5) << f;
            break;
          case 16:
            ASSERT_EQ(s, block[f]) << f;
            break;
          case 24: {
            // The 24-bit value comes without its sign extended into the upper byte, so bit 23 is
            // tested by hand: 0xFFFFFF is 16777215, and taking away 16777216 leaves -1.
            const std::int32_t signedS = (s & 0x800000) ? s - 0x1000000 : s;
            // Scales by the ratio of the largest values and not by a shift of 8 bits, so 32767
            // maps exactly to the 24-bit peak of 8388607; a shift would stop at 8388352. The
            // 32-bit case follows the same rule.
            ASSERT_EQ(signedS, std::int32_t(std::trunc(v * 8388607 / 32767))) << f;
            break;
          }
          case 32:
            ASSERT_EQ(s, std::int32_t(std::trunc(v * 2147483647.0 / 32767))) << f;
            break;
          default:
            FAIL() << b.ContainerBits();
        }
      }
    }
  }
}

// --- Descriptions --------------------------------------------------------------

TEST(SignalGenDescription, StoredSettingsAreReadAndWrittenBack) {
  vcl::ClassRegistry classes;
  RegisterSignalClasses(classes);
  std::unique_ptr<TTestWindow, vcl::ComponentDeleter> window(new TTestWindow(nullptr));
  // No Loaded call follows in this test, yet the generator is running afterwards: the reader
  // itself finishes loading once the stored settings are in place.
  vcl::ReadComponentText(
      "object Window1: TTestWindow\n"
      "  object ALSignalGen1: TALSignalGen\n"
      "    PumpPriority = 0\n"
      "    ClockSource = csInternal\n"
      "    AudioFormat.BufferSize = 2000\n"
      "    SignalType = atSquare\n"
      "    Phase = 0.5\n"
      "    Amplitude = 10000\n"
      "    Frequency = 500.000000000000000000\n"
      "    Asymmetry = 0.25\n"
      "  end\n"
      "end\n",
      *window, classes);
  auto* gen = dynamic_cast<TALSignalGen*>(window->FindComponent("ALSignalGen1"));
  ASSERT_NE(gen, nullptr);
  EXPECT_EQ(gen->AudioFormat()->BufferSize(), 2000u);
  EXPECT_EQ(gen->SignalType(), TALSignalType::atSquare);
  EXPECT_EQ(gen->Phase(), 0.5f);
  EXPECT_EQ(gen->Amplitude(), 10000);
  EXPECT_EQ(gen->Frequency(), 500.0);
  EXPECT_EQ(gen->Asymmetry(), 0.25);
  // Enabled by default: running from the moment it was loaded, on its own clock.
  EXPECT_TRUE(gen->Generating());
  EXPECT_TRUE(gen->SelfPaced());
  // 2000 frames at the default rate of 11025, which the text does not mention, give the same
  // interval as in the clock table. The stored buffer size was thus in effect before the clock was
  // set up.
  EXPECT_EQ(gen->ClockInterval(), 1814059);

  const std::string written = vcl::WriteComponentText(*window);
  // csInternal is the default and is written all the same, whereas the default pump priority and
  // the enabled state are left out.
  EXPECT_NE(written.find("ClockSource = csInternal"), std::string::npos) << written;
  EXPECT_NE(written.find("Amplitude = 10000"), std::string::npos) << written;
  EXPECT_NE(written.find("AudioFormat.BufferSize = 2000"), std::string::npos) << written;
  EXPECT_EQ(written.find("PumpPriority"), std::string::npos) << written;  // the default
  EXPECT_EQ(written.find("Enabled"), std::string::npos) << written;
}

TEST(SignalGenDescription, DisabledGeneratorStaysStoppedAfterLoading) {
  vcl::ClassRegistry classes;
  RegisterSignalClasses(classes);
  std::unique_ptr<TTestWindow, vcl::ComponentDeleter> window(new TTestWindow(nullptr));
  vcl::ReadComponentText(
      "object Window1: TTestWindow\n"
      "  object ALSignalGen1: TALSignalGen\n"
      "    Enabled = False\n"
      "    ClockSource = csExternal\n"
      "  end\n"
      "end\n",
      *window, classes);
  auto* gen = dynamic_cast<TALSignalGen*>(window->FindComponent("ALSignalGen1"));
  ASSERT_NE(gen, nullptr);
  EXPECT_FALSE(gen->Enabled());
  // Enabled = False has to be known before loading ends, since that is when an enabled generator
  // starts. The external clock setting is kept although nothing runs.
  EXPECT_FALSE(gen->Generating());
  EXPECT_EQ(gen->ClockSource(), TSLClockSource::csExternal);
}

}  // namespace

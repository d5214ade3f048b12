// The filter base, seen through a plain TALCommonFilter (which passes
// samples through) and the amplifier: what it forwards in each direction,
// how it stamps buffers, and that the sender's samples stay as they were.

#include <gtest/gtest.h>

#include <thread>

#include "signal/ALAmplifier.h"
#include "signal/ALCommonFilter.h"
#include "tests/support/PinHarness.h"

using namespace harness;

namespace {

// Links source, filter and sink in a row, so a test acts at one end and reads what was recorded at
// the other. gtest builds a new fixture for each test, so stream time and records start fresh.
// Members are destroyed in reverse order: the sink goes first, the source last.
struct FilterTest : ::testing::Test {
  LooseAudioSource source;
  Owned<TALCommonFilter> filter = Make<TALCommonFilter>();
  LooseAudioSink sink;

  void SetUp() override {
    ASSERT_TRUE(source.pin->Connect(filter->InputPin()));
    ASSERT_TRUE(filter->OutputPin()->Connect(sink.pin.get()));
  }
};

TEST_F(FilterTest, StartStopAndPumpRequestsGoDownstream) {
  source.pin->Notify(MakePtr<TOWStartWaveOperation>(Format(16, 1)));
  // Kept in a variable because the sink's record is later compared with this address; a filter
  // that forwarded a copy would pass the count check but fail that one.
  auto request = MakePtr<TOWPumpRequestOperation>(nullptr, TOWPumpRequestOperation::kSelfPaced,
                                                  1, 10.0f);
  source.pin->Notify(request);
  source.pin->Notify(MakePtr<TOWFlushStreamOperation>());
  source.pin->SendEndStop();

  EXPECT_EQ(sink.received.Count<TOWStartWaveOperation>(), 1);
  ASSERT_EQ(sink.received.Count<TOWPumpRequestOperation>(), 1);
  // The very request object reaches the sink, so a master behind the
  // filter can write itself into it.
  EXPECT_EQ(sink.received.Of<TOWPumpRequestOperation>()[0], request.Get());
  EXPECT_EQ(sink.received.Count<TOWFlushStreamOperation>(), 1);
  EXPECT_EQ(sink.received.Count<TOWEndStopOperation>(), 1);
}

TEST_F(FilterTest, AMasterWritesIntoThePumpRequestThroughTheFilter) {
  vcl::TComponent* master = filter.get();  // any component will do as the named pump
  // The handler gets the operation by reference and changes it in place. The sender still holds
  // the same object, so it can read the answer as soon as Notify returns, which works only because
  // delivery happens inside that call.
  sink.pin->SetHandler([&](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
    if (auto* request = dynamic_cast<TOWPumpRequestOperation*>(&op)) {
      request->Pump = master;
      request->Kind = TOWPumpRequestOperation::kTakenByMaster;
    }
    return 0;
  });
  auto request = MakePtr<TOWPumpRequestOperation>(nullptr, TOWPumpRequestOperation::kSelfPaced,
                                                  1, 10.0f);
  source.pin->Notify(request);
  EXPECT_EQ(request->Pump, master);
  EXPECT_EQ(request->Kind, TOWPumpRequestOperation::kTakenByMaster);
}

TEST_F(FilterTest, OperationsFromTheSinksGoUpToTheSource) {
  // The pointer is only carried and compared here, so the filter itself can stand for the pump.
  vcl::TComponent* pump = filter.get();
  sink.pin->SendMasterPump(pump);
  sink.pin->Notify(MakePtr<TOWQueryStreamOperation>());

  ASSERT_EQ(source.upstream.Count<TOWMasterPumpOperation>(), 1);
  EXPECT_EQ(source.upstream.Of<TOWMasterPumpOperation>()[0]->Pump(), pump);
  EXPECT_EQ(source.upstream.Count<TOWQueryStreamOperation>(), 1);
  // Nothing came back down.
  EXPECT_EQ(sink.received.Size(), 0u);
}

// With a source linked, the same query goes up and the sink sees nothing of it. With the input
// unlinked there is nowhere up to go, so the query turns round and comes back to the very sink
// that sent it.
TEST_F(FilterTest, WithoutASourceAnOperationFromASinkIsHandledAsInput) {
  filter->InputPin()->Disconnect();
  sink.received.Clear();  // the stop that unlinking sent
  sink.pin->Notify(MakePtr<TOWQueryStreamOperation>());
  // Handled as if it had arrived at the input: passed on to the sinks.
  EXPECT_EQ(sink.received.Count<TOWQueryStreamOperation>(), 1);
}

TEST_F(FilterTest, UnstampedBuffersAreStampedFromTheStreamStart) {
  source.pin->Notify(MakePtr<TOWStartWaveOperation>(Format(16, 1, 11025)));
  auto first = MakeAudio(16, 1, std::vector<int>(1102, 0), 11025);
  auto second = MakeAudio(16, 1, std::vector<int>(1102, 0), 11025);
  source.pin->SendBuffer(ISLGenericBuffer(first));
  source.pin->SendBuffer(ISLGenericBuffer(second));

  auto out = sink.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), 2u);
  // 1102 frames at 11025 per second: 999546 units of 100 ns.
  EXPECT_EQ(out[0]->TimeStamp(), (TMLTimeStamp{true, 0, 999546}));
  // The second stamp starts where the first ends, and its end is twice 999546. The exact time of
  // 2204 frames is 1999092.97 units, so rounding a running total to the nearest unit would give
  // 1999093 and fail here.
  EXPECT_EQ(out[1]->TimeStamp(), (TMLTimeStamp{true, 999546, 1999092}));
  EXPECT_EQ(filter->StreamTime(), 1999092);

  // A new start begins at 0 again.
  source.pin->Notify(MakePtr<TOWStartWaveOperation>(Format(16, 1, 11025)));
  EXPECT_EQ(filter->StreamTime(), 0);
}

TEST_F(FilterTest, AStampedBufferKeepsItsStampAndSetsTheStreamTime) {
  auto buffer = MakeAudio(16, 1, {1, 2, 3});
  // The stamp runs from 500 to 700 whatever three frames would last. The filter takes over its
  // end, 700, as the stream time instead of adding a computed duration to 0.
  buffer->SetTimeStamp(TMLTimeStamp{true, 500, 700});
  source.pin->SendBuffer(ISLGenericBuffer(buffer));
  auto out = sink.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->TimeStamp(), (TMLTimeStamp{true, 500, 700}));
  EXPECT_EQ(filter->StreamTime(), 700);

  source.pin->SendStop();
  // A stop puts the stream time back to 0, just as a new start does.
  EXPECT_EQ(filter->StreamTime(), 0);
}

TEST_F(FilterTest, ABufferWithoutSampleRateAddsNoTime) {
  // The last argument is a sample rate of 0, which cannot serve as a divisor for the duration. The
  // buffer still goes through and gets a valid stamp, but an empty one from 0 to 0.
  auto buffer = MakeAudio(16, 1, {1, 2, 3}, 0);
  source.pin->SendBuffer(ISLGenericBuffer(buffer));
  auto out = sink.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->TimeStamp(), (TMLTimeStamp{true, 0, 0}));
}

TEST_F(FilterTest, ThePlainFilterPassesTheSamplesWithoutACopy) {
  auto buffer = MakeAudio(16, 2, {1, -2, 3, -4});
  source.pin->SendBuffer(ISLGenericBuffer(buffer));
  auto out = sink.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(SamplesOf(*out[0]), (std::vector<int>{1, -2, 3, -4}));
  // Equal values alone would also be true of a copy; sharing the block shows that none was made.
  EXPECT_TRUE(out[0]->SharesBlockWith(*buffer));
  // The filter keeps nothing: once the sink lets go, the samples are the
  // sender's alone again.
  EXPECT_EQ(buffer->RefCount(), 1);
  sink.received.Clear();
  EXPECT_EQ(buffer->Block()->TransportCount(), 1);
}

// A filter that counts the buffers it is asked to filter.
class TCountingFilter : public TALCommonFilter {
 public:
  using TALCommonFilter::TALCommonFilter;
  int filtered = 0;

 protected:
  // Leaves both buffers untouched and only counts, so this number tells whether work was done
  // while the sink's count tells whether anything was sent.
  void FilterBuffer(const IALAudioBuffer&, IALAudioBuffer&) override { ++filtered; }
};

// The counts build up over three pushes. Without a sink nothing is filtered; with one, both counts
// reach 1; once disabled, the work count stays at 1 while the sink's goes to 2, so disabling skips
// the computation but not the delivery.
TEST(FilterWork, NothingIsComputedOrSentWithoutASinkOrWhenDisabled) {
  LooseAudioSource source;
  auto filter = Make<TCountingFilter>();
  LooseAudioSink sink;
  ASSERT_TRUE(source.pin->Connect(filter->InputPin()));
  auto push = [&] { source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(16, 1, {5}))); };

  push();
  EXPECT_EQ(filter->filtered, 0);

  ASSERT_TRUE(filter->OutputPin()->Connect(sink.pin.get()));
  push();
  EXPECT_EQ(filter->filtered, 1);
  EXPECT_EQ(sink.received.Count<TOWSuppliedBufferOperation>(), 1);

  filter->SetEnabled(false);
  push();
  EXPECT_EQ(filter->filtered, 1);
  EXPECT_EQ(sink.received.Count<TOWSuppliedBufferOperation>(), 2);
}

TEST_F(FilterTest, EnablePinSetsEnabled) {
  // Receive is called directly, so no peer has to be linked to the pin. The temporary operation
  // lives until the end of the full expression and so outlasts the call. False comes first because
  // a new filter is already enabled, and sending true first would prove nothing.
  filter->EnablePin()->Receive(TGUID{}, 0, *MakePtr<TOWSuppliedBoolOperation>(false));
  EXPECT_FALSE(filter->Enabled());
  filter->EnablePin()->Receive(TGUID{}, 0, *MakePtr<TOWSuppliedBoolOperation>(true));
  EXPECT_TRUE(filter->Enabled());
}

// --- The amplifier in the same surroundings ---------------------------

struct AmplifierFlowTest : ::testing::Test {
  LooseAudioSource source;
  Owned<TALAmplifier> amplifier = Make<TALAmplifier>();
  LooseAudioSink scaled;
  LooseAudioSink direct;  // another sink of the same source

  void SetUp() override {
    ASSERT_TRUE(source.pin->Connect(amplifier->InputPin()));
    // Both sinks of the source are given the same samples, so an amplifier that scaled in place
    // would also alter what this second sink holds.
    ASSERT_TRUE(source.pin->Connect(direct.pin.get()));
    ASSERT_TRUE(amplifier->OutputPin()->Connect(scaled.pin.get()));
  }
};

TEST_F(AmplifierFlowTest, ScalingLeavesTheSendersSamplesAlone) {
  amplifier->SetCoefficient(0.1);
  auto buffer = MakeAudio(16, 1, {10000, -32768, 32767});
  source.pin->SendBuffer(ISLGenericBuffer(buffer));

  auto out = scaled.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), 1u);
  // Results are rounded to the nearest integer: -32768 * 0.1 is -3276.8 and gives -3277, and 32767
  // * 0.1 is 3276.7 and gives 3277. Cutting off the fraction would give -3276 and 3276.
  EXPECT_EQ(SamplesOf(*out[0]), (std::vector<int>{1000, -3277, 3277}));
  EXPECT_FALSE(out[0]->SharesBlockWith(*buffer));
  EXPECT_EQ(SamplesOf(*buffer), (std::vector<int>{10000, -32768, 32767}));

  auto other = direct.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(SamplesOf(*other[0]), (std::vector<int>{10000, -32768, 32767}));
  // The copy keeps the stamp the filter gave the samples.
  EXPECT_TRUE(out[0]->TimeStamp().Valid);
}

TEST_F(AmplifierFlowTest, DisabledPassesSamplesUnchangedAndUncopied) {
  // A coefficient other than 1 makes the test tell something: were it applied in spite of the
  // disabling, 100 would come out as 50.
  amplifier->SetCoefficient(0.5);
  amplifier->SetEnabled(false);
  auto buffer = MakeAudio(16, 1, {100, 7});
  source.pin->SendBuffer(ISLGenericBuffer(buffer));
  auto out = scaled.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(SamplesOf(*out[0]), (std::vector<int>{100, 7}));
  EXPECT_TRUE(out[0]->SharesBlockWith(*buffer));
}

TEST_F(AmplifierFlowTest, UnitCoefficientMakesNoCopy) {
  // No coefficient is set, so the default of 1 applies. The amplifier is enabled here, so it is
  // the value that spares the copy.
  auto buffer = MakeAudio(16, 1, {100, 7});
  source.pin->SendBuffer(ISLGenericBuffer(buffer));
  auto out = scaled.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0]->SharesBlockWith(*buffer));
}

TEST_F(AmplifierFlowTest, MasterPumpFromBehindTheAmplifierReachesTheSource) {
  scaled.pin->SendMasterPump(amplifier.get());
  EXPECT_EQ(source.upstream.Count<TOWMasterPumpOperation>(), 1);
}

// Buffers filtered on another thread while the coefficient changes: each
// buffer is scaled as a whole by one coefficient or the other.
TEST(AmplifierThreads, ABufferIsNeverScaledByTwoCoefficients) {
  LooseAudioSource source;
  auto amplifier = Make<TALAmplifier>();
  LooseAudioSink sink;
  ASSERT_TRUE(source.pin->Connect(amplifier->InputPin()));
  ASSERT_TRUE(amplifier->OutputPin()->Connect(sink.pin.get()));
  constexpr int kBuffers = 200;
  std::thread producer([&] {
    for (int i = 0; i < kBuffers; ++i) {
      // Each buffer holds 256 equal samples, so a coefficient read again for each sample could
      // show up as two different values within one buffer.
      source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(16, 1, std::vector<int>(256, 1000))));
    }
  });
  // Even steps set 2.0 and odd ones 0.5, turning 1000 into 2000 or 500. An unscaled 1000 is
  // accepted too, for buffers sent before the first change, while the coefficient is still 1.
  for (int i = 0; i < 2000; ++i) amplifier->SetCoefficient(i % 2 ? 0.5 : 2.0);
  // The join must come before the records are read: after it no other thread adds to them. The
  // size check then shows that no buffer was dropped while the setters competed with the producer.
  producer.join();

  auto out = sink.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kBuffers));
  for (const TALAudioBuffer* buffer : out) {
    const std::vector<int> samples = SamplesOf(*buffer);
    const int first = samples.front();
    EXPECT_TRUE(first == 500 || first == 2000 || first == 1000) << first;
    EXPECT_EQ(samples, std::vector<int>(samples.size(), first));
  }
}

}  // namespace

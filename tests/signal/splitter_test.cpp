// The audio-to-real splitter: pins, what each channel delivers per sample
// width, which channels are split, and the answers it gives its sinks.

#include <gtest/gtest.h>

#include <string>

#include "signal/ALAudioToReal.h"
#include "tests/support/PinHarness.h"

using namespace harness;

namespace {

// Copies the reals out so that EXPECT_EQ can compare them exactly, without a tolerance; the
// expected values in this file are all exact in binary.
std::vector<double> ValuesOf(const TSLRealBuffer& buffer) {
  return std::vector<double>(buffer.Read(), buffer.Read() + buffer.Count());
}

// The source is linked for each test, but the sinks are not, so a test decides which outputs have
// a listener. Members are destroyed in reverse order: the sinks go first, then the splitter, then
// the source.
struct SplitterTest : ::testing::Test {
  LooseAudioSource source;
  Owned<TALAudioToReal> splitter = Make<TALAudioToReal>();
  LooseRealSink sink0;
  LooseRealSink sink1;

  void SetUp() override { ASSERT_TRUE(source.pin->Connect(splitter->InputPin())); }
  TOWSourcePin* Out(int i) const {
    return dynamic_cast<TOWSourcePin*>(splitter->OutputPins()->Pins(i));
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void LinkBoth() {
    ASSERT_TRUE(Out(0)->Connect(sink0.pin.get()));
    ASSERT_TRUE(Out(1)->Connect(sink1.pin.get()));
  }
  // Sends the format alone. Tests that expect samples call it before SendBuffer, since a buffer
  // without a start before it yields no output.
  void Start(unsigned bits, unsigned channels) {
    source.pin->Notify(MakePtr<TOWStartWaveOperation>(Format(bits, channels)));
  }
};

TEST_F(SplitterTest, StartsWithTwoRealPinsNamedByIndex) {
  ASSERT_EQ(splitter->CountChannels(), 2);
  ASSERT_EQ(splitter->OutputPins()->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(dynamic_cast<TSLOWRealSourcePin*>(Out(i)), nullptr);
    EXPECT_EQ(splitter->OutputPins()->DisplayName(i), "Pin [" + std::to_string(i) + "]");
    // Each output derives from the input.
    EXPECT_TRUE(Out(i)->DependsOn(splitter->InputPin()));
  }
}

struct CountCase {
  // Becomes part of the test's name, so within a table it must be unique and hold only characters
  // that gtest accepts there.
  const char* name;
  int set;
  int pins;
};
// The count is held between 1 and 32. Each case gets a fresh splitter, which starts with two pins,
// so even setting 1 is a real change.
const CountCase kCountCases[] = {
    {"ZeroGivesOne", 0, 1}, {"NegativeGivesOne", -3, 1}, {"Four", 4, 4},
    {"FortyGivesThirtyTwo", 40, 32}, {"BackToOne", 1, 1},
};

class SplitterCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(SplitterCount, ClampsTheNumberOfPins) {
  auto splitter = Make<TALAudioToReal>();
  splitter->SetCountChannels(GetParam().set);
  EXPECT_EQ(splitter->CountChannels(), GetParam().pins);
  // The published count of the list keeps to the same limits.
  splitter->OutputPins()->SetPublishedCount(GetParam().set);
  // The count already stood at the clamped value, so this shows that asking the list directly
  // cannot push it past the limits: 40 still leaves 32.
  EXPECT_EQ(splitter->OutputPins()->Count(), GetParam().pins);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitterCount, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins are compared by address: after going from four to two, the first two must be the same
// objects as before.
TEST_F(SplitterTest, LoweringTheCountRemovesTheLastPins) {
  splitter->SetCountChannels(4);
  TOWBasicPin* first = Out(0);
  TOWBasicPin* second = Out(1);
  splitter->SetCountChannels(2);
  ASSERT_EQ(splitter->CountChannels(), 2);
  EXPECT_EQ(Out(0), first);
  EXPECT_EQ(Out(1), second);
}

struct SplitCase {
  const char* name;
  unsigned bits;
  bool normalize;
  std::vector<int> frames;      // stereo, left and right interleaved
  std::vector<double> left;
  std::vector<double> right;
};

// Normalizing divides by half the range of the width: 16384 / 32768 is 0.5, and 0xC00000, which is
// -4194304 as a signed 24-bit value, over 8388608 is -0.5. Raw 24-bit samples are sign-extended,
// so 0xFFFFFF reads as -1. Stored 8-bit values lose 127 first: 255 gives 128, or exactly 1 when
// normalized, while 0 gives -127. The lowest 32-bit value is written as a subtraction because
// 2147483648 does not fit an int.
const SplitCase kSplitCases[] = {
    {"Raw16", 16, false, {0, 1, 16384, 2, -32768, 3, 32767, 4},
     {0, 16384, -32768, 32767}, {1, 2, 3, 4}},
    {"Normalized16", 16, true, {0, 1, 16384, 2, -32768, 3, 32767, 4},
     {0, 0.5, -1, 0.999969482421875}, {1 / 32768.0, 2 / 32768.0, 3 / 32768.0, 4 / 32768.0}},
    // 8-bit samples as stored bytes; the zero level is 127.
    {"Raw8", 8, false, {128, 127, 0, 255}, {1, -127}, {0, 128}},
    {"Normalized8", 8, true, {128, 127, 0, 255}, {0.0078125, -127 / 128.0}, {0, 1}},
    {"Raw24", 24, false, {0x7FFFFF, 0x800000, 0xFFFFFF, 1}, {8388607, -1}, {-8388608, 1}},
    {"Normalized24", 24, true, {0x400000, 0xC00000}, {0.5}, {-0.5}},
    {"Raw32", 32, false, {-2147483647 - 1, 2147483647}, {-2147483648.0}, {2147483647.0}},
    {"Normalized32", 32, true, {-2147483647 - 1, 1073741824}, {-1}, {0.5}},
};

// SplitterTest already brings in ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class SplitterWidths : public SplitterTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitterWidths, EachChannelGoesToItsPin) {
  const SplitCase& c = GetParam();
  LinkBoth();
  splitter->SetNormalize(c.normalize);
  Start(c.bits, 2);
  source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(c.bits, 2, c.frames)));

  auto left = sink0.received.Buffers<TSLRealBuffer>();
  auto right = sink1.received.Buffers<TSLRealBuffer>();
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(right.size(), 1u);
  // Buffers leaves a null entry for a buffer of another class, so the size alone does not prove
  // the type, and ValuesOf needs a real object.
  ASSERT_NE(left[0], nullptr);
  ASSERT_NE(right[0], nullptr);
  EXPECT_EQ(ValuesOf(*left[0]), c.left);
  EXPECT_EQ(ValuesOf(*right[0]), c.right);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitterWidths, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplitterTest, StartStopAndResumeReachEveryPin) {
  LinkBoth();
  Start(16, 2);
  source.pin->Notify(MakePtr<TOWSLResumeOperation>());
  source.pin->SendStop();
  for (auto* sink : {&sink0, &sink1}) {
    // Must be an ASSERT, as the next line takes element 0.
    ASSERT_EQ(sink->received.Count<TOWStartSampleRateOperation>(), 1);
    EXPECT_EQ(sink->received.Of<TOWStartSampleRateOperation>()[0]->SampleRate(), 44100.0);
    // Only the rate goes on: the outputs carry reals, not audio.
    EXPECT_EQ(sink->received.Count<TOWStartWaveOperation>(), 0);
    EXPECT_EQ(sink->received.Count<TOWSLResumeOperation>(), 1);
    EXPECT_EQ(sink->received.Count<TOWStopOperation>(), 1);
  }
}

TEST_F(SplitterTest, OnlyLinkedChannelsAreSplit) {
  ASSERT_TRUE(Out(0)->Connect(sink0.pin.get()));
  Start(16, 2);
  source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(16, 2, {1, 2, 3, 4})));
  EXPECT_EQ(sink0.received.Count<TOWSuppliedBufferOperation>(), 1);
  // Linking pin 1 afterwards shows it was given nothing meanwhile: it
  // only learns of the running stream.
  ASSERT_TRUE(Out(1)->Connect(sink1.pin.get()));
  EXPECT_EQ(sink1.received.Count<TOWSuppliedBufferOperation>(), 0);
  // A pin linked in mid-stream still gets its own start, so its sink knows the rate before any
  // buffer comes.
  EXPECT_EQ(sink1.received.Count<TOWStartSampleRateOperation>(), 1);
}

// With a mono stream all three samples belong to channel 0; pin 1 gets no buffer at all, rather
// than an empty or silent one.
TEST_F(SplitterTest, APinBeyondTheStreamsChannelsGetsNothing) {
  LinkBoth();
  Start(16, 1);
  source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(16, 1, {7, 8, 9})));
  auto left = sink0.received.Buffers<TSLRealBuffer>();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ValuesOf(*left[0]), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(sink1.received.Count<TOWSuppliedBufferOperation>(), 0);
}

TEST_F(SplitterTest, NoOutputBeforeAStartOrForAnOddWidth) {
  LinkBoth();
  source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(16, 2, {1, 2})));
  EXPECT_EQ(sink0.received.Count<TOWSuppliedBufferOperation>(), 0);

  auto odd = Format(16, 2);
  // Only the width is changed; the rest of the format stays as made for 16 bits, so the width
  // alone must stop the output.
  odd.Format.wBitsPerSample = 12;
  source.pin->Notify(MakePtr<TOWStartWaveOperation>(odd));
  source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(16, 2, {1, 2})));
  // The recorder was not cleared, so zero covers both buffers.
  EXPECT_EQ(sink0.received.Count<TOWSuppliedBufferOperation>(), 0);
}

TEST_F(SplitterTest, AFrameTooShortForItsChannelsReadsNothingOutside) {
  LinkBoth();
  auto broken = Format(16, 2);
  // A 16-bit stereo frame needs 4 bytes. With 2, channel 0 fits in bytes 0 and 1, but channel 1
  // would start at byte 2, in the next frame or past the end, so pin 1 gets nothing. The buffer is
  // made mono so that its frames really are 2 bytes.
  broken.Format.nBlockAlign = 2;  // room for one channel only
  source.pin->Notify(MakePtr<TOWStartWaveOperation>(broken));
  source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(16, 1, {5, 6})));
  EXPECT_EQ(sink0.received.Count<TOWSuppliedBufferOperation>(), 1);
  EXPECT_EQ(sink1.received.Count<TOWSuppliedBufferOperation>(), 0);

  auto none = Format(16, 2);
  none.Format.nBlockAlign = 0;
  source.pin->Notify(MakePtr<TOWStartWaveOperation>(none));
  source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(16, 1, {5, 6})));
  // Counts add up over the test: still 1 means that the zero frame size produced nothing new.
  EXPECT_EQ(sink0.received.Count<TOWSuppliedBufferOperation>(), 1);
}

TEST_F(SplitterTest, AQueryFromAPinWithoutAChannelIsAnsweredWithIgnore) {
  LinkBoth();
  Start(16, 1);
  // The query enters at the sink and the answer comes back to that same sink's recorder.
  sink1.pin->Notify(MakePtr<TOWQueryStreamOperation>());
  EXPECT_EQ(sink1.received.Count<TOWIgnoreStreamOperation>(), 1);
  // Pin 0 has its channel: no answer, and the query does not go upstream.
  sink0.pin->Notify(MakePtr<TOWQueryStreamOperation>());
  EXPECT_EQ(sink0.received.Count<TOWIgnoreStreamOperation>(), 0);
  EXPECT_EQ(source.upstream.Count<TOWQueryStreamOperation>(), 0);
}

// Unlike the stream query, which the splitter settles itself, a pump request has to reach the
// source that supplies the buffers.
TEST_F(SplitterTest, OtherOperationsFromTheSinksGoUpstream) {
  LinkBoth();
  sink0.pin->SendMasterPump(splitter.get());
  EXPECT_EQ(source.upstream.Count<TOWMasterPumpOperation>(), 1);
}

TEST_F(SplitterTest, DestroyingStopsTheOutputs) {
  LinkBoth();
  Start(16, 2);
  splitter.reset();
  // At least one, because the teardown may send more than one stop operation.
  EXPECT_GE(sink0.received.Count<TOWStopOperation>(), 1);
  EXPECT_FALSE(sink0.pin->IsConnected());
}

}  // namespace

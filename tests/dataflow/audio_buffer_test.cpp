// The audio buffer: its header and layout, sample access, whole-buffer and
// per-channel arithmetic, scaling, conversion to real and integer buffers,
// resizing, and copying between buffers of different layouts.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/Errors.h"

namespace {

// The argument order differs from the constructor's, which takes rate and mask first, so tests can
// leave both out. A mask of 0 asks the buffer to choose one: the lowest bits, as many as there are
// channels, so 2 channels give 3.
IALAudioBuffer Audio(std::size_t frames, unsigned channels, unsigned bits,
                     std::uint32_t mask = 0, std::uint32_t rate = 44100) {
  return MakePtr<TALAudioBuffer>(rate, mask, frames, channels, bits);
}

// Every sample of one channel, as GetSample reads it.
std::vector<std::int32_t> Column(const TALAudioBuffer& b, unsigned channel) {
  // Values come back as GetSample gives them, so 8-bit samples are raw bytes (zero level 127) and
  // 24-bit samples are not sign-extended: -3 shows up as 16777213. Use Signed to compare true
  // levels.
  std::vector<std::int32_t> v;
  for (std::size_t f = 0; f < b.FrameCount(); ++f) v.push_back(b.GetSample(f, channel));
  return v;
}

// Reads a channel through ToIntegerBuffer, which yields signed levels at any width: an 8-bit byte
// has 127 taken off and a 24-bit value is sign-extended. Silence is therefore 0 here, whereas
// Column shows 127 for 8 bits.
std::vector<std::int32_t> Signed(const TALAudioBuffer& b, unsigned channel) {
  // The local keeps the integer buffer alive while the vector copies from the pointers that Read
  // returns.
  const auto ints = b.ToIntegerBuffer(channel);
  return std::vector<std::int32_t>(ints->Read(), ints->Read() + ints->Count());
}

// Passes only if fn raises ERangeError with exactly this text, since the number in the message is
// part of what is tested. An exception of another type is not caught here and fails the test
// through the framework.
void ExpectRangeError(const std::function<void()>& fn, const std::string& message) {
  try {
    fn();
    // Reached only when fn returned normally. ADD_FAILURE records the failure without throwing, so
    // the handler below does not run.
    ADD_FAILURE() << "no ERangeError; expected \"" << message << "\"";
  } catch (const ERangeError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// --- Creation and header -----------------------------------------------------

struct CreateCase {
  const char* name;
  std::uint32_t mask;
  std::size_t frames;
  unsigned channels, bits;
  // size is the 40-byte header plus frames times blockAlign, for example 40 + 111 * 4 = 484.
  // allocated is the block's real capacity, in these rows the next power of two: 484 gives 512,
  // 136 gives 256, and 40 gives 64.
  std::size_t size, allocated;
  // container is the sample width rounded up to whole bytes, so 20 valid bits occupy 24.
  // blockAlign is the container's bytes times the channels: 3 * 2 = 6 for that stereo row.
  unsigned blockAlign, container;
  // The mask expected in the header. It equals the given mask unless that is 0, when it becomes
  // the default with one low bit per channel.
  std::uint32_t storedMask;
};
// Parameters print as their row name.
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class AudioCreateTest : public ::testing::TestWithParam<CreateCase> {};

// Checks the same facts twice, through the accessors and through a copied header, so the two views
// cannot drift apart. Valid bits and container bits are compared separately because they differ in
// the 20-bit row.
TEST_P(AudioCreateTest, SizesTheBlockAndWritesTheHeader) {
  const CreateCase& c = GetParam();
  // The rate differs from the helper's default of 44100, so a rate that was dropped on the way
  // would show.
  auto b = Audio(c.frames, c.channels, c.bits, c.mask, 48000);
  EXPECT_EQ(b->Size(), c.size);
  EXPECT_EQ(b->Block()->AllocatedSize(), c.allocated);
  EXPECT_EQ(b->FrameCount(), c.frames);
  EXPECT_EQ(b->Count(), c.frames);
  EXPECT_EQ(b->BlockAlign(), c.blockAlign);
  EXPECT_EQ(b->ContainerBits(), c.container);
  EXPECT_EQ(b->ValidBits(), c.bits);
  EXPECT_EQ(b->Channels(), c.channels);
  EXPECT_EQ(b->ChannelMask(), c.storedMask);
  EXPECT_EQ(b->SampleRate(), 48000u);
  EXPECT_EQ(b->HeaderSize(), 40u);
  // Samples begin straight after the header inside the same block, so Read points 40 bytes past
  // Data.
  EXPECT_EQ(b->Read(), b->Block()->Data() + 40);

  wave::WAVEFORMATEXTENSIBLE h;
  b->CopyHeader(h);
  EXPECT_EQ(h.Format.wFormatTag, wave::WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(h.Format.nChannels, c.channels);
  EXPECT_EQ(h.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(h.Format.nBlockAlign, c.blockAlign);
  EXPECT_EQ(h.Format.nAvgBytesPerSec, 48000u * c.blockAlign);
  EXPECT_EQ(h.Format.wBitsPerSample, c.container);
  // cbSize counts only the bytes that follow the basic WAVEFORMATEX part. That part takes 18
  // bytes, and 18 + 22 makes the 40-byte header.
  EXPECT_EQ(h.Format.cbSize, 22);
  EXPECT_EQ(h.Samples.wValidBitsPerSample, c.bits);
  EXPECT_EQ(h.dwChannelMask, c.storedMask);
  EXPECT_EQ(h.SubFormat, wave::KSDATAFORMAT_SUBTYPE_PCM);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AudioCreateTest,
    ::testing::Values(
        CreateCase{"Stereo16Bit111Frames", 0, 111, 2, 16, 484, 512, 4, 16, 3},
        CreateCase{"Bits20UseA24BitContainer", 0, 10, 2, 20, 100, 128, 6, 24, 3},
        CreateCase{"Mono8Bit", 0, 5, 1, 8, 45, 64, 1, 8, 1},
        CreateCase{"GivenMaskIsKept", 0x3F, 4, 6, 32, 136, 256, 24, 32, 0x3F},
        CreateCase{"NoFrames", 0, 0, 2, 16, 40, 64, 4, 16, 3},
        CreateCase{"ThirtyTwoChannelsFillTheMask", 0, 1, 32, 8, 72, 128, 32, 8, 0xFFFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

// Unusable formats raise invalid_argument, while a valid format with too many frames raises
// length_error. Valid widths run from 1 to 32 bits, and a buffer needs at least one channel.
TEST(AudioCreateTest, ImpossibleFormatsAreClearErrors) {
  EXPECT_THROW(Audio(10, 0, 16), std::invalid_argument);
  EXPECT_THROW(Audio(10, 2, 0), std::invalid_argument);
  EXPECT_THROW(Audio(10, 2, 33), std::invalid_argument);
  // 30000 channels of 4 bytes make 120000 bytes per frame, more than the header's 16-bit
  // nBlockAlign field can hold (65535).
  EXPECT_THROW(Audio(10, 30000, 32), std::invalid_argument);  // 120000-byte frames
  // 2^28 frames of 4 bytes come to 2^30 bytes of samples, which is over the size the buffer
  // accepts.
  EXPECT_THROW(Audio(std::size_t(1) << 28, 2, 16), std::length_error);
  // The size must be checked without overflowing: computed plainly in size_t, the largest frame
  // count times 4 plus 40 would wrap round to 36 and look like a tiny, valid buffer.
  EXPECT_THROW(Audio(std::numeric_limits<std::size_t>::max(), 2, 16), std::length_error);
}

// A default-constructed buffer has no format, so its header reads as zeros where checked. Resize,
// Scale and Clear must do nothing on it rather than raise, and Resize cannot create frames because
// there is no frame size to work with.
TEST(AudioCreateTest, AnEmptyBufferHasNoFormatAndNoFrames) {
  auto b = MakePtr<TALAudioBuffer>();
  EXPECT_EQ(b->FrameCount(), 0u);
  EXPECT_EQ(b->Channels(), 0u);
  EXPECT_EQ(b->SampleRate(), 0u);
  wave::WAVEFORMATEXTENSIBLE h;
  b->CopyHeader(h);
  EXPECT_EQ(h.Format.wFormatTag, 0);
  // With zero channels even channel 0 is out of range, and the channel is checked before the
  // frame, so the message names the channel.
  ExpectRangeError([&] { b->GetSample(0, 0); }, "Channel out of range = 0");
  b->Resize(10);
  b->Scale(2);
  b->Clear();
  EXPECT_EQ(b->FrameCount(), 0u);
}

// --- Sample access -------------------------------------------------------------

struct SampleCase {
  const char* name;
  unsigned bits;
  std::int32_t stored;    // passed to SetSample
  std::int32_t read;      // GetSample
  std::int32_t asSigned;  // ToIntegerBuffer / ToRealBuffer
};
// Parameters print as their row name.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class AudioSampleTest : public ::testing::TestWithParam<SampleCase> {};

// SetSample stores the raw low bits of its argument and does not clamp: 70000 in 16 bits becomes
// 70000 - 65536 = 4464. For 8 bits the argument is the stored byte itself, so 127 is the zero
// level, unlike Fill, which takes a signed level.
TEST_P(AudioSampleTest, StoresTheLowBitsAndReadsThemBackPerWidth) {
  const SampleCase& c = GetParam();
  auto b = Audio(3, 2, c.bits);
  b->Clear();
  b->SetSample(1, 1, c.stored);
  EXPECT_EQ(b->GetSample(1, 1), c.read);
  EXPECT_EQ(Signed(*b, 1)[1], c.asSigned);
  // Exact comparison of doubles is sound here because a double represents every 32-bit integer
  // exactly.
  EXPECT_EQ(b->ToRealBuffer(1)->GetElement(1), double(c.asSigned));
  // The neighbours stay silent.
  const std::int32_t silence = c.bits == 8 ? 127 : 0;
  // These three are the other channel of the same frame and the same channel in the frames before
  // and after. A wrong offset or an overlong write would disturb one of them.
  EXPECT_EQ(b->GetSample(1, 0), silence);
  EXPECT_EQ(b->GetSample(0, 1), silence);
  EXPECT_EQ(b->GetSample(2, 1), silence);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, AudioSampleTest,
    ::testing::Values(SampleCase{"Byte127IsZero", 8, 127, 127, 0},
                      SampleCase{"Byte255Is128", 8, 255, 255, 128},
                      SampleCase{"Byte0IsMinus127", 8, 0, 0, -127},
                      SampleCase{"ByteKeepsLowBits", 8, -1, 255, 128},
                      SampleCase{"Word1000", 16, 1000, 1000, 1000},
                      SampleCase{"WordNegative", 16, -32768, -32768, -32768},
                      SampleCase{"WordKeepsLowBits", 16, 70000, 4464, 4464},
                      SampleCase{"Bits24ReadUnsignedConvertSigned", 24, -1, 16777215, -1},
                      SampleCase{"Bits24Lowest", 24, -8388608, 8388608, -8388608},
                      SampleCase{"Bits24Positive", 24, 0x123456, 0x123456, 0x123456},
                      SampleCase{"Bits32Lowest", 32, INT_MIN, INT_MIN, INT_MIN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioSampleTest, SamplesAreInterleavedLittleEndianBehindTheHeader) {
  auto b = Audio(2, 2, 24);
  b->SetSample(1, 0, 0x0A0B0C);
  // Frame 1 times the 6-byte frame, plus channel 0 times the 3-byte sample. The last check of the
  // test confirms that this is measured from the end of the header.
  const std::uint8_t* p = b->Read() + 1 * 6 + 0 * 3;
  EXPECT_EQ(p[0], 0x0C);
  EXPECT_EQ(p[1], 0x0B);
  EXPECT_EQ(p[2], 0x0A);
  EXPECT_EQ(b->Block()->Data() + b->HeaderSize() + 6, p);
}

// Reads and writes, the column conversions and the per-channel operations share the same channel
// check. The limits are exclusive: with 111 frames and 2 channels, frame 111 and channel 2 are the
// first bad values.
TEST(AudioSampleTest, OutOfRangeChannelsAndFramesRaiseWithTheirNumber) {
  auto b = Audio(111, 2, 16);
  ExpectRangeError([&] { b->GetSample(0, 2); }, "Channel out of range = 2");
  ExpectRangeError([&] { b->SetSample(0, 7, 1); }, "Channel out of range = 7");
  ExpectRangeError([&] { b->GetSample(111, 0); }, "Index out of range = 111");
  ExpectRangeError([&] { b->SetSample(500, 1, 1); }, "Index out of range = 500");
  ExpectRangeError([&] { b->GetSample(500, 5); }, "Channel out of range = 5");  // channel first
  ExpectRangeError([&] { b->ToRealBuffer(2); }, "Channel out of range = 2");
  ExpectRangeError([&] { b->ToIntegerBuffer(9); }, "Channel out of range = 9");
  ExpectRangeError([&] { b->FillChannel(2, 0); }, "Channel out of range = 2");
  ExpectRangeError([&] { b->AddChannelConst(3, 0); }, "Channel out of range = 3");
}

// Clones share one block until a write. SetSample on b must first give b its own copy, header
// included, or a would see the -9.
TEST(AudioSampleTest, SharersKeepTheirSamplesWhenOneWrites) {
  auto a = Audio(111, 2, 16);
  a->Fill(5);
  auto b = a->Clone();
  EXPECT_EQ(b->Size(), 484u);
  b->SetSample(3, 1, -9);
  EXPECT_EQ(a->GetSample(3, 1), 5);
  EXPECT_EQ(b->GetSample(3, 1), -9);
  EXPECT_EQ(b->GetSample(3, 0), 5);
  EXPECT_EQ(b->ChannelMask(), 3u);  // the header came along
  auto c = MakePtr<TALAudioBuffer>(a);
  // b's write moved b to a new block and left a on the old one, so a buffer constructed from a
  // still shares with a.
  EXPECT_TRUE(c->SharesBlockWith(*a));
}

// --- Fill, clear and constants -------------------------------------------------

struct FillCase {
  const char* name;
  unsigned bits;
  std::int32_t value;
  std::int32_t read;  // GetSample after Fill
};
// Parameters print as their row name.
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class AudioFillTest : public ::testing::TestWithParam<FillCase> {};

// Fill takes a signed level and stores it in the form of the width: in 8 bits, 5 becomes 5 + 127 =
// 132 and -100 becomes 27. Clear writes the zero level, so the signed view is 0 at any of these
// widths.
TEST_P(AudioFillTest, FillSetsEverySampleAndClearSilencesThem) {
  const FillCase& c = GetParam();
  auto b = Audio(5, 3, c.bits);
  b->Fill(c.value);
  for (unsigned ch = 0; ch < 3; ++ch) EXPECT_EQ(Column(*b, ch), std::vector<std::int32_t>(5, c.read));
  b->Clear();
  for (unsigned ch = 0; ch < 3; ++ch) EXPECT_EQ(Signed(*b, ch), std::vector<std::int32_t>(5, 0));

  // The buffer is silent at this point, so a FillChannel that spills into a neighbouring channel
  // shows up in the checks on channels 0 and 2.
  b->FillChannel(1, c.value);
  EXPECT_EQ(Column(*b, 1), std::vector<std::int32_t>(5, c.read));
  EXPECT_EQ(Signed(*b, 0), std::vector<std::int32_t>(5, 0));
  EXPECT_EQ(Signed(*b, 2), std::vector<std::int32_t>(5, 0));
}

INSTANTIATE_TEST_SUITE_P(Widths, AudioFillTest,
                         ::testing::Values(FillCase{"Byte", 8, 5, 132},
                                           FillCase{"ByteNegative", 8, -100, 27},
                                           FillCase{"Word", 16, -3, -3},
                                           FillCase{"Bits24", 24, -3, 16777213},
                                           FillCase{"Bits32", 32, -3, -3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ConstCase {
  const char* name;
  unsigned bits;
  std::int32_t fill;  // through Fill
  // Returns the operation's own result: true if it was carried out, false if the width or the
  // argument is not supported. A refused operation must leave the samples as they were.
  std::function<bool(TALAudioBuffer&)> op;
  bool done;
  std::int32_t read;  // GetSample afterwards
};

// Results saturate at the limits of the stored type and divisions round half to even: 190 / 4 =
// 47.5 gives 48. The optional second argument halves the result once per step, so (100 + 2) / 2 =
// 51. 8-bit arithmetic runs on the stored bytes, not on signed levels: silence is 127, so adding
// 10 gives 137 and multiplying by 3 gives 381, held at 255.
TEST(AudioConstantTest, WholeBufferConstantsSaturateAndRefuseWhatThePrimitivesLack) {
  const ConstCase cases[] = {
      {"Add16", 16, 100, [](TALAudioBuffer& b) { return b.AddConst(5); }, true, 105},
      {"Subtract16", 16, 100, [](TALAudioBuffer& b) { return b.SubtractConst(10); }, true, 90},
      {"Multiply16", 16, 100, [](TALAudioBuffer& b) { return b.MultiplyConst(3); }, true, 300},
      {"Divide16RoundsHalfToEven", 16, 190, [](TALAudioBuffer& b) { return b.DivideConst(4); },
       true, 48},
      {"Add16Saturates", 16, 32000, [](TALAudioBuffer& b) { return b.AddConst(1000); }, true,
       32767},
      {"ScaleFactorHalves", 16, 100, [](TALAudioBuffer& b) { return b.AddConst(2, 1); }, true,
       51},
      {"Add8WorksOnStoredBytes", 8, 0, [](TALAudioBuffer& b) { return b.AddConst(10); }, true,
       137},
      {"Multiply8Saturates", 8, 0, [](TALAudioBuffer& b) { return b.MultiplyConst(3); }, true,
       255},
      {"Subtract32", 32, 5, [](TALAudioBuffer& b) { return b.SubtractConst(7); }, true, -2},
      {"Multiply32Saturates", 32, 1 << 30, [](TALAudioBuffer& b) { return b.MultiplyConst(2); },
       true, INT_MAX},
      {"Add24IsNotOffered", 24, 1, [](TALAudioBuffer& b) { return b.AddConst(1); }, false, 1},
      {"Divide8IsNotOffered", 8, 0, [](TALAudioBuffer& b) { return b.DivideConst(2); }, false,
       127},
      {"Divide32IsNotOffered", 32, 9, [](TALAudioBuffer& b) { return b.DivideConst(3); }, false,
       9},
      {"DivideByZeroIsRefused", 16, 9, [](TALAudioBuffer& b) { return b.DivideConst(0); }, false,
       9},
  };
  for (const ConstCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = Audio(3, 2, c.bits);
    b->Fill(c.fill);
    // Taken from the buffer rather than from c.fill, because the read value differs for 8-bit
    // samples: a fill of 0 reads as 127.
    const auto filled = Column(*b, 0);
    auto sharer = b->Clone();
    EXPECT_EQ(c.op(*b), c.done);
    EXPECT_EQ(Column(*b, 0), std::vector<std::int32_t>(3, c.read));
    EXPECT_EQ(Column(*b, 1), std::vector<std::int32_t>(3, c.read));
    // The clone must still hold the old samples, which shows that the operation separated the
    // shared block before writing.
    EXPECT_EQ(Column(*sharer, 0), filled);
  }
}

// The supported widths differ from those of the whole-buffer calls: 8-bit division works here, 127
// / 2 = 63.5 rounding to 64, while 32-bit addition is refused. Results saturate as well: -100 *
// 400 = -40000 is held at -32768.
TEST(AudioConstantTest, ChannelConstantsChangeOnlyTheirColumn) {
  const ConstCase cases[] = {
      {"Add16", 16, 100, [](TALAudioBuffer& b) { return b.AddChannelConst(1, 5); }, true, 105},
      {"Subtract16", 16, 100, [](TALAudioBuffer& b) { return b.SubtractChannelConst(1, 1); },
       true, 99},
      {"Multiply16", 16, -100, [](TALAudioBuffer& b) { return b.MultiplyChannelConst(1, 400); },
       true, -32768},
      {"Divide16", 16, 100, [](TALAudioBuffer& b) { return b.DivideChannelConst(1, 3); }, true,
       33},
      {"Add8", 8, 0, [](TALAudioBuffer& b) { return b.AddChannelConst(1, 1); }, true, 128},
      {"Divide8", 8, 0, [](TALAudioBuffer& b) { return b.DivideChannelConst(1, 2); }, true, 64},
      {"DivideByZero", 16, 100, [](TALAudioBuffer& b) { return b.DivideChannelConst(1, 0); },
       false, 100},
      {"Bits32NotOffered", 32, 4, [](TALAudioBuffer& b) { return b.AddChannelConst(1, 1); },
       false, 4},
      {"Bits24NotOffered", 24, 4, [](TALAudioBuffer& b) { return b.MultiplyChannelConst(1, 2); },
       false, 4},
  };
  for (const ConstCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Three channels put a neighbour on both sides of channel 1, so an error of one column in
    // either direction is caught.
    auto b = Audio(4, 3, c.bits);
    b->Fill(c.fill);
    const auto untouched = Column(*b, 0);
    EXPECT_EQ(c.op(*b), c.done);
    EXPECT_EQ(Column(*b, 1), std::vector<std::int32_t>(4, c.read));
    EXPECT_EQ(Column(*b, 0), untouched);
    EXPECT_EQ(Column(*b, 2), untouched);
  }
}

// Only 16-bit buffers with equal channel counts can be combined; otherwise the call returns false
// and changes nothing. The shorter buffer sets the number of frames, so a's fourth sample stays 7.
// Sums saturate: 32767 + 1 remains 32767.
TEST(AudioArithmeticTest, SixteenBitBuffersCombineSampleBySampleOverTheirCommonFrames) {
  struct Case {
    const char* name;
    std::function<bool(TALAudioBuffer&, const TALAudioBuffer&)> op;
    std::vector<std::int32_t> a;         // channel 0, 4 frames
    std::vector<std::int32_t> b;         // channel 0, 3 frames: a's last frame stays
    std::vector<std::int32_t> expected;  // a's channel 0 afterwards
  };
  const Case cases[] = {
      {"Add", [](TALAudioBuffer& a, const TALAudioBuffer& b) { return a.Add(b); },
       {100, 32767, -20, 7}, {2, 1, -10}, {102, 32767, -30, 7}},
      {"Subtract", [](TALAudioBuffer& a, const TALAudioBuffer& b) { return a.Subtract(b); },
       {100, 32766, -20, 7}, {2, -1, -10}, {98, 32767, -10, 7}},
      {"Multiply", [](TALAudioBuffer& a, const TALAudioBuffer& b) { return a.Multiply(b); },
       {100, 32767, -20, 7}, {2, 1, -10}, {200, 32767, 200, 7}},
      {"Divide", [](TALAudioBuffer& a, const TALAudioBuffer& b) { return a.Divide(b); },
       {100, 32767, -20, 7}, {2, 1, -10}, {50, 32767, 2, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Audio(4, 2, 16);
    auto b = Audio(3, 2, 16);
    a->Fill(1);
    // Channel 1 takes part in the operation too, so it is filled with 1 to avoid a zero divisor in
    // the Divide row.
    b->Fill(1);
    for (unsigned f = 0; f < 4; ++f) a->SetSample(f, 0, c.a[f]);
    for (unsigned f = 0; f < 3; ++f) b->SetSample(f, 0, c.b[f]);
    EXPECT_TRUE(c.op(*a, *b));
    EXPECT_EQ(Column(*a, 0), c.expected);
  }
  auto a = Audio(4, 2, 16);
  a->Fill(1);
  // Three refusals: different widths, 8 bits on both sides, and different channel counts. The
  // Column check after them confirms that a still holds its ones.
  EXPECT_FALSE(a->Add(*Audio(4, 2, 24)));
  EXPECT_FALSE(Audio(4, 2, 8)->Add(*Audio(4, 2, 8)));
  EXPECT_FALSE(a->Add(*Audio(4, 1, 16)));
  EXPECT_EQ(Column(*a, 0), std::vector<std::int32_t>(4, 1));
  // Source and destination are the same samples here, and each one must be read before it is
  // overwritten: 1 + 1 = 2.
  EXPECT_TRUE(a->Add(*a));  // with itself
  EXPECT_EQ(Column(*a, 1), std::vector<std::int32_t>(4, 2));
}

// --- Scale -----------------------------------------------------------------------

struct ScaleCase {
  const char* name;
  unsigned bits;
  double factor;
  std::int32_t before;  // SetSample
  std::int32_t after;   // GetSample
};
// Parameters print as their row name.
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class AudioScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// Unlike the constant operations, Scale does not saturate. It rounds half to even and keeps the
// low bits: 20000 * 2 = 40000 wraps to 40000 - 65536 = -25536. 8-bit samples are scaled about 127:
// 227 is level 100, half is 50, stored as 177.
TEST_P(AudioScaleTest, RoundsHalfToEvenAndKeepsTheLowBits) {
  const ScaleCase& c = GetParam();
  auto b = Audio(2, 2, c.bits);
  b->Fill(0);
  b->SetSample(0, 1, c.before);
  b->SetSample(1, 0, c.before);
  // Read back instead of using c.before, since a 24-bit -3 reads as 16777213.
  const std::int32_t original = b->GetSample(1, 0);
  auto sharer = b->Clone();
  b->Scale(c.factor);
  EXPECT_EQ(b->GetSample(0, 1), c.after);
  EXPECT_EQ(b->GetSample(1, 0), c.after);
  EXPECT_EQ(sharer->GetSample(1, 0), original);
}

INSTANTIATE_TEST_SUITE_P(
    Factors, AudioScaleTest,
    ::testing::Values(ScaleCase{"Tenth", 16, 0.1, 10000, 1000},
                      ScaleCase{"HalfOf5Is2", 16, 0.5, 5, 2},
                      ScaleCase{"HalfOf7Is4", 16, 0.5, 7, 4},
                      ScaleCase{"HalfOfMinus5IsMinus2", 16, 0.5, -5, -2},
                      ScaleCase{"HalfOf3Is2", 16, 0.5, 3, 2},
                      ScaleCase{"OverflowWrapsWithoutSaturation", 16, 2.0, 20000, -25536},
                      ScaleCase{"NegativeFactor", 16, -1.0, -32768, -32768},
                      ScaleCase{"Bits24SignExtended", 24, 0.5, -3, 16777214},
                      ScaleCase{"Bits32Wraps", 32, 2.0, 1 << 30, INT_MIN},
                      ScaleCase{"Bits32Huge", 32, 1e30, 1, 0},
                      ScaleCase{"ByteSilenceStaysSilent", 8, 0.5, 127, 127},
                      ScaleCase{"ByteScalesAboutItsZeroLevel", 8, 0.5, 227, 177},
                      ScaleCase{"ByteNegativeHalfEven", 8, 0.5, 124, 125}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a factor equal to 1.0 is skipped. 1.0000001 still leaves 1234 at 1234 after rounding, yet
// it counts as a write and separates the shared block.
TEST(AudioScaleTest, AFactorOfExactlyOneNeitherChangesNorCopies) {
  auto a = Audio(111, 2, 16);
  a->Fill(1234);
  auto b = a->Clone();
  b->Scale(1.0);
  EXPECT_TRUE(a->SharesBlockWith(*b));
  EXPECT_EQ(b->GetSample(0, 0), 1234);
  b->Scale(1.0000001);
  EXPECT_FALSE(a->SharesBlockWith(*b));
}

// --- Resize ----------------------------------------------------------------------

TEST(AudioResizeTest, FollowsTheFrameRulesAndKeepsTheHeader) {
  struct Case {
    const char* name;
    bool shared;
    std::size_t frames;
    std::size_t expectedFrames;
    // Whether a->Block() must be a different object afterwards. Growing moves the samples if they
    // no longer fit (40 + 119 * 4 = 516 exceeds 512) or if the block is shared, even where 112
    // frames would fit. Shrinking never needs a new block.
    bool newBlock;
  };
  // 111 stereo 16-bit frames: 484 of 512 bytes, room for 118 frames.
  const Case cases[] = {
      {"ZeroChangesNothing", false, 0, 111, false},
      {"FewerOnlyChangeTheSize", false, 50, 50, false},
      {"FewerWhileSharedOnlyChangeTheSize", true, 50, 50, false},
      {"MoreThatFitStayInPlace", false, 118, 118, false},
      {"MoreThanFitMove", false, 119, 119, true},
      {"MoreWhileSharedMove", true, 112, 112, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Audio(111, 2, 16, 0, 22050);
    // Numbering the frames makes a lost or shifted frame visible after a move.
    for (unsigned f = 0; f < 111; ++f) a->SetSample(f, 1, int(f));
    IALAudioBuffer other = c.shared ? a->Clone() : nullptr;
    const TSLSmartBuffer* before = a->Block();
    a->Resize(c.frames);
    EXPECT_EQ(a->FrameCount(), c.expectedFrames);
    EXPECT_EQ(a->Size(), 40 + c.expectedFrames * 4);
    EXPECT_EQ(a->Block() != before, c.newBlock);
    EXPECT_EQ(a->SampleRate(), 22050u);
    EXPECT_EQ(a->Channels(), 2u);
    // Only frames that existed before and still exist are compared; the content of frames added by
    // growing is not checked.
    for (unsigned f = 0; f < std::min<std::size_t>(111, c.expectedFrames); ++f) {
      ASSERT_EQ(a->GetSample(f, 1), int(f));
    }
    // The frame count belongs to the buffer object and not to the shared block, so a clone keeps
    // its 111 frames whether a shrinks or grows.
    if (other) {
      EXPECT_EQ(other->FrameCount(), 111u);
    }
  }
}

// --- Copying between layouts -----------------------------------------------------

// Speaker bits.
constexpr std::uint32_t FL = 1, FR = 2, FC = 4, LFE = 8, BL = 16, BR = 32;

TEST(AudioLayoutCopyTest, TheSameLayoutCopiesBytes) {
  auto src = Audio(6, 2, 24);
  // f is unsigned, so -1 - f wraps modulo 2^32, and its low 24 bits are those of the negative
  // number: f = 2 stores -3.
  for (unsigned f = 0; f < 6; ++f) src->SetSample(f, 0, 1000 * f), src->SetSample(f, 1, -1 - f);
  auto dst = Audio(6, 2, 24);
  dst->Clear();
  // The arguments are destination start, source, frame count and source start. Source frames 2 to
  // 5 land in destination frames 1 to 4, leaving the first and last frames silent.
  dst->CopyRange(1, *src, 4, 2);
  EXPECT_EQ(Signed(*dst, 0), (std::vector<std::int32_t>{0, 2000, 3000, 4000, 5000, 0}));
  EXPECT_EQ(Signed(*dst, 1), (std::vector<std::int32_t>{0, -3, -4, -5, -6, 0}));
}

// Channels take the set bits of their mask from the lowest up, and a destination channel is fed by
// the source channel with the same speaker bit. With the mask FR | FC, channel 0 is FR and
// receives source channel 1. Channels beyond the mask on both sides pair by index, but a source
// channel without a speaker never feeds a destination channel that has one.
TEST(AudioLayoutCopyTest, ChannelsFollowTheirSpeakersAndMissingSpeakersGetSilence) {
  struct Case {
    const char* name;
    unsigned srcChannels;
    std::uint32_t srcMask;
    unsigned dstChannels, dstBits;
    std::uint32_t dstMask;
    // For each destination channel: the source channel (-1: silence).
    std::vector<int> from;
  };
  const Case cases[] = {
      {"StereoToMonoLeft", 2, FL | FR, 1, 16, FL, {0}},
      {"StereoToMonoRight", 2, FL | FR, 1, 16, FR, {1}},
      {"CentreIntoStereoIsSilent", 1, FC, 2, 16, FL | FR, {-1, -1}},
      {"StereoInto51", 2, FL | FR, 6, 24, FL | FR | FC | LFE | BL | BR, {0, 1, -1, -1, -1, -1}},
      {"BackPairIntoQuad", 2, BL | BR, 4, 16, FL | FR | BL | BR, {-1, -1, 0, 1}},
      {"SwappedOrderFollowsBits", 3, FL | FR | FC, 2, 32, FR | FC, {1, 2}},
      {"StereoInto8BitStereo", 2, FL | FR, 2, 8, FL | FR, {0, 1}},
      {"ChannelsBeyondTheMaskPairByIndex", 3, FL | FR, 3, 32, FL | FR, {0, 1, 2}},
      {"AnUnplacedChannelDoesNotFeedAPlacedOne", 2, FL, 2, 16, FL | FR, {0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = Audio(5, c.srcChannels, 16, c.srcMask);
    for (unsigned f = 0; f < 5; ++f) {
      for (unsigned ch = 0; ch < c.srcChannels; ++ch) {
        // The value encodes channel and frame, so a wrong source is recognisable: channel 1 at
        // frame 2 holds 2002.
        src->SetSample(f, ch, int(1000 * (ch + 1) + f));
      }
    }
    auto dst = Audio(5, c.dstChannels, c.dstBits, c.dstMask);
    // A level other than 0 shows that missing speakers are actively written with silence, and that
    // frames outside the range are left alone.
    dst->Fill(99);
    dst->CopyRange(1, *src, 3, 2);
    for (unsigned ch = 0; ch < c.dstChannels; ++ch) {
      SCOPED_TRACE("destination channel " + std::to_string(ch));
      const auto got = Signed(*dst, ch);
      EXPECT_EQ(got[0], 99);  // outside the range
      EXPECT_EQ(got[4], 99);
      for (unsigned f = 1; f < 4; ++f) {
        std::int32_t expected = 0;
        if (c.from[ch] >= 0) {
          // The source sample at frame f + 1, converted like a column.
          auto one = Audio(1, 1, c.dstBits);
          // Source start 2 against destination start 1 gives the offset of one frame: for source
          // channel 0 and f = 1 this is 1002, the value stored at source frame 2.
          const std::int16_t s = static_cast<std::int16_t>(1000 * (c.from[ch] + 1) + f + 1);
          // The expected value goes through the same width conversion, so this test judges the
          // routing of channels. The converted numbers themselves are checked in the next test.
          ConvertSampleWidth(&s, 16, 2, one->Write(), c.dstBits, one->BlockAlign(), 1);
          expected = Signed(*one, 0)[0];
        }
        EXPECT_EQ(got[f], expected) << "frame " << f;
      }
    }
  }
}

TEST(AudioLayoutCopyTest, ConvertsTheWidthOfEachColumn) {
  auto src = Audio(3, 1, 16, FL);
  src->SetSample(0, 0, 32767);
  src->SetSample(1, 0, -1);
  src->SetSample(2, 0, 0);
  auto wide = Audio(3, 2, 32);
  wide->CopyRange(0, *src, 3, 0);
  // Widening maps full scale to full scale and is not a plain shift: 32767 becomes 2147483647, and
  // -1 becomes -65538 where a shift by 16 bits would give -65536.
  EXPECT_EQ(Signed(*wide, 0), (std::vector<std::int32_t>{2147483647, -65538, 0}));
  EXPECT_EQ(Signed(*wide, 1), (std::vector<std::int32_t>{0, 0, 0}));
  auto narrow = Audio(3, 1, 8, FL);
  narrow->CopyRange(0, *src, 3, 0);
  // Narrowed samples are shown as stored bytes. Both -1 and 0 come out as 128, one above the 127
  // that Clear writes.
  EXPECT_EQ(Column(*narrow, 0), (std::vector<std::int32_t>{255, 128, 128}));
}

// The number reported is the first frame outside the buffer at fault. Frames 1 to 3 of a 3-frame
// destination fail at 3, and source frames 3 and 4 of a 4-frame source fail at 4.
TEST(AudioLayoutCopyTest, RangesOutsideEitherBufferRaise) {
  auto src = Audio(4, 2, 16);
  auto dst = Audio(3, 1, 16);
  ExpectRangeError([&] { dst->CopyRange(1, *src, 3, 0); }, "Index out of range = 3");
  ExpectRangeError([&] { dst->CopyRange(0, *src, 2, 3); }, "Index out of range = 4");
  // Equal layouts can be copied as plain bytes, so the range check is tested for that case as
  // well.
  auto same = Audio(3, 2, 16);
  ExpectRangeError([&] { same->CopyRange(0, *src, 4, 0); }, "Index out of range = 3");
}

}  // namespace

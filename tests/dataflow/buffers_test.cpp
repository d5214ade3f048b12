// Buffer objects of plain memory and media: sharing and copy on write,
// ownership, resizing, range copies, checked element access, the real
// buffer's minimum and maximum, files, time stamps and the type registry.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/BufferTypeRegistry.h"
#include "dataflow/Errors.h"
#include "dataflow/MLMediaBuffer.h"
#include "dataflow/SLRealBuffer.h"
#include "dataflow/SLSmartBufferManager.h"

namespace {

// These two markers mean that an element has no value, and the range scans below have to pass over
// them.
constexpr double kLow = TSLRealBuffer::kNoValueLow;
constexpr double kHigh = TSLRealBuffer::kNoValueHigh;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The vector ends with this call, so the buffer has to hold its own copy of the values. An empty
// vector works too, because the constructor accepts a count of 0 even with a null pointer.
ISLRealBuffer Reals(std::vector<double> values) {
  return MakePtr<TSLRealBuffer>(values.data(), values.size());
}

// Goes through Read(), which does not separate sharers, so inspecting a buffer leaves the block
// counts under test as they were.
std::vector<double> ValuesOf(const TSLRealBuffer& b) {
  return std::vector<double>(b.Read(), b.Read() + b.Count());
}

// Expects fn to raise ERangeError with exactly that message.
void ExpectRangeError(const std::function<void()>& fn, const std::string& message) {
  try {
    fn();
    // Records the failure and goes on. An exception of another type is not caught here and reaches
    // the test framework.
    ADD_FAILURE() << "no ERangeError; expected \"" << message << "\"";
  } catch (const ERangeError& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// A file name in a fresh folder that the test removes again.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a string
    // that can be modified.
    std::string pattern = (std::filesystem::temp_directory_path() / "buffers_test_XXXXXX").string();
    FPath = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(FPath); }
  std::string File(const std::string& name) const { return (FPath / name).string(); }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// --- Sharing and copy on write ----------------------------------------------

TEST(BufferSharingTest, CloneSharesTheBlockWithoutCopyingData) {
  auto a = Reals({1, 2, 3});
  auto b = a->Clone();
  EXPECT_TRUE(a->SharesBlockWith(*b));
  // Equal addresses show that no bytes were copied. Each of the two buffers then counts as an
  // owner and as a transport.
  EXPECT_EQ(a->Read(), b->Read());
  EXPECT_EQ(b->Count(), 3u);
  EXPECT_EQ(a->Block()->OwnerCount(), 2);
  EXPECT_EQ(a->Block()->TransportCount(), 2);
}

TEST(BufferSharingTest, WritingThroughOneSharerLeavesTheOthersSamplesUnchanged) {
  auto a = Reals({1, 2, 3});
  auto b = a->Clone();
  auto c = a->Clone();
  // Three owners hold the block, so b moves to a copy of its own before the write, and a and c
  // stay together on the old block.
  b->SetElement(1, 20);
  EXPECT_EQ(ValuesOf(*a), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(ValuesOf(*b), (std::vector<double>{1, 20, 3}));
  EXPECT_EQ(ValuesOf(*c), (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(a->SharesBlockWith(*b));
  EXPECT_TRUE(a->SharesBlockWith(*c));
  // The last owner of a block writes in place.
  c.Reset();
  // The address is noted before the write. Finding it unchanged afterwards is the proof that no
  // copy was made.
  const double* before = a->Read();
  a->SetElement(0, 10);
  EXPECT_EQ(a->Read(), before);
  EXPECT_EQ(ValuesOf(*a), (std::vector<double>{10, 2, 3}));
}

TEST(BufferSharingTest, WriteDiscardsAndModifyKeepsTheContentsOfTheCopy) {
  auto a = MakePtr<TSLIntegerBuffer>(4);
  // a is the sole owner here, so each call to Write() returns the same block and the elements
  // stored earlier survive.
  for (int i = 0; i < 4; ++i) a->Write()[i] = i + 1;
  auto kept = a->Clone();
  // The block is still shared with a, so Modify() moves kept to a new block and brings the four
  // values along.
  std::int32_t* p = kept->Modify();
  EXPECT_NE(p, a->Read());
  EXPECT_EQ(std::vector<std::int32_t>(p, p + 4), (std::vector<std::int32_t>{1, 2, 3, 4}));
  auto discarded = a->Clone();
  // Write() also leaves the shared block, but the new contents are undefined, so only the address
  // and the count can be checked.
  EXPECT_NE(discarded->Write(), a->Read());
  EXPECT_EQ(discarded->Count(), 4u);
  // Both sharers have moved to their own blocks by now, which leaves a as the single owner.
  EXPECT_EQ(a->Block()->OwnerCount(), 1);
}

TEST(BufferSharingTest, AGivenUpSharerLetsTheOwnerWriteInPlaceButCopiesBeforeItWritesItself) {
  auto owner = Reals({1, 2});
  auto reader = owner->Clone();
  reader->GiveUpOwnership();
  EXPECT_FALSE(reader->IsOwner());
  // The reader still looks at the block but no longer counts as an owner. That is what allows the
  // owner's next write to stay in place.
  EXPECT_EQ(owner->Block()->OwnerCount(), 1);

  owner->SetElement(0, 5);  // in place: the reader agreed to that
  EXPECT_TRUE(owner->SharesBlockWith(*reader));
  // The 5 shows up here because both buffers still look at the same bytes.
  EXPECT_EQ(reader->GetElement(0), 5);

  // The reader writing must not change the owner's samples.
  reader->SetElement(1, 7);
  EXPECT_FALSE(owner->SharesBlockWith(*reader));
  EXPECT_EQ(ValuesOf(*owner), (std::vector<double>{5, 2}));
  // The copy was taken after the owner's write, so it holds the owner's 5 next to the reader's own
  // 7.
  EXPECT_EQ(ValuesOf(*reader), (std::vector<double>{5, 7}));
}

TEST(BufferSharingTest, AssignSharesAnotherBuffersBlockAndLetsGoOfItsOwn) {
  auto a = Reals({1, 2, 3});
  auto b = Reals({9});
  const TSLSmartBuffer* old = b->Block();
  // This extra hold keeps the old block alive, so its counts can still be read through the plain
  // pointer after b has let go.
  auto keepOld = b->Clone();
  b->Assign(*a);
  EXPECT_TRUE(b->SharesBlockWith(*a));
  EXPECT_EQ(b->Count(), 3u);
  EXPECT_EQ(old->TransportCount(), 1);  // only keepOld now
  b->Assign(*b);                         // sharing with itself changes nothing
  EXPECT_EQ(a->Block()->TransportCount(), 2);
  EXPECT_EQ(ValuesOf(*b), (std::vector<double>{1, 2, 3}));
}

TEST(BufferSharingTest, BuffersOfOneMemoryKindShareTheBytesButNotAcrossKinds) {
  auto reals = Reals({1.5, 2.5});
  auto bytes = MakePtr<TSLBlockBuffer>(reals.Get());
  EXPECT_TRUE(bytes->SharesBlockWith(*reals));
  // The same two reals seen as single bytes: 2 * 8 = 16 elements.
  EXPECT_EQ(bytes->Count(), 16u);

  auto audio = MakePtr<TALAudioBuffer>(8000, 0, 4, 1, 16);
  auto media = MakePtr<TMLMediaBuffer>(audio.Get());  // a media view of the whole block
  // The sizes agree because Size() of an audio buffer covers its header as well as the samples.
  EXPECT_EQ(media->Size(), audio->Size());
  EXPECT_THROW(bytes->Assign(*audio), ESLException);
  EXPECT_THROW(audio->Assign(*reals), ESLException);
  // Sharing goes one way only: an audio block can serve as media, but a plain media block lacks
  // the header that an audio buffer needs.
  auto plainMedia = MakePtr<TMLMediaBuffer>(64);
  EXPECT_THROW(audio->Assign(*plainMedia), ESLException);
  // A refused assignment leaves the buffer as it was.
  EXPECT_TRUE(bytes->SharesBlockWith(*reals));
}

TEST(BufferSharingTest, EveryBufferAndBlockIsFreedWhenTheLastReferenceGoes) {
  const auto buffers = TSLGenericBuffer::LiveCount();
  const auto blocks = TSLSmartBufferManager::Instance().Statistics().LiveBlocks;
  {
    auto a = Reals({1, 2, 3});
    auto b = a->Clone();
    b->SetElement(0, 0);
    auto audio = MakePtr<TALAudioBuffer>(8000, 0, 10, 2, 16);
    auto real = audio->ToRealBuffer(1);
    // The four are a, b, audio and real. They are counted inside the braces, whose end releases
    // them all, and compared with the figures taken at the start because the counters cover the
    // whole program.
    EXPECT_EQ(TSLGenericBuffer::LiveCount(), buffers + 4);
  }
  EXPECT_EQ(TSLGenericBuffer::LiveCount(), buffers);
  EXPECT_EQ(TSLSmartBufferManager::Instance().Statistics().LiveBlocks, blocks);
}

// --- Resize --------------------------------------------------------------------

struct ResizeCase {
  const char* name;
  std::size_t initial;  // reals
  bool shared;          // another owner holds the block
  std::size_t count;
  std::size_t size;     // bytes afterwards
  bool newBlock;
};
// Parameters print as their row name.
void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class MemoryResizeTest : public ::testing::TestWithParam<ResizeCase> {};

// The size belongs to the buffer and the capacity to the block, so shrinking stays put even when
// the block is shared. An exclusive buffer may grow up to the capacity: 16 reals need 128 bytes
// and stay, 17 need 136 and move. While the block is shared, growing moves even when the bytes
// would fit, as with 12 reals.
TEST_P(MemoryResizeTest, FollowsTheSizeAndPlacementRules) {
  const ResizeCase& c = GetParam();
  std::vector<double> values(c.initial);
  for (std::size_t i = 0; i < c.initial; ++i) values[i] = double(i + 1);
  auto a = Reals(values);
  // A second owner is made only for the shared rows. The others keep a null pointer, which the
  // check at the end tests for.
  ISLRealBuffer other = c.shared ? a->Clone() : nullptr;
  const TSLSmartBuffer* before = a->Block();

  a->Resize(c.count, true);
  EXPECT_EQ(a->Size(), c.size);
  EXPECT_EQ(a->Count(), c.size / 8);
  EXPECT_EQ(a->Block() != before, c.newBlock);
  // Elements up to the smaller of the two counts must survive. Those gained by growing are
  // undefined and are not looked at.
  for (std::size_t i = 0; i < std::min(c.initial, c.count); ++i) {
    EXPECT_EQ(a->GetElement(i), double(i + 1)) << "element " << i;
  }
  if (other) {
    // The other owner keeps its full count and values, even where both still use the same block
    // after a shrink.
    EXPECT_EQ(ValuesOf(*other), values);
  }
}

// 10 reals = 80 bytes in a 128-byte block (16 reals).
INSTANTIATE_TEST_SUITE_P(
    Rules, MemoryResizeTest,
    ::testing::Values(ResizeCase{"ZeroSetsTheSizeToZero", 10, false, 0, 0, false},
                      ResizeCase{"SmallerOnlyChangesTheSize", 10, false, 4, 32, false},
                      ResizeCase{"SmallerWhileSharedOnlyChangesTheSize", 10, true, 4, 32, false},
                      ResizeCase{"LargerFitsAnExclusiveBlock", 10, false, 16, 128, false},
                      ResizeCase{"LargerOutgrowsTheBlock", 10, false, 17, 136, true},
                      ResizeCase{"LargerWhileSharedMoves", 10, true, 12, 96, true},
                      ResizeCase{"GrowsAnEmptyBuffer", 0, false, 5, 40, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryResizeTest, WithoutKeepingContentsAMovedBufferStartsUndefinedButSized) {
  auto a = Reals({1, 2, 3});
  auto other = a->Clone();
  // The buffer has to move for two reasons: 800 bytes do not fit the block of three reals, and
  // other still holds that block.
  a->Resize(100, false);
  EXPECT_EQ(a->Count(), 100u);
  EXPECT_EQ(ValuesOf(*other), (std::vector<double>{1, 2, 3}));
}

TEST(MemoryResizeTest, ASizeBeyondTheLargestBlockIsAClearErrorAndChangesNothing) {
  auto a = Reals({1, 2});
  EXPECT_THROW(a->Resize(std::size_t(1) << 28, true), std::length_error);  // 2^31 bytes
  // With a 64-bit size_t, this count and the next one both wrap to 2^64 - 8 when multiplied by the
  // 8 bytes of a real, which reads as -8 if taken as signed. The error therefore has to be raised
  // for the count itself, since a wrapped product no longer tells how much was asked for.
  EXPECT_THROW(a->Resize(std::numeric_limits<std::size_t>::max(), true), std::length_error);
  EXPECT_THROW(MakePtr<TSLRealBuffer>(std::numeric_limits<std::size_t>::max() / 4),
               std::length_error);
  EXPECT_EQ(ValuesOf(*a), (std::vector<double>{1, 2}));
}

// --- Range copies --------------------------------------------------------------

TEST(CopyRangeTest, CopiesElementsBetweenAndWithinBuffers) {
  struct Case {
    const char* name;
    std::size_t dst, count, src;
    std::vector<double> expected;
  };
  // Middle takes three elements from source index 1 and puts 20, 30, 40 at indexes 2 to 4. Nothing
  // starts one past the end on both sides, which is allowed because a count of 0 touches no
  // element.
  const Case cases[] = {
      {"Start", 0, 2, 0, {10, 20, 3, 4, 5}},
      {"Middle", 2, 3, 1, {1, 2, 20, 30, 40}},
      {"Nothing", 5, 0, 5, {1, 2, 3, 4, 5}},
  };
  auto source = Reals({10, 20, 30, 40, 50});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dst = Reals({1, 2, 3, 4, 5});
    dst->CopyRange(c.dst, *source, c.count, c.src);
    EXPECT_EQ(ValuesOf(*dst), c.expected);
  }
  // Overlapping ranges in one buffer move like memmove.
  auto self = Reals({1, 2, 3, 4, 5});
  // The range moves one place to the right over itself. Copying element by element from the front
  // would spread the first 1 across the whole buffer.
  self->CopyRange(1, *self, 4, 0);
  EXPECT_EQ(ValuesOf(*self), (std::vector<double>{1, 1, 2, 3, 4}));
  // A sharer of the destination keeps its values.
  auto shared = Reals({1, 2, 3});
  auto sharer = shared->Clone();
  // Source and destination start on the same block. The destination has to move to a copy that
  // keeps its contents, because the last 3 is not part of the copied range, while 2 and 3 come
  // from the sharer's indexes 1 and 2.
  shared->CopyRange(0, *sharer, 2, 1);
  EXPECT_EQ(ValuesOf(*shared), (std::vector<double>{2, 3, 3}));
  EXPECT_EQ(ValuesOf(*sharer), (std::vector<double>{1, 2, 3}));
  // Integer buffers copy bytes.
  std::int32_t ints[] = {7, 8, 9};
  auto i = MakePtr<TSLIntegerBuffer>(ints, 3);
  auto j = MakePtr<TSLIntegerBuffer>(3);
  j->CopyRange(0, *i, 3, 0);
  EXPECT_EQ(j->GetElement(2), 9);
}

TEST(CopyRangeTest, ARangeOutsideEitherBufferRaisesAndCopiesNothing) {
  auto dst = Reals({1, 2, 3});
  auto src = Reals({10, 20});
  // The message names the last index the range would reach: 2 + 2 - 1 = 3 in the destination, and
  // 1 + 2 - 1 = 2 in the source on the next line.
  ExpectRangeError([&] { dst->CopyRange(2, *src, 2, 0); }, "Index out of range = 3");
  ExpectRangeError([&] { dst->CopyRange(0, *src, 2, 1); }, "Index out of range = 2");
  // Start plus count wraps to 0 here, so a plain comparison of the end with the count would let
  // the range through.
  ExpectRangeError([&] { dst->CopyRange(0, *src, 1, std::size_t(-1)); },
                   "Index out of range = " + std::to_string(std::size_t(-1)));
  // The first two ranges were partly valid. Nothing of them was copied, so the check comes before
  // any element moves.
  EXPECT_EQ(ValuesOf(*dst), (std::vector<double>{1, 2, 3}));
}

// --- Element access --------------------------------------------------------------

TEST(ElementAccessTest, AnIndexAtOrPastTheCountRaisesWithTheIndex) {
  auto reals = Reals({1, 2});
  auto ints = MakePtr<TSLIntegerBuffer>(2);
  auto complex = MakePtr<TSLComplexBuffer>(1);
  auto bytes = MakePtr<TSLBlockBuffer>(3);
  auto empty = MakePtr<TSLRealBuffer>();
  ExpectRangeError([&] { reals->GetElement(2); }, "Index out of range = 2");
  ExpectRangeError([&] { reals->SetElement(7, 0); }, "Index out of range = 7");
  ExpectRangeError([&] { ints->GetElement(2); }, "Index out of range = 2");
  ExpectRangeError([&] { ints->SetElement(3, 1); }, "Index out of range = 3");
  ExpectRangeError([&] { complex->GetElement(1); }, "Index out of range = 1");
  // The limit is the element count, not the block: three bytes lie in a block of four, and index 3
  // is still refused.
  ExpectRangeError([&] { bytes->SetElement(3, 0); }, "Index out of range = 3");
  ExpectRangeError([&] { empty->GetElement(0); }, "Index out of range = 0");
  EXPECT_EQ(reals->GetElement(1), 2);
}

TEST(ElementAccessTest, EachKindReadsBackWhatItStored) {
  auto complex = MakePtr<TSLComplexBuffer>(2);
  complex->SetElement(1, {1.5, -2.5});
  EXPECT_EQ(complex->GetElement(1), (TSLComplex{1.5, -2.5}));
  complex->SetElement(0, {3, 4});
  // Each part comes out as a real buffer in element order, so the 3 of element 0 leads although it
  // was stored last.
  EXPECT_EQ(ValuesOf(*complex->RealPart()), (std::vector<double>{3, 1.5}));
  EXPECT_EQ(ValuesOf(*complex->ImagPart()), (std::vector<double>{4, -2.5}));

  // A double holds every 32-bit integer exactly, so even the largest one compares equal after the
  // conversion.
  const std::int32_t ints[] = {-7, 0, 2147483647};
  auto fromInts = MakePtr<TSLRealBuffer>(ints, 3);
  EXPECT_EQ(ValuesOf(*fromInts), (std::vector<double>{-7, 0, 2147483647}));

  // A length of 3 leaves out the terminating zero of the literal.
  auto bytes = MakePtr<TSLBlockBuffer>("abc", 3);
  bytes->SetElement(1, 'X');
  EXPECT_EQ(bytes->GetElement(1), 'X');
  EXPECT_EQ(bytes->GetElement(2), 'c');
}

TEST(ElementAccessTest, ConstructorsRefuseMissingSourceData) {
  // A null pointer is an error only together with a count above 0. With a count of 0, or as a null
  // source buffer, it gives an empty buffer.
  EXPECT_THROW(MakePtr<TSLRealBuffer>(static_cast<const double*>(nullptr), 3),
               std::invalid_argument);
  EXPECT_EQ(MakePtr<TSLRealBuffer>(static_cast<const double*>(nullptr), 0)->Count(), 0u);
  EXPECT_EQ(MakePtr<TSLRealBuffer>(static_cast<const TSLRealBuffer*>(nullptr))->Count(), 0u);
}

TEST(RealArithmeticTest, ConstantsApplyToEveryElementOfOnlyThisBuffer) {
  auto a = Reals({1, -2, 4});
  auto other = a->Clone();
  // a still shares its block here, so this first change separates it, and the following ones work
  // on its own copy.
  a->MultiplyConst(2);
  EXPECT_EQ(ValuesOf(*a), (std::vector<double>{2, -4, 8}));
  a->AddConst(1);
  EXPECT_EQ(ValuesOf(*a), (std::vector<double>{3, -3, 9}));
  // Each element is taken from the constant: 10 - 3 = 7, 10 - (-3) = 13 and 10 - 9 = 1.
  a->SubtractFromConst(10);
  EXPECT_EQ(ValuesOf(*a), (std::vector<double>{7, 13, 1}));
  EXPECT_EQ(ValuesOf(*other), (std::vector<double>{1, -2, 4}));
}

// --- Range minimum and maximum -----------------------------------------------

struct RangeCase {
  const char* name;
  std::vector<double> values;
  // from is included and to is not: 1 to 4 in the Inner row covers -1, 4 and 1 but leaves out the
  // -5. Both are signed, so negative bounds can be passed.
  std::int64_t from, to;
  double min, max;
};
// Parameters print as their row name.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeMinMaxTest : public ::testing::TestWithParam<RangeCase> {};

// Equal bounds inside the buffer give 0, but a to below from gives the element at from: (2, 2)
// yields 0, while (2, 1) yields the 4 at index 2. A from past the end moves back to the last
// element, so (7, 9) on three values also yields 4.
TEST_P(RangeMinMaxTest, ScansTheRangePassingOverNoValueMarkers) {
  const RangeCase& c = GetParam();
  auto b = Reals(c.values);
  // The scan starts with the first element of the range. If that is a marker it starts from 0
  // instead, and this 0 takes part in the result: for the high marker followed by 2 and 5, the
  // minimum is 0 and not 2.
  EXPECT_EQ(b->RangeMin(c.from, c.to), c.min);
  EXPECT_EQ(b->RangeMax(c.from, c.to), c.max);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeMinMaxTest,
    ::testing::Values(
        RangeCase{"Whole", {3, -1, 4, 1, -5}, 0, 5, -5, 4},
        RangeCase{"Inner", {3, -1, 4, 1, -5}, 1, 4, -1, 4},
        RangeCase{"ToBeyondTheEndIsClamped", {3, -1, 4}, 1, 99, -1, 4},
        RangeCase{"NegativeFromIsClamped", {3, -1, 4}, -4, 2, -1, 3},
        RangeCase{"EmptyRangeGivesZero", {3, -1, 4}, 2, 2, 0, 0},
        RangeCase{"NegativeToGivesTheFirstValueAfterClamping", {3, -1, 4}, 1, -3, -1, -1},
        RangeCase{"FromPastTheEndUsesTheLastElement", {3, -1, 4}, 7, 9, 4, 4},
        RangeCase{"ToBelowFromGivesTheElementAtFrom", {3, -1, 4}, 2, 1, 4, 4},
        RangeCase{"MarkersInsideArePassedOver", {2, kLow, kHigh, 5, -3}, 0, 5, -3, 5},
        RangeCase{"AMarkerFirstStartsFromZero", {kHigh, 2, 5}, 0, 3, 0, 5},
        RangeCase{"ALowMarkerFirstStartsFromZero", {kLow, -2, -5}, 0, 3, -5, 0},
        RangeCase{"OnlyMarkersGiveZero", {kLow, kHigh, kLow}, 0, 3, 0, 0},
        RangeCase{"NaNsLaterNeverWin", {1, kNaN, 2}, 0, 3, 1, 2},
        RangeCase{"BelowTheLowMarkerFirstStartsTheMinimumFromZero", {-1.75e308, 4, 2}, 0, 3, 0,
                  4},
        RangeCase{"AnEmptyBufferGivesZero", {}, 0, 5, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the minimum passes over a NaN that starts the range.
TEST(RangeMinMaxTest, ANaNFirstElementStartsTheMinimumFromZeroButStaysTheMaximum) {
  auto b = Reals({kNaN, 2, 3});
  // 0 replaces the NaN as the starting value, and neither 2 nor 3 is smaller.
  EXPECT_EQ(b->RangeMin(0, 3), 0);
  // The maximum starts with the NaN itself. Comparisons with a NaN are false, so no later element
  // can replace it.
  EXPECT_TRUE(std::isnan(b->RangeMax(0, 3)));
}

TEST(MinMaxValueTest, WholeAndRangeValuesComeFromThePrimitives) {
  auto b = Reals({3, -1, 4, 1, -5, 9});
  EXPECT_EQ(b->MinValue(), -5);
  EXPECT_EQ(b->MaxValue(), 9);
  // The bounds work as in RangeMin and RangeMax: 0 to 3 covers 3, -1 and 4, and the next line
  // looks at -1, 4 and 1.
  EXPECT_EQ(b->MinValue(0, 3), -1);
  EXPECT_EQ(b->MaxValue(1, 4), 4);
  EXPECT_EQ(b->MaxValue(4, 100), 9);  // clamped
  EXPECT_EQ(b->MinValue(4, 4), 0);    // empty range
  // A start past the end counts as an empty range here and gives 0. RangeMax would move back to
  // the last element and return 9.
  EXPECT_EQ(b->MaxValue(9, 12), 0);
  auto empty = MakePtr<TSLRealBuffer>();
  EXPECT_EQ(empty->MinValue(), 0);
  EXPECT_EQ(empty->MaxValue(), 0);
}

// --- Files ------------------------------------------------------------------------

TEST(BufferFileTest, SavesTheRawElementBytesAndLoadsThemBack) {
  TempDir dir;
  auto a = Reals({1.25, -2, 1e300});
  a->SaveToFile(dir.File("reals.bin"));
  // Three reals of 8 bytes and nothing else: the file carries no count or type.
  EXPECT_EQ(std::filesystem::file_size(dir.File("reals.bin")), 24u);

  auto b = Reals({7});
  auto sharer = b->Clone();
  // Loading replaces the size as well as the contents, from one real to three. It must leave the
  // shared block first, or the sharer would change too.
  b->LoadFromFile(dir.File("reals.bin"));
  EXPECT_EQ(ValuesOf(*b), (std::vector<double>{1.25, -2, 1e300}));
  EXPECT_EQ(ValuesOf(*sharer), (std::vector<double>{7}));

  // An audio buffer saves its samples, not its header, and keeps its format.
  auto audio = MakePtr<TALAudioBuffer>(8000, 0, 3, 2, 16);
  for (unsigned f = 0; f < 3; ++f) {
    // The two channels get opposite signs, so samples read back from the wrong channel or frame
    // would show.
    audio->SetSample(f, 0, int(f));
    audio->SetSample(f, 1, -int(f));
  }
  audio->SaveToFile(dir.File("audio.raw"));
  // 3 frames * 2 channels * 2 bytes = 12, which leaves no room for a header.
  EXPECT_EQ(std::filesystem::file_size(dir.File("audio.raw")), 12u);
  // The file says nothing about the format, so its 12 bytes are taken as frames of this buffer's
  // own format, 4 bytes each. The 100 frames it starts with shrink to 3.
  auto loaded = MakePtr<TALAudioBuffer>(8000, 0, 100, 2, 16);
  loaded->LoadFromFile(dir.File("audio.raw"));
  EXPECT_EQ(loaded->FrameCount(), 3u);
  EXPECT_EQ(loaded->GetSample(2, 1), -2);
  EXPECT_EQ(loaded->Channels(), 2u);

  // An empty file empties the buffer.
  std::ofstream(dir.File("empty.bin")).close();
  b->LoadFromFile(dir.File("empty.bin"));
  EXPECT_EQ(b->Count(), 0u);
  loaded->LoadFromFile(dir.File("empty.bin"));
  EXPECT_EQ(loaded->FrameCount(), 0u);
  // What is left without any frames is the header part of the block, which lets the buffer keep
  // its format.
  EXPECT_EQ(loaded->Size(), 40u);
}

TEST(BufferFileTest, FilesThatCannotBeUsedGiveAClearErrorAndLeaveTheBufferAlone) {
  TempDir dir;
  {
    // The inner braces close the stream, so all 13 bytes are in the file before a case tries to
    // load it.
    std::ofstream odd(dir.File("odd.bin"), std::ios::binary);
    odd << "0123456789ABC";  // 13 bytes: no whole number of reals
  }
  struct Case {
    const char* name;
    std::function<void(TSLRealBuffer&)> act;
    // A part of the message that the error has to contain, so that each failure is told apart by
    // its cause and not just by its type.
    const char* mentions;
  };
  const Case cases[] = {
      {"MissingFile", [&](TSLRealBuffer& b) { b.LoadFromFile(dir.File("missing.bin")); },
       "No such file"},
      {"Folder", [&](TSLRealBuffer& b) { b.LoadFromFile(dir.Path().string()); }, "directory"},
      {"PartialElement", [&](TSLRealBuffer& b) { b.LoadFromFile(dir.File("odd.bin")); },
       "13 bytes"},
      {"SaveIntoMissingFolder",
       [&](TSLRealBuffer& b) { b.SaveToFile(dir.File("no/such/folder.bin")); }, "No such file"},
      {"SaveOverAFolder", [&](TSLRealBuffer& b) { b.SaveToFile(dir.Path().string()); },
       "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new buffer, so a failure in one cannot disturb the check of the next.
    auto b = Reals({1, 2});
    try {
      c.act(*b);
      ADD_FAILURE() << "no error";
    } catch (const ESLException& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
    EXPECT_EQ(ValuesOf(*b), (std::vector<double>{1, 2}));
  }
  // Without a format there is no frame size by which the bytes of a file could be divided.
  auto formatless = MakePtr<TALAudioBuffer>();
  EXPECT_THROW(formatless->LoadFromFile(dir.File("odd.bin")), ESLException);
}

// --- Time stamps ----------------------------------------------------------------

TEST(MediaBufferTest, SharersSeeOneTimeStampAndItTravelsWithCopies) {
  const TMLTimeStamp stamp{true, 1'000, 2'000};
  auto a = MakePtr<TMLMediaBuffer>(100);
  EXPECT_FALSE(a->TimeStamp().Valid);
  auto b = a->Clone();
  // The stamp is stored in the block and not in the buffer object, so setting it through a shows
  // in b at once. It does not separate the two.
  ASSERT_TRUE(a->SetTimeStamp(stamp));
  EXPECT_EQ(b->TimeStamp(), stamp);

  // Write() drops the contents but still takes the stamp along to the new block.
  b->Write();  // b gets a copy of its own
  EXPECT_FALSE(b->SharesBlockWith(*a));
  EXPECT_EQ(b->TimeStamp(), stamp);
  // The 100 bytes lie in a block of 128, so 1000 force another move, and the stamp has to follow
  // again.
  b->Resize(1000);  // and moves again
  EXPECT_EQ(b->TimeStamp(), stamp);
  // b has a block of its own by now, so clearing its stamp cannot reach a.
  b->SetTimeStamp({});
  EXPECT_EQ(a->TimeStamp(), stamp);

  auto audio = MakePtr<TALAudioBuffer>(8000, 0, 16, 1, 8);
  audio->SetTimeStamp(stamp);
  audio->Resize(1000);
  EXPECT_EQ(audio->TimeStamp(), stamp);

  // An empty buffer has no block to keep a stamp in, so the call reports false and the stamp stays
  // invalid.
  auto empty = MakePtr<TMLMediaBuffer>();
  EXPECT_FALSE(empty->SetTimeStamp(stamp));
  EXPECT_FALSE(empty->TimeStamp().Valid);
}

// --- Type registry -------------------------------------------------------------

TEST(BufferTypeRegistryTest, TheArrayTypesCreateEmptyBuffersOfTheirElementSize) {
  struct Case {
    const char* name;
    std::size_t elementSize;
  };
  const Case cases[] = {{"SL binary array", 1}, {"SL Generic stream", 1}, {"SL real array", 8},
                        {"SL integer array", 4}, {"SL complex array", 16}};
  auto& registry = BufferTypeRegistry::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto type = registry.Find(c.name);
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(type->ElementSize, c.elementSize);
    ISLGenericBuffer buffer = registry.CreateBuffer(type->Key);
    // Asserted rather than expected, because the next lines call through the pointer.
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->ElementSize(), c.elementSize);
    EXPECT_EQ(buffer->Count(), 0u);
  }
  EXPECT_TRUE(DynamicPtrCast<TSLRealBuffer>(registry.CreateBuffer({{}, "SL real array"})));
  EXPECT_FALSE(registry.Find("SL audio").has_value());
  // An unknown type gives a null buffer instead of an exception, so callers have to check the
  // result.
  EXPECT_FALSE(registry.CreateBuffer({{}, "nonsense"}));
}

TEST(BufferTypeRegistryTest, AnIdRegisteredLaterFindsTheTypeByIdOnly) {
  auto& registry = BufferTypeRegistry::Instance();
  const TGUID id = MakeGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // Find returns a copy, so changing the key below has no effect on the registry until Register is
  // called.
  auto type = *registry.Find("SL integer array");
  type.Key.Id = id;
  registry.Register(type);
  EXPECT_EQ(registry.Find(TSLBufferTypeKey{id, ""})->Key.Name, "SL integer array");
  // Once a key carries an id, that id alone decides: the correct name does not make up for an id
  // that nobody registered.
  EXPECT_FALSE(registry.Find(TSLBufferTypeKey{MakeGUID("{11111111-89AB-CDEF-0123-456789ABCDEF}"),
                                              "SL integer array"})
                   .has_value());
  // An entry with an element size of 0 and no function to create buffers is refused when it is
  // registered, not when it is first used.
  EXPECT_THROW(registry.Register({{{}, "broken"}, 0, nullptr}), std::invalid_argument);
  // The registry lasts for the whole program, so the entry is registered again without the id for
  // the tests that run later.
  type.Key.Id = {};
  registry.Register(type);
}

}  // namespace

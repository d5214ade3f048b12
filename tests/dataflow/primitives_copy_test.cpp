// Copy, move, set and zero in their signal and image forms. The image forms
// take steps in bytes, so they also walk single columns of interleaved audio
// at odd strides and from misaligned addresses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dataflow/IppPrimitives.h"
#include "tests/dataflow/primitives_test_support.h"

namespace {

using namespace ipp;
using primitives_test::ByteImage;
using primitives_test::Guarded;

// ------------------------------------------------------ signal set/zero ----

// Calls fill(dst, len) for several lengths and checks that exactly len
// elements become `expected`; then checks the errors write nothing.
template <class T, class Fill>
void CheckSignalFill(Fill fill, T expected, T sentinel) {
  // The sentinel has to differ from the expected value, or a routine that wrote nothing would
  // pass. ASSERT leaves only this helper when it fails, so the caller's remaining blocks still
  // run.
  for (int len : {1, 2, 7, 1000}) {
    SCOPED_TRACE(::testing::Message() << "len " << len);
    Guarded<T> dst(len, sentinel);
    ASSERT_EQ(fill(dst.Body(), len), ippStsNoErr);
    for (int i = 0; i < len; ++i) ASSERT_EQ(dst[i], expected) << "element " << i;
    EXPECT_TRUE(dst.GuardsIntact());
  }
  // A fresh buffer for the failing calls. A null pointer with length 0 is wrong twice and must
  // report the pointer, which pins the order: pointer first, then length.
  Guarded<T> dst(4, sentinel);
  EXPECT_EQ(fill(nullptr, 4), ippStsNullPtrErr);
  EXPECT_EQ(fill(nullptr, 0), ippStsNullPtrErr);
  EXPECT_EQ(fill(dst.Body(), 0), ippStsSizeErr);
  EXPECT_EQ(fill(dst.Body(), -5), ippStsSizeErr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[i], sentinel) << "element " << i;
}

// Each routine is wrapped in a lambda so that the set routines, which take a value first, fit the
// same fill(dst, len) shape as the zero routines.
TEST(SignalFill, ZeroAndSetWriteExactlyTheBlock) {
  {
    SCOPED_TRACE("ippsZero_8u");
    CheckSignalFill<Ipp8u>([](Ipp8u* d, int n) { return own::ippsZero_8u(d, n); }, 0, 0xA5);
  }
  {
    SCOPED_TRACE("ippsZero_16s");
    CheckSignalFill<Ipp16s>([](Ipp16s* d, int n) { return own::ippsZero_16s(d, n); }, 0, -77);
  }
  {
    SCOPED_TRACE("ippsZero_32s");
    CheckSignalFill<Ipp32s>([](Ipp32s* d, int n) { return own::ippsZero_32s(d, n); }, 0, -77);
  }
  {
    SCOPED_TRACE("ippsSet_8u");
    CheckSignalFill<Ipp8u>([](Ipp8u* d, int n) { return own::ippsSet_8u(0x80, d, n); }, 0x80, 3);
  }
  {
    SCOPED_TRACE("ippsSet_16s");
    // -32768 is 0x8000, whose two bytes differ, so a fill that repeats a single byte cannot
    // produce it.
    CheckSignalFill<Ipp16s>([](Ipp16s* d, int n) { return own::ippsSet_16s(-32768, d, n); },
                            -32768, 5);
  }
  {
    SCOPED_TRACE("ippsSet_32s");
    // The minimum plus one is 0x80000001: both the top and the bottom bit are set, so losing
    // either half of the value shows up.
    CheckSignalFill<Ipp32s>(
        [](Ipp32s* d, int n) { return own::ippsSet_32s(std::numeric_limits<Ipp32s>::min() + 1, d, n); },
        std::numeric_limits<Ipp32s>::min() + 1, 5);
  }
}

// ----------------------------------------------- real copies and moves ----

std::uint64_t Bits(double v) {
  // Comparing bits is stricter than comparing doubles: -0.0 == 0.0 holds although the bits differ,
  // and a NaN is unequal even to itself. memcpy reads the representation without breaking the
  // aliasing rules.
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The inverse of Bits, needed because a NaN with a chosen payload cannot be written as an ordinary
// literal.
double FromBits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

TEST(Copy64f, CopiesEveryValueBitForBit) {
  const std::vector<double> src = {1.5,
                                   -0.0,
                                   std::numeric_limits<double>::infinity(),
                                   FromBits(0x7ff8000000012345ULL),  // NaN with a payload
                                   std::numeric_limits<double>::denorm_min(),
                                   -1e308,
                                   42.0};
  const int len = static_cast<int>(src.size());
  Guarded<double> dst(len, 99.0);
  ASSERT_EQ(own::ippsCopy_64f(src.data(), dst.Body(), len), ippStsNoErr);
  // EXPECT_EQ on the doubles themselves would fail for the NaN and would accept 0.0 in place of
  // -0.0, hence the detour through Bits.
  for (int i = 0; i < len; ++i) EXPECT_EQ(Bits(dst[i]), Bits(src[i])) << "element " << i;
  EXPECT_TRUE(dst.GuardsIntact());
}

TEST(Copy64f, Errors) {
  double src[2] = {1, 2};
  double dst[2] = {7, 7};
  EXPECT_EQ(own::ippsCopy_64f(nullptr, dst, 2), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsCopy_64f(src, nullptr, 2), ippStsNullPtrErr);
  // Both arguments are bad here, and the pointer error must win over the size error.
  EXPECT_EQ(own::ippsCopy_64f(nullptr, dst, 0), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsCopy_64f(src, dst, 0), ippStsSizeErr);
  EXPECT_EQ(own::ippsCopy_64f(src, dst, -1), ippStsSizeErr);
  EXPECT_EQ(dst[0], 7);
  EXPECT_EQ(dst[1], 7);
}

// Each case names two ranges inside one 32-element buffer, so srcAt + len and dstAt + len must
// stay within 32. With source 0, destination 1 and length 20, a plain ascending loop would spread
// element 0 (100.0) over the whole destination; the opposite direction fails in the mirrored case.
TEST(Move64f, OverlappingRangesMoveAsThroughATemporary) {
  const struct {
    const char* name;
    int srcAt;
    int dstAt;
    int len;
  } cases[] = {
      {"destinationOneAfterSource", 0, 1, 20},  {"destinationOneBeforeSource", 1, 0, 20},
      {"destinationWellAfter", 2, 9, 15},       {"destinationWellBefore", 9, 2, 15},
      {"sameRange", 3, 3, 10},                  {"adjacentNoOverlap", 0, 10, 10},
      {"singleElement", 4, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> buf(32);
    for (int i = 0; i < 32; ++i) buf[i] = 100.0 + i;
    std::vector<double> expected = buf;
    // The expected result goes through a real temporary because std::copy may not be used when the
    // destination starts inside the source range.
    const std::vector<double> temp(buf.begin() + c.srcAt, buf.begin() + c.srcAt + c.len);
    std::copy(temp.begin(), temp.end(), expected.begin() + c.dstAt);
    ASSERT_EQ(own::ippsMove_64f(buf.data() + c.srcAt, buf.data() + c.dstAt, c.len), ippStsNoErr);
    // The whole buffer is compared, so a write outside the destination range fails as well as a
    // wrong element inside it.
    EXPECT_EQ(buf, expected);
  }
}

TEST(Move64f, Errors) {
  double buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(own::ippsMove_64f(nullptr, buf, 2), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsMove_64f(buf, nullptr, 2), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsMove_64f(buf, nullptr, 0), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsMove_64f(buf, buf + 1, 0), ippStsSizeErr);
  EXPECT_EQ(own::ippsMove_64f(buf, buf + 1, -3), ippStsSizeErr);
  EXPECT_EQ(buf[1], 2);
}

TEST(RealImag64fc, SplitComplexValues) {
  // The two parts differ in each element, so reading the wrong half of a pair cannot go unnoticed.
  const Ipp64fc src[] = {{1.0, -2.0}, {-0.5, 0.25}, {1e300, -1e-300}, {0.0, 3.0}};
  Guarded<double> re(4, 99.0), im(4, 99.0);
  ASSERT_EQ(own::ippsReal_64fc(src, re.Body(), 4), ippStsNoErr);
  ASSERT_EQ(own::ippsImag_64fc(src, im.Body(), 4), ippStsNoErr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(re[i], src[i].re) << "element " << i;
    EXPECT_EQ(im[i], src[i].im) << "element " << i;
  }
  EXPECT_TRUE(re.GuardsIntact());
  EXPECT_TRUE(im.GuardsIntact());
}

TEST(RealImag64fc, Errors) {
  const Ipp64fc src[1] = {{1.0, 2.0}};
  double dst[1] = {7};
  // Both routines have the same signature, which is what lets them share one braced list and one
  // set of checks.
  for (auto fn : {own::ippsReal_64fc, own::ippsImag_64fc}) {
    EXPECT_EQ(fn(nullptr, dst, 1), ippStsNullPtrErr);
    EXPECT_EQ(fn(src, nullptr, 1), ippStsNullPtrErr);
    EXPECT_EQ(fn(nullptr, dst, 0), ippStsNullPtrErr);
    EXPECT_EQ(fn(src, dst, 0), ippStsSizeErr);
    EXPECT_EQ(fn(src, dst, -1), ippStsSizeErr);
  }
  EXPECT_EQ(dst[0], 7);
}

// ------------------------------------------------- image copy and set ----

template <class T>
struct ImageRoutines;

// The primary template is declared but never defined, so using the image tests with an element
// type that has no specialization stops at compile time. A new type needs Copy, Set and Value here
// and an entry in ElementTypes.
template <>
struct ImageRoutines<Ipp8u> {
  static constexpr auto Copy = &own::ippiCopy_8u_C1R;
  static constexpr auto Set = &own::ippiSet_8u_C1R;
  // The cast keeps the result modulo 256. Row 1, column 0 of the copy test asks for Value(100):
  // 3711 becomes 127. As 37 is odd, 256 consecutive indices give 256 different bytes.
  static Ipp8u Value(int i) { return static_cast<Ipp8u>(i * 37 + 11); }
};

template <>
struct ImageRoutines<Ipp16s> {
  static constexpr auto Copy = &own::ippiCopy_16s_C1R;
  static constexpr auto Set = &own::ippiSet_16s_C1R;
  static Ipp16s Value(int i) { return static_cast<Ipp16s>(i * 7919 - 30000); }
};

template <>
struct ImageRoutines<Ipp32s> {
  static constexpr auto Copy = &own::ippiCopy_32s_C1R;
  static constexpr auto Set = &own::ippiSet_32s_C1R;
  static Ipp32s Value(int i) {
    // The multiplication is done unsigned so that large products wrap; in signed arithmetic the
    // overflow would be undefined.
    return static_cast<Ipp32s>(static_cast<std::uint32_t>(i) * 2654435761u);
  }
};

// Steps are given as a number of elements plus extra bytes, so one table
// describes the same layout for every element size.
struct Geometry {
  // For oddStepsMisaligned with Ipp16s the source step is 4 * 2 + 3 = 11 bytes for an 8-byte row,
  // and the destination step is 6 * 2 + 1 = 13. The misalignments are not scaled by the element
  // size.
  const char* name;
  int width;
  int height;
  int srcStepElems, srcStepBytes;
  int dstStepElems, dstStepBytes;
  int srcMisalign, dstMisalign;

  template <class T>
  int SrcStep() const {
    // Casting sizeof to int keeps the product signed, so a step of -4 elements of Ipp16s comes out
    // as -8 bytes.
    return srcStepElems * static_cast<int>(sizeof(T)) + srcStepBytes;
  }
  template <class T>
  int DstStep() const {
    return dstStepElems * static_cast<int>(sizeof(T)) + dstStepBytes;
  }
};

// A width of 1 with a step of several elements describes one channel of interleaved data.
// Destination rows must not overlap, so the destination step needs at least the row's width in
// magnitude; the source step is free of that rule.
const Geometry kCopyGeometries[] = {
    {"contiguous", 5, 3, 5, 0, 5, 0, 0, 0},
    {"paddedRows", 5, 4, 7, 0, 9, 0, 0, 0},
    {"oddStepsMisaligned", 4, 3, 4, 3, 6, 1, 1, 3},
    {"monoIntoOneChannelOfThree", 1, 16, 1, 0, 3, 0, 0, 0},
    {"oneChannelOfFourIntoMono", 1, 16, 4, 0, 1, 0, 0, 0},
    {"columnOddStrideMisaligned", 1, 9, 1, 0, 2, 1, 0, 1},
    {"singleElement", 1, 1, 1, 0, 1, 0, 1, 1},
    // The copies do not check their steps: a zero source step repeats one
    // row, and negative steps walk the rows upwards.
    {"sourceStepZeroRepeatsRow", 5, 3, 0, 0, 5, 0, 0, 0},
    {"negativeSteps", 4, 3, -4, 0, -6, 0, 0, 0},
};

// The fixture holds no state and exists to carry the element type into the typed tests.
template <class T>
class ImageCopySet : public ::testing::Test {};

using ElementTypes = ::testing::Types<Ipp8u, Ipp16s, Ipp32s>;
TYPED_TEST_SUITE(ImageCopySet, ElementTypes);

TYPED_TEST(ImageCopySet, CopiesTheRegionAndNothingElse) {
  using T = TypeParam;
  for (const Geometry& g : kCopyGeometries) {
    SCOPED_TRACE(g.name);
    ByteImage<T> src(g.width, g.height, g.SrcStep<T>(), g.srcMisalign, 0x3C);
    src.FillRegion([&](int r, int c) { return ImageRoutines<T>::Value(r * 100 + c); });
    ByteImage<T> dst(g.width, g.height, g.DstStep<T>(), g.dstMisalign);
    ASSERT_EQ(ImageRoutines<T>::Copy(src.cdata(), src.step(), dst.data(), dst.step(),
                                     IppiSize{g.width, g.height}),
              ippStsNoErr);
    // The comparison is with what the source holds, not with Value(): at source step zero all rows
    // share the same bytes, so most of the values filled in have been overwritten.
    for (int r = 0; r < g.height; ++r)
      for (int c = 0; c < g.width; ++c)
        ASSERT_EQ(dst.Get(r, c), src.Get(r, c)) << "row " << r << " column " << c;
    EXPECT_TRUE(dst.OutsideRegionUntouched());
  }
}

TYPED_TEST(ImageCopySet, CopyErrorsWriteNothing) {
  using T = TypeParam;
  const auto copy = ImageRoutines<T>::Copy;
  ByteImage<T> src(3, 2, 3 * sizeof(T));
  ByteImage<T> dst(3, 2, 3 * sizeof(T));
  const int step = 3 * sizeof(T);
  EXPECT_EQ(copy(nullptr, step, dst.data(), step, IppiSize{3, 2}), ippStsNullPtrErr);
  EXPECT_EQ(copy(src.cdata(), step, nullptr, step, IppiSize{3, 2}), ippStsNullPtrErr);
  EXPECT_EQ(copy(nullptr, step, dst.data(), step, IppiSize{0, 2}), ippStsNullPtrErr);
  EXPECT_EQ(copy(src.cdata(), step, dst.data(), step, IppiSize{0, 2}), ippStsSizeErr);
  EXPECT_EQ(copy(src.cdata(), step, dst.data(), step, IppiSize{3, 0}), ippStsSizeErr);
  EXPECT_EQ(copy(src.cdata(), step, dst.data(), step, IppiSize{-1, 2}), ippStsSizeErr);
  EXPECT_EQ(copy(src.cdata(), step, dst.data(), step, IppiSize{3, -2}), ippStsSizeErr);
  // The destination region was never filled, so the entire buffer must still hold the background
  // byte, inside the region and out.
  for (std::uint8_t b : dst.bytes()) ASSERT_EQ(b, primitives_test::kFill);
}

// Set has no source, so the source step and source misalignment columns are left at zero and never
// read.
const Geometry kSetGeometries[] = {
    {"contiguous", 5, 3, 0, 0, 5, 0, 0, 0},
    {"paddedRows", 5, 4, 0, 0, 9, 0, 0, 0},
    {"oddStepMisaligned", 4, 3, 0, 0, 6, 1, 0, 3},
    {"oneChannelOfThree", 1, 16, 0, 0, 3, 0, 0, 0},
    {"columnOddStride", 1, 9, 0, 0, 2, 1, 0, 1},
};

TYPED_TEST(ImageCopySet, SetFillsTheRegionAndNothingElse) {
  using T = TypeParam;
  const T value = ImageRoutines<T>::Value(12345);
  for (const Geometry& g : kSetGeometries) {
    SCOPED_TRACE(g.name);
    ByteImage<T> dst(g.width, g.height, g.DstStep<T>(), g.dstMisalign);
    ASSERT_EQ(ImageRoutines<T>::Set(value, dst.data(), dst.step(), IppiSize{g.width, g.height}),
              ippStsNoErr);
    for (int r = 0; r < g.height; ++r)
      for (int c = 0; c < g.width; ++c)
        ASSERT_EQ(dst.Get(r, c), value) << "row " << r << " column " << c;
    EXPECT_TRUE(dst.OutsideRegionUntouched());
  }
}

TYPED_TEST(ImageCopySet, SetErrorsInCheckOrderWriteNothing) {
  using T = TypeParam;
  const auto set = ImageRoutines<T>::Set;
  const T v = ImageRoutines<T>::Value(1);
  const int step = 3 * sizeof(T);
  ByteImage<T> dst(3, 2, step);
  // Several rows are wrong in more than one way and so fix the order: pointer, then size, then
  // step. nullBeforeSize has all three faults and expects the pointer error. Unlike the copies,
  // these routines refuse a zero or negative step.
  const struct {
    const char* name;
    bool nullDst;
    int step;
    IppiSize roi;
    IppStatus expected;
  } cases[] = {
      {"nullDst", true, step, {3, 2}, ippStsNullPtrErr},
      {"nullBeforeSize", true, 0, {0, 2}, ippStsNullPtrErr},
      {"widthZero", false, step, {0, 2}, ippStsSizeErr},
      {"heightNegative", false, step, {3, -1}, ippStsSizeErr},
      {"sizeBeforeStep", false, 0, {3, 0}, ippStsSizeErr},
      {"stepZero", false, 0, {3, 2}, ippStsStepErr},
      {"stepNegative", false, -step, {3, 2}, ippStsStepErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set(v, c.nullDst ? nullptr : dst.data(), c.step, c.roi), c.expected);
  }
  for (std::uint8_t b : dst.bytes()) ASSERT_EQ(b, primitives_test::kFill);
}

}  // namespace

// Sample-width scaling between 8-, 16- and 32-bit audio, and the real-valued
// routines: conversions with saturation and rounding modes, scaling and
// offsets, minimum and maximum, reversed subtraction and the upper threshold.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dataflow/IppPrimitives.h"
#include "tests/dataflow/primitives_test_support.h"

namespace {

using namespace ipp;
using primitives_test::ByteImage;
using primitives_test::Guarded;

constexpr Ipp32s kMax32 = std::numeric_limits<Ipp32s>::max();
constexpr Ipp32s kMin32 = std::numeric_limits<Ipp32s>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --------------------------------------------------- width scaling ----

// The four routines under one signature, each with its per-element map
// written from the arithmetic definition.
template <class S, class D>
struct ScaleRoutine {
  const char* name;
  // Takes source, source step, destination, destination step and size, with both steps in bytes.
  // The narrowing routines need an extra hint argument, which their lambdas fill in so that all
  // four fit this signature.
  std::function<IppStatus(const S*, int, D*, int, IppiSize)> call;
  // Works in long long because the 32-bit maps pass through values that do not fit in 32 bits: 255
  // * 16843009 is 4294967295 before the offset is taken off.
  long long (*map)(long long v);
};

// 257 is 65535 / 255, so the byte range lands exactly on the ends of the 16-bit range: 0 gives
// -32768 and 255 gives 65535 - 32768 = 32767.
long long Map8u16s(long long v) { return v * 257 - 32768; }
// The same mapping for 32 bits, with 16843009 = 4294967295 / 255, so 255 gives 2147483647.
long long Map8u32s(long long v) { return v * 16843009 - 2147483648LL; }
// Taking off v >> 8 before the shift makes each output step 257 wide instead of 256, which undoes
// the widening map. 256 becomes 255 >> 8 = 0 and gives 128, while 257 becomes 256 >> 8 = 1 and
// gives 129. Negative values rely on a shift that rounds down: -257 becomes -255, then -1, and
// gives 127.
long long Map16s8u(long long v) { return ((v - (v >> 8)) >> 8) + 128; }
// As for 16 bits, with the result taken from the top byte: 16843009 - 65793 is 16777216, or 1 <<
// 24, and gives 129, while one less gives 128.
long long Map32s8u(long long v) { return ((v - (v >> 8)) >> 24) + 128; }

const ScaleRoutine<Ipp8u, Ipp16s> kScale8u16s{
    "ippiScale_8u16s_C1R",
    [](const Ipp8u* s, int ss, Ipp16s* d, int ds, IppiSize r) {
      return own::ippiScale_8u16s_C1R(s, ss, d, ds, r);
    },
    Map8u16s};
const ScaleRoutine<Ipp8u, Ipp32s> kScale8u32s{
    "ippiScale_8u32s_C1R",
    [](const Ipp8u* s, int ss, Ipp32s* d, int ds, IppiSize r) {
      return own::ippiScale_8u32s_C1R(s, ss, d, ds, r);
    },
    Map8u32s};
// The program always asks the narrowing routines for the fast path.
const ScaleRoutine<Ipp16s, Ipp8u> kScale16s8u{
    "ippiScale_16s8u_C1R",
    [](const Ipp16s* s, int ss, Ipp8u* d, int ds, IppiSize r) {
      return own::ippiScale_16s8u_C1R(s, ss, d, ds, r, ippAlgHintFast);
    },
    Map16s8u};
const ScaleRoutine<Ipp32s, Ipp8u> kScale32s8u{
    "ippiScale_32s8u_C1R",
    [](const Ipp32s* s, int ss, Ipp8u* d, int ds, IppiSize r) {
      return own::ippiScale_32s8u_C1R(s, ss, d, ds, r, ippAlgHintFast);
    },
    Map32s8u};

// The tables are first checked against the Map functions and then against the routines, so the
// maps are known to be right at these points before the later tests use them as the reference.
TEST(WidthScaling, WorkedValues) {
  const struct {
    int v;
    long long expected;
  } widen16[] = {{0, -32768}, {1, -32511}, {127, -129}, {128, 128}, {255, 32767}},
    widen32[] = {{0, kMin32}, {1, -2130640639}, {128, 8421504}, {255, kMax32}};
  for (const auto& c : widen16) EXPECT_EQ(Map8u16s(c.v), c.expected) << c.v;
  for (const auto& c : widen32) EXPECT_EQ(Map8u32s(c.v), c.expected) << c.v;

  const struct {
    long long v;
    int expected;
  } narrow16[] = {{-32768, 0}, {-257, 127}, {-256, 127}, {-1, 128}, {0, 128},
                  {256, 128},  {257, 129},  {32767, 255}},
    narrow32[] = {{kMin32, 0},       {-1, 128},         {0, 128},
                  {16843008, 128},   {16843009, 129},   {kMax32, 255}};
  for (const auto& c : narrow16) EXPECT_EQ(Map16s8u(c.v), c.expected) << c.v;
  for (const auto& c : narrow32) EXPECT_EQ(Map32s8u(c.v), c.expected) << c.v;

  // And through the routines, with both hints that take the fast path.
  for (const auto& c : widen16) {
    const Ipp8u src = static_cast<Ipp8u>(c.v);
    Ipp16s dst = 0;
    // Steps count bytes, not elements, so a single 16-bit destination element needs a step of 2.
    ASSERT_EQ(own::ippiScale_8u16s_C1R(&src, 1, &dst, 2, IppiSize{1, 1}), ippStsNoErr);
    EXPECT_EQ(dst, c.expected) << c.v;
  }
  for (const auto& c : widen32) {
    const Ipp8u src = static_cast<Ipp8u>(c.v);
    Ipp32s dst = 0;
    ASSERT_EQ(own::ippiScale_8u32s_C1R(&src, 1, &dst, 4, IppiSize{1, 1}), ippStsNoErr);
    EXPECT_EQ(dst, c.expected) << c.v;
  }
  for (IppHintAlgorithm hint : {ippAlgHintNone, ippAlgHintFast}) {
    for (const auto& c : narrow16) {
      const Ipp16s src = static_cast<Ipp16s>(c.v);
      Ipp8u dst = 0;
      ASSERT_EQ(own::ippiScale_16s8u_C1R(&src, 2, &dst, 1, IppiSize{1, 1}, hint), ippStsNoErr);
      EXPECT_EQ(dst, c.expected) << c.v << " hint " << hint;
    }
    for (const auto& c : narrow32) {
      const Ipp32s src = static_cast<Ipp32s>(c.v);
      Ipp8u dst = 0;
      ASSERT_EQ(own::ippiScale_32s8u_C1R(&src, 4, &dst, 1, IppiSize{1, 1}, hint), ippStsNoErr);
      EXPECT_EQ(dst, c.expected) << c.v << " hint " << hint;
    }
  }
}

TEST(WidthScaling, EveryValueOfTheNarrowTypes) {
  {
    std::vector<Ipp8u> src(256);
    for (int v = 0; v < 256; ++v) src[v] = static_cast<Ipp8u>(v);
    std::vector<Ipp16s> d16(256);
    std::vector<Ipp32s> d32(256);
    ASSERT_EQ(own::ippiScale_8u16s_C1R(src.data(), 256, d16.data(), 512, IppiSize{256, 1}),
              ippStsNoErr);
    // The same 256 values go through as 16 rows of 16, with a destination step of 16 * 4 = 64
    // bytes. Both sides are contiguous, so the flat vectors can still be indexed by value.
    ASSERT_EQ(own::ippiScale_8u32s_C1R(src.data(), 16, d32.data(), 64, IppiSize{16, 16}),
              ippStsNoErr);
    for (int v = 0; v < 256; ++v) {
      EXPECT_EQ(d16[v], Map8u16s(v)) << v;
      EXPECT_EQ(d32[v], Map8u32s(v)) << v;
    }
  }
  {
    // All 65536 16-bit values as one contiguous 256x256 image.
    std::vector<Ipp16s> src(65536);
    for (int i = 0; i < 65536; ++i) src[i] = static_cast<Ipp16s>(i - 32768);
    std::vector<Ipp8u> dst(65536);
    ASSERT_EQ(own::ippiScale_16s8u_C1R(src.data(), 512, dst.data(), 256, IppiSize{256, 256},
                                       ippAlgHintFast),
              ippStsNoErr);
    int bad = 0;
    // Stops after five mismatches, so that a broken routine does not report up to 65536 failures.
    for (int i = 0; i < 65536 && bad < 5; ++i) {
      if (dst[i] != Map16s8u(src[i])) {
        ADD_FAILURE() << src[i] << " gave " << int{dst[i]} << ", expected " << Map16s8u(src[i]);
        ++bad;
      }
    }
  }
}

// Region layouts: steps in bytes as elements plus extra bytes, per side.
struct Layout {
  const char* name;
  int width, height;
  // The step in bytes is srcElems * sizeof(S) + srcBytes. For "bothPaddedMisaligned" with 16-bit
  // samples that is 8 * 2 + 1 = 17, so successive rows start at alternately odd and even
  // addresses.
  int srcElems, srcBytes;  // source step
  int dstElems, dstBytes;  // destination step
  int srcMisalign, dstMisalign;
};

const Layout kLayouts[] = {
    // Both steps equal the row length: the region may be done as one row.
    {"contiguous", 7, 5, 7, 0, 7, 0, 0, 0},
    {"sourcePadded", 7, 5, 7, 3, 7, 0, 0, 0},
    {"destinationPadded", 7, 5, 7, 0, 9, 1, 0, 0},
    {"bothPaddedMisaligned", 6, 4, 8, 1, 7, 3, 1, 3},
    // Source rows overlap (step half a row), destination contiguous: the rows
    // must not be merged just because the destination is contiguous.
    {"sourceRowsOverlap", 8, 5, 4, 0, 8, 0, 0, 0},
    {"oneChannelOfStereo", 1, 12, 2, 0, 1, 0, 0, 1},
    {"singleRowPaddedSteps", 9, 1, 12, 1, 11, 5, 1, 0},
};

template <class S, class D>
void CheckLayouts(const ScaleRoutine<S, D>& routine) {
  SCOPED_TRACE(routine.name);
  std::mt19937 rng(7);
  // The draw is made in long long because uniform_int_distribution is not defined for 8-bit types;
  // the type also holds the limits of each S.
  std::uniform_int_distribution<long long> value(std::numeric_limits<S>::min(),
                                                 std::numeric_limits<S>::max());
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    ByteImage<S> src(l.width, l.height, l.srcElems * int{sizeof(S)} + l.srcBytes, l.srcMisalign,
                     0x3C);
    // Puts both extremes of S in the first row, though a region one column wide gets only the
    // minimum. They survive in the overlapping layout too, because its second row starts at
    // element 4.
    src.FillRegion([&](int r, int c) {
      if (r == 0 && c == 0) return std::numeric_limits<S>::min();
      if (r == 0 && c == 1) return std::numeric_limits<S>::max();
      return static_cast<S>(value(rng));
    });
    ByteImage<D> dst(l.width, l.height, l.dstElems * int{sizeof(D)} + l.dstBytes, l.dstMisalign);
    ASSERT_EQ(routine.call(src.cdata(), src.step(), dst.data(), dst.step(),
                           IppiSize{l.width, l.height}),
              ippStsNoErr);
    // The expected value is computed from the source as it stands after filling. With overlapping
    // rows, element 4 of the first row is also element 0 of the second, so a value noted during
    // the fill might have been replaced since.
    for (int r = 0; r < l.height; ++r)
      for (int c = 0; c < l.width; ++c)
        ASSERT_EQ(dst.Get(r, c), routine.map(src.Get(r, c)))
            << "row " << r << " column " << c << ", source " << src.Get(r, c);
    EXPECT_TRUE(dst.OutsideRegionUntouched());
  }
}

TEST(WidthScaling, StridedAndContiguousRegions) {
  CheckLayouts(kScale8u16s);
  CheckLayouts(kScale8u32s);
  CheckLayouts(kScale16s8u);
  CheckLayouts(kScale32s8u);
}

template <class S, class D>
void CheckScaleErrors(const ScaleRoutine<S, D>& routine) {
  SCOPED_TRACE(routine.name);
  ByteImage<S> src(3, 2, 3 * sizeof(S));
  ByteImage<D> dst(3, 2, 3 * sizeof(D));
  const int ss = src.step();
  const int ds = dst.step();
  const S* s = src.cdata();
  D* d = dst.data();
  // The routine is called while this table is being built, so all the calls are over before the
  // first comparison. Rows with more than one fault fix the order of the checks: pointers, then
  // size, then steps.
  const struct {
    const char* name;
    IppStatus got;
    IppStatus expected;
  } cases[] = {
      {"nullSource", routine.call(nullptr, ss, d, ds, {3, 2}), ippStsNullPtrErr},
      {"nullDestination", routine.call(s, ss, nullptr, ds, {3, 2}), ippStsNullPtrErr},
      {"nullBeforeSize", routine.call(nullptr, 0, d, 0, {0, 2}), ippStsNullPtrErr},
      {"widthZero", routine.call(s, ss, d, ds, {0, 2}), ippStsSizeErr},
      {"heightNegative", routine.call(s, ss, d, ds, {3, -2}), ippStsSizeErr},
      {"sizeBeforeStep", routine.call(s, 0, d, 0, {3, 0}), ippStsSizeErr},
      {"sourceStepZero", routine.call(s, 0, d, ds, {3, 2}), ippStsStepErr},
      {"destinationStepNegative", routine.call(s, ss, d, -ds, {3, 2}), ippStsStepErr},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  // One scan at the end covers all eight calls, since a write by any of them would still show in
  // the buffer.
  for (std::uint8_t b : dst.bytes()) ASSERT_EQ(b, primitives_test::kFill);
}

TEST(WidthScaling, ErrorsInCheckOrderWriteNothing) {
  CheckScaleErrors(kScale8u16s);
  CheckScaleErrors(kScale8u32s);
  CheckScaleErrors(kScale16s8u);
  CheckScaleErrors(kScale32s8u);
}

// -------------------------------------------- real-valued conversions ----

// Runs a (src, dst, len) routine on `in` and returns the output block,
// checking the guards.
template <class S, class D, class Call>
std::vector<D> RunBlock(Call call, const std::vector<S>& in) {
  const int len = static_cast<int>(in.size());
  // The block starts out as 77, so an element the routine skips keeps that value and fails the
  // caller's comparison.
  Guarded<D> dst(len, D(77));
  EXPECT_EQ(call(in.data(), dst.Body(), len), ippStsNoErr);
  EXPECT_TRUE(dst.GuardsIntact());
  // The result is copied out because the guarded block is destroyed on return.
  return std::vector<D>(dst.Body(), dst.Body() + len);
}

// The common status checks of the (src, dst, len) routines.
template <class S, class D, class Call>
void CheckSrcDstErrors(Call call) {
  S src[2] = {S(1), S(2)};
  D dst[2] = {D(77), D(77)};
  EXPECT_EQ(call(nullptr, dst, 2), ippStsNullPtrErr);
  EXPECT_EQ(call(src, nullptr, 2), ippStsNullPtrErr);
  // Null pointer and zero length together must report the pointer, which fixes the order of the
  // two checks.
  EXPECT_EQ(call(nullptr, dst, 0), ippStsNullPtrErr);
  EXPECT_EQ(call(src, dst, 0), ippStsSizeErr);
  EXPECT_EQ(call(src, dst, -4), ippStsSizeErr);
  EXPECT_EQ(dst[0], D(77));
  EXPECT_EQ(dst[1], D(77));
}

TEST(Convert32s64f, ExactValues) {
  const std::vector<Ipp32s> in = {0, 1, -1, kMax32, kMin32, 123456789};
  const auto out = RunBlock<Ipp32s, double>(own::ippsConvert_32s64f, in);
  // Equality can be exact here, as a double has 53 significant bits and holds every 32-bit integer
  // without rounding.
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], static_cast<double>(in[i]));
  CheckSrcDstErrors<Ipp32s, double>(own::ippsConvert_32s64f);
}

// Anything beyond the float range, infinities included, must become the nearest finite limit, and
// NaN the lower one. The second tie, 1 + 3 * 2^-24, lies halfway between 1 + 2^-23 and 1 + 2^-22
// and goes to the latter, whose last bit is even.
TEST(Convert64f32f, SaturatesToTheSingleRange) {
  const double maxF = 3.4028234663852886e38;
  const struct {
    double in;
    float expected;
  } cases[] = {
      {0.1, 0.1f},
      {-2.5, -2.5f},
      {1.0 + std::ldexp(1.0, -24), 1.0f},  // a tie goes to the even neighbour
      {1.0 + 3 * std::ldexp(1.0, -24), 1.0f + std::ldexp(1.0f, -22)},
      {maxF, FLT_MAX},
      {3.4028235e38, FLT_MAX},  // above the largest float, would round to it
      {3.5e38, FLT_MAX},
      {1e300, FLT_MAX},
      {kInf, FLT_MAX},
      {-maxF, -FLT_MAX},
      {-3.5e38, -FLT_MAX},
      {-kInf, -FLT_MAX},
      {kNaN, -FLT_MAX},
  };
  std::vector<double> in;
  for (const auto& c : cases) in.push_back(c.in);
  const auto out = RunBlock<double, float>(own::ippsConvert_64f32f, in);
  for (std::size_t i = 0; i < in.size(); ++i)
    EXPECT_EQ(out[i], cases[i].expected) << "input " << cases[i].in;
  CheckSrcDstErrors<double, float>(own::ippsConvert_64f32f);
}

struct ToIntCase {
  double in;
  IppRoundMode mode;
  // The input is multiplied by 2^-sf before rounding, so a positive value divides: 5.0 with sf 1
  // is 2.5 and rounds to 2. A negative value multiplies: 1.0 with sf -31 is 2^31, one above the
  // maximum, and saturates.
  int sf;
  Ipp32s expected;
};

// Shared by both sources; each value is exact in single precision too.
const ToIntCase kToIntCommon[] = {
    {2.5, ippRndNear, 0, 2},
    {3.5, ippRndNear, 0, 4},
    {-2.5, ippRndNear, 0, -2},
    {-3.5, ippRndNear, 0, -4},
    {0.5, ippRndNear, 0, 0},
    {-0.5, ippRndNear, 0, 0},
    {1.5, ippRndNear, 0, 2},
    {2.75, ippRndNear, 0, 3},
    {-2.25, ippRndNear, 0, -2},
    {2.75, ippRndZero, 0, 2},
    {-2.75, ippRndZero, 0, -2},
    {2.5, ippRndFinancial, 0, 2},  // any mode but "near" truncates
    {-2.75, ippRndFinancial, 0, -2},
    {3e9, ippRndNear, 0, kMax32},
    {-3e9, ippRndNear, 0, kMin32},
    {3e9, ippRndZero, 0, kMax32},
    {kInf, ippRndNear, 0, kMax32},
    {-kInf, ippRndZero, 0, kMin32},
    {kNaN, ippRndNear, 0, kMin32},
    {kNaN, ippRndZero, 0, kMin32},
    {-2147483648.0, ippRndNear, 0, kMin32},
    // src * 2^-sf
    {5.0, ippRndNear, 1, 2},   // 2.5
    {7.0, ippRndNear, 1, 4},   // 3.5
    {-7.0, ippRndNear, 1, -4},
    {6.0, ippRndZero, 2, 1},   // 1.5
    {3.0, ippRndNear, -1, 6},
    {1.25, ippRndNear, -1, 2},  // 2.5
    {1e9, ippRndNear, -2, kMax32},
    {-1e9, ippRndZero, -2, kMin32},
    {1099511627776.0, ippRndNear, 20, 1048576},  // 2^40 / 2^20
    {-2199023255552.0, ippRndNear, 10, kMin32},  // -2^41 / 2^10
    {1.0, ippRndNear, -31, kMax32},
    {-1.0, ippRndNear, -31, kMin32},
    {0.75, ippRndNear, -30, 805306368},
};

// Adds values near the integer limits that a float cannot hold. Ties still go to the even
// neighbour there: 2147483646.5 and 2147483645.5 both give 2147483646, while -2147483647.5 gives
// -2147483648, which is still in range.
TEST(Convert64f32s, SaturatesAndRounds) {
  std::vector<ToIntCase> cases(std::begin(kToIntCommon), std::end(kToIntCommon));
  const ToIntCase more[] = {
      {2147483647.0, ippRndNear, 0, kMax32},
      {2147483646.5, ippRndNear, 0, 2147483646},
      {2147483645.5, ippRndNear, 0, 2147483646},
      {2147483646.6, ippRndNear, 0, kMax32},
      {2147483646.9, ippRndZero, 0, 2147483646},
      {-2147483647.5, ippRndNear, 0, kMin32},
      {-2147483646.5, ippRndNear, 0, -2147483646},
      {-2147483647.9, ippRndZero, 0, -2147483647},
      {2.4999999999, ippRndNear, 0, 2},
      // The double just below 0.5: adding 0.5 in double precision would give 1.
      {0.49999999999999994, ippRndNear, 0, 0},
      {-0.49999999999999994, ippRndNear, 0, 0},
      {2.5000000001, ippRndNear, 0, 3},
      {4294967292.0, ippRndNear, 1, 2147483646},
      {4294967294.0, ippRndNear, 1, kMax32},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const ToIntCase& c : cases) {
    // The routine is given only the middle element; the 77 on each side shows a write outside the
    // single value requested.
    Ipp32s out[3] = {77, 77, 77};
    ASSERT_EQ(own::ippsConvert_64f32s_Sfs(&c.in, out + 1, 1, c.mode, c.sf), ippStsNoErr);
    EXPECT_EQ(out[1], c.expected) << c.in << " mode " << c.mode << " scale " << c.sf;
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(out[2], 77);
  }
  // The lambda fixes the mode and scale so that the routine fits the three-argument form
  // CheckSrcDstErrors calls.
  CheckSrcDstErrors<double, Ipp32s>([](const double* s, Ipp32s* d, int n) {
    return own::ippsConvert_64f32s_Sfs(s, d, n, ippRndNear, 0);
  });
}

// Floats just below 2^31 are 128 apart, so 2147483520 is the largest that fits. Above 2^31 they
// are 256 apart, which makes -2147483904 the first value below the 32-bit minimum.
TEST(Convert32f32s, SaturatesAndRounds) {
  std::vector<ToIntCase> cases(std::begin(kToIntCommon), std::end(kToIntCommon));
  const ToIntCase more[] = {
      // The largest float below 2^31 still converts; 2^31 itself saturates.
      {2147483520.0, ippRndNear, 0, 2147483520},
      {2147483648.0, ippRndNear, 0, kMax32},
      {2147483648.0, ippRndZero, 0, kMax32},
      {-2147483904.0, ippRndNear, 0, kMin32},
      {-2147483520.0, ippRndZero, 0, -2147483520},
      {4294967040.0, ippRndNear, 1, 2147483520},
      {4294967296.0, ippRndNear, 1, kMax32},
      // The float just below 0.5 rounds down (adding 0.5 in single
      // precision would give 1).
      {0.4999999701976776, ippRndNear, 0, 0},
      {-0.4999999701976776, ippRndNear, 0, 0},
      {8388609.0, ippRndNear, 0, 8388609},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const ToIntCase& c : cases) {
    const float in = static_cast<float>(c.in);
    // NaN is left out because it never equals itself, so the exactness check would fail on it.
    if (!std::isnan(c.in)) {
      ASSERT_EQ(static_cast<double>(in), c.in) << "table value not exact in single precision";
    }
    Ipp32s out[3] = {77, 77, 77};
    ASSERT_EQ(own::ippsConvert_32f32s_Sfs(&in, out + 1, 1, c.mode, c.sf), ippStsNoErr);
    EXPECT_EQ(out[1], c.expected) << c.in << " mode " << c.mode << " scale " << c.sf;
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(out[2], 77);
  }
  CheckSrcDstErrors<float, Ipp32s>([](const float* s, Ipp32s* d, int n) {
    return own::ippsConvert_32f32s_Sfs(s, d, n, ippRndZero, 0);
  });
}

// ------------------------------------------------ real arithmetic ----

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MulC64f, ScalesWithExactCopyAndZeroFillCases) {
  // These inputs separate special handling from plain multiplication. Times zero, infinity and NaN
  // would give NaN, and -0.0 and -5.0 would give -0.0, yet +0.0 is required for all of them.
  // 1e-310 is subnormal and would be lost if such values were flushed to zero.
  const std::vector<double> in = {1.5, -0.0, -5.0, kInf, kNaN, 1e-310};
  {
    SCOPED_TRACE("times 1 copies");
    const auto out = RunBlock<double, double>(
        [](const double* s, double* d, int n) { return own::ippsMulC_64f(s, 1.0, d, n); }, in);
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_TRUE(SameBits(out[i], in[i])) << i;
  }
  {
    SCOPED_TRACE("times 0 fills with +0, whatever the input");
    const auto out = RunBlock<double, double>(
        [](const double* s, double* d, int n) { return own::ippsMulC_64f(s, 0.0, d, n); }, in);
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_TRUE(SameBits(out[i], 0.0)) << i;
  }
  {
    SCOPED_TRACE("times -2.5");
    const auto out = RunBlock<double, double>(
        [](const double* s, double* d, int n) { return own::ippsMulC_64f(s, -2.5, d, n); }, in);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const double e = -2.5 * in[i];
      // Any NaN is accepted for a NaN product, since its bit pattern may differ between two
      // computations; the other results must match bit for bit.
      EXPECT_TRUE(SameBits(out[i], e) || (std::isnan(e) && std::isnan(out[i]))) << i;
    }
  }
  CheckSrcDstErrors<double, double>(
      [](const double* s, double* d, int n) { return own::ippsMulC_64f(s, 3.0, d, n); });
}

TEST(AddC64f, AddsInPlaceAndLeavesValuesAloneForZero) {
  const double in[] = {-0.0, 1.0, kNaN, -1e300};
  {
    Guarded<double> buf(4, 9.0);
    for (int i = 0; i < 4; ++i) buf[i] = in[i];
    ASSERT_EQ(own::ippsAddC_64f_I(0.0, buf.Body(), 4), ippStsNoErr);
    // -0 + 0 would be +0: the values must be left as they are.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameBits(buf[i], in[i])) << i;
    EXPECT_TRUE(buf.GuardsIntact());
  }
  {
    Guarded<double> buf(4, 9.0);
    for (int i = 0; i < 4; ++i) buf[i] = in[i];
    // With a nonzero constant the addition is an ordinary one: -0.0 becomes 0.25, NaN stays NaN,
    // and -1e300 is unchanged because 0.25 is far below its precision.
    ASSERT_EQ(own::ippsAddC_64f_I(0.25, buf.Body(), 4), ippStsNoErr);
    EXPECT_EQ(buf[0], 0.25);
    EXPECT_EQ(buf[1], 1.25);
    EXPECT_TRUE(std::isnan(buf[2]));
    EXPECT_EQ(buf[3], -1e300);
    EXPECT_TRUE(buf.GuardsIntact());
  }
  double buf[1] = {5.0};
  EXPECT_EQ(own::ippsAddC_64f_I(1.0, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsAddC_64f_I(1.0, nullptr, 0), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsAddC_64f_I(1.0, buf, 0), ippStsSizeErr);
  EXPECT_EQ(own::ippsAddC_64f_I(1.0, buf, -1), ippStsSizeErr);
  EXPECT_EQ(buf[0], 5.0);
}

// Comparisons with NaN are false, so a NaN in first place is never replaced and one further on is
// never taken. For 1, NaN, 0, 5 the minimum goes from 1 to 0 and the maximum from 1 to 5.
TEST(MinMax64f, ScanFromTheFirstValueReplacingOnlyOnStrictComparison) {
  const struct {
    const char* name;
    std::vector<double> values;
    double min, max;
  } cases[] = {
      {"single", {7.0}, 7.0, 7.0},
      {"ordinary", {3.0, 1.0, 2.0, -4.5, 10.0}, -4.5, 10.0},
      {"infinities", {0.0, -kInf, kInf}, -kInf, kInf},
      {"nanFirstStays", {kNaN, 1.0, 2.0}, kNaN, kNaN},
      {"nanLaterPassedOver", {1.0, kNaN, 0.0, 5.0}, 0.0, 5.0},
      {"nanLastPassedOver", {1.0, 2.0, kNaN}, 1.0, 2.0},
      // Equal values never replace the current result, so the zero's sign
      // is that of the first.
      {"plusZeroFirst", {0.0, -0.0}, 0.0, 0.0},
      {"minusZeroFirst", {-0.0, 0.0}, -0.0, -0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int len = static_cast<int>(c.values.size());
    double mn = 99.0, mx = 99.0;
    ASSERT_EQ(own::ippsMin_64f(c.values.data(), len, &mn), ippStsNoErr);
    ASSERT_EQ(own::ippsMax_64f(c.values.data(), len, &mx), ippStsNoErr);
    // The bits are compared so that a zero of the wrong sign fails, which == would let through.
    EXPECT_TRUE(SameBits(mn, c.min) || (std::isnan(c.min) && std::isnan(mn))) << mn;
    EXPECT_TRUE(SameBits(mx, c.max) || (std::isnan(c.max) && std::isnan(mx))) << mx;
  }
}

TEST(MinMax64f, ErrorsWriteNothing) {
  const double v[2] = {1.0, 2.0};
  // Both functions have the same signature, so one loop can run the checks on each; result starts
  // at 99 and must still be 99 after the five failing calls.
  for (auto fn : {own::ippsMin_64f, own::ippsMax_64f}) {
    double result = 99.0;
    EXPECT_EQ(fn(nullptr, 2, &result), ippStsNullPtrErr);
    EXPECT_EQ(fn(v, 2, nullptr), ippStsNullPtrErr);
    EXPECT_EQ(fn(nullptr, 0, &result), ippStsNullPtrErr);
    EXPECT_EQ(fn(v, 0, &result), ippStsSizeErr);
    EXPECT_EQ(fn(v, -1, &result), ippStsSizeErr);
    EXPECT_EQ(result, 99.0);
  }
}

// The order of the operands matters: with the constant 3, an element of -2.5 gives 3 - (-2.5) =
// 5.5, and 10 gives -7.
TEST(SubCRev, SubtractsEachValueFromTheConstant) {
  {
    Guarded<double> buf(4, 9.0);
    const double in[] = {1.0, -2.5, 10.0, 0.0};
    for (int i = 0; i < 4; ++i) buf[i] = in[i];
    ASSERT_EQ(own::ippsSubCRev_64f_I(3.0, buf.Body(), 4), ippStsNoErr);
    EXPECT_EQ(buf[0], 2.0);
    EXPECT_EQ(buf[1], 5.5);
    EXPECT_EQ(buf[2], -7.0);
    EXPECT_EQ(buf[3], 3.0);
    EXPECT_TRUE(buf.GuardsIntact());
  }
  {
    Guarded<float> buf(4, 9.0f);
    // 16777216 is 2^24, and 3 - 2^24 = -16777213 still fits a float exactly. 0.1f is inexact, so
    // its expected value is written as the same single-precision subtraction.
    const float in[] = {1.0f, -2.5f, 0.1f, 16777216.0f};
    for (int i = 0; i < 4; ++i) buf[i] = in[i];
    ASSERT_EQ(own::ippsSubCRev_32f_I(3.0f, buf.Body(), 4), ippStsNoErr);
    EXPECT_EQ(buf[0], 2.0f);
    EXPECT_EQ(buf[1], 5.5f);
    EXPECT_EQ(buf[2], 3.0f - 0.1f);
    EXPECT_EQ(buf[3], 3.0f - 16777216.0f);
    EXPECT_TRUE(buf.GuardsIntact());
  }
  double d[1] = {1.0};
  float f[1] = {1.0f};
  EXPECT_EQ(own::ippsSubCRev_64f_I(1.0, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsSubCRev_64f_I(1.0, nullptr, 0), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsSubCRev_64f_I(1.0, d, 0), ippStsSizeErr);
  EXPECT_EQ(own::ippsSubCRev_32f_I(1.0f, nullptr, 1), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsSubCRev_32f_I(1.0f, nullptr, -1), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsSubCRev_32f_I(1.0f, f, -1), ippStsSizeErr);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_EQ(f[0], 1.0f);
}

// Only values strictly above the level change. The maximum as level therefore leaves the input as
// it was, the minimum turns every element into the minimum, and -10 lowers -5 but keeps the
// smallest value.
TEST(ThresholdGT32s, ValuesAboveTheLevelBecomeTheLevel) {
  const std::vector<Ipp32s> in = {kMin32, -5, 99, 100, 101, kMax32};
  const struct {
    Ipp32s level;
    std::vector<Ipp32s> expected;
  } cases[] = {
      {100, {kMin32, -5, 99, 100, 100, 100}},
      {kMax32, in},
      {kMin32, {kMin32, kMin32, kMin32, kMin32, kMin32, kMin32}},
      {-10, {kMin32, -10, -10, -10, -10, -10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Guarded<Ipp32s> buf(6, 77);
    for (int i = 0; i < 6; ++i) buf[i] = in[i];
    ASSERT_EQ(own::ippsThreshold_GT_32s_I(buf.Body(), 6, c.level), ippStsNoErr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], c.expected[i]) << i;
    EXPECT_TRUE(buf.GuardsIntact());
  }
  Ipp32s buf[1] = {500};
  EXPECT_EQ(own::ippsThreshold_GT_32s_I(nullptr, 1, 0), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsThreshold_GT_32s_I(nullptr, 0, 0), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsThreshold_GT_32s_I(buf, 0, 0), ippStsSizeErr);
  EXPECT_EQ(own::ippsThreshold_GT_32s_I(buf, -1, 0), ippStsSizeErr);
  // The 500 lies above the level of 0 used in these calls, so a routine that went ahead despite
  // the bad length would have changed it.
  EXPECT_EQ(buf[0], 500);
}

}  // namespace

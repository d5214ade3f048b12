// The scaled integer arithmetic family: the exact result times
// 2^-scaleFactor, rounded half to even, saturated to the element's range.
// Every case runs through every routine of its operation and width (signal,
// image by a constant, image element-wise), so the forms must agree.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dataflow/IppPrimitives.h"
#include "tests/dataflow/primitives_test_support.h"

namespace {

using namespace ipp;
using primitives_test::ByteImage;
using primitives_test::Guarded;

// Together, Op and Width are the key that matches a worked case to the routines able to run it.
enum class Op { Add, Sub, Mul, Div };
enum class Width { U8, S16, S32 };

const char* OpName(Op op) {
  switch (op) {
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
  }
  // Reached only by a value outside the enumerators; it gives the function a result on that path
  // too.
  return "?";
}

const char* WidthName(Width w) {
  switch (w) {
    case Width::U8: return "8u";
    case Width::S16: return "16s";
    case Width::S32: return "32s";
  }
  return "?";
}

// The limits are returned as long long so that one type covers all three widths and Reference can
// compare them with its wide quotient before narrowing.
long long MinOf(Width w) {
  return w == Width::U8 ? 0 : w == Width::S16 ? -32768 : std::numeric_limits<Ipp32s>::min();
}
long long MaxOf(Width w) {
  return w == Width::U8 ? 255 : w == Width::S16 ? 32767 : std::numeric_limits<Ipp32s>::max();
}

// Exact rational arithmetic: (x op v) * 2^-sf, rounded half to even, then
// saturated. Scale factors are kept within +-62 by the callers.
long long Reference(Op op, Width w, long long x, long long v, int sf) {
  // The value is kept as a fraction num / den until the single rounding at the end. A 32-bit
  // product is at most 2^62 in magnitude, and scaling by up to 2^62 more gives 2^124, which still
  // fits in __int128. Division needs a nonzero v; callers see to that.
  __int128 num = 0;
  __int128 den = 1;
  switch (op) {
    case Op::Add: num = static_cast<__int128>(x) + v; break;
    case Op::Sub: num = static_cast<__int128>(x) - v; break;
    case Op::Mul: num = static_cast<__int128>(x) * v; break;
    case Op::Div:
      num = x;
      den = v;
      // The sign moves to the numerator because the remainder correction and the tie test below
      // both rely on a positive denominator.
      if (den < 0) {
        num = -num;
        den = -den;
      }
      break;
  }
  // A positive factor enlarges the denominator instead of shrinking the numerator, so no bits are
  // lost before rounding. A negative factor multiplies rather than shifts, since num may be
  // negative.
  if (sf > 0)
    den <<= sf;
  else
    num *= static_cast<__int128>(1) << -sf;
  __int128 q = num / den;
  __int128 rem = num % den;
  // C++ division truncates towards zero. For -5 / 2 it gives q = -2 and rem = -1; the correction
  // turns that into q = -3 and rem = 1, so the remainder is never negative when the rounding test
  // looks at it.
  if (rem < 0) {  // make it a floor division
    q -= 1;
    rem += den;
  }
  // Rounds up when the remainder is more than half, or exactly half with an odd quotient. (255 +
  // 255) / 4 gives q = 127, rem = 2: a tie on an odd quotient, so 128. For -5 / 2 the floor -3 is
  // odd too and becomes -2.
  if (2 * rem > den || (2 * rem == den && (q & 1) != 0)) q += 1;
  // Saturation comes after rounding and while q is still 128 bits wide; narrowing first could wrap
  // a huge result into the valid range.
  if (q < MinOf(w)) return MinOf(w);
  if (q > MaxOf(w)) return MaxOf(w);
  return static_cast<long long>(q);
}

// ------------------------------------------------------------- runners ----

// What one call did: its status, the first result element, and whether all
// result elements agree and nothing outside the block or region changed.
struct Outcome {
  // Runners set status and value in braces and leave clean at its default, success, until a check
  // replaces it.
  IppStatus status;
  long long value;
  ::testing::AssertionResult clean = ::testing::AssertionSuccess();
};

using Runner = std::function<Outcome(long long x, long long v, int sf)>;

// Comparing with element (0, 0) is enough because the runners give all elements the same operands.
// The value itself is checked by the caller, so a uniformly wrong result passes here and fails
// there.
template <class T>
::testing::AssertionResult AllEqual(const ByteImage<T>& img) {
  for (int r = 0; r < img.height(); ++r)
    for (int c = 0; c < img.width(); ++c)
      if (img.Get(r, c) != img.Get(0, 0))
        return ::testing::AssertionFailure() << "element (" << r << "," << c << ") differs";
  return img.OutsideRegionUntouched();
}

// Signal form, in place on a block of 5 between guards.
template <class T>
Runner SignalConst(IppStatus (*fn)(T, T*, int, int)) {
  // The operands are narrowed to T without a check, so callers must pass values within the width's
  // range. The returned function holds only the routine's pointer and builds a new buffer on each
  // call, so runs cannot affect one another.
  return [fn](long long x, long long v, int sf) {
    const int len = 5;
    Guarded<T> buf(len, static_cast<T>(0x5A));
    for (int i = 0; i < len; ++i) buf[i] = static_cast<T>(x);
    // The initializers in braces are evaluated from left to right, so the routine has run before
    // buf[0] is read. With a parenthesized argument list that order would not be guaranteed.
    Outcome out{fn(static_cast<T>(v), buf.Body(), len, sf), buf[0]};
    for (int i = 1; i < len; ++i)
      if (buf[i] != buf[0]) out.clean = ::testing::AssertionFailure() << "element " << i << " differs";
    // Broken guards replace an earlier report of differing elements, as clean holds one message.
    if (!buf.GuardsIntact()) out.clean = buf.GuardsIntact();
    return out;
  };
}

// Image form by a constant, on a 3x2 region with an odd, padded step at a
// misaligned address.
template <class T>
Runner ImageConst(IppStatus (*fn)(T, T*, int, IppiSize, int)) {
  return [fn](long long x, long long v, int sf) {
    // For Ipp16s the step is 9 bytes for a 6-byte row, so rows start at alternating odd and even
    // addresses with 3 bytes between them that must not change.
    ByteImage<T> img(3, 2, 4 * sizeof(T) + 1, 1);
    img.FillRegion([&](int, int) { return static_cast<T>(x); });
    Outcome out{fn(static_cast<T>(v), img.data(), img.step(), IppiSize{3, 2}, sf), img.Get(0, 0)};
    out.clean = AllEqual(img);
    return out;
  };
}

// Image form element by element: srcDst := srcDst op src.
template <class T>
Runner ImageElementwise(IppStatus (*fn)(const T*, int, T*, int, IppiSize, int)) {
  return [fn](long long x, long long v, int sf) {
    // Here v fills the source and x the image that is overwritten, which matters for subtraction
    // and division. For Ipp16s the steps are 13 and 8 bytes, so a routine that mixed up the two
    // would land on the wrong rows.
    ByteImage<T> src(3, 2, 5 * sizeof(T) + 3, 1, 0x11);
    src.FillRegion([&](int, int) { return static_cast<T>(v); });
    ByteImage<T> img(3, 2, 3 * sizeof(T) + 2, 3);
    img.FillRegion([&](int, int) { return static_cast<T>(x); });
    // Again the braces guarantee that the call comes before the read of the result.
    Outcome out{fn(src.cdata(), src.step(), img.data(), img.step(), IppiSize{3, 2}, sf),
                img.Get(0, 0)};
    out.clean = AllEqual(img);
    return out;
  };
}

// One routine under test. The name appears in failure messages; op and width select the cases that
// apply to it.
struct Form {
  const char* name;
  Op op;
  Width width;
  Runner run;
};

// The table is built once, on first use, and handed out by reference. A routine added here is
// picked up by both the worked cases and the random sweep. There is no 32-bit division among the
// entries, so a worked case for one would find nothing to run.
const std::vector<Form>& AllForms() {
  static const std::vector<Form> forms = {
      {"ippsAddC_8u_ISfs", Op::Add, Width::U8, SignalConst<Ipp8u>(own::ippsAddC_8u_ISfs)},
      {"ippsAddC_16s_ISfs", Op::Add, Width::S16, SignalConst<Ipp16s>(own::ippsAddC_16s_ISfs)},
      {"ippsAddC_32s_ISfs", Op::Add, Width::S32, SignalConst<Ipp32s>(own::ippsAddC_32s_ISfs)},
      {"ippsSubC_8u_ISfs", Op::Sub, Width::U8, SignalConst<Ipp8u>(own::ippsSubC_8u_ISfs)},
      {"ippsSubC_16s_ISfs", Op::Sub, Width::S16, SignalConst<Ipp16s>(own::ippsSubC_16s_ISfs)},
      {"ippsSubC_32s_ISfs", Op::Sub, Width::S32, SignalConst<Ipp32s>(own::ippsSubC_32s_ISfs)},
      {"ippsMulC_8u_ISfs", Op::Mul, Width::U8, SignalConst<Ipp8u>(own::ippsMulC_8u_ISfs)},
      {"ippsMulC_16s_ISfs", Op::Mul, Width::S16, SignalConst<Ipp16s>(own::ippsMulC_16s_ISfs)},
      {"ippsMulC_32s_ISfs", Op::Mul, Width::S32, SignalConst<Ipp32s>(own::ippsMulC_32s_ISfs)},
      {"ippsDivC_16s_ISfs", Op::Div, Width::S16, SignalConst<Ipp16s>(own::ippsDivC_16s_ISfs)},
      {"ippiAdd_16s_C1IRSfs", Op::Add, Width::S16,
       ImageElementwise<Ipp16s>(own::ippiAdd_16s_C1IRSfs)},
      {"ippiSub_16s_C1IRSfs", Op::Sub, Width::S16,
       ImageElementwise<Ipp16s>(own::ippiSub_16s_C1IRSfs)},
      {"ippiMul_16s_C1IRSfs", Op::Mul, Width::S16,
       ImageElementwise<Ipp16s>(own::ippiMul_16s_C1IRSfs)},
      {"ippiDiv_16s_C1IRSfs", Op::Div, Width::S16,
       ImageElementwise<Ipp16s>(own::ippiDiv_16s_C1IRSfs)},
      {"ippiAddC_8u_C1IRSfs", Op::Add, Width::U8, ImageConst<Ipp8u>(own::ippiAddC_8u_C1IRSfs)},
      {"ippiAddC_16s_C1IRSfs", Op::Add, Width::S16, ImageConst<Ipp16s>(own::ippiAddC_16s_C1IRSfs)},
      {"ippiSubC_8u_C1IRSfs", Op::Sub, Width::U8, ImageConst<Ipp8u>(own::ippiSubC_8u_C1IRSfs)},
      {"ippiSubC_16s_C1IRSfs", Op::Sub, Width::S16, ImageConst<Ipp16s>(own::ippiSubC_16s_C1IRSfs)},
      {"ippiMulC_8u_C1IRSfs", Op::Mul, Width::U8, ImageConst<Ipp8u>(own::ippiMulC_8u_C1IRSfs)},
      {"ippiMulC_16s_C1IRSfs", Op::Mul, Width::S16, ImageConst<Ipp16s>(own::ippiMulC_16s_C1IRSfs)},
      {"ippiDivC_8u_C1IRSfs", Op::Div, Width::U8, ImageConst<Ipp8u>(own::ippiDivC_8u_C1IRSfs)},
      {"ippiDivC_16s_C1IRSfs", Op::Div, Width::S16, ImageConst<Ipp16s>(own::ippiDivC_16s_C1IRSfs)},
  };
  return forms;
}

// -------------------------------------------------------- exact values ----

struct ArithCase {
  // One line of the table reads x op v, divided by 2^sf. For example {Add, U8, 255, 255, 2, 128}
  // is 510 / 4 = 127.5, which goes to the even 128.
  Op op;
  Width width;
  long long x;  // the destination element
  long long v;  // the constant or source element
  int sf;
  long long expected;
};

constexpr long long kMax32 = 2147483647;
// Written as a subtraction because 2147483648 does not fit in an int; this way both literals do.
constexpr long long kMin32 = -2147483647 - 1;

// Worked by hand. Halves go to the even neighbour, on both sides of zero.
const ArithCase kArithCases[] = {
    // 8u
    {Op::Add, Width::U8, 200, 100, 0, 255},
    {Op::Add, Width::U8, 255, 255, 1, 255},
    {Op::Add, Width::U8, 255, 255, 2, 128},  // 127.5
    {Op::Add, Width::U8, 1, 2, 1, 2},        // 1.5
    {Op::Add, Width::U8, 2, 3, 1, 2},        // 2.5
    {Op::Add, Width::U8, 3, 4, -2, 28},
    {Op::Add, Width::U8, 100, 100, -1, 255},
    {Op::Sub, Width::U8, 5, 10, 0, 0},
    {Op::Sub, Width::U8, 10, 5, 1, 2},      // 2.5
    {Op::Sub, Width::U8, 200, 1, 1, 100},   // 99.5
    {Op::Sub, Width::U8, 0, 255, -3, 0},
    {Op::Mul, Width::U8, 16, 16, 0, 255},
    {Op::Mul, Width::U8, 16, 16, 1, 128},
    {Op::Mul, Width::U8, 15, 17, 1, 128},   // 127.5
    {Op::Mul, Width::U8, 13, 17, 1, 110},   // 110.5
    {Op::Mul, Width::U8, 1, 1, 1, 0},       // 0.5
    {Op::Mul, Width::U8, 3, 1, 1, 2},       // 1.5
    {Op::Mul, Width::U8, 3, 5, -2, 60},
    {Op::Mul, Width::U8, 255, 255, 8, 254}, // 254.004
    {Op::Mul, Width::U8, 255, 255, 16, 1},  // 0.992
    {Op::Div, Width::U8, 255, 2, 0, 128},   // 127.5
    {Op::Div, Width::U8, 253, 2, 0, 126},   // 126.5
    {Op::Div, Width::U8, 7, 3, 0, 2},
    {Op::Div, Width::U8, 8, 3, 0, 3},
    {Op::Div, Width::U8, 200, 1, -1, 255},
    {Op::Div, Width::U8, 100, 3, -1, 67},   // 66.67
    {Op::Div, Width::U8, 10, 1, 2, 2},      // 2.5
    {Op::Div, Width::U8, 0, 5, 0, 0},
    // 16s
    {Op::Add, Width::S16, 30000, 30000, 0, 32767},
    {Op::Add, Width::S16, -30000, -30000, 0, -32768},
    {Op::Add, Width::S16, 32767, 32767, 1, 32767},
    {Op::Add, Width::S16, -32768, -32768, 1, -32768},
    {Op::Add, Width::S16, 1, 2, 1, 2},      // 1.5
    {Op::Add, Width::S16, 2, 3, 1, 2},      // 2.5
    {Op::Add, Width::S16, -1, -2, 1, -2},   // -1.5
    {Op::Add, Width::S16, -2, -3, 1, -2},   // -2.5
    {Op::Add, Width::S16, 3, 4, -2, 28},
    {Op::Add, Width::S16, 10000, 1, -2, 32767},
    {Op::Add, Width::S16, -5, 0, -13, -32768},  // -40960
    {Op::Sub, Width::S16, -30000, 30000, 0, -32768},
    {Op::Sub, Width::S16, 30000, -30000, 0, 32767},
    {Op::Sub, Width::S16, 0, -32768, 0, 32767},
    {Op::Sub, Width::S16, 5, 2, 1, 2},      // 1.5
    {Op::Sub, Width::S16, 2, 5, 1, -2},     // -1.5
    {Op::Sub, Width::S16, 2, 7, 1, -2},     // -2.5
    {Op::Mul, Width::S16, 300, 300, 0, 32767},
    {Op::Mul, Width::S16, 300, -300, 0, -32768},
    {Op::Mul, Width::S16, 300, 300, 2, 22500},
    {Op::Mul, Width::S16, -32768, -1, 0, 32767},
    {Op::Mul, Width::S16, -32768, -32768, 15, 32767},
    {Op::Mul, Width::S16, -32768, -32768, 16, 16384},
    {Op::Mul, Width::S16, 181, 181, 1, 16380},   // 16380.5
    {Op::Mul, Width::S16, 183, 183, 1, 16744},   // 16744.5
    {Op::Mul, Width::S16, -183, 183, 1, -16744},
    {Op::Mul, Width::S16, 3, -1, 1, -2},         // -1.5
    {Op::Mul, Width::S16, 5, -1, 1, -2},         // -2.5
    {Op::Mul, Width::S16, 7, 3, -3, 168},
    {Op::Div, Width::S16, 7, 2, 0, 4},      // 3.5
    {Op::Div, Width::S16, 5, 2, 0, 2},      // 2.5
    {Op::Div, Width::S16, 9, 2, 0, 4},      // 4.5
    {Op::Div, Width::S16, -9, 2, 0, -4},
    {Op::Div, Width::S16, -7, 2, 0, -4},
    {Op::Div, Width::S16, 3, -2, 0, -2},
    {Op::Div, Width::S16, 1, -2, 0, 0},     // -0.5
    {Op::Div, Width::S16, 10, 4, 0, 2},
    {Op::Div, Width::S16, 14, 4, 0, 4},
    {Op::Div, Width::S16, 2, 3, 0, 1},
    {Op::Div, Width::S16, -32768, -1, 0, 32767},
    {Op::Div, Width::S16, -32768, 1, 0, -32768},
    {Op::Div, Width::S16, 5, 2, -1, 5},
    {Op::Div, Width::S16, 5, 2, 1, 1},      // 1.25
    {Op::Div, Width::S16, 3, 1, 1, 2},      // 1.5
    {Op::Div, Width::S16, 1, 1, 1, 0},      // 0.5
    {Op::Div, Width::S16, 32767, 3, -2, 32767},
    {Op::Div, Width::S16, -1, 3, -16, -21845},  // -21845.33
    // 32s: the exact result needs more than 32 bits before scaling.
    {Op::Add, Width::S32, kMax32, 1, 0, kMax32},
    {Op::Add, Width::S32, kMin32, -1, 0, kMin32},
    {Op::Add, Width::S32, kMax32, 1, 1, 1073741824},
    {Op::Add, Width::S32, kMax32, kMax32, 1, kMax32},
    {Op::Add, Width::S32, kMin32, kMin32, 1, kMin32},
    {Op::Add, Width::S32, 1, 2, 1, 2},
    {Op::Add, Width::S32, -2, -3, 1, -2},
    {Op::Add, Width::S32, 1, 1, -30, kMax32},
    {Op::Add, Width::S32, 1, 0, -30, 1073741824},
    {Op::Add, Width::S32, -1, 0, -31, kMin32},
    {Op::Sub, Width::S32, kMin32, 1, 0, kMin32},
    {Op::Sub, Width::S32, kMax32, -1, 0, kMax32},
    {Op::Sub, Width::S32, 0, kMin32, 0, kMax32},
    {Op::Sub, Width::S32, 0, kMin32, 1, 1073741824},
    {Op::Sub, Width::S32, -1, 2, 1, -2},
    {Op::Mul, Width::S32, 65536, 65536, 0, kMax32},
    {Op::Mul, Width::S32, 65536, 65536, 2, 1073741824},
    {Op::Mul, Width::S32, 46341, 46341, 0, kMax32},
    {Op::Mul, Width::S32, 46340, -46340, 0, -2147395600},
    {Op::Mul, Width::S32, kMin32, -1, 0, kMax32},
    {Op::Mul, Width::S32, kMin32, 1, 0, kMin32},
    {Op::Mul, Width::S32, kMin32, kMin32, 31, kMax32},
    {Op::Mul, Width::S32, kMin32, kMin32, 32, 1073741824},
    {Op::Mul, Width::S32, 3, -1, 1, -2},
    // The product's low bits decide the rounding; a double loses them.
    {Op::Mul, Width::S32, 1147885483, 1601497713, 32, 428020949},
    {Op::Mul, Width::S32, -1147885483, 1601497713, 32, -428020949},
};

// Gives lines such as "8u: 200 + 100, scale 0", used both as the trace of a worked case and in the
// failures of the random sweep.
std::string Describe(Op op, Width w, long long x, long long v, int sf) {
  std::ostringstream s;
  s << WidthName(w) << ": " << x << " " << OpName(op) << " " << v << ", scale " << sf;
  return s.str();
}

TEST(ScaledIntegerArithmetic, WorkedValuesInEveryForm) {
  for (const ArithCase& c : kArithCases) {
    const std::string what = Describe(c.op, c.width, c.x, c.v, c.sf);
    SCOPED_TRACE(what);
    // Keeps the reference used by the sweep below honest.
    ASSERT_EQ(Reference(c.op, c.width, c.x, c.v, c.sf), c.expected);
    // Counts the routines that ran. Without the check after the loop, a case whose operation and
    // width match no entry would pass without testing anything.
    int forms = 0;
    for (const Form& f : AllForms()) {
      // A 16-bit addition, for instance, runs through three routines: the signal form, the image
      // form by a constant and the element-wise image form.
      if (f.op != c.op || f.width != c.width) continue;
      ++forms;
      const Outcome out = f.run(c.x, c.v, c.sf);
      EXPECT_EQ(out.status, ippStsNoErr) << f.name;
      EXPECT_EQ(out.value, c.expected) << f.name;
      EXPECT_TRUE(out.clean) << f.name;
    }
    EXPECT_GT(forms, 0);
  }
}

// Random operands and scale factors against exact rational arithmetic.
TEST(ScaledIntegerArithmetic, RandomOperandsMatchExactArithmetic) {
  // The fixed seed makes a failure repeatable. One generator serves all routines in turn, so
  // adding or moving an entry in AllForms changes the operands drawn for the entries after it.
  std::mt19937_64 rng(20240611);
  for (const Form& f : AllForms()) {
    SCOPED_TRACE(f.name);
    const long long lo = MinOf(f.width);
    const long long hi = MaxOf(f.width);
    // The factors run from -maxScale / 2 to maxScale, so -6 to 12, -10 to 20 and -20 to 40 for the
    // three widths. All of these stay inside the +-62 that Reference can take.
    const int maxScale = f.width == Width::U8 ? 12 : f.width == Width::S16 ? 20 : 40;
    std::uniform_int_distribution<long long> full(lo, hi);
    // Uniform draws from the full range rarely give small operands: in 32 bits, -300 to 300 is 601
    // values out of 2^32. The bounds are clipped to the width, so for 8u this is the full range 0
    // to 255 again.
    std::uniform_int_distribution<long long> small(std::max(lo, -300LL), std::min(hi, 300LL));
    std::uniform_int_distribution<int> scale(-maxScale / 2, maxScale);
    std::uniform_int_distribution<int> coin(0, 3);
    int failures = 0;
    // Gives up on a routine after five failures, so that one broken routine does not flood the
    // output; the next one starts counting afresh.
    for (int i = 0; i < 3000 && failures < 5; ++i) {
      const long long x = coin(rng) == 0 ? small(rng) : full(rng);
      long long v = coin(rng) == 0 ? small(rng) : full(rng);
      // A zero divisor has no exact result, and Reference would itself divide by zero. The tests
      // below cover that input separately.
      if (f.op == Op::Div && v == 0) v = 1;
      // Mostly modest scale factors; a quarter of the time 0.
      const int sf = coin(rng) == 0 ? 0 : scale(rng);
      const long long expected = Reference(f.op, f.width, x, v, sf);
      const Outcome out = f.run(x, v, sf);
      // The three conditions are tested together so that a bad draw counts as one failure, and its
      // message carries the operands needed to repeat it.
      if (out.status != ippStsNoErr || out.value != expected || !out.clean) {
        ADD_FAILURE() << Describe(f.op, f.width, x, v, sf) << ": status " << out.status
                      << ", got " << out.value << ", expected " << expected
                      << (out.clean ? "" : ", and stray writes");
        ++failures;
      }
    }
  }
}

// ---------------------------------------------------- division by zero ----

TEST(ScaledIntegerArithmetic, ElementwiseDivisionByZeroSaturatesAndWarns) {
  // srcDst / src, over two rows, so the work goes on after a zero divisor.
  const Ipp16s dividends[2][5] = {{0, 5, -5, 32767, 7}, {-32768, 9, 0, -1, 1}};
  // Each row has a nonzero divisor after a zero one, so stopping at the first zero would leave
  // wrong elements behind. 7 / 2 gives 4 at scale 0, 0 at scale 3 and 28 at scale -3.
  const Ipp16s divisors[2][5] = {{0, 0, 0, 0, 2}, {0, 3, 0, 0, -1}};
  // Scaling must not touch the results of zero divisors: 5 / 0 is expected to be 32767 at all
  // three factors.
  for (int sf : {0, 3, -3}) {
    SCOPED_TRACE(::testing::Message() << "scale " << sf);
    ByteImage<Ipp16s> src(5, 2, 12, 1, 0x11);
    src.FillRegion([&](int r, int c) { return divisors[r][c]; });
    ByteImage<Ipp16s> img(5, 2, 14, 3);
    img.FillRegion([&](int r, int c) { return dividends[r][c]; });
    // ippStsDivByZero is a warning here: the call reports it and still computes the entire region,
    // unlike ippStsDivByZeroErr for a constant divisor.
    EXPECT_EQ(own::ippiDiv_16s_C1IRSfs(src.cdata(), src.step(), img.data(), img.step(),
                                       IppiSize{5, 2}, sf),
              ippStsDivByZero);
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 5; ++c) {
        const Ipp16s x = dividends[r][c];
        const Ipp16s s = divisors[r][c];
        // With a zero divisor the dividend's sign picks the limit, and 0 / 0 gives 0. Reference
        // may be called only in the nonzero branch.
        const long long expected = s != 0 ? Reference(Op::Div, Width::S16, x, s, sf)
                                   : x == 0 ? 0
                                   : x > 0  ? 32767
                                            : -32768;
        EXPECT_EQ(img.Get(r, c), expected) << "row " << r << " column " << c;
      }
    }
    EXPECT_TRUE(img.OutsideRegionUntouched());
  }
}

// A zero constant would spoil all elements alike, so the call is refused before any write, whereas
// the element-wise form carries on and warns.
TEST(ScaledIntegerArithmetic, DivisionByConstantZeroWritesNothing) {
  {
    Guarded<Ipp16s> buf(4, 123);
    EXPECT_EQ(own::ippsDivC_16s_ISfs(0, buf.Body(), 4, 0), ippStsDivByZeroErr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[i], 123);
  }
  {
    ByteImage<Ipp8u> img(3, 2, 5);
    EXPECT_EQ(own::ippiDivC_8u_C1IRSfs(0, img.data(), img.step(), IppiSize{3, 2}, 0),
              ippStsDivByZeroErr);
    // The image was never filled, so region and padding alike must still hold the background byte.
    for (std::uint8_t b : img.bytes()) ASSERT_EQ(b, primitives_test::kFill);
  }
  {
    ByteImage<Ipp16s> img(3, 2, 9, 1);
    EXPECT_EQ(own::ippiDivC_16s_C1IRSfs(0, img.data(), img.step(), IppiSize{3, 2}, -2),
              ippStsDivByZeroErr);
    for (std::uint8_t b : img.bytes()) ASSERT_EQ(b, primitives_test::kFill);
  }
}

// ------------------------------------------------ errors and check order ----

TEST(ScaledIntegerArithmetic, SignalFormErrorsInCheckOrder) {
  // Each signal routine, with a null block or a bad length; the constant
  // division also with a zero divisor, which is tested last.
  const struct {
    const char* name;
    // The adapters reduce the routines to one shape. The value is passed as int and narrowed to
    // the element type, which is harmless for the 0 and 2 used below. For the 8-bit routines the
    // length counts bytes of the 16-bit block.
    std::function<IppStatus(Ipp16s*, int, int)> call;  // (block, len, value)
  } routines[] = {
      {"ippsAddC_16s_ISfs", [](Ipp16s* d, int n, int v) { return own::ippsAddC_16s_ISfs(v, d, n, 0); }},
      {"ippsSubC_16s_ISfs", [](Ipp16s* d, int n, int v) { return own::ippsSubC_16s_ISfs(v, d, n, 0); }},
      {"ippsMulC_16s_ISfs", [](Ipp16s* d, int n, int v) { return own::ippsMulC_16s_ISfs(v, d, n, 0); }},
      {"ippsDivC_16s_ISfs", [](Ipp16s* d, int n, int v) { return own::ippsDivC_16s_ISfs(v, d, n, 0); }},
      {"ippsAddC_8u_ISfs",
       [](Ipp16s* d, int n, int v) { return own::ippsAddC_8u_ISfs(v, reinterpret_cast<Ipp8u*>(d), n, 0); }},
      {"ippsSubC_8u_ISfs",
       [](Ipp16s* d, int n, int v) { return own::ippsSubC_8u_ISfs(v, reinterpret_cast<Ipp8u*>(d), n, 0); }},
      {"ippsMulC_8u_ISfs",
       [](Ipp16s* d, int n, int v) { return own::ippsMulC_8u_ISfs(v, reinterpret_cast<Ipp8u*>(d), n, 0); }},
  };
  for (const auto& r : routines) {
    SCOPED_TRACE(r.name);
    Ipp16s buf[4] = {11, 11, 11, 11};
    // The name is more than a label here: whether it contains "Div" decides if the zero-divisor
    // check runs.
    const bool isDiv = std::string(r.name).find("Div") != std::string::npos;
    EXPECT_EQ(r.call(nullptr, 4, 2), ippStsNullPtrErr);
    // For the division this call has all three faults at once, and the pointer error must come
    // first.
    EXPECT_EQ(r.call(nullptr, 0, 0), ippStsNullPtrErr);
    EXPECT_EQ(r.call(buf, 0, 2), ippStsSizeErr);
    // A bad length together with a zero value: the division must report the length, not the
    // divisor.
    EXPECT_EQ(r.call(buf, -1, 0), ippStsSizeErr);
    if (isDiv) {
      EXPECT_EQ(r.call(buf, 4, 0), ippStsDivByZeroErr);
    }
    for (Ipp16s v : buf) EXPECT_EQ(v, 11);
  }
  // The 32-bit routines the same way.
  const struct {
    const char* name;
    // These share one signature, so plain function pointers do. The arguments are value, block,
    // length and scale factor, which makes the leading 1 in the calls below the constant.
    IppStatus (*fn)(Ipp32s, Ipp32s*, int, int);
  } routines32[] = {{"ippsAddC_32s_ISfs", own::ippsAddC_32s_ISfs},
                    {"ippsSubC_32s_ISfs", own::ippsSubC_32s_ISfs},
                    {"ippsMulC_32s_ISfs", own::ippsMulC_32s_ISfs}};
  for (const auto& r : routines32) {
    SCOPED_TRACE(r.name);
    Ipp32s buf[2] = {11, 11};
    EXPECT_EQ(r.fn(1, nullptr, 2, 0), ippStsNullPtrErr);
    EXPECT_EQ(r.fn(1, nullptr, 0, 0), ippStsNullPtrErr);
    EXPECT_EQ(r.fn(1, buf, 0, 0), ippStsSizeErr);
    EXPECT_EQ(r.fn(1, buf, -7, 0), ippStsSizeErr);
    EXPECT_EQ(buf[0], 11);
    EXPECT_EQ(buf[1], 11);
  }
}

// Image forms by a constant: (value, srcDst, step, roi). Only the divisions
// check the step, and they do so before looking at the divisor.
TEST(ScaledIntegerArithmetic, ImageConstantFormErrorsInCheckOrder) {
  using Call = std::function<IppStatus(int value, Ipp8u* dst, int step, IppiSize roi)>;
  // The adapters take the image as Ipp8u* so that 8-bit and 16-bit routines can share one buffer;
  // the step is in bytes for both and needs no conversion.
  const struct {
    const char* name;
    bool isDiv;
    Call call;
  } routines[] = {
      {"ippiAddC_8u_C1IRSfs", false,
       [](int v, Ipp8u* d, int s, IppiSize r) { return own::ippiAddC_8u_C1IRSfs(v, d, s, r, 0); }},
      {"ippiSubC_8u_C1IRSfs", false,
       [](int v, Ipp8u* d, int s, IppiSize r) { return own::ippiSubC_8u_C1IRSfs(v, d, s, r, 0); }},
      {"ippiMulC_8u_C1IRSfs", false,
       [](int v, Ipp8u* d, int s, IppiSize r) { return own::ippiMulC_8u_C1IRSfs(v, d, s, r, 0); }},
      {"ippiDivC_8u_C1IRSfs", true,
       [](int v, Ipp8u* d, int s, IppiSize r) { return own::ippiDivC_8u_C1IRSfs(v, d, s, r, 0); }},
      {"ippiAddC_16s_C1IRSfs", false,
       [](int v, Ipp8u* d, int s, IppiSize r) {
         return own::ippiAddC_16s_C1IRSfs(v, reinterpret_cast<Ipp16s*>(d), s, r, 0);
       }},
      {"ippiSubC_16s_C1IRSfs", false,
       [](int v, Ipp8u* d, int s, IppiSize r) {
         return own::ippiSubC_16s_C1IRSfs(v, reinterpret_cast<Ipp16s*>(d), s, r, 0);
       }},
      {"ippiMulC_16s_C1IRSfs", false,
       [](int v, Ipp8u* d, int s, IppiSize r) {
         return own::ippiMulC_16s_C1IRSfs(v, reinterpret_cast<Ipp16s*>(d), s, r, 0);
       }},
      {"ippiDivC_16s_C1IRSfs", true,
       [](int v, Ipp8u* d, int s, IppiSize r) {
         return own::ippiDivC_16s_C1IRSfs(v, reinterpret_cast<Ipp16s*>(d), s, r, 0);
       }},
  };
  for (const auto& r : routines) {
    SCOPED_TRACE(r.name);
    ByteImage<Ipp8u> img(8, 2, 8);  // room for 2 rows of 2 16-bit elements
    Ipp8u* d = img.data();
    EXPECT_EQ(r.call(2, nullptr, 8, IppiSize{2, 2}), ippStsNullPtrErr);
    // Pointer, size, step and divisor are all bad at once, and the pointer error wins.
    EXPECT_EQ(r.call(0, nullptr, 0, IppiSize{0, 2}), ippStsNullPtrErr);
    EXPECT_EQ(r.call(2, d, 8, IppiSize{0, 2}), ippStsSizeErr);
    EXPECT_EQ(r.call(2, d, 8, IppiSize{2, -1}), ippStsSizeErr);
    // The size is reported ahead of both the zero step and the zero divisor.
    EXPECT_EQ(r.call(0, d, 0, IppiSize{2, 0}), ippStsSizeErr);
    // These calls must stay limited to the divisions. The other routines take a zero or negative
    // step as valid and would write to the image, which would break the final check on its bytes.
    if (r.isDiv) {
      EXPECT_EQ(r.call(2, d, 0, IppiSize{2, 2}), ippStsStepErr);
      EXPECT_EQ(r.call(2, d, -8, IppiSize{2, 2}), ippStsStepErr);
      // Zero step and zero divisor together give the step error; the next call, with a good step,
      // is the first to reach the divisor. The full order is pointer, size, step, divisor.
      EXPECT_EQ(r.call(0, d, 0, IppiSize{2, 2}), ippStsStepErr);
      EXPECT_EQ(r.call(0, d, 8, IppiSize{2, 2}), ippStsDivByZeroErr);
    }
    for (std::uint8_t b : img.bytes()) ASSERT_EQ(b, primitives_test::kFill);
  }
}

TEST(ScaledIntegerArithmetic, ImageElementwiseErrorsInCheckOrder) {
  using Fn = IppStatus (*)(const Ipp16s*, int, Ipp16s*, int, IppiSize, int);
  const struct {
    const char* name;
    bool isDiv;
    Fn fn;
  } routines[] = {{"ippiAdd_16s_C1IRSfs", false, own::ippiAdd_16s_C1IRSfs},
                  {"ippiSub_16s_C1IRSfs", false, own::ippiSub_16s_C1IRSfs},
                  {"ippiMul_16s_C1IRSfs", false, own::ippiMul_16s_C1IRSfs},
                  {"ippiDiv_16s_C1IRSfs", true, own::ippiDiv_16s_C1IRSfs}};
  for (const auto& r : routines) {
    SCOPED_TRACE(r.name);
    // With zeros for all divisors, a division that touched the data before checking its arguments
    // would give itself away by a changed image or the division warning.
    ByteImage<Ipp16s> src(2, 2, 4, 0, 0x00);  // all divisors 0
    ByteImage<Ipp16s> img(2, 2, 4);
    const Ipp16s* s = src.cdata();
    Ipp16s* d = img.data();
    EXPECT_EQ(r.fn(nullptr, 4, d, 4, IppiSize{2, 2}, 0), ippStsNullPtrErr);
    EXPECT_EQ(r.fn(s, 4, nullptr, 4, IppiSize{2, 2}, 0), ippStsNullPtrErr);
    EXPECT_EQ(r.fn(s, 0, nullptr, 0, IppiSize{0, 0}, 0), ippStsNullPtrErr);
    EXPECT_EQ(r.fn(s, 4, d, 4, IppiSize{0, 2}, 0), ippStsSizeErr);
    EXPECT_EQ(r.fn(s, 4, d, 4, IppiSize{2, -3}, 0), ippStsSizeErr);
    EXPECT_EQ(r.fn(s, 0, d, 0, IppiSize{2, 0}, 0), ippStsSizeErr);
    if (r.isDiv) {
      // The two steps are made bad one at a time, first the source and then the destination, which
      // shows that each is checked by itself.
      EXPECT_EQ(r.fn(s, 0, d, 4, IppiSize{2, 2}, 0), ippStsStepErr);
      EXPECT_EQ(r.fn(s, 4, d, -4, IppiSize{2, 2}, 0), ippStsStepErr);
    }
    for (std::uint8_t b : img.bytes()) ASSERT_EQ(b, primitives_test::kFill);
  }
}

// ----------------------------------------------- strides and steps ----

// One channel of an interleaved three-channel 16-bit buffer, at an odd
// address: only that channel changes.
TEST(ScaledIntegerArithmetic, WorksOnOneChannelOfAnInterleavedBuffer) {
  // The region is one element wide and has one row per frame, so the frame size of 6 bytes serves
  // as the row step and the other two channels count as outside the region.
  const int frames = 9;
  const int frameBytes = 3 * sizeof(Ipp16s);
  {
    ByteImage<Ipp16s> img(1, frames, frameBytes, 1);
    // The samples run from -4000 to 4000. Times 3 and halved they stay whole and in range: row 1
    // goes from -3000 to -4500.
    img.FillRegion([](int r, int) { return static_cast<Ipp16s>(r * 1000 - 4000); });
    ASSERT_EQ(own::ippiMulC_16s_C1IRSfs(3, img.data(), frameBytes, IppiSize{1, frames}, 1),
              ippStsNoErr);
    for (int r = 0; r < frames; ++r)
      EXPECT_EQ(img.Get(r, 0), Reference(Op::Mul, Width::S16, r * 1000 - 4000, 3, 1)) << r;
    EXPECT_TRUE(img.OutsideRegionUntouched());
  }
  {
    ByteImage<Ipp16s> src(1, frames, frameBytes, 3, 0x11);
    // The divisors run from 2 to 10, never zero, so the status must be ippStsNoErr. Row 5 divides
    // 1000 by 7, and 142.86 rounds to 143.
    src.FillRegion([](int r, int) { return static_cast<Ipp16s>(r + 2); });
    ByteImage<Ipp16s> img(1, frames, frameBytes, 1);
    img.FillRegion([](int r, int) { return static_cast<Ipp16s>(r * 1000 - 4000); });
    ASSERT_EQ(own::ippiDiv_16s_C1IRSfs(src.cdata(), frameBytes, img.data(), frameBytes,
                                       IppiSize{1, frames}, 0),
              ippStsNoErr);
    for (int r = 0; r < frames; ++r)
      EXPECT_EQ(img.Get(r, 0), Reference(Op::Div, Width::S16, r * 1000 - 4000, r + 2, 0)) << r;
    EXPECT_TRUE(img.OutsideRegionUntouched());
  }
}

// Only the image divisions check their steps: the others take a zero source
// step (one row applied to every row) and negative steps (rows upwards).
TEST(ScaledIntegerArithmetic, NonDivisionImageFormsAcceptAnyStep) {
  const Ipp16s srcRow[3] = {1, -2, 300};
  {
    // At step 0 the four rows are the same bytes. The fill depends on the column alone, so it does
    // not matter which row is written last.
    ByteImage<Ipp16s> src(3, 4, 0);
    src.FillRegion([&](int, int c) { return srcRow[c]; });
    ByteImage<Ipp16s> img(3, 4, 8);
    // The largest element is 32 and the largest product 32 * 300 = 9600, well inside 16 bits, so
    // the plain product can serve as the expected value without saturation.
    img.FillRegion([](int r, int c) { return static_cast<Ipp16s>(r * 10 + c); });
    ASSERT_EQ(own::ippiMul_16s_C1IRSfs(src.cdata(), 0, img.data(), 8, IppiSize{3, 4}, 0),
              ippStsNoErr);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(img.Get(r, c), (r * 10 + c) * srcRow[c]);
    EXPECT_TRUE(img.OutsideRegionUntouched());
  }
  {
    // Row 0 lies highest in memory and each further row starts 5 bytes lower, leaving 2 bytes
    // between the 3-byte rows. The sums reach at most 132, so none of them saturates.
    ByteImage<Ipp8u> img(3, 4, -5, 0);
    img.FillRegion([](int r, int c) { return static_cast<Ipp8u>(r * 10 + c); });
    ASSERT_EQ(own::ippiAddC_8u_C1IRSfs(100, img.data(), -5, IppiSize{3, 4}, 0), ippStsNoErr);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(img.Get(r, c), r * 10 + c + 100);
    EXPECT_TRUE(img.OutsideRegionUntouched());
  }
}

}  // namespace

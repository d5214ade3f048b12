// Every SIMD variant of the 16-bit arithmetic and sample-width kernels that
// this processor runs, against the plain loop: the same bytes out, for odd
// lengths (so every tail is used), pointers misaligned to any byte, every
// scale factor that changes the answer and beyond, and the values where
// saturation and rounding have their edges. The whole buffer is compared, so
// a kernel that writes past its run fails too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dataflow/IppOwnKernels_p.h"

namespace {

using namespace ipp;
using ipp::own::kernels::KernelSet;
using ipp::own::kernels::kPlain;
using ipp::own::kernels::Variant;

// Odd and even lengths around the vector widths (8 and 16 16-bit lanes, and
// the two-vector steps), and a long one.
const int kLengths[] = {1, 2, 7, 8, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 127, 129, 1001};
// Byte offsets of a run from a 32-byte boundary.
const int kMisalign[] = {0, 1, 2, 3, 14, 31};

constexpr std::uint8_t kGuardFill = 0x5C;
constexpr int kGuard = 40;

// Samples that reach the edges: the range's ends, around zero, halves.
template <typename T>
std::vector<T> EdgeValues() {
  if constexpr (sizeof(T) == 1) {
    return {0, 1, 2, 127, 128, 129, 254, 255};
  } else if constexpr (sizeof(T) == 2) {
    return {-32768, -32767, -32766, -16385, -16384, -256, -255, -129,  -128,  -2,    -1,
            0,      1,      2,      127,    128,    255,  256,  16383, 16384, 32766, 32767};
  } else {
    return {
        INT32_MIN, INT32_MIN + 1, -16777216, -16777215, -8388608, -256,          -255,     -1, 0, 1,
        255,       256,           8388607,   16777215,  16777216, INT32_MAX - 1, INT32_MAX};
  }
}

// n values: the edge values first, then random ones over the whole range.
template <typename T>
std::vector<T> Samples(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> edges = EdgeValues<T>();
  std::shuffle(edges.begin(), edges.end(), rng);
  std::vector<T> v(static_cast<std::size_t>(n));
  std::uniform_int_distribution<long long> any(std::numeric_limits<T>::min(),
                                               std::numeric_limits<T>::max());
  for (int i = 0; i < n; ++i)
    v[i] =
        i < static_cast<int>(edges.size()) && (seed & 1) == 0 ? edges[i] : static_cast<T>(any(rng));
  // Some runs start with random values and carry the edges in the tail.
  if ((seed & 1) != 0)
    for (std::size_t k = 0; k < edges.size() && k < v.size(); ++k) v[v.size() - 1 - k] = edges[k];
  return v;
}

// A run of T at a given byte misalignment inside guard bytes.
class GuardedRun {
 public:
  template <typename T>
  GuardedRun(const std::vector<T>& values, int misalign)
      : bytes_(kGuard + misalign + values.size() * sizeof(T) + kGuard + 32, kGuardFill),
        at_(((kGuard + 31) / 32) * 32 + misalign) {
    bytes_.resize(at_ + values.size() * sizeof(T) + kGuard, kGuardFill);
    std::memcpy(bytes_.data() + at_, values.data(), values.size() * sizeof(T));
  }
  template <typename T>
  T* As() {
    return reinterpret_cast<T*>(bytes_.data() + at_);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t offset() const { return at_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_;
};

// Names the first byte that differs instead of printing whole buffers.
::testing::AssertionResult SameBytes(const GuardedRun& got, const GuardedRun& want) {
  const auto& g = got.bytes();
  const auto& w = want.bytes();
  if (g.size() != w.size()) return ::testing::AssertionFailure() << "buffer sizes differ";
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i] != w[i]) {
      return ::testing::AssertionFailure()
             << "byte " << (static_cast<long>(i) - static_cast<long>(got.offset()))
             << " from the run's start is " << int{g[i]} << ", the plain loop wrote " << int{w[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

std::string Where(int n, int srcMisalign, int dstMisalign, int sf = 0) {
  return "n=" + std::to_string(n) + " src+" + std::to_string(srcMisalign) + " dst+" +
         std::to_string(dstMisalign) + " sf=" + std::to_string(sf);
}

class KernelVariantTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    variant_ = &ipp::own::kernels::Variants()[GetParam()];
    if (variant_->kernels == &kPlain) GTEST_SKIP() << "the plain loops are the reference";
    if (!variant_->runsHere()) GTEST_SKIP() << variant_->name << " does not run on this processor";
  }
  const KernelSet& Set() const { return *variant_->kernels; }
  const Variant* variant_ = nullptr;
};

struct Scaled16Kernel {
  const char* name;
  ipp::own::kernels::Scaled16Fn KernelSet::*fn;
};
struct ScaledC16Kernel {
  const char* name;
  ipp::own::kernels::ScaledC16Fn KernelSet::*fn;
};

const Scaled16Kernel kElementwise[] = {
    {"add", &KernelSet::add16}, {"sub", &KernelSet::sub16}, {"mul", &KernelSet::mul16}};
const ScaledC16Kernel kConstant[] = {
    {"addC", &KernelSet::addC16}, {"subC", &KernelSet::subC16}, {"mulC", &KernelSet::mulC16}};

// Beyond +-31 every 16-bit result is 0 or saturated; the range covers the
// kernels' switch to the plain loop on both sides.
constexpr int kMinSf = -33;
constexpr int kMaxSf = 33;

TEST_P(KernelVariantTest, SaturatingAddMatchesThePlainLoop) {
  for (int n : kLengths) {
    for (int ms : {0, 1, 2}) {
      for (int md : {0, 1, 3}) {
        const auto src = Samples<Ipp16s>(n, 100u + n);
        const auto dst = Samples<Ipp16s>(n, 201u + n);
        GuardedRun srcRun(src, ms), want(dst, md), got(dst, md);
        kPlain.addSat16(srcRun.As<Ipp16s>(), want.As<Ipp16s>(), n);
        Set().addSat16(srcRun.As<Ipp16s>(), got.As<Ipp16s>(), n);
        ASSERT_TRUE(SameBytes(got, want)) << variant_->name << " " << Where(n, ms, md);
      }
    }
  }
}

TEST_P(KernelVariantTest, ScaledElementwiseArithmeticMatchesThePlainLoop) {
  for (const Scaled16Kernel& k : kElementwise) {
    ASSERT_NE(Set().*k.fn, nullptr) << k.name;
    for (int sf = kMinSf; sf <= kMaxSf; ++sf) {
      for (int n : kLengths) {
        const int ms = (n + sf + 40) % 4;
        const int md = (n / 2 + sf + 40) % 3;
        const auto src = Samples<Ipp16s>(n, 300u + n + sf);
        const auto dst = Samples<Ipp16s>(n, 401u + n * 3 + sf);
        GuardedRun srcRun(src, ms), want(dst, md), got(dst, md);
        (kPlain.*k.fn)(srcRun.As<Ipp16s>(), want.As<Ipp16s>(), n, sf);
        (Set().*k.fn)(srcRun.As<Ipp16s>(), got.As<Ipp16s>(), n, sf);
        ASSERT_TRUE(SameBytes(got, want))
            << variant_->name << " " << k.name << " " << Where(n, ms, md, sf);
      }
    }
  }
}

TEST_P(KernelVariantTest, ScaledConstantArithmeticMatchesThePlainLoop) {
  for (const ScaledC16Kernel& k : kConstant) {
    ASSERT_NE(Set().*k.fn, nullptr) << k.name;
    for (Ipp16s value : EdgeValues<Ipp16s>()) {
      for (int sf = kMinSf; sf <= kMaxSf; ++sf) {
        for (int n : {1, 15, 17, 33, 130}) {
          const int md = (n + sf + value + 70000) % 4;
          const auto dst = Samples<Ipp16s>(n, 500u + n + sf + value);
          GuardedRun want(dst, md), got(dst, md);
          (kPlain.*k.fn)(value, want.As<Ipp16s>(), n, sf);
          (Set().*k.fn)(value, got.As<Ipp16s>(), n, sf);
          ASSERT_TRUE(SameBytes(got, want)) << variant_->name << " " << k.name << " value " << value
                                            << " " << Where(n, 0, md, sf);
        }
      }
    }
  }
}

// Runs a conversion kernel of the variant (or the plain one when the variant
// has none) against the plain loop on `src` at every misalignment.
template <typename S, typename D>
void ExpectConversionMatches(const char* what, const Variant& variant,
                             ipp::own::kernels::ConvertFn<S, D> KernelSet::*fn,
                             const std::vector<S>& src) {
  const auto kernel = (*variant.kernels).*fn;
  if (kernel == nullptr) return;  // the plain loop is used; nothing to compare
  const int n = static_cast<int>(src.size());
  for (int ms : kMisalign) {
    for (int md : {0, 1, 3}) {
      const std::vector<D> zero(src.size());
      GuardedRun in(src, ms), want(zero, md), got(zero, md);
      (kPlain.*fn)(in.As<S>(), want.As<D>(), n);
      kernel(in.As<S>(), got.As<D>(), n);
      ASSERT_TRUE(SameBytes(got, want)) << variant.name << " " << what << " " << Where(n, ms, md);
      ASSERT_TRUE(in.bytes() == GuardedRun(src, ms).bytes()) << what << " changed its source";
    }
  }
}

// Every byte value, and every 16-bit value, in each of several lengths
// around the vector widths; 32-bit inputs from the edges and at random.
TEST_P(KernelVariantTest, SampleWidthConversionsMatchThePlainLoop) {
  std::vector<Ipp8u> bytes;
  for (int rep = 0; rep < 3; ++rep)
    for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<Ipp8u>(v * 7 + rep));
  std::vector<Ipp16s> words;
  for (int v = -32768; v <= 32767; ++v) words.push_back(static_cast<Ipp16s>(v));
  for (int n : kLengths) {
    const std::vector<Ipp8u> b(bytes.begin(),
                               bytes.begin() + std::min<std::size_t>(n, bytes.size()));
    ExpectConversionMatches("8u->16s", *variant_, &KernelSet::u8ToS16, b);
    ExpectConversionMatches("8u->32s", *variant_, &KernelSet::u8ToS32, b);
    const auto w = Samples<Ipp16s>(n, 600u + n);
    ExpectConversionMatches("16s->8u fast", *variant_, &KernelSet::s16ToU8Fast, w);
    ExpectConversionMatches("16s->8u accurate", *variant_, &KernelSet::s16ToU8Accurate, w);
    const auto d = Samples<Ipp32s>(n, 700u + n);
    ExpectConversionMatches("32s->8u fast", *variant_, &KernelSet::s32ToU8Fast, d);
    ExpectConversionMatches("32s->8u accurate", *variant_, &KernelSet::s32ToU8Accurate, d);
  }
  ExpectConversionMatches("8u->16s", *variant_, &KernelSet::u8ToS16, bytes);
  ExpectConversionMatches("8u->32s", *variant_, &KernelSet::u8ToS32, bytes);
  ExpectConversionMatches("16s->8u fast", *variant_, &KernelSet::s16ToU8Fast, words);
  ExpectConversionMatches("16s->8u accurate", *variant_, &KernelSet::s16ToU8Accurate, words);
}

INSTANTIATE_TEST_SUITE_P(Variants, KernelVariantTest,
                         ::testing::Range(0, ipp::own::kernels::VariantCount()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(ipp::own::kernels::Variants()[info.param].name);
                         });

// The choice: each kernel from the first variant that runs here and has it,
// so a processor with AVX2 gets AVX2 and the plain loop is never chosen when
// a SIMD variant runs.
TEST(KernelChoiceTest, TakesTheFirstVariantThatRunsHere) {
  const Variant* first = nullptr;
  for (int i = 0; i < ipp::own::kernels::VariantCount(); ++i) {
    const Variant& v = ipp::own::kernels::Variants()[i];
    if (v.runsHere()) {
      first = &v;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  const KernelSet& chosen = ipp::own::kernels::Chosen();
  EXPECT_EQ(chosen.addSat16, first->kernels->addSat16) << first->name;
  EXPECT_EQ(chosen.mul16, first->kernels->mul16) << first->name;
  EXPECT_EQ(chosen.u8ToS16, first->kernels->u8ToS16) << first->name;
  // A kernel no SIMD variant offers falls through to the plain loop.
  EXPECT_NE(chosen.s32ToU8Accurate, nullptr);
  const Variant& last = ipp::own::kernels::Variants()[ipp::own::kernels::VariantCount() - 1];
  EXPECT_EQ(last.kernels, &kPlain) << "the plain loops come last";
  EXPECT_TRUE(last.runsHere());
}

}  // namespace

// Converting one strided column of samples between 8, 16, 24 and 32 bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "dataflow/ALAudioBuffer.h"

namespace {

// Samples as the conversion sees them: 8 bits as the stored byte, the others
// as signed values (24 bits sign-extended).
void Put(std::uint8_t* p, unsigned bits, std::int64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (unsigned i = 0; i < bits / 8; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int64_t Get(const std::uint8_t* p, unsigned bits) {
  std::uint32_t u = 0;
  for (unsigned i = 0; i < bits / 8; ++i) u |= std::uint32_t{p[i]} << (8 * i);
  switch (bits) {
    case 8:
      return u;
    case 16:
      return static_cast<std::int16_t>(u);
    case 24:
      return static_cast<std::int32_t>(u << 8) >> 8;
    default:
      return static_cast<std::int32_t>(u);
  }
}

std::int64_t Convert(unsigned from, std::int64_t value, unsigned to) {
  std::uint8_t in[4] = {}, out[4] = {};
  Put(in, from, value);
  ConvertSampleWidth(in, from, 4, out, to, 4, 1);
  return Get(out, to);
}

struct WidthCase {
  const char* name;
  unsigned from;
  std::int64_t in;
  unsigned to;
  std::int64_t out;
};
// Parameters print as their row name.
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

class SampleWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SampleWidthTest, ConvertsOneSample) {
  const WidthCase& c = GetParam();
  EXPECT_EQ(Convert(c.from, c.in, c.to), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SampleWidthTest,
    ::testing::Values(
        // The proportional rule, truncating toward zero.
        WidthCase{"Full16To24", 16, 32767, 24, 8388607},
        WidthCase{"Minus1Of16To32", 16, -1, 32, -65538},
        WidthCase{"Full16To32", 16, 32767, 32, 2147483647},
        WidthCase{"Lowest32To16Truncates", 32, -2147483648LL, 16, -32767},
        WidthCase{"Small32To16IsZero", 32, 65537, 16, 0},
        WidthCase{"Lowest24To16", 24, -8388608, 16, -32767},
        WidthCase{"Full24To32", 24, 8388607, 32, 2147483647},
        WidthCase{"Same16", 16, -5, 16, -5},
        WidthCase{"Lowest32To32", 32, -2147483648LL, 32, -2147483648LL},
        // 8 bits and 24 bits: the stored byte less 127, scaled, and back.
        WidthCase{"ByteZeroLevelTo24", 8, 127, 24, 0},
        WidthCase{"ByteLowestTo24", 8, 0, 24, -8388607},
        WidthCase{"ByteHighestTo24Saturates", 8, 255, 24, 8388607},
        WidthCase{"Full24ToByte", 24, 8388607, 8, 254},
        WidthCase{"Lowest24ToByte", 24, -8388608, 8, 0},
        WidthCase{"ByteToByte", 8, 200, 8, 200},
        // 8 bits with 16 or 32 bits: the image scaling primitives.
        WidthCase{"ByteLowestTo16", 8, 0, 16, -32768},
        WidthCase{"ByteHighestTo16", 8, 255, 16, 32767},
        WidthCase{"ByteHighestTo32", 8, 255, 32, 2147483647},
        WidthCase{"Full16ToByte", 16, 32767, 8, 255},
        WidthCase{"Lowest16ToByte", 16, -32768, 8, 0},
        WidthCase{"Zero32ToByte", 32, 0, 8, 128}),
    [](const auto& info) { return std::string(info.param.name); });

// Every pair that the proportional rule handles, checked against the rule
// written out here, on odd lengths and strides that leave gaps between
// samples.
TEST(SampleWidthTest, TheProportionalPairsFollowTheRuleOnStridedColumns) {
  const unsigned widths[] = {8, 16, 24, 32};
  auto maxOf = [](unsigned bits) -> std::int64_t {
    return bits == 8 ? 127 : bits == 16 ? 32767 : bits == 24 ? 8388607 : 2147483647;
  };
  std::mt19937 random(7);
  for (unsigned from : widths) {
    for (unsigned to : widths) {
      if ((from == 8) != (to == 8) && from != 24 && to != 24) continue;  // primitive pairs
      for (std::size_t count : {1u, 3u, 253u}) {
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to) + " bits, " +
                     std::to_string(count) + " samples");
        const std::ptrdiff_t srcStep = from / 8 * 3 + 1;  // three channels and a pad byte
        const std::ptrdiff_t dstStep = to / 8 * 2;
        std::vector<std::uint8_t> src(count * srcStep), dst(count * dstStep + 8, 0xEE);
        std::vector<std::int64_t> in(count);
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint32_t bits = random();
          in[i] = Get(reinterpret_cast<const std::uint8_t*>(&bits), from);
          Put(&src[i * srcStep + from / 8], from, in[i]);  // the middle channel
        }
        ConvertSampleWidth(&src[from / 8], from, srcStep, &dst[to / 8], to, dstStep, count);
        for (std::size_t i = 0; i < count; ++i) {
          const std::int64_t v = from == 8 ? in[i] - 127 : in[i];
          std::int64_t r = v * maxOf(to) / maxOf(from);
          const std::int64_t hi = to == 8 ? 128 : maxOf(to);
          const std::int64_t lo = to == 8 ? -127 : -maxOf(to) - 1;
          r = r > hi ? hi : r < lo ? lo : r;
          ASSERT_EQ(Get(&dst[i * dstStep + to / 8], to), to == 8 ? r + 127 : r) << "sample " << i;
          // The other channel's bytes stay as they were.
          for (unsigned b = 0; b < to / 8; ++b) ASSERT_EQ(dst[i * dstStep + b], 0xEE);
        }
      }
    }
  }
}

TEST(SampleWidthTest, UnknownWidthsAndStepsAreClearErrors) {
  std::uint8_t in[8] = {}, out[8] = {};
  EXPECT_THROW(ConvertSampleWidth(in, 12, 2, out, 16, 2, 1), std::invalid_argument);
  EXPECT_THROW(ConvertSampleWidth(in, 16, 2, out, 0, 2, 1), std::invalid_argument);
  EXPECT_THROW(ConvertSampleWidth(in, 16, 0, out, 24, 3, 1), std::invalid_argument);
  EXPECT_THROW(ConvertSampleWidth(in, 16, 2, out, 24, -3, 1), std::invalid_argument);
  EXPECT_THROW(ConvertSampleWidth(nullptr, 16, 2, out, 24, 3, 1), std::invalid_argument);
  // Nothing to convert is no error, whatever the pointers.
  EXPECT_NO_THROW(ConvertSampleWidth(nullptr, 16, 2, nullptr, 24, 3, 0));
}

}  // namespace

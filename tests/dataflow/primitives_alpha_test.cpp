// Alpha composition of four-byte pixels (three colours, then alpha). The
// program composites with "over" in place (src2 == dst); the other operators
// are checked where their result does not depend on rounding.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dataflow/IppPrimitives.h"
#include "tests/dataflow/primitives_test_support.h"

namespace {

using namespace ipp;
using primitives_test::ByteImage;

using Pixel = std::array<int, 4>;  // colours, then alpha

// Division by 255 with rounding, as the composition defines it.
int Div255(int x) { return (x + (x >> 8) + 1) >> 8; }

// Reference for "over" on straight input colours. Each colour is weighted by its own pixel's
// alpha, and b once more by what a lets through, so the output colours are already multiplied by
// alpha. For 100 at alpha 128 over 200 at alpha 255, Div255(12800) is 50, Div255(51000) is 200 and
// Div255(127 * 200) is 99, which gives 149.
Pixel Over(const Pixel& a, const Pixel& b) {
  Pixel out{};
  for (int ch = 0; ch < 3; ++ch)
    out[ch] = Div255(a[ch] * a[3]) + Div255((255 - a[3]) * Div255(b[ch] * b[3]));
  // The second term is at most 255 - a[3], so the sum stays within a byte: 64 over 128 gives 64 +
  // Div255(191 * 128) = 64 + 95 = 159.
  out[3] = a[3] + Div255((255 - a[3]) * b[3]);
  return out;
}

// A region of width x height pixels; each pixel is four Ipp8u elements.
class PixelImage {
 public:
  // The width is handed on in elements, four per pixel, while the step stays in bytes. A 13-pixel
  // row therefore takes 52 bytes, and a step of 55 leaves 3 bytes of padding.
  PixelImage(int width, int height, int step, int misalign = 0)
      : img_(width * 4, height, step, misalign) {}
  Ipp8u* data() { return img_.data(); }
  const Ipp8u* cdata() const { return img_.cdata(); }
  int step() const { return img_.step(); }
  Pixel Get(int r, int c) const {
    return {img_.Get(r, 4 * c), img_.Get(r, 4 * c + 1), img_.Get(r, 4 * c + 2),
            img_.Get(r, 4 * c + 3)};
  }
  // The cast keeps only the low eight bits, so values must lie in 0 to 255 to read back unchanged.
  void Set(int r, int c, const Pixel& p) {
    for (int ch = 0; ch < 4; ++ch) img_.Set(r, 4 * c + ch, static_cast<Ipp8u>(p[ch]));
  }
  const ByteImage<Ipp8u>& bytes() const { return img_; }

 private:
  ByteImage<Ipp8u> img_;
};

std::string Show(const Pixel& p) {
  return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
         " a" + std::to_string(p[3]) + ")";
}

// Composites one pixel in place (src2 == dst), as the program does.
Pixel CompositeOne(const Pixel& a, const Pixel& b, IppiAlphaType type) {
  PixelImage src1(1, 1, 4), dst(1, 1, 4);
  src1.Set(0, 0, a);
  dst.Set(0, 0, b);
  // A step of 4 bytes is exactly one pixel. The status check has to be EXPECT, because a fatal
  // ASSERT returns without a value and cannot be used in a function that returns a Pixel.
  EXPECT_EQ(own::ippiAlphaComp_8u_AC4R(src1.cdata(), 4, dst.cdata(), 4, dst.data(), 4,
                                       IppiSize{1, 1}, type),
            ippStsNoErr);
  return dst.Get(0, 0);
}

TEST(AlphaOver, WorkedPixels) {
  const struct {
    const char* name;
    Pixel a, b, expected;
  } cases[] = {
      {"opaqueSourceCovers", {10, 20, 30, 255}, {99, 99, 99, 77}, {10, 20, 30, 255}},
      {"clearSourceShowsDestination", {10, 20, 30, 0}, {99, 98, 97, 255}, {99, 98, 97, 255}},
      {"bothClear", {10, 20, 30, 0}, {99, 98, 97, 0}, {0, 0, 0, 0}},
      // 100*128/255 = 50.2 -> 50; 127*200/255 = 99.6 -> 99
      {"halfOverOpaque", {100, 100, 100, 128}, {200, 200, 200, 255}, {149, 149, 149, 255}},
      {"partOverPart", {255, 0, 128, 64}, {0, 255, 64, 128}, {64, 95, 55, 159}},
      {"nearlyClearDestination", {0, 255, 17, 200}, {255, 255, 0, 1}, {0, 200, 13, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference formula is checked against the hand-worked table first. If they disagree the
    // test stops here, so a failure on the next line points at the routine and not at the table.
    ASSERT_EQ(Over(c.a, c.b), c.expected) << "the table disagrees with the formula";
    EXPECT_EQ(CompositeOne(c.a, c.b, ippAlphaOver), c.expected);
  }
}

// Random images with padded steps at odd addresses, composited in place and
// into a separate destination.
TEST(AlphaOver, WholeRegionsMatchTheFormula) {
  const int w = 13, h = 7;
  std::mt19937 rng(31337);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> pick(0, 5);
  auto randomPixel = [&] {
    Pixel p{byte(rng), byte(rng), byte(rng), byte(rng)};
    // Plenty of the alpha extremes.
    if (pick(rng) == 0) p[3] = 0;
    // This draw comes second and wins over the one before it, so about 1 pixel in 6 is forced
    // opaque and about 5 in 36 are forced clear.
    if (pick(rng) == 0) p[3] = 255;
    return p;
  };
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "separate destination");
    // Rows hold 52 bytes, so the three steps of 55, 60 and 57 leave 3, 8 and 5 bytes of padding.
    // With a different step and misalignment for each image, a routine that used one image's step
    // for another would be caught.
    PixelImage src1(w, h, 4 * w + 3, 1);
    PixelImage src2(w, h, 4 * w + 8, 2);
    PixelImage out(w, h, 4 * w + 5, 3);
    // Row-major copies of both inputs. They are needed because the in-place pass overwrites src2,
    // which could then no longer supply the expected values.
    std::vector<Pixel> a, b;
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        a.push_back(randomPixel());
        b.push_back(randomPixel());
        src1.Set(r, c, a.back());
        src2.Set(r, c, b.back());
      }
    }
    // This must bind a reference: in the in-place pass dst is src2 itself, and a copy would make
    // the two passes alike.
    PixelImage& dst = inPlace ? src2 : out;
    ASSERT_EQ(own::ippiAlphaComp_8u_AC4R(src1.cdata(), src1.step(), src2.cdata(), src2.step(),
                                         dst.data(), dst.step(), IppiSize{w, h}, ippAlphaOver),
              ippStsNoErr);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const Pixel& pa = a[r * w + c];
        const Pixel& pb = b[r * w + c];
        ASSERT_EQ(dst.Get(r, c), Over(pa, pb))
            << "row " << r << " column " << c << ": " << Show(pa) << " over " << Show(pb);
      }
    EXPECT_TRUE(dst.bytes().OutsideRegionUntouched());
    if (!inPlace) {
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) ASSERT_EQ(src2.Get(r, c), b[r * w + c]) << "src2 changed";
    }
  }
}

TEST(AlphaComp, ErrorsInCheckOrderWriteNothing) {
  PixelImage src1(2, 2, 8), dst(2, 2, 8);
  const Ipp8u* s = src1.cdata();
  Ipp8u* d = dst.data();
  const struct {
    const char* name;
    const Ipp8u* src1;
    const Ipp8u* src2;
    Ipp8u* dst;
    IppiSize roi;
    // Kept as int so that values outside the twelve operator types, such as 12 and 1000, can be
    // listed. Rows with two or three faults fix the order of the checks: pointers, then size, then
    // type.
    int type;
    IppStatus expected;
  } cases[] = {
      {"nullSrc1", nullptr, d, d, {2, 2}, 0, ippStsNullPtrErr},
      {"nullSrc2", s, nullptr, d, {2, 2}, 0, ippStsNullPtrErr},
      {"nullDst", s, d, nullptr, {2, 2}, 0, ippStsNullPtrErr},
      {"nullBeforeSize", nullptr, d, d, {0, 2}, 12, ippStsNullPtrErr},
      {"widthZero", s, d, d, {0, 2}, 0, ippStsSizeErr},
      {"heightNegative", s, d, d, {2, -1}, 0, ippStsSizeErr},
      {"sizeBeforeType", s, d, d, {2, 0}, 12, ippStsSizeErr},
      {"typeTwelve", s, d, d, {2, 2}, 12, ippStsAlphaTypeErr},
      {"typeLarge", s, d, d, {2, 2}, 1000, ippStsAlphaTypeErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(own::ippiAlphaComp_8u_AC4R(c.src1, 8, c.src2, 8, c.dst, 8, c.roi,
                                         static_cast<IppiAlphaType>(c.type)),
              c.expected);
  }
  // No pixel was ever set in dst, so after all the failing calls the whole buffer must still hold
  // its fill value.
  for (std::uint8_t b : dst.bytes().bytes()) ASSERT_EQ(b, primitives_test::kFill);
}

// ------------------------------------------------------ other operators ----

// With every alpha either 0 or 255 each operator's weights are 0 or 1, so
// the result does not depend on how the operator rounds. Colours are
// compared only where the result is opaque.
struct OperatorCase {
  IppiAlphaType type;
  bool aOpaque, bOpaque;
  int alpha;            // expected result alpha
  const char* colours;  // "A", "B", "A+B" (saturated) or "" (not compared)
};

// The rows follow from each operator's weights. ATop, for example, weights A by B's alpha and B by
// one minus A's alpha: opaque A on clear B gives alpha 0, clear A on opaque B leaves B, and two
// opaque pixels give A.
const OperatorCase kOperatorCases[] = {
    {ippAlphaOver, true, true, 255, "A"},   {ippAlphaOver, true, false, 255, "A"},
    {ippAlphaOver, false, true, 255, "B"},  {ippAlphaOver, false, false, 0, ""},
    {ippAlphaIn, true, true, 255, "A"},     {ippAlphaIn, true, false, 0, ""},
    {ippAlphaIn, false, true, 0, ""},       {ippAlphaIn, false, false, 0, ""},
    {ippAlphaOut, true, true, 0, ""},       {ippAlphaOut, true, false, 255, "A"},
    {ippAlphaOut, false, true, 0, ""},      {ippAlphaOut, false, false, 0, ""},
    {ippAlphaATop, true, true, 255, "A"},   {ippAlphaATop, true, false, 0, ""},
    {ippAlphaATop, false, true, 255, "B"},  {ippAlphaATop, false, false, 0, ""},
    {ippAlphaXor, true, true, 0, ""},       {ippAlphaXor, true, false, 255, "A"},
    {ippAlphaXor, false, true, 255, "B"},   {ippAlphaXor, false, false, 0, ""},
    {ippAlphaPlus, true, true, 255, "A+B"}, {ippAlphaPlus, true, false, 255, "A"},
    {ippAlphaPlus, false, true, 255, "B"},  {ippAlphaPlus, false, false, 0, ""},
};

TEST(AlphaComp, EveryOperatorAtTheAlphaExtremes) {
  const Pixel colourA{200, 100, 30, 0};
  const Pixel colourB{90, 120, 20, 0};
  for (bool premultiplied : {false, true}) {
    for (const OperatorCase& c : kOperatorCases) {
      // The premultiplied form of each operator lies six values after the straight one, so one
      // table serves both.
      const auto type = static_cast<IppiAlphaType>(c.type + (premultiplied ? 6 : 0));
      SCOPED_TRACE(::testing::Message() << "type " << type << (c.aOpaque ? ", A opaque" : ", A clear")
                                        << (c.bOpaque ? ", B opaque" : ", B clear"));
      Pixel a = colourA, b = colourB;
      a[3] = c.aOpaque ? 255 : 0;
      b[3] = c.bOpaque ? 255 : 0;
      // A clear premultiplied pixel has no colour; a clear straight one has
      // colour that must be weighted away.
      if (premultiplied && !c.aOpaque) a = {0, 0, 0, 0};
      if (premultiplied && !c.bOpaque) b = {0, 0, 0, 0};
      const Pixel out = CompositeOne(a, b, type);
      EXPECT_EQ(out[3], c.alpha) << Show(out);
      const std::string which = c.colours;
      for (int ch = 0; ch < 3 && !which.empty(); ++ch) {
        // The unmodified constants can stand in for a and b here, since a table row names a colour
        // only when that pixel is opaque. For "A+B" the first channel is 200 + 90 = 290, which
        // saturates to 255.
        const int expected = which == "A"   ? colourA[ch]
                             : which == "B" ? colourB[ch]
                                            : std::min(255, colourA[ch] + colourB[ch]);
        EXPECT_EQ(out[ch], expected) << "channel " << ch << " of " << Show(out);
      }
    }
  }
}

// The result alpha of each operator for any alphas, allowing for rounding of
// up to two products.
TEST(AlphaComp, ResultAlphaFollowsTheOperator) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int type = 0; type < 12; ++type) {
    SCOPED_TRACE(::testing::Message() << "type " << type);
    for (int i = 0; i < 400; ++i) {
      const int aa = byte(rng), ab = byte(rng);
      // Premultiplied pixels keep their colours at or below their alpha.
      Pixel a{byte(rng) * aa / 255, byte(rng) * aa / 255, byte(rng) * aa / 255, aa};
      Pixel b{byte(rng) * ab / 255, byte(rng) * ab / 255, byte(rng) * ab / 255, ab};
      const double x = aa / 255.0, y = ab / 255.0;
      double expected = 0;
      // Types 6 to 11 repeat the operators of 0 to 5, and premultiplying changes only colours, so
      // both share one alpha formula. For type 3 the full sum x * y + y * (1 - x) reduces to y.
      switch (type % 6) {
        case 0: expected = x + y * (1 - x); break;
        case 1: expected = x * y; break;
        case 2: expected = x * (1 - y); break;
        case 3: expected = y; break;
        case 4: expected = x * (1 - y) + y * (1 - x); break;
        case 5: expected = std::min(1.0, x + y); break;
      }
      const Pixel out = CompositeOne(a, b, static_cast<IppiAlphaType>(type));
      ASSERT_NEAR(out[3], expected * 255, 2.0) << Show(a) << " with " << Show(b);
      // Only the straight "over" is compared in full. Over() multiplies the colours by alpha
      // itself, so it would weight the colours of the premultiplied form twice.
      if (type == ippAlphaOver) {
        ASSERT_EQ(out, Over(a, b));
      }
    }
  }
}

}  // namespace

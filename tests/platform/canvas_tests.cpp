// The canvas on real QImages: which pixels lines, shapes, text, clips and
// copies touch, read back from the image. Qt rasterises and Liberation Sans
// (what "Arial" resolves to) renders the text.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <any>
#include <cmath>
#include <climits>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/LineRaster.h"

namespace {

using vcl::Rect;
using vcl::TBitmap;
using vcl::TBrushStyle;
using vcl::TCanvas;
using vcl::TColor;
using vcl::TPenMode;
using vcl::TPenStyle;
using vcl::TPoint;
using vcl::TRect;
namespace colors = vcl::colors;

using PixelSet = std::set<std::pair<int, int>>;

// Every pixel of the bitmap that is not the given colour.
PixelSet PixelsNot(TBitmap& bmp, TColor background) {
  // Walks the picture through Canvas().Pixel and keeps coordinates in a set, so an EXPECT_EQ of
  // two sets compares which pixels are covered, not the order in which they were drawn or how
  // often.
  PixelSet out;
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      if (!(bmp.Canvas().Pixel(x, y) == background)) out.insert({x, y});
    }
  }
  return out;
}

// The exact-match counterpart of PixelsNot. Using both exposes blended shades: a grey pixel on
// white is in PixelsNot(white) but missing from PixelsOf(black), so the two sets differ.
PixelSet PixelsOf(TBitmap& bmp, TColor colour) {
  PixelSet out;
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      if (bmp.Canvas().Pixel(x, y) == colour) out.insert({x, y});
    }
  }
  return out;
}

// Fills through the canvas's own brush, which stays solid and in this colour afterwards. A test
// that wants another brush has to set it after this call. The fill also obeys the current clip, so
// the whole bitmap is cleared only while nothing restricts it.
void Clear(TBitmap& bmp, TColor colour) {
  bmp.Canvas().Brush().SetStyle(TBrushStyle::bsSolid);
  bmp.Canvas().Brush().SetColor(colour);
  bmp.Canvas().FillRect(Rect(0, 0, bmp.Width(), bmp.Height()));
}

// Right and bottom are exclusive: Rect(2, 2, 8, 6) gives 6 x 4 = 24 pixels. A rectangle with no
// width or height gives the empty set.
PixelSet RectPixels(const TRect& r) {
  PixelSet out;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) out.insert({x, y});
  }
  return out;
}

// --- Lines ---------------------------------------------------------------------

struct LineCase {
  // Becomes the last part of the generated test name, so it has to be unique within the table and
  // made of characters googletest accepts there, letters and digits.
  const char* name;
  TPoint from, to;
  PixelSet expected;
};

// The expected pixels follow from rounding the minor axis. For Shallow, 7 steps rise by 2, so y is
// i * 2 / 7 to the nearest: i = 1 gives 0.29, so 0; i = 2 gives 0.57, so 1; i = 5 gives 1.43,
// still 1; i = 6 gives 1.71, so 2. SinglePoint is empty because its start is also the end pixel
// that is left out.
const LineCase kLines[] = {
    {"Horizontal", {2, 3}, {8, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}},
    {"HorizontalLeftwards", {8, 3}, {2, 3}, {{8, 3}, {7, 3}, {6, 3}, {5, 3}, {4, 3}, {3, 3}}},
    {"Vertical", {5, 1}, {5, 6}, {{5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}},
    {"Diagonal", {1, 1}, {5, 5}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    {"DiagonalUpLeft", {5, 5}, {1, 1}, {{5, 5}, {4, 4}, {3, 3}, {2, 2}}},
    {"Shallow", {0, 0}, {7, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}}},
    {"ShallowRising", {0, 9}, {7, 7}, {{0, 9}, {1, 9}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 7}}},
    {"Steep", {0, 0}, {2, 7}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 6}}},
    {"SinglePoint", {4, 4}, {4, 4}, {}},
    {"PartlyOutside", {-3, 2}, {3, 2}, {{0, 2}, {1, 2}, {2, 2}}},
};

class LinePixels : public ::testing::TestWithParam<LineCase> {};

TEST_P(LinePixels, OnePixelPenSetsTheClassicPixelsWithoutTheEndPixel) {
  const LineCase& c = GetParam();
  TBitmap bmp(20, 12);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.Pen().SetColor(colors::clBlack);
  canvas.MoveTo(c.from.x, c.from.y);
  canvas.LineTo(c.to.x, c.to.y);
  // The first check finds stray or tinted pixels, the second shows that the line's own pixels
  // carry the full pen colour.
  EXPECT_EQ(PixelsNot(bmp, colors::clWhite), c.expected);
  EXPECT_EQ(PixelsOf(bmp, colors::clBlack), c.expected) << "no blended pixels";
  // The pen position moves to the end point although that pixel stays unset; the next LineTo
  // begins with it, which is what lets joined segments share a corner without drawing it twice.
  EXPECT_EQ(canvas.PenPos(), c.to);
}

INSTANTIATE_TEST_SUITE_P(Canvas, LinePixels, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// The three segments give 5 + 3 + 4 = 12 pixels. Each corner belongs to the segment that starts
// there, so (6, 1) comes from the second and (6, 4) from the third, and the final point (2, 4)
// stays white.
TEST(CanvasLines, PolylineAndLineToChainSetEachPixelOnceAndLeaveTheLastPointOut) {
  const TPoint points[] = {{1, 1}, {6, 1}, {6, 4}, {2, 4}};
  const PixelSet expected = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {6, 2},
                             {6, 3}, {6, 4}, {5, 4}, {4, 4}, {3, 4}};
  TBitmap poly(10, 8), chain(10, 8);
  Clear(poly, colors::clWhite);
  Clear(chain, colors::clWhite);
  poly.Canvas().Polyline(points);
  chain.Canvas().MoveTo(1, 1);
  for (int i = 1; i < 4; ++i) chain.Canvas().LineTo(points[i].x, points[i].y);
  EXPECT_EQ(PixelsNot(poly, colors::clWhite), expected);
  EXPECT_EQ(PixelsNot(chain, colors::clWhite), expected);

  // Every pixel once: xor-drawing the chain again gives back a white picture.
  chain.Canvas().Pen().SetMode(TPenMode::pmXor);
  // Xor with white inverts: the black chain turns white and a white pixel would turn black. A
  // corner drawn twice would flip back to black and be missing from the set below, which has to
  // hold all 80 pixels.
  chain.Canvas().Pen().SetColor(colors::clWhite);
  chain.Canvas().Polyline(points);
  EXPECT_EQ(PixelsNot(chain, colors::clBlack), RectPixels(Rect(0, 0, 10, 8)));
}

// The walk cut to bounds must set the same pixels as the whole walk filtered
// by the bounds, including the dash step numbers.
TEST(CanvasLines, WalkCutToBoundsMatchesTheWholeWalk) {
  // PixelBounds includes its right and bottom edge, unlike TRect: this one spans columns 3 to 17
  // and rows 2 to 11, as the comparisons in the filter below spell out.
  const vcl::PixelBounds bounds{3, 2, 17, 11};
  // Both directions of a line are listed because rounding starts from the first point. There is
  // also a line without length, which must give no steps, and some that miss the bounds, such as
  // (-9,1)-(-1,40), whose x stays below 3.
  const std::pair<TPoint, TPoint> lines[] = {
      {{-20, -7}, {40, 25}}, {{40, 25}, {-20, -7}}, {{10, -30}, {12, 50}}, {{-5, 9}, {60, 3}},
      {{0, 0}, {30, 30}},    {{16, 11}, {3, 2}},    {{8, 4}, {8, 4}},      {{-9, 1}, {-1, 40}},
      {{25, 0}, {-3, 14}},   {{5, 12}, {30, 12}},
  };
  for (const auto& [from, to] : lines) {
    const vcl::LineWalk walk(from, to);
    // The tuples are kept in vectors, so the order of the walk counts too. The third value is the
    // step number from the line's true start, not from the first visible pixel: (-5,9)-(60,3)
    // enters the bounds at x = 3 with step 8, and a dash pattern would shift if the cut walk began
    // at 0.
    std::vector<std::tuple<int, int, std::int64_t>> whole, cut;
    // Bounds wide enough to hold every line in the table, so nothing is cut here and the lambda
    // alone does the filtering.
    walk.ForEach(vcl::PixelBounds{-1000, -1000, 1000, 1000}, [&](int x, int y, std::int64_t i) {
      if (x >= bounds.left && x <= bounds.right && y >= bounds.top && y <= bounds.bottom) {
        whole.emplace_back(x, y, i);
      }
    });
    walk.ForEach(bounds, [&](int x, int y, std::int64_t i) { cut.emplace_back(x, y, i); });
    EXPECT_EQ(cut, whole) << "line (" << from.x << "," << from.y << ")-(" << to.x << "," << to.y
                          << ")";
  }
}

// The walk (an error term per pixel) and the runs (one division per
// stretch) against a plain reference: for every step along the major axis
// the minor coordinate nearest the ideal line, an exact half back towards
// the start, the end point left out. Lines in every octant, steep and
// shallow, whole and cut to bounds, and drawn on a canvas.
TEST(CanvasLines, WalkAndRunsMatchAReferenceRasteriser) {
  using Pixels = std::vector<std::tuple<int, int, std::int64_t>>;
  // Works in 64 bits and from step number alone, with no state carried between pixels, so an error
  // cannot build up along the line as it could in an incremental walk. A line without length has
  // steps = 0, the loop does not run and the division is not reached.
  const auto reference = [](TPoint from, TPoint to, const vcl::PixelBounds& b) {
    const std::int64_t dx = std::int64_t(to.x) - from.x, dy = std::int64_t(to.y) - from.y;
    // With equal lengths x counts as the major axis; a true diagonal gives the same pixels either
    // way, as span then equals steps.
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t steps = xMajor ? std::llabs(dx) : std::llabs(dy);
    const std::int64_t span = xMajor ? std::llabs(dy) : std::llabs(dx);
    const int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    Pixels out;
    for (std::int64_t i = 0; i < steps; ++i) {
      // Rounds a non-negative product, with the sign applied afterwards, so ties go back towards
      // the start in every octant. With 10 steps and span 3, i = 2 gives 6 / 10: q = 0, remainder
      // 6, and 12 > 10 raises q to 1. With span 5, i = 1 leaves remainder 5, and 10 > 10 fails, so
      // the tie stays at 0.
      std::int64_t q = i * span / steps;
      if (2 * (i * span % steps) > steps) ++q;  // nearest; a tie stays
      const std::int64_t major = (xMajor ? from.x : from.y) + majorSign * i;
      const std::int64_t minor = (xMajor ? from.y : from.x) + minorSign * q;
      const int x = int(xMajor ? major : minor), y = int(xMajor ? minor : major);
      if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) out.emplace_back(x, y, i);
    }
    return out;
  };
  // The first number is the major length and the second the minor one. Pairs like {2, 1}, {10, 5}
  // and {40, 20} hit exact halves, where the tie rule decides; {10, 0} and {1, 0} have no minor
  // movement, and {9, 9} moves on both axes at every step.
  const std::pair<int, int> slopes[] = {{10, 0}, {10, 1}, {10, 3}, {10, 5}, {10, 7}, {9, 9},
                                        {2, 1},  {3, 2},  {40, 13}, {40, 20}, {41, 20},
                                        {100, 99}, {61, 1}, {1, 0}, {1, 1}};
  const vcl::PixelBounds whole{-1000, -1000, 1000, 1000};
  const vcl::PixelBounds cut{5, 3, 29, 21};
  for (const auto& [a, b] : slopes) {
    for (int octant = 0; octant < 8; ++octant) {
      // Swap for the steep half, mirror for the signs.
      int dx = octant & 1 ? b : a, dy = octant & 1 ? a : b;
      // Bit 0 of octant swaps the axes, bit 1 mirrors x and bit 2 mirrors y. For {10, 3} and
      // octant 3 this gives dx = -3, dy = 10.
      if (octant & 2) dx = -dx;
      if (octant & 4) dy = -dy;
      // Puts the middle of the line near (17, 12), the centre of the 34 x 24 bitmap, so that long
      // slopes leave it on both sides. For dx = -3, dy = 10 the integer division truncates to -1
      // and 5, giving from = (18, 7) and to = (15, 17).
      const TPoint from{17 - dx / 2, 12 - dy / 2}, to{from.x + dx, from.y + dy};
      SCOPED_TRACE("(" + std::to_string(from.x) + "," + std::to_string(from.y) + ")-(" +
                   std::to_string(to.x) + "," + std::to_string(to.y) + ")");
      const vcl::LineWalk walk(from, to);
      for (const vcl::PixelBounds& bounds : {whole, cut}) {
        const Pixels want = reference(from, to, bounds);
        Pixels walked, fromRuns;
        walk.ForEach(bounds, [&](int x, int y, std::int64_t i) { walked.emplace_back(x, y, i); });
        // A run is a start pixel, a count n and the step number of its first pixel. Unrolling it
        // must give the same tuples in the same order as the pixel walk, so both are compared with
        // one reference.
        walk.ForEachRun(bounds, [&](int x, int y, std::int64_t n, std::int64_t i) {
          for (std::int64_t k = 0; k < n; ++k) {
            // Runs extend in the direction of travel. A leftward run of 3 from x = 8 covers 8, 7,
            // 6 while the step number still counts up, hence the signed offset for the position
            // and the plain k for the step.
            const int m = int(k) * walk.MajorSign();
            fromRuns.emplace_back(walk.XMajor() ? x + m : x, walk.XMajor() ? y : y + m, i + k);
          }
        });
        EXPECT_EQ(walked, want);
        EXPECT_EQ(fromRuns, want);
      }

      // Drawn: exactly the reference pixels inside the picture.
      TBitmap bmp(34, 24);
      Clear(bmp, colors::clWhite);
      // No pen is set up here, so the drawing relies on the pen a new bitmap's canvas starts with
      // being one pixel wide and visible on white.
      bmp.Canvas().MoveTo(from.x, from.y);
      bmp.Canvas().LineTo(to.x, to.y);
      PixelSet expected;
      // The bounds are inclusive, so 33 and 23 name the last column and row of the 34 x 24
      // picture.
      for (const auto& [x, y, i] : reference(from, to, {0, 0, 33, 23})) expected.insert({x, y});
      EXPECT_EQ(PixelsNot(bmp, colors::clWhite), expected);
    }
  }
}

// The scope hands the canvas coordinates up to the 32-bit limits; only the
// visible pixels may be walked, and they must be the right ones.
TEST(CanvasLines, SaturatedCoordinatesDrawOnlyTheVisiblePart) {
  TBitmap bmp(30, 20);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.MoveTo(10, 5);
  canvas.LineTo(INT_MAX, 5);
  // From INT_MIN to INT_MAX is 4294967295 steps, which does not fit in a signed 32-bit number, so
  // the lengths have to be computed in 64 bits. Visiting every step would also make the test
  // crawl.
  canvas.MoveTo(2, INT_MIN);
  canvas.LineTo(2, INT_MAX);
  canvas.MoveTo(20, 0);
  canvas.LineTo(60, 10000000);  // leaves the column only after 125000 rows

  // One row and two columns. The row crosses column 20 at (20, 5); merge leaves a pixel already
  // present in the temporary set, so the overlap does no harm.
  PixelSet expected = RectPixels(Rect(10, 5, 30, 6));
  expected.merge(RectPixels(Rect(2, 0, 3, 20)));
  expected.merge(RectPixels(Rect(20, 0, 21, 20)));
  EXPECT_EQ(PixelsNot(bmp, colors::clWhite), expected);

  // A wide pen is checked separately from the one-pixel walk. The line runs through points with x
  // equal to y, so (10, 10) has to be inked even though both ends lie at the limits.
  canvas.Pen().SetWidth(3);
  canvas.MoveTo(INT_MIN, INT_MIN);
  canvas.LineTo(INT_MAX, INT_MAX);
  EXPECT_EQ(canvas.Pixel(10, 10), colors::clBlack);
  canvas.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // outline far outside
  // Clear left the brush solid white, so the rectangle's interior cannot show at this pixel. Only
  // an outline wrongly pulled into the picture could change it.
  EXPECT_EQ(canvas.Pixel(0, 19), TColor(colors::clWhite));
}

struct StyleCase {
  const char* name;
  TPenStyle style;
  std::vector<int> runs;  // on, off, on, ... from the start of a long line
};

// The runs of each style add up to the 60 pixels that the test draws. DashDot repeats after 9 + 6
// + 3 + 6 = 24, so two periods fill 48 and the rest is 9 on and 3 off. Clear needs the leading 0
// because the list starts with an on run.
const StyleCase kStyles[] = {
    {"Solid", TPenStyle::psSolid, {60}},
    {"Dash", TPenStyle::psDash, {18, 6, 18, 6, 12}},
    {"Dot", TPenStyle::psDot, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    {"DashDot", TPenStyle::psDashDot, {9, 6, 3, 6, 9, 6, 3, 6, 9, 3}},
    {"DashDotDot", TPenStyle::psDashDotDot, {9, 3, 3, 3, 3, 3, 9, 3, 3, 3, 3, 3, 9, 3}},
    {"Clear", TPenStyle::psClear, {0, 60}},
};

class PenStyles : public ::testing::TestWithParam<StyleCase> {};

// Lengths of alternating on and off runs along row y, starting with on.
std::vector<int> RunsAlongRow(TBitmap& bmp, int y, int from, int to, TColor ink) {
  // Starting with an empty on run keeps even indexes for ink and odd ones for gaps, even when the
  // row begins with background: a blank row of 60 gives {0, 60}.
  std::vector<int> runs{0};
  bool on = true;
  for (int x = from; x < to; ++x) {
    const bool inked = bmp.Canvas().Pixel(x, y) == ink;
    if (inked != on) {
      runs.push_back(0);
      on = inked;
    }
    ++runs.back();
  }
  return runs;
}

// The split at x = 25 falls inside a dash on purpose. The second dash of psDash covers x = 24 to
// 41, 18 pixels; if the second LineTo restarted the pattern, it would reach x = 42 and the run
// would measure 19. The pen has to remember its step count between the calls.
TEST_P(PenStyles, PatternRunsAlongTheLineAndContinuesOverLineTo) {
  const StyleCase& c = GetParam();
  TBitmap bmp(70, 5);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.Pen().SetStyle(c.style);
  canvas.MoveTo(0, 2);
  canvas.LineTo(25, 2);  // the pattern carries on into the next segment
  canvas.LineTo(60, 2);
  EXPECT_EQ(RunsAlongRow(bmp, 2, 0, 60, colors::clBlack), c.runs);
}

INSTANTIATE_TEST_SUITE_P(Canvas, PenStyles, ::testing::ValuesIn(kStyles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanvasLines, WidePenIsCentredOnTheOnePixelLine) {
  TBitmap bmp(30, 20);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.Pen().SetWidth(3);
  canvas.MoveTo(5, 10);
  canvas.LineTo(25, 10);
  // Samples one column in the middle of the line, so the thickness is fixed at one row either side
  // of row 10, while the shape of the line's ends is left open.
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(canvas.Pixel(15, y) == colors::clBlack, y >= 9 && y <= 11) << "row " << y;
  }
}

// --- Shapes ----------------------------------------------------------------------

TEST(CanvasShapes, RectangleOutlineWithPenInteriorWithBrushRightAndBottomExclusive) {
  // Interior is the colour expected inside the outline: the brush colour for a solid brush, the
  // untouched background for a clear one.
  struct Case {
    const char* name;
    TBrushStyle brush;
    TColor interior;
  } cases[] = {{"SolidBrush", TBrushStyle::bsSolid, colors::clRed},
               {"ClearBrush", TBrushStyle::bsClear, colors::clBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bmp(12, 10);
    Clear(bmp, colors::clBlue);
    TCanvas& canvas = bmp.Canvas();
    canvas.Pen().SetColor(colors::clBlack);
    // Red is set for the clear brush too, so that an interior painted by mistake would stand out
    // from the blue background. Colour and style have to follow Clear, which changes both.
    canvas.Brush().SetColor(colors::clRed);
    canvas.Brush().SetStyle(c.brush);
    canvas.Rectangle(2, 2, 8, 6);

    // The rectangle is 6 x 4 = 24 pixels and its inside 4 x 2 = 8, which leaves 16 for the
    // outline.
    PixelSet outline = RectPixels(Rect(2, 2, 8, 6));
    const PixelSet inner = RectPixels(Rect(3, 3, 7, 5));
    for (const auto& p : inner) outline.erase(p);
    EXPECT_EQ(PixelsOf(bmp, colors::clBlack), outline);
    // The count catches paint elsewhere in the picture: 8 red pixels with the solid brush, or 120
    // - 16 = 104 remaining blue ones with the clear brush.
    EXPECT_EQ(PixelsOf(bmp, c.interior == colors::clRed ? colors::clRed : colors::clBlue).size(),
              c.interior == colors::clRed ? inner.size() : 12u * 10u - outline.size());
    for (const auto& [x, y] : inner) EXPECT_EQ(canvas.Pixel(x, y), c.interior);
  }
}

TEST(CanvasShapes, FillAndFrameCoverExactlyTheRectangle) {
  TBitmap bmp(10, 8);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.Brush().SetColor(colors::clGreen);
  canvas.FillRect(Rect(1, 1, 4, 3));
  EXPECT_EQ(PixelsNot(bmp, colors::clWhite), RectPixels(Rect(1, 1, 4, 3)));

  Clear(bmp, colors::clWhite);
  canvas.Brush().SetColor(colors::clNavy);
  // The frame is one pixel wide and comes from the brush, not the pen: 5 x 5 = 25 pixels less the
  // 3 x 3 inside leaves 16.
  canvas.FrameRect(Rect(2, 1, 7, 6));
  PixelSet frame = RectPixels(Rect(2, 1, 7, 6));
  for (const auto& p : RectPixels(Rect(3, 2, 6, 5))) frame.erase(p);
  EXPECT_EQ(PixelsNot(bmp, colors::clWhite), frame);

  Clear(bmp, colors::clWhite);
  // Has to come after Clear, which makes the brush solid again; in the other order both calls
  // below would paint white on white and prove nothing.
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.FillRect(Rect(0, 0, 10, 8));
  canvas.FrameRect(Rect(0, 0, 10, 8));
  EXPECT_TRUE(PixelsNot(bmp, colors::clWhite).empty()) << "a clear brush paints nothing";
}

TEST(CanvasShapes, EllipseTouchesEachEdgeOfItsRectangleAndStaysInside) {
  TBitmap bmp(40, 30);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.Brush().SetColor(colors::clYellow);
  // The right and bottom values are exclusive, so the ellipse spans columns 10 to 30 and rows 5 to
  // 19. Both lengths are odd, 21 and 15, which gives it a true centre pixel at (20, 12) and a
  // topmost point at (20, 5).
  canvas.Ellipse(10, 5, 31, 20);
  const PixelSet drawn = PixelsNot(bmp, colors::clWhite);
  ASSERT_FALSE(drawn.empty());
  // Starts from reversed limits so that the first pixel replaces all four; the assertion above
  // ensures that there is one.
  int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
  for (const auto& [x, y] : drawn) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  EXPECT_EQ(minX, 10);
  EXPECT_EQ(maxX, 30);
  EXPECT_EQ(minY, 5);
  EXPECT_EQ(maxY, 19);
  EXPECT_EQ(canvas.Pixel(20, 12), colors::clYellow);
  EXPECT_EQ(canvas.Pixel(20, 5), colors::clBlack);
}

TEST(CanvasShapes, PolygonFillsWithBrushAndOutlinesEveryEdge) {
  TBitmap bmp(20, 20);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.Brush().SetColor(colors::clLime);
  // The closing edge from (2, 16) back to (2, 2) is not listed; Polygon has to add it, which the
  // left-edge check tests. Points on the hypotenuse have x + y = 18, so (9, 9) lies on it, (5, 5)
  // with 10 inside and (14, 14) with 28 outside.
  const TPoint triangle[] = {{2, 2}, {16, 2}, {2, 16}};
  canvas.Polygon(triangle);
  for (const TPoint& p : triangle) EXPECT_EQ(canvas.Pixel(p.x, p.y), colors::clBlack);
  EXPECT_EQ(canvas.Pixel(9, 2), colors::clBlack);   // top edge
  EXPECT_EQ(canvas.Pixel(2, 9), colors::clBlack);   // left edge
  EXPECT_EQ(canvas.Pixel(9, 9), colors::clBlack);   // hypotenuse
  EXPECT_EQ(canvas.Pixel(5, 5), colors::clLime);
  EXPECT_EQ(canvas.Pixel(14, 14), colors::clWhite);
}

TEST(CanvasShapes, XorPenAndFocusRectangleUndoThemselves) {
  TBitmap bmp(20, 12);
  Clear(bmp, colors::clTeal);
  TCanvas& canvas = bmp.Canvas();
  canvas.DrawFocusRect(Rect(2, 2, 15, 9));
  const PixelSet dotted = PixelsNot(bmp, colors::clTeal);
  // The dots sit where x + y is even: (2, 2) and (4, 2) are inked and (3, 2) is not. The right
  // edge, at column 14 because 15 is exclusive, follows the same rule: 14 + 4 is even, 14 + 3 is
  // odd.
  EXPECT_TRUE(dotted.count({2, 2}) && !dotted.count({3, 2}) && dotted.count({4, 2}));
  EXPECT_TRUE(dotted.count({14, 4}) && !dotted.count({14, 3}));
  // The same call again has to restore every pixel, which works only if the rectangle is identical
  // and the dots fall on the same pixels.
  canvas.DrawFocusRect(Rect(2, 2, 15, 9));
  EXPECT_TRUE(PixelsNot(bmp, colors::clTeal).empty());

  canvas.Pen().SetMode(TPenMode::pmXor);
  canvas.Pen().SetColor(colors::clWhite);
  // The pen mode has to govern the fill as well as the outline. If the interior were simply
  // painted red, the second Rectangle would leave it red and the last check would fail.
  canvas.Brush().SetColor(colors::clRed);
  canvas.Rectangle(1, 1, 10, 8);
  // White inverts all 24 colour bits, so the teal background 0x808000 becomes 0x7F7FFF.
  EXPECT_EQ(canvas.Pixel(1, 1), TColor{0xFFFFFF ^ 0x808000});
  canvas.Rectangle(1, 1, 10, 8);
  EXPECT_TRUE(PixelsNot(bmp, colors::clTeal).empty());
}

TEST(CanvasPixels, SetAndGetRespectBoundsAndClip) {
  TBitmap bmp(6, 4);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.SetPixel(1, 2, TColor{0x123456});
  EXPECT_EQ(canvas.Pixel(1, 2), TColor{0x123456});
  // The two layouts store red and blue at opposite ends: 0x123456 is blue 12, green 34, red 56,
  // and the image holds it as 0x563412. The mask drops the image's top byte, which is not part of
  // the colour.
  EXPECT_EQ(bmp.Image().pixel(1, 2) & 0xFFFFFF, 0x563412u) << "TColor is 0x00BBGGRR";
  EXPECT_EQ(canvas.Pixel(-1, 0), vcl::clInvalidPixel);
  EXPECT_EQ(canvas.Pixel(6, 0), vcl::clInvalidPixel);
  canvas.SetPixel(100, 100, colors::clRed);  // outside: ignored
  canvas.SetClipRect(Rect(0, 0, 2, 2));
  // The pixel is inside the bitmap but outside the clip, so the write is dropped. Reading is not
  // clipped: the next line still gets the white stored there and not clInvalidPixel.
  canvas.SetPixel(4, 3, colors::clRed);
  EXPECT_EQ(canvas.Pixel(4, 3), colors::clWhite);
}

// --- Text --------------------------------------------------------------------------

class CanvasText : public ::testing::Test {
 protected:
  void SetUp() override {
    // White text on black makes any shade between the two easy to find. The brush turns clear only
    // after Clear has used it solid; a test that clears again has to repeat that step.
    bmp.SetSize(120, 100);
    Clear(bmp, colors::clBlack);
    canvas().Font().SetName("Arial");
    canvas().Font().SetHeight(-13);
    canvas().Font().SetColor(colors::clWhite);
    canvas().Brush().SetStyle(TBrushStyle::bsClear);
  }
  TCanvas& canvas() { return bmp.Canvas(); }
  TBitmap bmp;
};

TEST_F(CanvasText, NegativeHeightIsTheCharacterHeightAndPositiveTheCell) {
  for (int h : {8, 11, 13, 21}) {
    SCOPED_TRACE(h);
    canvas().Font().SetHeight(-h);
    QFont qfont = canvas().Font().ToQFont();
    // QFontInfo reports the font really chosen, not the one asked for, so this shows that the
    // negative height arrives as an em size in pixels.
    EXPECT_EQ(QFontInfo(qfont).pixelSize(), h);
    const int cell = canvas().TextHeight("Xg");
    EXPECT_GE(cell, h) << "ascent + descent holds at least the em";
    // Integer arithmetic: for h = 13 the cell may be at most 39 / 2 = 19 pixels high.
    EXPECT_LE(cell, h * 3 / 2);
    EXPECT_EQ(canvas().TextHeight("x"), cell) << "the cell does not depend on the text";
    EXPECT_GT(canvas().TextWidth("Xg"), h / 2);
    EXPECT_GT(canvas().TextWidth("XgXg"), canvas().TextWidth("Xg"));
  }
  for (int cellHeight : {10, 13, 16, 24}) {
    SCOPED_TRACE(cellHeight);
    canvas().Font().SetHeight(cellHeight);
    // A positive height is an upper limit for ascent plus descent. The cell may fall one pixel
    // short of it but must not exceed it, so 16 allows 15 or 16.
    EXPECT_LE(canvas().TextHeight("Xg"), cellHeight);
    EXPECT_GE(canvas().TextHeight("Xg"), cellHeight - 1);
  }
}

TEST_F(CanvasText, TextSitsInItsCellWithOpaqueOrClearBackground) {
  const vcl::TSize size = canvas().TextExtent("Xg");
  // TextOut takes the top left corner of the cell, not the baseline, so the measured extent added
  // to that point bounds the text.
  const TRect cell = Rect(10, 20, 10 + size.cx, 20 + size.cy);

  canvas().TextOut(10, 20, "Xg");
  const PixelSet ink = PixelsNot(bmp, colors::clBlack);
  ASSERT_FALSE(ink.empty());
  EXPECT_EQ(PixelsOf(bmp, colors::clWhite), ink) << "no antialiased shades";
  const PixelSet cellPixels = RectPixels(cell);
  for (const auto& p : ink) EXPECT_TRUE(cellPixels.count(p)) << p.first << "," << p.second;

  Clear(bmp, colors::clBlack);
  canvas().Brush().SetStyle(TBrushStyle::bsSolid);
  canvas().Brush().SetColor(colors::clBlue);
  canvas().TextOut(10, 20, "Xg");
  // White glyph pixels and blue background together have to fill the whole cell, so the set of
  // changed pixels is the cell itself, with no gap and nothing outside.
  EXPECT_EQ(PixelsNot(bmp, colors::clBlack), cellPixels);
  EXPECT_EQ(PixelsOf(bmp, colors::clWhite), ink) << "same glyph pixels on an opaque cell";
}

// The canvas keeps each text laid out per font and draws the kept glyphs;
// they must be exactly the pixels Qt's own drawText gives for the text at
// the cell's baseline, in every font the displays use, drawn once and again
// from the cache, also after switching between fonts.
TEST_F(CanvasText, KeptGlyphsDrawWhatDrawTextDraws) {
  struct Case {
    const char* font;
    int height;
    vcl::TFontStyles style;
    const char* text;
  };
  using vcl::TFontStyle;
  const Case cases[] = {
      {"Arial", -13, {}, "Xg"},
      {"Arial", -11, {}, "-1.25e-3 mSec"},
      {"MS Sans Serif", -11, {}, "Channel0"},
      {"Arial", -16, {TFontStyle::fsBold}, "Output Signal"},
      {"Arial", -13, {TFontStyle::fsUnderline}, "Underlined"},
      {"Arial", -13, {TFontStyle::fsStrikeOut, TFontStyle::fsItalic}, "Struck out"},
      {"Arial", 13, {}, "0.000125"},
      {"Courier New", -12, {}, "1234567890"},
      {"Arial", -13, {}, ""},
  };
  // The first pass lays each text out; the second meets the same texts and fonts again after all
  // the others were used, so glyphs kept under the wrong font would show up as a difference.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.height) + " '" + c.text + "'");
      Clear(bmp, colors::clBlack);
      canvas().Font().SetName(c.font);
      canvas().Font().SetHeight(c.height);
      canvas().Font().SetStyle(c.style);
      // Clear has just made the brush solid. With an opaque cell the picture could not match
      // drawText, which paints glyphs only.
      canvas().Brush().SetStyle(TBrushStyle::bsClear);
      canvas().TextOut(7, 11, c.text);
      const vcl::TSize size = canvas().TextExtent(c.text);
      // A deep copy, so later drawing on the bitmap cannot change the picture being compared.
      const QImage drawn = bmp.Image().copy();

      QImage reference(drawn.size(), drawn.format());
      reference.fill(Qt::black);
      {
        // The braces end the painter before the comparison, so that the reference is complete and
        // no longer being painted on.
        QFont font = canvas().Font().ToQFont();
        font.setStyleStrategy(QFont::NoAntialias);
        QPainter p(&reference);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(Qt::white);
        // Measured against the image itself, so the metrics use the resolution of the surface that
        // is drawn on.
        const QFontMetrics m(font, &reference);
        EXPECT_EQ(size.cx, m.horizontalAdvance(QString::fromUtf8(c.text)));
        // drawText places the baseline, TextOut the top of the cell; adding the ascent to 11 lines
        // the two up. For the empty text both pictures stay black and the advance is 0.
        p.drawText(QPoint(7, 11 + m.ascent()), QString::fromUtf8(c.text));
      }
      EXPECT_TRUE(drawn == reference);
    }
  }
}

TEST_F(CanvasText, FontChangeTakesEffectOnTheNextCall) {
  canvas().TextOut(0, 0, "Xg");
  const int before = canvas().TextWidth("Xg");
  // Changes the font object after the canvas has already drawn with it. Doubling the height from
  // 13 to 26 has to widen the text by more than half, so a layout kept from the first call would
  // fail.
  canvas().Font().SetHeight(-26);
  EXPECT_GT(canvas().TextWidth("Xg"), before * 3 / 2);
  canvas().Font().SetColor(colors::clRed);
  canvas().TextOut(0, 40, "Xg");
  EXPECT_FALSE(PixelsOf(bmp, colors::clRed).empty());
}

// Turned text must be the upright text's pixels, turned about the reference
// pixel: upright pixel (x0 + i, y0 + j) lands at (x0 + j, y0 - i) for 900
// (reads bottom to top), (x0 - j, y0 + i) for 2700 (top to bottom) and
// (x0 - i, y0 - j) for 1800. The text thus stays inside the cell turned about
// (x0, y0): for 900 the columns x0 .. x0 + height - 1 and rows
// y0 - width + 1 .. y0.
TEST_F(CanvasText, QuarterTurnsAreTheUprightPixelsTurnedAboutTheReference) {
  // The reference lies far enough from the borders for the text to fit in every direction, since
  // clipped pixels would be missing from the comparison.
  const int x0 = 50, y0 = 50;
  canvas().TextOut(x0, y0, "Xg");
  const PixelSet upright = PixelsNot(bmp, colors::clBlack);
  ASSERT_FALSE(upright.empty());
  const vcl::TSize size = canvas().TextExtent("Xg");

  // Each turn pairs the pixel mapping with the cell it should fill. For 900, the upright pixel
  // (53, 52) has i = 3, j = 2 and lands at (52, 47). The boxes need + 1 because right and bottom
  // are exclusive while the turned cell includes the reference pixel's row or column.
  struct Turn {
    int escapement;
    std::pair<int, int> (*map)(int i, int j, int x0, int y0);
    TRect box;
  } turns[] = {
      {900, [](int i, int j, int x, int y) { return std::pair{x + j, y - i}; },
       Rect(x0, y0 - size.cx + 1, x0 + size.cy, y0 + 1)},
      {2700, [](int i, int j, int x, int y) { return std::pair{x - j, y + i}; },
       Rect(x0 - size.cy + 1, y0, x0 + 1, y0 + size.cx)},
      {1800, [](int i, int j, int x, int y) { return std::pair{x - i, y - j}; },
       Rect(x0 - size.cx + 1, y0 - size.cy + 1, x0 + 1, y0 + 1)},
  };
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.escapement);
    Clear(bmp, colors::clBlack);
    canvas().Brush().SetStyle(TBrushStyle::bsClear);
    canvas().TextOutRotated(x0, y0, t.escapement, "Xg");
    PixelSet expected;
    for (const auto& [x, y] : upright) expected.insert(t.map(x - x0, y - y0, x0, y0));
    const PixelSet turned = PixelsNot(bmp, colors::clBlack);
    EXPECT_EQ(turned, expected);
    const PixelSet box = RectPixels(t.box);
    for (const auto& p : turned) EXPECT_TRUE(box.count(p)) << p.first << "," << p.second;

    // An opaque background fills exactly the turned cell.
    Clear(bmp, colors::clBlack);
    canvas().Brush().SetStyle(TBrushStyle::bsSolid);
    canvas().Brush().SetColor(colors::clBlue);
    canvas().TextOutRotated(x0, y0, t.escapement, "Xg");
    // The glyphs lie inside the cell, so the changed pixels equal the box whatever the text looks
    // like. A background shifted by one pixel, easily caused by turning about a corner instead of
    // a pixel, would fail here.
    EXPECT_EQ(PixelsNot(bmp, colors::clBlack), box);
  }
}

// Any other angle turns the cell about the reference point: every inked
// pixel, turned back, lies in the upright cell (a pixel of slack for
// rounding).
TEST_F(CanvasText, OtherAnglesTurnTheCellAboutTheReference) {
  const vcl::TSize size = canvas().TextExtent("Xg");
  for (int escapement : {300, 450, 1350, 3150}) {
    SCOPED_TRACE(escapement);
    Clear(bmp, colors::clBlack);
    canvas().Brush().SetStyle(TBrushStyle::bsClear);
    canvas().TextOutRotated(50, 50, escapement, "Xg");
    const PixelSet ink = PixelsNot(bmp, colors::clBlack);
    ASSERT_FALSE(ink.empty());
    // The angle is given in tenths of a degree: 450 is 45 degrees, about 0.785 radians.
    const double a = escapement / 10.0 * M_PI / 180.0;
    for (const auto& [x, y] : ink) {
      // Screen y grows downwards, so a counter-clockwise turn by a maps the
      // upright offset (u, v) to (u cos a + v sin a, -u sin a + v cos a).
      const double dx = x + 0.5 - 50, dy = y + 0.5 - 50;
      const double u = dx * std::cos(a) - dy * std::sin(a);
      const double v = dx * std::sin(a) + dy * std::cos(a);
      EXPECT_GE(u, -1.0) << x << "," << y;
      EXPECT_LE(u, size.cx + 1.0) << x << "," << y;
      EXPECT_GE(v, -1.0) << x << "," << y;
      EXPECT_LE(v, size.cy + 1.0) << x << "," << y;
    }
  }
}

// --- Clipping ------------------------------------------------------------------------

TEST(CanvasClip, DrawingStaysInsideTheClipAndTheClipSurvivesEndPaint) {
  TBitmap bmp(20, 20);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  canvas.SetClipRect(Rect(5, 5, 15, 15));
  EXPECT_EQ(canvas.ClipRect(), Rect(5, 5, 15, 15));
  canvas.IntersectClipRect(Rect(0, 0, 10, 20));
  // Intersecting narrows the existing clip: columns 5 to 14 shrink to 5 to 9, while rows 5 to 14
  // stay because the new rectangle covers them.
  EXPECT_EQ(canvas.ClipRect(), Rect(5, 5, 10, 15));
  // The two rectangles test the edges. The first meets the clip in the single pixel (9, 14); the
  // second starts at column 10, the exclusive right edge, and so misses it.
  EXPECT_TRUE(canvas.RectVisible(Rect(9, 14, 30, 30)));
  EXPECT_FALSE(canvas.RectVisible(Rect(10, 0, 30, 30)));

  (void)bmp.Image();  // ends the painter; the clip must come back with the next one
  canvas.Brush().SetColor(colors::clRed);
  canvas.FillRect(Rect(0, 0, 20, 20));
  canvas.MoveTo(0, 7);
  canvas.LineTo(20, 7);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Font().SetHeight(-30);
  canvas.TextOut(0, 0, "WW");
  // Lies inside the first clip but outside the narrowed one, so it would show if the new painter
  // had been given the older rectangle.
  canvas.SetPixel(12, 12, colors::clBlue);
  PixelSet outside = RectPixels(Rect(0, 0, 20, 20));
  for (const auto& p : RectPixels(Rect(5, 5, 10, 15))) outside.erase(p);
  for (const auto& p : outside) EXPECT_EQ(canvas.Pixel(p.first, p.second), colors::clWhite);
  EXPECT_EQ(canvas.Pixel(8, 7), colors::clBlack);

  canvas.ExcludeClipRect(Rect(5, 5, 10, 10));
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(colors::clGreen);
  canvas.FillRect(Rect(0, 0, 20, 20));
  // Taking away rows 5 to 9 leaves columns 5 to 9 of rows 10 to 14, which is 25 pixels. The fill
  // covers the whole bitmap, so its result displays the clip's shape.
  EXPECT_EQ(PixelsOf(bmp, colors::clGreen), RectPixels(Rect(5, 10, 10, 15)));

  canvas.ClearClip();
  EXPECT_EQ(canvas.ClipRect(), Rect(0, 0, 20, 20));
  canvas.FillRect(Rect(0, 0, 20, 20));
  EXPECT_EQ(PixelsOf(bmp, colors::clGreen).size(), 400u);
}

TEST(CanvasClip, ClipRegionFromSeveralRectangles) {
  TBitmap bmp(20, 10);
  Clear(bmp, colors::clWhite);
  TCanvas& canvas = bmp.Canvas();
  QRegion region(vcl::ToQRect(Rect(0, 0, 3, 10)));
  region += vcl::ToQRect(Rect(15, 0, 20, 10));
  canvas.SetClipRegion(region);
  // Cuts both strips to rows 2 and 3, leaving 3 x 2 + 5 x 2 = 16 pixels. The intersection has to
  // keep the region's gap between columns 3 and 14.
  canvas.IntersectClipRect(Rect(0, 2, 20, 4));
  canvas.Brush().SetColor(colors::clMaroon);
  canvas.FillRect(Rect(0, 0, 20, 10));
  PixelSet expected = RectPixels(Rect(0, 2, 3, 4));
  expected.merge(RectPixels(Rect(15, 2, 20, 4)));
  EXPECT_EQ(PixelsNot(bmp, colors::clWhite), expected);
  // ClipRect gives the bounding box of the region, so it also contains the gap. A pixel inside it
  // is not necessarily one that can be drawn.
  EXPECT_EQ(canvas.ClipRect(), Rect(0, 2, 20, 4));
}

// --- Pens as stored -------------------------------------------------------------------

TEST(CanvasPen, PublishedPropertiesTakeStoredValues) {
  // Reading a property needs a context that can look up event handlers. None of the properties set
  // here is one, so an empty answer is enough.
  struct NoMethods : vcl::ReadContext {
    std::any ResolveMethod(const std::string&) const override { return {}; }
  } context;
  vcl::TPen pen;
  int changes = 0;
  pen.OnChange = [&] { ++changes; };
  const vcl::ClassInfo& info = vcl::TPen::StaticClass();
  info.FindProperty("Style")->set(pen, vcl::MakeIdentValue("psDot"), context);
  // The lower-case name has to find the Color property, as the lookup ignores case.
  info.FindProperty("color")->set(pen, vcl::MakeIdentValue("clGreen"), context);
  info.FindProperty("Width")->set(pen, vcl::MakeIntegerValue(0), context);  // 0 means 1
  EXPECT_EQ(pen.Style(), TPenStyle::psDot);
  EXPECT_EQ(pen.Color(), colors::clGreen);
  EXPECT_EQ(pen.Width(), 1);
  // Style and Color each report one change. Width reports none, since the stored 0 leaves the pen
  // at the width of 1 it already had.
  EXPECT_EQ(changes, 2);
  EXPECT_THROW(info.FindProperty("Mode")->set(pen, vcl::MakeIdentValue("pmSideways"), context),
               vcl::EReadError);
  // The refused name must leave the mode as it was, not half applied.
  EXPECT_EQ(pen.Mode(), TPenMode::pmCopy);
}

// --- Bitmaps and copies ----------------------------------------------------------------

void Pattern(TBitmap& bmp) {
  // Gives each pixel its own colour as long as the width stays below 256, where x * 16 would run
  // into the y part: (3, 2) becomes 0x2030. A copy that is off by one pixel in either direction
  // therefore shows.
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) bmp.Canvas().SetPixel(x, y, TColor{x * 16 + y * 0x1000});
  }
}

TEST(CanvasCopy, DrawAndCopyRectCopyPixelsExactly) {
  TBitmap source(8, 6);
  Pattern(source);
  TBitmap target(30, 20);
  Clear(target, colors::clWhite);
  target.Canvas().Draw(10, 5, source);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 10 && x < 18 && y >= 5 && y < 11;
      EXPECT_EQ(target.Canvas().Pixel(x, y),
                inside ? source.Canvas().Pixel(x - 10, y - 5) : colors::clWhite)
          << x << "," << y;
    }
  }

  // Twice the size: every source pixel becomes a 2 x 2 block.
  Clear(target, colors::clWhite);
  // A 4 x 3 source stretched to 8 x 6. Target (5, 3) has to show source (2 + 5 / 2, 1 + 3 / 2) =
  // (4, 2) exactly; any smoothing would blend neighbouring colours and fail.
  target.Canvas().CopyRect(Rect(0, 0, 8, 6), source.Canvas(), Rect(2, 1, 6, 4));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(target.Canvas().Pixel(x, y), source.Canvas().Pixel(2 + x / 2, 1 + y / 2));
    }
  }
}

TEST(CanvasCopy, CopyWithinOneBitmapReadsTheOriginalPixels) {
  TBitmap bmp(12, 4);
  Pattern(bmp);
  std::vector<TColor> before;
  for (int x = 0; x < 12; ++x) before.push_back(bmp.Canvas().Pixel(x, 1));
  // Source and target share columns 2 to 9. Copying in place from left to right would overwrite
  // column 2 with column 0 and then carry that value on to column 4, hence the colours saved
  // beforehand.
  bmp.Canvas().CopyRect(Rect(2, 0, 12, 4), bmp.Canvas(), Rect(0, 0, 10, 4));  // scroll right
  for (int x = 2; x < 12; ++x) EXPECT_EQ(bmp.Canvas().Pixel(x, 1), before[x - 2]) << x;
}

TEST(CanvasCopy, CopyFromACanvasWithoutAnImageIsAClearError) {
  TBitmap target(4, 4);
  // A canvas that belongs to no bitmap. It has to be refused both as the source of a copy and as
  // the target of a line.
  TCanvas loose;
  EXPECT_THROW(target.Canvas().CopyRect(Rect(0, 0, 2, 2), loose, Rect(0, 0, 2, 2)),
               vcl::ECanvasError);
  EXPECT_THROW(loose.LineTo(3, 3), vcl::ECanvasError);
}

TEST(CanvasBitmap, ResizeKeepsThePictureAndDrawingGoesOn) {
  TBitmap bmp(4, 3);
  Clear(bmp, colors::clRed);
  // The clip reaches past the bitmap on purpose. If it had been cut to the 4 x 3 picture for good,
  // the SetPixel at (5, 4) after growing would be lost.
  bmp.Canvas().SetClipRect(Rect(0, 0, 100, 100));
  bmp.SetSize(6, 5);  // while the canvas's painter is active
  EXPECT_EQ(bmp.Width(), 6);
  EXPECT_EQ(bmp.Height(), 5);
  EXPECT_EQ(PixelsOf(bmp, colors::clRed), RectPixels(Rect(0, 0, 4, 3)));
  // The new size has 30 pixels, of which 12 keep the old picture; the 18 added on the right and
  // below have to be white.
  EXPECT_EQ(PixelsOf(bmp, colors::clWhite).size(), 30u - 12u);
  bmp.Canvas().SetPixel(5, 4, colors::clBlue);
  EXPECT_EQ(bmp.Canvas().Pixel(5, 4), colors::clBlue);
  EXPECT_EQ(bmp.Image().format(), QImage::Format_RGB32);

  // An empty bitmap is a valid state: its canvas accepts calls and ignores them, unlike the loose
  // canvas in the copy test, which throws.
  bmp.SetSize(0, 0);
  EXPECT_TRUE(bmp.Empty());
  EXPECT_NO_THROW(bmp.Canvas().LineTo(5, 5)) << "an empty bitmap draws nothing";
  EXPECT_NO_THROW(bmp.Canvas().TextOut(0, 0, "x"));

  bmp.SetSize(2, 2);
  EXPECT_THROW(bmp.SetSize(-1, 5), std::invalid_argument);
  EXPECT_EQ(bmp.Width(), 2) << "a refused size leaves the bitmap alone";
}

}  // namespace

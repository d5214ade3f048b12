// The toolbar glyph strip as drawn in code, and its recolouring into the
// four image lists.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "platform/vcl/Bitmap.h"
#include "scope/SLButtonImages.h"

namespace {

using vcl::TColor;

// Written as 0xRRGGBB, the order Qt uses. TColor keeps red in its lowest byte, so the same colour
// reads mirrored there: yellow is 0xFFFF00 here and TColor{0x00FFFF} below.
constexpr QRgb kWhite = 0xFFFFFF, kGrey = 0x808080, kSilver = 0xC0C0C0, kBlue = 0x0000FF,
               kBlack = 0x000000;

// QImage::pixel returns the alpha in the top byte; it is cut off so that the result compares equal
// to the constants above.
QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

// A strip pixel in none of these five colours counts as transparent.
bool IsRole(QRgb c) {
  return c == kWhite || c == kGrey || c == kSilver || c == kBlue || c == kBlack;
}

// The strip as a file would hold it: written to a PNG and read back, so
// what is checked is what an image tool would see.
QImage StripFromPng() {
  const std::string path = ::testing::TempDir() + "SL_SCOPE_BUTTONS1G.png";
  const QImage strip = SLButtonResource(kSLScopeButtonsResource);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. If the file fails, the caller gets a null image and stops at its width check.
  EXPECT_TRUE(strip.save(QString::fromStdString(path), "PNG")) << path;
  QImage back(QString::fromStdString(path));
  EXPECT_FALSE(back.isNull()) << path;
  return back;
}

TEST(ButtonGlyphs, StripHasNineteenGlyphsInTheFiveRoles) {
  const QImage strip = StripFromPng();
  // The size checks are fatal because the loops below read pixels by position.
  ASSERT_EQ(strip.width(), 16 * kSLButtonGlyphCount);
  ASSERT_EQ(kSLButtonGlyphCount, 19);
  ASSERT_EQ(strip.height(), 16);
  EXPECT_LE(SLScopeButtonStrip().colorCount(), 16) << "a 16-colour picture";

  // Holds the whole pixel content of each glyph; two equal glyphs would collapse into one entry.
  std::set<std::vector<QRgb>> distinct;
  for (int g = 0; g < kSLButtonGlyphCount; ++g) {
    SCOPED_TRACE("glyph " + std::to_string(g));
    int white = 0, grey = 0, blue = 0, outsideRoles = 0;
    std::vector<QRgb> pixels;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const QRgb c = Rgb(strip, g * 16 + x, y);
        pixels.push_back(c);
        white += c == kWhite;
        grey += c == kGrey;
        blue += c == kBlue;
        // The outermost ring of the 16 by 16 cell, 60 pixels in all.
        const bool rim = x == 0 || y == 0 || x == 15 || y == 15;
        if (!IsRole(c)) {
          ++outsideRoles;
          EXPECT_TRUE(rim) << "a transparent pixel inside the frame at " << x << "," << y;
        }
        // The symbol stays inside its frame: the outermost ring is frame
        // (grey), its anti-aliasing or transparent, never symbol.
        if (rim) {
          // Silver passes here, as the anti-aliasing of the frame.
          EXPECT_TRUE(c != kWhite && c != kBlue && c != kBlack) << x << "," << y;
        }
      }
    }
    EXPECT_GT(white, 10) << "a white symbol";
    // 48 grey pixels, the equivalent of 12 on each of the four sides.
    EXPECT_GE(grey, 4 * 12) << "a grey frame";
    EXPECT_LE(outsideRoles, 4) << "only the frame's outer corners are transparent";
    if (g == sbgZoomXOnly || g == sbgZoomYOnly) {
      EXPECT_GT(blue, 5) << "blue accents";
    } else {
      EXPECT_EQ(blue, 0) << "blue only in the one-direction glyphs";
    }
    distinct.insert(pixels);
  }
  EXPECT_EQ(distinct.size(), 19u) << "every glyph differs from every other";
}

TEST(ButtonGlyphs, UnknownResourceNamesGiveNoPicture) {
  // An unknown or empty name yields a null image, not an error, so callers have to check for it.
  EXPECT_TRUE(SLButtonResource("SL_SCOPE_BUTTONS2G").isNull());
  EXPECT_TRUE(SLButtonResource("").isNull());
  EXPECT_FALSE(SLButtonResource("SL_SCOPE_BUTTONS1G").isNull());
}

TEST(ButtonRecolouring, MidpointRoundsEachChannelDown) {
  struct Case {
    const char* name;
    TColor a, b, expected;
  };
  // Each channel is halved by itself, with no carry into its neighbour. For green and lime, (0x80
  // + 0xFF) / 2 = 0xBF. For white and 1, the lowest channel gives (0xFF + 0x01) / 2 = 0x80 while
  // the other two give 0x7F.
  const Case cases[] = {
      {"yellow over black", TColor{0x00FFFF}, TColor{0}, TColor{0x007F7F}},
      {"order does not matter", TColor{0}, TColor{0x00FFFF}, TColor{0x007F7F}},
      {"green and lime", TColor{0x008000}, TColor{0x00FF00}, TColor{0x00BF00}},
      {"odd difference rounds down", TColor{0x010203}, TColor{0x020304}, TColor{0x010203}},
      {"same colour", TColor{0x123456}, TColor{0x123456}, TColor{0x123456}},
      {"white and 1", TColor{0xFFFFFF}, TColor{0x000001}, TColor{0x7F7F80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SLMidpointColor(c.a, c.b), c.expected);
  }
  // System colours are resolved before halving.
  const TColor face = TColor{static_cast<std::int32_t>(vcl::ColorToRGB(vcl::colors::clBtnFace))};
  // A system colour is an index, not RGB channels. Halving it unresolved would mix the index bits
  // into the result, whereas the midpoint of a colour and its own resolved value is that value.
  EXPECT_EQ(SLMidpointColor(vcl::colors::clBtnFace, face), face);
}

TEST(ButtonRecolouring, MaskColourSkipsUsedColoursAndAlwaysEnds) {
  struct Case {
    const char* name;
    std::vector<TColor> used;
    TColor expected;
  };
  // The search starts at 0xFFFFFE and counts up by one, wrapping from 0xFFFFFF to 0, until it
  // meets a value not in the list. Five used colours can block at most five candidates, so the
  // sixth is free at the latest.
  const Case cases[] = {
      {"nothing used", {}, TColor{0xFFFFFE}},
      {"the defaults", {TColor{0x00FFFF}, TColor{0x008000}, TColor{0}, TColor{0x007F7F}},
       TColor{0xFFFFFE}},
      {"first taken", {TColor{0xFFFFFE}}, TColor{0xFFFFFF}},
      {"both top values taken: wraps to black", {TColor{0xFFFFFF}, TColor{0xFFFFFE}}, TColor{0}},
      {"all five in a row",
       {TColor{0xFFFFFE}, TColor{0xFFFFFF}, TColor{0}, TColor{1}, TColor{2}},
       TColor{3}},
      {"repeated colours",
       {TColor{0xFFFFFE}, TColor{0xFFFFFE}, TColor{0xFFFFFE}, TColor{0xFFFFFF}, TColor{0xFFFFFF}},
       TColor{0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SLButtonMaskColor(c.used), c.expected);
  }
}

TEST(ButtonRecolouring, EachRoleTakesItsColour) {
  // One pixel of each role and one without.
  QImage roles(6, 1, QImage::Format_RGB32);
  // The last entry, magenta, is the pixel without a role.
  const QRgb in[] = {kWhite, kGrey, kBlue, kSilver, kBlack, 0xFF00FF};
  for (int x = 0; x < 6; ++x) roles.setPixel(x, 0, 0xFF000000 | in[x]);

  const TColor mask{0xFFFFFE};
  struct Case {
    const char* name;
    // In order: the symbol's colour, the frame's, the inside's, and whether the blue accents are
    // drawn.
    TSLButtonColors colors;
    std::array<QRgb, 6> out;  // as RGB
  };
  // White takes the symbol colour, grey the frame colour and black the inside. Silver takes the
  // midpoint of symbol and inside: yellow over black gives 0x7F7F00, green over black 0x004000.
  // Blue takes the frame colour, or the mask when accents are off. The mask TColor 0xFFFFFE reads
  // 0xFEFFFF as RGB.
  const Case cases[] = {
      {"normal: yellow on black, green frame",
       {TColor{0x00FFFF}, TColor{0x008000}, TColor{0}, true},
       {0xFFFF00, 0x008000, 0x008000, 0x7F7F00, 0x000000, 0xFEFFFF}},
      {"disabled: accents vanish",
       {TColor{0x008000}, TColor{0x008000}, TColor{0}, false},
       {0x008000, 0x008000, 0xFEFFFF, 0x004000, 0x000000, 0xFEFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage out = SLRecolorButtonStrip(roles, c.colors, mask);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Rgb(out, x, 0), c.out[x]) << "pixel " << x;
  }
}

// Returned by value, so that a test can change single fields without touching the others' set.
TSLButtonImageColors Defaults() {
  return {TColor{0x00FFFF}, TColor{0x008000}, TColor{0},        TColor{0x00FF00}, TColor{0x008000},
          TColor{0x00FFFF}, TColor{0x008080}, TColor{0x008000}, vcl::colors::clBlack};
}

TEST(ButtonImageLists, ColouredOncePerChange) {
  TSLDisplayButtonImages images;
  EXPECT_TRUE(images.Update(Defaults()));
  // Equal colours must not rebuild the lists; the result tells whether a rebuild took place.
  EXPECT_FALSE(images.Update(Defaults()));
  EXPECT_EQ(images.BuildCount(), 1);
  TSLButtonImageColors other = Defaults();
  other.control = vcl::colors::clWhite;  // the mask must avoid it too
  EXPECT_TRUE(images.Update(other));
  // Forces a rebuild although the colours stay the same.
  images.Invalidate();
  EXPECT_TRUE(images.Update(other));
  // One build each for the first colours, the changed control colour and the invalidation; the
  // repeated update added none.
  EXPECT_EQ(images.BuildCount(), 3);
  for (auto kind : {TSLButtonImageKind::Normal, TSLButtonImageKind::Disabled,
                    TSLButtonImageKind::MouseOver, TSLButtonImageKind::MouseDown}) {
    EXPECT_EQ(images.List(kind).Count(), 19);
  }
}

TEST(ButtonImageLists, ColoursThatCollideWithTheUsualMaskStayOpaque) {
  // The glyph colour is the first mask candidate and the control colour
  // the second: only a mask past the wrap leaves the symbol visible.
  TSLButtonImageColors c = Defaults();
  c.glyph = TColor{0xFFFFFE};
  c.control = TColor{0xFFFFFF};
  // The default button colour is black, which would take 0 as well; moving it to 1 leaves 0 as the
  // first free value after the wrap.
  c.button = TColor{0x000001};
  TSLDisplayButtonImages images;
  images.Update(c);
  const TColor mask = images.MaskColor(TSLButtonImageKind::Normal);
  EXPECT_EQ(mask, TColor{0}) << "wrapped past $FFFFFF to the first free value";

  // The strip tells which role each pixel had before colouring, to compare with the finished
  // picture at the same place.
  const QImage& strip = SLScopeButtonStrip();
  const QImage& glyph = images.List(TSLButtonImageKind::Normal).Image(sbgZoomIn);
  int symbol = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const QRgb role = Rgb(strip, sbgZoomIn * 16 + x, y);
      // Read without Rgb(), because the alpha is what is checked here.
      const QRgb px = glyph.pixel(x, y);
      if (IsRole(role)) {
        EXPECT_EQ(qAlpha(px), 255) << x << "," << y;
      } else {
        EXPECT_EQ(qAlpha(px), 0) << x << "," << y;
      }
      if (role == kWhite) {
        ++symbol;
        EXPECT_EQ(px & 0xFFFFFF, 0xFEFFFFu);  // $FFFFFE as RGB
      }
    }
  }
  // Makes sure the loop met white pixels at all; otherwise its colour check would pass without
  // testing anything.
  EXPECT_GT(symbol, 0);
}

TEST(ButtonImageLists, DrawingLeavesTransparentCornersAlone) {
  TSLDisplayButtonImages images;
  images.Update(Defaults());
  vcl::TBitmap bitmap(20, 20);
  vcl::TCanvas& canvas = bitmap.Canvas();
  // Red is not among the default colours, so a red pixel afterwards is one that drawing left
  // alone.
  canvas.Brush().SetColor(vcl::colors::clRed);
  canvas.FillRect(vcl::Rect(0, 0, 20, 20));
  images.Draw(canvas, 2, 2, TSLButtonImageKind::Normal, sbgPlay);
  // Drawn at the same place, so that anything it painted could disturb the pixels checked below.
  images.Draw(canvas, 2, 2, TSLButtonImageKind::Normal, 99);  // outside the list: nothing
  EXPECT_EQ(canvas.Pixel(2, 2), vcl::colors::clRed) << "the corner is see-through";
  EXPECT_EQ(canvas.Pixel(10, 2), TColor{0x008000}) << "the frame in the border colour";
  // The picture's origin is (2, 2), so this is its column 2, row 8, just inside the frame.
  EXPECT_EQ(canvas.Pixel(4, 10), TColor{0}) << "the inside in the button colour";
}

}  // namespace

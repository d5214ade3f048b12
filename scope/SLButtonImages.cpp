#include "scope/SLButtonImages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/vcl/Canvas.h"

namespace {

// --- Drawing the strip ------------------------------------------------------
//
// Each glyph is painted into a 16 x 16 grid of colour roles. Shapes are
// point sets in pixel coordinates (pixel (c, r) covers [c, c + 1) x
// [r, r + 1)); a pixel takes a shape's role when at least half of it is
// covered, and turns silver when only a rim of it is (at least a quarter)
// and it is still background. So the symbols get their anti-aliasing from
// the same five colours the recolouring knows, and nothing else.

enum class Role : std::uint8_t { Clear, Black, Grey, Silver, White, Blue };

// The strip is a 16-colour picture; these are the palette's entries.
constexpr QRgb kPalette[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
    0xFF008080, 0xFF808080, 0xFFC0C0C0, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
    0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

// Palette index of each role. "Clear" is fuchsia, a colour no role uses.
int PaletteIndex(Role role) {
  switch (role) {
    case Role::Black: return 0;
    case Role::Grey: return 7;
    case Role::Silver: return 8;
    case Role::Blue: return 12;
    case Role::White: return 15;
    case Role::Clear: break;
  }
  return 13;
}

using Shape = std::function<bool(double x, double y)>;

constexpr int N = kSLButtonGlyphSize;

class GlyphGrid {
 public:
  GlyphGrid() {
    // The rounded frame: grey edges, a grey pixel cut into each corner,
    // silver beside it, and the outermost corner pixel left transparent.
    for (int r = 0; r < N; ++r) {
      for (int c = 0; c < N; ++c) {
        const int dc = std::min(c, N - 1 - c);  // distance from the nearer side
        const int dr = std::min(r, N - 1 - r);
        Role role = Role::Black;
        if (dc == 0 && dr == 0) {
          role = Role::Clear;
        } else if (dc + dr == 1) {
          role = Role::Silver;
        } else if ((dc == 1 && dr == 1) || dc == 0 || dr == 0) {
          role = Role::Grey;
        }
        cells_[r][c] = role;
        interior_[r][c] = role == Role::Black;
      }
    }
  }

  // Paints the shape in role, with a silver rim.
  void Paint(const Shape& shape, Role role) {
    Apply(shape, [role](Role& cell, double coverage) {
      if (coverage >= 0.5) {
        cell = role;
      } else if (coverage >= 0.25 && cell == Role::Black) {
        cell = Role::Silver;
      }
    });
  }
  // Puts the background back where the shape covers at least half a pixel.
  void Erase(const Shape& shape) {
    Apply(shape, [](Role& cell, double coverage) {
      if (coverage >= 0.5) cell = Role::Black;
    });
  }

  // An anti-aliasing pixel by hand: silver where the background shows.
  void Soften(int c, int r) {
    if (c >= 0 && c < N && r >= 0 && r < N && interior_[r][c] && cells_[r][c] == Role::Black) {
      cells_[r][c] = Role::Silver;
    }
  }

  Role At(int c, int r) const { return cells_[r][c]; }
  void Set(int c, int r, Role role) { cells_[r][c] = role; }

 private:
  template <typename F>
  void Apply(const Shape& shape, F&& f) {
    constexpr int kSub = 4;  // 4 x 4 samples per pixel
    for (int r = 0; r < N; ++r) {
      for (int c = 0; c < N; ++c) {
        if (!interior_[r][c]) continue;  // symbols never touch the frame
        int hits = 0;
        for (int i = 0; i < kSub; ++i) {
          for (int j = 0; j < kSub; ++j) {
            if (shape(c + (j + 0.5) / kSub, r + (i + 0.5) / kSub)) ++hits;
          }
        }
        if (hits > 0) f(cells_[r][c], hits / double(kSub * kSub));
      }
    }
  }

  Role cells_[N][N];
  bool interior_[N][N];
};

// --- Shapes -------------------------------------------------------------

Shape Box(double x0, double y0, double x1, double y1) {
  return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

Shape Poly(std::initializer_list<QPointF> list) {
  std::vector<QPointF> pts(list);
  return [pts](double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const QPointF& a = pts[i];
      const QPointF& b = pts[j];
      if ((a.y() > y) != (b.y() > y) &&
          x < (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()) + a.x()) {
        inside = !inside;
      }
    }
    return inside;
  };
}

Shape Ring(double cx, double cy, double outer, double inner) {
  return [=](double x, double y) {
    const double d = std::hypot(x - cx, y - cy);
    return d <= outer && d >= inner;
  };
}

// A stroke from a to b, halfWidth to either side, with round ends.
Shape Stroke(double ax, double ay, double bx, double by, double halfWidth) {
  return [=](double x, double y) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy)) <= halfWidth;
  };
}

// --- The glyphs -------------------------------------------------------------

// Paints pixel art with its top-left at (left, top): 'W' in role, 's'
// silver, anything else left alone.
void Art(GlyphGrid& g, int left, int top, std::initializer_list<const char*> rows, Role role) {
  int r = top;
  for (const char* row : rows) {
    for (int c = 0; row[c] != '\0'; ++c) {
      const char ch = row[c];
      if (ch == 'W') g.Paint(Box(left + c, r, left + c + 1, r + 1), role);
      if (ch == 's') g.Soften(left + c, r);
    }
    ++r;
  }
}

// The magnifier the zoom glyphs share: a round lens at the upper left
// (inside 8 pixels across, centred between pixels 6 and 7) and its handle
// towards the lower right.
void Lens(GlyphGrid& g) {
  Art(g, 2, 2,
      {"..sWWWWs..",
       ".WW....WW.",
       "sW......Ws",
       "W........W",
       "W........W",
       "W........W",
       "W........W",
       "sW......Ws",
       ".WW....WW.",
       "..sWWWWs.."},
      Role::White);
  g.Paint(Stroke(10.8, 10.8, 13.2, 13.2, 1.4), Role::White);
}

// Signs inside the lens, 6 x 6 from (4, 4).
void LensSign(GlyphGrid& g, std::initializer_list<const char*> rows) {
  Art(g, 4, 4, rows, Role::White);
}

void DoubleArrowAcross(GlyphGrid& g, Role role, double half) {
  // A horizontal double arrow through the middle, heads reaching 'half'
  // out from the centre.
  const double c = 8.0;
  g.Paint(Box(c - half + 2.5, 7, c + half - 2.5, 9), role);
  g.Paint(Poly({{c - half, c}, {c - half + 3.2, c - 3.2}, {c - half + 3.2, c + 3.2}}), role);
  g.Paint(Poly({{c + half, c}, {c + half - 3.2, c - 3.2}, {c + half - 3.2, c + 3.2}}), role);
}

GlyphGrid Glyph(int index) {
  GlyphGrid g;
  switch (index) {
    case sbgArrowDown:
    case sbgArrowUp:  // drawn down, then flipped
      g.Paint(Box(6, 2.5, 10, 8), Role::White);
      g.Paint(Poly({{2.5, 7.5}, {13.5, 7.5}, {8, 13.5}}), Role::White);
      break;
    case sbgPlay:
      g.Paint(Poly({{4.5, 2.5}, {4.5, 13.5}, {12.5, 8}}), Role::White);
      break;
    case sbgPause:
      g.Paint(Box(4, 3, 7, 13), Role::White);
      g.Paint(Box(9, 3, 12, 13), Role::White);
      break;
    case sbgZoomIn:
      Lens(g);
      LensSign(g, {"..WW..", "..WW..", "WWWWWW", "WWWWWW", "..WW..", "..WW.."});
      break;
    case sbgZoomOut:
      Lens(g);
      LensSign(g, {"......", "......", "WWWWWW", "WWWWWW"});
      break;
    case sbgZoomOff:
      Lens(g);
      LensSign(g, {"WW..WW", ".WWWW.", "..WW..", "..WW..", ".WWWW.", "WW..WW"});
      break;
    case sbgPrint:
      // Paper going in at the top, the body, paper coming out below.
      g.Paint(Box(5, 2, 11, 6), Role::White);
      g.Erase(Box(6, 3, 10, 6));
      g.Paint(Box(2, 6, 14, 10), Role::White);
      g.Erase(Box(4, 8, 12, 9));
      g.Paint(Box(4, 10, 12, 14), Role::White);
      g.Erase(Box(5, 10, 11, 13));
      g.Paint(Box(6, 11, 10, 12), Role::White);
      break;
    case sbgSave:
      // A disk with a cut corner, its shutter and its label.
      g.Paint(Poly({{2, 2}, {12, 2}, {14, 4}, {14, 14}, {2, 14}}), Role::White);
      g.Erase(Box(5, 2, 11, 6));
      g.Paint(Box(8, 3, 10, 5), Role::White);
      g.Erase(Box(4, 8, 12, 13));
      g.Paint(Box(5, 9, 11, 10), Role::White);
      g.Paint(Box(5, 11, 11, 12), Role::White);
      break;
    case sbgCopy:
      // The back page, then the front page over it with a gap around.
      g.Paint(Box(2, 2, 10, 11), Role::White);
      g.Erase(Box(3, 3, 9, 10));
      g.Erase(Box(5, 4, 15, 15));
      g.Paint(Box(6, 5, 14, 14), Role::White);
      g.Erase(Box(7, 6, 13, 13));
      g.Paint(Box(8, 8, 12, 9), Role::White);
      g.Paint(Box(8, 10, 12, 11), Role::White);
      break;
    case sbgSetup:
      // A pencil from the upper right down to its tip at the lower left.
      g.Paint(Stroke(6.2, 9.8, 12.2, 3.8, 1.75), Role::White);
      g.Paint(Poly({{7.4, 11.0}, {5.0, 8.6}, {2.8, 13.2}}), Role::White);
      g.Erase(Stroke(8.9, 4.9, 11.1, 7.1, 0.4));
      break;
    case sbgZoomPrevious:
      Lens(g);
      LensSign(g, {"..W...", ".WW...", "WWWWWW", "WWWWWW", ".WW...", "..W..."});
      break;
    case sbgZoomNext:
      Lens(g);
      LensSign(g, {"...W..", "...WW.", "WWWWWW", "WWWWWW", "...WW.", "...W.."});
      break;
    case sbgXYZoom:
      g.Paint(Box(4, 7, 12, 9), Role::White);
      g.Paint(Box(7, 4, 9, 12), Role::White);
      g.Paint(Poly({{1.5, 8}, {4.5, 5}, {4.5, 11}}), Role::White);
      g.Paint(Poly({{14.5, 8}, {11.5, 5}, {11.5, 11}}), Role::White);
      g.Paint(Poly({{8, 1.5}, {5, 4.5}, {11, 4.5}}), Role::White);
      g.Paint(Poly({{8, 14.5}, {5, 11.5}, {11, 11.5}}), Role::White);
      break;
    case sbgZoomMode:
      Lens(g);
      break;
    case sbgPanMode:
      // Four fingers with gaps between them, the palm and the thumb.
      g.Paint(Box(4, 5, 5, 10), Role::White);
      g.Paint(Box(6, 3, 7, 10), Role::White);
      g.Paint(Box(8, 3, 9, 10), Role::White);
      g.Paint(Box(10, 4, 11, 10), Role::White);
      g.Paint(Poly({{4, 9}, {11, 9}, {11, 12}, {9.5, 13.5}, {5.5, 13.5}, {4, 12}}), Role::White);
      g.Paint(Stroke(11.2, 10.8, 12.8, 7.6, 0.6), Role::White);
      break;
    case sbgZoomXOnly:
    case sbgZoomYOnly:  // drawn for X, then turned over the diagonal
      // The blue vertical double arrow behind the white horizontal one.
      g.Paint(Box(7.5, 4, 8.5, 12), Role::Blue);
      g.Paint(Poly({{8, 1.6}, {5.4, 4.2}, {10.6, 4.2}}), Role::Blue);
      g.Paint(Poly({{8, 14.4}, {5.4, 11.8}, {10.6, 11.8}}), Role::Blue);
      DoubleArrowAcross(g, Role::White, 6.5);
      break;
    case sbgReadout: {
      // A period of a sine over the measuring bar with its end ticks.
      constexpr int kSteps = 12;
      for (int i = 0; i < kSteps; ++i) {
        const auto at = [](int k) {
          const double t = double(k) / kSteps;
          return std::pair{2.5 + 11 * t, 6.0 - 3.2 * std::sin(2 * 3.14159265358979 * t)};
        };
        const auto [ax, ay] = at(i);
        const auto [bx, by] = at(i + 1);
        g.Paint(Stroke(ax, ay, bx, by, 0.7), Role::White);
      }
      g.Paint(Box(3, 12, 13, 13), Role::White);
      g.Paint(Box(2, 10, 3, 14), Role::White);
      g.Paint(Box(13, 10, 14, 14), Role::White);
      break;
    }
    default:
      break;
  }
  if (index == sbgArrowUp || index == sbgZoomYOnly) {
    // The frame is symmetric, so flipping (or transposing) the whole grid
    // only turns the symbol.
    GlyphGrid turned = g;
    for (int r = 0; r < N; ++r) {
      for (int c = 0; c < N; ++c) {
        turned.Set(c, r, index == sbgArrowUp ? g.At(c, N - 1 - r) : g.At(r, c));
      }
    }
    return turned;
  }
  return g;
}

QImage DrawStrip() {
  QImage strip(N * kSLButtonGlyphCount, N, QImage::Format_Indexed8);
  strip.setColorTable(QList<QRgb>(std::begin(kPalette), std::end(kPalette)));
  for (int i = 0; i < kSLButtonGlyphCount; ++i) {
    const GlyphGrid g = Glyph(i);
    for (int r = 0; r < N; ++r) {
      uchar* line = strip.scanLine(r);
      for (int c = 0; c < N; ++c) line[i * N + c] = uchar(PaletteIndex(g.At(c, r)));
    }
  }
  return strip;
}

// --- Colours ----------------------------------------------------------------

// A colour as 0x00BBGGRR with system colours resolved.
std::uint32_t Resolved(vcl::TColor color) { return vcl::ColorToRGB(color) & 0xFFFFFF; }

QRgb ToRgb(vcl::TColor color) {
  const std::uint32_t v = Resolved(color);
  return qRgb(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

}  // namespace

const QImage& SLScopeButtonStrip() {
  static const QImage strip = DrawStrip();
  return strip;
}

QImage SLButtonResource(std::string_view name) {
  if (name == kSLScopeButtonsResource) return SLScopeButtonStrip();
  return QImage();
}

vcl::TColor SLMidpointColor(vcl::TColor a, vcl::TColor b) {
  const std::uint32_t x = Resolved(a), y = Resolved(b);
  std::uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t p = (x >> shift) & 0xFF, q = (y >> shift) & 0xFF;
    const std::uint32_t lo = std::min(p, q), hi = std::max(p, q);
    result |= (lo + (hi - lo) / 2) << shift;
  }
  return vcl::TColor{static_cast<std::int32_t>(result)};
}

vcl::TColor SLButtonMaskColor(std::span<const vcl::TColor> used) {
  std::uint32_t candidate = 0xFFFFFE;
  // Each step skips at most one used colour, so used.size() + 1 steps
  // always find a free one; the wrap keeps the count within 24 bits.
  for (std::size_t step = 0; step <= used.size(); ++step) {
    const bool taken = std::any_of(used.begin(), used.end(),
                                   [&](vcl::TColor c) { return Resolved(c) == candidate; });
    if (!taken) break;
    candidate = (candidate + 1) & 0xFFFFFF;
  }
  return vcl::TColor{static_cast<std::int32_t>(candidate)};
}

QImage SLRecolorButtonStrip(const QImage& strip, const TSLButtonColors& colors, vcl::TColor mask) {
  QImage out(strip.size(), QImage::Format_RGB32);
  if (strip.isNull()) return out;
  const QRgb glyph = ToRgb(colors.glyph);
  const QRgb border = ToRgb(colors.border);
  const QRgb button = ToRgb(colors.button);
  const QRgb middle = ToRgb(SLMidpointColor(colors.glyph, colors.button));
  const QRgb masked = ToRgb(mask);
  for (int y = 0; y < strip.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < strip.width(); ++x) {
      QRgb to = masked;
      switch (strip.pixel(x, y) & 0xFFFFFF) {
        case 0xFFFFFF: to = glyph; break;
        case 0x808080: to = border; break;
        case 0x0000FF: to = colors.accents ? border : masked; break;
        case 0xC0C0C0: to = middle; break;
        case 0x000000: to = button; break;
        default: break;
      }
      line[x] = to;
    }
  }
  return out;
}

// --- TSLDisplayButtonImages ------------------------------------------------

TSLDisplayButtonImages::TSLDisplayButtonImages() {
  for (auto& list : FLists) list = std::make_unique<vcl::TImageList>(nullptr);
}

bool TSLDisplayButtonImages::Update(const TSLButtonImageColors& c) {
  if (FBuilt && c == FColors) return false;
  const TSLButtonColors lists[4] = {
      {c.glyph, c.border, c.button, true},
      {c.disabled, c.disabled, c.button, false},
      {c.glyph, c.mouseOverBorder, c.mouseOverButton, true},
      {c.glyph, c.mouseDownBorder, c.mouseDownButton, true},
  };
  const QImage& strip = SLScopeButtonStrip();
  for (std::size_t k = 0; k < 4; ++k) {
    const TSLButtonColors& colors = lists[k];
    const vcl::TColor used[] = {colors.glyph, colors.border, colors.button,
                                SLMidpointColor(colors.glyph, colors.button), c.control};
    const vcl::TColor mask = SLButtonMaskColor(used);
    const QImage opaque = SLRecolorButtonStrip(strip, colors, mask);
    // Pixels of the mask colour become see-through; the mask was chosen
    // so that no coloured pixel shares it.
    QImage alpha = opaque.convertToFormat(QImage::Format_ARGB32);
    const QRgb maskRgb = ToRgb(mask) & 0xFFFFFF;
    for (int y = 0; y < alpha.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(alpha.scanLine(y));
      for (int x = 0; x < alpha.width(); ++x) {
        if ((line[x] & 0xFFFFFF) == maskRgb) line[x] = 0;
      }
    }
    vcl::TImageList& list = *FLists[k];
    list.Clear();
    list.SetWidth(kSLButtonGlyphSize);
    list.SetHeight(kSLButtonGlyphSize);
    for (int i = 0; i < kSLButtonGlyphCount; ++i) {
      list.Add(alpha.copy(i * kSLButtonGlyphSize, 0, kSLButtonGlyphSize, kSLButtonGlyphSize));
    }
    FMasks[k] = mask;
  }
  FColors = c;
  FBuilt = true;
  ++FBuildCount;
  return true;
}

void TSLDisplayButtonImages::Draw(vcl::TCanvas& canvas, int x, int y, TSLButtonImageKind kind,
                                  int index) const {
  const vcl::TImageList& list = List(kind);
  if (index < 0 || index >= list.Count()) return;
  canvas.DrawImage(x, y, list.Image(index));
}

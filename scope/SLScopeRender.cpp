/*
 * Paints the scope's picture onto a canvas, for the screen or for output. Layout measures text on
 * that canvas and stores a rectangle in each view, and the drawing methods read those rectangles
 * back, so it has to run before them. Render fills the ground, draws the views in the source's
 * order, then has PreparePoints turn a channel's samples into pixels in the channel's cache, from
 * which DrawTrace draws; highlight, selection and toolbar go on top. Painting also writes state
 * back: title rectangles, legend row geometry, toolbar places and the point caches.
 */
#include "scope/SLScopeRender.h"
#include "scope/SLScopeOverlays.h"

#include "scope/SLDisplayToolBar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "scope/SLAxisHost.h"
#include "scope/SLAxisMath.h"
#include "scope/SLColumnReduce.h"
#include "scope/SLScopeLayout.h"
#include "scope/SLScopeViews.h"
#include "scope/SLScopeXAxis.h"
#include "scope/SLScopeYAxis.h"

namespace {

// Pixel rows further down than this are all the same off-screen row; it
// keeps wide pens and fills away from the integer limits.
constexpr int kLowestRow = 10000000;

// Rounds to the nearest pixel (ties to even) and saturates at the 32-bit
// limits; NaN lands on the lowest limit, as the integer conversions of the
// vector routines do.
int ToPixel(double value) {
  // NaN has to be caught first: it fails both comparisons below, and casting it to int is
  // undefined.
  if (std::isnan(value)) return INT_MIN;
  const double r = std::nearbyint(value);
  // Both limits are compared as doubles, which hold them exactly, so a value that reaches the cast
  // fits an int. In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

vcl::TRect ToRect(const TSLPixelRect& r) { return vcl::Rect(r.left, r.top, r.right, r.bottom); }
// An inverted rectangle counts as empty too, not just one of zero size.
bool IsEmpty(const TSLPixelRect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Assigns only on a difference, so the many measuring and drawing calls in one font don't keep
// replacing the canvas font.
void UseFont(vcl::TCanvas& canvas, const vcl::TFont& font) {
  if (!(canvas.Font() == font)) canvas.Font().Assign(font);
}

// Leaves the measured font selected on the canvas. Code that draws text after a measurement in
// another font must call UseFont again.
int TextWidthIn(vcl::TCanvas& canvas, const vcl::TFont& font, const std::string& text) {
  UseFont(canvas, font);
  return canvas.TextWidth(text);
}

int TextHeightIn(vcl::TCanvas& canvas, const vcl::TFont& font, const std::string& text) {
  UseFont(canvas, font);
  return canvas.TextHeight(text);
}

// Sets all four pen properties, because the border and grid code assigns whole pens whose width,
// style or mode would otherwise carry over into the next line drawn.
void SolidPen(vcl::TCanvas& canvas, vcl::TColor color, int width = 1) {
  canvas.Pen().SetColor(color);
  canvas.Pen().SetWidth(width);
  canvas.Pen().SetStyle(vcl::TPenStyle::psSolid);
  canvas.Pen().SetMode(vcl::TPenMode::pmCopy);
}

void FillViewBackground(vcl::TCanvas& canvas, TSLCustomColorDisplayView& view) {
  TSLDisplayViewBackground& bg = *view.Background();
  // With the control's colour in use nothing is painted: Render has already filled the whole
  // picture with it.
  if (bg.UseControlColor() || IsEmpty(view.ViewRect())) return;
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(bg.Color());
  canvas.FillRect(ToRect(view.ViewRect()));
}

bool Horizontal(TSLViewAlign align) {
  return align == TSLViewAlign::vaTop || align == TSLViewAlign::vaBottom;
}

// A visible view can still end up with an empty rectangle, for instance when the picture is too
// small, so both are tested.
bool Shown(TSLOptionalView& view) { return view.Visible() && !IsEmpty(view.ViewRect()); }

// The label size the tick walk keeps ticks apart by: the wider end label on
// X, the text height on Y.
double XLabelSpacing(vcl::TCanvas& canvas, TSLScopeXAxis& axis) {
  const TSLAxisRanges r = axis.Ranges();
  return std::max(TextWidthIn(canvas, *axis.Font(), axis.LabelText(r.viewLabelMin)),
                  TextWidthIn(canvas, *axis.Font(), axis.LabelText(r.viewLabelMax)));
}

double YLabelSpacing(vcl::TCanvas& canvas, TSLScopeYAxis& axis) {
  // The sample text is fixed, so the spacing depends on the font and not on the labels of the
  // moment.
  return TextHeightIn(canvas, *axis.Font(), "Xg");
}

// The returned function holds references to the canvas and the font, so it must not outlive
// either. Here it is handed straight to WalkTicks.
TSLTextMeasure WidthMeasure(vcl::TCanvas& canvas, const vcl::TFont& font) {
  return [&canvas, &font](const std::string& text) { return TextWidthIn(canvas, font, text); };
}

TSLTextMeasure HeightMeasure(vcl::TCanvas& canvas, const vcl::TFont& font) {
  return [&canvas, &font](const std::string& text) { return TextHeightIn(canvas, font, text); };
}

// The title's thickness in its strip is its text height plus 4 pixels. That holds for a vertical
// strip as well, where the title is drawn rotated and its height runs across the strip.
int TitleAddition(vcl::TCanvas& canvas, TSLDisplayAxis& axis) {
  if (!axis.AxisLabel()->Visible()) return 0;
  return TextHeightIn(canvas, *axis.AxisLabel()->Font(), "Xg") + 4;
}

// s is the reach from the centre, so a marker is 2 * s + 1 pixels across: with s = 3 it covers x -
// 3 to x + 3. The extra 1 in the calls below is there because right and bottom edges, and the end
// of a line, are exclusive.
void DrawMarker(vcl::TCanvas& canvas, TSLScopePointsShape shape, int x, int y, int s) {
  switch (shape) {
    case TSLScopePointsShape::psCircle:
      canvas.Ellipse(x - s, y - s, x + s + 1, y + s + 1);
      break;
    case TSLScopePointsShape::psSquare:
      canvas.Rectangle(x - s, y - s, x + s + 1, y + s + 1);
      break;
    case TSLScopePointsShape::psDiamond: {
      // No extra 1 here: the outline passes through the corner points themselves.
      const vcl::TPoint pts[] = {{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}};
      canvas.Polygon(pts);
      break;
    }
    case TSLScopePointsShape::psPlus:
    case TSLScopePointsShape::psCross:
    case TSLScopePointsShape::psStar:
      // A star passes both this test and the next, so it is drawn as a plus with a cross over it.
      if (shape != TSLScopePointsShape::psCross) {
        canvas.MoveTo(x - s, y);
        canvas.LineTo(x + s + 1, y);
        canvas.MoveTo(x, y - s);
        canvas.LineTo(x, y + s + 1);
      }
      if (shape != TSLScopePointsShape::psPlus) {
        canvas.MoveTo(x - s, y - s);
        canvas.LineTo(x + s + 1, y + s + 1);
        canvas.MoveTo(x + s, y - s);
        canvas.LineTo(x - s - 1, y + s + 1);
      }
      break;
  }
}

// Where the mouse was last seen over the control; a point outside
// everything when the host does not know.
vcl::TPoint MouseOver(TSLDisplayAxis& axis) {
  int x = 0, y = 0;
  if (axis.Host() != nullptr && axis.Host()->MousePoint(x, y)) return {x, y};
  return TSLBasicDisplayToolBar::kNoMouse;
}

// The last step of an axis's drawing: its toolbar, when it is to be seen.
void DrawAxisToolBar(vcl::TCanvas& canvas, TSLDisplayAxis& axis, vcl::TColor controlColor,
                     bool forOutput) {
  // The mouse position is passed on even when it is the off-control point, so the toolbar itself
  // decides whether it shows.
  TSLAxisToolBar& bar = *axis.ToolBar();
  const vcl::TPoint mouse = MouseOver(axis);
  if (bar.ShouldDraw(mouse, forOutput)) bar.Draw(canvas, mouse, controlColor);
}

void UseMarkerColours(vcl::TCanvas& canvas, const TSLRenderChannel& ch) {
  // SolidPen also brings the pen back to width 1; otherwise markers would be outlined with the
  // trace's own, possibly very wide, pen.
  const bool own = ch.points.useChannelColor;
  SolidPen(canvas, own ? ch.color : ch.points.penColor);
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(own ? ch.color : ch.points.brushColor);
}

}  // namespace

// --- Layout -----------------------------------------------------------------

int TSLScopeRenderer::SizeOf(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                             TSLDisplayView* view) {
  // Gives the thickness of a strip across its docking edge. A view without a size setting yields
  // 0, and a fixed size wins over measuring, with negative values raised to 0.
  auto* sized = dynamic_cast<TSLCustomSizeDisplayView*>(view);
  if (sized == nullptr) return 0;
  if (!sized->ViewSize()->AutoSize()) return std::max(sized->ViewSize()->Size(), 0);
  const bool horizontal = Horizontal(sized->Align());

  if (view == &source.Title()) {
    return TextHeightIn(canvas, *source.Title().Font(), "Xg") + 16;
  }
  if (view == &source.Legend()) {
    TSLScopeLegendView& legend = source.Legend();
    const TSLLegendGroup& group = *legend.Channels();
    const int count = source.ChannelCount();
    // Without rows to list the legend takes no room at all; DrawLegend leaves early on the same
    // condition.
    if (!group.Visible() || count <= 0) return 0;
    int width = 0;
    if (group.Caption().Visible()) {
      // The caption is drawn 4 pixels in from the left, which leaves 19 of these 23 to its right.
      width = TextWidthIn(canvas, group.Caption().Font(), group.CaptionText()) + 23;
    }
    for (int i = 0; i < count; ++i) {
      // Names start 23 pixels in, after the colour swatch, leaving 7 on the right. A widest name
      // of 50 pixels makes the legend 80 wide, unless the caption needs more.
      width = std::max(width, TextWidthIn(canvas, *legend.Font(), source.Channel(i).name) + 30);
    }
    return width;
  }
  // The view is recognised by address. The casts give both branches the common base type the
  // conditional operator needs.
  TSLDisplayAxis* axis = view == &source.XAxis()   ? static_cast<TSLDisplayAxis*>(&source.XAxis())
                         : view == &source.YAxis() ? static_cast<TSLDisplayAxis*>(&source.YAxis())
                                                   : nullptr;
  if (axis == nullptr) return 0;
  // A horizontal strip is one label high; a vertical one as wide as the
  // wider of its end labels.
  const TSLAxisRanges r = axis->Ranges();
  const int text =
      horizontal ? TextHeightIn(canvas, *axis->Font(), "Xg")
                 : std::max(TextWidthIn(canvas, *axis->Font(), axis->LabelText(r.viewLabelMin)),
                            TextWidthIn(canvas, *axis->Font(), axis->LabelText(r.viewLabelMax)));
  // The 16 pixels make room for the axis line, the ticks and the gap before the labels. A 14 pixel
  // high font gives a horizontal strip of 30, and a visible title in the same font adds 18, making
  // 48.
  return text + 16 + TitleAddition(canvas, *axis);
}

void TSLScopeRenderer::Layout(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                              vcl::TSize size) {
  // These two lists run in parallel: the rectangle at index i of the result belongs to strips[i].
  // Hidden views are therefore entered as well, with their default thickness.
  std::vector<TSLDisplayView*> strips;
  std::vector<TSLLayoutItem> items;
  for (TSLDisplayView* view : source.Views()) {
    auto* optional = dynamic_cast<TSLOptionalView*>(view);
    if (optional == nullptr) continue;  // the data view takes what is left
    TSLLayoutItem item;
    item.align = optional->Align();
    item.visible = optional->Visible();
    if (item.visible) {
      item.thickness = SizeOf(source, canvas, view);
      if (view == &source.XAxis()) {
        TSLScopeXAxis& axis = source.XAxis();
        const TSLAxisRanges r = axis.Ranges();
        if (Horizontal(item.align)) {
          // End labels are centred on their ticks, so half of each can stick out past the data
          // view. A 40 pixel wide label asks for 20 + 4 = 24 pixels at its end.
          item.leadingOverhang =
              TextWidthIn(canvas, *axis.Font(), axis.LabelText(r.viewLabelMin)) / 2 + 4;
          item.trailingOverhang =
              TextWidthIn(canvas, *axis.Font(), axis.LabelText(r.viewLabelMax)) / 2 + 4;
        } else {
          item.leadingOverhang = item.trailingOverhang =
              TextHeightIn(canvas, *axis.Font(), "Xg") / 2 + 4;
        }
      } else if (view == &source.YAxis()) {
        // The topmost and lowest Y labels reach half their height past the data view, the same at
        // both ends because the height comes from the font alone.
        item.leadingOverhang = item.trailingOverhang =
            TextHeightIn(canvas, *source.YAxis().Font(), "Xg") / 2 + 4;
      }
    }
    strips.push_back(view);
    items.push_back(item);
  }
  const TSLLayoutResult result = LayoutScopeViews(size.cx, size.cy, items);
  for (std::size_t i = 0; i < strips.size(); ++i) strips[i]->SetViewRect(result.views[i]);
  source.DataView().SetViewRect(result.dataView);
  // The axis toolbars sit at the data view's corner inside their strips.
  for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&source.XAxis()),
                               static_cast<TSLDisplayAxis*>(&source.YAxis())}) {
    // Has to follow the SetViewRect calls above, since the axis's new rectangle is read back here.
    axis->ToolBar()->Place(axis->ViewRect(), result.dataView);
  }
  // Render compares this with the size it is asked for and skips the layout while nothing has
  // changed.
  FLaidOutFor = size;
}

// --- Render -------------------------------------------------------------------

void TSLScopeRenderer::Render(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                              const TSLRenderOptions& options) {
  const vcl::TSize client = source.ClientSize();
  // A target size counts only for output; on screen the client size is used whatever the options
  // carry.
  const bool target = options.forOutput && options.targetSize.has_value();
  vcl::TSize size = target ? *options.targetSize : client;
  // Negative sizes become 0, so the layout and the fill below work on an empty picture instead of
  // an inverted one.
  size.cx = std::max(size.cx, 0);
  size.cy = std::max(size.cy, 0);

  const bool dirty = source.TakeLayoutDirty();
  // Output is laid out each time, even at an unchanged size, because strip sizes come from text
  // measured on the canvas at hand and another canvas may measure differently.
  if (dirty || options.forOutput || FLaidOutFor != size) Layout(source, canvas, size);

  // A clip left on the canvas would cut the background fill.
  canvas.ClearClip();
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(source.Color());
  canvas.FillRect(vcl::Rect(0, 0, size.cx, size.cy));
  SolidPen(canvas, vcl::colors::clWhite);
  canvas.Font().SetColor(vcl::colors::clWhite);

  // Every view draws itself in list order; the data view (border and grid)
  // comes last in that list.
  for (TSLDisplayView* view : source.Views()) {
    if (view == &source.Title()) {
      if (Shown(source.Title())) DrawTitle(source, canvas, size);
    } else if (view == &source.Legend()) {
      if (Shown(source.Legend())) DrawLegend(source, canvas, size, options.forOutput);
    } else if (view == &source.XAxis()) {
      if (Shown(source.XAxis())) {
        DrawXAxis(source, canvas, options.forOutput);
      } else {
        source.XAxis().SetTitleRect({});  // nothing to press where it was
      }
    } else if (view == &source.YAxis()) {
      if (Shown(source.YAxis())) {
        DrawYAxis(source, canvas, options.forOutput);
      } else {
        source.YAxis().SetTitleRect({});
      }
    } else if (view == &source.DataView()) {
      DrawDataView(source, canvas);
    }
  }

  // Taken after the views are drawn and used as the clip, so wide pens and the points kept beyond
  // the edges don't paint over the axis strips.
  const TSLPixelRect& dv = source.DataView().ViewRect();
  if (!IsEmpty(dv)) {
    canvas.SetClipRect(ToRect(dv));
    // Drawn ahead of the channels, so the traces run over the marker.
    if (const auto marker = source.TriggerMarker()) SLDrawTriggerMarker(source, canvas, *marker);
    const int count = source.ChannelCount();
    for (int i = 0; i < count; ++i) {
      const TSLRenderChannel ch = source.Channel(i);
      // A channel without a cache is skipped because both PreparePoints and DrawTrace work through
      // that pointer.
      if (!ch.visible || ch.y.empty() || ch.cache == nullptr) continue;
      // Must come before DrawTrace, which reads nothing but the cached pixels. The halo below
      // shares the same cache through its copied pointer and needs no second pass.
      PreparePoints(source, i, ch, dv);
      if (!options.forOutput && i == source.HaloChannel()) {
        // The highlighted trace: the same shape first, wider, in the
        // highlight colour.
        TSLRenderChannel halo = ch;
        halo.color = source.HaloColor();
        // Two pixels more than the trace, so one shows on each side once the trace is drawn over
        // it: width 1 gives a halo of 3. Clamping first keeps the sum from overflowing.
        halo.width = std::clamp(ch.width, 1, 2000) + 2;
        DrawTrace(source, canvas, halo);
      }
      DrawTrace(source, canvas, ch);
    }
    // Still inside the data view's clip and after the channels, so the readout lies over the
    // traces but can't spill into the strips.
    SLDrawReadout(canvas, source.ReadoutLines(), dv);
    canvas.ClearClip();
  }

  // Runs after the clip is lifted, so a label at the edge of the data view is not cut off.
  if (!options.forOutput) DrawPointHighlight(source, canvas);
  if (!options.forOutput) DrawSelection(source, canvas);
  if (TSLDisplayToolBar* bar = source.DisplayToolBar()) {
    // Drawn last, over everything, and never into a picture for output.
    bar->Place(client, source.DataView().ViewRect());
    vcl::TPoint mouse;
    const bool over = source.Mouse(mouse);
    if (bar->ShouldDraw(over, options.forOutput, source.Designing())) {
      bar->Draw(canvas, over ? mouse : TSLBasicDisplayToolBar::kNoMouse, source.Color());
    }
  }
  if (!options.forOutput && source.Focused()) {
    canvas.DrawFocusRect(vcl::Rect(0, 0, size.cx, size.cy));
  }
  // Keeps the pen's colour but puts width, style and mode back to plain, so the next user of the
  // canvas doesn't inherit a wide or patterned pen.
  SolidPen(canvas, canvas.Pen().Color());
  // The mouse code reads the rectangles of the control, not of the target.
  if (target) Layout(source, canvas, client);
}

void TSLScopeRenderer::DrawTitle(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                                 vcl::TSize size) {
  TSLDisplayTitle& title = source.Title();
  FillViewBackground(canvas, title);
  const std::string& text = title.Text();
  if (text.empty()) return;
  const TSLPixelRect& r = title.ViewRect();
  UseFont(canvas, *title.Font());
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
  // Measured after UseFont, since the width belongs to the selected font. The title is centred on
  // the whole picture, not on its own strip.
  const int w = canvas.TextWidth(text);
  switch (title.Align()) {
    case TSLViewAlign::vaTop:
    case TSLViewAlign::vaBottom:
      canvas.TextOut((size.cx - w) / 2, r.top + 4, text);
      break;
    case TSLViewAlign::vaLeft:
      // The angle is in tenths of a degree. At 900 the text runs upwards, so it starts at its
      // lower end: in a picture 400 high, a title 100 long starts at row 250 and ends at 150.
      canvas.TextOutRotated(r.left + 4, (size.cy + w) / 2, 900, text);
      break;
    case TSLViewAlign::vaRight:
      // Turned the other way the text runs downwards, so it starts at the upper end: row 150 with
      // the same numbers.
      canvas.TextOutRotated(r.right - 4, (size.cy - w) / 2, 2700, text);
      break;
  }
}

void TSLScopeRenderer::DrawLegend(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                                  vcl::TSize size, bool forOutput) {
  TSLScopeLegendView& legend = source.Legend();
  FillViewBackground(canvas, legend);
  const TSLLegendGroup& group = *legend.Channels();
  const int count = source.ChannelCount();
  // Leaves before the clip is set, so no clip stays behind on this path.
  if (!group.Visible() || count <= 0) return;
  const TSLPixelRect& r = legend.ViewRect();
  // Rows scrolled up stay out of the strips above.
  canvas.SetClipRect(vcl::Rect(r.left, r.top - 2, r.right, r.bottom));
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);

  // A scroll offset moves the first row up, possibly above the strip, where the clip hides it.
  int y = r.top + 2 - legend.ScrollOffset();
  if (y <= size.cy) {
    if (group.Caption().Visible()) {
      const vcl::TFont& font = group.Caption().Font();
      const int th = TextHeightIn(canvas, font, "Xg");
      // At least 6 pixels, so that even a tiny font leaves rows that can be told apart.
      const int rowHeight = std::max(th + 1, 6);
      canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
      canvas.TextOut(r.left + 4, y + rowHeight / 2 - th / 2, group.CaptionText());
      y += rowHeight;
    }
    const int th = TextHeightIn(canvas, *legend.Font(), "Xg");
    const int rowHeight = std::max(th + 1, 6);
    // Passes on where the first channel row really starts, with scrolling and caption included.
    // For a strip at row 10, no scrolling and a caption row of 15, that is 10 + 2 + 15 = 27.
    legend.SetRowGeometry(y, rowHeight);
    vcl::TPoint mouse;
    // The order matters: the coordinates are looked at only once source.Mouse has reported a
    // position. For output the mouse is ignored.
    const bool overLegend = !forOutput && source.Mouse(mouse) && mouse.x >= r.left &&
                            mouse.x < r.right && mouse.y >= r.top && mouse.y < r.bottom;
    TSLLegendViewButtonSettings& buttons = *legend.Buttons();
    // Ends at the bottom of the picture. Rows scrolled off the top are still walked, because y has
    // to advance past them.
    for (int i = 0; i < count && y <= size.cy; ++i, y += rowHeight) {
      const TSLRenderChannel ch = source.Channel(i);
      const int centre = y + rowHeight / 2;
      const bool underMouse = overLegend && mouse.y >= y && mouse.y < y + rowHeight;
      // A row can also be lit through LegendLitChannel without the mouse on it; the pressed
      // colours still need the mouse over this very row.
      if (!forOutput && buttons.Enabled() && (underMouse || i == source.LegendLitChannel())) {
        // The row under the mouse looks like a button.
        const bool down = underMouse && source.MouseDown();
        canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
        canvas.Brush().SetColor(down ? buttons.MouseDownColor() : buttons.MouseOverColor());
        SolidPen(canvas, down ? buttons.MouseDownBorderColor() : buttons.MouseOverBorderColor());
        canvas.RoundRect(vcl::Rect(r.left + 5, y, r.right - 5, y + rowHeight), 4, 4);
      }
      if (ch.mode != TSLScopeChannelMode::cmPoint) {
        canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
        canvas.Brush().SetColor(ch.color);
        // The swatch covers 13 columns, left + 6 to left + 18, and 3 rows about the centre. The
        // marker below sits at left + 12, its middle column.
        canvas.FillRect(vcl::Rect(r.left + 6, centre - 1, r.left + 19, centre + 2));
      }
      if (ch.points.visible) {
        UseMarkerColours(canvas, ch);
        DrawMarker(canvas, ch.points.shape, r.left + 12, centre, 3);
      }
      // The button above leaves the brush solid, so it is cleared again before the text.
      UseFont(canvas, *legend.Font());
      canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
      canvas.TextOut(r.left + 23, centre - th / 2, ch.name);
    }
  }
  canvas.ClearClip();
}

void TSLScopeRenderer::DrawXAxis(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                                 bool forOutput) {
  TSLScopeXAxis& axis = source.XAxis();
  FillViewBackground(canvas, axis);
  const TSLPixelRect& s = axis.ViewRect();
  const TSLPixelRect& dv = source.DataView().ViewRect();
  // Offsets count from the strip's edge next to the data view.
  const bool below = axis.Align() != TSLViewAlign::vaTop;
  // Bottom is exclusive, so the last row of a strip above the data view is s.bottom - 1.
  // Multiplying offsets by d then mirrors the same drawing: with the strip below starting at row
  // 300, the axis line is at 305 and labels start at 314.
  const int edge = below ? s.top : s.bottom - 1;
  const int d = below ? 1 : -1;

  SolidPen(canvas, axis.Color());
  canvas.MoveTo(dv.left, edge + 5 * d);
  canvas.LineTo(dv.right, edge + 5 * d);

  const vcl::TFont& font = *axis.Font();
  const double spacing = XLabelSpacing(canvas, axis);
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
  const auto drawTick = [&](const TSLAxisTick& tick) {
    SolidPen(canvas, axis.Color());
    canvas.MoveTo(tick.pixel, edge + 5 * d);
    // The end row is left out, so in that strip a major tick covers rows 305 to 311 and a minor
    // one 305 to 309.
    canvas.LineTo(tick.pixel, edge + (tick.major ? 12 : 10) * d);
    if (!tick.major || tick.label.empty()) return;
    UseFont(canvas, font);
    const vcl::TSize ext = canvas.TextExtent(tick.label);
    // Above the data view the label has to end 14 rows from the edge, so its height is taken off.
    // With the edge at row 49 and text 13 high it starts at 23 and its last row is 35.
    const int top = below ? edge + 14 : edge - 14 - ext.cy + 1;
    canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
    canvas.TextOut(tick.pixel - ext.cx / 2, top, tick.label);
  };
  // By reference: a visitor this size would be copied to the heap.
  axis.WalkTicks(dv, dv.Width() - 1, WidthMeasure(canvas, font), spacing, std::ref(drawTick));
  // Where the mouse is over the data view, marked in the labels' strip.
  vcl::TPoint mouse;
  // The mouse coordinates are valid only after source.Mouse returns true, so that test stands
  // before the bounds checks.
  if (!forOutput && axis.TrackCursor() && source.Mouse(mouse) &&
      mouse.x >= dv.left && mouse.x < dv.right && mouse.y >= dv.top && mouse.y < dv.bottom) {
    UseFont(canvas, font);
    const int labelHeight = canvas.TextHeight("0");
    SolidPen(canvas, axis.TrackColor());
    canvas.MoveTo(mouse.x, edge + 5 * d);
    canvas.LineTo(mouse.x, edge + (labelHeight + 15) * d);
  }

  // Each path below stores a title rectangle, an empty one when no title is drawn, so that the
  // stored one doesn't outlast the title it was made for.
  if (axis.AxisLabel()->Visible()) {
    const std::string title = axis.TitleText();
    if (!title.empty()) {
      UseFont(canvas, *axis.AxisLabel()->Font());
      const vcl::TSize ext = canvas.TextExtent(title);
      // The title goes to the strip's far side, away from the labels, and is centred on the data
      // view and not on the strip.
      const int top = below ? s.bottom - ext.cy - 2 : s.top + 2;
      const int left = (dv.left + dv.right) / 2 - ext.cx / 2;
      const TSLPixelRect rect{left, top, left + ext.cx, top + ext.cy};
      axis.SetTitleRect(rect);
      // Drawn before the text because it fills the rectangle. It leaves a solid brush, which is
      // why the brush is cleared again afterwards.
      if (!forOutput) DrawTitleButton(canvas, axis, rect);
      canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
      canvas.TextOut(left, top, title);
    } else {
      axis.SetTitleRect({});
    }
  } else {
    axis.SetTitleRect({});
  }
  DrawAxisToolBar(canvas, axis, source.Color(), forOutput);
}

void TSLScopeRenderer::DrawYAxis(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                                 bool forOutput) {
  TSLScopeYAxis& axis = source.YAxis();
  FillViewBackground(canvas, axis);
  const TSLPixelRect& s = axis.ViewRect();
  const TSLPixelRect& dv = source.DataView().ViewRect();
  // Alignments other than right are drawn as a left axis.
  const bool onLeft = axis.Align() != TSLViewAlign::vaRight;
  // The column next to the data view, and the direction away from it.
  const int edge = onLeft ? s.right - 1 : s.left;
  const int d = onLeft ? -1 : 1;

  SolidPen(canvas, axis.Color());
  // The same mirroring as on the X axis, sideways: with a left strip whose right is 60, edge is 59
  // and the axis line stands in column 55.
  canvas.MoveTo(edge + 4 * d, dv.top);
  canvas.LineTo(edge + 4 * d, dv.bottom);

  const vcl::TFont& font = *axis.Font();
  const double spacing = YLabelSpacing(canvas, axis);
  // Collected by drawTick and used for the length of the mouse mark, which therefore has to be
  // drawn after WalkTicks.
  int widestLabel = 0;
  const auto drawTick = [&](const TSLAxisTick& tick) {
    SolidPen(canvas, axis.Color());
    // Ticks are drawn towards the axis line, so the end pixel left out falls on the line already
    // there. In that strip a major tick covers columns 49 to 54.
    canvas.MoveTo(edge + (tick.major ? 10 : 8) * d, tick.pixel);
    canvas.LineTo(edge + 4 * d, tick.pixel);
    if (!tick.major || tick.label.empty()) return;
    UseFont(canvas, font);
    const vcl::TSize ext = canvas.TextExtent(tick.label);
    widestLabel = std::max(widestLabel, ext.cx);
    // 12 on one side and 13 on the other give the same gap: the text's right edge is exclusive, so
    // its last column is edge - 13, matching the first column edge + 13 on the right.
    const int left = onLeft ? edge - 12 - ext.cx : edge + 13;
    canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
    canvas.TextOut(left, tick.pixel - ext.cy / 2, tick.label);
  };
  axis.WalkTicks(dv, dv.Height() - 1, HeightMeasure(canvas, font), spacing, std::ref(drawTick));
  vcl::TPoint mouse;
  if (!forOutput && axis.TrackCursor() && source.Mouse(mouse) &&
      mouse.x >= dv.left && mouse.x < dv.right && mouse.y >= dv.top && mouse.y < dv.bottom) {
    SolidPen(canvas, axis.TrackColor());
    canvas.MoveTo(edge + 5 * d, mouse.y);
    canvas.LineTo(edge + (widestLabel + 15) * d, mouse.y);
  }

  if (axis.AxisLabel()->Visible()) {
    const std::string title = axis.TitleText();
    if (!title.empty()) {
      UseFont(canvas, *axis.AxisLabel()->Font());
      const int w = canvas.TextWidth(title);
      const int h = canvas.TextHeight(title);
      const int centre = (dv.top + dv.bottom) / 2;
      // The rotated title swaps its measures: the rectangle is h wide and w high.
      const TSLPixelRect rect = onLeft ? TSLPixelRect{s.left + 2, centre - w / 2, s.left + 2 + h, centre + w / 2}
                                       : TSLPixelRect{s.right - 3 - h, centre - w / 2, s.right - 3, centre + w / 2};
      axis.SetTitleRect(rect);
      if (!forOutput) DrawTitleButton(canvas, axis, rect);
      canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
      if (onLeft) {
        // Rotated by 900 the text starts at the lower end of the rectangle and runs up; on the
        // right side, at 2700, it starts at the upper end and runs down.
        canvas.TextOutRotated(s.left + 2, centre + w / 2, 900, title);
      } else {
        canvas.TextOutRotated(s.right - 3, centre - w / 2, 2700, title);
      }
    } else {
      axis.SetTitleRect({});
    }
  } else {
    axis.SetTitleRect({});
  }
  DrawAxisToolBar(canvas, axis, source.Color(), forOutput);
}

// The axis title under the mouse looks like a button: filled and framed in
// the button's colours, one pixel wider than the text.
void TSLScopeRenderer::DrawTitleButton(vcl::TCanvas& canvas, TSLDisplayAxis& axis,
                                       const TSLPixelRect& text) {
  TSLViewButtonSettings& button = *axis.Button();
  // Hovering is required even for a pressed title, so the button look goes away when the mouse is
  // no longer on it.
  if (!button.Enabled() || !axis.TitleHovered()) return;
  const bool down = axis.TitlePressed();
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(down ? button.MouseDownColor() : button.MouseOverColor());
  SolidPen(canvas, down ? button.MouseDownBorderColor() : button.MouseOverBorderColor());
  canvas.Rectangle(vcl::Rect(text.left - 1, text.top - 1, text.right + 1, text.bottom + 1));
}

// The trace under the mouse: a 5 x 5 square on it and, beside it, a label
// of its values, turned to the other side where it would leave the view.
void TSLScopeRenderer::DrawPointHighlight(TSLScopeRenderSource& source, vcl::TCanvas& canvas) {
  const std::optional<TSLPointHighlight> point = source.PointHighlight();
  if (!point) return;
  const TSLPixelRect& dv = source.DataView().ViewRect();
  const int x = point->pixel.x, y = point->pixel.y;
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(source.Color());
  SolidPen(canvas, point->pen);
  // Columns x - 2 to x + 2 and the same for rows, with the exclusive edges one further.
  canvas.Rectangle(vcl::Rect(x - 2, y - 2, x + 3, y + 3));
  if (!point->labelVisible || point->font == nullptr) return;
  UseFont(canvas, *point->font);
  const vcl::TSize ext = canvas.TextExtent(point->text);
  // The label starts to the right of the point and ends above it.
  int cornerX = x + 4, cornerY = y - ext.cy;
  // The right side is the label box's last column. With a data view from 0 to 399 and text 60
  // wide, the label turns from x = 333 on, where x + 67 passes 399.
  bool flip = dv.left + (dv.Width() - 1) < x + 4 + ext.cx + 3;
  // With no room above, the label moves down to start at the point's own row and asks for the left
  // side as well.
  if (cornerY < dv.top) {
    cornerY += ext.cy;
    flip = true;
  }
  // Turns only if the box stays inside the left edge; otherwise it remains on the right, even if
  // it overruns there. The turned box ends at x - 4, as far from the point as the right one
  // starts.
  if (flip && dv.left < x + 4 - ext.cx - 11) cornerX = x - ext.cx - 7;
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(source.Color());
  SolidPen(canvas, point->pen);
  canvas.Rectangle(vcl::Rect(cornerX, cornerY, cornerX + ext.cx + 4, cornerY + ext.cy + 2));
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
  canvas.TextOut(cornerX + 2, cornerY + 1, point->text);
}

// The zoom rectangle being dragged, over the traces and clipped to the data
// view: a rectangle, or two lines across the view when one axis is zoomed.
void TSLScopeRenderer::DrawSelection(TSLScopeRenderSource& source, vcl::TCanvas& canvas) {
  const std::optional<TSLSelection> selection = source.Selection();
  const TSLPixelRect& dv = source.DataView().ViewRect();
  if (!selection || IsEmpty(dv)) return;
  // Render has already lifted its own clip by now, so one is set here and cleared at the end; the
  // mouse may have been dragged outside the data view.
  canvas.SetClipRect(ToRect(dv));
  SolidPen(canvas, selection->color);
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
  // The drag can go in any direction, so the corners are sorted first; an unsorted pair would give
  // an inverted rectangle.
  const int x1 = std::min(selection->press.x, selection->current.x);
  const int x2 = std::max(selection->press.x, selection->current.x);
  const int y1 = std::min(selection->press.y, selection->current.y);
  const int y2 = std::max(selection->press.y, selection->current.y);
  switch (selection->mode) {
    case TSLSelection::kBoth:
      canvas.Rectangle(vcl::Rect(x1, y1, x2 + 1, y2 + 1));  // both corner pixels
      break;
    case TSLSelection::kXAxis:
      for (int x : {x1, x2}) {
        canvas.MoveTo(x, dv.top);
        canvas.LineTo(x, dv.bottom);
      }
      break;
    case TSLSelection::kYAxis:
      for (int y : {y1, y2}) {
        canvas.MoveTo(dv.left, y);
        canvas.LineTo(dv.right, y);
      }
      break;
  }
  canvas.ClearClip();
}

void TSLScopeRenderer::DrawDataView(TSLScopeRenderSource& source, vcl::TCanvas& canvas) {
  TSLScopeDataView& view = source.DataView();
  const TSLPixelRect& dv = view.ViewRect();
  if (IsEmpty(dv)) return;
  FillViewBackground(canvas, view);
  if (view.Border()->Visible()) {
    canvas.Pen().Assign(*view.Border()->Pen());
    // A clear brush keeps the border rectangle from painting over the background just filled.
    canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
    canvas.Rectangle(ToRect(dv));
  }
  // Chooses the line settings for a tick and, as a side effect, loads their pen into the canvas. A
  // null result means draw nothing, and the callers use it just for that.
  auto gridLine = [&](const TSLDisplayGridDirectionalLinesSettings& grid, const TSLAxisTick& tick)
      -> const TSLDisplayGridLineSettings* {
    if (!tick.major) return nullptr;
    // The zero tick follows its own settings alone: with the zero line hidden, no ordinary grid
    // line takes its place.
    const TSLDisplayGridLineSettings& line = tick.zero ? grid.ZeroLine() : grid.Lines();
    if (!line.Visible()) return nullptr;
    canvas.Pen().Assign(line.Pen());
    return &line;
  };
  TSLScopeYAxis& y = source.YAxis();
  const auto rowLine = [&](const TSLAxisTick& tick) {
    if (gridLine(*y.DataView(), tick) == nullptr) return;
    canvas.MoveTo(dv.left, tick.pixel);
    // Stops before column dv.right - 1, where the border's right side runs.
    canvas.LineTo(dv.right - 1, tick.pixel);
  };
  // Uses the same extent, measure and spacing as DrawYAxis, so the grid lines fall on the ticks
  // drawn there. A change to one of these calls has to be made in both; the X axis pair is tied in
  // the same way.
  y.WalkTicks(dv, dv.Height() - 1, HeightMeasure(canvas, *y.Font()), YLabelSpacing(canvas, y),
              std::ref(rowLine));
  TSLScopeXAxis& x = source.XAxis();
  const auto columnLine = [&](const TSLAxisTick& tick) {
    if (gridLine(*x.DataView(), tick) == nullptr) return;
    canvas.MoveTo(tick.pixel, dv.top);
    canvas.LineTo(tick.pixel, dv.bottom - 1);
  };
  // The visitors go by reference: copies this size would live on the heap.
  x.WalkTicks(dv, dv.Width() - 1, WidthMeasure(canvas, *x.Font()), XLabelSpacing(canvas, x),
              std::ref(columnLine));
}

// --- Traces -------------------------------------------------------------------

bool TSLScopeRenderer::PreparePoints(TSLScopeRenderSource& source, int index,
                                     const TSLRenderChannel& ch, const TSLPixelRect& dv) {
  // Brings the channel's cached pixels up to date. It returns false when the stored points still
  // fit and true after a rebuild, which refills them in place and then records the key they were
  // made for.
  TSLChannelPixelCache& cache = *ch.cache;
  TSLScopeXAxis& xAxis = source.XAxis();
  TSLScopeYAxis& yAxis = source.YAxis();
  const TSLAxisRanges xr = xAxis.Ranges();
  const TSLAxisRanges yr = yAxis.Ranges();
  // Without X values the sample's index serves as its X. With them, the shorter of the two arrays
  // sets the count, so neither is read past its end.
  const bool indexes = ch.x.empty();
  const std::size_t n = indexes ? ch.y.size() : std::min(ch.x.size(), ch.y.size());
  const bool xLog = xAxis.ScaleMode() != TSLScaleMode::smLinear;
  const bool yLog = yAxis.ScaleMode() != TSLScaleMode::smLinear;

  // A sample is drawn at the label value its X value stands for, through
  // the pixel map the X ticks and grid lines use.
  const TSLXLabelMap xLabel = XLabelMap(xr);
  const TSLAxisPixelMap xMap = xAxis.PixelMap(dv);
  auto xPixel = [&](double x) { return xMap(xLabel(x)); };
  // Decimation and the visible window need the way back from pixels to X
  // values, and pixels that grow with the X values.
  const double labelSpan = xr.viewLabelMax - xr.viewLabelMin;
  // Column reduction relies on columns that don't run backwards as the index grows, so a reversed,
  // empty or non-finite mapping rules it out. It also keeps the division by xMap.extent below away
  // from zero.
  const bool ascending = xLabel.scale > 0 && std::isfinite(xLabel.scale) && labelSpan > 0 &&
                         std::isfinite(labelSpan) && xMap.extent > 0;
  // The pixel map is linear in its (on logarithmic axes transformed) values.
  auto xOfColumnEdge = [&](double pixel) {
    // Undoes the linear map from values to pixels. With low 0, high 100, first 50 and extent 200,
    // pixel 100 gives 50 * 100 / 200 = 25; on a logarithmic axis that result is still a
    // transformed value and is turned back next.
    const double t = xMap.low + (pixel - xMap.first) * (xMap.high - xMap.low) / xMap.extent;
    return xLabel.Inverse(xMap.logarithmic ? LogScaleInverse(t) : t);
  };

  // The samples that can be seen, and a few beyond each side so that the
  // lines run on to the edges.
  std::size_t first = 0, last = n;
  const double xLow = xLabel.Inverse(xr.viewLabelMin);
  const double xHigh = xLabel.Inverse(xr.viewLabelMax);
  // Only indexed samples are known to be in X order, so channels with their own X values keep the
  // full range, as do windows that don't map back to finite numbers.
  if (indexes && std::isfinite(xLow) && std::isfinite(xHigh)) {
    // For a window from 100.3 to 200.7 this gives 97 and 205. As last is exclusive, samples 97 to
    // 204 are kept: four before the first visible one, 101, and four after the last, 200.
    const double lo = std::ceil(std::min(xLow, xHigh)) - 4;
    const double hi = std::floor(std::max(xLow, xHigh)) + 5;
    const double count = static_cast<double>(n);
    // Clamped while still a double, because casting a negative or oversized double to size_t is
    // undefined. Holding last at or above first keeps m from wrapping; a window wholly beside the
    // data gives m = 0.
    first = static_cast<std::size_t>(std::clamp(lo, 0.0, count));
    last = static_cast<std::size_t>(std::clamp(hi, static_cast<double>(first), count));
  }
  const std::size_t m = last - first;
  const int columns = dv.Width();
  // Reduction starts above two samples per column plus 8: a view 500 pixels wide switches at 1009
  // samples. Below that each sample gets its own point.
  const bool decimate =
      indexes && ascending && columns > 0 && m > 2 * static_cast<std::size_t>(columns) + 8;

  // Holds the inputs that decide the pixels. Anything new that changes the mapping has to be added
  // here or to the comparison below, or stale points would be drawn.
  TSLChannelPixelCache::Key key;
  key.sampleCount = n;
  key.first = first;
  key.last = last;
  key.dataView = dv;
  key.xLabel = xLabel;
  key.xMap = xMap;
  key.yViewMin = yr.viewMin;
  key.yViewMax = yr.viewMax;
  key.decimated = decimate;
  // Scale modes and a reversed Y change the mapping without changing the
  // ranges, so they are compared too.
  const bool yReversed = yAxis.Reversed();
  // A committed channel is rebuilt even if the key matches: sample values can change while their
  // count and the ranges stay the same, which the key can't show.
  if (cache.FValid && !ch.committed && cache.FKey == key && cache.FLog[0] == xLog &&
      cache.FLog[1] == yLog && cache.FYReversed == yReversed) {
    return false;
  }

  // y: values onto the height's pixel span, the largest at the top, as the
  // Y axis maps its ticks.
  const double ySpan = yr.viewMax - yr.viewMin;
  // An empty or non-finite range has no usable scale; on a linear axis its values are drawn on the
  // middle row instead of being divided by zero.
  const bool yFlat = !(ySpan != 0) || !std::isfinite(ySpan);
  // Height minus 1, so both ends fall on rows inside the view. With 201 rows and a range of 0 to
  // 10 the scale is 20: value 10 lands on dv.top and value 0 on dv.top + 200, the last row.
  const double yScale = yFlat ? 0 : (dv.Height() - 1) / ySpan;
  const double yMid = dv.top + (dv.Height() - 1) / 2;
  auto yPixel = [&](double value) -> int {
    int p = 0;
    if (yLog) {
      p = yAxis.ValueToPixel(value, dv);
    } else if (yFlat) {
      p = static_cast<int>(yMid);
    } else if (yReversed) {
      p = ToPixel(dv.top + (value - yr.viewMin) * yScale);
    } else {
      p = ToPixel(dv.top + (yr.viewMax - value) * yScale);
    }
    // Only the lower side is capped here; a linear NaN, which ToPixel sends to the lowest int,
    // stays far above the view.
    return std::min(p, kLowestRow);
  };

  // Clearing keeps the vectors' capacity, so repeated rebuilds of similar size need no new memory.
  // The two lists stay in step: each point has one sample entry at the same index.
  std::vector<vcl::TPoint>& pts = cache.FPoints;
  std::vector<std::size_t>& samples = cache.FSamples;
  pts.clear();
  samples.clear();
  if (decimate) {
    // Each sample belongs to the pixel column xPixel puts it in; a column
    // draws as a stroke from its smallest to its largest value. A column's
    // first sample is guessed from the mapping backwards and settled by
    // xPixel itself, so the scan over the samples is a plain minimum and
    // maximum and the columns agree exactly with single points.
    pts.reserve(2 * static_cast<std::size_t>(columns) + 20);
    samples.reserve(2 * static_cast<std::size_t>(columns) + 20);
    ReduceToColumns(
        ch.y, first, last, [&](std::size_t i) { return xPixel(static_cast<double>(i)); },
        [&](int column) { return std::ceil(xOfColumnEdge(column - 0.5)); },
        [&](int column, std::size_t from, std::size_t to, const TSLMinMax& mm) {
          if (mm.Empty()) return;  // nothing but NaN in this column
          pts.push_back({column, yPixel(mm.lo)});
          pts.push_back({column, yPixel(mm.hi)});
          // These are the column's first and last sample, not the ones that hold the minimum and
          // maximum. A column of samples 40 to 47 stores 40 beside its lowest value and 47 beside
          // its highest.
          samples.push_back(from);
          samples.push_back(to - 1);
        });
  } else {
    pts.reserve(m);
    for (std::size_t i = first; i < last; ++i) {
      const double x = indexes ? static_cast<double>(i) : ch.x[i];
      pts.push_back({xPixel(x), yPixel(ch.y[i])});
      samples.push_back(i);
    }
  }

  vcl::TRect box;
  if (!pts.empty()) {
    // Starts inside out, so the first point sets all four sides. Without points the box keeps its
    // default.
    box = vcl::Rect(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    for (const vcl::TPoint& p : pts) {
      box.left = std::min(box.left, p.x);
      box.top = std::min(box.top, p.y);
      // Right and bottom are exclusive, hence the 1; a coordinate saturated at INT_MAX is left as
      // it is because adding to it would overflow.
      box.right = std::max(box.right, p.x == INT_MAX ? p.x : p.x + 1);
      box.bottom = std::max(box.bottom, p.y == INT_MAX ? p.y : p.y + 1);
    }
  }
  cache.FBoundingBox = box;
  // Equal neighbours still count as sorted, so the two points of a reduced column don't break the
  // order. Channels with their own X values may come out unsorted.
  cache.FSortedByX = std::is_sorted(pts.begin(), pts.end(), [](const vcl::TPoint& a, const vcl::TPoint& b) {
    return a.x < b.x;
  });
  cache.FKey = key;
  cache.FLog[0] = xLog;
  cache.FLog[1] = yLog;
  cache.FYReversed = yReversed;
  cache.FValid = true;
  ++cache.FBuildCount;
  // Cleared only after the rebuild is complete, so the change isn't lost; from then on the cache
  // can be reused until the next commit.
  if (ch.committed) source.ClearCommitted(index);
  return true;
}

void TSLScopeRenderer::DrawTrace(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                                 const TSLRenderChannel& ch) {
  const std::span<const vcl::TPoint> pts = ch.cache->Points();
  if (pts.empty()) return;
  const int width = std::clamp(ch.width, 1, 2000);
  SolidPen(canvas, ch.color, width);
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(ch.color);

  switch (ch.mode) {
    case TSLScopeChannelMode::cmLine:
      // With a single point no line follows and nothing is drawn by the loop; the SetPixel at the
      // end is what makes that point visible.
      canvas.MoveTo(pts[0].x, pts[0].y);
      for (std::size_t i = 1; i < pts.size(); ++i) canvas.LineTo(pts[i].x, pts[i].y);
      // The line leaves its end pixel out.
      canvas.SetPixel(pts.back().x, pts.back().y, ch.color);
      break;
    case TSLScopeChannelMode::cmStep:
      canvas.MoveTo(pts[0].x, pts[0].y);
      for (std::size_t i = 1; i < pts.size(); ++i) {
        // Holds the previous value up to the new column, then jumps: from (10, 5) to (20, 9) the
        // line runs along row 5 to column 20 and then down to row 9.
        canvas.LineTo(pts[i].x, pts[i - 1].y);
        canvas.LineTo(pts[i].x, pts[i].y);
      }
      canvas.SetPixel(pts.back().x, pts.back().y, ch.color);
      break;
    case TSLScopeChannelMode::cmBar: {
      // The channel's width is the width of the bar here, so the outline goes back to 1 pixel.
      SolidPen(canvas, ch.color, 1);
      const TSLPixelRect& dv = source.DataView().ViewRect();
      int top = dv.top, bottom = dv.bottom - 1;
      // Top and bottom mean the ends of the value range: on a reversed axis the largest values are
      // at the bottom of the view, so the two rows trade places.
      if (source.YAxis().Reversed()) std::swap(top, bottom);
      int base = 0;
      switch (ch.shadeMode) {
        case TSLChannelShadeMode::csmZero:
          base = source.YAxis().ValueToPixel(0, dv);
          break;
        case TSLChannelShadeMode::csmTop: base = top; break;
        case TSLChannelShadeMode::csmBottom: base = bottom; break;
      }
      // Bars are cut to a little beyond the view so that saturated values
      // never reach the canvas as huge rectangles.
      auto cut = [&](int v) { return std::clamp(v, dv.top - 2, dv.bottom + 2); };
      const int w = width;
      for (const vcl::TPoint& p : pts) {
        // Sorting lets a bar hang below its base as well as stand on it. With the base at row 200
        // and a point at 150 it covers rows 150 to 200, and a value equal to the base still gives
        // one row.
        const int y0 = cut(std::min(p.y, base));
        const int y1 = cut(std::max(p.y, base)) + 1;
        // Computed in 64 bits because p.x may be saturated at the int limits. Bars outside the
        // view are skipped next, so the casts back to int can't overflow. A width of 5 covers p.x
        // - 2 to p.x + 2.
        const long long x0 = static_cast<long long>(p.x) - w / 2;
        if (x0 > dv.right || x0 + w < dv.left) continue;
        canvas.Rectangle(static_cast<int>(x0), y0, static_cast<int>(x0 + w), y1);
      }
      break;
    }
    case TSLScopeChannelMode::cmPoint:
      // With markers switched on the single pixels are left out, as the marker code below draws
      // each point instead.
      if (!ch.points.visible) {
        for (const vcl::TPoint& p : pts) canvas.SetPixel(p.x, p.y, ch.color);
      }
      break;
  }

  if (ch.points.visible) {
    UseMarkerColours(canvas, ch);
    // Capped while still unsigned, so a huge size can't turn negative in the cast.
    const int s = static_cast<int>(std::min(ch.points.size, 1000u));
    const TSLPixelRect& dv = source.DataView().ViewRect();
    for (const vcl::TPoint& p : pts) {
      // Drops markers that can't touch the view: one centred at dv.left - s still reaches column
      // dv.left, one pixel further out does not. It also keeps saturated coordinates away from the
      // additions in DrawMarker.
      if (p.x < dv.left - s || p.x >= dv.right + s || p.y < dv.top - s || p.y >= dv.bottom + s) {
        continue;
      }
      DrawMarker(canvas, ch.points.shape, p.x, p.y, s);
    }
  }
  // Needed when no markers were drawn, since the pen then still has the trace's width.
  canvas.Pen().SetWidth(1);
}

/*
 * Draws two overlays onto a canvas in data view pixels: the trigger's dotted cross lines with edge
 * arrows, and a boxed block of text lines in the top left corner. Each function sets the pen and
 * brush it needs and does not restore them, so later drawing must set its own.
 */
#include "scope/SLScopeOverlays.h"

#include <algorithm>
#include <array>

#include "scope/SLDisplayView.h"
#include "scope/SLScopeViews.h"
#include "scope/SLScopeXAxis.h"
#include "scope/SLScopeYAxis.h"

void SLDrawTriggerMarker(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                         const TSLTriggerMarker& marker) {
  const TSLPixelRect& dv = source.DataView().ViewRect();
  if (dv.right <= dv.left || dv.bottom <= dv.top) return;
  TSLScopeXAxis& xAxis = source.XAxis();
  // The marker's x is a sample position, so it goes through the axis's label value before it
  // becomes a pixel.
  const int x = xAxis.ValueToPixel(xAxis.PositionToLabel(marker.x), dv);
  const int y = source.YAxis().ValueToPixel(marker.level, dv);
  canvas.Pen().SetColor(marker.color);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(vcl::TPenStyle::psDot);
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
  // Level and trigger point are tested separately, so one scrolled out of view does not hide the
  // other. Right and bottom are exclusive, hence the - 1.
  if (y >= dv.top && y < dv.bottom) {
    canvas.MoveTo(dv.left, y);
    canvas.LineTo(dv.right - 1, y);
  }
  if (x >= dv.left && x < dv.right) {
    canvas.MoveTo(x, dv.top);
    canvas.LineTo(x, dv.bottom - 1);
  }
  // Back to solid, or the arrows would get dotted outlines.
  canvas.Pen().SetStyle(vcl::TPenStyle::psSolid);
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(marker.color);
  // Pointing in from the right edge at the level, down from the top at
  // the trigger point.
  if (y >= dv.top && y < dv.bottom) {
    const std::array<vcl::TPoint, 3> level{
        vcl::TPoint{dv.right - 1, y - 4}, vcl::TPoint{dv.right - 1, y + 4}, vcl::TPoint{dv.right - 6, y}};
    canvas.Polygon(level);
  }
  if (x >= dv.left && x < dv.right) {
    const std::array<vcl::TPoint, 3> point{
        vcl::TPoint{x - 4, dv.top}, vcl::TPoint{x + 4, dv.top}, vcl::TPoint{x, dv.top + 5}};
    canvas.Polygon(point);
  }
}

void SLDrawReadout(vcl::TCanvas& canvas, const std::vector<std::string>& lines,
                   const TSLPixelRect& dataView) {
  if (lines.empty()) return;
  canvas.Font().SetName("Arial");
  canvas.Font().SetHeight(-11);
  canvas.Font().SetStyle({});
  canvas.Font().SetColor(vcl::colors::clWhite);
  // The widest and tallest line size the box, giving all rows the same pitch.
  int width = 0, height = 0;
  for (const std::string& line : lines) {
    width = std::max(width, canvas.TextWidth(line));
    height = std::max(height, canvas.TextHeight(line));
  }
  const int left = dataView.left + 4, top = dataView.top + 4;
  const vcl::TRect box = vcl::Rect(left, top, left + width + 8,
                                   top + height * static_cast<int>(lines.size()) + 6);
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsSolid);
  canvas.Brush().SetColor(vcl::TColor{0x202020});
  canvas.Pen().SetStyle(vcl::TPenStyle::psSolid);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetColor(vcl::colors::clGray);
  canvas.Rectangle(box);
  canvas.Brush().SetStyle(vcl::TBrushStyle::bsClear);
  int y = top + 3;
  for (const std::string& line : lines) {
    canvas.TextOut(left + 4, y, line);
    y += height;
  }
}

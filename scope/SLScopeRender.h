#pragma once

// Drawing a scope: the layout of its views, the title, legend, axis strips,
// data view with border and grid, and the channel traces, onto a canvas.
// Everything reads the scope through TSLScopeRenderSource. Main thread.

#include <optional>
#include <span>
#include <vector>

#include "platform/vcl/Canvas.h"
#include "scope/SLDisplayView.h"
#include "scope/SLScopeRenderSource.h"
#include "scope/SLScopeXAxis.h"

class TSLScopeYAxis;

// A channel's trace in pixels, and what it was computed from. Kept by the
// scope for each channel and rebuilt only when those inputs change.
class TSLChannelPixelCache {
 public:
  // The trace's points in drawing order.
  std::span<const vcl::TPoint> Points() const { return FPoints; }
  // The sample each point was drawn from (a column's first or last sample
  // when many samples share a column).
  std::span<const std::size_t> Samples() const { return FSamples; }
  // Whether the points run left to right (so a column can be looked up).
  bool SortedByX() const { return FSortedByX; }
  // The smallest rectangle holding every point (right and bottom
  // exclusive); empty when there are no points.
  const vcl::TRect& BoundingBox() const { return FBoundingBox; }
  // How often the points were computed; lets callers see reuse.
  int BuildCount() const { return FBuildCount; }
  // Forget the points; the next render computes them afresh.
  void Invalidate() { FValid = false; }

  // What the points depend on besides the data themselves.
  struct Key {
    std::size_t sampleCount = 0;
    std::size_t first = 0, last = 0;  // the window of samples taken
    TSLPixelRect dataView;
    TSLXLabelMap xLabel;   // X values to label values
    TSLAxisPixelMap xMap;  // label values to columns
    double yViewMin = 0, yViewMax = 0;
    bool decimated = false;
    bool operator==(const Key&) const = default;
  };

 private:
  friend class TSLScopeRenderer;
  bool FValid = false;
  Key FKey;
  bool FLog[2] = {false, false};  // X and Y drawn on logarithmic scales
  bool FYReversed = false;
  std::vector<vcl::TPoint> FPoints;
  std::vector<std::size_t> FSamples;
  bool FSortedByX = false;
  vcl::TRect FBoundingBox;
  int FBuildCount = 0;
};

struct TSLRenderOptions {
  // Printing or export: toolbars, track marks, row highlights and the
  // focus rectangle are left out.
  bool forOutput = false;
  // The area that needs drawing; the whole picture when absent.
  std::optional<vcl::TRect> updateRect;
  // For output: the size of the target, laid out for instead of the
  // client size (the layout for the client is restored afterwards).
  std::optional<vcl::TSize> targetSize;
};

class TSLScopeRenderer {
 public:
  // Draws the whole scope. Lays the views out first when the scope says
  // the layout is dirty, the size changed since the last layout, or the
  // picture is for output.
  void Render(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
              const TSLRenderOptions& options = {});

  // Assigns every view its rectangle for a picture of the given size,
  // measuring text with canvas.
  void Layout(TSLScopeRenderSource& source, vcl::TCanvas& canvas, vcl::TSize size);

  // The thickness a view needs along the direction it grows in.
  int SizeOf(TSLScopeRenderSource& source, vcl::TCanvas& canvas, TSLDisplayView* view);

  // Brings the channel's pixel arrays up to date for dataView; true when
  // they were computed afresh. Clears the scope's committed flag then.
  bool PreparePoints(TSLScopeRenderSource& source, int index, const TSLRenderChannel& channel,
                     const TSLPixelRect& dataView);

 private:
  void DrawTitle(TSLScopeRenderSource& source, vcl::TCanvas& canvas, vcl::TSize size);
  void DrawLegend(TSLScopeRenderSource& source, vcl::TCanvas& canvas, vcl::TSize size,
                  bool forOutput);
  void DrawXAxis(TSLScopeRenderSource& source, vcl::TCanvas& canvas, bool forOutput);
  void DrawTitleButton(vcl::TCanvas& canvas, TSLDisplayAxis& axis, const TSLPixelRect& text);
  void DrawSelection(TSLScopeRenderSource& source, vcl::TCanvas& canvas);
  void DrawPointHighlight(TSLScopeRenderSource& source, vcl::TCanvas& canvas);
  void DrawYAxis(TSLScopeRenderSource& source, vcl::TCanvas& canvas, bool forOutput);
  void DrawDataView(TSLScopeRenderSource& source, vcl::TCanvas& canvas);
  void DrawTrace(TSLScopeRenderSource& source, vcl::TCanvas& canvas, const TSLRenderChannel& ch);

  std::optional<vcl::TSize> FLaidOutFor;
};

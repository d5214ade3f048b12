#pragma once

// What the renderer draws over the data view besides the traces: the
// trigger's marks (under the traces) and the measurement readout (over
// them). Main thread, inside a render.

#include <string>
#include <vector>

#include "platform/vcl/Canvas.h"
#include "scope/SLScopeRenderSource.h"

struct TSLPixelRect;

// A dotted line across the data view at the level, one down it at the
// trigger point, and a small triangle on the view's edge at the end of each.
void SLDrawTriggerMarker(TSLScopeRenderSource& source, vcl::TCanvas& canvas,
                         const TSLTriggerMarker& marker);
// The lines in a dark box in the data view's upper left corner; nothing
// for no lines.
void SLDrawReadout(vcl::TCanvas& canvas, const std::vector<std::string>& lines,
                   const TSLPixelRect& dataView);

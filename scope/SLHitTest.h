#pragma once

// Which trace is under the mouse, and where on it: the channel hit test of
// the point highlight, on the pixel points a trace was last drawn with.
// Plain geometry, no widgets.

#include <cstddef>
#include <optional>
#include <span>

#include "platform/vcl/Types.h"

struct TSLTraceHit {
  double score = 10000;        // below 3 is a hit; 0 is right on the line
  std::size_t first = 0;       // the segment's points, as indexes into the points
  std::size_t second = 0;
  vcl::TPoint pixel;           // the nearest pixel on the segment
  double fraction = 0;         // where that pixel lies from first (0) to second (1)
};

// The best segment of a line trace of `width` pixels near `mouse`, or
// nothing when the mouse lies outside the points' box widened by 3 pixels.
// With h = (width + 1) / 2, a segment counts when the mouse is less than
// 3 - h pixels from it, or for a wide line (where that reach would shrink
// to nothing) less than h + 1; the score is the distance less h (at least
// 0). Points off the scale (at the int limits)
// make no segment. With sortedByX (points running left to right) only
// those near the mouse's column are looked at.
std::optional<TSLTraceHit> HitTestLine(std::span<const vcl::TPoint> points, const vcl::TRect& box,
                                       vcl::TPoint mouse, int width, bool sortedByX = false);

#include "scope/SLHitTest.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

std::optional<TSLTraceHit> HitTestLine(std::span<const vcl::TPoint> points, const vcl::TRect& box,
                                       vcl::TPoint mouse, int width, bool sortedByX) {
  if (points.size() < 2) return std::nullopt;
  // In 64 bits: a sample off the scale (or NaN) sits at the int limits.
  const std::int64_t mx = mouse.x, my = mouse.y;
  if (mx < std::int64_t{box.left} - 3 || mx >= std::int64_t{box.right} + 3 ||
      my < std::int64_t{box.top} - 3 || my >= std::int64_t{box.bottom} + 3) {
    return std::nullopt;
  }
  const int half = (std::clamp(width, 1, 2000) + 1) / 2;
  // With many points only those near the mouse's column can be near it:
  // points run left to right, so the search starts a little before.
  std::size_t begin = 0;
  if (points.size() > 64 && sortedByX) {
    const auto at = std::lower_bound(points.begin(), points.end(), mouse.x - 4,
                                     [](const vcl::TPoint& p, int x) { return p.x < x; });
    begin = static_cast<std::size_t>(std::max<std::ptrdiff_t>(at - points.begin() - 1, 0));
  }
  TSLTraceHit best;
  bool found = false;
  for (std::size_t i = begin; i + 1 < points.size(); ++i) {
    const vcl::TPoint p = points[i], q = points[i + 1];
    if (begin > 0 && p.x > mouse.x + 4 && q.x > mouse.x + 4) break;
    // A point off the scale draws no segment one could point at.
    const auto offScale = [](const vcl::TPoint& t) {
      return t.x == INT_MIN || t.x == INT_MAX || t.y == INT_MIN || t.y == INT_MAX;
    };
    if (offScale(p) || offScale(q)) continue;
    // Both ends more than 3 pixels beyond the line's edge off to one side:
    // too far.
    const int reach = 3 + half - 1;
    if ((p.x < mouse.x - reach && q.x < mouse.x - reach) ||
        (p.x > mouse.x + reach && q.x > mouse.x + reach) ||
        (p.y < mouse.y - reach && q.y < mouse.y - reach) ||
        (p.y > mouse.y + reach && q.y > mouse.y + reach)) {
      continue;
    }
    const double vx = double(q.x) - p.x, vy = double(q.y) - p.y;
    const double wx = double(mouse.x) - p.x, wy = double(mouse.y) - p.y;
    const double wv = wx * vx + wy * vy, vv = vx * vx + vy * vy;
    double f = 0;
    vcl::TPoint nearest = p;
    if (wv <= 0 || vv == 0) {
      nearest = p;
    } else if (wv >= vv) {
      nearest = q;
      f = 1;
    } else {
      f = wv / vv;
      nearest = {static_cast<int>(std::lround(p.x + f * vx)), static_cast<int>(std::lround(p.y + f * vy))};
    }
    const double d = std::hypot(double(mouse.x) - nearest.x, double(mouse.y) - nearest.y);
    // Near enough: under 3 - half pixels for a thin line, and a wide line
    // (where that reach would shrink to nothing) up to a pixel beyond its
    // edge.
    const double reachOf = std::max(3.0 - half, half + 1.0);
    if (d < reachOf && d < best.score + half) {
      best.score = std::max(d - half, 0.0);
      best.first = i;
      best.second = i + 1;
      best.pixel = nearest;
      best.fraction = f;
      found = true;
      if (best.score == 0) break;
    }
  }
  if (!found) return std::nullopt;
  return best;
}

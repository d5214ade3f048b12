#include "scope/SLHitTest.h"

#include <algorithm>
#include <cmath>

std::optional<TSLTraceHit> HitTestLine(std::span<const vcl::TPoint> points, const vcl::TRect& box,
                                       vcl::TPoint mouse, int width) {
  if (points.size() < 2) return std::nullopt;
  if (mouse.x < box.left - 3 || mouse.x >= box.right + 3 || mouse.y < box.top - 3 ||
      mouse.y >= box.bottom + 3) {
    return std::nullopt;
  }
  const int half = (std::max(width, 1) + 1) / 2;
  // With many points only those near the mouse's column can be near it:
  // points run left to right, so the search starts a little before.
  std::size_t begin = 0;
  if (points.size() > 64 && std::is_sorted(points.begin(), points.end(),
                                           [](const vcl::TPoint& a, const vcl::TPoint& b) {
                                             return a.x < b.x;
                                           })) {
    const auto at = std::lower_bound(points.begin(), points.end(), mouse.x - 4,
                                     [](const vcl::TPoint& p, int x) { return p.x < x; });
    begin = static_cast<std::size_t>(std::max<std::ptrdiff_t>(at - points.begin() - 1, 0));
  }
  TSLTraceHit best;
  bool found = false;
  for (std::size_t i = begin; i + 1 < points.size(); ++i) {
    const vcl::TPoint p = points[i], q = points[i + 1];
    if (begin > 0 && p.x > mouse.x + 4 && q.x > mouse.x + 4) break;
    // Both ends more than 3 pixels off to one side: too far.
    if ((p.x < mouse.x - 3 && q.x < mouse.x - 3) || (p.x > mouse.x + 3 && q.x > mouse.x + 3) ||
        (p.y < mouse.y - 3 && q.y < mouse.y - 3) || (p.y > mouse.y + 3 && q.y > mouse.y + 3)) {
      continue;
    }
    const double vx = q.x - p.x, vy = q.y - p.y;
    const double wx = mouse.x - p.x, wy = mouse.y - p.y;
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
    const double d = std::hypot(mouse.x - nearest.x, mouse.y - nearest.y);
    if (d < 3 - half && d < best.score) {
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

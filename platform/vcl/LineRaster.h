#pragma once

// The pixels of a one-pixel-wide line, chosen the way the classic graphics
// device interface chooses them: one pixel per step along the major axis,
// the minor coordinate rounded to the nearest pixel of the ideal line
// (an exact half rounds back towards the start point), and the end point
// itself left out so that joined segments set each shared pixel once.
//
// The walk is cut to given bounds before it starts, so a line that reaches
// far outside the picture (the scope saturates coordinates at the 32-bit
// limits) costs only the pixels that can be seen. No Qt here.

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/vcl/Types.h"

namespace vcl {

// Inclusive pixel bounds.
struct PixelBounds {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
};

class LineWalk {
 public:
  LineWalk(TPoint from, TPoint to) {
    const std::int64_t dx = std::int64_t(to.x) - from.x;
    const std::int64_t dy = std::int64_t(to.y) - from.y;
    xMajor_ = std::llabs(dx) >= std::llabs(dy);
    major0_ = xMajor_ ? from.x : from.y;
    minor0_ = xMajor_ ? from.y : from.x;
    const std::int64_t dMajor = xMajor_ ? dx : dy;
    const std::int64_t dMinor = xMajor_ ? dy : dx;
    steps_ = std::llabs(dMajor);
    minorSpan_ = std::llabs(dMinor);
    majorSign_ = dMajor < 0 ? -1 : 1;
    minorSign_ = dMinor < 0 ? -1 : 1;
  }

  // Pixels the whole line has, end point excluded; 0 for a single point.
  std::int64_t Steps() const { return steps_; }

  // Calls pixel(x, y, step) for every pixel of the line inside bounds, in
  // order from the start point; step counts pixels from the start point.
  template <typename F>
  void ForEach(const PixelBounds& bounds, F&& pixel) const {
    std::int64_t first = 0, last = 0;
    if (!Cut(bounds, first, last)) return;
    // The offset is floor(num / den); num grows by 2 * minorSpan a step,
    // never more than den, so the offset rises by at most one: an error
    // term instead of a division per pixel.
    const std::int64_t den = 2 * steps_;
    const __int128 num0 = __int128(2) * first * minorSpan_ + steps_ - 1;
    std::int64_t offset = std::int64_t(num0 / den);
    std::int64_t rem = std::int64_t(num0 % den);
    for (std::int64_t i = first; i <= last; ++i) {
      const std::int64_t major = major0_ + majorSign_ * i;
      const std::int64_t minor = minor0_ + minorSign_ * offset;
      if (xMajor_) {
        pixel(int(major), int(minor), i);
      } else {
        pixel(int(minor), int(major), i);
      }
      rem += 2 * minorSpan_;
      if (rem >= den) {
        rem -= den;
        ++offset;
      }
    }
  }

  // The same pixels as straight runs along the major axis: calls
  // run(x, y, count, step) for each stretch of pixels that share the minor
  // coordinate, (x, y) its pixel nearest the start point, count pixels
  // long, going on in the line's direction. Costs one division per run, so
  // a horizontal or vertical line is a single call.
  template <typename F>
  void ForEachRun(const PixelBounds& bounds, F&& run) const {
    std::int64_t first = 0, last = 0;
    if (!Cut(bounds, first, last)) return;
    for (std::int64_t i = first; i <= last;) {
      const std::int64_t offset = MinorOffset(i);
      std::int64_t end = last + 1;
      if (minorSpan_ > 0) {
        // The first step whose offset is offset + 1: the smallest i with
        // 2 i minorSpan + steps - 1 >= (offset + 1) 2 steps.
        const __int128 target = (__int128(offset) + 1) * 2 * steps_ - (steps_ - 1);
        const __int128 next = (target + 2 * minorSpan_ - 1) / (2 * minorSpan_);
        if (next < end) end = std::int64_t(next);
      }
      end = std::max(end, i + 1);  // always onwards, whatever the arithmetic says
      const std::int64_t major = major0_ + majorSign_ * i;
      const std::int64_t minor = minor0_ + minorSign_ * offset;
      if (xMajor_) {
        run(int(major), int(minor), end - i, i);
      } else {
        run(int(minor), int(major), end - i, i);
      }
      i = end;
    }
  }

  // Whether the line runs along x (a run is horizontal) and which way.
  bool XMajor() const { return xMajor_; }
  int MajorSign() const { return majorSign_; }

 private:
  // The steps [first, last] whose pixels lie inside bounds; false when none.
  bool Cut(const PixelBounds& bounds, std::int64_t& first, std::int64_t& last) const {
    if (steps_ == 0) return false;
    const std::int64_t majorLo = xMajor_ ? bounds.left : bounds.top;
    const std::int64_t majorHi = xMajor_ ? bounds.right : bounds.bottom;
    const std::int64_t minorLo = xMajor_ ? bounds.top : bounds.left;
    const std::int64_t minorHi = xMajor_ ? bounds.bottom : bounds.right;

    first = majorSign_ > 0 ? majorLo - major0_ : major0_ - majorHi;
    last = majorSign_ > 0 ? majorHi - major0_ : major0_ - majorLo;
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, steps_ - 1);
    if (first > last) return false;

    // The minor offset grows with the step, so the steps whose pixel lies
    // inside the minor bounds form one range; find its ends by bisection.
    const std::int64_t offLo = minorSign_ > 0 ? minorLo - minor0_ : minor0_ - minorHi;
    const std::int64_t offHi = minorSign_ > 0 ? minorHi - minor0_ : minor0_ - minorLo;
    first = FirstStepWithOffsetAtLeast(first, last, offLo);
    last = FirstStepWithOffsetAtLeast(first, last, offHi + 1) - 1;
    return first <= last;
  }

  // round(i * minorSpan / steps), an exact half rounded down. The product
  // needs more than 64 bits for lines across the whole coordinate range.
  std::int64_t MinorOffset(std::int64_t i) const {
    const __int128 twice = __int128(2) * i * minorSpan_ + steps_ - 1;
    return std::int64_t(twice / (__int128(2) * steps_));
  }

  // The first step in [lo, hi] whose minor offset is >= target, or hi + 1.
  std::int64_t FirstStepWithOffsetAtLeast(std::int64_t lo, std::int64_t hi,
                                          std::int64_t target) const {
    std::int64_t end = hi + 1;
    while (lo < end) {
      const std::int64_t mid = lo + (end - lo) / 2;
      if (MinorOffset(mid) >= target) {
        end = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

  bool xMajor_ = true;
  std::int64_t major0_ = 0;
  std::int64_t minor0_ = 0;
  std::int64_t steps_ = 0;
  std::int64_t minorSpan_ = 0;
  int majorSign_ = 1;
  int minorSign_ = 1;
};

}  // namespace vcl

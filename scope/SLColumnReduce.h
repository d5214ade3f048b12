#pragma once

// Reducing a long run of samples to pixel columns: each column keeps the
// smallest and largest of the samples that fall into it, so a trace of a
// million samples costs a few hundred strokes and still shows every
// extreme. The scan over the samples is the part that costs; it runs with
// several independent accumulators so the processor can keep them all busy.
//
// NaN samples are skipped: a comparison with NaN is false, so it never
// replaces a minimum or a maximum.

#include <cstddef>
#include <limits>
#include <span>

struct TSLMinMax {
  // +inf and -inf (lo > hi) when there was nothing but NaN.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  bool Empty() const { return lo > hi; }
};

// The minimum and maximum of values, NaN skipped. The same as the plain
// loop `lo = v < lo ? v : lo; hi = v > hi ? v : hi;` for every input (a
// column holding both +0 and -0 may answer either zero, which compare equal).
TSLMinMax MinMaxOf(std::span<const double> values);

// Walks samples [first, last) column by column. columnOf(i) gives sample
// i's column and must not decrease with i; guessStart(c) guesses the first
// sample of column c (any value: it is only a starting point, settled by
// columnOf). visit(column, firstSample, endSample, minMax) is called for
// every column that has samples, left to right; minMax may be empty when
// the column holds nothing but NaN. A column at INT_MAX takes all the
// samples that are left.
template <typename Column, typename Guess, typename Visit>
void ReduceToColumns(std::span<const double> y, std::size_t first, std::size_t last,
                     Column&& columnOf, Guess&& guessStart, Visit&& visit) {
  // The first sample at or after `from` whose column is at least `column`.
  auto firstFrom = [&](int column, std::size_t from) {
    double guess = guessStart(column);
    if (!(guess == guess)) guess = static_cast<double>(from);  // NaN
    std::size_t i = from;
    if (guess >= static_cast<double>(last)) {
      i = last;
    } else if (guess > static_cast<double>(from)) {
      i = static_cast<std::size_t>(guess);
    }
    // A guess far off (a mapping the inverse does not follow exactly) is
    // settled by bisection rather than by walking sample by sample.
    if (i > from && columnOf(i - 1) >= column) {
      std::size_t lo = from, hi = i - 1;  // the answer lies in [lo, hi]
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (columnOf(mid) >= column) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      return lo;
    }
    if (i < last && columnOf(i) < column) {
      // Gallop forwards, then bisect the last stretch.
      std::size_t lo = i + 1, step = 1;
      std::size_t hi = lo;
      while (hi < last && columnOf(hi) < column) {
        lo = hi + 1;
        hi = step >= last - hi ? last : hi + step;
        step *= 2;
      }
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (columnOf(mid) >= column) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      return lo;
    }
    return i;
  };
  for (std::size_t from = first; from < last;) {
    const int column = columnOf(from);
    const std::size_t to =
        column == std::numeric_limits<int>::max() ? last : firstFrom(column + 1, from + 1);
    visit(column, from, to, MinMaxOf(y.subspan(from, to - from)));
    from = to;
  }
}

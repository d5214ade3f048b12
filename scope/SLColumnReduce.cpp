#include "scope/SLColumnReduce.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

TSLMinMax MinMaxOf(std::span<const double> values) {
  TSLMinMax r;
  const double* p = values.data();
  const std::size_t n = values.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // minpd(v, lo) is exactly `v < lo ? v : lo` per lane, NaN in v included,
  // so each lane follows the plain loop. Four pairs of accumulators keep
  // the comparisons independent; one pair would wait on its own result.
  if (n >= 8) {
    __m128d lo0 = _mm_set1_pd(r.lo), lo1 = lo0, lo2 = lo0, lo3 = lo0;
    __m128d hi0 = _mm_set1_pd(r.hi), hi1 = hi0, hi2 = hi0, hi3 = hi0;
    for (; i + 8 <= n; i += 8) {
      const __m128d a = _mm_loadu_pd(p + i);
      const __m128d b = _mm_loadu_pd(p + i + 2);
      const __m128d c = _mm_loadu_pd(p + i + 4);
      const __m128d d = _mm_loadu_pd(p + i + 6);
      lo0 = _mm_min_pd(a, lo0);
      lo1 = _mm_min_pd(b, lo1);
      lo2 = _mm_min_pd(c, lo2);
      lo3 = _mm_min_pd(d, lo3);
      hi0 = _mm_max_pd(a, hi0);
      hi1 = _mm_max_pd(b, hi1);
      hi2 = _mm_max_pd(c, hi2);
      hi3 = _mm_max_pd(d, hi3);
    }
    // The accumulators never hold NaN, so the order of combining is free.
    const __m128d lo = _mm_min_pd(_mm_min_pd(lo0, lo1), _mm_min_pd(lo2, lo3));
    const __m128d hi = _mm_max_pd(_mm_max_pd(hi0, hi1), _mm_max_pd(hi2, hi3));
    const __m128d loSwap = _mm_unpackhi_pd(lo, lo);
    const __m128d hiSwap = _mm_unpackhi_pd(hi, hi);
    r.lo = _mm_cvtsd_f64(_mm_min_sd(lo, loSwap));
    r.hi = _mm_cvtsd_f64(_mm_max_sd(hi, hiSwap));
  }
#else
  // Without SSE2: the same four independent chains in plain code.
  if (n >= 4) {
    double lo[4] = {r.lo, r.lo, r.lo, r.lo}, hi[4] = {r.hi, r.hi, r.hi, r.hi};
    for (; i + 4 <= n; i += 4) {
      for (int k = 0; k < 4; ++k) {
        const double v = p[i + k];
        lo[k] = v < lo[k] ? v : lo[k];
        hi[k] = v > hi[k] ? v : hi[k];
      }
    }
    for (int k = 0; k < 4; ++k) {
      r.lo = lo[k] < r.lo ? lo[k] : r.lo;
      r.hi = hi[k] > r.hi ? hi[k] : r.hi;
    }
  }
#endif
  for (; i < n; ++i) {
    const double v = p[i];
    r.lo = v < r.lo ? v : r.lo;
    r.hi = v > r.hi ? v : r.hi;
  }
  return r;
}

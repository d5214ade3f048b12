// The reduction of samples to pixel columns against plain reference loops:
// the minimum and maximum of a run, and the split of the samples into
// columns, on odd lengths, misaligned starts, NaN, infinities and columns
// that grow unevenly (as on a logarithmic axis).

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "scope/SLAxisMath.h"
#include "scope/SLColumnReduce.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The loop the renderer used before the reduction was vectorised.
TSLMinMax PlainMinMax(std::span<const double> values) {
  TSLMinMax r;
  for (double v : values) {
    r.lo = v < r.lo ? v : r.lo;
    r.hi = v > r.hi ? v : r.hi;
  }
  return r;
}

// Values of a kind, n of them, from a fixed seed.
std::vector<double> Fill(const std::string& kind, std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1000, 1000);
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = u(rng);
    if (kind == "random") {
      v[i] = x;
    } else if (kind == "nan sprinkled") {
      v[i] = rng() % 3 == 0 ? kNaN : x;
    } else if (kind == "all nan") {
      v[i] = kNaN;
    } else if (kind == "infinities") {
      const unsigned r = rng() % 8;
      v[i] = r == 0 ? kInf : r == 1 ? -kInf : r == 2 ? kNaN : x;
    } else if (kind == "rising") {
      v[i] = static_cast<double>(i);
    } else if (kind == "falling") {
      v[i] = -static_cast<double>(i);
    } else if (kind == "extreme at the end") {
      v[i] = i + 1 == n ? 1e300 : (i + 2 == n ? -1e300 : x);
    } else if (kind == "signed zeros") {
      v[i] = rng() % 2 ? 0.0 : -0.0;
    }
  }
  return v;
}

TEST(ColumnReduce, MinMaxMatchesThePlainLoop) {
  const char* kinds[] = {"random",  "nan sprinkled", "all nan",           "infinities",
                         "rising",  "falling",       "extreme at the end", "signed zeros"};
  // Lengths around the vector width and the unrolled step, and long ones.
  const std::size_t lengths[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 1000, 1001, 4099};
  for (const char* kind : kinds) {
    for (std::size_t n : lengths) {
      // A start one double in, so the loads are not 16-byte aligned.
      for (std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
        const std::vector<double> v = Fill(kind, n + offset, static_cast<unsigned>(n * 7 + offset));
        const std::span<const double> s = std::span(v).subspan(offset);
        const TSLMinMax want = PlainMinMax(s);
        const TSLMinMax got = MinMaxOf(s);
        SCOPED_TRACE(std::string(kind) + ", " + std::to_string(n) + " values, offset " +
                     std::to_string(offset));
        EXPECT_EQ(got.Empty(), want.Empty());
        EXPECT_EQ(got.lo, want.lo);
        EXPECT_EQ(got.hi, want.hi);
      }
    }
  }
}

struct Column {
  int column;
  std::size_t from, to;
  double lo, hi;
  bool operator==(const Column&) const = default;
};

// Every sample put in its column one by one, consecutive samples of one
// column joined.
template <typename ColumnOf>
std::vector<Column> BruteForceColumns(const std::vector<double>& y, std::size_t first,
                                      std::size_t last, ColumnOf columnOf) {
  std::vector<Column> out;
  for (std::size_t i = first; i < last; ++i) {
    const int c = columnOf(i);
    if (out.empty() || out.back().column != c) {
      out.push_back({c, i, i + 1, kInf, -kInf});
    }
    Column& col = out.back();
    col.to = i + 1;
    col.lo = y[i] < col.lo ? y[i] : col.lo;
    col.hi = y[i] > col.hi ? y[i] : col.hi;
  }
  return out;
}

TEST(ColumnReduce, ColumnsMatchSampleBySamplePlacement) {
  struct Case {
    const char* name;
    std::size_t n, first, last;
    // Column of sample i, and a guess at the first sample of column c.
    std::function<int(std::size_t)> columnOf;
    std::function<double(int)> guess;
  };
  const double n1 = 100003;  // odd, so no column splits evenly
  auto linear = [n1](std::size_t i) { return static_cast<int>(std::lround(i * 799.0 / (n1 - 1))); };
  auto linearGuess = [n1](int c) { return std::ceil((c - 0.5) * (n1 - 1) / 799.0); };
  // Even in log10(1 + i): single samples over many columns on the left,
  // thousands per column on the right.
  const double logSpan = std::log10(n1);
  auto logCol = [logSpan](std::size_t i) {
    return static_cast<int>(std::lround(LogScaleTransform(static_cast<double>(i)) * 799 / logSpan));
  };
  auto logGuess = [logSpan](int c) { return std::ceil(LogScaleInverse((c - 0.5) * logSpan / 799)); };
  const Case cases[] = {
      {"linear, exact guesses", 100003, 0, 100003, linear, linearGuess},
      {"linear, a window inside", 100003, 777, 99001, linear, linearGuess},
      {"linear, guesses always 0", 100003, 0, 100003, linear, [](int) { return 0.0; }},
      {"linear, guesses past the end", 100003, 0, 100003, linear, [](int) { return 1e18; }},
      {"linear, guesses NaN", 100003, 0, 100003, linear, [](int) { return kNaN; }},
      {"log, exact guesses", 100003, 0, 100003, logCol, logGuess},
      {"log, guesses from a linear map", 100003, 0, 100003, logCol, linearGuess},
      {"log, guesses always 0", 100003, 5, 100003, logCol, [](int) { return 0.0; }},
      {"right half at INT_MAX",
       1001, 0, 1001,
       [](std::size_t i) { return i < 500 ? static_cast<int>(i / 3) : INT_MAX; },
       [](int c) { return 3.0 * c; }},
      {"all in one column", 999, 0, 999, [](std::size_t) { return 7; }, [](int) { return 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> y = Fill("nan sprinkled", c.n, 3);
    for (std::size_t i = 40000; i < 40200 && i < y.size(); ++i) y[i] = kNaN;  // NaN-only columns
    std::vector<Column> got;
    ReduceToColumns(y, c.first, c.last, c.columnOf, c.guess,
                    [&](int column, std::size_t from, std::size_t to, const TSLMinMax& mm) {
                      got.push_back({column, from, to, mm.lo, mm.hi});
                    });
    EXPECT_EQ(got, BruteForceColumns(y, c.first, c.last, c.columnOf));
  }
}

}  // namespace

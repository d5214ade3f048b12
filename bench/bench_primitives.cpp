// Throughput of the vector and image primitives, each measured beside a plain
// scalar loop that does the same work and beside a std::memcpy that produces
// the same number of output bytes (the memory-bandwidth reference).
//
// Every primitive is called through its entry (ipp::NAME), as the program
// does. Nothing binds the optional optimised library here, so the entries
// hold our own routines.
//
// Names: <routine>[/<variant>]/<ours|plain|scalar|memcpy>/<elements>. Items
// are elements (pixels for alpha composition); bytes are those read plus
// those written. "scalar" rows, where a routine has one, run a loop from a
// file compiled without the vectoriser. The 16-bit arithmetic, the width
// conversions and the synthesis also run at 1M elements, beyond the caches.
//
// After the runs a summary prints every row as ratios: the plain loop's and
// the scalar loop's time over ours, and our bandwidth as a share of memcpy's
// (CPU time, so that other load on the machine skews them less).
//
// In-place routines run again and again on the same buffer, so their inputs
// are chosen to keep the data spread out where the operation allows it:
// signed constants alternate in sign from call to call; signed products and
// quotients use -1 (-2 to multiply with scale factor 1); unsigned ones
// multiply by 2 with scale factor 1 and divide by 1; the element-wise forms
// alternate a source with its negation (a source of +-1 to multiply and
// divide); the clipping threshold sends clipped values beyond the other
// level. The rest (unsigned add, subtract and multiply with scale factor 0,
// add and subtract with scale factor 1, division with scale factor 1, the
// upper threshold) settle into a steady state: saturated, zero or a short
// cycle. Ours and the plain loop always see the same data, so their
// comparison stays fair; but a buffer that repeats from call to call lets the
// branch predictor learn its pattern at 1024 elements, which it cannot at
// 65536, so branchy code looks better at the small size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <cstdio>
#include <map>

#include "bench/bench_primitives_scalar.h"
#include "dataflow/IppPrimitives.h"

namespace {

using ipp::Ipp16s;
using ipp::Ipp32f;
using ipp::Ipp32s;
using ipp::Ipp64f;
using ipp::Ipp64fc;
using ipp::Ipp8u;
using ipp::IppiSize;
using std::int64_t;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

// --- Buffers ----------------------------------------------------------------

// 64-byte aligned storage, so that runs do not differ by where the heap
// happened to place a buffer.
template <class T>
struct AlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlign{64};
  AlignedAllocator() = default;
  template <class U>
  AlignedAllocator(const AlignedAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlign); }
  template <class U>
  bool operator==(const AlignedAllocator<U>&) const {
    return true;
  }
};

template <class T>
using Buffer = std::vector<T, AlignedAllocator<T>>;

// Deterministic uniform contents in [lo, hi].
template <class T>
Buffer<T> Uniform(int n, double lo, double hi, unsigned seed = 12345) {
  std::mt19937_64 rng(seed);
  Buffer<T> b(static_cast<std::size_t>(n));
  if constexpr (std::is_integral_v<T>) {
    std::uniform_int_distribution<long long> d(std::llround(lo), std::llround(hi));
    for (T& x : b) x = static_cast<T>(d(rng));
  } else {
    std::uniform_real_distribution<double> d(lo, hi);
    for (T& x : b) x = static_cast<T>(d(rng));
  }
  return b;
}

template <class T>
Buffer<T> FullRange(int n, unsigned seed = 12345) {
  return Uniform<T>(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), seed);
}

// Random +1 and -1: divisors and factors that keep an in-place buffer alive.
Buffer<Ipp16s> Signs(int n) {
  Buffer<Ipp16s> b = Uniform<Ipp16s>(n, 0, 1);
  for (Ipp16s& x : b) x = static_cast<Ipp16s>(x != 0 ? 1 : -1);
  return b;
}

// One contiguous image row of n elements.
IppiSize Row(int n) { return {n, 1}; }
template <class T>
int RowStep(int n) {
  return n * static_cast<int>(sizeof(T));
}

// --- Registration -------------------------------------------------------------

constexpr int kSmall = 1024;
constexpr int kLarge = 65536;
constexpr int kHuge = 1 << 20;

// Bytes per item that a routine reads and writes.
struct Traffic {
  int read;
  int written;
  int Total() const { return read + written; }
  // The memcpy reference produces as many bytes as the routine writes (or
  // reads, for a reduction).
  int CopyBytes() const { return written > 0 ? written : read; }
};

// The output of one call, as bytes: the runner keeps it alive and compares
// the two contenders' outputs.
template <class T>
std::span<const std::byte> Out(const Buffer<T>& b) {
  return std::as_bytes(std::span(b.data(), b.size()));
}
template <class T>
std::span<const std::byte> Out(const T& value) {
  return std::as_bytes(std::span(&value, 1));
}

// The routine under test and the plain loop doing the same work; each call
// returns its output.
template <class Ours, class Plain>
struct Contenders {
  Ours ours;
  Plain plain;
};
template <class Ours, class Plain>
Contenders(Ours, Plain) -> Contenders<Ours, Plain>;

void Report(benchmark::State& state, double bytesPerItem) {
  const int64_t items = state.iterations() * state.range(0);
  state.SetItemsProcessed(items);
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(items) * bytesPerItem));
}

// The fraction of output bytes on which one call of each contender agrees,
// both starting from the same state. Below 1 only where the plain loop
// reaches the same values another way and may differ in the last unit: the
// tone (one cosine a sample instead of a recurrence) and the triangle (an
// accumulated phase instead of accumulated values).
template <class C>
double Agreement(const C& contenders) {
  C first = contenders;
  C second = contenders;
  const auto ours = first.ours();
  const auto plain = second.plain();
  std::size_t same = 0;
  for (std::size_t i = 0; i < std::min(ours.size(), plain.size()); ++i)
    same += ours[i] == plain[i] ? 1 : 0;
  return static_cast<double>(same) / static_cast<double>(std::max(ours.size(), plain.size()));
}

template <class Make>
void RunOurs(benchmark::State& state, Make make, Traffic traffic) {
  auto c = make(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.ours().data());
    benchmark::ClobberMemory();
  }
  Report(state, traffic.Total());
}

template <class Make>
void RunPlain(benchmark::State& state, Make make, Traffic traffic) {
  auto c = make(static_cast<int>(state.range(0)));
  state.counters["match"] = Agreement(c);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.plain().data());
    benchmark::ClobberMemory();
  }
  Report(state, traffic.Total());
}

void RunMemcpy(benchmark::State& state, Traffic traffic) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * traffic.CopyBytes();
  const Buffer<Ipp8u> src = Uniform<Ipp8u>(static_cast<int>(bytes), 0, 255);
  Buffer<Ipp8u> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  Report(state, 2.0 * traffic.CopyBytes());
}

// Each routine's traffic, for the summary.
std::map<std::string, Traffic>& TrafficOf() {
  static std::map<std::string, Traffic> traffic;
  return traffic;
}

// The routines that also run at kHuge elements.
bool Huge(const std::string& name) {
  for (const char* prefix : {"ippsTone", "ippsTriangle", "ippsVectorRamp", "ippsAdd_16s_I",
                             "ippsAddC_16s", "ippsSubC_16s", "ippsMulC_16s", "ippiAdd_16s",
                             "ippiSub_16s", "ippiMul_16s", "ippiAddC_16s", "ippiSubC_16s",
                             "ippiMulC_16s", "ippiScale_"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

benchmark::internal::Benchmark* Sizes(benchmark::internal::Benchmark* b, const std::string& name) {
  b->Arg(kSmall)->Arg(kLarge);
  if (Huge(name)) b->Arg(kHuge);
  return b;
}

// Registers <name>/ours, <name>/plain and <name>/memcpy for every block size.
// make(n) builds fresh Contenders with their own buffers for n items.
template <class Make>
void Register(const std::string& name, Traffic traffic, Make make) {
  TrafficOf()[name] = traffic;
  Sizes(benchmark::RegisterBenchmark((name + "/ours").c_str(), RunOurs<Make>, make, traffic), name);
  Sizes(benchmark::RegisterBenchmark((name + "/plain").c_str(), RunPlain<Make>, make, traffic),
        name);
  Sizes(benchmark::RegisterBenchmark((name + "/memcpy").c_str(), RunMemcpy, traffic), name);
}

// Registers <name>/scalar: makeScalar(n) returns a callable that runs the
// unvectorised loop on its own buffers, set up as the contenders' are.
template <class MakeScalar>
void RegisterScalar(const std::string& name, Traffic traffic, MakeScalar makeScalar) {
  Sizes(benchmark::RegisterBenchmark(
            (name + "/scalar").c_str(),
            [makeScalar, traffic](benchmark::State& state) {
              auto run = makeScalar(static_cast<int>(state.range(0)));
              for (auto _ : state) {
                benchmark::DoNotOptimize(run().data());
                benchmark::ClobberMemory();
              }
              Report(state, traffic.Total());
            }),
        name);
}

// --- Plain arithmetic helpers ---------------------------------------------------

template <class T>
T Saturate(int64_t r) {
  return static_cast<T>(
      std::clamp<int64_t>(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// r * 2^-Sf rounded half to even.
template <int Sf>
int64_t ScaleRoundEven(int64_t r) {
  if constexpr (Sf == 0) {
    return r;
  } else {
    const int64_t q = r >> Sf;  // floor
    const int64_t rem = r - q * (int64_t{1} << Sf);
    constexpr int64_t kHalf = int64_t{1} << (Sf - 1);
    return q + ((rem > kHalf || (rem == kHalf && (q & 1) != 0)) ? 1 : 0);
  }
}

// x / d rounded half to even; d != 0.
int64_t DivRoundEven(int64_t x, int64_t d) {
  int64_t q = x / d;
  const int64_t r = x % d;
  const int64_t twice = 2 * (r < 0 ? -r : r);
  const int64_t ad = d < 0 ? -d : d;
  if (twice > ad || (twice == ad && (q & 1) != 0)) q += ((x < 0) == (d < 0)) ? 1 : -1;
  return q;
}

// Exact operation, scaled by 2^-Sf and rounded; the caller saturates.
template <int Sf>
struct AddOp {
  int64_t operator()(int64_t x, int64_t v) const { return ScaleRoundEven<Sf>(x + v); }
};
template <int Sf>
struct SubOp {
  int64_t operator()(int64_t x, int64_t v) const { return ScaleRoundEven<Sf>(x - v); }
};
template <int Sf>
struct MulOp {
  int64_t operator()(int64_t x, int64_t v) const { return ScaleRoundEven<Sf>(x * v); }
};
template <int Sf>
struct DivOp {
  int64_t operator()(int64_t x, int64_t v) const {
    if (v == 0) {
      if (x == 0) return 0;
      return x > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return DivRoundEven(x, v * (int64_t{1} << Sf));
  }
};

// Round half to even in the default rounding mode, for |x| < 2^51.
double RoundEven(double x) {
  constexpr double kMagic = 6755399441055744.0;  // 1.5 * 2^52
  return (x + kMagic) - kMagic;
}

// --- Registration shapes ----------------------------------------------------------

// dst[i] := value.
template <class T, class Call>
void Fill(const std::string& name, Call call, T value) {
  Register(name, Traffic{0, sizeof(T)}, [=](int n) {
    Buffer<T> dst = FullRange<T>(n);
    return Contenders{[=]() mutable {
                        call(dst.data(), n);
                        return Out(dst);
                      },
                      [=]() mutable {
                        for (T& x : dst) x = value;
                        return Out(dst);
                      }};
  });
}

// dst[i] := ref(src[i]), src made by gen(n); scalar, if given, is the
// unvectorised loop.
template <class S, class D, class Gen, class Call, class Ref>
void Transform(const std::string& name, Gen gen, Call call, Ref ref,
               void (*scalar)(const S*, D*, int) = nullptr) {
  if (scalar != nullptr) {
    RegisterScalar(name, Traffic{sizeof(S), sizeof(D)}, [=](int n) {
      const Buffer<S> src = gen(n);
      Buffer<D> dst(static_cast<std::size_t>(n));
      return [=]() mutable {
        scalar(src.data(), dst.data(), n);
        return Out(dst);
      };
    });
  }
  Register(name, Traffic{sizeof(S), sizeof(D)}, [=](int n) {
    const Buffer<S> src = gen(n);
    Buffer<D> dst(static_cast<std::size_t>(n));
    return Contenders{[=]() mutable {
                        call(src.data(), dst.data(), n);
                        return Out(dst);
                      },
                      [=]() mutable {
                        for (int i = 0; i < n; ++i) dst[i] = ref(src[i]);
                        return Out(dst);
                      }};
  });
}

// x := ref(x) in place, the buffer made by gen(n).
template <class T, class Gen, class Call, class Ref>
void InPlace(const std::string& name, Gen gen, Call call, Ref ref) {
  Register(name, Traffic{sizeof(T), sizeof(T)}, [=](int n) {
    Buffer<T> data = gen(n);
    return Contenders{[=]() mutable {
                        call(data.data(), n);
                        return Out(data);
                      },
                      [=]() mutable {
                        for (T& x : data) x = ref(x);
                        return Out(data);
                      }};
  });
}

// x := saturate(op(x, v)) in place; v alternates between v0 and v1.
template <class T, class Call, class Op>
void InPlaceConstant(const std::string& name, Call call, T v0, T v1, Op op,
                     void (*scalar)(T, T*, int) = nullptr) {
  if (scalar != nullptr) {
    RegisterScalar(name, Traffic{sizeof(T), sizeof(T)}, [=](int n) {
      Buffer<T> data = FullRange<T>(n);
      return [=, odd = false]() mutable {
        odd = !odd;
        scalar(odd ? v1 : v0, data.data(), n);
        return Out(data);
      };
    });
  }
  Register(name, Traffic{sizeof(T), sizeof(T)}, [=](int n) {
    Buffer<T> data = FullRange<T>(n);
    return Contenders{[=, odd = false]() mutable {
                        odd = !odd;
                        call(odd ? v1 : v0, data.data(), n);
                        return Out(data);
                      },
                      [=, odd = false]() mutable {
                        odd = !odd;
                        const int64_t v = odd ? v1 : v0;
                        for (T& x : data) x = Saturate<T>(op(x, v));
                        return Out(data);
                      }};
  });
}

// x := saturate(op(x, s)) in place, s the matching element of a source that
// alternates between gen(n) and its negation.
template <class T, class Gen, class Call, class Op>
void InPlaceElementwise(const std::string& name, Gen gen, Call call, Op op,
                        void (*scalar)(const T*, T*, int) = nullptr) {
  const auto sources = [gen](int n) {
    const Buffer<T> src = gen(n);
    Buffer<T> neg(src.size());
    std::transform(src.begin(), src.end(), neg.begin(),
                   [](T s) { return Saturate<T>(-int64_t{s}); });
    return std::pair{src, neg};
  };
  if (scalar != nullptr) {
    RegisterScalar(name, Traffic{2 * sizeof(T), sizeof(T)}, [=](int n) {
      const auto [src, neg] = sources(n);
      Buffer<T> data = FullRange<T>(n, 999);
      return [=, odd = false]() mutable {
        odd = !odd;
        scalar((odd ? neg : src).data(), data.data(), n);
        return Out(data);
      };
    });
  }
  Register(name, Traffic{2 * sizeof(T), sizeof(T)}, [=](int n) {
    const auto [src, neg] = sources(n);
    Buffer<T> data = FullRange<T>(n, 999);
    return Contenders{[=, odd = false]() mutable {
                        odd = !odd;
                        call((odd ? neg : src).data(), data.data(), n);
                        return Out(data);
                      },
                      [=, odd = false]() mutable {
                        odd = !odd;
                        const T* s = (odd ? neg : src).data();
                        for (int i = 0; i < n; ++i) data[i] = Saturate<T>(op(data[i], s[i]));
                        return Out(data);
                      }};
  });
}

// --- Routines with their own shape ------------------------------------------------

void RegisterSignalGeneration() {
  // dst[n] = trunc(magn * cos(phase + 2 pi f n)); the plain loop takes one
  // cosine per sample.
  Register("ippsTone_Direct_16s", Traffic{0, 2}, [](int n) {
    constexpr Ipp16s kMagn = 12000;
    constexpr Ipp32f kFreq = 0.0123f;
    Buffer<Ipp16s> dst(static_cast<std::size_t>(n));
    return Contenders{[=, phase = 0.5f]() mutable {
                        ipp::ippsTone_Direct_16s(dst.data(), n, kMagn, kFreq, &phase,
                                                 ipp::ippAlgHintNone);
                        return Out(dst);
                      },
                      [=, phase = 0.5]() mutable {
                        const double w = kTwoPi * kFreq;
                        for (int i = 0; i < n; ++i)
                          dst[i] = static_cast<Ipp16s>(kMagn * std::cos(phase + w * i));
                        phase += w * n;
                        phase -= std::floor(phase / kTwoPi) * kTwoPi;
                        return Out(dst);
                      }};
  });

  // The plain loop evaluates the piecewise-linear period at an accumulated
  // phase.
  Register("ippsTriangle_Direct_16s", Traffic{0, 2}, [](int n) {
    constexpr Ipp16s kMagn = 12000;
    constexpr Ipp32f kFreq = 0.0123f;
    constexpr Ipp32f kAsym = 0.5f;
    Buffer<Ipp16s> dst(static_cast<std::size_t>(n));
    return Contenders{[=, phase = 0.5f]() mutable {
                        ipp::ippsTriangle_Direct_16s(dst.data(), n, kMagn, kFreq, kAsym, &phase);
                        return Out(dst);
                      },
                      [=, phase = 0.5]() mutable {
                        const double w = kTwoPi * kFreq;
                        const double t = kPi + kAsym;
                        const double f = kPi - kAsym;
                        for (int i = 0; i < n; ++i) {
                          const double v = phase < t ? kMagn * (1.0 - 2.0 * phase / t)
                                                     : kMagn * (2.0 * (phase - t) / f - 1.0);
                          dst[i] = static_cast<Ipp16s>(v);
                          phase += w;
                          if (phase >= kTwoPi) phase -= kTwoPi;
                        }
                        return Out(dst);
                      }};
  });

  Register("ippsVectorRamp_16s", Traffic{0, 2}, [](int n) {
    constexpr Ipp32f kOffset = -1000.0f;
    constexpr Ipp32f kSlope = 0.37f;
    Buffer<Ipp16s> dst(static_cast<std::size_t>(n));
    return Contenders{[=]() mutable {
                        ipp::ippsVectorRamp_16s(dst.data(), n, kOffset, kSlope);
                        return Out(dst);
                      },
                      [=]() mutable {
                        for (int i = 0; i < n; ++i) {
                          const double h = double{kOffset} + i * double{kSlope};
                          const double r = std::trunc(h > 0 ? h + 0.5 : h - 0.5);
                          dst[i] = static_cast<Ipp16s>(std::clamp(r, -32768.0, 32767.0));
                        }
                        return Out(dst);
                      }};
  });

  // Saturating add; the source alternates with its negation so the sums do
  // not all end at the limits.
  InPlaceElementwise<Ipp16s>(
      "ippsAdd_16s_I", [](int n) { return Uniform<Ipp16s>(n, -12000, 12000); },
      [](const Ipp16s* s, Ipp16s* d, int n) { return ipp::ippsAdd_16s_I(s, d, n); },
      [](int64_t x, int64_t s) { return std::clamp<int64_t>(x + s, -32768, 32767); },
      bench_scalar::AddSat16);

  // Clipped values land beyond the other level, so every call clips a
  // random half of the buffer again.
  InPlace<Ipp16s>(
      "ippsThreshold_LTValGTVal_16s_I", [](int n) { return FullRange<Ipp16s>(n); },
      [](Ipp16s* p, int n) {
        return ipp::ippsThreshold_LTValGTVal_16s_I(p, n, -1000, 20000, 1000, -20000);
      },
      [](Ipp16s x) -> Ipp16s {
        if (x < -1000) return 20000;
        if (x > 1000) return -20000;
        return x;
      });
}

#define SIGNAL_ZERO(ROUTINE, T) \
  Fill<T>(#ROUTINE, [](T* p, int n) { return ipp::ROUTINE(p, n); }, T{0})
#define SIGNAL_SET(ROUTINE, T, V) \
  Fill<T>(#ROUTINE, [](T* p, int n) { return ipp::ROUTINE(V, p, n); }, T{V})
#define IMAGE_SET(ROUTINE, T, V) \
  Fill<T>(#ROUTINE, [](T* p, int n) { return ipp::ROUTINE(V, p, RowStep<T>(n), Row(n)); }, T{V})
#define IMAGE_COPY(ROUTINE, T)                                           \
  Transform<T, T>(                                                       \
      #ROUTINE, [](int n) { return FullRange<T>(n); },                   \
      [](const T* s, T* d, int n) {                                      \
        return ipp::ROUTINE(s, RowStep<T>(n), d, RowStep<T>(n), Row(n)); \
      },                                                                 \
      [](T x) { return x; })

void RegisterCopySetZero() {
  SIGNAL_ZERO(ippsZero_8u, Ipp8u);
  SIGNAL_ZERO(ippsZero_16s, Ipp16s);
  SIGNAL_ZERO(ippsZero_32s, Ipp32s);
  SIGNAL_SET(ippsSet_8u, Ipp8u, 0x5a);
  SIGNAL_SET(ippsSet_16s, Ipp16s, -1234);
  SIGNAL_SET(ippsSet_32s, Ipp32s, 123456789);

  Transform<Ipp64f, Ipp64f>(
      "ippsCopy_64f", [](int n) { return Uniform<Ipp64f>(n, -1.0, 1.0); },
      [](const Ipp64f* s, Ipp64f* d, int n) { return ipp::ippsCopy_64f(s, d, n); },
      [](Ipp64f x) { return x; });

  // Overlapping move: the block slides down by an eighth of its length, as
  // when a history buffer scrolls.
  Register("ippsMove_64f/overlap", Traffic{8, 8}, [](int n) {
    const int shift = n / 8;
    Buffer<Ipp64f> data = Uniform<Ipp64f>(n + shift, -1.0, 1.0);
    return Contenders{[=]() mutable {
                        ipp::ippsMove_64f(data.data() + shift, data.data(), n);
                        return Out(data);
                      },
                      [=]() mutable {
                        Ipp64f* d = data.data();
                        const Ipp64f* s = d + shift;
                        for (int i = 0; i < n; ++i) d[i] = s[i];
                        return Out(data);
                      }};
  });

  const auto complexData = [](int n) {
    const Buffer<Ipp64f> parts = Uniform<Ipp64f>(2 * n, -1.0, 1.0);
    Buffer<Ipp64fc> c(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) c[i] = {parts[2 * i], parts[2 * i + 1]};
    return c;
  };
  Transform<Ipp64fc, Ipp64f>(
      "ippsReal_64fc", complexData,
      [](const Ipp64fc* s, Ipp64f* d, int n) { return ipp::ippsReal_64fc(s, d, n); },
      [](const Ipp64fc& c) { return c.re; });
  Transform<Ipp64fc, Ipp64f>(
      "ippsImag_64fc", complexData,
      [](const Ipp64fc* s, Ipp64f* d, int n) { return ipp::ippsImag_64fc(s, d, n); },
      [](const Ipp64fc& c) { return c.im; });

  IMAGE_COPY(ippiCopy_8u_C1R, Ipp8u);
  IMAGE_COPY(ippiCopy_16s_C1R, Ipp16s);
  IMAGE_COPY(ippiCopy_32s_C1R, Ipp32s);
  IMAGE_SET(ippiSet_8u_C1R, Ipp8u, 0x5a);
  IMAGE_SET(ippiSet_16s_C1R, Ipp16s, -1234);
  IMAGE_SET(ippiSet_32s_C1R, Ipp32s, 123456789);

  // One channel of interleaved stereo 16-bit audio: a column one element
  // wide, the source contiguous (step 2), the destination a frame apart
  // (step 4).
  Register("ippiCopy_16s_C1R/stereoColumn", Traffic{2, 2}, [](int n) {
    const Buffer<Ipp16s> src = FullRange<Ipp16s>(n);
    Buffer<Ipp16s> frames = FullRange<Ipp16s>(2 * n, 777);
    return Contenders{[=]() mutable {
                        ipp::ippiCopy_16s_C1R(src.data(), 2, frames.data(), 4, IppiSize{1, n});
                        return Out(frames);
                      },
                      [=]() mutable {
                        for (int i = 0; i < n; ++i) frames[2 * i] = src[i];
                        return Out(frames);
                      }};
  });
  Register("ippiSet_16s_C1R/stereoColumn", Traffic{0, 2}, [](int n) {
    constexpr Ipp16s kValue = -1234;
    Buffer<Ipp16s> frames = FullRange<Ipp16s>(2 * n);
    return Contenders{[=]() mutable {
                        ipp::ippiSet_16s_C1R(kValue, frames.data(), 4, IppiSize{1, n});
                        return Out(frames);
                      },
                      [=]() mutable {
                        for (int i = 0; i < n; ++i) frames[2 * i] = kValue;
                        return Out(frames);
                      }};
  });
}

// The unvectorised loops of the 16-bit operations; division has none.
template <template <int> class OpT>
constexpr int kScalarOp = -1;
template <>
constexpr int kScalarOp<AddOp> = static_cast<int>(bench_scalar::Op::Add);
template <>
constexpr int kScalarOp<SubOp> = static_cast<int>(bench_scalar::Op::Sub);
template <>
constexpr int kScalarOp<MulOp> = static_cast<int>(bench_scalar::Op::Mul);

template <template <int> class OpT, int Sf>
void ScalarConstantLoop(Ipp16s v, Ipp16s* d, int n) {
  bench_scalar::Constant16(static_cast<bench_scalar::Op>(kScalarOp<OpT>), Sf, v, d, n);
}
template <template <int> class OpT, int Sf>
void ScalarElementwiseLoop(const Ipp16s* s, Ipp16s* d, int n) {
  bench_scalar::Elementwise16(static_cast<bench_scalar::Op>(kScalarOp<OpT>), Sf, s, d, n);
}

template <class T, template <int> class OpT, int Sf>
constexpr auto ScalarConstant() -> void (*)(T, T*, int) {
  if constexpr (std::is_same_v<T, Ipp16s> && kScalarOp<OpT> >= 0)
    return ScalarConstantLoop<OpT, Sf>;
  else
    return nullptr;
}
template <template <int> class OpT, int Sf>
constexpr auto ScalarElementwise() -> void (*)(const Ipp16s*, Ipp16s*, int) {
  if constexpr (kScalarOp<OpT> >= 0)
    return ScalarElementwiseLoop<OpT, Sf>;
  else
    return nullptr;
}

#define SIGNAL_CONSTANT(ROUTINE, T, SF, OP, V0, V1)                                          \
  InPlaceConstant<T>(                                                                        \
      #ROUTINE "/sf" #SF, [](T v, T* p, int n) { return ipp::ROUTINE(v, p, n, SF); }, T(V0), \
      T(V1), OP<SF>{}, ScalarConstant<T, OP, SF>())
#define IMAGE_CONSTANT(ROUTINE, T, SF, OP, V0, V1)                                           \
  InPlaceConstant<T>(                                                                        \
      #ROUTINE "/sf" #SF,                                                                    \
      [](T v, T* p, int n) { return ipp::ROUTINE(v, p, RowStep<T>(n), Row(n), SF); }, T(V0), \
      T(V1), OP<SF>{}, ScalarConstant<T, OP, SF>())
#define IMAGE_ELEMENTWISE(ROUTINE, SF, OP, GEN)                                        \
  InPlaceElementwise<Ipp16s>(                                                          \
      #ROUTINE "/sf" #SF, GEN,                                                         \
      [](const Ipp16s* s, Ipp16s* d, int n) {                                          \
        return ipp::ROUTINE(s, RowStep<Ipp16s>(n), d, RowStep<Ipp16s>(n), Row(n), SF); \
      },                                                                               \
      OP<SF>{}, ScalarElementwise<OP, SF>())

void RegisterScaledIntegerArithmetic() {
  // Signal forms, scale factors 0 and 1.
  SIGNAL_CONSTANT(ippsAddC_8u_ISfs, Ipp8u, 0, AddOp, 37, 37);
  SIGNAL_CONSTANT(ippsAddC_8u_ISfs, Ipp8u, 1, AddOp, 37, 37);
  SIGNAL_CONSTANT(ippsAddC_16s_ISfs, Ipp16s, 0, AddOp, 1000, -1000);
  SIGNAL_CONSTANT(ippsAddC_16s_ISfs, Ipp16s, 1, AddOp, 1000, -1000);
  SIGNAL_CONSTANT(ippsAddC_32s_ISfs, Ipp32s, 0, AddOp, 1 << 20, -(1 << 20));
  SIGNAL_CONSTANT(ippsAddC_32s_ISfs, Ipp32s, 1, AddOp, 1 << 20, -(1 << 20));
  SIGNAL_CONSTANT(ippsSubC_8u_ISfs, Ipp8u, 0, SubOp, 37, 37);
  SIGNAL_CONSTANT(ippsSubC_8u_ISfs, Ipp8u, 1, SubOp, 37, 37);
  SIGNAL_CONSTANT(ippsSubC_16s_ISfs, Ipp16s, 0, SubOp, 1000, -1000);
  SIGNAL_CONSTANT(ippsSubC_16s_ISfs, Ipp16s, 1, SubOp, 1000, -1000);
  SIGNAL_CONSTANT(ippsSubC_32s_ISfs, Ipp32s, 0, SubOp, 1 << 20, -(1 << 20));
  SIGNAL_CONSTANT(ippsSubC_32s_ISfs, Ipp32s, 1, SubOp, 1 << 20, -(1 << 20));
  SIGNAL_CONSTANT(ippsMulC_8u_ISfs, Ipp8u, 0, MulOp, 3, 3);
  SIGNAL_CONSTANT(ippsMulC_8u_ISfs, Ipp8u, 1, MulOp, 2, 2);
  SIGNAL_CONSTANT(ippsMulC_16s_ISfs, Ipp16s, 0, MulOp, -1, -1);
  SIGNAL_CONSTANT(ippsMulC_16s_ISfs, Ipp16s, 1, MulOp, -2, -2);
  SIGNAL_CONSTANT(ippsMulC_32s_ISfs, Ipp32s, 0, MulOp, -1, -1);
  SIGNAL_CONSTANT(ippsMulC_32s_ISfs, Ipp32s, 1, MulOp, -2, -2);
  SIGNAL_CONSTANT(ippsDivC_16s_ISfs, Ipp16s, 0, DivOp, -1, -1);
  SIGNAL_CONSTANT(ippsDivC_16s_ISfs, Ipp16s, 1, DivOp, -1, -1);

  // Image forms over one row, scale factor 0.
  const auto mixSource = [](int n) { return Uniform<Ipp16s>(n, -12000, 12000); };
  IMAGE_ELEMENTWISE(ippiAdd_16s_C1IRSfs, 0, AddOp, mixSource);
  IMAGE_ELEMENTWISE(ippiSub_16s_C1IRSfs, 0, SubOp, mixSource);
  IMAGE_ELEMENTWISE(ippiMul_16s_C1IRSfs, 0, MulOp, Signs);
  IMAGE_ELEMENTWISE(ippiDiv_16s_C1IRSfs, 0, DivOp, Signs);

  IMAGE_CONSTANT(ippiAddC_8u_C1IRSfs, Ipp8u, 0, AddOp, 37, 37);
  IMAGE_CONSTANT(ippiAddC_16s_C1IRSfs, Ipp16s, 0, AddOp, 1000, -1000);
  IMAGE_CONSTANT(ippiSubC_8u_C1IRSfs, Ipp8u, 0, SubOp, 37, 37);
  IMAGE_CONSTANT(ippiSubC_16s_C1IRSfs, Ipp16s, 0, SubOp, 1000, -1000);
  IMAGE_CONSTANT(ippiMulC_8u_C1IRSfs, Ipp8u, 0, MulOp, 3, 3);
  IMAGE_CONSTANT(ippiMulC_16s_C1IRSfs, Ipp16s, 0, MulOp, -1, -1);
  IMAGE_CONSTANT(ippiDivC_8u_C1IRSfs, Ipp8u, 0, DivOp, 1, 1);
  IMAGE_CONSTANT(ippiDivC_16s_C1IRSfs, Ipp16s, 0, DivOp, -1, -1);
}

#define IMAGE_SCALE(ROUTINE, S, D, SCALAR, REF, ...)           \
  Transform<S, D>(                                              \
      #ROUTINE, [](int n) { return FullRange<S>(n); },          \
      [](const S* s, D* d, int n) {                             \
        return ipp::ROUTINE(s, RowStep<S>(n), d, RowStep<D>(n), \
                            Row(n) __VA_OPT__(, ) __VA_ARGS__); \
      },                                                        \
      REF, SCALAR)

void RegisterSampleWidthConversions() {
  IMAGE_SCALE(ippiScale_8u16s_C1R, Ipp8u, Ipp16s, bench_scalar::U8ToS16,
              [](Ipp8u v) { return static_cast<Ipp16s>(v * 257 - 32768); });
  IMAGE_SCALE(ippiScale_8u32s_C1R, Ipp8u, Ipp32s, bench_scalar::U8ToS32,
              [](Ipp8u v) { return static_cast<Ipp32s>(v * int64_t{16843009} - 2147483648LL); });
  IMAGE_SCALE(
      ippiScale_16s8u_C1R, Ipp16s, Ipp8u, bench_scalar::S16ToU8Fast,
      [](Ipp16s v) { return static_cast<Ipp8u>(((v - (v >> 8)) >> 8) + 128); },
      ipp::ippAlgHintFast);
  IMAGE_SCALE(
      ippiScale_32s8u_C1R, Ipp32s, Ipp8u, bench_scalar::S32ToU8Fast,
      [](Ipp32s v) { return static_cast<Ipp8u>(((v - (v >> 8)) >> 24) + 128); },
      ipp::ippAlgHintFast);
}

void RegisterRealValued() {
  const auto doubles = [](int n) { return Uniform<Ipp64f>(n, -1.0e6, 1.0e6); };

  Transform<Ipp32s, Ipp64f>(
      "ippsConvert_32s64f", [](int n) { return FullRange<Ipp32s>(n); },
      [](const Ipp32s* s, Ipp64f* d, int n) { return ipp::ippsConvert_32s64f(s, d, n); },
      [](Ipp32s x) { return static_cast<Ipp64f>(x); });
  Transform<Ipp64f, Ipp64f>(
      "ippsMulC_64f", doubles,
      [](const Ipp64f* s, Ipp64f* d, int n) { return ipp::ippsMulC_64f(s, 0.75, d, n); },
      [](Ipp64f x) { return x * 0.75; });
  InPlace<Ipp64f>(
      "ippsAddC_64f_I", doubles, [](Ipp64f* p, int n) { return ipp::ippsAddC_64f_I(1.5, p, n); },
      [](Ipp64f x) { return x + 1.5; });

  // Reductions: the plain loops replace the result only on a strict compare,
  // as the contract does.
  const auto reduction = [doubles](const char* name, auto call, auto better) {
    Register(name, Traffic{8, 0}, [=](int n) {
      const Buffer<Ipp64f> src = doubles(n);
      return Contenders{[=, result = 0.0]() mutable {
                          call(src.data(), n, &result);
                          return Out(result);
                        },
                        [=, result = 0.0]() mutable {
                          result = src[0];
                          for (int i = 1; i < n; ++i)
                            if (better(src[i], result)) result = src[i];
                          return Out(result);
                        }};
    });
  };
  reduction(
      "ippsMin_64f", [](const Ipp64f* s, int n, Ipp64f* r) { return ipp::ippsMin_64f(s, n, r); },
      [](Ipp64f a, Ipp64f b) { return a < b; });
  reduction(
      "ippsMax_64f", [](const Ipp64f* s, int n, Ipp64f* r) { return ipp::ippsMax_64f(s, n, r); },
      [](Ipp64f a, Ipp64f b) { return a > b; });

  InPlace<Ipp64f>(
      "ippsSubCRev_64f_I", doubles,
      [](Ipp64f* p, int n) { return ipp::ippsSubCRev_64f_I(3.0, p, n); },
      [](Ipp64f x) { return 3.0 - x; });
  InPlace<Ipp32f>(
      "ippsSubCRev_32f_I", [](int n) { return Uniform<Ipp32f>(n, -1.0e4, 1.0e4); },
      [](Ipp32f* p, int n) { return ipp::ippsSubCRev_32f_I(3.0f, p, n); },
      [](Ipp32f x) { return 3.0f - x; });
  InPlace<Ipp32s>(
      "ippsThreshold_GT_32s_I", [](int n) { return FullRange<Ipp32s>(n); },
      [](Ipp32s* p, int n) { return ipp::ippsThreshold_GT_32s_I(p, n, 1 << 20); },
      [](Ipp32s x) { return x > (1 << 20) ? (1 << 20) : x; });

  Transform<Ipp64f, Ipp32f>(
      "ippsConvert_64f32f", doubles,
      [](const Ipp64f* s, Ipp32f* d, int n) { return ipp::ippsConvert_64f32f(s, d, n); },
      [](Ipp64f x) {
        constexpr double kMax = std::numeric_limits<Ipp32f>::max();
        return x >= kMax   ? static_cast<Ipp32f>(kMax)
               : x > -kMax ? static_cast<Ipp32f>(x)
                           : static_cast<Ipp32f>(-kMax);
      });
  // Round half to even (mode 1), scale factor 0.
  Transform<Ipp64f, Ipp32s>(
      "ippsConvert_64f32s_Sfs/near", doubles,
      [](const Ipp64f* s, Ipp32s* d, int n) {
        return ipp::ippsConvert_64f32s_Sfs(s, d, n, ipp::ippRndNear, 0);
      },
      [](Ipp64f x) {
        return x >= 2147483647.0   ? std::numeric_limits<Ipp32s>::max()
               : x > -2147483648.0 ? static_cast<Ipp32s>(RoundEven(x))
                                   : std::numeric_limits<Ipp32s>::min();
      });
  Transform<Ipp32f, Ipp32s>(
      "ippsConvert_32f32s_Sfs/near", [](int n) { return Uniform<Ipp32f>(n, -1.0e6, 1.0e6); },
      [](const Ipp32f* s, Ipp32s* d, int n) {
        return ipp::ippsConvert_32f32s_Sfs(s, d, n, ipp::ippRndNear, 0);
      },
      [](Ipp32f x) {
        return x >= 2147483648.0f   ? std::numeric_limits<Ipp32s>::max()
               : x > -2147483648.0f ? static_cast<Ipp32s>(RoundEven(x))
                                    : std::numeric_limits<Ipp32s>::min();
      });
}

void RegisterAlphaComposition() {
  // src1 composited over dst in place, 256-pixel rows; items are pixels.
  Register("ippiAlphaComp_8u_AC4R/over", Traffic{8, 4}, [](int n) {
    const int width = std::min(n, 256);
    const IppiSize roi{width, n / width};
    const int step = 4 * width;
    const Buffer<Ipp8u> src = Uniform<Ipp8u>(4 * n, 0, 255);
    Buffer<Ipp8u> dst = Uniform<Ipp8u>(4 * n, 0, 255, 54321);
    return Contenders{[=]() mutable {
                        ipp::ippiAlphaComp_8u_AC4R(src.data(), step, dst.data(), step, dst.data(),
                                                   step, roi, ipp::ippAlphaOver);
                        return Out(dst);
                      },
                      [=]() mutable {
                        const auto m = [](int x) { return (x + (x >> 8) + 1) >> 8; };
                        for (int p = 0; p < 4 * n; p += 4) {
                          const int aA = src[p + 3];
                          const int aB = dst[p + 3];
                          for (int c = 0; c < 3; ++c)
                            dst[p + c] = static_cast<Ipp8u>(m(src[p + c] * aA) +
                                                            m((255 - aA) * m(dst[p + c] * aB)));
                          dst[p + 3] = static_cast<Ipp8u>(aA + m((255 - aA) * aB));
                        }
                        return Out(dst);
                      }};
  });
}

[[maybe_unused]] const bool kRegistered = [] {
  RegisterSignalGeneration();
  RegisterCopySetZero();
  RegisterScaledIntegerArithmetic();
  RegisterSampleWidthConversions();
  RegisterRealValued();
  RegisterAlphaComposition();
  return true;
}();

}  // namespace

namespace {

// --- Summary ----------------------------------------------------------------------

// Prints the console output as usual, then one line per routine and size:
// how many times faster ours is than the plain loop and than the scalar
// loop, and our bandwidth as a share of memcpy's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const std::string name = run.benchmark_name();
      const std::size_t sizeAt = name.rfind('/');
      const std::size_t contenderAt = name.rfind('/', sizeAt - 1);
      if (sizeAt == std::string::npos || contenderAt == std::string::npos) continue;
      const std::string routine = name.substr(0, contenderAt);
      const std::string contender = name.substr(contenderAt + 1, sizeAt - contenderAt - 1);
      const long elements = std::stol(name.substr(sizeAt + 1));
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      Row& row = rows_[{routine, elements}];
      if (contender == "ours") row.ours = seconds;
      if (contender == "plain") row.plain = seconds;
      if (contender == "scalar") row.scalar = seconds;
      if (contender == "memcpy") row.memcpy = seconds;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fprintf(out, "\n%-44s %9s %11s %9s %10s %10s\n", "routine (CPU time)", "elements",
                 "ours ns", "vs plain", "vs scalar", "of memcpy");
    for (const auto& [key, row] : rows_) {
      if (row.ours <= 0) continue;
      const auto traffic = TrafficOf().find(key.first);
      std::fprintf(out, "%-44s %9ld %11.1f ", key.first.c_str(), key.second, row.ours * 1e9);
      PrintRatio(out, row.plain > 0 ? row.plain / row.ours : 0, "x");
      PrintRatio(out, row.scalar > 0 ? row.scalar / row.ours : 0, "x");
      // Bytes per second each: ours moves Total() bytes an element, memcpy
      // twice the bytes it copies.
      double share = 0;
      if (row.memcpy > 0 && traffic != TrafficOf().end() && traffic->second.CopyBytes() > 0) {
        const double ours = traffic->second.Total() / row.ours;
        const double copy = 2.0 * traffic->second.CopyBytes() / row.memcpy;
        share = 100.0 * ours / copy;
      }
      PrintRatio(out, share, "%");
      std::fprintf(out, "\n");
    }
    std::fflush(out);
  }

 private:
  struct Row {
    double ours = 0;
    double plain = 0;
    double scalar = 0;
    double memcpy = 0;
  };

  static void PrintRatio(std::FILE* out, double value, const char* unit) {
    if (value > 0)
      std::fprintf(out, "%9.2f%s ", value, unit);
    else
      std::fprintf(out, "%10s ", "-");
  }

  std::map<std::pair<std::string, long>, Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

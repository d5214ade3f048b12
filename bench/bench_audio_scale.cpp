// The amplifier's scaling of an audio buffer (TALAudioBuffer::Scale) beside
// a loop that applies the same rule with the library rounding, two round
// calls a sample, as the scaling did before. Items are samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dataflow/ALAudioBuffer.h"

namespace {

constexpr std::size_t kFrames = 4096;
constexpr unsigned kChannels = 2;
// Alternating factors keep the samples from settling at zero or a wrap.
constexpr double kUp = 1.25;
constexpr double kDown = 0.8;

void FillRamp(std::int16_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
}

void BM_AudioScale_16bit(benchmark::State& state) {
  auto b = MakePtr<TALAudioBuffer>(44100, 0, kFrames, kChannels, 16);
  FillRamp(reinterpret_cast<std::int16_t*>(b->Write()), kFrames * kChannels);
  bool up = false;
  for (auto _ : state) {
    up = !up;
    b->Scale(up ? kUp : kDown);
    benchmark::DoNotOptimize(b->Read());
  }
  state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}
BENCHMARK(BM_AudioScale_16bit);

double RoundHalfEvenByLibrary(double x) {
  const double r = std::round(x);
  return std::fabs(r - x) == 0.5 ? 2.0 * std::round(x / 2.0) : r;
}

void BM_AudioScale_16bit_TwoRounds(benchmark::State& state) {
  std::int16_t samples[kFrames * kChannels];
  FillRamp(samples, kFrames * kChannels);
  bool up = false;
  for (auto _ : state) {
    up = !up;
    const double factor = up ? kUp : kDown;
    for (std::int16_t& s : samples) {
      const double r = RoundHalfEvenByLibrary(factor * s);
      s = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(r)));
    }
    benchmark::DoNotOptimize(samples);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}
BENCHMARK(BM_AudioScale_16bit_TwoRounds);

}  // namespace

BENCHMARK_MAIN();

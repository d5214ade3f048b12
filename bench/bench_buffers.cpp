// The cost of the buffer life cycle that every operation pays: creating a
// 111-frame stereo 16-bit audio buffer (484 bytes in a 512-byte pooled
// block), sharing it (a clone that then writes, so copy on write makes a
// private block), and releasing both. Beside each, a plain new[]/delete[]
// of the same bytes doing the same fill and copy, as the reference: the
// difference is what the sharing machinery costs.
//
// Items are buffers.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/IppPrimitives.h"

namespace {

constexpr std::size_t kFrames = 111;
constexpr std::size_t kBytes = kFrames * 4 + 40;

void BM_Create_Audio(benchmark::State& state) {
  for (auto _ : state) {
    auto b = MakePtr<TALAudioBuffer>(44100, 0, kFrames, 2, 16);
    benchmark::DoNotOptimize(b->Write());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Create_Audio);

void BM_Create_PlainNew(benchmark::State& state) {
  for (auto _ : state) {
    auto* p = new std::uint8_t[kBytes];
    benchmark::DoNotOptimize(p);
    delete[] p;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Create_PlainNew);

// Create, fill, clone, the clone writes (its own copy of the samples),
// release both.
void BM_Share_Audio(benchmark::State& state) {
  for (auto _ : state) {
    auto a = MakePtr<TALAudioBuffer>(44100, 0, kFrames, 2, 16);
    a->Fill(7);
    auto b = a->Clone();
    benchmark::DoNotOptimize(b->Modify());
    benchmark::DoNotOptimize(a->Read());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Share_Audio);

void BM_Share_PlainNew(benchmark::State& state) {
  for (auto _ : state) {
    auto* a = new std::uint8_t[kBytes];
    ipp::ippsSet_16s(7, reinterpret_cast<ipp::Ipp16s*>(a + 40), static_cast<int>(kFrames * 2));
    auto* b = new std::uint8_t[kBytes];
    std::memcpy(b, a, kBytes);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    delete[] b;
    delete[] a;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Share_PlainNew);

// Passing a buffer on without writing: a clone and its release only.
void BM_Clone_Audio(benchmark::State& state) {
  auto a = MakePtr<TALAudioBuffer>(44100, 0, kFrames, 2, 16);
  for (auto _ : state) {
    auto b = a->Clone();
    benchmark::DoNotOptimize(b->Read());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Clone_Audio);

}  // namespace

// The cost of delivering one supplied buffer over links: through a chain of
// four links (three pass-through filters) and to a fan-out of four sinks,
// beside a plain chain of virtual calls making the same hops. "ns_per_hop"
// is the time of one link. "allocs_per_buffer" counts the calls of the
// global operator new (replaced in this program) per buffer sent, a fresh
// buffer and operation each time as a source sends them; the window's path
// (generator, amplifier, the display's real values, the sound output's
// intake) shows the same for a whole buffer's journey. With GStreamer
// installed, a chain of its identity elements runs in the same session
// (bench_dispatch_gst.cpp).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLGenericBuffer.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/SLRealBuffer.h"
#include "signal/ALAmplifier.h"
#include "signal/ALSignalGen.h"
#include "tests/support/CountingNew.h"

namespace {

// Sets the per-hop time and the allocations per buffer of a run that sent
// `buffers` buffers over `hops` links each, `calls` being the operator new
// calls counted meanwhile.
void Report(benchmark::State& state, long calls, std::int64_t buffers, int hops) {
  state.SetItemsProcessed(buffers * hops);
  // Seconds per hop ("82n" is 82 ns).
  state.counters["time_per_hop"] = benchmark::Counter(
      static_cast<double>(buffers * hops), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_buffer"] =
      buffers > 0 ? static_cast<double>(calls) / static_cast<double>(buffers) : 0;
}

int Count(int& counter) {
  ++counter;
  return 0;
}

// A filter that passes what reaches its input on from its output. The
// output is declared first so that it outlives the input: the input's
// disconnect on destruction is passed on through the output.
struct PassThrough {
  explicit PassThrough(std::shared_ptr<TOWLock> lock)
      : output(nullptr, lock, nullptr),
        input(nullptr, lock,
              [this](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
                return output.Notify(op);
              }) {}
  TALOWAudioSourcePin output;
  TALOWAudioSinkPin input;
};

// A source, three pass-through filters and a counting sink: four links.
struct ChainOfFour {
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  int received = 0;
  TALOWAudioSourcePin source{nullptr, lock, nullptr};
  std::vector<std::unique_ptr<PassThrough>> filters;
  TALOWAudioSinkPin sink{nullptr, lock, [this](TOWBasicPin*, const TGUID&, unsigned,
                                               TOWNotifyOperation&) { return Count(received); }};
  ChainOfFour() {
    TOWSourcePin* last = &source;
    for (int i = 0; i < 3; ++i) {
      filters.push_back(std::make_unique<PassThrough>(lock));
      filters.back()->input.Connect(last);
      last = &filters.back()->output;
    }
    sink.Connect(last);
  }
};

void BM_DispatchChainOfFourLinks(benchmark::State& state) {
  ChainOfFour chain;
  auto buffer = MakePtr<TSLBlockBuffer>();
  auto op = MakePtr<TOWSuppliedBufferOperation>(ISLGenericBuffer(buffer));
  const long before = counting_new::Calls();
  for (auto _ : state) chain.source.Notify(*op);
  Report(state, counting_new::Calls() - before, state.iterations(), 4);
  benchmark::DoNotOptimize(chain.received);
}
BENCHMARK(BM_DispatchChainOfFourLinks);

// The same chain fed as a source feeds it: a fresh audio buffer and a fresh
// operation for each, so that their allocations are counted too.
void BM_DispatchFreshBuffersDownChainOfFour(benchmark::State& state) {
  ChainOfFour chain;
  for (int i = 0; i < 64; ++i) chain.source.SendBuffer(MakePtr<TALAudioBuffer>(11025, 3, 111, 2, 16));
  const long before = counting_new::Calls();
  for (auto _ : state) chain.source.SendBuffer(MakePtr<TALAudioBuffer>(11025, 3, 111, 2, 16));
  Report(state, counting_new::Calls() - before, state.iterations(), 4);
  benchmark::DoNotOptimize(chain.received);
}
BENCHMARK(BM_DispatchFreshBuffersDownChainOfFour);

// The window's audio path without the window: the generator, ticked for
// each buffer, feeds the sound output's input (an audio sink here) and the
// amplifier, whose output reaches a display's real input through the
// audio-to-real converter. One hop here is one of the four deliveries.
void BM_WindowPathPerBuffer(benchmark::State& state) {
  auto lock = std::make_shared<TOWLock>();
  std::unique_ptr<TALSignalGen, vcl::ComponentDeleter> generator(new TALSignalGen(nullptr));
  std::unique_ptr<TALAmplifier, vcl::ComponentDeleter> amplifier(new TALAmplifier(nullptr));
  generator->AudioFormat()->SetBufferSize(111);
  generator->SetAmplitude(10000);
  generator->SetClockSource(TSLClockSource::csExternal);
  amplifier->SetCoefficient(0.1);
  TOWClockSourcePin clock(nullptr, lock, nullptr);
  generator->ClockPin()->Connect(&clock);
  amplifier->InputPin()->Connect(generator->OutputPin());
  std::int64_t received = 0;
  double last = 0;
  TALOWAudioSinkPin output(nullptr, lock, [](TOWBasicPin*, const TGUID&, unsigned,
                                             TOWNotifyOperation&) { return 0; });
  TSLOWRealSinkPin display(nullptr, lock, [&](TOWBasicPin*, const TGUID&, unsigned,
                                              TOWNotifyOperation& op) {
    if (auto* supplied = OWAs<TOWSuppliedBufferOperation>(op)) {
      auto* reals = static_cast<const TSLRealBuffer*>(supplied->Buffer().Get());
      last = reals->Read()[reals->Count() - 1];
      ++received;
    }
    return 0;
  });
  output.Connect(generator->OutputPin());
  display.Connect(amplifier->OutputPin());
  generator->Loaded();

  auto tick = MakePtr<TOWClockOperation>();
  for (int i = 0; i < 64; ++i) clock.Notify(*tick);  // the pool and the converter warm up
  const std::int64_t first = received;
  const long before = counting_new::Calls();
  for (auto _ : state) clock.Notify(*tick);
  Report(state, counting_new::Calls() - before, received - first, 4);
  benchmark::DoNotOptimize(last);
  if (received == first) state.SkipWithError("no buffer reached the display");
  display.Disconnect();
  output.Disconnect();
}
BENCHMARK(BM_WindowPathPerBuffer);

void BM_DispatchFanOutOfFour(benchmark::State& state) {
  auto lock = std::make_shared<TOWLock>();
  int received = 0;
  TALOWAudioSourcePin source(nullptr, lock, nullptr);
  std::vector<std::unique_ptr<TALOWAudioSinkPin>> sinks;
  for (int i = 0; i < 4; ++i) {
    sinks.push_back(std::make_unique<TALOWAudioSinkPin>(
        nullptr, lock,
        [&](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation&) { return Count(received); }));
    sinks.back()->Connect(&source);
  }
  auto buffer = MakePtr<TSLBlockBuffer>();
  auto op = MakePtr<TOWSuppliedBufferOperation>(ISLGenericBuffer(buffer));
  const long before = counting_new::Calls();
  for (auto _ : state) source.Notify(*op);
  Report(state, counting_new::Calls() - before, state.iterations(), 4);
  benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_DispatchFanOutOfFour);

// The same hops as plain virtual calls.
struct Node {
  virtual ~Node() = default;
  virtual int Deliver(TOWNotifyOperation& op) = 0;
};
struct Forward : Node {
  Node* next = nullptr;
  int Deliver(TOWNotifyOperation& op) override { return next->Deliver(op); }
};
struct Sink : Node {
  int* counter = nullptr;
  int Deliver(TOWNotifyOperation&) override { return Count(*counter); }
};

void BM_PlainVirtualChainOfFour(benchmark::State& state) {
  int received = 0;
  Sink sink;
  sink.counter = &received;
  Forward hops[3];
  hops[2].next = &sink;
  hops[1].next = &hops[2];
  hops[0].next = &hops[1];
  Node* first = &hops[0];
  benchmark::DoNotOptimize(first);
  auto op = MakePtr<TOWNotifyOperation>();
  for (auto _ : state) first->Deliver(*op);
  state.SetItemsProcessed(state.iterations() * 4);
  benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_PlainVirtualChainOfFour);

void BM_PlainVirtualFanOutOfFour(benchmark::State& state) {
  int received = 0;
  Sink sinks[4];
  std::vector<Node*> targets;
  for (Sink& s : sinks) {
    s.counter = &received;
    targets.push_back(&s);
  }
  benchmark::DoNotOptimize(targets.data());
  auto op = MakePtr<TOWNotifyOperation>();
  for (auto _ : state) {
    for (Node* n : targets) n->Deliver(*op);
  }
  state.SetItemsProcessed(state.iterations() * 4);
  benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_PlainVirtualFanOutOfFour);

}  // namespace

// The cost of delivering one supplied buffer over links: through a chain of
// four links (three pass-through filters) and to a fan-out of four sinks,
// beside a plain chain of virtual calls making the same hops.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dataflow/SLGenericBuffer.h"
#include "dataflow/SLOWPins.h"

namespace {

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

void BM_DispatchChainOfFourLinks(benchmark::State& state) {
  auto lock = std::make_shared<TOWLock>();
  int received = 0;
  TALOWAudioSourcePin source(nullptr, lock, nullptr);
  std::vector<std::unique_ptr<PassThrough>> filters;
  TOWSourcePin* last = &source;
  for (int i = 0; i < 3; ++i) {
    filters.push_back(std::make_unique<PassThrough>(lock));
    filters.back()->input.Connect(last);
    last = &filters.back()->output;
  }
  TALOWAudioSinkPin sink(nullptr, lock, [&](TOWBasicPin*, const TGUID&, unsigned,
                                            TOWNotifyOperation&) { return Count(received); });
  sink.Connect(last);
  auto buffer = MakePtr<TSLBlockBuffer>();
  auto op = MakePtr<TOWSuppliedBufferOperation>(ISLGenericBuffer(buffer));
  for (auto _ : state) source.Notify(*op);
  state.SetItemsProcessed(state.iterations() * 4);  // deliveries
  benchmark::DoNotOptimize(received);
}
BENCHMARK(BM_DispatchChainOfFourLinks);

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
  for (auto _ : state) source.Notify(*op);
  state.SetItemsProcessed(state.iterations() * 4);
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

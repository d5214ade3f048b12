// Buffers a second through the window's chain on one core: generator ->
// amplifier -> audio-to-real converter -> a real sink, with 111-frame
// stereo buffers (1 ms a division at 11025 samples a second). The real-time
// rate of that stream is 11025 / 111 = 99.3 buffers a second; the counter
// "x_realtime" says how many times faster the chain runs.

#include <benchmark/benchmark.h>

#include <memory>

#include "dataflow/SLOWPins.h"
#include "dataflow/SLRealBuffer.h"
#include "signal/ALAmplifier.h"
#include "signal/ALSignalGen.h"

namespace {

void BM_GeneratorAmplifierToRealSink(benchmark::State& state) {
  auto lock = std::make_shared<TOWLock>();
  std::unique_ptr<TALSignalGen, vcl::ComponentDeleter> generator(new TALSignalGen(nullptr));
  std::unique_ptr<TALAmplifier, vcl::ComponentDeleter> amplifier(new TALAmplifier(nullptr));
  generator->AudioFormat()->SetBufferSize(111);
  generator->SetFrequency(1000);
  generator->SetAmplitude(10000);
  generator->SetClockSource(TSLClockSource::csExternal);
  amplifier->SetCoefficient(0.1);

  // Each tick of this clock makes the generator produce one buffer.
  TOWClockSourcePin clock(nullptr, lock, nullptr);
  generator->ClockPin()->Connect(&clock);
  amplifier->InputPin()->Connect(generator->OutputPin());
  double last = 0;
  std::int64_t received = 0;
  TSLOWRealSinkPin sink(nullptr, lock, [&](TOWBasicPin*, const TGUID&, unsigned,
                                           TOWNotifyOperation& op) {
    if (auto* supplied = dynamic_cast<TOWSuppliedBufferOperation*>(&op)) {
      auto* reals = static_cast<const TSLRealBuffer*>(supplied->Buffer().Get());
      last = reals->Read()[reals->Count() - 1];
      ++received;
    }
    return 0;
  });
  sink.Connect(amplifier->OutputPin());  // through a new audio-to-real converter
  generator->Loaded();                   // starts the stream, as loading a window does

  auto tick = MakePtr<TOWClockOperation>();
  for (auto _ : state) clock.Notify(*tick);
  benchmark::DoNotOptimize(last);

  state.SetItemsProcessed(received);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(received) / (11025.0 / 111.0),
                         benchmark::Counter::kIsRate);
  if (received == 0) state.SkipWithError("no buffer reached the sink");
  sink.Disconnect();
}
BENCHMARK(BM_GeneratorAmplifierToRealSink)->UseRealTime();

}  // namespace

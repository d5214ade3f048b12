// The window's audio path allocates nothing per buffer once it runs: the
// generator feeds the sound output and, through the amplifier, the output
// display's intake, paced by the sound device as in the window. This
// program replaces the global operator new to count its calls (on every
// thread), so it runs apart from the other window tests. When it fails it
// prints where the first allocations came from.

#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "dataflow/OWOperations.h"
#include "dataflow/SLOWPins.h"
#include "devices/ALAudioOut.h"
#include "platform/mainthread.h"
#include "scope/SLScope.h"
#include "signal/ALAmplifier.h"
#include "signal/ALSignalGen.h"
#include "tests/support/CountingNew.h"
#include "tests/support/PinHarness.h"
#include "tests/support/WaitUntil.h"

namespace {

// Call stacks of the first allocations counted while tracing.
constexpr int kTraces = 6;
constexpr int kDepth = 24;
void* traces[kTraces][kDepth];
int traceDepths[kTraces];
std::atomic<int> traced{0};

void Trace() {
  const int slot = traced.fetch_add(1);
  if (slot < kTraces) traceDepths[slot] = backtrace(traces[slot], kDepth);
}

}  // namespace

namespace {

using namespace std::chrono_literals;
template <typename C>
using Owned = std::unique_ptr<C, vcl::ComponentDeleter>;

void PrintTraces() {
  const int n = std::min(traced.load(), kTraces);
  for (int i = 0; i < n; ++i) {
    std::fprintf(stderr, "--- allocation %d\n", i + 1);
    backtrace_symbols_fd(traces[i], traceDepths[i], STDERR_FILENO);
  }
}

TEST(AudioPathAllocations, NonePerBufferOnceTheWindowsChainRuns) {
  // backtrace loads its unwinder on first use: not while counting.
  void* warm[2];
  backtrace(warm, 2);

  mainthread::QueueHook hook;
  mainthread::Install(&hook);
  {
    // As the window links them, with buffers short enough to count a few
    // hundred in seconds.
    Owned<TALAudioOut> out(new TALAudioOut(nullptr));
    out->MasterPumping()->SetEnabled(true);
    Owned<TALSignalGen> gen(new TALSignalGen(nullptr));
    Owned<TALAmplifier> amp(new TALAmplifier(nullptr));
    Owned<TSLScope> scope(new TSLScope(nullptr));
    gen->SetEnabled(false);
    gen->SetAmplitude(10000);
    gen->SetFrequency(500);
    gen->AudioFormat()->SetBufferSize(111);
    amp->SetCoefficient(0.1);
    scope->InputPins()->SetCount(1);
    ASSERT_TRUE(amp->InputPin()->Connect(gen->OutputPin()));
    ASSERT_TRUE(out->InputPin()->Connect(gen->OutputPin()));
    ASSERT_TRUE(scope->Channels()->Items(0)->InputPin()->Connect(amp->OutputPin()));
    // Counts the buffers as they leave the generator.
    std::atomic<long> buffers{0};
    auto lock = std::make_shared<TOWLock>();
    TALOWAudioSinkPin probe(nullptr, lock, [&](TOWBasicPin*, const TGUID&, unsigned,
                                               TOWNotifyOperation& op) {
      if (OWIs<TOWSuppliedBufferOperation>(op)) buffers.fetch_add(1);
      return 0;
    });
    ASSERT_TRUE(probe.Connect(gen->OutputPin()));
    gen->SetEnabled(true);
    ASSERT_EQ(gen->MasterPump(), out.get()) << "the sound output paces the chain";

    // Warm-up: pools, queues and the scope's stores reach their size.
    ASSERT_TRUE(WaitUntil([&] { return buffers.load() >= 150; }, 20s)) << "no sound device?";
    const long firstBuffer = buffers.load();
    const long before = counting_new::Calls();
    counting_new::SetObserver(Trace);
    ASSERT_TRUE(WaitUntil([&] { return buffers.load() >= firstBuffer + 300; }, 30s));
    counting_new::SetObserver(nullptr);
    const long calls = counting_new::Calls() - before;
    const long counted = buffers.load() - firstBuffer;
    EXPECT_EQ(calls, 0) << "over " << counted << " buffers";
    if (calls != 0) PrintTraces();

    gen->SetEnabled(false);
    probe.Disconnect();
  }
  mainthread::Install(nullptr);
}

}  // namespace

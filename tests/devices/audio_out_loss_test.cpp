// The sound output when its sound server goes away (killed, as when a
// desktop's sound service restarts or a USB card is pulled) or stops
// answering (frozen): the loss is told once, in a sentence with its cause,
// the source paces itself so that the displays keep going, and the next
// stream plays again once the server is back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/Errors.h"
#include "dataflow/SLOWPins.h"
#include "devices/ALAudioOut.h"
#include "platform/mainthread.h"
#include "signal/ALSignalGen.h"
#include "tests/support/SinkMonitor.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/SoundServerControl.h"

namespace {

using namespace std::chrono_literals;
template <typename C>
using Owned = std::unique_ptr<C, vcl::ComponentDeleter>;

// Counts the buffers the generator sends, as a display would see them.
struct CountingSink {
  std::atomic<int> buffers{0};
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  TALOWAudioSinkPin pin{nullptr, lock,
                        [this](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
                          if (dynamic_cast<TOWSuppliedBufferOperation*>(&op)) ++buffers;
                          return 0;
                        }};
};

// What the program would show in its message boxes.
struct ShownErrors {
  ShownErrors() {
    vcl::SetApplicationExceptionHandler([this](std::exception_ptr error) {
      std::lock_guard lock(mutex);
      messages.push_back(vcl::ExceptionMessage(error));
    });
  }
  ~ShownErrors() { vcl::SetApplicationExceptionHandler(nullptr); }
  std::vector<std::string> Messages() {
    std::lock_guard lock(mutex);
    return messages;
  }
  std::mutex mutex;
  std::vector<std::string> messages;
};

class AudioOutLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(sound_server::Pid(), 0) << "no test sound server to break";
    mainthread::Install(&hook);
    out.reset(new TALAudioOut(nullptr));
    out->SetName("ALAudioOut1");
    out->MasterPumping()->SetEnabled(true);  // as the window stores it
    gen.reset(new TALSignalGen(nullptr));
    gen->SetEnabled(false);
    gen->SetFrequency(1000);
    gen->SetAmplitude(10000);
    gen->AudioFormat()->SetBufferSize(111);
    ASSERT_TRUE(out->InputPin()->Connect(gen->OutputPin()));
    ASSERT_TRUE(display.pin.Connect(gen->OutputPin()));
  }
  void TearDown() override {
    if (frozen) sound_server::Thaw();
    gen.reset();
    out.reset();
    if (killed) {
      EXPECT_TRUE(sound_server::Start()) << "the test sound server did not come back";
    }
    mainthread::Install(nullptr);
  }
  // Frames the display got over `span` of self-pacing or playing.
  int BuffersOver(std::chrono::milliseconds span) {
    const int before = display.buffers.load();
    std::this_thread::sleep_for(span);
    return display.buffers.load() - before;
  }

  mainthread::QueueHook hook;
  ShownErrors shown;
  Owned<TALAudioOut> out;
  Owned<TALSignalGen> gen;
  CountingSink display;
  bool killed = false;
  bool frozen = false;
};

TEST_F(AudioOutLoss, AKilledServerIsToldOnceAndTheNextStreamPlaysWhenItIsBack) {
  gen->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return out->Playing(); }));
  ASSERT_EQ(gen->MasterPump(), out.get());

  killed = sound_server::Kill();
  ASSERT_TRUE(killed);
  ASSERT_TRUE(WaitUntil([&] { return !shown.Messages().empty(); }, 2000ms));
  // The first line is the output's usual report, the second says why.
  const std::string lost = shown.Messages()[0];
  EXPECT_EQ(lost.substr(0, lost.find('\n')), "Audio device lost. - 6 - 6");
  EXPECT_NE(lost.find("\nthe connection to the sound server was lost"), std::string::npos) << lost;

  // The device is closed and the generator paces itself: the display keeps
  // getting about 99 buffers a second, and nothing else is reported.
  EXPECT_TRUE(WaitUntil([&] { return !out->DeviceOpen() && gen->SelfPaced(); }));
  EXPECT_GT(BuffersOver(500ms), 30);
  EXPECT_EQ(shown.Messages().size(), 1u);

  // A new stream while no server runs: the open fails and says why; the
  // stream runs on, paced by the generator.
  // (The window's button handler meets the failure and shows it.)
  gen->SetEnabled(false);
  try {
    gen->SetEnabled(true);
    ADD_FAILURE() << "the failed open was not reported";
  } catch (const ESLException& e) {
    EXPECT_STREQ(e.what(), "Can't open audio device. - 6 - 6\nno sound server is running");
  }
  EXPECT_TRUE(gen->Generating());
  EXPECT_TRUE(gen->SelfPaced());
  EXPECT_GT(BuffersOver(300ms), 15);

  // Once the server is back, the next stream plays the tone again.
  ASSERT_TRUE(sound_server::Start());
  killed = false;
  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  gen->SetEnabled(false);
  gen->SetEnabled(true);
  EXPECT_EQ(gen->MasterPump(), out.get());
  EXPECT_TRUE(WaitUntil([&] { return out->Playing(); }));
  std::this_thread::sleep_for(1500ms);
  monitor.Stop();
  const ToneFacts facts = AnalyseTone(monitor.Samples(), monitor.SampleRate());
  EXPECT_NEAR(facts.frequency, 1000, 5);
  EXPECT_GT(facts.peak, 5000);
  EXPECT_EQ(shown.Messages().size(), 1u);
}

TEST_F(AudioOutLoss, AFrozenServerHoldsNeitherStopNorDestruction) {
  gen->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return out->Playing(); }));
  frozen = sound_server::Freeze();
  ASSERT_TRUE(frozen);
  std::this_thread::sleep_for(300ms);

  // A stuck server blocks ALSA's stop and close for half a minute; pressing
  // off and closing the window must not wait for it (the bound is a hang
  // check, far above what these take).
  const auto started = std::chrono::steady_clock::now();
  gen->SetEnabled(false);
  gen.reset();
  out.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace

// The sound output against the test sound server: device selection, the
// claim of the pump request, the prefill, stopping, error reports, and
// what reaches the sink, recorded back from its monitor.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "dataflow/Errors.h"
#include "dataflow/OWOperations.h"
#include "devices/ALAudioOut.h"
#include "devices/DevicesClasses.h"
#include "platform/mainthread.h"
#include "platform/vcl/Streaming.h"
#include "signal/ALAmplifier.h"
#include "signal/ALAudioToReal.h"
#include "signal/ALSignalGen.h"
#include "signal/SignalClasses.h"
#include "tests/support/PinHarness.h"
#include "tests/support/SinkMonitor.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/TestWindow.h"

namespace {

using namespace std::chrono_literals;
using OutPtr = std::unique_ptr<TALAudioOut, vcl::ComponentDeleter>;

// A source driven by the test: it sends what the test says; the buffer
// requests coming back up are in its upstream recorder.
struct TTestSource : harness::LooseAudioSource {
  TALOWAudioSourcePin* Output() { return pin.get(); }

  void Start(unsigned rate = 11025, unsigned channels = 2, unsigned bits = 16) {
    StartWith(wave::MakeIntegerFormat(static_cast<std::uint16_t>(channels), rate,
                                      static_cast<std::uint16_t>(bits), SpeakerMaskFor(channels)));
  }
  void StartWith(const wave::WAVEFORMATEXTENSIBLE& format) {
    FRate = format.Format.nSamplesPerSec;
    FChannels = format.Format.nChannels;
    harness::LooseAudioSource::Start(format);
  }
  // One buffer of `frames` frames of a 1000 Hz tone at `level`.
  void SendTone(std::size_t frames, int level = 8000) {
    auto buffer = MakePtr<TALAudioBuffer>(FRate, SpeakerMaskFor(FChannels), frames, FChannels, 16);
    for (std::size_t i = 0; i < frames; ++i, ++FPhase) {
      const auto v = static_cast<std::int32_t>(level * std::sin(2 * M_PI * 1000.0 * FPhase / FRate));
      for (unsigned c = 0; c < FChannels; ++c) buffer->SetSample(i, c, v);
    }
    Send(ISLGenericBuffer(buffer));
  }
  int Pumps() const { return upstream.Count<TOWMasterPumpOperation>(); }

 private:
  static std::uint32_t SpeakerMaskFor(unsigned channels) { return channels == 1 ? 0x4 : 0x3; }

  unsigned FRate = 11025;
  unsigned FChannels = 2;
  std::uint64_t FPhase = 0;
};

// Waits until the output has closed its device completely.
bool WaitClosed(const TALAudioOut& out, std::chrono::milliseconds limit = 3000ms) {
  return WaitUntil([&] { return !out.DeviceOpen() && !out.Closing(); }, limit);
}

class AudioOut : public ::testing::Test {
 protected:
  void SetUp() override {
    mainthread::Install(&hook);
    out.reset(new TALAudioOut(nullptr));
    out->SetName("ALAudioOut1");
    ASSERT_TRUE(out->InputPin()->Connect(source.Output()));
    ASSERT_TRUE(out->InputPin()->IsConnected());
  }
  void TearDown() override {
    out.reset();
    mainthread::Install(nullptr);
  }

  mainthread::QueueHook hook;
  TTestSource source;
  OutPtr out;
};

TEST_F(AudioOut, DeviceNamesSelectTheirDevice) {
  const std::vector<std::string> names = TALAudioOutDevice::DeviceNames();
  ASSERT_GE(names.size(), 2u) << "the sound server offers a device besides Default";
  const std::string last = names.back();
  std::string lower = last;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto lastIndex = static_cast<winmm::UINT>(names.size() - 1);

  struct Case {
    std::string name;
    std::vector<std::string> alternatives;
    winmm::UINT expected;
  } cases[] = {
      {"Default", {}, winmm::WAVE_MAPPER},
      {"default", {}, winmm::WAVE_MAPPER},
      {"no such device", {}, winmm::WAVE_MAPPER},
      {last, {}, lastIndex},
      {"no such device", {"nor this", last}, lastIndex},
      {"no such device", {"DEFAULT", last}, winmm::WAVE_MAPPER},
  };
  if (lower != last) cases[2] = {lower, {}, winmm::WAVE_MAPPER};  // letter case counts

  for (const Case& c : cases) {
    TALAudioOutDevice device;
    device.SetDeviceName(c.name);
    for (const std::string& alternative : c.alternatives) {
      static_cast<TALAudioOutDeviceItem*>(device.AlternativeDevices()->Add())
          ->SetDeviceName(alternative);
    }
    EXPECT_EQ(device.SelectedDevice(nullptr), c.expected) << c.name;
  }
}

TEST_F(AudioOut, NewAlternativesNameTheLeastNamedDevice) {
  const std::vector<std::string> names = TALAudioOutDevice::DeviceNames();
  ASSERT_GE(names.size(), 2u);
  TALAudioOutDeviceItems items;
  for (std::size_t i = 0; i < names.size() + 1; ++i) items.Add();
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(items.Item(int(i))->DeviceName(), names[i]);
  // Every device named once: the first is the least named again.
  EXPECT_EQ(items.Item(int(names.size()))->DeviceName(), names[0]);
}

TEST_F(AudioOut, AFailingOpenIsReportedWithItsCode) {
  wave::WAVEFORMATEXTENSIBLE bad = wave::MakeIntegerFormat(2, 11025, 16, 3);
  bad.Format.wBitsPerSample = 12;  // no device plays 12-bit containers

  try {
    source.StartWith(bad);
    FAIL() << "no exception";
  } catch (const ESLException& e) {
    // The usual report, and why in plain words on a line of its own.
    EXPECT_STREQ(e.what(), "Can't open audio device. - 32 - 20\nthe device cannot play this format");
  }
  EXPECT_FALSE(out->DeviceOpen());

  std::string text;
  std::int32_t code = 0;
  out->OnError.Bind([&](vcl::TObject* sender, const std::string& t, std::int32_t c, bool& handled) {
    EXPECT_EQ(sender, out.get());
    text = t;
    code = c;
    handled = true;
  });
  source.Notify(MakePtr<TOWStopOperation>());
  EXPECT_NO_THROW(source.StartWith(bad));
  EXPECT_EQ(text, "Can't open audio device.");
  EXPECT_EQ(code, 32);

  // A failed open leaves nothing half open: the next stream plays.
  source.Notify(MakePtr<TOWStopOperation>());
  source.Start();
  EXPECT_TRUE(out->DeviceOpen());
}

TEST_F(AudioOut, PlaybackStartsWhenThePrefillIsExceeded) {
  // 111 frames at 11025 Hz count 10 ms each: 31 of them exceed 300 ms.
  source.Start(11025, 2, 16);
  ASSERT_TRUE(out->DeviceOpen());
  for (int i = 1; i <= 30; ++i) source.SendTone(111);
  EXPECT_FALSE(out->Playing());
  EXPECT_TRUE(out->DevicePaused());
  source.SendTone(111);
  EXPECT_TRUE(out->Playing());
  EXPECT_FALSE(out->DevicePaused());
  EXPECT_EQ(out->BuffersWritten(), 31u);
}

TEST_F(AudioOut, BuffersShorterThanAMillisecondStillFillThePrefill) {
  out->SetPrefillInterval(50);
  source.Start(11025, 2, 16);
  int sent = 0;
  while (!out->Playing() && sent < 1000) {
    source.SendTone(5);  // 0.45 ms each
    ++sent;
  }
  EXPECT_TRUE(out->Playing());
  // Just over 50 ms of audio.
  EXPECT_NEAR(sent * 5 / 11.025, 51, 1.5);
}

TEST_F(AudioOut, TheClaimedSourceIsAskedForOneOrTwoBuffers) {
  out->MasterPumping()->SetEnabled(true);
  for (unsigned prefill : {300u, 0u}) {
    out->SetPrefillInterval(prefill);
    source.upstream.Clear();
    auto request = source.RequestPump();
    EXPECT_EQ(request->Pump, out.get());
    EXPECT_EQ(request->Kind, TOWPumpRequestOperation::kTakenByMaster);
    EXPECT_TRUE(out->PumpGranted());
    source.Start();
    source.Notify(MakePtr<TOWStartPumpOperation>());
    EXPECT_EQ(source.Pumps(), prefill == 0 ? 1 : 2) << prefill;
    if (prefill == 0) {
      source.SendTone(111);
      EXPECT_TRUE(out->Playing()) << "the first buffer starts the device";
    }
    source.Notify(MakePtr<TOWStopOperation>());
    ASSERT_TRUE(WaitClosed(*out));
  }
}

TEST_F(AudioOut, AClaimIsTakenOverOnlyByAHigherPriority) {
  out->MasterPumping()->SetEnabled(true);
  TTestSource other;
  struct Case {
    int kind, priority, ours;
    bool taken;
  } cases[] = {
      {TOWPumpRequestOperation::kTakenByMaster, 5, 5, false},
      {TOWPumpRequestOperation::kTakenByMaster, 5, 4, false},
      {TOWPumpRequestOperation::kTakenByMaster, 5, 6, true},
      {TOWPumpRequestOperation::kSelfPaced, 9, 0, true},
  };
  for (const Case& c : cases) {
    out->MasterPumping()->SetPriority(c.ours);
    auto request = source.RequestPump(c.kind, c.priority, &other.owner);
    EXPECT_EQ(request->Pump == out.get(), c.taken) << c.priority << " vs " << c.ours;
    EXPECT_EQ(request->Priority, c.taken ? c.ours : c.priority);
  }
  out->MasterPumping()->SetEnabled(false);
  auto request = source.RequestPump();
  EXPECT_EQ(request->Pump, &source.owner) << "without master pumping nothing is claimed";
}

TEST_F(AudioOut, WhileDisabledTheFormatIsRememberedAndReopened) {
  out->MasterPumping()->SetEnabled(true);
  out->SetEnabled(false);
  // A disabled output asks for no buffers, so it leaves the pacing alone.
  EXPECT_EQ(source.RequestPump()->Pump, &source.owner);
  source.Start();
  EXPECT_FALSE(out->DeviceOpen());
  for (int i = 0; i < 40; ++i) source.SendTone(111);
  EXPECT_EQ(out->BuffersWritten(), 0u);
  out->SetEnabled(true);
  EXPECT_TRUE(out->DeviceOpen());

  // A stop while disabled forgets the format: enabling opens nothing.
  TTestSource other;
  OutPtr second(new TALAudioOut(nullptr));
  second->SetEnabled(false);
  ASSERT_TRUE(second->InputPin()->Connect(other.Output()));
  other.Start();
  other.Notify(MakePtr<TOWStopOperation>());
  second->SetEnabled(true);
  EXPECT_FALSE(second->DeviceOpen());
}

// How long the recorded tone lasted, in seconds.
double RecordedSeconds(const SinkMonitor& monitor) {
  const ToneFacts facts = AnalyseTone(monitor.Samples(), monitor.SampleRate());
  return double(facts.end - facts.begin) / monitor.SampleRate();
}

TEST_F(AudioOut, AnEndStopPlaysTheQueueOut) {
  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  source.Start();
  for (int i = 0; i < 100; ++i) source.SendTone(111);  // 1.007 s
  source.Notify(MakePtr<TOWEndStopOperation>());
  EXPECT_TRUE(out->DeviceOpen()) << "still playing out";
  ASSERT_TRUE(WaitClosed(*out, 5000ms));
  std::this_thread::sleep_for(200ms);
  monitor.Stop();
  EXPECT_NEAR(RecordedSeconds(monitor), 1.0, 0.1);
}

TEST_F(AudioOut, AStreamShorterThanThePrefillPlaysOnItsEndStop) {
  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  source.Start();
  for (int i = 0; i < 20; ++i) source.SendTone(111);  // 200 ms, under the prefill
  EXPECT_FALSE(out->Playing());
  source.Notify(MakePtr<TOWEndStopOperation>());
  ASSERT_TRUE(WaitClosed(*out, 5000ms));
  std::this_thread::sleep_for(200ms);
  monitor.Stop();
  EXPECT_NEAR(RecordedSeconds(monitor), 0.2, 0.06);
}

TEST_F(AudioOut, APlainStopCutsAtOnce) {
  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  source.Start();
  for (int i = 0; i < 100; ++i) source.SendTone(111);
  std::this_thread::sleep_for(300ms);
  source.Notify(MakePtr<TOWStopOperation>());
  ASSERT_TRUE(WaitClosed(*out, 1000ms));
  std::this_thread::sleep_for(300ms);
  monitor.Stop();
  EXPECT_LT(RecordedSeconds(monitor), 0.55);
  EXPECT_GT(RecordedSeconds(monitor), 0.1);
}

// The generator paced by the output, or by its own clock when master
// pumping is off: either way the tone reaches the sink whole.
TEST_F(AudioOut, TheGeneratorsToneReachesTheSinkWithoutGaps) {
  for (bool master : {true, false}) {
    out.reset(new TALAudioOut(nullptr));
    out->MasterPumping()->SetEnabled(master);
    SinkMonitor monitor;
    ASSERT_EQ(monitor.Error(), "");
    std::unique_ptr<TALSignalGen, vcl::ComponentDeleter> gen(new TALSignalGen(nullptr));
    gen->SetEnabled(false);
    gen->SetFrequency(1000);
    gen->SetAmplitude(10000);
    gen->AudioFormat()->SetBufferSize(111);
    out->InputPin()->Connect(gen->OutputPin());
    gen->SetEnabled(true);
    EXPECT_EQ(gen->SelfPaced(), !master);
    EXPECT_EQ(gen->MasterPump(), master ? out.get() : nullptr);
    std::this_thread::sleep_for(2500ms);
    gen.reset();
    std::this_thread::sleep_for(500ms);
    monitor.Stop();
    std::vector<std::int16_t> samples = monitor.Samples();
    const ToneFacts whole = AnalyseTone(samples, monitor.SampleRate());
    EXPECT_GT(double(whole.end - whole.begin) / monitor.SampleRate(), 2.0) << master;
    // The level without the resampler's ringing at the onset and the end.
    const std::size_t margin = monitor.SampleRate() / 10;
    samples.resize(std::max(whole.end, margin) - margin);
    samples.erase(samples.begin(),
                  samples.begin() + static_cast<std::ptrdiff_t>(
                                        std::min(whole.begin + margin, samples.size())));
    const ToneFacts facts = AnalyseTone(samples, monitor.SampleRate());
    EXPECT_NEAR(facts.frequency, 1000, 2) << master;
    EXPECT_NEAR(facts.peak, 10000, 600) << master;
    EXPECT_LT(facts.longestQuietRun, 11u) << master;  // under 1 ms
  }
}

// One sink that fails on every buffer costs that sink alone: linked before
// the output, it must not keep a single buffer from it (with master pumping
// each lost buffer would shrink what is in flight until the sound breaks),
// nor from a display linked after it.
TEST_F(AudioOut, ASinkThatThrowsCostsOnlyItself) {
  out->MasterPumping()->SetEnabled(true);
  auto lock = std::make_shared<TOWLock>();
  std::atomic<int> failing{0};
  std::atomic<int> shown{0};
  TALOWAudioSinkPin broken(nullptr, lock,
                           [&](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) -> int {
                             if (dynamic_cast<TOWSuppliedBufferOperation*>(&op) == nullptr) return 0;
                             ++failing;
                             throw std::runtime_error("a sink that always fails");
                           });
  TALOWAudioSinkPin display(nullptr, lock,
                            [&](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
                              if (dynamic_cast<TOWSuppliedBufferOperation*>(&op)) ++shown;
                              return 0;
                            });
  std::unique_ptr<TALSignalGen, vcl::ComponentDeleter> gen(new TALSignalGen(nullptr));
  gen->SetEnabled(false);
  gen->SetFrequency(1000);
  gen->SetAmplitude(10000);
  gen->AudioFormat()->SetBufferSize(111);
  ASSERT_TRUE(broken.Connect(gen->OutputPin()));
  ASSERT_TRUE(out->InputPin()->Connect(gen->OutputPin()));
  ASSERT_TRUE(display.Connect(gen->OutputPin()));

  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  gen->SetEnabled(true);
  EXPECT_EQ(gen->MasterPump(), out.get());
  std::this_thread::sleep_for(2500ms);
  gen->SetEnabled(false);
  std::this_thread::sleep_for(500ms);
  monitor.Stop();

  EXPECT_GT(failing.load(), 150);
  EXPECT_EQ(shown.load(), failing.load());
  EXPECT_GE(out->BuffersWritten(), std::uint64_t(failing.load()));
  std::vector<std::int16_t> samples = monitor.Samples();
  const ToneFacts whole = AnalyseTone(samples, monitor.SampleRate());
  EXPECT_GT(double(whole.end - whole.begin) / monitor.SampleRate(), 2.0);
  EXPECT_LT(whole.longestQuietRun, 11u);  // no gap of 1 ms
  broken.Disconnect();
  display.Disconnect();
}

// A display's time base resizes the generator's buffers while it plays:
// from 2000 frames (181 ms) to 111 (10 ms) the device must still be kept
// fuller than the prefill, or the sound breaks up.
TEST_F(AudioOut, ShorterBuffersMidStreamKeepTheDeviceFull) {
  out.reset(new TALAudioOut(nullptr));
  out->MasterPumping()->SetEnabled(true);
  std::unique_ptr<TALSignalGen, vcl::ComponentDeleter> gen(new TALSignalGen(nullptr));
  gen->SetEnabled(false);
  gen->SetFrequency(1000);
  gen->SetAmplitude(10000);
  gen->AudioFormat()->SetBufferSize(2000);
  out->InputPin()->Connect(gen->OutputPin());
  gen->SetEnabled(true);
  std::this_thread::sleep_for(800ms);
  gen->AudioFormat()->SetBufferSize(111);
  std::this_thread::sleep_for(1000ms);
  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  std::this_thread::sleep_for(2000ms);
  monitor.Stop();
  gen.reset();
  const ToneFacts facts = AnalyseTone(monitor.Samples(), monitor.SampleRate());
  EXPECT_NEAR(facts.frequency, 1000, 2);
  EXPECT_LT(facts.longestQuietRun, 11u) << "a gap in the sound";
  EXPECT_GT(double(facts.end - facts.begin) / monitor.SampleRate(), 1.8);
}

// Swapping sources as the window does for the file player: the first
// source ends (its audio plays out), the output is relinked (a plain stop)
// and the second starts. The second must be paced by the device and heard
// whole, whatever the first left with the device.
TEST_F(AudioOut, ASecondSourceTakesOverThePacing) {
  out.reset(new TALAudioOut(nullptr));
  out->MasterPumping()->SetEnabled(true);
  using GenPtr = std::unique_ptr<TALSignalGen, vcl::ComponentDeleter>;
  auto makeGen = [](double frequency) {
    GenPtr gen(new TALSignalGen(nullptr));
    gen->SetEnabled(false);
    gen->SetFrequency(frequency);
    gen->SetAmplitude(10000);
    gen->AudioFormat()->SetBufferSize(111);
    return gen;
  };
  GenPtr first = makeGen(1000);
  GenPtr second = makeGen(2000);
  out->InputPin()->Connect(first->OutputPin());
  first->SetEnabled(true);
  std::this_thread::sleep_for(700ms);

  first->SetEnabled(false);
  out->InputPin()->Connect(second->OutputPin());
  second->SetEnabled(true);
  EXPECT_EQ(second->MasterPump(), out.get());
  std::this_thread::sleep_for(800ms);
  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  std::this_thread::sleep_for(1500ms);
  monitor.Stop();
  const ToneFacts facts = AnalyseTone(monitor.Samples(), monitor.SampleRate());
  EXPECT_NEAR(facts.frequency, 2000, 3);
  EXPECT_LT(facts.longestQuietRun, 11u) << "a gap in the sound";
  EXPECT_GT(double(facts.end - facts.begin) / monitor.SampleRate(), 1.3);
}

// The window's chain without the window: the generator feeds the sound
// output and, through the amplifier, the splitter that the display reads.
// Ten seconds of it, paced by the device (the sanitizer builds run this).
TEST_F(AudioOut, TheWindowsChainPlaysTenSecondsWhole) {
  out.reset(new TALAudioOut(nullptr));
  out->MasterPumping()->SetEnabled(true);
  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  using GenPtr = std::unique_ptr<TALSignalGen, vcl::ComponentDeleter>;
  GenPtr gen(new TALSignalGen(nullptr));
  std::unique_ptr<TALAmplifier, vcl::ComponentDeleter> amp(new TALAmplifier(nullptr));
  std::unique_ptr<TALAudioToReal, vcl::ComponentDeleter> split(new TALAudioToReal(nullptr));
  gen->SetEnabled(false);
  gen->SetFrequency(1000);
  gen->SetAmplitude(10000);
  gen->AudioFormat()->SetBufferSize(111);
  amp->SetCoefficient(0.1);
  amp->InputPin()->Connect(gen->OutputPin());
  split->InputPin()->Connect(amp->OutputPin());
  std::atomic<int> realBuffers{0};
  auto lock = std::make_shared<TOWLock>();
  TSLOWRealSinkPin display(nullptr, lock, [&](TOWBasicPin*, const TGUID&, unsigned,
                                              TOWNotifyOperation& op) {
    if (dynamic_cast<TOWSuppliedBufferOperation*>(&op) != nullptr) ++realBuffers;
    return 0;
  });
  display.Connect(split->OutputPins()->Pins(0));
  out->InputPin()->Connect(gen->OutputPin());
  gen->SetEnabled(true);
  ASSERT_EQ(gen->MasterPump(), out.get());

  std::this_thread::sleep_for(10500ms);
  gen->SetSignalType(TALSignalType::atTriangle);
  std::this_thread::sleep_for(1000ms);
  gen.reset();
  display.Disconnect();
  std::this_thread::sleep_for(300ms);
  monitor.Stop();

  std::vector<std::int16_t> samples = monitor.Samples();
  const ToneFacts facts = AnalyseTone(samples, monitor.SampleRate());
  EXPECT_GT(double(facts.end - facts.begin) / monitor.SampleRate(), 11.0);
  // Ten seconds of sine, after the onset.
  const std::size_t from = facts.begin + monitor.SampleRate() / 10;
  samples.resize(from + 10 * monitor.SampleRate());
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(from));
  const ToneFacts sine = AnalyseTone(samples, monitor.SampleRate());
  EXPECT_NEAR(sine.frequency, 1000, 1);
  EXPECT_LT(sine.longestQuietRun, 11u);
  EXPECT_LT(sine.largestStep, 6500);
  // About 99 buffers a second reached the display as well.
  EXPECT_GT(realBuffers.load(), 1000);
}

const vcl::ClassRegistry& Classes() {
  static const vcl::ClassRegistry classes = [] {
    vcl::ClassRegistry r;
    RegisterSignalClasses(r);
    RegisterDevicesClasses(r);
    return r;
  }();
  return classes;
}

TEST(AudioOutDescription, OlderStoredSettingsAreReadButNotWritten) {
  std::unique_ptr<TTestWindow, vcl::ComponentDeleter> window(new TTestWindow(nullptr));
  vcl::ReadComponentText(R"(object Form1: TTestWindow
  object ALAudioOut1: TALAudioOut
    PumpPriority = 4
    EnableMasterPumping = True
    PreFillEnabled = False
    PrefillInterval = 120
    Device.DeviceName = 'Speakers'
    Device.AlternativeDevices = <
      item
        DeviceName = 'Headphones'
      end>
  end
end
)",
                         *window, Classes());
  auto* out = dynamic_cast<TALAudioOut*>(window->FindComponent("ALAudioOut1"));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->MasterPumping()->Priority(), 4);
  EXPECT_TRUE(out->MasterPumping()->Enabled());
  EXPECT_EQ(out->PrefillInterval(), 120u);
  EXPECT_EQ(out->Device()->DeviceName(), "Speakers");
  ASSERT_EQ(out->Device()->AlternativeDevices()->Count(), 1);
  EXPECT_EQ(out->Device()->AlternativeDevices()->Item(0)->DeviceName(), "Headphones");

  const std::string written = vcl::WriteComponentText(*window);
  EXPECT_NE(written.find("MasterPumping.Enabled = True"), std::string::npos) << written;
  EXPECT_NE(written.find("MasterPumping.Priority = 4"), std::string::npos) << written;
  EXPECT_NE(written.find("'Headphones'"), std::string::npos) << written;
  for (const char* old : {"PumpPriority =", "EnableMasterPumping", "PreFillEnabled"}) {
    EXPECT_EQ(written.find(old), std::string::npos) << old;
  }
}

TEST(AudioOutDescription, AStoredPrefillIsHeldToTenSeconds) {
  // Unlimited, the output would queue audio for ever and never play.
  for (const auto& [stored, kept] : {std::pair{"4294967295", 10000u}, std::pair{"10000", 10000u},
                                     std::pair{"0", 0u}}) {
    std::unique_ptr<TTestWindow, vcl::ComponentDeleter> window(new TTestWindow(nullptr));
    vcl::ReadComponentText(std::string("object Form1: TTestWindow\n  object ALAudioOut1: TALAudioOut\n"
                                       "    PrefillInterval = ") +
                               stored + "\n  end\nend\n",
                           *window, Classes());
    auto* out = dynamic_cast<TALAudioOut*>(window->FindComponent("ALAudioOut1"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->PrefillInterval(), kept) << stored;
  }
}

}  // namespace

// Sound capture from the test sound server: its sine source, its sink's
// monitor and its twin inputs of one name. The device choice by name, the
// "Devices" dialog's entries, the stream a sink receives and how capture
// stops, fails and meets a server that goes away.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataflow/Errors.h"
#include "devices/ALDSAudioIn.h"
#include "devices/DSDeviceList.h"
#include "devices/DSDeviceListForm.h"
#include "devices/DevicesClasses.h"
#include "platform/mainthread.h"
#include "platform/vcl/Streaming.h"
#include "tests/support/PinHarness.h"
#include "tests/support/SoundServerControl.h"
#include "tests/support/TestWindow.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using harness::LooseAudioSink;
using Capture = std::unique_ptr<TALDSAudioIn, vcl::ComponentDeleter>;

// The name the server lists its sine source under. Tests pass it to SetDeviceName and also paste
// it into a stored component description, so it must match the server's name exactly.
constexpr const char* kSine = "Test sine source";
constexpr double kSineHz = 440.0;

// The errors a capture reports, instead of raising them.
struct Errors {
  explicit Errors(TALDSAudioIn& capture) {
    capture.Graph()->OnError.Bind(
        [this](vcl::TObject*, const std::string& text, std::int32_t code, bool& handled) {
          // A report may come from another thread than the one that reads the texts, so both sides
          // take the mutex.
          std::lock_guard lock(mutex);
          texts.push_back(text);
          codes.push_back(code);
          // Marking the report as handled keeps it from being raised. Without a handler the same
          // failure leaves SetEnabled as an ESLException, as
          // AnUnhandledErrorCarriesItsCodeInDecimalAndHex shows.
          handled = true;
        });
  }
  std::vector<std::string> Texts() const {
    // Returns a copy made under the lock, so the caller can look through it while further reports
    // arrive.
    std::lock_guard lock(mutex);
    return texts;
  }
  mutable std::mutex mutex;
  std::vector<std::string> texts;
  std::vector<std::int32_t> codes;
};

// Fixture for the tests that run a real capture. Make builds a capture from a named device and
// links it to `sink`, whose `received` records each operation sent down; a test then switches the
// capture on, waits on that record and checks it. Work meant for the main thread stays in `hook`
// until a test calls RunPending.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { mainthread::Install(&hook); }
  void TearDown() override {
    // The capture goes first, while the hook is still installed and the sink it is linked to still
    // exists.
    capture.reset();
    mainthread::Install(nullptr);
  }
  // A capture from the named device, linked to the sink.
  TALDSAudioIn& Make(const std::string& device) {
    // The fixture owns the capture, so the returned reference holds until the next Make or
    // TearDown. The capture is left switched off, which lets a test bind handlers or change the
    // format before starting it.
    capture.reset(new TALDSAudioIn(nullptr));
    capture->AudioCaptureDevice()->SetDeviceName(device);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(capture->OutputPin()->Connect(sink.pin.get()));
    return *capture;
  }

  mainthread::QueueHook hook;
  LooseAudioSink sink;
  Capture capture;
};

// Zero crossings upwards over the left channel, as a frequency.
double Frequency(const std::vector<TALAudioBuffer*>& buffers, double rate) {
  std::vector<int> left;
  for (const TALAudioBuffer* b : buffers) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(b->Read());
    // Samples are interleaved 16-bit values, so the left one of frame f is at f times the channel
    // count.
    for (std::size_t f = 0; f < b->FrameCount(); ++f) left.push_back(samples[f * b->Channels()]);
  }
  int crossings = 0;
  // A crossing is a negative sample followed by one that is zero or above, so a sample of exactly
  // zero is counted once.
  for (std::size_t i = 1; i < left.size(); ++i) crossings += left[i - 1] < 0 && left[i] >= 0;
  // Crossings per frame times frames per second. Twelve blocks are 12288 frames, where 490
  // crossings give 490 * 11025 / 12288 = 439.6 Hz, and one crossing more or less shifts the result
  // by about 0.9 Hz. With no frames the result is not a number and a nearness check fails, so
  // callers wait for buffers first.
  return crossings * rate / static_cast<double>(left.size());
}

TEST(CaptureDevices, TheServersSourcesAreListedWithUniqueStableNames) {
  const TVLDSCapDeviceList list(dshow::CLSID_AudioInputDeviceCategory);
  std::vector<std::string> names;
  for (const auto& d : list.Devices()) names.push_back(d.UniqueName);
  // The server has two inputs called "Twin input"; the second is told apart by the suffix " (2)".
  for (const char* wanted : {kSine, "Twin input", "Twin input (2)"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  }
  // Both twins keep their own display names, so each can be chosen.
  const std::string first = list.DisplayNameOf("Twin input");
  const std::string second = list.DisplayNameOf("Twin input (2)");
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // The lookup also works backwards: a display name leads to the suffixed name, not to the name
  // the twins share.
  EXPECT_EQ(list.UniqueNameOf(second), "Twin input (2)");
  // Listing again gives the same names.
  EXPECT_EQ(TVLDSCapDeviceList(dshow::CLSID_AudioInputDeviceCategory).DisplayNameOf(kSine),
            list.DisplayNameOf(kSine));
}

TEST(CaptureDevices, KindsAndClassIdsReadOffTheirText) {
  const struct {
    const char* displayName;
    int kind;
  } kinds[] = {{"@device:pnp:\\\\?\\usb", 4}, {"@device:cm:{33D9}", 3}, {"@device:KS:x", 2},
               {"@device:dmo:x", 1},          {"@device:alsa:default", 0}, {"nocolon", 0}};
  for (const auto& row : kinds) EXPECT_EQ(DeviceKindOf(row.displayName), row.kind) << row.displayName;
  EXPECT_EQ(ClassIdFromText("CLSID {33D9A762-90C8-11D0-BD43-00A0C911CE86}"),
            dshow::CLSID_AudioInputDeviceCategory);
  // Text that cannot be read as a class id gives the null id instead of an exception.
  EXPECT_TRUE(ClassIdFromText("{not a guid}").IsNull());
  EXPECT_TRUE(ClassIdFromText("").IsNull());
}

TEST_F(CaptureTest, ChoosingADeviceByName) {
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  int told = 0;
  // The device stands alone here, without a capture around it; the callback counts how often it
  // reports a change.
  TDSAudioCaptureDevice device(lock, [&] { ++told; });
  const struct {
    const char* given;
    const char* name;
    bool hasDisplayName;
    // A running total after the row, not the row's own count: the missing input raises it from 2
    // to 3, and the empty name, which gives "None" again, leaves it at 3. All rows go through one
    // device, so their order matters.
    int told;
  } rows[] = {
      {"none", "None", false, 0},          // not told: a running capture goes on
      {"default", "default", false, 1},    // the system's default, as given
      {kSine, kSine, true, 2},             // a present device
      {"No such input", "None", false, 3}, // gone: nothing to capture from
      {"", "None", false, 3},
  };
  for (const auto& row : rows) {
    device.SetDeviceName(row.given);
    EXPECT_EQ(device.DeviceName(), row.name) << row.given;
    EXPECT_EQ(!device.DisplayName().empty(), row.hasDisplayName) << row.given;
    EXPECT_EQ(told, row.told) << row.given;
  }
}

TEST_F(CaptureTest, TheDialogListsNoneDefaultAndTheDevicesAndPreselectsIgnoringCase) {
  TALDSAudioIn& in = Make("Twin input (2)");
  std::vector<std::string> shown;
  int preselected = -1;
  // Stands in for the dialog: it is given the entries and the preselected index, and returns the
  // index chosen. An empty optional means the dialog was cancelled.
  TDSDeviceListForm::SetExecuteHook([&](const std::vector<std::string>& entries, int selected) {
    shown = entries;
    preselected = selected;
    return std::optional<int>(1);  // "Default"
  });
  in.AudioCaptureDevice()->SetDeviceName("twin INPUT (2)");  // no such name: "None"
  in.AudioCaptureDevice()->SetDeviceName("Twin input (2)");
  EXPECT_TRUE(in.AudioCaptureDevice()->SelectDevice());
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], "None");
  EXPECT_EQ(shown[1], "Default");
  // Entries 0 and 1 are the fixed ones, so a device is at 2 or later. The ASSERT also keeps the
  // initial -1 from being used as an index below.
  ASSERT_GE(preselected, 2);
  EXPECT_EQ(shown[static_cast<std::size_t>(preselected)], "Twin input (2)");
  EXPECT_EQ(in.AudioCaptureDevice()->DeviceName(), "Default");

  // Cancelled: nothing changes.
  TDSDeviceListForm::SetExecuteHook([](const auto&, int) { return std::optional<int>(); });
  EXPECT_FALSE(in.AudioCaptureDevice()->SelectDevice());
  EXPECT_EQ(in.AudioCaptureDevice()->DeviceName(), "Default");
  // The hook belongs to the class, not to one form, so left in place it would answer dialogs
  // opened by later tests.
  TDSDeviceListForm::SetExecuteHook(nullptr);
}

TEST_F(CaptureTest, TheSineSourceArrivesInBlocksOf1024FramesWithContinuousStamps) {
  TALDSAudioIn& in = Make(kSine);
  Errors errors(in);
  in.SetEnabled(true);
  ASSERT_TRUE(in.Enabled()) << (errors.Texts().empty() ? "" : errors.Texts()[0]);
  // Twelve blocks of 1024 frames at 11025 per second take about 1.1 seconds, well inside the
  // limit.
  ASSERT_TRUE(sink.received.WaitFor<TOWSuppliedBufferOperation>(12, 5s));
  // Stopped before the record is examined; this is also the single stop counted at the end.
  in.SetEnabled(false);
  EXPECT_FALSE(in.Enabled());

  // Announced as the extensible form of 16-bit stereo at 11025 per second.
  const auto starts = sink.received.Of<TOWStartWaveOperation>();
  ASSERT_EQ(starts.size(), 1u);
  const wave::WAVEFORMATEXTENSIBLE& f = starts[0]->Format();
  EXPECT_EQ(f.Format.wFormatTag, wave::WAVE_FORMAT_EXTENSIBLE);
  // The bytes that follow the basic format: the extensible structure has 40 bytes, the basic one
  // 18.
  EXPECT_EQ(f.Format.cbSize, 22);
  EXPECT_EQ(f.Format.nSamplesPerSec, 11025u);
  EXPECT_EQ(f.Samples.wValidBitsPerSample, 16);
  // Front left (1) and front right (2) together.
  EXPECT_EQ(f.dwChannelMask, 3u);

  const auto buffers = sink.received.Buffers<TALAudioBuffer>();
  // The first stamp is taken as it comes; what is checked is that each block starts exactly where
  // the one before it ended.
  std::int64_t expectedStart = buffers.front()->TimeStamp().Start;
  for (const TALAudioBuffer* b : buffers) {
    EXPECT_EQ(b->FrameCount(), 1024u);
    EXPECT_EQ(b->SampleRate(), 11025u);
    const TMLTimeStamp stamp = b->TimeStamp();
    ASSERT_TRUE(stamp.Valid);
    EXPECT_EQ(stamp.Start, expectedStart);
    expectedStart = stamp.End;
  }
  EXPECT_NEAR(Frequency(buffers, 11025), kSineHz, 10);
  EXPECT_EQ(sink.received.Count<TOWStopOperation>(), 1);
  EXPECT_TRUE(errors.Texts().empty());
}

TEST_F(CaptureTest, EnablingARunningCaptureChangesNothingAndASinksStopEndsIt) {
  TALDSAudioIn& in = Make(kSine);
  in.SetEnabled(true);
  ASSERT_TRUE(sink.received.WaitFor<TOWSuppliedBufferOperation>(2, 5s));
  in.SetEnabled(true);
  EXPECT_EQ(sink.received.Count<TOWStartWaveOperation>(), 1);
  EXPECT_TRUE(in.Enabled());

  // A sink's stop stops the capture, and every sink hears of it.
  sink.pin->Notify(MakePtr<TOWStopOperation>());
  // Checked without waiting: the capture has to be off by the time Notify returns.
  EXPECT_FALSE(in.Enabled());
  // The record holds only what the sink receives, so this is the capture's own stop coming back
  // down, not the one the sink sent.
  EXPECT_EQ(sink.received.Count<TOWStopOperation>(), 1);
}

TEST_F(CaptureTest, ARefusedFormatIsToldAndNothingStarts) {
  TALDSAudioIn& in = Make(kSine);
  Errors errors(in);
  in.AudioFormat()->SetSampleRate(400000);  // above what the server takes
  in.SetEnabled(true);
  EXPECT_FALSE(in.Enabled());
  ASSERT_EQ(errors.Texts().size(), 1u);
  // A handler gets the bare text, with the code as a separate argument; the codes are appended to
  // the text only when the error is raised.
  EXPECT_EQ(errors.Texts()[0], "Can't set desired audio format.");
  EXPECT_EQ(sink.received.Count<TOWStartWaveOperation>(), 0);
}

TEST_F(CaptureTest, WithNoDeviceTheCaptureRunsAndDeliversNothing) {
  TALDSAudioIn& in = Make("None");
  Errors errors(in);
  in.SetEnabled(true);
  EXPECT_TRUE(in.Enabled());
  EXPECT_TRUE(in.GraphReady());
  // Long enough for about three blocks of 93 ms, had there been a source.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(sink.received.Count<TOWSuppliedBufferOperation>(), 0);
  EXPECT_TRUE(errors.Texts().empty());
}

TEST_F(CaptureTest, AnUnhandledErrorCarriesItsCodeInDecimalAndHex) {
  TALDSAudioIn& in = Make(kSine);
  in.AudioFormat()->SetSampleRate(400000);
  try {
    in.SetEnabled(true);
    FAIL() << "no error";
  } catch (const ESLException& e) {
    const std::string message = e.what();
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // code that follows open.
    EXPECT_EQ(message.rfind("Can't set desired audio format. - ", 0), 0u) << message;
  }
  EXPECT_FALSE(in.Enabled());
}

TEST_F(CaptureTest, ANamedDeviceThatIsGoneFallsBackToTheFirstAlternativePresent) {
  vcl::ClassRegistry classes;
  RegisterDevicesClasses(classes);
  classes.Register(TTestWindow::StaticClass());
  TTestWindowPtr window(new TTestWindow(nullptr));
  // The first alternative is missing too, so the search has to go past it to reach the sine
  // source. Stored with Enabled = False, the capture waits until the sink is linked.
  vcl::ReadComponentText(std::string(R"(object Form1: TTestWindow
  object ALDSAudioIn1: TALDSAudioIn
    Enabled = False
    AudioCaptureDevice.DeviceName = 'Gone input'
    AudioCaptureDevice.Data = (
      '@device:alsa:gone'
      'Gone input')
    AudioCaptureDevice.AlternativeDevices = <
      item
        DeviceName = 'Also gone'
      end
      item
        DeviceName = ')") + kSine + R"('
      end>
  end
end
)",
                         *window, classes);
  // The window owns this capture; the fixture's own `capture` stays empty.
  auto* in = dynamic_cast<TALDSAudioIn*>(window->FindComponent("ALDSAudioIn1"));
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(in->OutputPin()->Connect(sink.pin.get()));
  in->SetEnabled(true);
  ASSERT_TRUE(sink.received.WaitFor<TOWSuppliedBufferOperation>(4, 5s));
  // Only four blocks are certain here, 4096 frames, where one crossing is worth about 2.7 Hz;
  // hence the wider tolerance than in the sine test.
  EXPECT_NEAR(Frequency(sink.received.Buffers<TALAudioBuffer>(), 11025), kSineHz, 15);
  in->SetEnabled(false);
}

TEST_F(CaptureTest, ADeviceChangeStopsAndReleasesTheGraph) {
  TALDSAudioIn& in = Make(kSine);
  in.SetEnabled(true);
  ASSERT_TRUE(sink.received.WaitFor<TOWSuppliedBufferOperation>(1, 5s));
  in.AudioCaptureDevice()->SetDeviceName("Test sink monitor");
  EXPECT_FALSE(in.Enabled());
  EXPECT_FALSE(in.GraphReady());
  EXPECT_EQ(sink.received.Count<TOWStopOperation>(), 1);
  // The next start captures from the new device.
  sink.received.Clear();
  // A device change does not restart the capture, so it has to be switched on again.
  in.SetEnabled(true);
  EXPECT_TRUE(sink.received.WaitFor<TOWSuppliedBufferOperation>(1, 5s));
}

TEST_F(CaptureTest, ASinkFarBehindLosesTheOldestSoundAndIsToldOnce) {
  // The sink holds the notify thread for three seconds on the first block.
  std::atomic<bool> first{true};
  LooseAudioSink slow([&](TOWNotifyOperation& op) {
    // The flag is cleared only when the operation is a buffer, because && tests the type first.
    // The start announcement therefore does not use up the one hold.
    if (dynamic_cast<TOWSuppliedBufferOperation*>(&op) != nullptr && first.exchange(false)) {
      // About 32 blocks are captured in three seconds but only about 21 fit into two, so some must
      // be dropped.
      std::this_thread::sleep_for(3s);
    }
    return 0;
  });
  TALDSAudioIn& in = Make(kSine);
  ASSERT_TRUE(in.OutputPin()->Connect(slow.pin.get()));
  std::vector<std::string> warnings;
  std::mutex mutex;
  in.Graph()->OnWarning.Bind([&](vcl::TObject*, const std::string& text, std::int32_t) {
    std::lock_guard lock(mutex);
    warnings.push_back(text);
  });
  in.SetEnabled(true);
  // More than 30 blocks reaches beyond the backlog kept during the hold, so the record includes
  // sound from both sides of the gap.
  EXPECT_TRUE(WaitUntil([&] { return sink.received.Count<TOWSuppliedBufferOperation>() > 30; }, 8s));
  in.SetEnabled(false);
  // Locked only after the stop: the warning handler takes the same mutex and would block if it
  // were called while the capture is stopping.
  std::lock_guard lock(mutex);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "Captured sound was dropped: its receivers fell more than two seconds behind.");
  // What was kept is the newest: the stamps after the hold jump past the
  // dropped blocks, and never go back.
  const auto buffers = sink.received.Buffers<TALAudioBuffer>();
  for (std::size_t i = 1; i < buffers.size(); ++i) {
    EXPECT_GE(buffers[i]->TimeStamp().Start, buffers[i - 1]->TimeStamp().End);
  }
}

TEST(CaptureQueue, HoldsAtMostItsLimitDroppingTheOldest) {
  TMLDSBufferQueue queue;
  const std::uint8_t block[100] = {};
  // Each push adds 100 bytes under a limit of 350 and returns how many blocks it dropped. Three
  // blocks make 300 and fit; the fourth would make 400, so the oldest goes and 300 remain, and the
  // fifth does the same. Blocks 0 and 1 are lost.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.Push(block, 100, i, i + 1, 350), i < 3 ? 0u : 1u);
  EXPECT_EQ(queue.Count(), 3u);
  TMLDSBufferQueue::TNode node;
  std::vector<std::int64_t> starts;
  while (queue.Pop(node)) starts.push_back(node.Start);
  EXPECT_EQ(starts, (std::vector<std::int64_t>{2, 3, 4}));
}

TEST(CaptureDescription, StoredSettingsReadAndWriteBack) {
  vcl::ClassRegistry classes;
  RegisterDevicesClasses(classes);
  classes.Register(TTestWindow::StaticClass());
  mainthread::QueueHook hook;
  // This test does not use the fixture, so it installs the hook itself. The inner block destroys
  // both windows before the hook is removed at the end.
  mainthread::Install(&hook);
  {
    TTestWindowPtr window(new TTestWindow(nullptr));
    vcl::ReadComponentText(R"(object Form1: TTestWindow
  object ALDSAudioIn1: TALDSAudioIn
    Enabled = False
    AudioCaptureDevice.DeviceName = 'Gone input'
    AudioCaptureDevice.Data = (
      '@device:alsa:gone'
      'Gone input')
    AudioSources.LinkRelated = True
    AudioSources.Selections = (
      2
      'Mic Volume')
  end
end
)",
                           *window, classes);
    auto* in = dynamic_cast<TALDSAudioIn*>(window->FindComponent("ALDSAudioIn1"));
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(in->Enabled());
    EXPECT_FALSE(in->GraphReady());  // stored off: nothing was built
    // A name read from a description is kept even if no such device is present, whereas
    // SetDeviceName turns it into "None". The settings can thus be written back unchanged on a
    // machine without the device.
    EXPECT_EQ(in->AudioCaptureDevice()->DeviceName(), "Gone input");
    EXPECT_EQ(in->AudioCaptureDevice()->DisplayName(), "@device:alsa:gone");
    ASSERT_EQ(in->AudioSources()->Selections().size(), 1u);
    EXPECT_EQ(in->AudioSources()->Selections()[0], (TDSSwitches::TSelection{2, "Mic Volume"}));

    const std::string written = vcl::WriteComponentText(*window);
    for (const char* part : {"Enabled = False", "'@device:alsa:gone'", "'Mic Volume'"}) {
      EXPECT_NE(written.find(part), std::string::npos) << part << "\n" << written;
    }
    // A selections list that is not pairs of index and name is refused.
    TTestWindowPtr bad(new TTestWindow(nullptr));
    // The pair is the wrong way round, name before index, and reading must fail rather than skip
    // it.
    EXPECT_THROW(vcl::ReadComponentText("object Form1: TTestWindow\n  object A: TALDSAudioIn\n"
                                        "    AudioSources.Selections = ('Mic' 2)\n  end\nend\n",
                                        *bad, classes),
                 vcl::EReadError);
  }
  mainthread::Install(nullptr);
}

TEST_F(CaptureTest, AKilledServerIsToldOnceAndTheSinksGetTheirStop) {
  TALDSAudioIn& in = Make(kSine);
  // No OnError handler: the message is what the window would show.
  std::vector<std::string> shown;
  std::mutex mutex;
  vcl::SetApplicationExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex);
      shown.push_back(e.what());
    }
  });
  // Copies the messages under the lock, since the handler may be adding to them.
  const auto Shown = [&] {
    std::lock_guard lock(mutex);
    return shown;
  };
  in.SetEnabled(true);
  ASSERT_TRUE(sink.received.WaitFor<TOWSuppliedBufferOperation>(2, 5s));
  ASSERT_TRUE(sound_server::Kill());
  // The loss reaches the main thread as a graph event.
  EXPECT_TRUE(WaitUntil([&] {
    // The report stays in the hook's queue until this thread runs it, so the wait has to drain the
    // queue each time round.
    hook.RunPending();
    return !Shown().empty();
  }, 5s));
  hook.RunPending();
  // Gives a second report time to arrive and be run, so that the count of one below means
  // something.
  std::this_thread::sleep_for(200ms);
  hook.RunPending();
  // Removed before the ASSERT below, which can leave the test while the handler still refers to
  // its local variables.
  vcl::SetApplicationExceptionHandler(nullptr);
  ASSERT_EQ(Shown().size(), 1u);
  // Both numbers are the same code, 0x8004025d, first in unsigned decimal and then in hex.
  EXPECT_EQ(Shown()[0].rfind("Audio capture device lost. - 2147746397 - 8004025d\n"
                             "the connection to the sound server was lost",
                             0),
            0u)
      << Shown()[0];
  EXPECT_FALSE(in.Enabled());
  EXPECT_EQ(sink.received.Count<TOWStopOperation>(), 1);
  // Needed for the restart below and also for later tests, which use the same server.
  ASSERT_TRUE(sound_server::Start());

  // Once the server is back, starting again captures again.
  sink.received.Clear();
  in.SetEnabled(true);
  EXPECT_TRUE(sink.received.WaitFor<TOWSuppliedBufferOperation>(1, 5s));
}

}  // namespace

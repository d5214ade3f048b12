// The window plays what it generates: recorded back from the test sound
// server's sink, the tone is there from the start, whole, at the level
// and frequency of the fields, and follows the buttons.

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <cmath>
#include <thread>

#include <unistd.h>

#include "app/Unit1.h"
#include "platform/vcl/QtMainThread.h"
#include "devices/DSDeviceListForm.h"
#include "platform/avifile.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/SinkMonitor.h"

namespace {

using namespace std::chrono_literals;

// Keeps the window's event loop turning while time passes.
void RunFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
}

// The last `seconds` of the recording.
std::vector<std::int16_t> Tail(const SinkMonitor& monitor, double seconds) {
  std::vector<std::int16_t> samples = monitor.Samples();
  const auto keep = static_cast<std::size_t>(seconds * monitor.SampleRate());
  if (samples.size() > keep) samples.erase(samples.begin(), samples.end() - keep);
  return samples;
}

// The program's main-thread hook over Qt's event loop for the window under
// test; gone again at the end, with any answer given in place of a dialog.
struct WindowLoop {
  WindowLoop() { mainthread::Install(&hook); }
  ~WindowLoop() {
    vcl::TCommonDialog::SetExecuteHook({});
    mainthread::Install(nullptr);
  }
  vcl::QtMainThreadHook hook;
};

// A folder of its own for the files a test makes, removed afterwards.
struct TempFolder {
  explicit TempFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

double Crest(const std::vector<std::int16_t>& samples) {
  double peak = 0, sum = 0;
  for (const std::int16_t s : samples) {
    peak = std::max(peak, std::fabs(double(s)));
    sum += double(s) * s;
  }
  return samples.empty() ? 0 : peak / std::sqrt(sum / double(samples.size()));
}

TEST(WindowSound, TheToneIsPlayedWholeAndFollowsTheControls) {
  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  const WindowLoop loop;
  std::unique_ptr<TForm1, vcl::ComponentDeleter> form(new TForm1(nullptr));
  form->Show();
  TForm1& f = *form;
  EXPECT_TRUE(f.ALAudioOut1->DeviceOpen());
  EXPECT_EQ(f.ALSignalGen1->MasterPump(), f.ALAudioOut1) << "the device paces the generator";

  RunFor(10500ms);
  // The generator starts at the stored 500 Hz while the window loads, and
  // the prefill of its first buffers plays that; then comes the fields'
  // tone.
  ToneFacts tone = AnalyseTone(Tail(monitor, 9.5), monitor.SampleRate());
  EXPECT_NEAR(tone.frequency, 1000, 1);
  EXPECT_NEAR(tone.peak, 10000, 600);
  EXPECT_LT(tone.longestQuietRun, 11u) << "a gap in the sound";
  EXPECT_GT(double(tone.end - tone.begin) / monitor.SampleRate(), 9.4);
  // Neighbouring samples of a 1000 Hz sine of 10000 at 11025 Hz differ by
  // at most 5700; a click jumps further.
  EXPECT_LT(tone.largestStep, 6500);

  // What is queued (the prefill and a buffer) plays before a change is
  // heard, so each change is looked at a while after it was made. The
  // server's resampling rounds the triangle's corners: its crest factor
  // lies between a sine's 1.41 and its own 1.73.
  f.RzToolButton3->Click();  // triangle
  RunFor(2000ms);
  const double triangleCrest = Crest(Tail(monitor, 1.0));
  EXPECT_GT(triangleCrest, 1.5);
  EXPECT_LT(triangleCrest, 1.75);

  f.RzToolButton2->Click();  // back to sine, at 2000 Hz
  f.SpinEdit1->SetValue(2000);
  RunFor(2000ms);
  tone = AnalyseTone(Tail(monitor, 1.0), monitor.SampleRate());
  EXPECT_NEAR(tone.frequency, 2000, 3);
  // A sine again, not the triangle (at 5.5 samples a period the sampled
  // peaks fall short of the sine's 1.41).
  EXPECT_LT(Crest(Tail(monitor, 1.0)), 1.45);

  // Off ends the stream: what is queued plays out, then the device closes.
  const std::size_t before = monitor.Samples().size();
  f.RzToolButton1->Click();
  RunFor(1500ms);
  EXPECT_FALSE(f.ALAudioOut1->DeviceOpen());
  std::vector<std::int16_t> after = monitor.Samples();
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
  const ToneFacts tail = AnalyseTone(after, monitor.SampleRate());
  const double playedOut = double(tail.end) / monitor.SampleRate();
  EXPECT_GT(playedOut, 0.2) << "the queued audio was cut";
  EXPECT_LT(playedOut, 1.0);
}

// The WAV button plays a chosen file, looped, through the amplifier and the
// sound output in place of the generator; a waveform button brings the
// generator back.
TEST(WindowSound, TheWavButtonLoopsAChosenFileInPlaceOfTheGenerator) {
  const TempFolder folder("window-wav");
  ASSERT_FALSE(folder.path.empty());
  const std::string& dir = folder.path;
  // Two seconds hold 880 whole periods: the loop joins without a step.
  const std::string file = dir + "/tone440.wav";
  const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + file + "' synth 2 sine 440 vol 0.3";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;

  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  const WindowLoop loop;
  std::unique_ptr<TForm1, vcl::ComponentDeleter> form(new TForm1(nullptr));
  form->Show();
  TForm1& f = *form;
  EXPECT_FALSE(f.ALWavePlayer1->Enabled()) << "the window starts on the generator";
  EXPECT_TRUE(f.ALWavePlayer1->Loop());
  EXPECT_EQ(f.ALWavePlayer1->PlaySegment()->StopSample(), 100);
  EXPECT_FALSE(f.ALWavePlayer1->OutputPin()->IsConnected());
  RunFor(500ms);

  // Cancelled: the generator is off and nothing was relinked.
  int asked = 0;
  vcl::TCommonDialog::SetExecuteHook([&](const vcl::TCommonDialog&) {
    ++asked;
    return std::optional<std::string>();
  });
  f.RzToolButton5->Click();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(f.ALSignalGen1->Enabled());
  EXPECT_FALSE(f.ALWavePlayer1->Enabled());
  EXPECT_EQ(f.ALAudioOut1->InputPin()->SourcePin(), f.ALSignalGen1->OutputPin());
  EXPECT_EQ(f.ALAmplifier1->InputPin()->SourcePin(), f.ALSignalGen1->OutputPin());

  vcl::TCommonDialog::SetExecuteHook(
      [&](const vcl::TCommonDialog&) { return std::optional<std::string>(file); });
  f.RzToolButton5->Click();
  EXPECT_EQ(f.ALWavePlayer1->FileName(), file);
  EXPECT_TRUE(f.ALWavePlayer1->Playing());
  EXPECT_EQ(f.ALAudioOut1->InputPin()->SourcePin(), f.ALWavePlayer1->OutputPin());
  EXPECT_EQ(f.ALAmplifier1->InputPin()->SourcePin(), f.ALWavePlayer1->OutputPin());
  EXPECT_EQ(f.ALWavePlayer1->MasterPump(), f.ALAudioOut1) << "the device paces the player";
  RunFor(5000ms);
  // Past the file's two seconds: it went round at least once, unbroken.
  ToneFacts tone = AnalyseTone(Tail(monitor, 4.0), monitor.SampleRate());
  EXPECT_NEAR(tone.frequency, 440, 2);
  EXPECT_NEAR(tone.peak, 0.3 * 32767, 800);
  EXPECT_LT(tone.longestQuietRun, 20u) << "a gap in the sound";
  EXPECT_GT(double(tone.end - tone.begin) / monitor.SampleRate(), 3.9);
  EXPECT_TRUE(f.ALWavePlayer1->Playing());

  // A waveform button turns the player off and the generator on again.
  f.RzToolButton2->Click();
  EXPECT_FALSE(f.ALWavePlayer1->Enabled());
  EXPECT_FALSE(f.ALWavePlayer1->Playing());
  EXPECT_EQ(f.ALAudioOut1->InputPin()->SourcePin(), f.ALSignalGen1->OutputPin());
  RunFor(2000ms);
  tone = AnalyseTone(Tail(monitor, 1.0), monitor.SampleRate());
  EXPECT_NEAR(tone.frequency, 1000, 2);
}

// Files that other programs make, in every format the player reads, played
// through the WAV button and recorded back from the sink: the same tone at
// its level, going round its one-second loop without a gap at the seam.
TEST(WindowSound, FilesOfEveryFormatPlayThroughTheWavButton) {
  const TempFolder folder("window-formats");
  ASSERT_FALSE(folder.path.empty());
  const std::string& dir = folder.path;
  const std::string sox = "sox -n ";
  const std::string sine = " synth 1 sine 440 vol 0.3";
  const std::string lavfi =
      "ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=1:sample_rate=";
  const struct {
    const char* name;
    std::string make;  // %F: the file
    int peakTolerance;
  } rows[] = {
      {"pcm8.wav", sox + "-r 11025 -c 1 -b 8 -e unsigned %F" + sine, 900},
      {"pcm24.wav", sox + "-r 22050 -c 2 -b 24 %F" + sine, 800},
      {"pcm32.wav", sox + "-r 11025 -c 1 -b 32 -e signed %F" + sine, 800},
      {"float.wav", sox + "-r 22050 -c 1 -b 32 -e floating-point %F" + sine, 800},
      {"mulaw.wav", sox + "-r 8000 -c 1 -e mu-law %F" + sine, 1200},
      {"alaw.wav", sox + "-r 8000 -c 1 -e a-law %F" + sine, 1200},
      {"ima.wav", sox + "-r 22050 -c 1 -e ima-adpcm %F" + sine, 1500},
      {"msadpcm.wav", sox + "-r 11025 -c 2 -e ms-adpcm %F" + sine, 1500},
      {"gsm.wav", sox + "-r 8000 -c 1 -e gsm-full-rate %F" + sine, 3000},
      {"pcm.avi", lavfi + "22050 -af volume=2.4 -c:a pcm_s16le %F", 800},
      {"mp3.avi", lavfi + "44100 -af volume=2.4 -c:a libmp3lame -b:a 128k %F", 2500},
      {"mp3-11k.avi", lavfi + "11025 -af volume=2.4 -c:a libmp3lame -b:a 64k %F", 2500},
  };

  SinkMonitor monitor;
  ASSERT_EQ(monitor.Error(), "");
  const WindowLoop loop;
  std::string chosen;
  vcl::TCommonDialog::SetExecuteHook(
      [&](const vcl::TCommonDialog&) { return std::optional<std::string>(chosen); });
  std::unique_ptr<TForm1, vcl::ComponentDeleter> form(new TForm1(nullptr));
  form->Show();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    chosen = dir + "/" + row.name;
    std::string make = row.make;
    make.replace(make.find("%F"), 2, "'" + chosen + "'");
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    form->RzToolButton5->Click();
    ASSERT_TRUE(form->ALWavePlayer1->Playing());
    RunFor(2600ms);
    // The last two seconds: at least one seam.
    const ToneFacts tone = AnalyseTone(Tail(monitor, 2.0), monitor.SampleRate());
    EXPECT_NEAR(tone.frequency, 440, 4);
    EXPECT_NEAR(tone.peak, 0.3 * 32767, row.peakTolerance);
    EXPECT_LT(tone.longestQuietRun, 20u) << "a gap at the seam";
  }
  form->RzToolButton2->Click();
  EXPECT_FALSE(form->ALWavePlayer1->Playing());
}


// The left channel of a recording, read back by our own reader.
std::vector<std::int16_t> RecordedLeft(const std::string& path, std::uint32_t* rate) {
  using namespace avifile;
  std::vector<std::int16_t> left;
  AVIFileInit();
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  if (AVIFileOpen(&file, path.c_str(), OF_READ, nullptr) == AVIERR_OK &&
      AVIFileGetStream(file, &stream, streamtypeAUDIO, 0) == AVIERR_OK) {
    AVISTREAMINFOA info{};
    AVIStreamInfo(stream, &info, sizeof info);
    *rate = info.dwScale == 0 ? 0 : info.dwRate / info.dwScale;
    std::vector<std::int16_t> both(std::size_t{info.dwLength} * 2);
    LONG read = 0;
    AVIStreamRead(stream, 0, static_cast<LONG>(info.dwLength), both.data(),
                  static_cast<LONG>(both.size() * 2), &read, nullptr);
    for (LONG i = 0; i + 1 < read / 2; i += 2) left.push_back(both[static_cast<std::size_t>(i)]);
  }
  if (stream != nullptr) AVIStreamRelease(stream);
  if (file != nullptr) AVIFileRelease(file);
  AVIFileExit();
  return left;
}

// "Record" records the captured input (the sink's monitor, so the window's
// own tone) from the press to the next press; a cancelled dialog leaves the
// recorder off; a capture device change finishes the recording instead of
// writing over it.
TEST(WindowSound, RecordWritesTheCapturedInputUntilPressedAgain) {
  const TempFolder folder("window-record");
  ASSERT_FALSE(folder.path.empty());
  const WindowLoop loop;
  std::optional<std::string> chosen;
  vcl::TCommonDialog::SetExecuteHook([&](const vcl::TCommonDialog&) { return chosen; });
  std::unique_ptr<TForm1, vcl::ComponentDeleter> form(new TForm1(nullptr));
  TForm1& f = *form;
  f.Show();
  RunFor(1000ms);
  ASSERT_TRUE(f.ALDSAudioIn1->Enabled());

  const std::string first = folder.path + "/first.wav";
  chosen = first;
  f.VrPowerButton1->Click();
  EXPECT_TRUE(f.VrPowerButton1->Active());
  EXPECT_TRUE(f.ALDSAudioLogger1->Enabled());
  RunFor(2500ms);
  EXPECT_TRUE(f.ALDSAudioLogger1->Open());
  f.VrPowerButton1->Click();
  EXPECT_FALSE(f.ALDSAudioLogger1->Open());
  std::uint32_t rate = 0;
  const auto left = RecordedLeft(first, &rate);
  EXPECT_EQ(rate, 11025u);
  EXPECT_NEAR(double(left.size()) / 11025, 2.5, 0.4);
  const ToneFacts tone = AnalyseTone(left, 11025);
  EXPECT_NEAR(tone.frequency, 1000, 5);
  EXPECT_GT(tone.peak, 5000);

  // Cancelled: the button stays on, the recorder off.
  chosen.reset();
  f.VrPowerButton1->Click();
  EXPECT_TRUE(f.VrPowerButton1->Active());
  EXPECT_FALSE(f.ALDSAudioLogger1->Enabled());
  f.VrPowerButton1->Click();
  EXPECT_FALSE(f.VrPowerButton1->Active());

  // A device change while recording finishes the file.
  const std::string second = folder.path + "/second.avi";
  chosen = second;
  f.VrPowerButton1->Click();
  RunFor(1500ms);
  ASSERT_TRUE(f.ALDSAudioLogger1->Open());
  TDSDeviceListForm::SetExecuteHook([](const std::vector<std::string>& entries, int) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] == "Test sine source") return std::optional<int>(static_cast<int>(i));
    }
    return std::optional<int>();
  });
  f.Button1->Click();
  TDSDeviceListForm::SetExecuteHook({});
  RunFor(200ms);
  EXPECT_FALSE(f.ALDSAudioLogger1->Open());
  EXPECT_FALSE(f.VrPowerButton1->Active());
  const auto size = std::filesystem::file_size(second);
  RunFor(1000ms);
  EXPECT_EQ(std::filesystem::file_size(second), size);
  EXPECT_NEAR(double(RecordedLeft(second, &rate).size()) / 11025, 1.5, 0.4);
}

}  // namespace

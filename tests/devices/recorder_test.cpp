// The recorder, fed by a source pin as the capture component feeds it: the
// AVI file it writes (read back by our reader and by ffprobe), the time
// stamps, how a file is started, continued, changed and finished, the
// errors, the bound on buffers kept, a disk that fills up, and progress.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/Errors.h"
#include "devices/ALDSAudioLogger.h"
#include "devices/DSDeviceList.h"
#include "devices/DevicesClasses.h"
#include "platform/vcl/Streaming.h"
#include "tests/support/TestWindow.h"
#include "platform/avifile.h"
#include "platform/mainthread.h"
#include "tests/support/PinHarness.h"

namespace {

namespace fs = std::filesystem;
using harness::LooseAudioSource;
using harness::Make;
using harness::Owned;

constexpr std::uint32_t kRate = 11025;

// Frames of a stereo 16-bit ramp: frame i holds i + first on the left and
// -(i + first) on the right, so where each buffer went can be read off.
IALAudioBuffer Ramp(int first, int frames, std::uint32_t rate = kRate) {
  auto buffer = MakePtr<TALAudioBuffer>(rate, 3u, static_cast<std::size_t>(frames), 2u, 16u);
  for (int i = 0; i < frames; ++i) {
    buffer->SetSample(i, 0, static_cast<std::int16_t>(first + i));
    buffer->SetSample(i, 1, static_cast<std::int16_t>(-(first + i)));
  }
  return buffer;
}

// What our reader reads back: the stream's 16-bit samples, or nothing.
struct ReadBack {
  bool opened = false;
  // The stream's rate, scale and length (copied out of the packed record).
  std::uint32_t rate = 0, scale = 0, length = 0;
  std::vector<std::int16_t> samples;
};

ReadBack Read(const std::string& path) {
  using namespace avifile;
  ReadBack out;
  AVIFileInit();
  PAVIFILE file = nullptr;
  if (AVIFileOpen(&file, path.c_str(), OF_READ, nullptr) == AVIERR_OK) {
    PAVISTREAM stream = nullptr;
    if (AVIFileGetStream(file, &stream, streamtypeAUDIO, 0) == AVIERR_OK) {
      out.opened = true;
      AVISTREAMINFOA info{};
      AVIStreamInfo(stream, &info, sizeof info);
      out.rate = info.dwRate;
      out.scale = info.dwScale;
      out.length = info.dwLength;
      const LONG bytes = static_cast<LONG>(info.dwLength * info.dwSampleSize);
      out.samples.resize(static_cast<std::size_t>(bytes / 2));
      LONG read = 0;
      AVIStreamRead(stream, 0, static_cast<LONG>(out.length), out.samples.data(), bytes,
                    &read, nullptr);
      out.samples.resize(static_cast<std::size_t>(read / 2));
      AVIStreamRelease(stream);
    }
    AVIFileRelease(file);
  }
  AVIFileExit();
  return out;
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    ::pclose(p);
  }
  return out;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainthread::Install(&hook);
    std::string pattern = (fs::temp_directory_path() / "recorder-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    recorder = Make<TALDSAudioLogger>();
    recorder->Graph()->OnError.Bind(
        [this](vcl::TObject*, const std::string& text, std::int32_t, bool& handled) {
          errors.push_back(text);
          handled = true;
        });
    recorder->Graph()->OnWarning.Bind(
        [this](vcl::TObject*, const std::string& text, std::int32_t) { warnings.push_back(text); });
    ASSERT_TRUE(recorder->InputPin()->Connect(source.pin.get()));
  }
  void TearDown() override {
    recorder.reset();
    hook.RunPending();
    mainthread::Install(nullptr);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void Start(std::uint32_t rate = kRate) {
    source.Start(wave::MakeIntegerFormat(2, rate, 16, 3));
    hook.RunPending();
  }
  // Sends `count` ramp buffers of 1024 frames going on from `first`.
  int Send(int first, int count) {
    for (int i = 0; i < count; ++i) source.Send(Ramp(first + i * 1024, 1024));
    hook.RunPending();
    return first + count * 1024;
  }
  void Stop() {
    source.Notify(MakePtr<TOWStopOperation>());
    hook.RunPending();
  }
  // The left samples of a file, which should run first, first + 1, ...
  static std::vector<int> Lefts(const ReadBack& r) {
    std::vector<int> out;
    for (std::size_t i = 0; i + 1 < r.samples.size(); i += 2) out.push_back(r.samples[i]);
    return out;
  }
  static std::vector<int> Counting(int first, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::int16_t>(first + i));
    return out;
  }

  mainthread::QueueHook hook;
  fs::path dir;
  LooseAudioSource source;
  Owned<TALDSAudioLogger> recorder;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

TEST_F(RecorderTest, WritesTheStreamIntoAnAviFileThatOtherProgramsRead) {
  // Whatever the name says, the file is AVI.
  const std::string file = Path("Recorded.wav");
  recorder->SetFileName(file);
  Start();
  EXPECT_TRUE(recorder->GraphRunning());
  Send(0, 20);
  // 1024 frames at 11025 a second: 928798 units of 100 ns each, rounded down.
  EXPECT_EQ(recorder->WritePosition(), 20 * 928798);
  Stop();
  EXPECT_FALSE(recorder->GraphRunning());
  EXPECT_TRUE(errors.empty());

  const ReadBack r = Read(file);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.rate, kRate * 4);
  EXPECT_EQ(r.scale, 4u);
  EXPECT_EQ(r.length, 20u * 1024);
  EXPECT_EQ(Lefts(r), Counting(0, 20 * 1024));

  const std::string probe =
      Output("ffprobe -v error -show_entries format=format_name:stream=codec_name,sample_rate,channels,"
          "duration -of default=nw=1 '" + file + "'");
  EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
  EXPECT_NE(probe.find("sample_rate=11025"), std::string::npos) << probe;
  EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
  EXPECT_NE(probe.find("format_name=avi"), std::string::npos) << probe;
  const auto at = probe.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe;
  EXPECT_NEAR(std::atof(probe.c_str() + at + 9), 20 * 1024.0 / kRate, 1024.0 / kRate);
}

TEST_F(RecorderTest, TheSourceFilterAsksForTheLatencyOfALargestBufferPlusTwoMilliseconds) {
  TDSAudioSourceFilter filter;
  // 1024000 / 11025 = 92 ms; 4 x 11025 x 94 / 1000 = 4145 bytes, room for
  // 1024 frames in one piece.
  EXPECT_TRUE(filter.Configure(wave::MakeIntegerFormat(2, kRate, 16, 3), false, 1024000 / kRate));
  EXPECT_EQ(filter.OutputPin()->BufferSize(), 4145);
  EXPECT_GE(filter.OutputPin()->BufferSize(), 1024 * 4);
  // Plain formats are offered as PCM; others keep their record.
  dshow::AM_MEDIA_TYPE type;
  ASSERT_EQ(filter.OutputPin()->EnumMediaType(0, &type), dshow::S_OK);
  EXPECT_EQ(type.format.size(), 18u);
  EXPECT_EQ(filter.OutputPin()->EnumMediaType(1, &type), dshow::VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(filter.OutputPin()->EnumMediaType(-1, &type), dshow::E_INVALIDARG);
  EXPECT_FALSE(filter.Configure(wave::MakeIntegerFormat(6, 48000, 24, 0x3F), false, 21));
  ASSERT_EQ(filter.OutputPin()->EnumMediaType(0, &type), dshow::S_OK);
  EXPECT_EQ(type.format.size(), sizeof(wave::WAVEFORMATEXTENSIBLE));
}

TEST_F(RecorderTest, EnabledLaterItTakesTheFormatFromTheBuffersAndRecordsFromThen) {
  // The capture ran before recording was switched on: its start was dropped.
  const std::string file = Path("late.avi");
  recorder->SetEnabled(false);
  recorder->SetFileName(file);
  Start();
  Send(0, 3);
  EXPECT_FALSE(fs::exists(file));
  recorder->SetEnabled(true);
  Send(5000, 4);
  EXPECT_TRUE(recorder->GraphRunning());
  recorder->Finish();
  EXPECT_FALSE(recorder->Open());
  const ReadBack r = Read(file);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(Lefts(r), Counting(5000, 4 * 1024));
}

TEST_F(RecorderTest, DisabledKeepsTheFileOpenAndAChangedNameStartsANewFile) {
  const std::string first = Path("first.avi");
  const std::string second = Path("second.avi");
  recorder->SetFileName(first);
  Start();
  int next = Send(0, 2);
  recorder->SetEnabled(false);
  next = Send(next, 2);  // dropped while disabled
  recorder->SetEnabled(true);
  next = Send(next, 2);  // the same file goes on
  EXPECT_TRUE(recorder->Open());
  recorder->SetFileName(second);
  Send(next, 3);  // the old file is finished on the main thread, the new one started
  EXPECT_EQ(recorder->WrittenFile(), second);
  recorder->Finish();

  std::vector<int> expected = Counting(0, 2 * 1024);
  const auto more = Counting(4 * 1024, 2 * 1024);
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(Lefts(Read(first)), expected);
  EXPECT_EQ(Lefts(Read(second)), Counting(6 * 1024, 3 * 1024));
}

TEST_F(RecorderTest, AFileFinishedByTheSourcesStopIsNotWrittenOverByItsNextStart) {
  const std::string file = Path("kept.avi");
  recorder->SetFileName(file);
  Start();
  Send(0, 3);
  Stop();  // the capture device changes: stop, then start
  Start();
  Send(20000, 5);
  EXPECT_FALSE(recorder->Open());
  EXPECT_EQ(Lefts(Read(file)), Counting(0, 3 * 1024));
  // Switched on again, it records once more.
  recorder->SetEnabled(false);
  Send(0, 1);
  recorder->SetEnabled(true);
  Send(100, 2);
  EXPECT_TRUE(recorder->Open());
  recorder->Finish();
  EXPECT_EQ(Lefts(Read(file)), Counting(100, 2 * 1024));
}

TEST_F(RecorderTest, ErrorsAreReportedWithTheirTextsAndNothingIsWritten) {
  const struct {
    const char* what;
    std::string file;
    std::uint32_t rate;
    std::string expected;
  } rows[] = {
      {"a folder that is not there", Path("missing/x.avi"), kRate,
       "Can't create file : " + Path("missing/x.avi") + " ."},
      {"no sample rate", Path("norate.avi"), 0, "Can't set audio source filter."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    errors.clear();
    recorder->SetFileName(row.file);
    Start(row.rate);
    EXPECT_FALSE(recorder->GraphRunning());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], row.expected);
    Send(0, 2);  // kept, not written
    Stop();
  }
  // Unhandled, the error is shown from the main thread with its codes; the
  // source that sent the start never sees it, and the next start tries
  // again.
  std::vector<std::string> shown;
  vcl::SetApplicationExceptionHandler(
      [&](std::exception_ptr e) { shown.push_back(vcl::ExceptionMessage(e)); });
  recorder->Graph()->OnError = {};
  recorder->SetFileName(Path("missing/y.avi"));
  EXPECT_NO_THROW(source.Start(wave::MakeIntegerFormat(2, kRate, 16, 3)));
  hook.RunPending();
  vcl::SetApplicationExceptionHandler({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Can't create file : " + Path("missing/y.avi") + " . - ", 0), 0u) << shown[0];
  Stop();
  recorder->SetFileName(Path("y.avi"));
  Start();
  EXPECT_TRUE(recorder->GraphRunning());
  EXPECT_FALSE(fs::exists(Path("missing")));
}

// Buffers wait in order while the main thread has yet to change the file;
// when it falls far behind, the oldest go (told once) and the newest ten
// seconds or so reach the new file. Without a file at all they are kept
// the same way, without a word (the failed start was the news).
TEST_F(RecorderTest, BuffersWaitingForTheMainThreadAreBoundedAndTheDropIsToldOnce) {
  recorder->SetFileName(Path("first.avi"));
  Start();
  Send(0, 2);
  recorder->SetFileName(Path("second.avi"));
  // The file change waits for the main thread, which is busy.
  for (int i = 0; i < 400; ++i) source.Send(Ramp(i * 1024, 1024));
  const int kept = recorder->Pending();
  EXPECT_LE(kept, 110 + 2);  // 10 x 11025 / 1024 + 2 buffers, the stop and the start
  EXPECT_GE(kept, 100);
  EXPECT_EQ(warnings.size(), 1u);
  hook.RunPending();
  EXPECT_EQ(recorder->Pending(), 0);
  recorder->Finish();
  const auto lefts = Lefts(Read(Path("second.avi")));
  ASSERT_GE(lefts.size(), 90u * 1024);
  // The newest buffers, in order, ending with the last one sent.
  const int first = 400 * 1024 - static_cast<int>(lefts.size());
  EXPECT_EQ(lefts, Counting(first, static_cast<int>(lefts.size())));

  warnings.clear();
  recorder->SetFileName("");
  Start();
  Send(0, 400);
  EXPECT_LE(recorder->Pending(), 112);
  EXPECT_TRUE(warnings.empty());
  Stop();
  EXPECT_EQ(recorder->Pending(), 0);
}

// Buffers larger than the source filter's pieces (the generator sends 2000
// frames, a player up to 65536) are written whole, in whole frames, with
// time stamps that add up.
TEST_F(RecorderTest, LargeBuffersAreWrittenWholeInWholeFrames) {
  const std::string file = Path("large.avi");
  recorder->SetFileName(file);
  Start();
  int next = 0;
  for (int frames : {4096, 2000, 1023, 65536, 1}) {
    source.Send(Ramp(next, frames));
    next += frames;
  }
  hook.RunPending();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(recorder->Open());
  recorder->Finish();
  EXPECT_EQ(Lefts(Read(file)), Counting(0, next));
}

// Disabled, the recorder follows the stream: the source's stop finishes the
// open file, and the format of the next start is the one the next file gets.
TEST_F(RecorderTest, WhileDisabledAStopFinishesTheFileAndANewFormatIsKept) {
  int ended = 0;
  recorder->OnRecordingEnded.Bind([&](vcl::TObject*) { ++ended; });
  const std::string first = Path("first.avi");
  recorder->SetFileName(first);
  Start();
  Send(0, 2);
  recorder->SetEnabled(false);
  Stop();
  EXPECT_FALSE(recorder->Open());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Lefts(Read(first)), Counting(0, 2 * 1024));
  // The source starts again in another format while the recorder is off.
  source.Start(wave::MakeIntegerFormat(1, 22050, 16, 4));
  const std::string second = Path("second.avi");
  recorder->SetFileName(second);
  recorder->SetEnabled(true);
  auto mono = MakePtr<TALAudioBuffer>(22050u, 4u, 1000u, 1u, 16u);
  source.Send(mono);
  hook.RunPending();
  recorder->Finish();
  const ReadBack r = Read(second);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.rate, 22050u * 2);
  EXPECT_EQ(r.length, 1000u);
}

// A buffer of another format than the file's finishes the file instead of
// going into it; buffers sent from another thread (as the capture sends
// them) are written in order once the main thread has built the graph.
TEST_F(RecorderTest, AnotherFormatFinishesTheFileAndOtherThreadsWaitForTheMainThread) {
  int ended = 0;
  recorder->OnRecordingEnded.Bind([&](vcl::TObject*) { ++ended; });
  const std::string file = Path("threads.avi");
  recorder->SetFileName(file);
  recorder->SetEnabled(false);
  Start();  // the start is remembered, nothing is built
  recorder->SetEnabled(true);
  std::thread capture([&] {
    for (int i = 0; i < 5; ++i) source.Send(Ramp(i * 1024, 1024));
  });
  capture.join();
  EXPECT_FALSE(recorder->GraphRunning());  // the main thread has not run yet
  hook.RunPending();
  EXPECT_TRUE(recorder->GraphRunning());
  source.Send(Ramp(5 * 1024, 1024, 22050));  // another rate
  hook.RunPending();
  EXPECT_FALSE(recorder->Open());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(Lefts(Read(file)), Counting(0, 5 * 1024));
}

TEST_F(RecorderTest, ProgressIsReportedOnTheMainThreadInSamples) {
  std::vector<std::int64_t> seen;
  recorder->OnProgress.Bind([&](vcl::TObject*, std::int64_t sample) {
    EXPECT_TRUE(mainthread::IsMainThread());
    seen.push_back(sample);
  });
  recorder->SetFileName(Path("progress.avi"));
  Start();
  for (int i = 0; i < 3; ++i) Send(i * 1024, 1);
  Stop();
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1024, 2048, 3072}));
}

// A disk that fills up in the middle of a recording (here a file size
// limit): the error names the file and the cause, the recorder stops, and
// the file holds what was written before.
TEST_F(RecorderTest, AFullDiskEndsTheRecordingAndLeavesAReadableFile) {
  const std::string file = Path("full.avi");
  recorder->SetFileName(file);
  Start();
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 256 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Send(0, 100);  // 400 KiB
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Can't write file : " + file + " ."), std::string::npos) << errors[0];
  EXPECT_FALSE(recorder->Enabled());
  EXPECT_FALSE(recorder->Open());
  const ReadBack r = Read(file);
  ASSERT_TRUE(r.opened);
  const auto lefts = Lefts(r);
  EXPECT_GT(lefts.size(), 40u * 1024);
  EXPECT_EQ(lefts, Counting(0, static_cast<int>(lefts.size())));
  EXPECT_NE(Output("ffprobe -v error -show_entries stream=codec_name -of default=nw=1 '" + file + "'")
                .find("pcm_s16le"),
            std::string::npos);
}


// A sine of `hz` on every channel, `frames` long, going on from `first`.
IALAudioBuffer Sine(double hz, int first, int frames, std::uint32_t rate, unsigned channels) {
  auto buffer = MakePtr<TALAudioBuffer>(rate, (1u << channels) - 1, static_cast<std::size_t>(frames),
                                        channels, 16u);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * hz * (first + i) / rate));
    for (unsigned c = 0; c < channels; ++c) buffer->SetSample(i, c, v);
  }
  return buffer;
}

// Every compressor of the system writes a file that ffmpeg decodes back to
// the tone that was recorded; one that cannot take the stream leaves the
// recording in PCM.
TEST_F(RecorderTest, EveryCompressorWritesAFileThatDecodesBackToTheTone) {
  const struct {
    const char* codec;  // as ffprobe names it
    std::uint32_t rate;
    unsigned channels;
  } expected[] = {{"pcm_s16le", 11025, 2}, {"pcm_alaw", 11025, 2},     {"pcm_mulaw", 11025, 1},
                  {"adpcm_ima_wav", 22050, 2}, {"adpcm_ms", 11025, 2}, {"gsm_ms", 8000, 1}};
  const TVLDSCapDeviceList compressors(dshow::CLSID_AudioCompressorCategory);
  ASSERT_GE(compressors.Devices().size(), 5u);
  for (const auto& device : compressors.Devices()) {
    SCOPED_TRACE(device.FriendlyName);
    const std::string& display = device.DisplayName;
    const int tag = std::atoi(display.c_str() + std::string(kAudioCompressorPrefix).size());
    const auto* row = tag == 1 ? &expected[0] : tag == 6 ? &expected[1] : tag == 7 ? &expected[2]
                      : tag == 0x11 ? &expected[3] : tag == 2 ? &expected[4] : tag == 0x31 ? &expected[5]
                                                                              : nullptr;
    ASSERT_NE(row, nullptr);
    recorder.reset();
    recorder = Make<TALDSAudioLogger>();
    ASSERT_TRUE(recorder->InputPin()->Connect(source.pin.get()));
    recorder->Compression()->SetEnabled(true);
    TALDSAudioCompressionItem* item = recorder->Compression()->Compressions()->Item(0);
    item->SetCompressor(device.FriendlyName);
    EXPECT_EQ(item->DisplayName(), display);
    item->SetChannels(static_cast<int>(row->channels));
    item->SetSamplesPerSec(row->rate);
    item->SetBitsPerSample(16);
    const std::string file = Path(std::string(row->codec) + ".avi");
    recorder->SetFileName(file);
    source.Start(wave::MakeIntegerFormat(static_cast<std::uint16_t>(row->channels), row->rate, 16,
                                         (1u << row->channels) - 1));
    hook.RunPending();
    EXPECT_TRUE(recorder->GraphRunning());
    EXPECT_TRUE(recorder->CompressorInUse());
    for (int i = 0; i < 12; ++i) source.Send(Sine(500, i * 1024, 1024, row->rate, row->channels));
    Stop();
    const std::string probe =
        Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
               "default=nw=1 '" + file + "'");
    EXPECT_NE(probe.find("codec_name=" + std::string(row->codec)), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(row->rate)), std::string::npos) << probe;
    const std::string raw = Path(std::string(row->codec) + ".raw");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + file + "' -ac 1 -f s16le '" + raw + "'").c_str()), 0);
    std::vector<std::int16_t> samples(fs::file_size(raw) / 2);
    std::ifstream(raw, std::ios::binary)
        .read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    EXPECT_NEAR(double(samples.size()), 12 * 1024, 1100);  // the last block padded
    samples.resize(std::min<std::size_t>(samples.size(), 12 * 1024));
    // The tone: its crossings upwards and its level.
    // (With some hysteresis: a coder's noise wobbles about zero.)
    int crossings = 0, peak = 0;
    bool below = false;
    for (const std::int16_t v : samples) {
      if (v < -3000) below = true;
      if (below && v >= 0) {
        ++crossings;
        below = false;
      }
      peak = std::max(peak, std::abs(int{v}));
    }
    EXPECT_NEAR(crossings / (double(samples.size()) / row->rate), 500, 15);
    EXPECT_NEAR(peak, 12000, 2500);
  }
}


// A compression entry starts as 1 channel of 8 bits at 8000 a second, front
// left; naming a compressor fits the format to what it offers and keeps its
// display name; a stored entry whose compressor this machine lacks loads
// with both names, writes back the same, and the recording falls back to PCM.
TEST_F(RecorderTest, CompressionEntriesFitTheirCompressorAndLoadWithoutIt) {
  TALDSAudioCompressionItem fresh;
  EXPECT_EQ(fresh.Channels(), 1);
  EXPECT_EQ(fresh.BitsPerSample(), 8);
  EXPECT_EQ(fresh.SamplesPerSec(), 8000u);
  EXPECT_EQ(fresh.ChannelMask(), (TALSpeakers{TALSpeaker::spFrontLeft}));
  fresh.SetChannels(0);
  fresh.SetSamplesPerSec(0);
  fresh.SetBitsPerSample(-4);
  EXPECT_EQ(fresh.Channels(), 1);
  EXPECT_EQ(fresh.SamplesPerSec(), 1u);
  EXPECT_EQ(fresh.BitsPerSample(), 0);

  TALDSAudioCompressionItem gsm;
  gsm.SetSamplesPerSec(44100);
  gsm.SetCompressor("GSM 6.10");
  if (!gsm.DisplayName().empty()) {
    EXPECT_EQ(gsm.DisplayName(), std::string(kAudioCompressorPrefix) + "49GSM 6.10");
    EXPECT_EQ(gsm.SamplesPerSec(), 8000u);  // GSM offers nothing else
  }
  gsm.SetCompressor("No such codec");
  EXPECT_EQ(gsm.DisplayName(), "");

  const std::string stored = R"(object Form1: TTestWindow
  object ALDSAudioLogger1: TALDSAudioLogger
    FileName = 'Recorded.wav'
    Enabled = False
    Compression.Enabled = True
    Compression.Compressions = <
      item
        Compressor = 'Lost Codec 1.0'
        Params.Data = {
          03000000010203}
        Data = (
          '@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\4242Lost Codec 1.0'
          'Lost Codec 1.0')
        Channels = 2
        SamplesPerSec = 11025
      end>
  end
end
)";
  vcl::ClassRegistry classes;
  RegisterDevicesClasses(classes);
  classes.Register(TTestWindow::StaticClass());
  TTestWindowPtr window(new TTestWindow(nullptr));
  vcl::ReadComponentText(stored, *window, classes);
  auto* loaded = dynamic_cast<TALDSAudioLogger*>(window->FindComponent("ALDSAudioLogger1"));
  ASSERT_NE(loaded, nullptr);
  const TALDSAudioCompressionItem* item = loaded->Compression()->Compressions()->Item(0);
  EXPECT_EQ(loaded->Compression()->Compressions()->Count(), 1);
  EXPECT_EQ(item->Compressor(), "Lost Codec 1.0");
  EXPECT_EQ(item->DisplayName(), std::string(kAudioCompressorPrefix) + "4242Lost Codec 1.0");
  EXPECT_EQ(item->Channels(), 2);
  EXPECT_EQ(item->SamplesPerSec(), 11025u);
  EXPECT_EQ(const_cast<TALDSAudioCompressionItem*>(item)->Params()->Bytes(),
            (std::vector<std::uint8_t>{1, 2, 3}));
  const std::string written = vcl::WriteComponentText(*window);
  EXPECT_NE(written.find("'Lost Codec 1.0'"), std::string::npos) << written;
  EXPECT_NE(written.find("03000000010203"), std::string::npos) << written;

  // Recording with it: the stream is written as PCM.
  const std::string file = Path("fallback.avi");
  loaded->SetFileName(file);
  loaded->SetEnabled(true);
  ASSERT_TRUE(loaded->InputPin()->Connect(source.pin.get()));
  Start();
  EXPECT_TRUE(loaded->GraphRunning());
  EXPECT_FALSE(loaded->CompressorInUse());
  Send(0, 2);
  Stop();
  EXPECT_EQ(Lefts(Read(file)), Counting(0, 2 * 1024));
}

}  // namespace

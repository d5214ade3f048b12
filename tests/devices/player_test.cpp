// The file player without a sound device: files made at run time by sox and
// ffmpeg (and a few headers written by hand where no program writes them),
// played into a loose sink that pumps like a sound output does. The main
// thread's queue is drained by the tests themselves, so what the player
// leaves for the main thread can be seen before and after it runs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "dataflow/Errors.h"
#include "devices/ALWavePlayer.h"
#include "platform/mainthread.h"
#include "tests/support/PinHarness.h"

namespace {

namespace fs = std::filesystem;
using namespace harness;
// (first left sample, frames) of each buffer.
using Frames = std::vector<std::pair<int, int>>;

// Little-endian bytes of a RIFF file written by hand.
struct RiffBytes {
  std::vector<std::uint8_t> f;
  void u16(std::uint32_t v) {
    f.push_back(v & 0xFF);
    f.push_back((v >> 8) & 0xFF);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void id(const char* t) { f.insert(f.end(), t, t + 4); }
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainthread::Install(&hook);
    std::string pattern = (fs::temp_directory_path() / "player-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    player.reset();
    hook.RunPending();
    mainthread::Install(nullptr);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  static void Run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // A stereo 16-bit file whose frame i holds i on the left and -i on the
  // right: where a buffer starts in the file can be read off its samples.
  std::string Ramp(int frames, int rate = 11025, const std::string& name = "ramp.wav") {
    const std::string raw = Path(name + ".raw");
    {
      std::ofstream out(raw, std::ios::binary);
      for (int i = 0; i < frames; ++i) {
        const std::int16_t lr[2] = {static_cast<std::int16_t>(i), static_cast<std::int16_t>(-i)};
        out.write(reinterpret_cast<const char*>(lr), sizeof lr);
      }
    }
    const std::string path = Path(name);
    Run("sox -t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 2 '" + raw + "' '" + path +
        "'");
    return path;
  }
  // A WAV file with the given format fields and data, for formats that no
  // program writes (odd sample sizes, broken headers).
  std::string HandMade(const std::string& name, std::uint16_t tag, std::uint16_t channels,
                       std::uint32_t rate, std::uint16_t blockAlign, std::uint16_t bits,
                       const std::vector<std::uint8_t>& data) {
    RiffBytes b;
    std::vector<std::uint8_t>& f = b.f;
    const auto u16 = [&](std::uint32_t v) { b.u16(v); };
    const auto u32 = [&](std::uint32_t v) { b.u32(v); };
    const auto tagOf = [&](const char* t) { b.id(t); };
    tagOf("RIFF");
    u32(4 + 8 + 16 + 8 + static_cast<std::uint32_t>(data.size()));
    tagOf("WAVE");
    tagOf("fmt ");
    u32(16);
    u16(tag);
    u16(channels);
    u32(rate);
    u32(rate * blockAlign);
    u16(blockAlign);
    u16(bits);
    tagOf("data");
    u32(static_cast<std::uint32_t>(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                static_cast<std::streamsize>(f.size()));
    return path;
  }

  // A player linked to `master`, disabled, with `file`.
  void MakePlayer(const std::string& file, int bufferSize = 1024, bool loop = false) {
    player = Make<TALWavePlayer>();
    player->SetEnabled(false);
    player->SetBufferSize(bufferSize);
    player->SetLoop(loop);
    player->SetFileName(file);
    ASSERT_TRUE(player->OutputPin()->Connect(master.pin.get()));
  }
  std::vector<TALAudioBuffer*> Buffers() const { return master.received.Buffers<TALAudioBuffer>(); }
  // (first frame's left sample, frames) of each buffer that arrived.
  Frames Starts() const {
    Frames out;
    for (auto* b : Buffers()) {
      out.emplace_back(b->FrameCount() ? b->GetSample(0, 0) : -1, static_cast<int>(b->FrameCount()));
    }
    return out;
  }

  mainthread::QueueHook hook;
  fs::path dir;
  MasterSink master;
  Owned<TALWavePlayer> player;
};


TEST_F(PlayerTest, PlaysAFileInWholeBuffersAndStopsAtItsEndOnTheMainThread) {
  MakePlayer(Ramp(5000));
  int stops = 0;
  player->OnStop.Bind([&, self = player.get()](vcl::TObject* sender) {
    EXPECT_EQ(sender, self);
    EXPECT_TRUE(mainthread::IsMainThread());
    ++stops;
  });
  player->SetEnabled(true);
  ASSERT_TRUE(player->Playing());
  EXPECT_EQ(player->MasterPump(), &master.owner);
  EXPECT_FALSE(player->SelfPaced());
  // 4 bytes a frame at 44100 bytes a second: MulDiv(4 x 1024, 1000, 44100).
  EXPECT_EQ(player->BufferPeriod(), 93);
  const auto format = player->OutputFormat();
  EXPECT_EQ(format.Format.nSamplesPerSec, 11025u);
  EXPECT_EQ(format.Format.nChannels, 2);
  EXPECT_EQ(master.received.Count<TOWStartWaveOperation>(), 1);

  for (int i = 0; i < 5; ++i) master.Pump();
  EXPECT_EQ(Starts(), (Frames{{0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}, {4096, 904}}));
  EXPECT_EQ(Buffers().back()->GetSample(903, 1), -4999);
  // The end is reached; its stop waits for the main thread, and pumps
  // meanwhile produce nothing.
  for (int i = 0; i < 3; ++i) master.Pump();
  EXPECT_EQ(Buffers().size(), 5u);
  EXPECT_TRUE(player->Playing());
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(master.received.Count<TOWStopOperation>(), 0);

  hook.RunPending();
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(player->Playing());
  EXPECT_FALSE(player->Enabled());
  EXPECT_EQ(master.received.Count<TOWEndStopOperation>(), 1);
  master.Pump();
  EXPECT_EQ(Buffers().size(), 5u);

  // Enabling again starts from the beginning.
  master.received.Clear();
  player->SetEnabled(true);
  master.Pump();
  EXPECT_EQ(Starts(), (Frames{{0, 1024}}));
}

TEST_F(PlayerTest, WithoutRestartOnNewFileTheEndSendsNoStop) {
  MakePlayer(Ramp(1500));
  player->SetRestartOnNewFile(false);
  player->SetEnabled(true);
  for (int i = 0; i < 4; ++i) master.Pump();
  hook.RunPending();
  EXPECT_FALSE(player->Playing());
  EXPECT_FALSE(player->Enabled());
  EXPECT_EQ(master.received.Count<TOWStopOperation>(), 0);
  EXPECT_EQ(Starts(), (Frames{{0, 1024}, {1024, 476}}));
}

TEST_F(PlayerTest, ALoopStartsAgainAtTheFirstFrame) {
  MakePlayer(Ramp(5000), 1024, /*loop=*/true);
  player->SetEnabled(true);
  for (int i = 0; i < 7; ++i) master.Pump();
  EXPECT_EQ(Starts(), (Frames{{0, 1024}, {1024, 1024}, {2048, 1024}, {3072, 1024}, {4096, 904},
                              {0, 1024}, {1024, 1024}}));
  hook.RunPending();
  EXPECT_TRUE(player->Playing());
}

TEST_F(PlayerTest, SegmentsChooseWhereBuffersStart) {
  struct Row {
    const char* what;
    bool enabled;
    std::int64_t start, stop;
    bool loop;
    Frames expected;  // after three pumps
  };
  const Row rows[] = {
      // The stop is checked after each buffer: the buffer runs past it.
      {"stop 100, loop", true, 0, 100, true, {{0, 1024}, {0, 1024}, {0, 1024}}},
      {"from 2000 to 2100, loop", true, 2000, 2100, true, {{2000, 1024}, {2000, 1024}, {2000, 1024}}},
      // A start beyond the file starts at its last frame.
      {"start beyond the end", true, 9000, 9500, false, {{4999, 1}}},
      {"disabled segment", false, 2000, 2100, false, {{0, 1024}, {1024, 1024}, {2048, 1024}}},
  };
  const std::string file = Ramp(5000);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    master.received.Clear();
    MakePlayer(file, 1024, row.loop);
    TALAudioPlayerSegment segment;
    segment.SetStopSample(row.stop);
    segment.SetStartSample(row.start);
    segment.SetEnabled(row.enabled);
    player->SetPlaySegment(segment);
    player->SetEnabled(true);
    for (int i = 0; i < 3; ++i) master.Pump();
    EXPECT_EQ(Starts(), row.expected);
    player.reset();
    hook.RunPending();
  }
}

TEST_F(PlayerTest, SegmentSamplesStayOrderedAndNonNegative) {
  TALAudioPlayerSegment s;
  EXPECT_EQ(s.StartSample(), 0);
  EXPECT_EQ(s.StopSample(), 100);
  s.SetStartSample(250);  // beyond the stop: the stop moves up
  EXPECT_EQ(s.StopSample(), 250);
  s.SetStopSample(40);  // below the start: the start moves down
  EXPECT_EQ(s.StartSample(), 40);
  s.SetStartSample(-5);
  EXPECT_EQ(s.StartSample(), 0);
  s.SetStopSample(-7);
  EXPECT_EQ(s.StopSample(), 0);
}

TEST_F(PlayerTest, BufferSizeIsKeptWithinLimits) {
  player = Make<TALWavePlayer>();
  for (auto [set, kept] : {std::pair{0, 1}, {-20, 1}, {1, 1}, {4096, 4096}, {65536, 65536},
                           {1 << 30, 65536}}) {
    player->SetBufferSize(set);
    EXPECT_EQ(player->BufferSize(), kept) << set;
  }
}

TEST_F(PlayerTest, TwelveBitSamplesAreAnnouncedInSixteenBitContainers) {
  // Mono, 12 valid bits in a 16-bit container, block align 2: no program
  // here writes such a file, so it is written by hand.
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 300; ++i) {
    const std::int16_t v = static_cast<std::int16_t>((i - 150) * 16);  // the low 4 bits unused
    data.push_back(v & 0xFF);
    data.push_back((v >> 8) & 0xFF);
  }
  MakePlayer(HandMade("twelve.wav", 1, 1, 8000, 2, 12, data), 256);
  player->SetEnabled(true);
  const auto format = player->OutputFormat();
  EXPECT_EQ(format.Format.wFormatTag, 0xFFFE);
  EXPECT_EQ(format.Format.wBitsPerSample, 16);
  EXPECT_EQ(format.Samples.wValidBitsPerSample, 12);
  EXPECT_EQ(format.dwChannelMask, 1u);
  master.Pump();
  ASSERT_EQ(Buffers().size(), 1u);
  EXPECT_EQ(Buffers()[0]->ValidBits(), 12u);
  EXPECT_EQ(Buffers()[0]->ContainerBits(), 16u);
  EXPECT_EQ(Buffers()[0]->GetSample(10, 0), (10 - 150) * 16);
}

TEST_F(PlayerTest, ACompressedFileIsDeliveredAsSixteenBitPcm) {
  const std::string file = Path("ima.wav");
  Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=1:sample_rate=22050 "
      "-ac 1 -c:a adpcm_ima_wav '" + file + "'");
  const std::string decoded = Path("ima.raw");
  Run("ffmpeg -nostdin -loglevel error -y -i '" + file + "' -f s16le -c:a pcm_s16le '" + decoded +
      "'");
  std::vector<std::int16_t> expected(fs::file_size(decoded) / 2);
  std::ifstream(decoded, std::ios::binary)
      .read(reinterpret_cast<char*>(expected.data()),
            static_cast<std::streamsize>(expected.size() * 2));

  MakePlayer(file, 1024);
  player->SetEnabled(true);
  EXPECT_TRUE(player->Converting());
  // Round(999 / (22050 / 1024)).
  EXPECT_EQ(player->BufferPeriod(), 46);
  const auto format = player->OutputFormat();
  EXPECT_EQ(format.Format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.Format.nChannels, 1);
  EXPECT_EQ(format.Format.wBitsPerSample, 16);
  EXPECT_EQ(format.Samples.wValidBitsPerSample, 16);
  const auto announced = master.received.Of<TOWStartWaveOperation>();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0]->Format().Format.wBitsPerSample, 16);

  for (int i = 0; i < 40 && player->Playing(); ++i) {
    master.Pump();
    hook.RunPending();
  }
  EXPECT_FALSE(player->Playing());  // the end was reached
  std::vector<std::int16_t> played;
  for (auto* b : Buffers()) {
    ASSERT_EQ(b->SampleRate(), 22050u);
    for (std::size_t f = 0; f < b->FrameCount(); ++f) played.push_back(b->GetSample(f, 0));
  }
  // What ffmpeg decodes, frame for frame; every buffer but the last full.
  ASSERT_EQ(played.size(), expected.size());
  EXPECT_EQ(played, expected);
  for (std::size_t i = 0; i + 1 < Buffers().size(); ++i) EXPECT_EQ(Buffers()[i]->FrameCount(), 1024u);

  // A segment that starts inside a block starts at its frame, not the block's.
  master.received.Clear();
  TALAudioPlayerSegment segment;
  segment.SetStopSample(20000);
  segment.SetStartSample(1000);
  segment.SetEnabled(true);
  player->SetPlaySegment(segment);
  player->SetEnabled(true);
  master.Pump();
  ASSERT_EQ(Buffers().size(), 1u);
  EXPECT_EQ(Buffers()[0]->GetSample(0, 0), expected[1000]);
  EXPECT_EQ(Buffers()[0]->GetSample(1023, 0), expected[2023]);
}

// An MP3 stream in AVI decodes with over a thousand frames of the codec's
// silence around the sound, and no header says how many. The player drops
// them, so the stream starts with the sound's first frame and ends with its
// last: a loop joins without a gap. MPEG-1 and MPEG-2 frame sizes, odd lengths.
TEST_F(PlayerTest, AnMp3StreamPlaysFromItsFirstSoundFrameToItsLast) {
  const struct {
    int rate;
    int frames;
  } rows[] = {{11025, 11025}, {11025, 4321}, {44100, 44100}, {44100, 30001}, {22050, 1000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.frames) + " frames");
    const std::string file = Path("mp3-" + std::to_string(row.rate) + ".avi");
    const double hz = row.rate / 25.0;  // whole periods of 25 frames
    Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*" +
        std::to_string(hz) + "*t):s=" + std::to_string(row.rate) + ":d=" +
        std::to_string(double(row.frames) / row.rate) + "' -c:a libmp3lame -b:a 128k '" + file +
        "'");
    master.received.Clear();
    MakePlayer(file, 1024);
    player->SetEnabled(true);
    ASSERT_TRUE(player->Playing());
    EXPECT_NEAR(player->TotalLength(), row.frames, 8);  // the coder smears the last frames
    for (int i = 0; i < 100 && player->Playing(); ++i) {
      master.Pump();
      hook.RunPending();
    }
    std::vector<double> played;
    for (auto* b : Buffers()) {
      for (std::size_t f = 0; f < b->FrameCount(); ++f) played.push_back(b->GetSample(f, 0) / 32768.0);
    }
    ASSERT_EQ(static_cast<std::int64_t>(played.size()), player->TotalLength());
    // The sine from its first frame: no silence before it, no shift.
    double error = 0;
    for (int i = 0; i < 200; ++i) {
      error = std::max(error, std::abs(played[i] - 0.5 * std::sin(2 * M_PI * hz * i / row.rate)));
    }
    EXPECT_LT(error, 0.08);
    // Loud to its last frames: the codec's padding is gone.
    double tail = 0;
    for (std::size_t i = played.size() - 25; i < played.size(); ++i) tail = std::max(tail, std::abs(played[i]));
    EXPECT_GT(tail, 0.4);
    player.reset();
  }
}

TEST_F(PlayerTest, FilesThatCannotBePlayedAreReportedNotPlayed) {
  const std::string videoOnly = Path("video.avi");
  Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:s=16x16:d=0.2 -c:v rawvideo "
      "-pix_fmt bgr24 '" + videoOnly + "'");
  const std::vector<std::uint8_t> data(400, 0x11);
  struct Row {
    std::string file;
    std::string text;
    std::int32_t code;
  };
  const Row rows[] = {
      {Path("missing.wav"), "Can't open file : " + Path("missing.wav") + " .", 0},
      {videoOnly, "Can't open stream : " + videoOnly + " .", 0},
      // A format nobody decodes is refused, not played as raw bytes.
      {HandMade("unknown.wav", 0x1234, 1, 8000, 4, 4, data),
       "Can't open stream : " + Path("unknown.wav") + " .", avifile::AVIERR_NOCOMPRESSOR},
      // Broken PCM headers are refused by the file layer already.
      {HandMade("nochannels.wav", 1, 0, 8000, 2, 16, data),
       "Can't open file : " + Path("nochannels.wav") + " .", avifile::AVIERR_BADFORMAT},
      {HandMade("norate.wav", 1, 1, 0, 2, 16, data),
       "Can't open file : " + Path("norate.wav") + " .", avifile::AVIERR_BADFORMAT},
      {HandMade("noalign.wav", 1, 1, 8000, 0, 16, data),
       "Can't open file : " + Path("noalign.wav") + " .", avifile::AVIERR_BADFORMAT},
      // Stereo 16-bit needs 4 bytes a frame.
      {HandMade("badalign.wav", 1, 2, 8000, 3, 16, data),
       "Can't open file : " + Path("badalign.wav") + " .", avifile::AVIERR_BADFORMAT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    master.received.Clear();
    MakePlayer(row.file);
    std::vector<std::pair<std::string, std::int32_t>> errors;
    player->OnError.Bind([&](vcl::TObject* sender, const std::string& text, std::int32_t code,
                             bool& handled) {
      EXPECT_EQ(sender, player.get());
      errors.emplace_back(text, code);
      handled = true;
    });
    player->SetEnabled(true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, row.text);
    EXPECT_NE(errors[0].second, 0);
    if (row.code != 0) {
      EXPECT_EQ(errors[0].second, row.code);
    }
    EXPECT_FALSE(player->Playing());
    master.Pump();
    EXPECT_EQ(Buffers().size(), 0u);
    EXPECT_EQ(master.received.Count<TOWStartWaveOperation>(), 0);

    // Unhandled, the report is raised with its code in decimal and hex.
    player->OnError.Clear();
    player->SetEnabled(false);
    try {
      player->SetEnabled(true);
      ADD_FAILURE() << "no exception";
    } catch (const ESLException& e) {
      char tail[64];
      std::snprintf(tail, sizeof tail, " - %u - %x", static_cast<unsigned>(errors[0].second),
                    static_cast<unsigned>(errors[0].second));
      EXPECT_EQ(std::string(e.what()).rfind(row.text + tail, 0), 0u) << e.what();
    }
    player.reset();
  }
}

TEST_F(PlayerTest, EmptyAndShortFilesWithLoopNeitherSpinNorTrickle) {
  // No frames at all: the loop has nothing to repeat and ends.
  const std::string empty = Path("empty.wav");
  Run("sox -n -r 8000 -c 2 -b 16 '" + empty + "' trim 0 0");
  MakePlayer(empty, 256, /*loop=*/true);
  player->SetEnabled(true);
  ASSERT_TRUE(player->Playing());
  for (int i = 0; i < 3; ++i) master.Pump();
  EXPECT_EQ(Buffers().size(), 0u);
  hook.RunPending();
  EXPECT_FALSE(player->Playing());

  // 100 frames and 256-frame buffers: each buffer is full, going round the
  // file, and the next goes on where the last one ended.
  master.received.Clear();
  MakePlayer(Ramp(100, 8000, "short.wav"), 256, /*loop=*/true);
  player->SetEnabled(true);
  for (int i = 0; i < 2; ++i) master.Pump();
  ASSERT_EQ(Buffers().size(), 2u);
  std::vector<int> left = Channel(*Buffers()[0]);
  const std::vector<int> second = Channel(*Buffers()[1]);
  left.insert(left.end(), second.begin(), second.end());
  ASSERT_EQ(left.size(), 512u);
  for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], static_cast<int>(i % 100)) << i;
  hook.RunPending();
  EXPECT_TRUE(player->Playing());
}

TEST_F(PlayerTest, AStopLeftOverFromTheLastFileDoesNotCloseTheNextOne) {
  const std::string first = Ramp(3000, 11025, "first.wav");
  const std::string second = Ramp(3000, 11025, "second.wav");
  MakePlayer(first);
  int stops = 0;
  player->OnStop.Bind([&](vcl::TObject*) { ++stops; });
  player->SetEnabled(true);
  // The sound output asks the stream to stop; the stop waits for the main
  // thread - and meanwhile another file is chosen.
  master.pin->Notify(MakePtr<TOWStopOperation>());
  player->SetFileName(second);
  EXPECT_EQ(stops, 1);  // the first file, closed by the change
  ASSERT_TRUE(player->Playing());
  hook.RunPending();
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(player->Playing());
  master.received.Clear();
  master.Pump();
  EXPECT_EQ(Starts(), (Frames{{0, 1024}}));
}

// A sink that asks for the stream again (a sound output that lost its device
// asks its source to pace itself) gets the file from its start; what a sink
// sends up is acted on, never echoed back down to the sinks.
TEST_F(PlayerTest, AStartFromASinkPlaysTheFileAgainWithoutEchoingIt) {
  MakePlayer(Ramp(8000));
  LooseAudioSink other;
  ASSERT_TRUE(player->OutputPin()->Connect(other.pin.get()));
  player->SetEnabled(true);
  master.Pump();
  master.Pump();
  master.received.Clear();
  other.received.Clear();

  master.pin->Notify(MakePtr<TOWStartSampleRateOperation>(11025));
  EXPECT_TRUE(player->Playing());
  for (const Recorder* r : {&master.received, &other.received}) {
    EXPECT_EQ(r->Count<TOWStartOperation>(), 0);
    EXPECT_EQ(r->Count<TOWStopOperation>(), 0);
  }
  EXPECT_EQ(master.received.Count<TOWPumpRequestOperation>(), 1);  // pacing asked again
  master.Pump();
  EXPECT_EQ(Starts(), (Frames{{0, 1024}}));

  // A stop from one sink reaches the others once, from the player's own stop.
  master.pin->Notify(MakePtr<TOWStopOperation>());
  hook.RunPending();
  EXPECT_FALSE(player->Playing());
  EXPECT_EQ(other.received.Count<TOWStopOperation>(), 1);
}

TEST_F(PlayerTest, AStartWhilePausedKeepsItsPumpsForTheResume) {
  player = Make<TALWavePlayer>();
  player->SetEnabled(false);
  player->SetFileName(Ramp(8000));
  MasterSink pumping(/*pumpOnStart=*/true);
  ASSERT_TRUE(player->OutputPin()->Connect(pumping.pin.get()));
  player->SetPaused(true);
  EXPECT_TRUE(player->PausePin()->Value());
  player->SetEnabled(true);
  ASSERT_TRUE(player->Playing());
  const auto announced = pumping.received.Of<TOWStartWaveOperation>();
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_TRUE(announced[0]->Flag());  // announced as paused
  EXPECT_EQ(pumping.received.Count<TOWSuppliedBufferOperation>(), 0);
  pumping.Pump();  // while paused, outside a start: not kept
  EXPECT_EQ(pumping.received.Count<TOWSuppliedBufferOperation>(), 0);

  player->SetPaused(false);
  EXPECT_FALSE(player->PausePin()->Value());
  EXPECT_EQ(pumping.received.Count<TOWSLResumeOperation>(), 1);
  const auto buffers = pumping.received.Buffers<TALAudioBuffer>();
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_EQ(buffers[0]->GetSample(0, 0), 0);
  EXPECT_EQ(buffers[1]->GetSample(0, 0), 1024);
  EXPECT_EQ(buffers[2]->GetSample(0, 0), 2048);
}

TEST_F(PlayerTest, ProgressIsShownOnTheMainThreadAndAPositionArrivingSeeks) {
  MakePlayer(Ramp(5000));
  std::vector<std::array<std::int64_t, 3>> progress;
  player->OnProgress.Bind([&](vcl::TObject*, std::int64_t start, std::int64_t stop,
                              std::int64_t position) {
    EXPECT_TRUE(mainthread::IsMainThread());
    progress.push_back({start, stop, position});
  });
  std::vector<std::int64_t> heard;
  TOWInt64TimeRangedStatePin other(nullptr, std::make_shared<TOWLock>(),
                                   [&](auto*, std::int64_t p) { heard.push_back(p); });
  ASSERT_TRUE(other.Connect(player->ProgressPin()));
  player->SetEnabled(true);
  master.Pump();
  master.Pump();
  EXPECT_TRUE(progress.empty());
  hook.RunPending();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::array<std::int64_t, 3>{0, 4999, 2048}));
  const TOWTimeRange shared = other.Value();
  EXPECT_EQ(shared.Position, 2048);
  EXPECT_EQ(shared.StopSample, 4999);
  EXPECT_DOUBLE_EQ(shared.StopTime, 4999.0 / 11025 / 86400);

  // Another member moves the position: the player seeks and flushes.
  master.received.Clear();
  other.SetRange(shared.StartTime, shared.StopTime, 0, 4999, 3000);
  EXPECT_EQ(master.received.Count<TOWFlushStreamOperation>(), 1);
  master.Pump();
  EXPECT_EQ(Starts(), (Frames{{3000, 1024}}));
  other.Disconnect();
}

// An AVI file with a second of 8000 Hz sound and a caption stream of four
// lines a second, written by hand (no program here writes caption streams).
std::vector<std::uint8_t> CaptionedAvi() {
  RiffBytes b;
  std::vector<std::uint8_t>& f = b.f;
  const auto u16 = [&](std::uint32_t v) { b.u16(v); };
  const auto u32 = [&](std::uint32_t v) { b.u32(v); };
  const auto id = [&](const char* t) { b.id(t); };
  // Opens a chunk or list; the returned place takes its size at the end.
  const auto open = [&](const char* t, const char* listType = nullptr) {
    id(t);
    const std::size_t at = f.size();
    u32(0);
    if (listType != nullptr) id(listType);
    return at;
  };
  const auto close = [&](std::size_t at) {
    const std::uint32_t size = static_cast<std::uint32_t>(f.size() - at - 4);
    std::memcpy(&f[at], &size, 4);
    if (size % 2) f.push_back(0);
  };
  const auto strh = [&](const char* type, std::uint32_t scale, std::uint32_t rate,
                        std::uint32_t length, std::uint32_t sampleSize) {
    const auto at = open("strh");
    id(type);
    u32(0);                // handler
    u32(0);                // flags
    u32(0);                // priority, language
    u32(0);                // initial frames
    u32(scale);
    u32(rate);
    u32(0);                // start
    u32(length);
    u32(0);                // suggested buffer size
    u32(0xFFFFFFFF);       // quality
    u32(sampleSize);
    u32(0);
    u32(0);                // frame rectangle
    close(at);
  };
  const auto riff = open("RIFF", "AVI ");
  const auto hdrl = open("LIST", "hdrl");
  const auto avih = open("avih");
  f.resize(f.size() + 56);
  close(avih);
  const auto audio = open("LIST", "strl");
  strh("auds", 2, 16000, 8000, 2);
  const auto strf = open("strf");
  u16(1);
  u16(1);
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  close(strf);
  close(audio);
  const auto text = open("LIST", "strl");
  strh("txts", 1, 4, 4, 0);
  close(text);
  close(hdrl);
  const auto movi = open("LIST", "movi");
  const auto sound = open("00wb");
  for (int i = 0; i < 8000; ++i) {
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(
        10000 * std::sin(2 * 3.14159265358979 * 440 * i / 8000.0))));
  }
  close(sound);
  for (const char* line : {"one", "two", "three", "four"}) {
    const auto tx = open("01tx");
    f.insert(f.end(), line, line + std::strlen(line));
    close(tx);
  }
  close(movi);
  close(riff);
  return f;
}

TEST_F(PlayerTest, CaptionsFollowTheSoundThatIsPlayed) {
  const std::vector<std::uint8_t> avi = CaptionedAvi();
  const std::string path = Path("captioned.avi");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(avi.data()), static_cast<std::streamsize>(avi.size()));
  MakePlayer(path, 2000);
  std::vector<std::string> captions;
  player->OnCaptionText.Bind([&](vcl::TObject*, const std::string& text) { captions.push_back(text); });
  player->SetEnabled(true);
  ASSERT_TRUE(player->Playing());
  for (int i = 0; i < 4; ++i) master.Pump();
  // A quarter second a buffer: each buffer brings the line of its quarter;
  // the last one's range ends at the stop, inside the fourth line's time,
  // so that line is not shown.
  EXPECT_EQ(captions, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Buffers().size(), 4u);
}

TEST_F(PlayerTest, WithoutLinksNothingIsReadAndThePositionStays) {
  player = Make<TALWavePlayer>();
  player->SetEnabled(false);
  player->SetFileName(Ramp(5000));
  player->SetClockSource(TSLClockSource::csExternal);
  player->SetEnabled(true);
  ASSERT_TRUE(player->Playing());
  EXPECT_TRUE(player->SelfPaced());
  EXPECT_EQ(player->ClockInterval(), 0);  // the clock pin paces it
  LooseSource<TOWClockSourcePin> clock;
  ASSERT_TRUE(player->ClockPin()->Connect(clock.pin.get()));
  clock.Notify(MakePtr<TOWClockOperation>());
  EXPECT_EQ(player->Position(), 0);
  // Linked, each tick makes a buffer.
  LooseAudioSink sink;
  ASSERT_TRUE(player->OutputPin()->Connect(sink.pin.get()));
  clock.Notify(MakePtr<TOWClockOperation>());
  clock.Notify(MakePtr<TOWClockOperation>());
  EXPECT_EQ(sink.received.Count<TOWSuppliedBufferOperation>(), 2);
  EXPECT_EQ(player->Position(), 2048);
}

TEST_F(PlayerTest, SelfPacedByItsOwnClockWithTheBufferPeriod) {
  player = Make<TALWavePlayer>();
  player->SetEnabled(false);
  player->SetFileName(Ramp(50000));
  LooseAudioSink sink;  // takes no pumping over
  ASSERT_TRUE(player->OutputPin()->Connect(sink.pin.get()));
  player->SetEnabled(true);
  EXPECT_TRUE(player->SelfPaced());
  EXPECT_EQ(player->ClockInterval(), 93 * 10000);
  EXPECT_TRUE(sink.received.WaitFor<TOWSuppliedBufferOperation>(2));
  player->SetPaused(true);
  EXPECT_EQ(player->ClockInterval(), 0);
  player->SetEnabled(false);
  EXPECT_EQ(sink.received.Count<TOWEndStopOperation>(), 1);
}

}  // namespace

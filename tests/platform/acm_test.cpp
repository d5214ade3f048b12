// The conversion streams on real files: sox and ffmpeg encode a 440 Hz sine
// in every format the player may meet, the test reads the file's fmt and
// data chunks and converts them through the acm calls as the player does,
// then judges the 16-bit result by its pitch, level and length.

#include "platform/acm.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace acm;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// --- Test files ---------------------------------------------------------------

// The fmt chunk (at least 18 bytes, so that it reads as a WAVEFORMATEX) and
// the data chunk of a RIFF WAVE file.
struct WavFile {
  fs::path path;
  Bytes format;
  Bytes data;
  const WAVEFORMATEX& Format() const { return *reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
  WORD Tag() const { return Format().wFormatTag; }
  int Channels() const { return Format().nChannels; }
  int Rate() const { return static_cast<int>(Format().nSamplesPerSec); }
  std::size_t BlockAlign() const { return Format().nBlockAlign; }
};

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

WavFile ReadWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavFile wav;
  wav.path = path;
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    ADD_FAILURE() << path << " is not a RIFF WAVE file";
    return wav;
  }
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::size_t size = std::min<std::size_t>(Le32(&file[at + 4]), file.size() - at - 8);
    const auto body = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
    if (std::memcmp(&file[at], "fmt ", 4) == 0) wav.format.assign(body, body + static_cast<std::ptrdiff_t>(size));
    if (std::memcmp(&file[at], "data", 4) == 0) wav.data.assign(body, body + static_cast<std::ptrdiff_t>(size));
    at += 8 + size + (size & 1);
  }
  if (wav.format.size() < sizeof(WAVEFORMATEX)) wav.format.resize(sizeof(WAVEFORMATEX), 0);
  EXPECT_FALSE(wav.data.empty()) << path << " has no data";
  return wav;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "acm_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

TempDir& Files() {
  static TempDir dir;
  return dir;
}

enum class Tool { kSox, kFfmpeg };

// One second of a 440 Hz sine at half of full scale, encoded by a real
// program. `codec` is sox's encoding options or ffmpeg's output options.
WavFile MakeSine(Tool tool, const std::string& codec, int rate, int channels) {
  static std::map<std::string, WavFile> made;
  const std::string key = std::to_string(static_cast<int>(tool)) + codec + "-" +
                          std::to_string(rate) + "-" + std::to_string(channels);
  if (const auto it = made.find(key); it != made.end()) return it->second;
  const fs::path out = Files().Path() / ("sine" + std::to_string(made.size()) + ".wav");
  std::string command;
  if (tool == Tool::kSox) {
    command = std::string(SOX_PROGRAM) + " -D -n -r " + std::to_string(rate) + " -c " +
              std::to_string(channels) + " " + codec + " " + out.string() +
              " synth 1 sine 440 vol 0.5";
  } else {
    // ffmpeg's sine source is mono at 1/8 of full scale; a stereo file
    // gets it at full strength in both channels.
    command = std::string(FFMPEG_PROGRAM) +
              " -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=" +
              std::to_string(rate) + ":duration=1 -af '" +
              (channels == 2 ? "volume=4,pan=stereo|c0=c0|c1=c0" : "volume=4") + "' " + codec +
              " " + out.string();
  }
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "could not make a test file: " << command;
    return {};
  }
  return made[key] = ReadWav(out);
}

// The file decoded to 16-bit samples by the program that made it: sox's
// decoders are its own, independent of ours.
std::vector<std::int16_t> ReferenceDecode(Tool tool, const fs::path& wav) {
  const fs::path raw = wav.string() + ".raw";
  const std::string command =
      tool == Tool::kSox
          ? std::string(SOX_PROGRAM) + " -D " + wav.string() + " -t raw -e signed-integer -b 16 -L " +
                raw.string()
          : std::string(FFMPEG_PROGRAM) + " -nostdin -v error -y -i " + wav.string() +
                " -f s16le -c:a pcm_s16le " + raw.string();
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "could not decode the test file: " << command;
    return {};
  }
  std::ifstream in(raw, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// --- Converting as the player does ------------------------------------------------

// 16-bit PCM with the source's channels and rate, in the extensible form the
// player asks for.
winmm::WAVEFORMATEXTENSIBLE Pcm16Extensible(int channels, int rate) {
  winmm::WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = winmm::WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = static_cast<WORD>(channels);
  x.Format.nSamplesPerSec = static_cast<DWORD>(rate);
  x.Format.wBitsPerSample = 16;
  x.Format.nBlockAlign = static_cast<WORD>(channels * 2);
  x.Format.nAvgBytesPerSec = x.Format.nBlockAlign * x.Format.nSamplesPerSec;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = 16;
  x.dwChannelMask = (1u << channels) - 1;
  x.SubFormat = winmm::KSDATAFORMAT_SUBTYPE_PCM;
  return x;
}

class Stream {
 public:
  explicit Stream(const WavFile& wav) : channels_(wav.Channels()) {
    const auto target = Pcm16Extensible(wav.Channels(), wav.Rate());
    result_ = acmStreamOpen(&handle_, nullptr, &wav.Format(), &target.Format, nullptr, 0, 0,
                            ACM_STREAMOPENF_NONREALTIME);
  }
  ~Stream() {
    if (handle_ != nullptr) {
      EXPECT_EQ(acmStreamClose(handle_, 0), MMSYSERR_NOERROR);
    }
  }
  MMRESULT OpenResult() const { return result_; }
  HACMSTREAM Handle() const { return handle_; }

  struct Step {
    MMRESULT result = MMSYSERR_NOERROR;
    DWORD srcUsed = 0;
  };
  // One prepare/convert/unprepare of `size` source bytes into a
  // destination of `room` bytes; what was written is appended to *out.
  Step Convert(const std::uint8_t* src, std::size_t size, std::size_t room, DWORD flags,
               std::vector<std::int16_t>* out) {
    Bytes source(src, src + size);  // a buffer of exactly this size, as a caller's
    Bytes dest(room);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = source.empty() ? nullptr : source.data();
    h.cbSrcLength = static_cast<DWORD>(size);
    h.pbDst = dest.data();
    h.cbDstLength = static_cast<DWORD>(room);
    Step step;
    step.result = acmStreamPrepareHeader(handle_, &h, 0);
    if (step.result != MMSYSERR_NOERROR) return step;
    step.result = acmStreamConvert(handle_, &h, flags);
    if (step.result == MMSYSERR_NOERROR) {
      EXPECT_NE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE, 0u);
      EXPECT_LE(h.cbSrcLengthUsed, h.cbSrcLength);
      EXPECT_LE(h.cbDstLengthUsed, h.cbDstLength);
      EXPECT_EQ(h.cbDstLengthUsed % (2 * channels_), 0u) << "whole frames only";
      step.srcUsed = h.cbSrcLengthUsed;
      const std::size_t first = out->size();
      out->resize(first + h.cbDstLengthUsed / 2);
      std::memcpy(out->data() + first, dest.data(), h.cbDstLengthUsed);
    }
    EXPECT_EQ(acmStreamUnprepareHeader(handle_, &h, 0), MMSYSERR_NOERROR);
    return step;
  }

  // Takes what the stream keeps, `room` bytes at a time, until nothing comes.
  void TakeKept(std::size_t room, DWORD flags, std::vector<std::int16_t>* out) {
    for (int i = 0; i < 1000000; ++i) {
      const std::size_t before = out->size();
      ASSERT_EQ(Convert(nullptr, 0, room, flags, out).result, MMSYSERR_NOERROR);
      if (out->size() == before) return;
    }
    FAIL() << "the stream never ran out of kept frames";
  }

  // The whole data in one convert, then whatever the end flag drains.
  std::vector<std::int16_t> ConvertAtOnce(const Bytes& data) {
    std::vector<std::int16_t> out;
    DWORD room = 0;
    EXPECT_EQ(acmStreamSize(handle_, static_cast<DWORD>(data.size()), &room, ACM_STREAMSIZEF_SOURCE),
              MMSYSERR_NOERROR);
    const Step step = Convert(data.data(), data.size(), room,
                              ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END, &out);
    EXPECT_EQ(step.result, MMSYSERR_NOERROR);
    EXPECT_EQ(step.srcUsed, data.size());
    TakeKept(64 * 1024, ACM_STREAMCONVERTF_END, &out);
    return out;
  }

 private:
  int channels_;
  MMRESULT result_ = MMSYSERR_ERROR;
  HACMSTREAM handle_ = nullptr;
};

// Block-aligned pieces of varied sizes, each with a destination of the size
// acmStreamSize gives for it, as the player reads and converts; the source
// a piece leaves (a partial block at the end) goes in with the end flag.
std::vector<std::int16_t> ConvertLikeThePlayer(Stream& stream, const WavFile& wav) {
  static constexpr std::size_t kPieces[] = {1, 3, 7, 64, 2, 1000, 5};
  std::vector<std::int16_t> out;
  std::size_t at = 0;
  bool first = true;
  for (std::size_t i = 0; at < wav.data.size(); ++i) {
    const std::size_t size =
        std::min(kPieces[i % std::size(kPieces)] * wav.BlockAlign(), wav.data.size() - at);
    DWORD room = 0;
    EXPECT_EQ(acmStreamSize(stream.Handle(), static_cast<DWORD>(size), &room, ACM_STREAMSIZEF_SOURCE),
              MMSYSERR_NOERROR);
    const DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN | (first ? ACM_STREAMCONVERTF_START : 0);
    const auto step = stream.Convert(&wav.data[at], size, room, flags, &out);
    EXPECT_EQ(step.result, MMSYSERR_NOERROR);
    first = false;
    // The room acmStreamSize asked for holds all that the piece decodes to.
    std::vector<std::int16_t> kept;
    stream.Convert(nullptr, 0, 64 * 1024, 0, &kept);
    EXPECT_TRUE(kept.empty()) << kept.size() / wav.Channels()
                              << " frames did not fit the advised room, piece at " << at;
    out.insert(out.end(), kept.begin(), kept.end());
    if (step.srcUsed < size) {
      EXPECT_LT(size - step.srcUsed, wav.BlockAlign()) << "only a partial block stays";
      at += step.srcUsed;
      break;
    }
    at += size;
  }
  if (at < wav.data.size()) {
    const auto step = stream.Convert(&wav.data[at], wav.data.size() - at, 64 * 1024,
                                     ACM_STREAMCONVERTF_END, &out);
    EXPECT_EQ(step.result, MMSYSERR_NOERROR);
    EXPECT_EQ(step.srcUsed, wav.data.size() - at) << "the end flag takes a partial block";
  }
  stream.TakeKept(64 * 1024, ACM_STREAMCONVERTF_END, &out);
  return out;
}

// --- Judging the sound ------------------------------------------------------------

struct Sound {
  double frequency = 0;
  double rms = 0;
};

// Pitch by rising zero crossings (with a little hysteresis against noise)
// and level, of one channel over the middle of the sound, away from the
// codecs' start-up and end.
Sound Judge(const std::vector<std::int16_t>& samples, int channels, int channel, int rate) {
  const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
  const std::size_t from = frames / 5, to = frames * 4 / 5;
  double sum = 0;
  std::size_t firstCrossing = 0, lastCrossing = 0, crossings = 0;
  bool below = false;
  for (std::size_t i = from; i < to; ++i) {
    const double v = samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    sum += v * v;
    if (v < -500) below = true;
    if (below && v > 500) {
      below = false;
      if (crossings++ == 0) firstCrossing = i;
      lastCrossing = i;
    }
  }
  Sound s;
  if (crossings >= 2) {
    s.frequency = static_cast<double>(crossings - 1) * rate /
                  static_cast<double>(lastCrossing - firstCrossing);
  }
  if (to > from) s.rms = std::sqrt(sum / static_cast<double>(to - from));
  return s;
}

constexpr double kSineRms = 0.5 * 32767 / 1.41421356;

struct Case {
  const char* name;
  Tool tool;
  const char* codec;
  WORD tag;  // what the program writes (checked, so the row tests what it says)
  int rate;
  int channels;
  // Frames beyond the second of sound the decoded stream may hold: the
  // last block's padding, an MPEG coder's delay and last frame.
  int extraFrames;
  double levelTolerance;  // relative
  // Largest difference from the making program's own decoding allowed
  // (sox's ADPCM decoders round differently from the reference ones).
  int maxDiff;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " " << c.rate << " Hz " << c.channels << " ch";
}

// The extra frames are the last block's padding (samples per block - 1),
// or for MPEG audio the coder's delay and last frame. LAME's files come out
// about 5% quieter on a pure tone.
const Case kCases[] = {
    {"MsAdpcmSox", Tool::kSox, "-e ms-adpcm", winmm::WAVE_FORMAT_ADPCM, 8000, 1, 499, 0.02, 100},
    {"MsAdpcmSox", Tool::kSox, "-e ms-adpcm", winmm::WAVE_FORMAT_ADPCM, 11025, 2, 499, 0.02, 100},
    {"MsAdpcmSox", Tool::kSox, "-e ms-adpcm", winmm::WAVE_FORMAT_ADPCM, 44100, 2, 2035, 0.02, 100},
    {"MsAdpcmFfmpeg", Tool::kFfmpeg, "-c:a adpcm_ms", winmm::WAVE_FORMAT_ADPCM, 44100, 2, 1011, 0.02, 0},
    {"MsAdpcmFfmpeg", Tool::kFfmpeg, "-c:a adpcm_ms", winmm::WAVE_FORMAT_ADPCM, 11025, 1, 2035, 0.02, 0},
    {"ImaAdpcmSox", Tool::kSox, "-e ima-adpcm", winmm::WAVE_FORMAT_IMA_ADPCM, 8000, 1, 504, 0.02, 32},
    {"ImaAdpcmSox", Tool::kSox, "-e ima-adpcm", winmm::WAVE_FORMAT_IMA_ADPCM, 11025, 2, 504, 0.02, 32},
    {"ImaAdpcmFfmpeg", Tool::kFfmpeg, "-c:a adpcm_ima_wav", winmm::WAVE_FORMAT_IMA_ADPCM, 44100, 2, 1016, 0.02, 0},
    {"Float32", Tool::kSox, "-e floating-point -b 32", winmm::WAVE_FORMAT_IEEE_FLOAT, 44100, 2, 0, 0.01, 1},
    {"Float32", Tool::kSox, "-e floating-point -b 32", winmm::WAVE_FORMAT_IEEE_FLOAT, 8000, 1, 0, 0.01, 1},
    {"Float64", Tool::kSox, "-e floating-point -b 64", winmm::WAVE_FORMAT_IEEE_FLOAT, 44100, 1, 0, 0.01, 0},
    {"ExtensibleFloat32", Tool::kFfmpeg, "-c:a pcm_f32le", winmm::WAVE_FORMAT_EXTENSIBLE, 11025, 1, 0, 0.01, 0},
    {"ExtensibleFloat64", Tool::kFfmpeg, "-c:a pcm_f64le", winmm::WAVE_FORMAT_EXTENSIBLE, 44100, 2, 0, 0.01, 0},
    {"ALaw", Tool::kSox, "-e a-law", winmm::WAVE_FORMAT_ALAW, 8000, 1, 0, 0.02, 0},
    {"ALaw", Tool::kSox, "-e a-law", winmm::WAVE_FORMAT_ALAW, 11025, 2, 0, 0.02, 0},
    {"MuLaw", Tool::kSox, "-e u-law", winmm::WAVE_FORMAT_MULAW, 8000, 2, 0, 0.02, 0},
    {"MuLaw", Tool::kSox, "-e u-law", winmm::WAVE_FORMAT_MULAW, 44100, 1, 0, 0.02, 0},
    {"Pcm8", Tool::kSox, "-b 8", winmm::WAVE_FORMAT_PCM, 11025, 1, 0, 0.02, 0},
    {"ExtensiblePcm24", Tool::kSox, "-b 24", winmm::WAVE_FORMAT_EXTENSIBLE, 44100, 2, 0, 0.01, 1},
    {"Gsm610Sox", Tool::kSox, "-e gsm-full-rate", winmm::WAVE_FORMAT_GSM610, 8000, 1, 319, 0.05, 0},
    {"Gsm610Ffmpeg", Tool::kFfmpeg, "-c:a libgsm_ms", winmm::WAVE_FORMAT_GSM610, 8000, 1, 319, 0.05, 0},
    {"Mp2", Tool::kFfmpeg, "-c:a mp2 -b:a 128k", winmm::WAVE_FORMAT_MPEG, 44100, 2, 2304, 0.05, 0},
    {"Mp2", Tool::kFfmpeg, "-c:a mp2 -b:a 64k", winmm::WAVE_FORMAT_MPEG, 22050, 1, 2304, 0.05, 0},
    {"Mp3", Tool::kFfmpeg, "-c:a libmp3lame -b:a 128k", winmm::WAVE_FORMAT_MPEGLAYER3, 44100, 2, 2304, 0.1, 0},
    {"Mp3", Tool::kFfmpeg, "-c:a libmp3lame -b:a 32k", winmm::WAVE_FORMAT_MPEGLAYER3, 11025, 1, 2304, 0.1, 0},
    {"Mp3", Tool::kFfmpeg, "-c:a libmp3lame -b:a 16k", winmm::WAVE_FORMAT_MPEGLAYER3, 8000, 1, 2304, 0.1, 0},
};

class AcmConversion : public ::testing::TestWithParam<Case> {};

TEST_P(AcmConversion, DecodesTheSineAtItsPitchLevelAndLength) {
  const Case& c = GetParam();
  const WavFile wav = MakeSine(c.tool, c.codec, c.rate, c.channels);
  ASSERT_FALSE(wav.data.empty());
  ASSERT_EQ(wav.Tag(), c.tag) << "the encoder wrote another format than this row is about";
  ASSERT_EQ(wav.Channels(), c.channels);
  ASSERT_EQ(wav.Rate(), c.rate);

  Stream stream(wav);
  ASSERT_EQ(stream.OpenResult(), MMSYSERR_NOERROR) << acmLastErrorCause();
  const auto out = ConvertLikeThePlayer(stream, wav);

  const auto frames = static_cast<int>(out.size() / static_cast<std::size_t>(c.channels));
  EXPECT_GE(frames, c.rate);
  EXPECT_LE(frames, c.rate + c.extraFrames);
  const auto reference = ReferenceDecode(c.tool, wav.path);
  ASSERT_EQ(out.size(), reference.size()) << "not as many frames as the making program decodes";
  int maxDiff = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    maxDiff = std::max(maxDiff, std::abs(reference[i] - out[i]));
  }
  EXPECT_LE(maxDiff, c.maxDiff) << "the samples differ from the making program's decoding";
  for (int ch = 0; ch < c.channels; ++ch) {
    const Sound s = Judge(out, c.channels, ch, c.rate);
    EXPECT_NEAR(s.frequency, 440.0, 440.0 * 0.005) << "channel " << ch;
    EXPECT_NEAR(s.rms, kSineRms, kSineRms * c.levelTolerance) << "channel " << ch;
  }
}

// Tiny destinations make the stream keep most of what it decodes between
// calls; the samples must come out the same as from one big conversion.
// The stream is first left dirty (a partly converted third of the file,
// frames kept, a parser holding half a frame); the start flag must wipe it.
TEST_P(AcmConversion, TinyDestinationsGiveTheSameSamplesAsOnePiece) {
  const Case& c = GetParam();
  const WavFile wav = MakeSine(c.tool, c.codec, c.rate, c.channels);
  ASSERT_FALSE(wav.data.empty());

  Stream whole(wav);
  ASSERT_EQ(whole.OpenResult(), MMSYSERR_NOERROR) << acmLastErrorCause();
  const auto expected = whole.ConvertAtOnce(wav.data);
  ASSERT_GT(expected.size(), static_cast<std::size_t>(c.rate / 2));

  Stream pieces(wav);
  ASSERT_EQ(pieces.OpenResult(), MMSYSERR_NOERROR);
  std::vector<std::int16_t> ignored;
  pieces.Convert(wav.data.data(), wav.data.size() / 3 + 1, 2 * static_cast<std::size_t>(c.channels),
                 0, &ignored);

  const std::size_t room = 7 * 2 * static_cast<std::size_t>(c.channels);
  std::vector<std::int16_t> out;
  std::size_t at = 0;
  DWORD flags = ACM_STREAMCONVERTF_START;
  while (at < wav.data.size()) {
    // A block at a time (the first piece bigger), taking only what was used.
    const std::size_t size = std::min(wav.BlockAlign() * (at == 0 ? 3 : 1), wav.data.size() - at);
    const auto step = pieces.Convert(&wav.data[at], size, room, flags, &out);
    ASSERT_EQ(step.result, MMSYSERR_NOERROR);
    flags = 0;
    if (step.srcUsed == 0) break;  // a partial block: it goes with the end flag
    at += step.srcUsed;
    pieces.TakeKept(room, 0, &out);
  }
  const auto last =
      pieces.Convert(wav.data.data() + at, wav.data.size() - at, room, ACM_STREAMCONVERTF_END, &out);
  ASSERT_EQ(last.result, MMSYSERR_NOERROR);
  EXPECT_EQ(last.srcUsed, wav.data.size() - at);
  pieces.TakeKept(room, ACM_STREAMCONVERTF_END, &out);

  ASSERT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected) << "the samples differ from those of one big conversion";
}

INSTANTIATE_TEST_SUITE_P(Formats, AcmConversion, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name) + "_" +
                                  std::to_string(info.param.rate) + "_" +
                                  std::to_string(info.param.channels);
                         });

// --- Refusals ------------------------------------------------------------------

// The files the refusals start from.
enum class Base { kMsAdpcm, kImaAdpcm, kGsm, kALaw, kExtensibleFloat };

WavFile BaseFile(Base base) {
  switch (base) {
    case Base::kMsAdpcm: return MakeSine(Tool::kSox, "-e ms-adpcm", 8000, 1);
    case Base::kImaAdpcm: return MakeSine(Tool::kSox, "-e ima-adpcm", 8000, 1);
    case Base::kGsm: return MakeSine(Tool::kSox, "-e gsm-full-rate", 8000, 1);
    case Base::kALaw: return MakeSine(Tool::kSox, "-e a-law", 8000, 1);
    case Base::kExtensibleFloat: return MakeSine(Tool::kFfmpeg, "-c:a pcm_f32le", 11025, 1);
  }
  return {};
}

WAVEFORMATEX& Header(Bytes& format) { return *reinterpret_cast<WAVEFORMATEX*>(format.data()); }
winmm::WAVEFORMATEXTENSIBLE& Extensible(Bytes& format) {
  return *reinterpret_cast<winmm::WAVEFORMATEXTENSIBLE*>(format.data());
}
void PutWord(Bytes& format, std::size_t at, WORD value) {
  format[at] = static_cast<std::uint8_t>(value);
  format[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

struct Refusal {
  const char* name;
  Base base;
  void (*change)(Bytes& source, winmm::WAVEFORMATEXTENSIBLE& destination);
  MMRESULT expected;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// MS ADPCM extra bytes: samples per block at 18, the coefficient count at
// 20, the pairs from 22. IMA ADPCM: samples per block at 18.
const Refusal kRefusals[] = {
    {"PlainPcmDestinationIsFine", Base::kMsAdpcm,
     [](Bytes&, winmm::WAVEFORMATEXTENSIBLE& d) {
       d.Format.wFormatTag = winmm::WAVE_FORMAT_PCM;
       d.Format.cbSize = 0;
     },
     MMSYSERR_NOERROR},
    {"UnknownTag", Base::kALaw, [](Bytes& s, auto&) { Header(s).wFormatTag = 0x0092; }, ACMERR_NOTPOSSIBLE},
    {"TagZero", Base::kALaw, [](Bytes& s, auto&) { Header(s).wFormatTag = 0; }, ACMERR_NOTPOSSIBLE},
    {"ZeroChannels", Base::kALaw, [](Bytes& s, auto& d) { Header(s).nChannels = 0; d.Format.nChannels = 0; },
     ACMERR_NOTPOSSIBLE},
    {"NineChannels", Base::kALaw,
     [](Bytes& s, auto& d) {
       Header(s).nChannels = 9;
       Header(s).nBlockAlign = 9;
       d.Format.nChannels = 9;
       d.Format.nBlockAlign = 18;
     },
     ACMERR_NOTPOSSIBLE},
    {"ZeroRate", Base::kALaw, [](Bytes& s, auto& d) { Header(s).nSamplesPerSec = 0; d.Format.nSamplesPerSec = 0; },
     ACMERR_NOTPOSSIBLE},
    {"AbsurdRate", Base::kALaw,
     [](Bytes& s, auto& d) { Header(s).nSamplesPerSec = 0xFFFFFFFF; d.Format.nSamplesPerSec = 0xFFFFFFFF; },
     ACMERR_NOTPOSSIBLE},
    {"ZeroBlockAlign", Base::kMsAdpcm, [](Bytes& s, auto&) { Header(s).nBlockAlign = 0; }, ACMERR_NOTPOSSIBLE},
    {"ALawBlockAlignNotAFrame", Base::kALaw, [](Bytes& s, auto&) { Header(s).nBlockAlign = 2; },
     ACMERR_NOTPOSSIBLE},
    {"Float24Bits", Base::kExtensibleFloat,
     [](Bytes& s, auto&) {
       Header(s).wBitsPerSample = 24;
       Header(s).nBlockAlign = 3;
       Extensible(s).Samples.wValidBitsPerSample = 24;
     },
     ACMERR_NOTPOSSIBLE},
    {"MsAdpcmWrongSamplesPerBlock", Base::kMsAdpcm, [](Bytes& s, auto&) { PutWord(s, 18, 499); },
     ACMERR_NOTPOSSIBLE},
    {"MsAdpcmOwnCoefficients", Base::kMsAdpcm, [](Bytes& s, auto&) { PutWord(s, 22 + 4 * 3, 200); },
     ACMERR_NOTPOSSIBLE},
    {"MsAdpcmEightCoefficients", Base::kMsAdpcm, [](Bytes& s, auto&) { PutWord(s, 20, 8); },
     ACMERR_NOTPOSSIBLE},
    {"MsAdpcmWithoutCoefficients", Base::kMsAdpcm, [](Bytes& s, auto&) { Header(s).cbSize = 0; },
     ACMERR_NOTPOSSIBLE},
    {"MsAdpcmThreeChannels", Base::kMsAdpcm,
     [](Bytes& s, auto& d) {
       Header(s).nChannels = 3;
       d.Format.nChannels = 3;
       d.Format.nBlockAlign = 6;
     },
     ACMERR_NOTPOSSIBLE},
    {"MsAdpcmBlockShorterThanItsHeader", Base::kMsAdpcm, [](Bytes& s, auto&) { Header(s).nBlockAlign = 6; },
     ACMERR_NOTPOSSIBLE},
    {"ImaAdpcmThreeBits", Base::kImaAdpcm, [](Bytes& s, auto&) { Header(s).wBitsPerSample = 3; },
     ACMERR_NOTPOSSIBLE},
    {"ImaAdpcmBlockOfPartWords", Base::kImaAdpcm, [](Bytes& s, auto&) { Header(s).nBlockAlign = 258; },
     ACMERR_NOTPOSSIBLE},
    {"ImaAdpcmWrongSamplesPerBlock", Base::kImaAdpcm, [](Bytes& s, auto&) { PutWord(s, 18, 506); },
     ACMERR_NOTPOSSIBLE},
    {"GsmStereo", Base::kGsm,
     [](Bytes& s, auto& d) {
       Header(s).nChannels = 2;
       d.Format.nChannels = 2;
       d.Format.nBlockAlign = 4;
     },
     ACMERR_NOTPOSSIBLE},
    {"GsmBlockOf64", Base::kGsm, [](Bytes& s, auto&) { Header(s).nBlockAlign = 64; }, ACMERR_NOTPOSSIBLE},
    {"ExtensibleTooShort", Base::kExtensibleFloat, [](Bytes& s, auto&) { Header(s).cbSize = 10; },
     ACMERR_NOTPOSSIBLE},
    {"ExtensibleUnknownSubFormat", Base::kExtensibleFloat,
     [](Bytes& s, auto&) { Extensible(s).SubFormat.Data4[7] ^= 0xFF; }, ACMERR_NOTPOSSIBLE},
    {"ExtensibleAdpcmSubFormat", Base::kExtensibleFloat,
     [](Bytes& s, auto&) { Extensible(s).SubFormat.Data1 = winmm::WAVE_FORMAT_ADPCM; }, ACMERR_NOTPOSSIBLE},
    {"DestinationEightBits", Base::kMsAdpcm,
     [](Bytes&, auto& d) {
       d.Format.wBitsPerSample = 8;
       d.Samples.wValidBitsPerSample = 8;
       d.Format.nBlockAlign = 1;
     },
     ACMERR_NOTPOSSIBLE},
    {"DestinationFloat", Base::kMsAdpcm,
     [](Bytes&, auto& d) {
       d.Format.wFormatTag = winmm::WAVE_FORMAT_IEEE_FLOAT;
       d.Format.wBitsPerSample = 32;
       d.Format.nBlockAlign = 4;
       d.Format.cbSize = 0;
     },
     ACMERR_NOTPOSSIBLE},
    {"DestinationExtensibleFloat", Base::kMsAdpcm,
     [](Bytes&, auto& d) { d.SubFormat = winmm::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT; }, ACMERR_NOTPOSSIBLE},
    {"DestinationOtherRate", Base::kMsAdpcm, [](Bytes&, auto& d) { d.Format.nSamplesPerSec = 44100; },
     ACMERR_NOTPOSSIBLE},
    {"DestinationOtherChannels", Base::kMsAdpcm,
     [](Bytes&, auto& d) {
       d.Format.nChannels = 2;
       d.Format.nBlockAlign = 4;
     },
     ACMERR_NOTPOSSIBLE},
    {"DestinationWrongBlockAlign", Base::kMsAdpcm, [](Bytes&, auto& d) { d.Format.nBlockAlign = 4; },
     ACMERR_NOTPOSSIBLE},
};

class AcmRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(AcmRefusal, OpenAnswersItsCodeAndSaysWhy) {
  const Refusal& r = GetParam();
  const WavFile wav = BaseFile(r.base);
  ASSERT_FALSE(wav.data.empty());
  Bytes source = wav.format;
  auto destination = Pcm16Extensible(wav.Channels(), wav.Rate());
  r.change(source, destination);

  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &Header(source), &destination.Format, nullptr, 0, 0,
                          ACM_STREAMOPENF_QUERY),
            r.expected);
  HACMSTREAM handle = reinterpret_cast<HACMSTREAM>(1);
  EXPECT_EQ(acmStreamOpen(&handle, nullptr, &Header(source), &destination.Format, nullptr, 0, 0, 0),
            r.expected);
  if (r.expected == MMSYSERR_NOERROR) {
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(acmStreamClose(handle, 0), MMSYSERR_NOERROR);
  } else {
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(acmLastErrorCause().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AcmRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(AcmOpen, RefusesWhatItCannotDoWithTheirCodes) {
  const WavFile wav = BaseFile(Base::kALaw);
  ASSERT_FALSE(wav.data.empty());
  const auto dst = Pcm16Extensible(1, 8000);
  HACMSTREAM h = nullptr;
  const WAVEFORMATEX& src = wav.Format();
  EXPECT_EQ(acmStreamOpen(&h, nullptr, nullptr, &dst.Format, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamOpen(&h, nullptr, &src, nullptr, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &src, &dst.Format, nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamOpen(&h, reinterpret_cast<HACMDRIVER>(8), &src, &dst.Format, nullptr, 0, 0, 0),
            MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamOpen(&h, nullptr, &src, &dst.Format, reinterpret_cast<const WAVEFILTER*>(&src), 0,
                          0, 0),
            ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamOpen(&h, nullptr, &src, &dst.Format, nullptr, 0, 0, ACM_STREAMOPENF_ASYNC),
            ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamOpen(&h, nullptr, &src, &dst.Format, nullptr, 0, 0, 0x100), MMSYSERR_INVALFLAG);
  EXPECT_EQ(h, nullptr);
}

// --- Headers and handles ----------------------------------------------------------

TEST(AcmHeaders, MisusedHeadersAndHandlesAreRefusedNotFollowed) {
  const WavFile wav = BaseFile(Base::kMsAdpcm);
  ASSERT_FALSE(wav.data.empty());
  Stream a(wav), b(wav);
  ASSERT_EQ(a.OpenResult(), MMSYSERR_NOERROR);
  ASSERT_EQ(b.OpenResult(), MMSYSERR_NOERROR);
  Bytes src(wav.data.begin(), wav.data.begin() + 2 * static_cast<std::ptrdiff_t>(wav.BlockAlign()));
  Bytes dst(4096);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = src.data();
  h.cbSrcLength = static_cast<DWORD>(src.size());
  h.pbDst = dst.data();
  h.cbDstLength = static_cast<DWORD>(dst.size());

  EXPECT_EQ(acmStreamConvert(a.Handle(), &h, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(a.Handle(), &h, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamPrepareHeader(a.Handle(), nullptr, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamPrepareHeader(a.Handle(), &h, 1), MMSYSERR_INVALFLAG);
  ACMSTREAMHEADER shortHeader = h;
  shortHeader.cbStruct = 40;
  EXPECT_EQ(acmStreamPrepareHeader(a.Handle(), &shortHeader, 0), MMSYSERR_INVALPARAM);
  ACMSTREAMHEADER noDestination = h;
  noDestination.pbDst = nullptr;
  EXPECT_EQ(acmStreamPrepareHeader(a.Handle(), &noDestination, 0), MMSYSERR_INVALPARAM);

  ASSERT_EQ(acmStreamPrepareHeader(a.Handle(), &h, 0), MMSYSERR_NOERROR);
  EXPECT_NE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED, 0u);
  EXPECT_EQ(acmStreamConvert(b.Handle(), &h, 0), ACMERR_UNPREPARED) << "prepared on another stream";
  EXPECT_EQ(acmStreamConvert(a.Handle(), &h, 0x1000), MMSYSERR_INVALFLAG);
  h.cbSrcLength += 1;
  EXPECT_EQ(acmStreamConvert(a.Handle(), &h, 0), MMSYSERR_INVALPARAM) << "longer than prepared";
  h.cbSrcLength -= 1;
  std::uint8_t* const prepared = h.pbDst;
  h.pbDst = src.data();
  EXPECT_EQ(acmStreamConvert(a.Handle(), &h, 0), MMSYSERR_INVALPARAM) << "another destination";
  h.pbDst = prepared;
  h.cbSrcLength = static_cast<DWORD>(wav.BlockAlign());  // shorter is fine
  EXPECT_EQ(acmStreamConvert(a.Handle(), &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(h.cbSrcLengthUsed, wav.BlockAlign());
  EXPECT_EQ(acmStreamUnprepareHeader(a.Handle(), &h, 0), MMSYSERR_INVALPARAM)
      << "unpreparing wants the prepared lengths back";
  h.cbSrcLength = static_cast<DWORD>(src.size());
  EXPECT_EQ(acmStreamUnprepareHeader(a.Handle(), &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED, 0u);
  EXPECT_EQ(acmStreamUnprepareHeader(a.Handle(), &h, 0), ACMERR_UNPREPARED);

  DWORD size = 0;
  EXPECT_EQ(acmStreamSize(a.Handle(), 256, nullptr, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamSize(a.Handle(), 256, &size, 2), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamClose(a.Handle(), 1), MMSYSERR_INVALFLAG);

  // Handles that were never given out, or were closed.
  HACMSTREAM closed = nullptr;
  const auto dstFormat = Pcm16Extensible(wav.Channels(), wav.Rate());
  ASSERT_EQ(acmStreamOpen(&closed, nullptr, &wav.Format(), &dstFormat.Format, nullptr, 0, 0, 0),
            MMSYSERR_NOERROR);
  ASSERT_EQ(acmStreamClose(closed, 0), MMSYSERR_NOERROR);
  for (HACMSTREAM bad : {closed, static_cast<HACMSTREAM>(nullptr), reinterpret_cast<HACMSTREAM>(~0ull)}) {
    EXPECT_EQ(acmStreamClose(bad, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamSize(bad, 256, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamPrepareHeader(bad, &h, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamConvert(bad, &h, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamUnprepareHeader(bad, &h, 0), MMSYSERR_INVALHANDLE);
  }
}

// --- Sizes ---------------------------------------------------------------------------

struct SizeCase {
  const char* name;
  Tool tool;
  const char* codec;
  int rate;
  int channels;
  bool hugeSourceFits;  // whether 4 GiB - 1 source bytes decode to less than 4 GiB
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase kSizeCases[] = {
    {"MsAdpcm", Tool::kSox, "-e ms-adpcm", 11025, 2, false},
    {"ImaAdpcm", Tool::kFfmpeg, "-c:a adpcm_ima_wav", 44100, 2, false},
    {"Gsm610", Tool::kSox, "-e gsm-full-rate", 8000, 1, false},
    {"ALaw", Tool::kSox, "-e a-law", 8000, 2, false},
    {"Float32", Tool::kSox, "-e floating-point -b 32", 8000, 2, true},
};

class AcmSize : public ::testing::TestWithParam<SizeCase> {};

// The player allocates what acmStreamSize says and copies all that a
// convert writes, so for formats of fixed-size blocks the answer must be
// exactly what the blocks decode to, both ways.
TEST_P(AcmSize, BothWaysMatchWhatABlockDecodesTo) {
  const SizeCase& c = GetParam();
  const WavFile wav = MakeSine(c.tool, c.codec, c.rate, c.channels);
  ASSERT_FALSE(wav.data.empty());
  Stream stream(wav);
  ASSERT_EQ(stream.OpenResult(), MMSYSERR_NOERROR);
  const std::size_t block = wav.BlockAlign();
  for (const std::size_t blocks : {std::size_t{1}, std::size_t{3}}) {
    DWORD room = 0;
    ASSERT_EQ(acmStreamSize(stream.Handle(), static_cast<DWORD>(blocks * block), &room,
                            ACM_STREAMSIZEF_SOURCE),
              MMSYSERR_NOERROR);
    std::vector<std::int16_t> out;
    const auto step = stream.Convert(wav.data.data(), blocks * block, room + 4096,
                                     ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN, &out);
    ASSERT_EQ(step.result, MMSYSERR_NOERROR);
    EXPECT_EQ(out.size() * 2, room) << blocks << " blocks";

    DWORD source = 0;
    ASSERT_EQ(acmStreamSize(stream.Handle(), room, &source, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_EQ(source, blocks * block);
    ASSERT_EQ(acmStreamSize(stream.Handle(), room - 1, &source, ACM_STREAMSIZEF_DESTINATION),
              blocks == 1 && block > 1 ? ACMERR_NOTPOSSIBLE : MMSYSERR_NOERROR);
  }
  DWORD answer = 0;
  EXPECT_EQ(acmStreamSize(stream.Handle(), 0, &answer, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamSize(stream.Handle(), 1, &answer, ACM_STREAMSIZEF_DESTINATION), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamSize(stream.Handle(), 0xFFFFFFFF, &answer, ACM_STREAMSIZEF_SOURCE),
            c.hugeSourceFits ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE);
}

INSTANTIATE_TEST_SUITE_P(Formats, AcmSize, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// --- Damaged and cut data ---------------------------------------------------------------

struct Damage {
  const char* name;
  Tool tool;
  const char* codec;
  std::size_t byteInBlock;  // the byte of the block header that is spoilt
  std::uint8_t value;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

const Damage kDamages[] = {
    {"MsAdpcmPredictorOutOfRange", Tool::kSox, "-e ms-adpcm", 0, 7},
    {"ImaAdpcmStepIndexOutOfRange", Tool::kSox, "-e ima-adpcm", 2, 89},
};

class AcmDamage : public ::testing::TestWithParam<Damage> {};

// A block the decoder cannot read becomes silence of its length; the blocks
// around it come out as from the sound file without damage.
TEST_P(AcmDamage, ABadBlockBecomesSilenceAndTheRestPlays) {
  const Damage& d = GetParam();
  const WavFile wav = MakeSine(d.tool, d.codec, 8000, 1);
  ASSERT_FALSE(wav.data.empty());
  const std::size_t block = wav.BlockAlign();
  const std::size_t bad = 3;
  Bytes damaged = wav.data;
  damaged[bad * block + d.byteInBlock] = d.value;

  Stream clean(wav), spoilt(wav);
  ASSERT_EQ(clean.OpenResult(), MMSYSERR_NOERROR);
  ASSERT_EQ(spoilt.OpenResult(), MMSYSERR_NOERROR);
  const auto expected = clean.ConvertAtOnce(wav.data);
  const auto out = spoilt.ConvertAtOnce(damaged);
  ASSERT_EQ(out.size(), expected.size());
  const std::size_t perBlock = expected.size() / (wav.data.size() / block);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i / perBlock == bad) {
      ASSERT_EQ(out[i], 0) << "sample " << i << " of the bad block";
    } else {
      ASSERT_EQ(out[i], expected[i]) << "sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AcmDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

// A file cut inside its last block: with block alignment the partial block
// stays in the source; the end flag decodes what it holds (an ADPCM block
// decodes front to back, so these are the first samples of the whole block).
TEST(AcmEnd, APartialLastBlockDecodesWithTheEndFlag) {
  const WavFile wav = MakeSine(Tool::kSox, "-e ms-adpcm", 8000, 1);
  ASSERT_FALSE(wav.data.empty());
  const std::size_t block = wav.BlockAlign();
  const std::size_t cut = 100;  // 7 header bytes (2 samples) and 93 bytes of 2 nibbles
  Stream whole(wav), partial(wav);
  ASSERT_EQ(whole.OpenResult(), MMSYSERR_NOERROR);
  ASSERT_EQ(partial.OpenResult(), MMSYSERR_NOERROR);
  const auto expected = whole.ConvertAtOnce(Bytes(wav.data.begin(), wav.data.begin() + 2 * static_cast<std::ptrdiff_t>(block)));

  std::vector<std::int16_t> out;
  const auto aligned = partial.Convert(wav.data.data(), block + cut, 1 << 16,
                                       ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN |
                                           ACM_STREAMCONVERTF_END,
                                       &out);
  ASSERT_EQ(aligned.result, MMSYSERR_NOERROR);
  EXPECT_EQ(aligned.srcUsed, block);
  ASSERT_EQ(out.size(), expected.size() / 2);
  const auto last = partial.Convert(wav.data.data() + block, cut, 1 << 16, ACM_STREAMCONVERTF_END, &out);
  ASSERT_EQ(last.result, MMSYSERR_NOERROR);
  EXPECT_EQ(last.srcUsed, cut);
  ASSERT_EQ(out.size(), expected.size() / 2 + 2 + (cut - 7) * 2);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
}

// Junk in the middle of an MPEG stream (a damaged copy, a glued-on tag):
// the parser finds the frames after it, and the sound plays on.
TEST(AcmMpeg, JunkInTheStreamIsSkippedAndTheSoundPlaysOn) {
  const WavFile wav = MakeSine(Tool::kFfmpeg, "-c:a libmp3lame -b:a 128k", 44100, 2);
  ASSERT_FALSE(wav.data.empty());
  Bytes junked(wav.data.begin(), wav.data.begin() + static_cast<std::ptrdiff_t>(wav.data.size() / 2));
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1664525 + 1013904223;
    junked.push_back(static_cast<std::uint8_t>(seed >> 24));
  }
  junked.insert(junked.end(), wav.data.begin() + static_cast<std::ptrdiff_t>(wav.data.size() / 2),
                wav.data.end());
  Stream stream(wav);
  ASSERT_EQ(stream.OpenResult(), MMSYSERR_NOERROR);
  WavFile copy = wav;
  copy.data = junked;
  const auto out = ConvertLikeThePlayer(stream, copy);
  const int frames = static_cast<int>(out.size() / 2);
  EXPECT_GE(frames, 44100 - 3 * 1152);
  EXPECT_LE(frames, 44100 + 4 * 1152);
  // The last quarter comes from frames after the junk.
  const std::vector<std::int16_t> tail(out.end() - static_cast<std::ptrdiff_t>(out.size() / 4), out.end());
  const Sound s = Judge(tail, 2, 1, 44100);
  EXPECT_NEAR(s.frequency, 440.0, 440.0 * 0.005);
  EXPECT_NEAR(s.rms, kSineRms, kSineRms * 0.1);
}


// An MPEG stream whose frames disagree with the rate and channels of its
// format comes out as the format announced (the player has promised that
// format downstream): resampled and mixed, at the right pitch, and with the
// resampler's last samples drained by the end flag.
TEST(AcmMpeg, FramesThatDisagreeWithTheFormatAreResampledToIt) {
  WavFile wav = MakeSine(Tool::kFfmpeg, "-c:a libmp3lame -b:a 128k", 44100, 2);
  ASSERT_FALSE(wav.data.empty());
  Header(wav.format).nSamplesPerSec = 22050;
  Header(wav.format).nChannels = 1;
  Stream stream(wav);
  ASSERT_EQ(stream.OpenResult(), MMSYSERR_NOERROR) << acmLastErrorCause();
  const auto out = ConvertLikeThePlayer(stream, wav);
  // The file decodes to 40 frames of 1152 samples at 44100 Hz.
  EXPECT_NEAR(static_cast<double>(out.size()), 40 * 1152 / 2, 2);
  const Sound s = Judge(out, 1, 0, 22050);
  EXPECT_NEAR(s.frequency, 440.0, 440.0 * 0.005);
  EXPECT_NEAR(s.rms, kSineRms, kSineRms * 0.1);
}

}  // namespace

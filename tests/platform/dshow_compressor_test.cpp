// The audio compressors of the capture graph layer as the recorder uses
// them: listed and found again by display name, put in a graph between a
// PCM source and a sink, fed a sine in odd-sized pieces and stopped. What
// comes out is decoded three ways: by our own acm streams, and, written
// into a WAV file with the compressor's format block, by ffmpeg and by sox,
// which judge the format block the way other programs will.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/acm.h"
#include "platform/dshow.h"
#include "platform/dshow_internal.h"

namespace {

using namespace dshow;
using namespace dshow::detail;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// This text is the middle of a display name: DisplayName puts it after "@device:cm:" and before
// the backslash, and one test also uses it alone to name no compressor.
const std::string kCategory = "{33D9A761-90C8-11D0-BD43-00A0C911CE86}";

// Runs a command line through the shell and returns what it wrote to standard output. Standard
// error is caught only if the command redirects it itself. The exit status is dropped and a failed
// popen gives an empty string, so callers judge by the text or by the files the command leaves.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the command to end, so a file it writes is complete once Shell returns.
    // DecodeWith depends on this.
    pclose(p);
  }
  return out;
}

// The encoder's name is searched with a space on both sides, so a longer name containing it does
// not match. A program that cannot be started gives empty text and so counts as having no such
// encoder.
bool FfmpegHasGsmEncoder() {
  return Shell(std::string(FFMPEG_PROGRAM) + " -hide_banner -encoders 2>/dev/null")
             .find(" libgsm_ms ") != std::string::npos;
}

// A directory that lives as long as the object. Whatever the test and the programs it starts write
// there goes away with it, also when a failed ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "dshow_compressor_test.XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so `pattern` is the real path only
    // after it succeeds. On failure path_ stays empty, and the destructor then removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, which matters because
    // an exception leaving a destructor ends the program.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// --- A loose source and sink around the compressor ---------------------------------

class TSourcePin final : public TPin {
 public:
  TSourcePin(TFilter* owner, WaveFormat format)
      : TPin(owner, "Out", PIN_DIRECTION::PINDIR_OUTPUT), format_(format) {}
  GUID MajorType() override { return MEDIATYPE_Audio; }
  // The pin has one fixed type and offers it on every call. A compressor that wants another rate
  // or channel count can only refuse the connection, not negotiate.
  bool OfferedType(AM_MEDIA_TYPE* type) override {
    *type = MediaTypeOf(format_);
    return true;
  }

 private:
  const WaveFormat format_;
};

// A PCM source that sends what the test pushes, as a capture filter would.
class TTestSource final : public TFilter {
 public:
  explicit TTestSource(WaveFormat format) : pin_(new TSourcePin(this, format)) {}
  // The pin is reference-counted and was given a plain pointer to this filter, so one handed out
  // by Pin() can outlive the filter. It is orphaned before the filter goes.
  ~TTestSource() override { pin_->Orphan(); }
  std::string DefaultName() override { return "Source"; }
  TPtr<TPin> Pin() { return TPtr<TPin>(pin_.Get()); }
  // Copies the bytes into a new sample and hands it straight to the connected pin, so the encoding
  // runs inside this call and its result comes back to the test. Each sample carries the times 0
  // and 0, so the rising times seen at the sink cannot have been copied from the input.
  HRESULT Push(const std::uint8_t* bytes, std::size_t size) {
    const TPtr<TPin> peer = pin_->Peer();
    if (!peer) return VFW_E_NOT_CONNECTED;
    const TPtr<IMediaSample> sample(new TMediaSample(Bytes(bytes, bytes + size), 0, 0));
    return peer->Receive(sample.Get());
  }

 protected:
  // Hands out the pin made in the constructor, so the graph and the test work on the same object
  // and the same connection.
  std::vector<TPtr<TPin>> MakePins() override { return {TPtr<TPin>(pin_.Get())}; }

 private:
  const TPtr<TSourcePin> pin_;
};

// A copy of one delivered sample, bytes and times, which stays valid after the sample itself is
// released.
struct Received {
  Bytes data;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
};

class TSinkPin final : public TPin {
 public:
  explicit TSinkPin(TFilter* owner) : TPin(owner, "In", PIN_DIRECTION::PINDIR_INPUT) {}
  // Looks at the major type alone, so each compressor's format is accepted here and a failed
  // connection points at the compressor or the source.
  HRESULT CheckType(const AM_MEDIA_TYPE& type) override {
    return type.majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Receive(IMediaSample* sample) override {
    Received r;
    std::uint8_t* data = nullptr;
    sample->GetPointer(&data);
    r.data.assign(data, data + sample->GetActualDataLength());
    // Expects S_OK, so a block delivered without a start and a stop time fails the test right
    // here.
    EXPECT_EQ(sample->GetTime(&r.start, &r.stop), S_OK);
    samples.push_back(std::move(r));
    return S_OK;
  }
  std::vector<Received> samples;
};

// A sink that keeps every sample it receives.
class TTestSink final : public TFilter {
 public:
  TTestSink() : pin_(new TSinkPin(this)) {}
  ~TTestSink() override { pin_->Orphan(); }
  std::string DefaultName() override { return "Sink"; }
  // Returns a reference to the live list, so a test can clear it between two runs of the same
  // graph.
  std::vector<Received>& Samples() { return pin_->samples; }
  TPtr<TPin> Pin() { return TPtr<TPin>(pin_.Get()); }

 protected:
  std::vector<TPtr<TPin>> MakePins() override { return {TPtr<TPin>(pin_.Get())}; }

 private:
  const TPtr<TSinkPin> pin_;
};

// Describes 16-bit PCM for one or two channels. The mask has one bit for each speaker: 1 for mono
// and 3 for stereo. It stays 3 for higher counts, so a caller wanting three channels sets its own
// mask.
WaveFormat Pcm16(unsigned rate, unsigned channels) {
  WaveFormat w;
  w.rate = rate;
  w.channels = channels;
  w.bits = w.validBits = 16;
  w.channelMask = channels == 1 ? 1 : 3;
  return w;
}

// The decimal tag and the friendly name follow each other with nothing between them: tag 17 and
// "IMA ADPCM" end the name in \17IMA ADPCM.
std::string DisplayName(std::uint16_t tag, const std::string& friendly) {
  return "@device:cm:" + kCategory + "\\" + std::to_string(tag) + friendly;
}

// An unknown name gives an empty pointer without failing the test, so callers can skip a
// compressor this machine lacks. A name that parses but does not bind is a failure.
TPtr<IBaseFilter> BindCompressor(std::uint16_t tag, const std::string& friendly) {
  TPtr<IMoniker> moniker;
  if (MkParseDisplayName(DisplayName(tag, friendly), &moniker) != S_OK) return {};
  TPtr<IBaseFilter> filter;
  EXPECT_EQ(moniker->BindToObject(&filter), S_OK);
  return filter;
}

// Needs an exact name and gives an empty pointer when no pin has it. Most callers use the result
// without a check, so a renamed pin would crash them.
TPtr<TPin> PinNamed(IBaseFilter* filter, const std::string& name) {
  for (auto& pin : PinsOf(filter)) {
    if (pin->PinName() == name) return pin;
  }
  return {};
}

// The reference points into the type's own format bytes. The type must outlive it, the bytes must
// not be resized meanwhile, and there must be at least a whole WAVEFORMATEX of them, which is not
// checked here.
const winmm::WAVEFORMATEX& Wfx(const AM_MEDIA_TYPE& type) {
  return *reinterpret_cast<const winmm::WAVEFORMATEX*>(type.format.data());
}
// Reads a 16-bit little-endian number at a byte offset: the bytes 0x01 0x02 give 513. There is no
// bounds check, so callers first assert the size of the format block. The result is unsigned, and
// signed values need a cast.
unsigned Word(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// --- Judging decoded sound ------------------------------------------------------

// A sine's amplitude at `freq` in one channel of interleaved samples, and
// what is left over when that sine is taken away (RMS), over a window
// that skips the start and the end.
struct Tone {
  // Both values are in units of 16-bit samples, so they can be compared with kAmplitude directly.
  double amplitude = 0;
  double residual = 0;
};

// `from` and `to` count frames, not single samples, and `to` must be the greater. Correlating with
// a cosine and a sine finds the tone at any phase, so a decoder that delays the sound a little is
// not punished for it.
Tone Measure(const std::vector<std::int16_t>& samples, unsigned channels, unsigned channel,
             double freq, double rate, std::size_t from, std::size_t to) {
  double c = 0, s = 0;
  const std::size_t n = to - from;
  for (std::size_t i = from; i < to; ++i) {
    const double x = samples[i * channels + channel];
    const double phase = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    c += x * std::cos(phase);
    s += x * std::sin(phase);
  }
  // A squared sine averages one half over whole periods, so the sums are scaled by 2/n to give
  // amplitudes. The 1.1 s window that ExpectSine picks holds about 484 periods of 440 Hz and 1100
  // of 1000 Hz, which keeps the error of a partial period small.
  c *= 2.0 / static_cast<double>(n);
  s *= 2.0 / static_cast<double>(n);
  double err = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double phase = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    // Whatever the fitted sine does not explain counts as error here: coding noise, clicks, a
    // constant offset, or a pitch that drifts away from `freq`.
    const double d = samples[i * channels + channel] - (c * std::cos(phase) + s * std::sin(phase));
    err += d * d;
  }
  return {std::hypot(c, s), std::sqrt(err / static_cast<double>(n))};
}

constexpr double kAmplitude = 16384;  // half of full scale
constexpr double kFrequencies[2] = {440, 1000};  // left, right

// Checks pitch and level of every channel, and that the decoded frames
// cover what was pushed by less than one more block.
void ExpectSine(const std::string& who, const std::vector<std::int16_t>& decoded, unsigned channels,
                unsigned rate, std::size_t pushedFrames, unsigned framesPerBlock,
                double maxResidual) {
  SCOPED_TRACE(who);
  const std::size_t frames = decoded.size() / channels;
  EXPECT_GE(frames, pushedFrames);
  // Formats without blocks pass 0, which becomes 1 and so demands exactly the pushed number of
  // frames. With 505 frames per block, 14332 pushed frames may come back as up to 14836.
  EXPECT_LT(frames, pushedFrames + std::max(framesPerBlock, 1u));
  // Measure reads up to near the end of the pushed frames, so with a shorter result it could run
  // past the samples. The failure is already recorded above.
  if (frames < pushedFrames) return;
  // A tenth of a second is left out at both ends, where a codec settles and where the last block
  // is padded. At 11025 Hz that is 1102 frames.
  const std::size_t margin = rate / 10;
  for (unsigned ch = 0; ch < channels; ++ch) {
    const Tone t = Measure(decoded, channels, ch, kFrequencies[ch], rate, margin, pushedFrames - margin);
    // The amplitude may be off by 5 percent, or about 819. A maxResidual of 0.02 allows an error
    // of about 328.
    EXPECT_NEAR(t.amplitude, kAmplitude, kAmplitude * 0.05) << "channel " << ch;
    EXPECT_LT(t.residual, kAmplitude * maxResidual) << "channel " << ch;
  }
}

std::vector<std::int16_t> DecodeWithAcm(const Bytes& format, const Bytes& data) {
  using namespace acm;
  // The format block is used exactly as the compressor made it, extra bytes included, so our
  // decoder depends on those bytes too.
  const auto* src = reinterpret_cast<const WAVEFORMATEX*>(format.data());
  // Asks for 16-bit PCM at the rate and channels of the source, so nothing is resampled. For 11025
  // Hz mono that is 2 bytes per frame and 22050 bytes per second.
  WAVEFORMATEX dst{winmm::WAVE_FORMAT_PCM, src->nChannels, src->nSamplesPerSec,
                   src->nSamplesPerSec * 2u * src->nChannels,
                   static_cast<WORD>(2 * src->nChannels), 16, 0};
  HACMSTREAM stream = nullptr;
  const MMRESULT opened = acmStreamOpen(&stream, nullptr, src, &dst, nullptr, 0, 0, 0);
  EXPECT_EQ(opened, MMSYSERR_NOERROR) << acmLastErrorCause();
  if (opened != MMSYSERR_NOERROR) return {};
  DWORD room = 0;
  // Asks how many output bytes this many source bytes can need. The buffer gets that size, and the
  // number really written is taken from the header later.
  EXPECT_EQ(acmStreamSize(stream, static_cast<DWORD>(data.size()), &room, ACM_STREAMSIZEF_SOURCE),
            MMSYSERR_NOERROR);
  // The header takes a writable source pointer, so the const input is copied. It keeps raw
  // pointers into `in` and `out`, and neither may be resized until it is unprepared.
  Bytes in = data;
  Bytes out(room);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = in.data();
  h.cbSrcLength = static_cast<DWORD>(in.size());
  h.pbDst = out.data();
  h.cbDstLength = static_cast<DWORD>(out.size());
  EXPECT_EQ(acmStreamPrepareHeader(stream, &h, 0), MMSYSERR_NOERROR);
  // Start and end together make this one call the whole stream, so no block is held back for a
  // later call.
  EXPECT_EQ(acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END),
            MMSYSERR_NOERROR);
  // Unused source bytes would mean that the data is not a whole number of blocks to the decoder.
  EXPECT_EQ(h.cbSrcLengthUsed, h.cbSrcLength);
  // Counts the samples from the bytes written, not from the room, since unused room would look
  // like extra silent frames to ExpectSine.
  std::vector<std::int16_t> samples(h.cbDstLengthUsed / 2);
  std::memcpy(samples.data(), out.data(), samples.size() * 2);
  acmStreamUnprepareHeader(stream, &h, 0);
  acmStreamClose(stream, 0);
  return samples;
}

// Appends the lowest `bytes` bytes of v, low byte first: 258 in 4 bytes becomes 2, 1, 0, 0. No
// more than 4 bytes may be asked for, because v has 32 bits.
void PutLe(Bytes* out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A WAV file as a recorder writes one: the whole format block as the fmt
// chunk, a fact chunk with the frame count for compressed formats, the
// blocks as the data chunk.
void WriteWav(const fs::path& path, const Bytes& format, const Bytes& data, std::uint32_t frames) {
  Bytes body{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  PutLe(&body, static_cast<std::uint32_t>(format.size()), 4);
  body.insert(body.end(), format.begin(), format.end());
  // Chunks begin at even offsets, so an odd one gets a zero byte which its size field does not
  // count. The data chunk below needs this for GSM: 33 blocks of 65 bytes make 2145.
  if (format.size() & 1) body.push_back(0);
  if (Word(format, 0) != winmm::WAVE_FORMAT_PCM) {
    body.insert(body.end(), {'f', 'a', 'c', 't'});
    PutLe(&body, 4, 4);
    // The test passes the number of pushed frames, which can be lower than what the padded blocks
    // hold. A decoder that trims to this count and one that ignores it both land in the range
    // ExpectSine allows.
    PutLe(&body, frames, 4);
  }
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  PutLe(&body, static_cast<std::uint32_t>(data.size()), 4);
  body.insert(body.end(), data.begin(), data.end());
  if (data.size() & 1) body.push_back(0);
  Bytes file{'R', 'I', 'F', 'F'};
  // The RIFF size counts what follows it, from "WAVE" on, so the file is 8 bytes longer than this
  // number.
  PutLe(&file, static_cast<std::uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before another program opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
}

// What another program decodes a file to (16-bit, interleaved); what it
// complains about goes into `errors`.
std::vector<std::int16_t> DecodeWith(const std::string& command, const fs::path& raw,
                                     std::string* errors) {
  *errors = Shell(command + " 2>&1");
  // If the program wrote no file, reading gives no bytes and the result is empty, which ExpectSine
  // then reports as too few frames.
  std::ifstream in(raw, std::ios::binary);
  // The extra parentheses around the first argument keep this from being read as the declaration
  // of a function.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// --- Enumeration -------------------------------------------------------------------

struct Listed {
  std::string displayName;
  std::string friendlyName;
  std::string clsid;
};

// Reads the monikers in the order the enumerator gives them and keeps that order, because the
// listing test compares it.
std::vector<Listed> ListCompressorMonikers() {
  TPtr<ICreateDevEnum> devEnum;
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, &devEnum), S_OK);
  std::vector<TPtr<IMoniker>> monikers;
  EXPECT_EQ(devEnum->CreateClassEnumerator(CLSID_AudioCompressorCategory, &monikers, 0), S_OK);
  std::vector<Listed> list;
  for (auto& m : monikers) {
    Listed l;
    EXPECT_EQ(m->GetDisplayName(&l.displayName), S_OK);
    TPtr<IPropertyBag> bag;
    EXPECT_EQ(m->BindToStorage(&bag), S_OK);
    EXPECT_EQ(bag->Read("FriendlyName", &l.friendlyName), S_OK);
    EXPECT_EQ(bag->Read("CLSID", &l.clsid), S_OK);
    std::string ignored;
    // Reading DevicePath from a compressor's bag has to fail with E_INVALIDARG, not succeed with
    // an empty string.
    EXPECT_EQ(bag->Read("DevicePath", &ignored), E_INVALIDARG);
    list.push_back(l);
  }
  return list;
}

// The two lists are compared as they stand, so the order counts as well: Microsoft ADPCM, with tag
// 2, comes after tag 17. GSM is expected last, and only if ffmpeg has the encoder.
TEST(DshowCompressors, EveryEncoderOfThisMachineIsListedUnderItsFormatTagAndName) {
  std::vector<std::string> expected = {DisplayName(1, "PCM"), DisplayName(6, "CCITT A-Law"),
                                       DisplayName(7, "CCITT u-Law"), DisplayName(17, "IMA ADPCM"),
                                       DisplayName(2, "Microsoft ADPCM")};
  if (FfmpegHasGsmEncoder()) expected.push_back(DisplayName(49, "GSM 6.10"));
  const auto list = ListCompressorMonikers();
  std::vector<std::string> names;
  for (const auto& l : list) {
    names.push_back(l.displayName);
    // The display name must end in the friendly name: the last 11 characters of ...\6CCITT A-Law
    // are "CCITT A-Law".
    EXPECT_EQ(l.displayName.substr(l.displayName.size() - l.friendlyName.size()), l.friendlyName);
    // All compressors share one class id, so it cannot tell them apart. Only the display name says
    // which one is meant.
    EXPECT_EQ(TGUID::Parse(l.clsid), CLSID_AudioCompressorFilter) << l.clsid;
  }
  EXPECT_EQ(names, expected);
}

// Works from the machine's own list, so each name that is listed is also shown to be usable,
// whatever encoders are present.
TEST(DshowCompressors, DisplayNamesParseBackAndBindToAFilterWithAnInputAndAnOutputPin) {
  for (const auto& listed : ListCompressorMonikers()) {
    SCOPED_TRACE(listed.displayName);
    TPtr<IMoniker> moniker;
    ASSERT_EQ(MkParseDisplayName(listed.displayName, &moniker), S_OK);
    std::string name, friendly;
    moniker->GetDisplayName(&name);
    EXPECT_EQ(name, listed.displayName);
    TPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(&bag), S_OK);
    bag->Read("FriendlyName", &friendly);
    EXPECT_EQ(friendly, listed.friendlyName);

    // A new filter on every bind.
    TPtr<IBaseFilter> a, b;
    ASSERT_EQ(moniker->BindToObject(&a), S_OK);
    ASSERT_EQ(moniker->BindToObject(&b), S_OK);
    // Two graphs may use the same compressor at once, each with its own format and connections, so
    // a shared filter would be wrong.
    EXPECT_FALSE(a == b);
    std::vector<TPtr<IPin>> pins;
    ASSERT_EQ(a->EnumPins(&pins), S_OK);
    // The order is fixed as well as the number: the input pin first, then the output pin.
    ASSERT_EQ(pins.size(), 2u);
    PIN_INFO in, out;
    pins[0]->QueryPinInfo(&in);
    pins[1]->QueryPinInfo(&out);
    EXPECT_EQ(in.achName, "Input");
    EXPECT_EQ(in.dir, PIN_DIRECTION::PINDIR_INPUT);
    EXPECT_EQ(out.achName, "Output");
    EXPECT_EQ(out.dir, PIN_DIRECTION::PINDIR_OUTPUT);
    EXPECT_TRUE(Query<IAMStreamConfig>(pins[1]));
    // Only the output format can be chosen. The input takes what the source has, so its pin must
    // not offer the interface.
    EXPECT_FALSE(Query<IAMStreamConfig>(pins[0]));
  }
}

// Tag and name must both match, character for character. A near miss may not bind to some other
// compressor, since a recorder would then write a format the user did not pick.
TEST(DshowCompressors, NamesOfCompressorsThisMachineLacksFailCleanly) {
  for (const std::string& name : std::vector<std::string>{
           DisplayName(85, "MPEG Layer-3"),             // a format with no encoder here
           DisplayName(7, "CCITT A-Law"),               // a tag with another's name
           DisplayName(6, "CCITT A-Law") + " ",         // a listed name, changed
           "@device:cm:" + kCategory,                   // no compressor named
           "@device:cm:{00000000-0000-0000-0000-000000000000}\\6CCITT A-Law",
           std::string("@device:cm:"),
       }) {
    SCOPED_TRACE(name);
    TPtr<IMoniker> moniker;
    EXPECT_EQ(MkParseDisplayName(name, &moniker), MK_E_NOOBJECT);
    // The moniker must stay empty on failure, so a caller that tests only the pointer is right as
    // well.
    EXPECT_FALSE(moniker);
    EXPECT_NE(LastErrorCause().find("no audio compressor"), std::string::npos) << LastErrorCause();
  }
}

// --- Formats --------------------------------------------------------------------

struct Known {
  // The tag and the friendly name together are what BindCompressor needs to find a compressor.
  std::uint16_t tag;
  const char* name;
};
constexpr Known kKnown[] = {{1, "PCM"},        {6, "CCITT A-Law"},      {7, "CCITT u-Law"},
                            {17, "IMA ADPCM"}, {2, "Microsoft ADPCM"}, {49, "GSM 6.10"}};

// No source is connected here, so the whole set of capabilities is on offer. Index i has to mean
// the same format in GetStreamCaps and in EnumMediaTypes, because a program may pick from one and
// show the other.
TEST(DshowCompressors, CapabilitiesMediaTypesAndTheChosenFormatAgree) {
  for (const Known& k : kKnown) {
    SCOPED_TRACE(k.name);
    const TPtr<IBaseFilter> compressor = BindCompressor(k.tag, k.name);
    if (!compressor) continue;  // GSM without libgsm: the listing test covers it
    const TPtr<TPin> output = PinNamed(compressor.Get(), "Output");
    const auto config = Query<IAMStreamConfig>(output);
    ASSERT_TRUE(config);

    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
    // 5 rates x 2 channel counts (x 2 sample sizes for PCM); GSM: mono 8000 Hz.
    EXPECT_EQ(count, k.tag == 1 ? 20 : k.tag == 49 ? 1 : 10);
    std::vector<AM_MEDIA_TYPE> types;
    ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
    ASSERT_EQ(types.size(), static_cast<std::size_t>(count));

    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE type;
      AUDIO_STREAM_CONFIG_CAPS caps{};
      ASSERT_EQ(config->GetStreamCaps(i, &type, &caps), S_OK);
      EXPECT_EQ(type.format, types[static_cast<std::size_t>(i)].format) << i;
      EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
      EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
      // The subtype of a wave format carries the format tag in its first field, so it has to agree
      // with wFormatTag in the format block.
      EXPECT_EQ(type.subtype.Data1, k.tag);
      ASSERT_NE(WaveFormatOf(type), nullptr);
      const auto& f = Wfx(type);
      EXPECT_EQ(f.wFormatTag, k.tag);
      // The minimum and maximum are equal, so each capability is one fixed format and not a range
      // to choose from.
      EXPECT_EQ(f.nChannels, caps.MinimumChannels);
      EXPECT_EQ(f.nChannels, caps.MaximumChannels);
      EXPECT_EQ(f.nSamplesPerSec, caps.MinimumSampleFrequency);
      EXPECT_EQ(f.nSamplesPerSec, caps.MaximumSampleFrequency);
      EXPECT_EQ(f.wBitsPerSample, caps.MinimumBitsPerSample);
      EXPECT_EQ(type.lSampleSize, f.nBlockAlign);
      EXPECT_EQ(type.format.size(), sizeof(winmm::WAVEFORMATEX) + f.cbSize);

      // Chosen, it is the format; a source must then match its rate and
      // channels.
      ASSERT_EQ(config->SetFormat(type), S_OK);
      AM_MEDIA_TYPE current;
      ASSERT_EQ(config->GetFormat(&current), S_OK);
      EXPECT_EQ(current.format, type.format);
      const TPtr<TPin> input = PinNamed(compressor.Get(), "Input");
      // Picks a rate that surely differs from the chosen one. In the next checks, 3 minus the
      // channel count swaps mono and stereo.
      const unsigned otherRate = f.nSamplesPerSec == 8000 ? 11025 : 8000;
      EXPECT_EQ(input->CheckType(MediaTypeOf(Pcm16(otherRate, f.nChannels))), VFW_E_TYPE_NOT_ACCEPTED);
      EXPECT_EQ(input->CheckType(MediaTypeOf(Pcm16(f.nSamplesPerSec, 3 - f.nChannels))),
                VFW_E_TYPE_NOT_ACCEPTED);
      EXPECT_EQ(input->CheckType(MediaTypeOf(Pcm16(f.nSamplesPerSec, f.nChannels))), S_OK);
    }
    AM_MEDIA_TYPE type;
    AUDIO_STREAM_CONFIG_CAPS caps{};
    // An index just past the end or below zero answers S_FALSE, so a caller can loop until it sees
    // that instead of asking for the count.
    EXPECT_EQ(config->GetStreamCaps(count, &type, &caps), S_FALSE);
    EXPECT_EQ(config->GetStreamCaps(-1, &type, &caps), S_FALSE);
  }
}

// The input side has the last word: once a source is connected, its rate and channels replace the
// list of capabilities.
TEST(DshowCompressors, AConnectedSourceSetsTheRateAndChannelsOfTheOutput) {
  const TPtr<IBaseFilter> compressor = BindCompressor(17, "IMA ADPCM");
  ASSERT_TRUE(compressor);
  const TPtr<TPin> input = PinNamed(compressor.Get(), "Input");
  const TPtr<TPin> output = PinNamed(compressor.Get(), "Output");
  AM_MEDIA_TYPE type;
  // Nothing to encode from yet: no type to connect with.
  EXPECT_FALSE(output->OfferedType(&type));

  // 16000 Hz is no capability, but a source may have it.
  const TPtr<TTestSource> source(new TTestSource(Pcm16(16000, 2)));
  ASSERT_EQ(ConnectPins(source->Pin().Get(), input.Get()), S_OK);
  std::vector<AM_MEDIA_TYPE> types;
  ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
  // Unconnected, this compressor lists 10 types. The connected source leaves one, at its own rate
  // and channels.
  ASSERT_EQ(types.size(), 1u);
  ASSERT_TRUE(output->OfferedType(&type));
  EXPECT_EQ(type.format, types[0].format);
  EXPECT_EQ(Wfx(type).nSamplesPerSec, 16000u);
  EXPECT_EQ(Wfx(type).nChannels, 2u);

  // A format of another rate cannot be chosen now; one of the same can.
  const auto config = Query<IAMStreamConfig>(output);
  AUDIO_STREAM_CONFIG_CAPS caps{};
  AM_MEDIA_TYPE cap;
  ASSERT_EQ(config->GetStreamCaps(0, &cap, &caps), S_OK);
  // The capabilities remain readable while connected, but since none of them is at 16000 Hz, the
  // first one cannot fit this source.
  EXPECT_EQ(config->SetFormat(cap), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(LastErrorCause().empty());
  // The offered type is accepted although it is no capability, because it fits the source.
  EXPECT_EQ(config->SetFormat(type), S_OK);
  // Other tags and broken blocks are no format of this compressor.
  AM_MEDIA_TYPE pcm = MediaTypeOf(Pcm16(16000, 2));
  EXPECT_EQ(config->SetFormat(pcm), E_INVALIDARG);
  AM_MEDIA_TYPE cut = type;
  // Ten bytes are less than the 18 of a WAVEFORMATEX, so the fields behind the cut must not be
  // read.
  cut.format.resize(10);
  EXPECT_EQ(config->SetFormat(cut), E_INVALIDARG);

  // The source's own pin lists the one type it offers; an input pin none.
  ASSERT_EQ(source->Pin()->EnumMediaTypes(&types), S_OK);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0].format, MediaTypeOf(Pcm16(16000, 2)).format);
  EXPECT_EQ(input->EnumMediaTypes(&types), S_FALSE);
  // The list still held the source's type before this call, so being empty now shows that the call
  // clears it.
  EXPECT_TRUE(types.empty());
}

TEST(DshowCompressors, PcmOffersBothSampleSizesAndEightBitsCanBeChosen) {
  const TPtr<IBaseFilter> compressor = BindCompressor(1, "PCM");
  ASSERT_TRUE(compressor);
  const TPtr<TPin> input = PinNamed(compressor.Get(), "Input");
  const TPtr<TPin> output = PinNamed(compressor.Get(), "Output");
  const TPtr<TTestSource> source(new TTestSource(Pcm16(22050, 1)));
  ASSERT_EQ(ConnectPins(source->Pin().Get(), input.Get()), S_OK);
  std::vector<AM_MEDIA_TYPE> types;
  ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
  // The rate and channels come from the source, and only the sample size is left open, hence two
  // types.
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(Wfx(types[0]).wBitsPerSample, 16u);  // the same as the input, unless chosen
  EXPECT_EQ(Wfx(types[1]).wBitsPerSample, 8u);
  for (const auto& t : types) {
    EXPECT_EQ(t.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(Wfx(t).cbSize, 0u);
    EXPECT_EQ(Wfx(t).nBlockAlign, Wfx(t).wBitsPerSample / 8u);
    // For 22050 Hz mono this is 44100 bytes per second with 16 bits and 22050 with 8.
    EXPECT_EQ(Wfx(t).nAvgBytesPerSec, 22050u * Wfx(t).nBlockAlign);
  }
  const auto config = Query<IAMStreamConfig>(output);
  AM_MEDIA_TYPE twelve = types[0];
  // Only the sample size is changed in an otherwise valid block, so the refusal must come from
  // that field.
  reinterpret_cast<winmm::WAVEFORMATEX*>(twelve.format.data())->wBitsPerSample = 12;
  EXPECT_EQ(config->SetFormat(twelve), E_INVALIDARG);
  ASSERT_EQ(config->SetFormat(types[1]), S_OK);
  AM_MEDIA_TYPE offered;
  ASSERT_TRUE(output->OfferedType(&offered));
  // The offer must follow the choice, not remain at the first listed type, which has 16 bits.
  EXPECT_EQ(offered.format, types[1].format);
}

// Each row breaks one property of an input the compressor would otherwise take, so a refusal can
// be traced to that property.
TEST(DshowCompressors, InputsOtherThanSixteenBitPcmAreRefusedWithACause) {
  auto type = [](unsigned rate, unsigned channels, unsigned bits, bool isFloat = false) {
    WaveFormat w = Pcm16(rate, channels);
    w.bits = w.validBits = bits;
    w.isFloat = isFloat;
    // Sets one mask bit for each channel, so three channels give 7. Otherwise the mask from Pcm16
    // would not match the channel count.
    w.channelMask = (1u << channels) - 1;
    return MediaTypeOf(w);
  };
  AM_MEDIA_TYPE video = type(11025, 1, 16);
  // The format block still describes valid PCM, so this type can be refused only for its major
  // type.
  video.majortype = MakeGUID("{73646976-0000-0010-8000-00AA00389B71}");
  AM_MEDIA_TYPE alaw = type(11025, 1, 16);
  // The subtype now disagrees with the format block, which still says PCM. The compressor has to
  // look at both.
  alaw.subtype.Data1 = winmm::WAVE_FORMAT_ALAW;
  AM_MEDIA_TYPE noFormat = type(11025, 1, 16);
  noFormat.format.clear();
  const struct {
    const char* name;
    Known compressor;
    AM_MEDIA_TYPE type;
  } rows[] = {
      {"8-bit", {17, "IMA ADPCM"}, type(11025, 1, 8)},
      {"24-bit", {2, "Microsoft ADPCM"}, type(11025, 1, 24)},
      {"32-bit float", {6, "CCITT A-Law"}, type(11025, 1, 32, true)},
      {"three channels", {7, "CCITT u-Law"}, type(11025, 3, 16)},
      {"not audio", {1, "PCM"}, video},
      {"another subtype", {1, "PCM"}, alaw},
      {"no format block", {17, "IMA ADPCM"}, noFormat},
      {"GSM at 11025 Hz", {49, "GSM 6.10"}, type(11025, 1, 16)},
      {"GSM in stereo", {49, "GSM 6.10"}, type(8000, 2, 16)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TPtr<IBaseFilter> compressor = BindCompressor(row.compressor.tag, row.compressor.name);
    if (!compressor) continue;
    const TPtr<TPin> input = PinNamed(compressor.Get(), "Input");
    // Clears the cause left by an earlier row, which would otherwise let the check below pass
    // without a new one.
    SetLastErrorCause("");
    EXPECT_EQ(input->CheckType(row.type), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(LastErrorCause().empty());
    // Connecting refuses it the same way and leaves both pins free.
    struct TFixedPin final : TPin {
      // A bare pin without a filter, which offers the row's type unchanged. ConnectPins therefore
      // gets as far as asking the compressor's input about it.
      TFixedPin(AM_MEDIA_TYPE t) : TPin(nullptr, "Out", PIN_DIRECTION::PINDIR_OUTPUT), t_(t) {}
      bool OfferedType(AM_MEDIA_TYPE* type) override {
        *type = t_;
        return true;
      }
      AM_MEDIA_TYPE t_;
    };
    const TPtr<TPin> out(new TFixedPin(row.type));
    EXPECT_EQ(ConnectPins(out.Get(), input.Get()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(input->IsConnected());
  }
}

// Walks through the states in order: nothing connected, source connected but stopped, running
// without a sink, and stopped again. Each has its own error code, so a caller can tell them apart.
TEST(DshowCompressors, AnUnconnectedOrStoppedCompressorAnswersErrors) {
  const TPtr<IBaseFilter> compressor = BindCompressor(2, "Microsoft ADPCM");
  ASSERT_TRUE(compressor);
  // Run and Stop are called on the filter directly, because no graph is built here to do it.
  auto* filter = dynamic_cast<TFilter*>(compressor.Get());
  const TPtr<TPin> input = PinNamed(compressor.Get(), "Input");
  const Bytes silence(400, 0);
  const TPtr<IMediaSample> sample(new TMediaSample(silence, 0, 0));

  // Nothing connected: running and stopping do nothing, samples are refused.
  EXPECT_EQ(filter->Run(), S_OK);
  EXPECT_EQ(input->Receive(sample.Get()), VFW_E_NOT_CONNECTED);
  filter->Stop();

  // A source but no sink: the encoded blocks have nowhere to go.
  const TPtr<TTestSource> source(new TTestSource(Pcm16(11025, 1)));
  ASSERT_EQ(ConnectPins(source->Pin().Get(), input.Get()), S_OK);
  EXPECT_EQ(input->Receive(sample.Get()), VFW_E_WRONG_STATE);  // not running
  ASSERT_EQ(filter->Run(), S_OK);
  // 2000 frames are more than one block of this format, 500 frames at 11025 Hz mono, so an encoded
  // block must come out during Push and find no sink.
  const Bytes block(2 * 2000, 0);
  // The source does have a peer, so this code comes from the compressor's output side and not from
  // Push's own check.
  EXPECT_EQ(source->Push(block.data(), block.size()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(input->Receive(nullptr), E_POINTER);
  // Stopping is also done after a failed delivery, and then once more, to show that neither upsets
  // the filter.
  filter->Stop();
  filter->Stop();
  EXPECT_EQ(input->Receive(sample.Get()), VFW_E_WRONG_STATE);
}

// --- Encoding through a graph ---------------------------------------------------

struct EncodeRow {
  // One row gives the source's rate and channels, the exact format block expected for them, and
  // how closely the decoded sound has to match.
  const char* name;
  Known compressor;
  unsigned rate;
  unsigned channels;
  unsigned bits;  // the output's bits per sample (PCM: chosen with SetFormat)
  // The format block other programs make for this rate and channels.
  unsigned blockAlign;
  unsigned samplesPerBlock;  // 0: no extra bytes
  unsigned avgBytesPerSec;
  unsigned cbSize;
  const char* ffmpegCodec;  // as ffprobe names it
  double maxResidual;       // decoding error allowed, of the amplitude
};

// GoogleTest finds this function by its name and prints the row's name in messages instead of its
// raw bytes.
void PrintTo(const EncodeRow& row, std::ostream* os) { *os << row.name; }

class DshowCompressorEncoding : public testing::TestWithParam<EncodeRow> {};

// Builds one graph for each row, checks the format block and the timing of the blocks, then
// decodes the same bytes three times. Three decoders are used because our own encoder and decoder
// could share a mistake and still agree.
TEST_P(DshowCompressorEncoding, ASineComesBackFromOurDecoderAndFromOtherPrograms) {
  const EncodeRow& row = GetParam();
  const TPtr<IBaseFilter> compressor = BindCompressor(row.compressor.tag, row.compressor.name);
  if (!compressor) {
    // Only GSM may be missing, and only if ffmpeg lacks its encoder too. Any other compressor that
    // fails to bind fails the test instead of being skipped.
    ASSERT_EQ(row.compressor.tag, winmm::WAVE_FORMAT_GSM610);
    ASSERT_FALSE(FfmpegHasGsmEncoder());
    GTEST_SKIP() << "FFmpeg here has no GSM 6.10 encoder";
  }
  // The graph as the recorder builds it.
  TPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, &graph), S_OK);
  TPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, &builder), S_OK);
  ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
  const TPtr<TTestSource> source(new TTestSource(Pcm16(row.rate, row.channels)));
  const TPtr<TTestSink> sink(new TTestSink());
  ASSERT_EQ(graph->AddFilter(source.Get(), ""), S_OK);
  ASSERT_EQ(graph->AddFilter(compressor.Get(), ""), S_OK);
  ASSERT_EQ(graph->AddFilter(sink.Get(), ""), S_OK);
  const TPtr<TPin> output = PinNamed(compressor.Get(), "Output");
  // PCM alone has two sample sizes, and 16 bits is the default, so the 8-bit row has to choose.
  // This happens before RenderStream, because connecting settles the type. Nothing is connected
  // yet, so all 20 types are listed and the search must match rate and channels too.
  if (row.compressor.tag == winmm::WAVE_FORMAT_PCM) {
    std::vector<AM_MEDIA_TYPE> types;
    ASSERT_EQ(output->EnumMediaTypes(&types), S_OK);
    const auto it = std::find_if(types.begin(), types.end(), [&](const AM_MEDIA_TYPE& t) {
      return Wfx(t).nSamplesPerSec == row.rate && Wfx(t).nChannels == row.channels &&
             Wfx(t).wBitsPerSample == row.bits;
    });
    ASSERT_NE(it, types.end());
    ASSERT_EQ(Query<IAMStreamConfig>(output)->SetFormat(*it), S_OK);
  }
  ASSERT_EQ(builder->RenderStream(nullptr, &MEDIATYPE_Audio, source.Get(), compressor.Get(), sink.Get()),
            S_OK)
      << LastErrorCause();

  // The format block.
  AM_MEDIA_TYPE type;
  ASSERT_EQ(output->ConnectionMediaType(&type), S_OK);
  AM_MEDIA_TYPE sinkType;
  ASSERT_EQ(sink->Pin()->ConnectionMediaType(&sinkType), S_OK);
  // Both ends of a connection must report the same format, since a file writer would take the
  // block from its own input pin.
  EXPECT_EQ(sinkType.format, type.format);
  ASSERT_NE(WaveFormatOf(type), nullptr);
  const auto& f = Wfx(type);
  EXPECT_EQ(f.wFormatTag, row.compressor.tag);
  EXPECT_EQ(f.nChannels, row.channels);
  EXPECT_EQ(f.nSamplesPerSec, row.rate);
  EXPECT_EQ(f.nBlockAlign, row.blockAlign);
  EXPECT_EQ(f.nAvgBytesPerSec, row.avgBytesPerSec);
  EXPECT_EQ(f.wBitsPerSample, row.bits);
  ASSERT_EQ(f.cbSize, row.cbSize);
  // The fixed part takes 18 bytes and cbSize counts only what follows, so the block is 20 bytes
  // for IMA ADPCM and 50 for Microsoft ADPCM.
  ASSERT_EQ(type.format.size(), 18u + row.cbSize);
  if (row.samplesPerBlock != 0) {
    EXPECT_EQ(Word(type.format, 18), row.samplesPerBlock);
  }
  if (row.compressor.tag == winmm::WAVE_FORMAT_ADPCM) {
    // The seven standard coefficient pairs.
    const int coefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},   {192, 64},
                                    {240, 0}, {460, -208}, {392, -232}};
    // The number of pairs follows samplesPerBlock, and the pairs begin at byte 22 with 4 bytes
    // each. The seventh ends at byte 50, which is the whole block with its 32 extra bytes.
    ASSERT_EQ(Word(type.format, 20), 7u);
    for (int i = 0; i < 7; ++i) {
      // Word returns an unsigned number, so -256 reads as 65280 until the cast restores its sign.
      EXPECT_EQ(static_cast<std::int16_t>(Word(type.format, 22 + 4 * i)), coefficients[i][0]);
      EXPECT_EQ(static_cast<std::int16_t>(Word(type.format, 24 + 4 * i)), coefficients[i][1]);
    }
  }

  // 1.3 s of the sine (440 Hz left, 1000 Hz right), in pieces of odd byte
  // counts: frames and blocks are split everywhere.
  const std::size_t frames = row.rate * 13 / 10;
  std::vector<std::int16_t> pcm(frames * row.channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < row.channels; ++c) {
      pcm[i * row.channels + c] = static_cast<std::int16_t>(std::lround(
          kAmplitude * std::sin(2 * std::numbers::pi * kFrequencies[c] * static_cast<double>(i) /
                                row.rate)));
    }
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
  const std::size_t total = pcm.size() * 2;
  auto control = Query<IMediaControl>(graph);
  // The graph must run before the first Push, because a stopped compressor refuses samples.
  ASSERT_EQ(control->Run(), S_OK);
  // The odd counts leave part of a frame at the end of many samples: the first 3 bytes of 16-bit
  // mono are one and a half frames, and the next single byte completes the second. The compressor
  // has to carry the rest over between calls.
  const std::size_t pieces[] = {3, 1, 2047, 5, 4099, 253, 1001, 17};
  for (std::size_t at = 0, i = 0; at < total; ++i) {
    // The last piece is cut to what remains, so exactly `total` bytes are pushed and the frame
    // counts below hold.
    const std::size_t n = std::min(pieces[i % std::size(pieces)], total - at);
    ASSERT_EQ(source->Push(bytes + at, n), S_OK) << LastErrorCause();
    at += n;
  }
  // Stopping sends the last, unfilled block, so the sink's samples are complete only after this.
  ASSERT_EQ(control->Stop(), S_OK);

  // Whole blocks, time-stamped back to back from 0 by the frames they hold.
  Bytes data;
  REFERENCE_TIME next = 0;
  ASSERT_FALSE(sink->Samples().empty());
  const unsigned framesPerBlock = row.samplesPerBlock != 0 ? row.samplesPerBlock : 1;
  std::uint64_t blocks = 0;
  for (const auto& s : sink->Samples()) {
    ASSERT_FALSE(s.data.empty());
    // One sample may hold several blocks, but never part of one, so a writer can append samples
    // without looking inside.
    ASSERT_EQ(s.data.size() % row.blockAlign, 0u);
    EXPECT_EQ(s.start, next);
    blocks += s.data.size() / row.blockAlign;
    // The time is worked out from all blocks so far, not by adding rounded durations, so the
    // rounding does not build up. For 505 frames at 11025 Hz the first stop is 458049 and the
    // second 916099, where adding would give 916098. The unit is 100 ns.
    EXPECT_EQ(s.stop, static_cast<REFERENCE_TIME>(blocks * framesPerBlock * 10'000'000 / row.rate));
    next = s.stop;
    data.insert(data.end(), s.data.begin(), s.data.end());
  }
  EXPECT_GE(blocks * framesPerBlock, frames);
  // No more than the one padded block may be added: 14332 frames need 29 blocks of 505, which hold
  // 14645.
  EXPECT_LT(blocks * framesPerBlock, frames + framesPerBlock);

  ExpectSine("acm", DecodeWithAcm(type.format, data), row.channels, row.rate, frames,
             row.samplesPerBlock, row.maxResidual);

  // A file with this format block, read by other programs.
  TempDir dir;
  const fs::path wav = dir.Path() / "encoded.wav";
  WriteWav(wav, type.format, data, static_cast<std::uint32_t>(frames));
  const std::string probed =
      Shell(std::string(FFPROBE_PROGRAM) +
          " -v error -show_entries stream=codec_name,sample_rate,channels"
          " -of default=noprint_wrappers=1 " + wav.string() + " 2>&1");
  // Compares the whole text, and error output is merged into it, so a complaint about the header
  // fails the test even if the codec is recognised.
  EXPECT_EQ(probed, std::string("codec_name=") + row.ffmpegCodec + "\nsample_rate=" +
                        std::to_string(row.rate) + "\nchannels=" + std::to_string(row.channels) +
                        "\n");
  std::string errors;
  const fs::path fromFfmpeg = dir.Path() / "ffmpeg.raw";
  // The -nostdin option keeps ffmpeg from reading the test's own input, and -v error limits its
  // output to real errors, so `errors` should be empty.
  const auto byFfmpeg = DecodeWith(std::string(FFMPEG_PROGRAM) + " -nostdin -v error -y -i " +
                                       wav.string() + " -f s16le -c:a pcm_s16le " + fromFfmpeg.string(),
                                   fromFfmpeg, &errors);
  EXPECT_EQ(errors, "");
  ExpectSine("ffmpeg", byFfmpeg, row.channels, row.rate, frames, row.samplesPerBlock,
             row.maxResidual);
  // sox checks the extra bytes of IMA and MS ADPCM against the block size.
  const fs::path fromSox = dir.Path() / "sox.raw";
  // The -D option turns off dithering, which would add noise to the samples and to the measured
  // residual.
  const auto bySox = DecodeWith(std::string(SOX_PROGRAM) + " -V1 -D " + wav.string() +
                                    " -t raw -e signed-integer -b 16 -L " + fromSox.string(),
                                fromSox, &errors);
  EXPECT_EQ(errors, "");
  ExpectSine("sox", bySox, row.channels, row.rate, frames, row.samplesPerBlock, row.maxResidual);
}

// The byte rate is blockAlign times rate over samplesPerBlock, rounded down: for ImaMono 256 *
// 11025 / 505 gives 5588. Without blocks it is blockAlign times rate. The last column is looser
// for the ADPCM and GSM rows, which keep fewer bits for each sample. The row names become test
// names and so may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryCompressor, DshowCompressorEncoding,
    testing::Values(
        EncodeRow{"Pcm16Mono", {1, "PCM"}, 11025, 1, 16, 2, 0, 22050, 0, "pcm_s16le", 0.001},
        EncodeRow{"Pcm8Stereo", {1, "PCM"}, 22050, 2, 8, 2, 0, 44100, 0, "pcm_u8", 0.02},
        EncodeRow{"ALawMono", {6, "CCITT A-Law"}, 11025, 1, 8, 1, 0, 11025, 0, "pcm_alaw", 0.02},
        EncodeRow{"ALawStereo", {6, "CCITT A-Law"}, 22050, 2, 8, 2, 0, 44100, 0, "pcm_alaw", 0.02},
        EncodeRow{"ULawMono", {7, "CCITT u-Law"}, 11025, 1, 8, 1, 0, 11025, 0, "pcm_mulaw", 0.02},
        EncodeRow{"ULawStereo", {7, "CCITT u-Law"}, 44100, 2, 8, 2, 0, 88200, 0, "pcm_mulaw", 0.02},
        EncodeRow{"ImaMono", {17, "IMA ADPCM"}, 11025, 1, 4, 256, 505, 5588, 2, "adpcm_ima_wav", 0.05},
        EncodeRow{"ImaStereo", {17, "IMA ADPCM"}, 22050, 2, 4, 1024, 1017, 22201, 2, "adpcm_ima_wav",
                  0.05},
        EncodeRow{"MsAdpcmMono", {2, "Microsoft ADPCM"}, 11025, 1, 4, 256, 500, 5644, 32, "adpcm_ms",
                  0.05},
        EncodeRow{"MsAdpcmStereo", {2, "Microsoft ADPCM"}, 44100, 2, 4, 2048, 2036, 44359, 32,
                  "adpcm_ms", 0.05},
        EncodeRow{"Gsm", {49, "GSM 6.10"}, 8000, 1, 0, 65, 320, 1625, 2, "gsm_ms", 0.06}),
    [](const testing::TestParamInfo<EncodeRow>& info) { return std::string(info.param.name); });

TEST(DshowCompressors, EveryRunStartsANewStreamFromTimeZero) {
  const TPtr<IBaseFilter> compressor = BindCompressor(17, "IMA ADPCM");
  ASSERT_TRUE(compressor);
  auto* filter = dynamic_cast<TFilter*>(compressor.Get());
  const TPtr<TTestSource> source(new TTestSource(Pcm16(8000, 1)));
  const TPtr<TTestSink> sink(new TTestSink());
  ASSERT_EQ(ConnectPins(source->Pin().Get(), PinNamed(compressor.Get(), "Input").Get()), S_OK);
  ASSERT_EQ(ConnectPins(PinNamed(compressor.Get(), "Output").Get(), sink->Pin().Get()), S_OK);
  // Less than a block each time: only Stop delivers it, padded.
  const Bytes some(2 * 300, 0x10);
  // The second round uses the same connections and expects the same numbers, so bytes, padding or
  // time left over from the first would show.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    sink->Samples().clear();
    ASSERT_EQ(filter->Run(), S_OK);
    ASSERT_EQ(source->Push(some.data(), some.size()), S_OK);
    // 300 frames are less than the 505 of one block at 8000 Hz mono, so nothing may arrive before
    // Stop.
    EXPECT_TRUE(sink->Samples().empty());
    filter->Stop();
    ASSERT_EQ(sink->Samples().size(), 1u);
    // One whole block of 256 bytes arrives, with the missing 205 frames filled in.
    EXPECT_EQ(sink->Samples()[0].data.size(), 256u);
    EXPECT_EQ(sink->Samples()[0].start, 0);
    // The stop time counts the padded block in full: 505 frames at 8000 Hz are 631250 units of 100
    // ns, not the 375000 of the 300 frames pushed.
    EXPECT_EQ(sink->Samples()[0].stop, 505 * 10'000'000LL / 8000);
  }
  // Stopping again has nothing more to send.
  filter->Stop();
  // The unfilled block went out with the first Stop and must not be sent twice.
  EXPECT_EQ(sink->Samples().size(), 1u);
}

}  // namespace

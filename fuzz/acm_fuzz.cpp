// Converts arbitrary bytes through the conversion streams as the file
// player would: open, size, prepare, convert, unprepare, close.
//
// Input: one control byte, then a wave format record (18 bytes and the
// cbSize extra bytes it declares, zero-filled where the input ends), then
// the source stream. The control byte's high bit makes the format's fields
// agree with each other for its tag first, so that the decoders themselves
// get fuzzed and not only the format checks; its other bits choose the
// sizes of source pieces and destinations and where the flags go. A seed is
// the byte 0x00, a real file's fmt chunk and the start of its data.

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/acm.h"

namespace {

using namespace acm;

void Check(bool condition) {
  if (!condition) std::abort();
}

void PutWord(std::vector<std::uint8_t>& f, std::size_t at, unsigned v) {
  if (at + 2 > f.size()) f.resize(at + 2, 0);
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Makes the fields of the format agree for its tag (channels, bits, block
// align, samples per block, MS ADPCM coefficients).
void FixUp(std::vector<std::uint8_t>& f) {
  f.reserve(sizeof(WAVEFORMATEX) + 32);  // w stays valid while the extra bytes grow
  auto& w = *reinterpret_cast<WAVEFORMATEX*>(f.data());
  static constexpr std::uint32_t kRates[] = {8000, 11025, 22050, 44100, 48000, 16000, 32000};
  w.nSamplesPerSec = kRates[w.nSamplesPerSec % std::size(kRates)];
  const unsigned ch = 1 + w.nChannels % 2;
  w.nChannels = static_cast<WORD>(ch);
  switch (w.wFormatTag) {
    case winmm::WAVE_FORMAT_ADPCM: {
      static constexpr std::int16_t kCoef[7][2] = {{256, 0},   {512, -256}, {0, 0},     {192, 64},
                                                   {240, 0},   {460, -208}, {392, -232}};
      w.wBitsPerSample = 4;
      w.nBlockAlign = static_cast<WORD>(std::max<unsigned>(w.nBlockAlign % 2048, 7 * ch));
      w.cbSize = 32;
      f.resize(18 + 32, 0);
      PutWord(f, 18, (w.nBlockAlign - 7 * ch) * 2 / ch + 2);
      PutWord(f, 20, 7);
      for (int i = 0; i < 7; ++i) {
        PutWord(f, 22 + 4 * i, static_cast<std::uint16_t>(kCoef[i][0]));
        PutWord(f, 24 + 4 * i, static_cast<std::uint16_t>(kCoef[i][1]));
      }
      break;
    }
    case winmm::WAVE_FORMAT_IMA_ADPCM: {
      w.wBitsPerSample = 4;
      w.nBlockAlign = static_cast<WORD>(4 * ch + 4 * ch * (1 + w.nBlockAlign % 256));
      w.cbSize = 2;
      f.resize(18 + 2, 0);
      PutWord(f, 18, (w.nBlockAlign - 4 * ch) * 2 / ch + 1);
      break;
    }
    case winmm::WAVE_FORMAT_GSM610:
      w.nChannels = 1;
      w.nSamplesPerSec = 8000;
      w.nBlockAlign = 65;
      w.cbSize = 2;
      f.resize(18 + 2, 0);
      PutWord(f, 18, 320);
      break;
    case winmm::WAVE_FORMAT_MPEG:
    case winmm::WAVE_FORMAT_MPEGLAYER3:
      w.nBlockAlign = static_cast<WORD>(1 + w.nBlockAlign % 1500);
      break;
    case winmm::WAVE_FORMAT_IEEE_FLOAT:
      w.wBitsPerSample = (w.wBitsPerSample & 1) ? 64 : 32;
      w.nBlockAlign = static_cast<WORD>(ch * w.wBitsPerSample / 8);
      break;
    case winmm::WAVE_FORMAT_ALAW:
    case winmm::WAVE_FORMAT_MULAW:
      w.wBitsPerSample = 8;
      w.nBlockAlign = static_cast<WORD>(ch);
      break;
    default:
      w.wFormatTag = winmm::WAVE_FORMAT_PCM;
      w.wBitsPerSample = static_cast<WORD>(8 * (1 + w.wBitsPerSample % 4));
      w.nBlockAlign = static_cast<WORD>(ch * w.wBitsPerSample / 8);
      break;
  }
}

struct Random {
  std::uint32_t state;
  unsigned Next(unsigned range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + sizeof(WAVEFORMATEX)) return 0;
  const std::uint8_t control = data[0];
  data += 1;
  size -= 1;
  const std::size_t cbSize = data[16] | data[17] << 8;
  const std::size_t formatBytes = std::min(size, sizeof(WAVEFORMATEX) + cbSize);
  std::vector<std::uint8_t> format(data, data + formatBytes);
  format.resize(sizeof(WAVEFORMATEX) + cbSize, 0);
  if (control & 0x80) FixUp(format);
  const std::uint8_t* stream = data + formatBytes;
  const std::size_t streamSize = size - formatBytes;
  const auto& source = *reinterpret_cast<const WAVEFORMATEX*>(format.data());

  // 16-bit PCM with the source's channels and rate, as the player asks.
  winmm::WAVEFORMATEXTENSIBLE target{};
  target.Format.wFormatTag = winmm::WAVE_FORMAT_EXTENSIBLE;
  target.Format.nChannels = source.nChannels;
  target.Format.nSamplesPerSec = source.nSamplesPerSec;
  target.Format.wBitsPerSample = 16;
  target.Format.nBlockAlign = static_cast<WORD>(2 * source.nChannels);
  target.Format.nAvgBytesPerSec = target.Format.nBlockAlign * source.nSamplesPerSec;
  target.Format.cbSize = 22;
  target.Samples.wValidBitsPerSample = 16;
  target.dwChannelMask = source.nChannels < 32 ? (1u << source.nChannels) - 1 : 0;
  target.SubFormat = winmm::KSDATAFORMAT_SUBTYPE_PCM;

  HACMSTREAM handle = nullptr;
  if (acmStreamOpen(&handle, nullptr, &source, &target.Format, nullptr, 0, 0,
                    ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
    Check(handle == nullptr);
    return 0;
  }
  Check(handle != nullptr);

  Random random{static_cast<std::uint32_t>(control) * 2654435761u + static_cast<std::uint32_t>(size)};
  const std::size_t block = std::max<std::size_t>(1, source.nBlockAlign);
  const std::size_t frameBytes = 2u * source.nChannels;
  DWORD probe = 0;
  acmStreamSize(handle, random.Next(100000), &probe, ACM_STREAMSIZEF_DESTINATION);
  acmStreamSize(handle, 0xFFFFFFFF, &probe, ACM_STREAMSIZEF_SOURCE);

  std::vector<std::uint8_t> src;
  std::vector<std::uint8_t> dst;
  std::size_t at = 0;
  bool first = true;
  for (int round = 0; round < 10000; ++round) {
    const bool last = at >= streamSize || random.Next(8) == 0;
    std::size_t piece = last ? streamSize - at : std::min(streamSize - at, block * (1 + random.Next(6)));
    DWORD room = 0;
    if (piece == 0 || random.Next(4) == 0 ||
        acmStreamSize(handle, static_cast<DWORD>(piece), &room, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR) {
      room = static_cast<DWORD>(frameBytes * (1 + random.Next(64)));
    }
    room = std::min<DWORD>(room, 1u << 22);
    // Exactly sized buffers, so that the address sanitizer sees any overrun.
    src.assign(stream + at, stream + at + piece);
    dst.assign(room, 0);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = src.empty() ? nullptr : src.data();
    h.cbSrcLength = static_cast<DWORD>(piece);
    h.pbDst = dst.data();
    h.cbDstLength = room;
    if (acmStreamPrepareHeader(handle, &h, 0) != MMSYSERR_NOERROR) break;
    DWORD flags = random.Next(2) ? ACM_STREAMCONVERTF_BLOCKALIGN : 0;
    if (first || random.Next(32) == 0) flags |= ACM_STREAMCONVERTF_START;
    if (last) flags |= ACM_STREAMCONVERTF_END;
    const MMRESULT result = acmStreamConvert(handle, &h, flags);
    Check(acmStreamUnprepareHeader(handle, &h, 0) == MMSYSERR_NOERROR);
    if (result != MMSYSERR_NOERROR) break;
    Check(h.cbSrcLengthUsed <= h.cbSrcLength);
    Check(h.cbDstLengthUsed <= h.cbDstLength);
    Check(h.cbDstLengthUsed % frameBytes == 0);
    first = false;
    at += h.cbSrcLengthUsed;
    // The end: all taken (a partial block under block alignment may stay)
    // and nothing more kept.
    if (last && h.cbDstLengthUsed == 0 && (at >= streamSize || h.cbSrcLengthUsed == 0)) break;
  }
  Check(acmStreamClose(handle, 0) == MMSYSERR_NOERROR);
  return 0;
}

#pragma once

// The extensible wave format header that heads every audio buffer and that
// sound devices are opened with: 40 bytes, little-endian, packed.

#include <cstdint>

#include "dataflow/Guid.h"

namespace wave {

using GUID = TGUID;

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Uncompressed integer samples: {00000001-0000-0010-8000-00AA00389B71}.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = MakeGUID("{00000001-0000-0010-8000-00AA00389B71}");

#pragma pack(push, 1)
struct WAVEFORMATEX {
  std::uint16_t wFormatTag;
  std::uint16_t nChannels;
  std::uint32_t nSamplesPerSec;
  std::uint32_t nAvgBytesPerSec;
  std::uint16_t nBlockAlign;
  std::uint16_t wBitsPerSample;  // the container size
  std::uint16_t cbSize;          // bytes that follow this part
};

struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    std::uint16_t wValidBitsPerSample;
    std::uint16_t wSamplesPerBlock;
    std::uint16_t wReserved;
  } Samples;
  std::uint32_t dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18, "the wave format header is 18 bytes");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "the extensible header is 40 bytes");

// The header of integer samples: bits rounded up to whole bytes for the
// container, the valid bits as given.
inline WAVEFORMATEXTENSIBLE MakeIntegerFormat(std::uint16_t channels, std::uint32_t sampleRate,
                                              std::uint16_t bits, std::uint32_t channelMask) {
  WAVEFORMATEXTENSIBLE f{};
  const auto container = static_cast<std::uint16_t>((bits + 7) / 8 * 8);
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = sampleRate;
  f.Format.wBitsPerSample = container;
  f.Format.nBlockAlign = static_cast<std::uint16_t>(container / 8 * channels);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * sampleRate;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = bits;
  f.dwChannelMask = channelMask;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

}  // namespace wave

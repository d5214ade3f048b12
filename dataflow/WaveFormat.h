#pragma once

// The extensible wave format header that heads every audio buffer and that
// sound devices are opened with: 40 bytes, little-endian, packed.

#include <cstdint>

#include "platform/guid.h"
#include "platform/mmreg.h"

namespace wave {

using GUID = TGUID;
using winmm::KSDATAFORMAT_SUBTYPE_PCM;
using winmm::WAVE_FORMAT_EXTENSIBLE;
using winmm::WAVE_FORMAT_PCM;
using winmm::WAVEFORMATEX;
using winmm::WAVEFORMATEXTENSIBLE;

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

#pragma once

// The wave format records: the 18-byte header and the 40-byte extensible
// form that sound devices are opened with and that head every audio buffer.
// Packed and little-endian, as they travel.

#include <cstdint>

#include "platform/guid.h"

namespace winmm {

using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using GUID = TGUID;

// Format tags.
inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// Compressed formats that files may hold.
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;  // MS ADPCM
inline constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
inline constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_DVI_ADPCM = WAVE_FORMAT_IMA_ADPCM;
inline constexpr WORD WAVE_FORMAT_GSM610 = 0x0031;
inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;  // MPEG audio layer 1 or 2
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;

#pragma pack(push, 1)
// The 18-byte format header.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;  // the container size
  WORD cbSize;          // bytes that follow this part
};

// The 40-byte extensible format (cbSize 22).
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)

static_assert(sizeof(WAVEFORMATEX) == 18, "the wave format header is 18 bytes");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "the extensible header is 40 bytes");

// Sub-formats of WAVEFORMATEXTENSIBLE.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = MakeGUID("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT =
    MakeGUID("{00000003-0000-0010-8000-00AA00389B71}");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_ALAW = MakeGUID("{00000006-0000-0010-8000-00AA00389B71}");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MULAW = MakeGUID("{00000007-0000-0010-8000-00AA00389B71}");

}  // namespace winmm

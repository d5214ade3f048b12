// Checking the wave format of an audio stream ('fmt ' of a WAV file, 'strf'
// of an AVI audio stream) before anyone sizes buffers or divides by it.

#include <algorithm>
#include <cstring>

#include "platform/avifile_internal.h"

namespace avifile::detail {
namespace {

constexpr std::uint16_t kTagPcm = 0x0001;
constexpr std::uint16_t kTagFloat = 0x0003;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::size_t kHeaderSize = 18;

// The sub-format GUIDs {0000000X-0000-0010-8000-00AA00389B71} share all but
// their first four bytes.
constexpr std::uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                             0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::string N(std::uint64_t v) { return std::to_string(v); }

}  // namespace

WaveFormatFields FieldsOf(const std::vector<std::uint8_t>& f) {
  return {Le16(&f[0]), Le16(&f[2]), Le16(&f[12]), Le16(&f[14]), Le32(&f[4]), Le32(&f[8])};
}

HRESULT ReadWaveFormat(const FileReader& file, const Chunk& chunk, const std::string& where,
                       std::vector<std::uint8_t>* format) {
  if (chunk.size < 16) {
    return Fail(AVIERR_BADFORMAT,
                "the " + where + " is too short for a wave format (" + N(chunk.size) + " bytes)");
  }
  // cbSize is 16 bits, so nothing past 18 + 65535 bytes can belong to it.
  const std::size_t present = std::min<std::size_t>(chunk.size, kHeaderSize + 0xFFFF);
  std::vector<std::uint8_t> f(std::max(present, kHeaderSize), 0);
  if (const HRESULT hr = file.ReadAt(chunk.data, f.data(), present); hr != AVIERR_OK) return hr;

  WaveFormatFields w = FieldsOf(f);
  std::size_t cbSize = present >= kHeaderSize ? Le16(&f[16]) : 0;
  const std::size_t room = present >= kHeaderSize ? present - kHeaderSize : 0;
  if (cbSize > room) {
    // PCM and float formats carry no extra bytes; some writers leave
    // whatever was in memory in their cbSize.
    if (w.tag != kTagPcm && w.tag != kTagFloat) {
      return Fail(AVIERR_BADFORMAT, "the " + where + " is shorter than its cbSize says (cbSize " +
                                        N(cbSize) + ", " + N(room) + " bytes follow)");
    }
    cbSize = 0;
  }
  if (w.channels == 0) return Fail(AVIERR_BADFORMAT, "the " + where + " gives 0 channels");
  if (w.rate == 0) return Fail(AVIERR_BADFORMAT, "the " + where + " gives a sample rate of 0");
  if (w.blockAlign == 0) return Fail(AVIERR_BADFORMAT, "the " + where + " gives a block align of 0");

  bool sampled = w.tag == kTagPcm || w.tag == kTagFloat;
  if (w.tag == kTagExtensible) {
    if (cbSize < 22) {
      return Fail(AVIERR_BADFORMAT, "the " + where + " is an extensible format with a cbSize of " +
                                        N(cbSize) + ", below 22");
    }
    const std::uint32_t sub = Le32(&f[24]);
    sampled = (sub == kTagPcm || sub == kTagFloat) &&
              std::memcmp(&f[28], kSubFormatTail, sizeof kSubFormatTail) == 0;
  }
  if (sampled) {
    // Plain samples: the block must be one sample of every channel, or
    // whoever plays them reads past their buffers.
    if (w.bits == 0 || w.bits > 64) {
      return Fail(AVIERR_BADFORMAT,
                  "the " + where + " gives " + N(w.bits) + " bits per sample");
    }
    const std::uint32_t expected = static_cast<std::uint32_t>(w.channels) * ((w.bits + 7u) / 8u);
    if (w.blockAlign != expected) {
      return Fail(AVIERR_BADFORMAT, "the " + where + " gives a block align of " +
                                        N(w.blockAlign) + ", not " + N(expected) + " for " +
                                        N(w.channels) + " channels of " + N(w.bits) + " bits");
    }
    if (w.avgBytes == 0) {
      const std::uint64_t avg = static_cast<std::uint64_t>(w.rate) * w.blockAlign;
      if (avg > 0xFFFFFFFFu) {
        return Fail(AVIERR_BADFORMAT, "the " + where + " gives a sample rate too high to play");
      }
      w.avgBytes = static_cast<std::uint32_t>(avg);
    }
  } else if (w.avgBytes == 0) {
    return Fail(AVIERR_BADFORMAT, "the " + where + " gives 0 average bytes per second");
  }

  f.resize(kHeaderSize + cbSize);
  f[8] = static_cast<std::uint8_t>(w.avgBytes);
  f[9] = static_cast<std::uint8_t>(w.avgBytes >> 8);
  f[10] = static_cast<std::uint8_t>(w.avgBytes >> 16);
  f[11] = static_cast<std::uint8_t>(w.avgBytes >> 24);
  f[16] = static_cast<std::uint8_t>(cbSize);
  f[17] = static_cast<std::uint8_t>(cbSize >> 8);
  *format = std::move(f);
  return AVIERR_OK;
}

}  // namespace avifile::detail

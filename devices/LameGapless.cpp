#include "devices/LameGapless.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace lame {

int MpegFrameSize(std::uint32_t sampleRate) { return sampleRate >= 32000 ? 1152 : 576; }

bool HasSignature(std::span<const std::uint8_t> data) {
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  return bytes.find("LAME") != std::string_view::npos;
}

LengthRange SoundLengths(std::int64_t decoded, int frameSize) {
  const std::int64_t priming = kEncoderDelay + kDecoderDelay;
  // The padding runs from 576 to 575 + frameSize encoded frames; the decoder
  // shows 529 of them before the sound.
  const std::int64_t fewestAfter = 576 - kDecoderDelay;
  const std::int64_t mostAfter = 575 + frameSize - kDecoderDelay;
  return {std::max<std::int64_t>(decoded - priming - mostAfter, 0),
          std::max<std::int64_t>(decoded - priming - fewestAfter, 0)};
}

std::int64_t SoundLength(std::int64_t decoded, int frameSize, std::span<const std::int16_t> tail,
                         unsigned channels, std::int64_t tailStart) {
  const LengthRange range = SoundLengths(decoded, frameSize);
  if (channels == 0) return range.longest;
  const std::int64_t priming = kEncoderDelay + kDecoderDelay;
  const auto frames = static_cast<std::int64_t>(tail.size() / channels);
  const auto level = [&](std::int64_t frame) {
    int peak = 0;
    for (unsigned c = 0; c < channels; ++c) {
      peak = std::max(peak, std::abs(int{tail[static_cast<std::size_t>(frame * channels + c)]}));
    }
    return peak;
  };
  // The last sound frame lies in [shortest - 1, longest - 1]; its level is
  // judged against the loudest frame near the end, since the padding holds
  // the coder's noise, some 40 dB below what was coded.
  const std::int64_t first = std::clamp<std::int64_t>(priming + range.shortest - 1 - tailStart, 0, frames);
  const std::int64_t last = std::clamp<std::int64_t>(priming + range.longest - 1 - tailStart, -1, frames - 1);
  int loudest = 0;
  for (std::int64_t f = 0; f < frames; ++f) loudest = std::max(loudest, level(f));
  const int quiet = std::max(loudest / 32, 8);
  for (std::int64_t f = last; f >= first; --f) {
    if (level(f) > quiet) return f + tailStart - priming + 1;
  }
  return range.longest;
}

}  // namespace lame

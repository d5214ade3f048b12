/*
 * Translates waveform choices to and from their text names and tests a sample rate against the
 * offered list.
 */
#include "app/GeneratorChoices.h"

#include <algorithm>

namespace {

// Must keep the order of TWaveformChoice, whose values serve as indexes in both directions:
// Triangle is 1, so "triangle" stands second.
constexpr std::array<std::string_view, 5> kWaveformNames{"sine", "triangle", "square", "off",
                                                         "file"};

}  // namespace

std::string_view WaveformChoiceName(TWaveformChoice choice) {
  return kWaveformNames.at(static_cast<std::size_t>(choice));
}

std::optional<TWaveformChoice> WaveformChoiceFromName(std::string_view name) {
  const auto found = std::find(kWaveformNames.begin(), kWaveformNames.end(), name);
  if (found == kWaveformNames.end()) return std::nullopt;
  return static_cast<TWaveformChoice>(found - kWaveformNames.begin());
}

bool IsOfferedSampleRate(long long rate) {
  // Compared without narrowing, so 4294978321, which would wrap to 11025 in 32 bits, is not found.
  return std::find(OfferedSampleRates.begin(), OfferedSampleRates.end(), rate) !=
         OfferedSampleRates.end();
}

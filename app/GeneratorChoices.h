#pragma once

// What the generator panel offers, by the names that the remembered
// settings and the command line use for it.

#include <array>
#include <optional>
#include <string_view>

// The source the panel's tool buttons choose.
enum class TWaveformChoice { Sine, Triangle, Square, Off, File };

// "sine", "triangle", "square", "off", "file".
std::string_view WaveformChoiceName(TWaveformChoice choice);
// Exactly one of the names above; nothing for any other text.
std::optional<TWaveformChoice> WaveformChoiceFromName(std::string_view name);

// The sample rates of the rate list, the first the stored default.
inline constexpr std::array<unsigned, 5> OfferedSampleRates{11025, 22050, 44100, 48000, 96000};
bool IsOfferedSampleRate(long long rate);

// The frequency and amplitude fields' range.
inline constexpr int FieldMinimum = 1;
inline constexpr int FieldMaximum = 20000;

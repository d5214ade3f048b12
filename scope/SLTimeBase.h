#pragma once

// The time base of a scope in milliseconds per division, as the main
// window shows it: ten divisions across the X axis, which counts samples.
// A time base becomes a number of samples through the generator's sample
// rate, and the generator's buffer is sized so that one buffer fills the
// axis. The time base is never stored: it is read back from the axis's
// visible span.
//
// Main thread (the axis calls take the scope's lock themselves).

#include <array>
#include <cstdint>

class TSLScopeXAxis;

// The steps offered, smallest first.
inline constexpr std::array<int, 7> TimeBaseSteps{1, 2, 5, 10, 20, 50, 100};

// What SetTimeBase did.
struct TSLTimeBaseResult {
  double samples = 0;           // N: samples across the ten divisions
  std::uint32_t bufferSize = 0; // N + 1: the generator's new buffer size
};

// Puts msPerDivision (1 ... 255) on the axis at sampleRate samples per
// second: Max.Value := N, AxisLabel.Text := "<ms> ms/div" as read from the
// visible maximum, MajorTicks.Step := a tenth of the visible maximum.
// Returns N and the buffer size the caller gives the generator.
// Throws std::invalid_argument for a rate of 0, a time base outside
// 1 ... 255, or a buffer that would not fit 32 bits.
TSLTimeBaseResult SetTimeBase(TSLScopeXAxis& axis, std::uint32_t sampleRate, int msPerDivision);

// The step nearest to what the axis's visible span shows now.
// Throws std::invalid_argument for a rate of 0.
int ReadTimeBase(TSLScopeXAxis& axis, std::uint32_t sampleRate);

// The step for a division of roughly milliseconds ms.
int QuantiseTimeBase(double milliseconds);

// The next larger and the next smaller step; the ends stay where they are.
// Any value is first quantised.
int TimeBaseStepUp(int msPerDivision);
int TimeBaseStepDown(int msPerDivision);

// What the window's X-axis zoom buttons do: read, step, set. The zoom-in
// button shows more time (the next larger step), zoom-out less.
TSLTimeBaseResult TimeBaseZoomIn(TSLScopeXAxis& axis, std::uint32_t sampleRate);
TSLTimeBaseResult TimeBaseZoomOut(TSLScopeXAxis& axis, std::uint32_t sampleRate);

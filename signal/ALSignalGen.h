#pragma once

// The test-signal generator: a tone (cosine), a triangle, a square wave or a
// rising or falling sawtooth at a given frequency, amplitude and phase,
// continuous in phase from buffer to buffer.

#include <atomic>
#include <cstdint>
#include <span>

#include "signal/ALCommonGen.h"

enum class TALSignalType { atTone, atTriangle, atSquare, atSawToothUp, atSawToothDown };
std::span<const char* const> EnumNames(TALSignalType);

// Our half turn: phase wrapping, the asymmetry limits and the square wave.
// Slightly below pi, so it stays inside the triangle's asymmetry range.
inline constexpr double SignalPi = 3.141592621;

class TALSignalGen : public TALCommonGen {
 public:
  explicit TALSignalGen(vcl::TComponent* owner);
  ~TALSignalGen() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Setters: any thread; they take the write section and change nothing
  // when it is refused. A running generator keeps its phase.
  TALSignalType SignalType() const { return FSignalType.load(); }
  void SetSignalType(TALSignalType value);
  // Radians; restarts the running phase.
  float Phase() const { return FPhase.load(); }
  void SetPhase(float value);
  // Clamped to 0..32767.
  int Amplitude() const { return FAmplitude.load(); }
  void SetAmplitude(int value);
  // Hertz; negative or not a number becomes 0, which gives silence.
  double Frequency() const { return FFrequency.load(); }
  void SetFrequency(double value);
  // Radians, clamped to -SignalPi..SignalPi; moves the triangle's peak.
  double Asymmetry() const { return FAsymmetry.load(); }
  void SetAsymmetry(double value);
  // Mirrors Frequency; a value arriving from its group sets Frequency.
  TOWFloatIntStatePin* FrequencyPin() { return FFrequencyPin; }

  // Whole samples per period for the sawtooth, Round(1 / relative
  // frequency); 0 when there is no usable period (frequency 0, a relative
  // frequency above 2, no sample rate). Snapshot.
  int PeriodSamples() const { return FPeriodSamples.load(); }
  float RunPhase() const { return FRunPhase.load(); }

 protected:
  void StartGeneration() override;
  void SampleRateChanged(double rate) override;
  void FillBuffer(IALAudioBuffer& buffer, bool& send, bool& stop) override;

 private:
  double RelativeFrequency() const;
  static int PeriodFor(double relativeFrequency);
  void FillSquare(std::int16_t* block, int count, float r);
  void FillSawTooth(std::int16_t* block, int count, double amplitude, double r);

  TOWFloatIntStatePin* FFrequencyPin;

  std::atomic<TALSignalType> FSignalType{TALSignalType::atTone};
  std::atomic<float> FPhase{0};
  std::atomic<int> FAmplitude{20000};
  std::atomic<double> FFrequency{500.0};
  std::atomic<double> FAsymmetry{0};

  std::atomic<float> FRunPhase{0};
  float FHalfPhase = static_cast<float>(SignalPi);
  double FSampleRate = 0;
  std::atomic<int> FPeriodSamples{0};
  double FSawDrift = 0;
};

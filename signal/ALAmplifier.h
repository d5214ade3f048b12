#pragma once

// Multiplies every sample of the stream by a real coefficient.

#include "signal/ALCommonFilter.h"

class TALAmplifier : public TALCommonFilter {
 public:
  explicit TALAmplifier(vcl::TComponent* owner);
  ~TALAmplifier() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Stored as the extra value "CoefficientValue", always written.
  void DefineProperties(vcl::TFiler& filer) override;

  // The gain; 1.0 for a new amplifier. A negative value or NaN is stored
  // as 0. Any thread; stored even when the write section is refused.
  double Coefficient() const;
  void SetCoefficient(double value);

 protected:
  // Scales output's samples, rounding half to even and keeping the low
  // bits of each sample's width (no saturation).
  void FilterBuffer(const IALAudioBuffer& input, IALAudioBuffer& output) override;

 private:
  std::atomic<double> FCoefficient{1.0};
};

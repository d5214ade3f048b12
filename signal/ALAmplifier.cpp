/*
 * Scales audio buffers by a gain that can change while the stream runs. The base class calls
 * FilterBuffer for buffers to be processed; the gain is atomic, so Coefficient reads it without
 * the lock.
 */
#include "signal/ALAmplifier.h"

#include <cmath>

const vcl::ClassInfo& TALAmplifier::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TALAmplifier>("TALAmplifier", &TALCommonFilter::StaticClass()).Build();
  return info;
}

TALAmplifier::TALAmplifier(vcl::TComponent* owner) : TALCommonFilter(owner) {
  SetCoefficient(1.0);
}

// The pins go before the base does: a buffer arriving now would reach
// FilterBuffer of an amplifier that is half destroyed.
TALAmplifier::~TALAmplifier() { ReleasePins(); }

void TALAmplifier::DefineProperties(vcl::TFiler& filer) {
  TALCommonFilter::DefineProperties(filer);
  filer.DefineProperty(
      "CoefficientValue",
      [this](const vcl::dfm::Value& value) {
        const double coefficient = vcl::FloatFrom(value);
        // When the section is refused, the value read is dropped and the previous gain stays,
        // whereas SetCoefficient stores regardless.
        auto section = FCompLock->WriteLock();
        if (!section) return;
        FCoefficient = (coefficient >= 0) ? coefficient : 0.0;
      },
      [this]() -> std::optional<vcl::dfm::Value> { return vcl::MakeFloatValue(Coefficient()); });
}

double TALAmplifier::Coefficient() const { return FCoefficient.load(); }

void TALAmplifier::SetCoefficient(double value) {
  // NaN fails the comparison too.
  if (!(value >= 0)) value = 0;
  auto section = FCompLock->WriteLock();
  FCoefficient = value;
}

void TALAmplifier::FilterBuffer(const IALAudioBuffer& input, IALAudioBuffer& output) {
  // Assigning first means that a refused section below leaves output holding the input's samples
  // unscaled.
  output->Assign(*input);
  auto section = FCompLock->WriteLock();
  if (!section) return;
  output->Scale(FCoefficient.load());
}

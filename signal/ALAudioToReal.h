#pragma once

// Splits an audio stream into one stream of real buffers per channel: the
// integer sample values, or with Normalize the values scaled to -1..1.

#include <atomic>

#include "signal/ALCommonSplitter.h"

class TALAudioToReal : public TALCommonSplitter {
 public:
  // Starts with two output pins.
  explicit TALAudioToReal(vcl::TComponent* owner);
  ~TALAudioToReal() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Deliver values scaled to -1..1 instead of the raw sample values. No lock.
  bool Normalize() const { return FNormalize.load(); }
  void SetNormalize(bool value) { FNormalize = value; }

 protected:
  std::unique_ptr<TOWSourcePin> CreateOutputPin() override;
  // Stores the format and starts every output at its sample rate.
  void StartFormat(const wave::WAVEFORMATEXTENSIBLE& format) override;
  void DeliverChannel(int index, const ISLRealBuffer& values) override;
  bool Normalized() const override { return Normalize(); }

 private:
  std::atomic<bool> FNormalize{false};
};

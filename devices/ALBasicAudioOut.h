#pragma once

// What every sound output has: the audio input, the enable pin and Enabled,
// the master-pumping settings, and the format of the last stream that
// started, so that a stream can be picked up again when the output is
// enabled in the middle of it. It plays while Enabled; a change of Enabled
// runs EnabledChanged under the write section.

#include <mutex>
#include <optional>

#include "dataflow/SLOWPins.h"
#include "dataflow/WaveFormat.h"
#include "signal/ALCommonFilter.h"
#include "signal/ALComponent.h"

class TALBasicAudioOut : public TALComponent {
 public:
  explicit TALBasicAudioOut(vcl::TComponent* owner);
  ~TALBasicAudioOut() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TALMasterPumping* MasterPumping() { return &FMasterPumping; }
  TALOWAudioSinkPin* InputPin() const { return FInputPin; }
  TOWBoolStatePin* EnablePin() const { return FEnablePin; }

 protected:
  // What arrives at InputPin (state-pin synchronisation excluded).
  virtual int InputOperation(TOWNotifyOperation& operation) = 0;

  // The format of the last stream that started, if any.
  std::optional<wave::WAVEFORMATEXTENSIBLE> StoredFormat() const;
  void SetStoredFormat(std::optional<wave::WAVEFORMATEXTENSIBLE> format);

 private:
  TALMasterPumping FMasterPumping;
  mutable std::mutex FFormatMutex;
  std::optional<wave::WAVEFORMATEXTENSIBLE> FStoredFormat;
  TALOWAudioSinkPin* FInputPin;
  TOWBoolStatePin* FEnablePin;
};

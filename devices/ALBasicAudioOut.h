#pragma once

// What every sound output has: the audio input, the enable pin and Enabled,
// the master-pumping settings, the component lock, and the format of the
// last stream that started, so that a stream can be picked up again when
// the output is enabled in the middle of it.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "dataflow/OWStatePins.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/WaveFormat.h"
#include "platform/vcl/Classes.h"
#include "signal/ALCommonFilter.h"

class TALBasicAudioOut : public vcl::TComponent {
 public:
  explicit TALBasicAudioOut(vcl::TComponent* owner);
  ~TALBasicAudioOut() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Plays while true. A change runs EnabledChanged under the write section
  // (dropped when it is refused). Any thread.
  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool value);

  TALMasterPumping* MasterPumping() { return &FMasterPumping; }
  TALOWAudioSinkPin* InputPin() const { return FInputPin.get(); }
  TOWBoolStatePin* EnablePin() const { return FEnablePin.get(); }

 protected:
  // Under the write section, after Enabled changed.
  virtual void EnabledChanged() {}
  // What arrives at InputPin (state-pin synchronisation excluded).
  virtual int InputOperation(TOWNotifyOperation& operation) = 0;

  // The format of the last stream that started, if any.
  std::optional<wave::WAVEFORMATEXTENSIBLE> StoredFormat() const;
  void SetStoredFormat(std::optional<wave::WAVEFORMATEXTENSIBLE> format);

  // Cuts the input and drains the calls still running through both pins;
  // the derived destructor calls it before its own members go.
  void ReleasePins();

  const std::shared_ptr<TOWLock> FCompLock = std::make_shared<TOWLock>();

 private:
  TALMasterPumping FMasterPumping;
  std::atomic<bool> FEnabled{true};
  mutable std::mutex FFormatMutex;
  std::optional<wave::WAVEFORMATEXTENSIBLE> FStoredFormat;
  std::unique_ptr<TALOWAudioSinkPin> FInputPin;
  std::unique_ptr<TOWBoolStatePin> FEnablePin;
};

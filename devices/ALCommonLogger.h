#pragma once

// The part of every recorder that is not about files: the input pin, the
// file name and Enabled with their pins, and the list of operations kept
// for later. Operations are handled in arrival order, on the sender's
// thread, unless a file change must be carried out on the main thread:
// then they wait in the list and the main thread drains it.

#include <memory>
#include <optional>
#include <string>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLMainThreadNotify.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/SLOperationList.h"
#include "dataflow/WaveFormat.h"
#include "signal/ALComponent.h"

class TALCommonLogger : public TALComponent {
 public:
  TALOWAudioSinkPin* InputPin() const { return FInputPin; }
  TOWStringSinkPin* FileNamePin() const { return FFileNamePin; }
  TOWBoolSinkPin* EnablePin() const { return FEnablePin; }

  std::string FileName() const;
  // Stores the name; acted on when the next operation arrives while enabled.
  void SetFileName(const std::string& name);
  // Stores the value only: an open file stays open while disabled.
  void SetEnabled(bool value) override;

  // Operations waiting in the list.
  int Pending() { return FPending.Count(); }

 protected:
  explicit TALCommonLogger(vcl::TComponent* owner);
  ~TALCommonLogger() override;

  // Every operation arriving on the input pin, on the sender's thread.
  virtual void InputOperation(TOWNotifyOperation& operation) = 0;
  // Handles one operation of the list; false stops the draining.
  virtual bool ProcessOperation(const IOWNotifyOperation& operation, bool onMainThread) = 0;
  virtual void StartLogging(const wave::WAVEFORMATEXTENSIBLE& format) = 0;
  virtual void StopLogging() = 0;
  virtual bool WriteBuffer(const TPtr<TALAudioBuffer>& buffer) = 0;

  // Takes the operations of the list one by one (under the write section).
  void Drain(bool onMainThread);
  // Asks the main thread to drain the list.
  void DrainOnMainThread();

  TSLOperationList FPending{FCompLock};
  std::optional<wave::WAVEFORMATEXTENSIBLE> FStreamFormat;
  std::atomic<bool> FOpen{false};
  bool FDeferring = false;

 private:
  TALOWAudioSinkPin* FInputPin;
  TOWStringSinkPin* FFileNamePin;
  TOWBoolSinkPin* FEnablePin;
  std::string FFileName;
  std::unique_ptr<TSLMainThreadNotify> FDrainNotify;
};

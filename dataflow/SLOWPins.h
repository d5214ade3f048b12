#pragma once

// Buffer-stream pins: the outputs and inputs that carry buffers of samples
// (audio, real, integer) together with the stream's start, stop and pumping
// operations.
//
// A buffer-stream source remembers the last start operation it sent (and an
// audio source the last resume), so that a sink linked to a running stream
// learns its format and state at once; a sink unlinked from it is told that
// the stream stopped.

#include <cstdint>
#include <vector>

#include "dataflow/OWPins.h"

class TSLGenericBuffer;

class TSLOWSourcePin : public TOWSourcePin {
 public:
  TSLOWSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                 TOWPinHandler handler);
  ~TSLOWSourcePin() override;
  std::span<const TGUID> AcceptedTypes() const override;

  // Wraps the buffer in a supplied-buffer operation and sends it to every
  // sink; an exception raised on the way is swallowed. Any thread.
  void SendBuffer(const TPtr<TSLGenericBuffer>& buffer);
  // Every sink gets the stop, also when one of them throws; the first
  // exception is raised after the last sink had it. Any thread.
  void SendStop();
  void SendEndStop();

  // The last start operation sent, or empty after a stop.
  TPtr<TOWNotifyOperation> LastStart() const;

  // Told after a sink was linked (the owner's link-change handler).
  std::function<void(TSLOWSourcePin* pin)> OnLinksChanged;

 protected:
  void SinkAdded(TOWSinkPin* sink) override;
  void SinkRemoving(TOWSinkPin* sink) override;
  void Sent(TOWNotifyOperation& operation) override;

  // Under FStateMutex: records a stream operation being sent; true when it
  // changes what a joining sink is told.
  virtual bool Remember(TOWNotifyOperation& operation);
  // Under FStateMutex: what a joining sink is told, in order.
  virtual std::vector<TPtr<TOWNotifyOperation>> StreamState() const;

  mutable std::mutex FStateMutex;

 private:
  // Tells a sink that has just joined the stream's state. Any thread.
  void ReplayStreamState(TOWSinkPin* sink);
  std::vector<TPtr<TOWNotifyOperation>> StreamStateNow(std::uint64_t& changes) const;
  std::uint64_t StateChanges() const;

  TPtr<TOWNotifyOperation> FLastStart;
  // Counts the operations that changed the stream's state; under FStateMutex.
  std::uint64_t FStateChanges = 0;
};

class TSLOWSinkPin : public TOWSinkPin {
 public:
  TSLOWSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
               TOWPinHandler handler);
  ~TSLOWSinkPin() override;
  std::span<const TGUID> AcceptedTypes() const override;

  // Asks the source for the next buffer, naming the pump.
  void SendMasterPump(vcl::TComponent* pump);
};

class TALOWAudioSourcePin : public TSLOWSourcePin {
 public:
  TALOWAudioSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                      TOWPinHandler handler);
  ~TALOWAudioSourcePin() override;
  std::span<const TGUID> AcceptedTypes() const override;
  // The last resume operation sent, or empty after a stop.
  TPtr<TOWNotifyOperation> LastResume() const;

 protected:
  bool Remember(TOWNotifyOperation& operation) override;
  std::vector<TPtr<TOWNotifyOperation>> StreamState() const override;

 private:
  TPtr<TOWNotifyOperation> FLastResume;
};

class TALOWAudioSinkPin : public TSLOWSinkPin {
 public:
  TALOWAudioSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                    TOWPinHandler handler);
  ~TALOWAudioSinkPin() override;
  std::span<const TGUID> AcceptedTypes() const override;
};

// Real and integer array pins. A real source created with `sendsFloat` also
// offers "Float single".
class TSLOWRealSourcePin : public TSLOWSourcePin {
 public:
  TSLOWRealSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                     TOWPinHandler handler, bool sendsFloat = false);
  ~TSLOWRealSourcePin() override;
  std::span<const TGUID> AcceptedTypes() const override;
};

class TSLOWRealSinkPin : public TSLOWSinkPin {
 public:
  TSLOWRealSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                   TOWPinHandler handler);
  ~TSLOWRealSinkPin() override;
  std::span<const TGUID> AcceptedTypes() const override;
};

class TSLOWIntegerSourcePin : public TSLOWSourcePin {
 public:
  TSLOWIntegerSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                        TOWPinHandler handler);
  ~TSLOWIntegerSourcePin() override;
  std::span<const TGUID> AcceptedTypes() const override;
};

class TSLOWIntegerSinkPin : public TSLOWSinkPin {
 public:
  TSLOWIntegerSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                      TOWPinHandler handler);
  ~TSLOWIntegerSinkPin() override;
  std::span<const TGUID> AcceptedTypes() const override;
};

// Sinks that accept several buffer and value types (a display's inputs).
class TSLOWComboRealSinkPin : public TSLOWRealSinkPin {
 public:
  using TSLOWRealSinkPin::TSLOWRealSinkPin;
  std::span<const TGUID> AcceptedTypes() const override;
};

class TSLOWComboRealIntSinkPin : public TSLOWComboRealSinkPin {
 public:
  using TSLOWComboRealSinkPin::TSLOWComboRealSinkPin;
  std::span<const TGUID> AcceptedTypes() const override;
};

class TSLOWComboRealIntComplexPairedSinkPin : public TSLOWComboRealIntSinkPin {
 public:
  using TSLOWComboRealIntSinkPin::TSLOWComboRealIntSinkPin;
  std::span<const TGUID> AcceptedTypes() const override;
};

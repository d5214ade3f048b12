#pragma once

// The scope's input pins: the combined sink pins of the dataflow core with a
// queue attached, so that a channel can hold back buffers until the other
// channels have data for the same stretch of time, and so that X values can
// wait for the Y values they belong to.
//
// Threads: every member may be called from any thread. The queue guards
// itself; the flags and the rate are atomics.

#include <atomic>
#include <cstddef>

#include "dataflow/SLBufferQueue.h"
#include "dataflow/SLOWPins.h"

// What a queued pin carries besides the pin itself.
class TSLOWQueuedPinImpl {
 public:
  TSLBufferQueue& Queue() { return FQueue; }
  const TSLBufferQueue& Queue() const { return FQueue; }

  // Set when the stream on this pin is to be ignored or has stopped;
  // cleared when a stream starts.
  bool Ignored() const { return FIgnore.load(); }
  void SetIgnored(bool value) { FIgnore = value; }

  // Samples per second of the pin's stream; 0 and unknown until a start
  // with a rate arrives.
  bool SampleRateKnown() const { return FRateKnown.load(); }
  double SampleRate() const { return FRateKnown.load() ? FRate.load() : 0; }
  void SetSampleRate(double rate) {
    FRate = rate;
    FRateKnown = true;
  }

  // How many X samples the last paired consumption asked for.
  std::size_t RequiredCount() const { return FRequired.load(); }
  void SetRequiredCount(std::size_t count) { FRequired = count; }

  // The stream stopped: ignore the pin and forget the rate. Queued buffers
  // stay; a start decides what becomes of them.
  void ResetAttachment() {
    FIgnore = true;
    FRateKnown = false;
    FRate = 0;
  }

 private:
  TSLBufferQueue FQueue;
  std::atomic<bool> FIgnore{false};
  std::atomic<bool> FRateKnown{false};
  std::atomic<double> FRate{0};
  std::atomic<std::size_t> FRequired{0};
};

// A channel's data input: real, integer and complex buffers and single
// values.
class TSLOWComboRealIntComplexPairedQueuedSinkPin : public TSLOWComboRealIntComplexPairedSinkPin,
                                                    public TSLOWQueuedPinImpl {
 public:
  using TSLOWComboRealIntComplexPairedSinkPin::TSLOWComboRealIntComplexPairedSinkPin;
  ~TSLOWComboRealIntComplexPairedQueuedSinkPin() override { BeginDestruction(); }
};

// A channel's optional input of X values: real and integer buffers.
class TSLOWQueuedIntegerRealSinkPin : public TSLOWComboRealIntSinkPin, public TSLOWQueuedPinImpl {
 public:
  using TSLOWComboRealIntSinkPin::TSLOWComboRealIntSinkPin;
  ~TSLOWQueuedIntegerRealSinkPin() override { BeginDestruction(); }
};

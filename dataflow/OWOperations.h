#pragma once

// The operations that travel over links: data buffers, values, the start and
// stop of streams, pumping requests, clock ticks. Every operation is
// reference counted and takes a process-wide identifier, unique and
// increasing, when it is created. Recipients tell operations apart by class
// (dynamic_cast) and answer by writing into the operation or by sending
// operations of their own.

#include <cstdint>
#include <string>

#include "dataflow/Interfaced.h"
#include "dataflow/WaveFormat.h"

namespace vcl {
class TComponent;
}
class TSLGenericBuffer;

class TOWNotifyOperation : public TInterfacedObject {
 public:
  TOWNotifyOperation();
  std::uint32_t OperationID() const { return FOperationID; }

 private:
  std::uint32_t FOperationID;
};
using IOWNotifyOperation = TPtr<TOWNotifyOperation>;

// A clock tick; every supplied operation is one too.
class TOWClockOperation : public TOWNotifyOperation {};

// A value or data item supplied to the recipient.
class TOWSuppliedOperation : public TOWClockOperation {};

// One data buffer.
class TOWSuppliedBufferOperation : public TOWSuppliedOperation {
 public:
  explicit TOWSuppliedBufferOperation(TPtr<TSLGenericBuffer> buffer);
  ~TOWSuppliedBufferOperation() override;
  const TPtr<TSLGenericBuffer>& Buffer() const { return FBuffer; }

 private:
  TPtr<TSLGenericBuffer> FBuffer;
};

// A float-or-integer state pin changed its value.
class TOWSuppliedMulticastOperation : public TOWSuppliedOperation {};

// One value for a value pin or state pin.
template <typename T>
class TOWSuppliedValueOperation : public TOWSuppliedOperation {
 public:
  explicit TOWSuppliedValueOperation(T value) : FValue(std::move(value)) {}
  const T& Value() const { return FValue; }

 private:
  T FValue;
};
using TOWSuppliedSingleOperation = TOWSuppliedValueOperation<float>;
using TOWSuppliedBoolOperation = TOWSuppliedValueOperation<bool>;
using TOWSuppliedStringOperation = TOWSuppliedValueOperation<std::string>;
using TOWSuppliedRealOperation = TOWSuppliedValueOperation<double>;
using TOWSuppliedIntegerOperation = TOWSuppliedValueOperation<std::int32_t>;
using TOWSuppliedInt64Operation = TOWSuppliedValueOperation<std::int64_t>;
// Days since 1899-12-30, fraction of a day as the time.
struct TDateTime {
  double value = 0;
};
using TOWSuppliedDateTimeOperation = TOWSuppliedValueOperation<TDateTime>;

// A value with the two limits of its range.
template <typename T>
class TOWSuppliedValueRangeOperation : public TOWSuppliedValueOperation<T> {
 public:
  TOWSuppliedValueRangeOperation(T value, T low, T high)
      : TOWSuppliedValueOperation<T>(value), FLow(low), FHigh(high) {}
  const T& Low() const { return FLow; }
  const T& High() const { return FHigh; }

 private:
  T FLow, FHigh;
};
using TOWSuppliedRealValueRangeOperation = TOWSuppliedValueRangeOperation<double>;
using TOWSuppliedInt64ValueRangeOperation = TOWSuppliedValueRangeOperation<std::int64_t>;
using TOWSuppliedDateTimeValueRangeOperation = TOWSuppliedValueRangeOperation<TDateTime>;

// A stream starts.
class TOWStartOperation : public TOWNotifyOperation {};

// A stream starts at a rate.
class TOWStartRateOperation : public TOWStartOperation {
 public:
  explicit TOWStartRateOperation(float rate) : FRate(rate) {}
  float Rate() const { return FRate; }

 private:
  float FRate;
};

// A sampled stream starts; the rate field holds the same value as a single.
class TOWStartSampleRateOperation : public TOWStartRateOperation {
 public:
  explicit TOWStartSampleRateOperation(double sampleRate)
      : TOWStartRateOperation(static_cast<float>(sampleRate)), FSampleRate(sampleRate) {}
  double SampleRate() const { return FSampleRate; }

 private:
  double FSampleRate;
};

// An audio stream starts in this format; the sample rate comes from it.
class TOWStartWaveOperation : public TOWStartSampleRateOperation {
 public:
  explicit TOWStartWaveOperation(const wave::WAVEFORMATEXTENSIBLE& format, bool flag = false)
      : TOWStartSampleRateOperation(format.Format.nSamplesPerSec), FFormat(format), FFlag(flag) {}
  const wave::WAVEFORMATEXTENSIBLE& Format() const { return FFormat; }
  bool Flag() const { return FFlag; }

 private:
  wave::WAVEFORMATEXTENSIBLE FFormat;
  bool FFlag;
};

// The stream stops.
class TOWStopOperation : public TOWNotifyOperation {};
// The source has finished stopping.
class TOWEndStopOperation : public TOWStopOperation {};

// Who paces the stream. A source that offers to pace itself sends kind 2
// naming itself; a master sink that takes the request writes itself, its
// priority and kind 3.
class TOWPumpRequestOperation : public TOWNotifyOperation {
 public:
  static constexpr int kSelfPaced = 2;
  static constexpr int kTakenByMaster = 3;

  TOWPumpRequestOperation(vcl::TComponent* pump, int kind, int priority, float desiredRate)
      : Pump(pump), Kind(kind), Priority(priority), DesiredRate(desiredRate) {}
  // Written by the recipients during the dispatch, on the sending thread.
  vcl::TComponent* Pump;
  int Kind;
  int Priority;
  float DesiredRate;
};

// Asks the source for the next buffer; sent upstream by the master.
class TOWMasterPumpOperation : public TOWNotifyOperation {
 public:
  explicit TOWMasterPumpOperation(vcl::TComponent* pump) : FPump(pump) {}
  vcl::TComponent* Pump() const { return FPump; }

 private:
  vcl::TComponent* FPump;
};

// The source agrees to be pumped: the master may start.
class TOWStartPumpOperation : public TOWNotifyOperation {};

// A clock sink tells its clock source whether it wants ticks.
class TOWClockNeededOperation : public TOWNotifyOperation {
 public:
  explicit TOWClockNeededOperation(bool needed) : FNeeded(needed) {}
  bool Needed() const { return FNeeded; }

 private:
  bool FNeeded;
};

// A sink asks its source whether the stream is live.
class TOWQueryStreamOperation : public TOWNotifyOperation {};
// The answer of a source that produces nothing: ignore it.
class TOWIgnoreStreamOperation : public TOWNotifyOperation {};
// Discard queued data.
class TOWFlushStreamOperation : public TOWNotifyOperation {};
// Pause and resume a stream without stopping it.
class TOWSLPauseOperation : public TOWNotifyOperation {};
class TOWSLResumeOperation : public TOWNotifyOperation {};
// A component's own stop marker, queued to itself.
class TSLInternalStopOperation : public TOWNotifyOperation {};

#pragma once

// The operations that travel over links: data buffers, values, the start and
// stop of streams, pumping requests, clock ticks. Every operation is
// reference counted and takes a process-wide identifier, unique and
// increasing, when it is created. Recipients tell operations apart by class
// and answer by writing into the operation or by sending operations of their
// own. Telling them apart happens for every buffer at every hop, so each
// operation carries the kind of its nearest class declared here, set when it
// is made, and OWAs<T> answers from that kind alone (see the end of this
// file); only classes declared elsewhere need a dynamic_cast.

#include <cstdint>
#include <string>
#include <type_traits>

#include "dataflow/Interfaced.h"
#include "dataflow/WaveFormat.h"

namespace vcl {
class TComponent;
}
class TSLGenericBuffer;

// The class an operation was made as, among those declared in this file.
enum class TOWOperationKind : std::uint8_t {
  Notify, Clock, Supplied, SuppliedBuffer, SuppliedMulticast,
  ValueSingle, ValueBool, ValueString, ValueReal, ValueInteger, ValueInt64, ValueDateTime,
  ValueOther,  // a value of a type not listed: told apart by dynamic_cast
  RangeSingle, RangeBool, RangeString, RangeReal, RangeInteger, RangeInt64, RangeDateTime,
  Start, StartRate, StartSampleRate, StartWave, Stop, EndStop,
  PumpRequest, MasterPump, StartPump, ClockNeeded,
  QueryStream, IgnoreStream, FlushStream, Pause, Resume, InternalStop,
};

class TOWNotifyOperation : public TInterfacedObject {
 public:
  TOWNotifyOperation() : TOWNotifyOperation(TOWOperationKind::Notify) {}
  std::uint32_t OperationID() const { return FOperationID; }
  TOWOperationKind Kind() const { return FKind; }

  // Operations come and go with every buffer: their memory is recycled by
  // the block pool instead of the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;

 protected:
  explicit TOWNotifyOperation(TOWOperationKind kind);

 private:
  std::uint32_t FOperationID;
  TOWOperationKind FKind;
};
using IOWNotifyOperation = TPtr<TOWNotifyOperation>;

// A clock tick; every supplied operation is one too.
class TOWClockOperation : public TOWNotifyOperation {
 public:
  TOWClockOperation() : TOWNotifyOperation(TOWOperationKind::Clock) {}

 protected:
  using TOWNotifyOperation::TOWNotifyOperation;
};

// A value or data item supplied to the recipient.
class TOWSuppliedOperation : public TOWClockOperation {
 public:
  TOWSuppliedOperation() : TOWClockOperation(TOWOperationKind::Supplied) {}

 protected:
  using TOWClockOperation::TOWClockOperation;
};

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
class TOWSuppliedMulticastOperation : public TOWSuppliedOperation {
 public:
  TOWSuppliedMulticastOperation() : TOWSuppliedOperation(TOWOperationKind::SuppliedMulticast) {}
};

// Days since 1899-12-30, fraction of a day as the time.
struct TDateTime {
  double value = 0;
};

// The kinds of a value and of a value with its range, by value type.
template <typename T>
struct TOWValueKinds {
  static constexpr TOWOperationKind value = TOWOperationKind::ValueOther;
  static constexpr TOWOperationKind range = TOWOperationKind::ValueOther;
};
#define OW_VALUE_KINDS(T, V, R)                                   \
  template <>                                                     \
  struct TOWValueKinds<T> {                                       \
    static constexpr TOWOperationKind value = TOWOperationKind::V; \
    static constexpr TOWOperationKind range = TOWOperationKind::R; \
  };
OW_VALUE_KINDS(float, ValueSingle, RangeSingle)
OW_VALUE_KINDS(bool, ValueBool, RangeBool)
OW_VALUE_KINDS(std::string, ValueString, RangeString)
OW_VALUE_KINDS(double, ValueReal, RangeReal)
OW_VALUE_KINDS(std::int32_t, ValueInteger, RangeInteger)
OW_VALUE_KINDS(std::int64_t, ValueInt64, RangeInt64)
OW_VALUE_KINDS(TDateTime, ValueDateTime, RangeDateTime)
#undef OW_VALUE_KINDS

// One value for a value pin or state pin.
template <typename T>
class TOWSuppliedValueOperation : public TOWSuppliedOperation {
 public:
  explicit TOWSuppliedValueOperation(T value)
      : TOWSuppliedOperation(TOWValueKinds<T>::value), FValue(std::move(value)) {}
  const T& Value() const { return FValue; }

 protected:
  TOWSuppliedValueOperation(TOWOperationKind kind, T value)
      : TOWSuppliedOperation(kind), FValue(std::move(value)) {}

 private:
  T FValue;
};
using TOWSuppliedSingleOperation = TOWSuppliedValueOperation<float>;
using TOWSuppliedBoolOperation = TOWSuppliedValueOperation<bool>;
using TOWSuppliedStringOperation = TOWSuppliedValueOperation<std::string>;
using TOWSuppliedRealOperation = TOWSuppliedValueOperation<double>;
using TOWSuppliedIntegerOperation = TOWSuppliedValueOperation<std::int32_t>;
using TOWSuppliedInt64Operation = TOWSuppliedValueOperation<std::int64_t>;
using TOWSuppliedDateTimeOperation = TOWSuppliedValueOperation<TDateTime>;

// A value with the two limits of its range.
template <typename T>
class TOWSuppliedValueRangeOperation : public TOWSuppliedValueOperation<T> {
 public:
  TOWSuppliedValueRangeOperation(T value, T low, T high)
      : TOWSuppliedValueOperation<T>(TOWValueKinds<T>::range, value), FLow(low), FHigh(high) {}
  const T& Low() const { return FLow; }
  const T& High() const { return FHigh; }

 private:
  T FLow, FHigh;
};
using TOWSuppliedRealValueRangeOperation = TOWSuppliedValueRangeOperation<double>;
using TOWSuppliedInt64ValueRangeOperation = TOWSuppliedValueRangeOperation<std::int64_t>;
using TOWSuppliedDateTimeValueRangeOperation = TOWSuppliedValueRangeOperation<TDateTime>;

// A stream starts.
class TOWStartOperation : public TOWNotifyOperation {
 public:
  TOWStartOperation() : TOWNotifyOperation(TOWOperationKind::Start) {}

 protected:
  using TOWNotifyOperation::TOWNotifyOperation;
};

// A stream starts at a rate.
class TOWStartRateOperation : public TOWStartOperation {
 public:
  explicit TOWStartRateOperation(float rate)
      : TOWStartRateOperation(TOWOperationKind::StartRate, rate) {}
  float Rate() const { return FRate; }

 protected:
  TOWStartRateOperation(TOWOperationKind kind, float rate) : TOWStartOperation(kind), FRate(rate) {}

 private:
  float FRate;
};

// A sampled stream starts; the rate field holds the same value as a single.
class TOWStartSampleRateOperation : public TOWStartRateOperation {
 public:
  explicit TOWStartSampleRateOperation(double sampleRate)
      : TOWStartSampleRateOperation(TOWOperationKind::StartSampleRate, sampleRate) {}
  double SampleRate() const { return FSampleRate; }

 protected:
  TOWStartSampleRateOperation(TOWOperationKind kind, double sampleRate)
      : TOWStartRateOperation(kind, static_cast<float>(sampleRate)), FSampleRate(sampleRate) {}

 private:
  double FSampleRate;
};

// An audio stream starts in this format; the sample rate comes from it.
class TOWStartWaveOperation : public TOWStartSampleRateOperation {
 public:
  explicit TOWStartWaveOperation(const wave::WAVEFORMATEXTENSIBLE& format, bool flag = false)
      : TOWStartSampleRateOperation(TOWOperationKind::StartWave, format.Format.nSamplesPerSec),
        FFormat(format),
        FFlag(flag) {}
  const wave::WAVEFORMATEXTENSIBLE& Format() const { return FFormat; }
  bool Flag() const { return FFlag; }

 private:
  wave::WAVEFORMATEXTENSIBLE FFormat;
  bool FFlag;
};

// The stream stops.
class TOWStopOperation : public TOWNotifyOperation {
 public:
  TOWStopOperation() : TOWNotifyOperation(TOWOperationKind::Stop) {}

 protected:
  using TOWNotifyOperation::TOWNotifyOperation;
};
// The source has finished stopping.
class TOWEndStopOperation : public TOWStopOperation {
 public:
  TOWEndStopOperation() : TOWStopOperation(TOWOperationKind::EndStop) {}
};

// Who paces the stream. A source that offers to pace itself sends kind 2
// naming itself; a master sink that takes the request writes itself, its
// priority and kind 3.
class TOWPumpRequestOperation : public TOWNotifyOperation {
 public:
  static constexpr int kSelfPaced = 2;
  static constexpr int kTakenByMaster = 3;

  TOWPumpRequestOperation(vcl::TComponent* pump, int kind, int priority, float desiredRate)
      : TOWNotifyOperation(TOWOperationKind::PumpRequest),
        Pump(pump),
        Kind(kind),
        Priority(priority),
        DesiredRate(desiredRate) {}
  // Written by the recipients during the dispatch, on the sending thread.
  vcl::TComponent* Pump;
  int Kind;
  int Priority;
  float DesiredRate;
};

// Asks the source for the next buffer; sent upstream by the master.
class TOWMasterPumpOperation : public TOWNotifyOperation {
 public:
  explicit TOWMasterPumpOperation(vcl::TComponent* pump)
      : TOWNotifyOperation(TOWOperationKind::MasterPump), FPump(pump) {}
  vcl::TComponent* Pump() const { return FPump; }

 private:
  vcl::TComponent* FPump;
};

// The source agrees to be pumped: the master may start.
class TOWStartPumpOperation : public TOWNotifyOperation {
 public:
  TOWStartPumpOperation() : TOWNotifyOperation(TOWOperationKind::StartPump) {}
};

// A clock sink tells its clock source whether it wants ticks.
class TOWClockNeededOperation : public TOWNotifyOperation {
 public:
  explicit TOWClockNeededOperation(bool needed)
      : TOWNotifyOperation(TOWOperationKind::ClockNeeded), FNeeded(needed) {}
  bool Needed() const { return FNeeded; }

 private:
  bool FNeeded;
};

// Operations that carry nothing but their kind.
template <TOWOperationKind K>
class TOWPlainOperation : public TOWNotifyOperation {
 public:
  TOWPlainOperation() : TOWNotifyOperation(K) {}
};
// A sink asks its source whether the stream is live.
class TOWQueryStreamOperation : public TOWPlainOperation<TOWOperationKind::QueryStream> {};
// The answer of a source that produces nothing: ignore it.
class TOWIgnoreStreamOperation : public TOWPlainOperation<TOWOperationKind::IgnoreStream> {};
// Discard queued data.
class TOWFlushStreamOperation : public TOWPlainOperation<TOWOperationKind::FlushStream> {};
// Pause and resume a stream without stopping it.
class TOWSLPauseOperation : public TOWPlainOperation<TOWOperationKind::Pause> {};
class TOWSLResumeOperation : public TOWPlainOperation<TOWOperationKind::Resume> {};
// A component's own stop marker, queued to itself.
class TSLInternalStopOperation : public TOWPlainOperation<TOWOperationKind::InternalStop> {};

// --- Telling operations apart ---------------------------------------------

constexpr std::uint64_t OWKindBit(TOWOperationKind kind) {
  return std::uint64_t{1} << static_cast<unsigned>(kind);
}
template <typename... K>
constexpr std::uint64_t OWKindBits(K... kinds) {
  return (OWKindBit(kinds) | ...);
}

// The kinds an operation of class T (or of a class derived from it) can
// have; 0 for a class declared elsewhere, which only dynamic_cast can judge.
template <typename T>
struct TOWKindsOf {
  static constexpr std::uint64_t mask = 0;
};
#define OW_KINDS(T, ...)                                         \
  template <>                                                    \
  struct TOWKindsOf<T> {                                         \
    static constexpr std::uint64_t mask = OWKindBits(__VA_ARGS__); \
  };
namespace owkind {
using enum TOWOperationKind;
inline constexpr std::uint64_t kRanges = OWKindBits(RangeSingle, RangeBool, RangeString, RangeReal,
                                                    RangeInteger, RangeInt64, RangeDateTime);
inline constexpr std::uint64_t kValues =
    OWKindBits(ValueSingle, ValueBool, ValueString, ValueReal, ValueInteger, ValueInt64,
               ValueDateTime, ValueOther) |
    kRanges;
inline constexpr std::uint64_t kSupplied =
    OWKindBits(Supplied, SuppliedBuffer, SuppliedMulticast) | kValues;
}  // namespace owkind
template <>
struct TOWKindsOf<TOWNotifyOperation> {
  static constexpr std::uint64_t mask = ~std::uint64_t{0};
};
template <>
struct TOWKindsOf<TOWClockOperation> {
  static constexpr std::uint64_t mask = OWKindBit(TOWOperationKind::Clock) | owkind::kSupplied;
};
template <>
struct TOWKindsOf<TOWSuppliedOperation> {
  static constexpr std::uint64_t mask = owkind::kSupplied;
};
// A value of a type without kinds of its own (ValueOther) is judged by
// dynamic_cast: the mask stays 0 for it.
template <typename V>
struct TOWKindsOf<TOWSuppliedValueOperation<V>> {
  static constexpr std::uint64_t mask =
      TOWValueKinds<V>::value == TOWOperationKind::ValueOther
          ? 0
          : OWKindBits(TOWValueKinds<V>::value, TOWValueKinds<V>::range);
};
template <typename V>
struct TOWKindsOf<TOWSuppliedValueRangeOperation<V>> {
  static constexpr std::uint64_t mask =
      TOWValueKinds<V>::range == TOWOperationKind::ValueOther ? 0
                                                              : OWKindBit(TOWValueKinds<V>::range);
};
OW_KINDS(TOWSuppliedBufferOperation, TOWOperationKind::SuppliedBuffer)
OW_KINDS(TOWSuppliedMulticastOperation, TOWOperationKind::SuppliedMulticast)
OW_KINDS(TOWStartOperation, TOWOperationKind::Start, TOWOperationKind::StartRate,
         TOWOperationKind::StartSampleRate, TOWOperationKind::StartWave)
OW_KINDS(TOWStartRateOperation, TOWOperationKind::StartRate, TOWOperationKind::StartSampleRate,
         TOWOperationKind::StartWave)
OW_KINDS(TOWStartSampleRateOperation, TOWOperationKind::StartSampleRate,
         TOWOperationKind::StartWave)
OW_KINDS(TOWStartWaveOperation, TOWOperationKind::StartWave)
OW_KINDS(TOWStopOperation, TOWOperationKind::Stop, TOWOperationKind::EndStop)
OW_KINDS(TOWEndStopOperation, TOWOperationKind::EndStop)
OW_KINDS(TOWPumpRequestOperation, TOWOperationKind::PumpRequest)
OW_KINDS(TOWMasterPumpOperation, TOWOperationKind::MasterPump)
OW_KINDS(TOWStartPumpOperation, TOWOperationKind::StartPump)
OW_KINDS(TOWClockNeededOperation, TOWOperationKind::ClockNeeded)
OW_KINDS(TOWQueryStreamOperation, TOWOperationKind::QueryStream)
OW_KINDS(TOWIgnoreStreamOperation, TOWOperationKind::IgnoreStream)
OW_KINDS(TOWFlushStreamOperation, TOWOperationKind::FlushStream)
OW_KINDS(TOWSLPauseOperation, TOWOperationKind::Pause)
OW_KINDS(TOWSLResumeOperation, TOWOperationKind::Resume)
OW_KINDS(TSLInternalStopOperation, TOWOperationKind::InternalStop)
#undef OW_KINDS

// The operation as a T, or null when it is not one.
template <typename T>
T* OWAs(TOWNotifyOperation& operation) {
  constexpr std::uint64_t mask = TOWKindsOf<std::remove_const_t<T>>::mask;
  if constexpr (mask != 0) {
    return (OWKindBit(operation.Kind()) & mask) != 0 ? static_cast<T*>(&operation) : nullptr;
  } else {
    return dynamic_cast<T*>(&operation);
  }
}
template <typename T>
const T* OWAs(const TOWNotifyOperation& operation) {
  return OWAs<const T>(const_cast<TOWNotifyOperation&>(operation));
}
template <typename T>
bool OWIs(const TOWNotifyOperation& operation) {
  return OWAs<T>(operation) != nullptr;
}

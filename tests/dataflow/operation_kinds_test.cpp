// Recipients tell operations apart by their kind instead of dynamic_cast:
// for every operation and every class the answer must be the one a
// dynamic_cast gives, including operations of classes declared elsewhere
// and values of types that have no kind of their own.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataflow/OWStatePins.h"
#include "dataflow/SLGenericBuffer.h"

namespace {

// Declared outside the list of kinds, as a component's private marker is.
class TPrivateStartWave : public TOWStartWaveOperation {
 public:
  // The base class needs a wave format to construct. A value-initialised one is enough, because
  // only the class of the operation matters to this test, not its contents.
  TPrivateStartWave() : TOWStartWaveOperation(wave::WAVEFORMATEXTENSIBLE{}) {}
};
// A value type known only to this file, so value operations over it are template instances that no
// list written elsewhere can name.
struct TPoint {
  int x = 0, y = 0;
};

// A label for failure messages with a factory. The factory returns the common handle, so the
// concrete class of the operation can only be learned at run time, which is the situation a
// recipient is in.
struct Made {
  std::string name;
  std::function<IOWNotifyOperation()> make;
};

const std::vector<Made>& Operations() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The table holds factories rather than operations, and each call of make gives a new
  // one.
  static const std::vector<Made> made = {
      {"Notify", [] { return MakePtr<TOWNotifyOperation>(); }},
      {"Clock", [] { return MakePtr<TOWClockOperation>(); }},
      {"Supplied", [] { return MakePtr<TOWSuppliedOperation>(); }},
      {"Buffer", [] { return MakePtr<TOWSuppliedBufferOperation>(MakePtr<TSLBlockBuffer>()); }},
      {"Multicast", [] { return MakePtr<TOWSuppliedMulticastOperation>(); }},
      {"FloatIntMulticast", [] { return MakePtr<TOWFloatIntMulticastOperation>(1.5f); }},
      {"Single", [] { return MakePtr<TOWSuppliedSingleOperation>(1.0f); }},
      {"Bool", [] { return MakePtr<TOWSuppliedBoolOperation>(true); }},
      {"String", [] { return MakePtr<TOWSuppliedStringOperation>("x"); }},
      {"Real", [] { return MakePtr<TOWSuppliedRealOperation>(1.0); }},
      {"Integer", [] { return MakePtr<TOWSuppliedIntegerOperation>(1); }},
      {"Int64", [] { return MakePtr<TOWSuppliedInt64Operation>(1); }},
      {"DateTime", [] { return MakePtr<TOWSuppliedDateTimeOperation>(TDateTime{1}); }},
      {"Point", [] { return MakePtr<TOWSuppliedValueOperation<TPoint>>(TPoint{}); }},
      {"RealRange", [] { return MakePtr<TOWSuppliedRealValueRangeOperation>(1, 0, 2); }},
      {"Int64Range", [] { return MakePtr<TOWSuppliedInt64ValueRangeOperation>(1, 0, 2); }},
      {"SingleRange", [] { return MakePtr<TOWSuppliedValueRangeOperation<float>>(1, 0, 2); }},
      {"PointRange",
       [] { return MakePtr<TOWSuppliedValueRangeOperation<TPoint>>(TPoint{}, TPoint{}, TPoint{}); }},
      {"Start", [] { return MakePtr<TOWStartOperation>(); }},
      {"StartRate", [] { return MakePtr<TOWStartRateOperation>(10.0f); }},
      {"StartSampleRate", [] { return MakePtr<TOWStartSampleRateOperation>(10.0); }},
      {"StartWave",
       [] { return MakePtr<TOWStartWaveOperation>(wave::WAVEFORMATEXTENSIBLE{}); }},
      {"PrivateStartWave", [] { return MakePtr<TPrivateStartWave>(); }},
      {"Stop", [] { return MakePtr<TOWStopOperation>(); }},
      {"EndStop", [] { return MakePtr<TOWEndStopOperation>(); }},
      {"PumpRequest", [] { return MakePtr<TOWPumpRequestOperation>(nullptr, 2, 0, 1.0f); }},
      {"MasterPump", [] { return MakePtr<TOWMasterPumpOperation>(nullptr); }},
      {"StartPump", [] { return MakePtr<TOWStartPumpOperation>(); }},
      {"ClockNeeded", [] { return MakePtr<TOWClockNeededOperation>(true); }},
      {"QueryStream", [] { return MakePtr<TOWQueryStreamOperation>(); }},
      {"IgnoreStream", [] { return MakePtr<TOWIgnoreStreamOperation>(); }},
      {"FlushStream", [] { return MakePtr<TOWFlushStreamOperation>(); }},
      {"Pause", [] { return MakePtr<TOWSLPauseOperation>(); }},
      {"Resume", [] { return MakePtr<TOWSLResumeOperation>(); }},
      {"InternalStop", [] { return MakePtr<TSLInternalStopOperation>(); }},
      {"StateSync", [] { return MakePtr<TOWStateSyncOperation>(nullptr); }},
  };
  return made;
}

// One class to ask about: whether OWAs and dynamic_cast agree on `op`.
struct Asked {
  const char* name;
  // A plain function pointer is enough, since each Agrees<T> is a separate function that captures
  // nothing. It lets classes known at compile time be walked in a loop at run time.
  bool (*agrees)(TOWNotifyOperation& op);
};

// Compares the resulting pointers, not just whether there is one. Where dynamic_cast gives null
// OWAs must give null too, and where it succeeds both must point to the same T object.
template <typename T>
bool Agrees(TOWNotifyOperation& op) {
  // Asking through a const reference as well covers the const form of OWAs, which the first
  // comparison does not reach.
  const TOWNotifyOperation& constant = op;
  return OWAs<T>(op) == dynamic_cast<T*>(&op) &&
         OWAs<T>(constant) == dynamic_cast<const T*>(&constant);
}

// Makes the label and the function from one spelling, so they cannot drift apart:
// ASKED(TPrivateStartWave) becomes {"TPrivateStartWave", &Agrees<TPrivateStartWave>}. A class
// whose template arguments contain a comma would be split into several macro arguments.
#define ASKED(T) {#T, &Agrees<T>}
// A new operation class belongs both here and in Operations(). Here it is asked about for every
// operation made; there it is judged against every class in this list.
const Asked kClasses[] = {
    ASKED(TOWNotifyOperation),
    ASKED(TOWClockOperation),
    ASKED(TOWSuppliedOperation),
    ASKED(TOWSuppliedBufferOperation),
    ASKED(TOWSuppliedMulticastOperation),
    ASKED(TOWFloatIntMulticastOperation),
    ASKED(TOWSuppliedSingleOperation),
    ASKED(TOWSuppliedBoolOperation),
    ASKED(TOWSuppliedStringOperation),
    ASKED(TOWSuppliedRealOperation),
    ASKED(TOWSuppliedIntegerOperation),
    ASKED(TOWSuppliedInt64Operation),
    ASKED(TOWSuppliedDateTimeOperation),
    ASKED(TOWSuppliedValueOperation<TPoint>),
    ASKED(TOWSuppliedRealValueRangeOperation),
    ASKED(TOWSuppliedInt64ValueRangeOperation),
    ASKED(TOWSuppliedDateTimeValueRangeOperation),
    ASKED(TOWSuppliedValueRangeOperation<float>),
    ASKED(TOWSuppliedValueRangeOperation<TPoint>),
    ASKED(TOWStartOperation),
    ASKED(TOWStartRateOperation),
    ASKED(TOWStartSampleRateOperation),
    ASKED(TOWStartWaveOperation),
    ASKED(TPrivateStartWave),
    ASKED(TOWStopOperation),
    ASKED(TOWEndStopOperation),
    ASKED(TOWPumpRequestOperation),
    ASKED(TOWMasterPumpOperation),
    ASKED(TOWStartPumpOperation),
    ASKED(TOWClockNeededOperation),
    ASKED(TOWQueryStreamOperation),
    ASKED(TOWIgnoreStreamOperation),
    ASKED(TOWFlushStreamOperation),
    ASKED(TOWSLPauseOperation),
    ASKED(TOWSLResumeOperation),
    ASKED(TSLInternalStopOperation),
    ASKED(TOWStateSyncOperation),
};
#undef ASKED

// Crosses the two tables, so wrong yes answers are looked for as much as wrong no answers.
TEST(OperationKinds, EveryOperationIsJudgedAsDynamicCastJudgesIt) {
  for (const Made& made : Operations()) {
    // This handle keeps the operation alive while all the classes are asked about it.
    const IOWNotifyOperation op = made.make();
    for (const Asked& asked : kClasses) {
      // EXPECT lets the loops go on after a mismatch, so one run reports every wrong pair, in the
      // form "Stop as TOWStartOperation".
      EXPECT_TRUE(asked.agrees(*op)) << made.name << " as " << asked.name;
    }
  }
}

}  // namespace

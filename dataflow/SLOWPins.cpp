/*
 * Carries sample buffers and stream operations from source pins to linked sinks, and keeps enough
 * of the stream's state to bring a late sink up to date. Sent records starts, stops and, on audio
 * pins, resumes under FStateMutex and counts the changes. SinkAdded replays that record to the new
 * sink and uses the count to notice a change made meanwhile; the replay does not hold FStateMutex
 * while it notifies. The typed pins differ mainly in the types they add in their constructors and
 * list in AcceptedTypes.
 */
#include "dataflow/SLOWPins.h"

#include "dataflow/SLGenericBuffer.h"

using namespace streamtype;

// --- TSLOWSourcePin -----------------------------------------------------

TSLOWSourcePin::TSLOWSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                               TOWPinHandler handler)
    : TOWSourcePin(owner, std::move(ownerLock), std::move(handler)) {
  AddType(Clock);
  AddType(Universal, OWDeliverToStreamReceiver);
}

// Called from the destructor body, while this class's members and overrides are still in place; by
// the time a base destructor runs they are gone. A derived pin that does the same makes the call
// run more than once for one object.
TSLOWSourcePin::~TSLOWSourcePin() { BeginDestruction(); }

std::span<const TGUID> TSLOWSourcePin::AcceptedTypes() const {
  // Static because the returned span only points at the array, which must outlive the call.
  static const TGUID types[] = {OperationReceiver};
  return types;
}

void TSLOWSourcePin::SendBuffer(const TPtr<TSLGenericBuffer>& buffer) {
  auto operation = MakePtr<TOWSuppliedBufferOperation>(buffer);
  try {
    Notify(*operation);
  } catch (...) {
    // A sink that fails on one buffer must not stop the stream for the others.
  }
}

void TSLOWSourcePin::SendStop() { Notify(MakePtr<TOWStopOperation>()); }

void TSLOWSourcePin::SendEndStop() { Notify(MakePtr<TOWEndStopOperation>()); }

TPtr<TOWNotifyOperation> TSLOWSourcePin::LastStart() const {
  // The returned pointer is a copy made under the lock, so a stop that resets FLastStart
  // afterwards does not empty the caller's pointer.
  std::lock_guard lock(FStateMutex);
  return FLastStart;
}

void TSLOWSourcePin::Sent(TOWNotifyOperation& operation) {
  // Data never changes what a joining sink is told: no lock for buffers.
  if (OWIs<TOWSuppliedOperation>(operation)) return;
  std::lock_guard lock(FStateMutex);
  // The record and the count change under one lock, so a reader holding it never sees a new state
  // with an old count. Remember is virtual: an audio pin adds its resume here.
  if (Remember(operation)) ++FStateChanges;
}

bool TSLOWSourcePin::Remember(TOWNotifyOperation& operation) {
  if (OWIs<TOWStartOperation>(operation)) {
    // Keeps the operation itself, not a copy, so a joining sink is later handed the same object.
    FLastStart = TPtr<TOWNotifyOperation>(&operation);
    return true;
  }
  if (OWIs<TOWStopOperation>(operation)) {
    FLastStart.Reset();
    // Counts as a change even when no start was recorded; the worst effect is one more round of a
    // replay in progress.
    return true;
  }
  return false;
}

// Must not lock FStateMutex itself: StreamStateNow already holds it, and a std::mutex cannot be
// taken twice by one thread.
std::vector<TPtr<TOWNotifyOperation>> TSLOWSourcePin::StreamState() const {
  if (!FLastStart) return {};
  return {FLastStart};
}

std::vector<TPtr<TOWNotifyOperation>> TSLOWSourcePin::StreamStateNow(
    std::uint64_t& changes) const {
  // State and count are read in one locked step. Read separately, a change between them could pair
  // the old state with the new count, and the replay would take it for current.
  std::lock_guard lock(FStateMutex);
  changes = FStateChanges;
  return StreamState();
}

std::uint64_t TSLOWSourcePin::StateChanges() const {
  std::lock_guard lock(FStateMutex);
  return FStateChanges;
}

void TSLOWSourcePin::SinkAdded(TOWSinkPin* sink) {
  // The replay comes first, so the owner's handler runs when the sink has already been told the
  // stream's state.
  ReplayStreamState(sink);
  if (OnLinksChanged) OnLinksChanged(this);
}

void TSLOWSourcePin::ReplayStreamState(TOWSinkPin* sink) {
  // The sink is linked already, so whatever is sent from now on reaches it
  // too, in order. Only the replay can be out of order: a start or stop sent
  // from another thread meanwhile may reach the sink before it.
  std::uint64_t changes = 0;
  auto state = StreamStateNow(changes);
  while (!state.empty()) {
    for (const auto& operation : state) NotifySink(sink, *operation);
    // Compares counts, not operations, so a stop followed by the same start is still noticed.
    // Example: the snapshot holds start A at count 5 and another thread sends a stop, making it 6.
    // The sink may have had the stop before A, so it gets another stop; the next snapshot is empty
    // and the loop ends with the sink stopped. Had start B followed, the count would be 7 and B
    // would be replayed after the stop.
    if (StateChanges() == changes) return;
    // The sink may be left in the older state. From a stop it is told the
    // present one again; what is sent after this read reaches it later.
    NotifySink(sink, *MakePtr<TOWStopOperation>());
    state = StreamStateNow(changes);
  }
}

void TSLOWSourcePin::SinkRemoving(TOWSinkPin* sink) {
  try {
    // Sent whether or not a start is on record, so a sink may get a stop for a stream that never
    // started.
    NotifySink(sink, *MakePtr<TOWStopOperation>());
  } catch (...) {
    // The sink leaves whatever its handler does with the stop.
  }
}

// --- TSLOWSinkPin -------------------------------------------------------

TSLOWSinkPin::TSLOWSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                           TOWPinHandler handler)
    : TOWSinkPin(owner, std::move(ownerLock), std::move(handler)) {
  AddType(Universal, OWDeliverToStreamReceiver);
}

TSLOWSinkPin::~TSLOWSinkPin() { BeginDestruction(); }

std::span<const TGUID> TSLOWSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {OperationReceiver};
  return types;
}

void TSLOWSinkPin::SendMasterPump(vcl::TComponent* pump) {
  Notify(MakePtr<TOWMasterPumpOperation>(pump));
}

// --- Audio pins ---------------------------------------------------------

TALOWAudioSourcePin::TALOWAudioSourcePin(vcl::TComponent* owner,
                                         std::shared_ptr<TOWLock> ownerLock,
                                         TOWPinHandler handler)
    : TSLOWSourcePin(owner, std::move(ownerLock), std::move(handler)) {
  // The base constructor has already added Clock and Universal, so an audio source offers three
  // types.
  AddType(Audio);
}

TALOWAudioSourcePin::~TALOWAudioSourcePin() { BeginDestruction(); }

std::span<const TGUID> TALOWAudioSourcePin::AcceptedTypes() const {
  static const TGUID types[] = {Audio, OperationReceiver};
  return types;
}

TPtr<TOWNotifyOperation> TALOWAudioSourcePin::LastResume() const {
  std::lock_guard lock(FStateMutex);
  return FLastResume;
}

// Runs under the lock taken in Sent, so a stop clears the resume and, through the base, the start
// in one step; a joining sink is never told one without the other being cleared too.
bool TALOWAudioSourcePin::Remember(TOWNotifyOperation& operation) {
  if (OWIs<TOWSLResumeOperation>(operation)) {
    FLastResume = TPtr<TOWNotifyOperation>(&operation);
    return true;
  }
  if (OWIs<TOWStopOperation>(operation)) FLastResume.Reset();
  return TSLOWSourcePin::Remember(operation);
}

std::vector<TPtr<TOWNotifyOperation>> TALOWAudioSourcePin::StreamState() const {
  auto state = TSLOWSourcePin::StreamState();
  // The resume goes after the start, because the replay sends the list in order and a sink must
  // know the stream before it is resumed.
  if (FLastResume) state.push_back(FLastResume);
  return state;
}

TALOWAudioSinkPin::TALOWAudioSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                     TOWPinHandler handler)
    : TSLOWSinkPin(owner, std::move(ownerLock), std::move(handler)) {
  AddType(Audio);
}

TALOWAudioSinkPin::~TALOWAudioSinkPin() { BeginDestruction(); }

std::span<const TGUID> TALOWAudioSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {Audio, OperationReceiver};
  return types;
}

// --- Real and integer pins ----------------------------------------------

TSLOWRealSourcePin::TSLOWRealSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                       TOWPinHandler handler, bool sendsFloat)
    : TSLOWSourcePin(owner, std::move(ownerLock), std::move(handler)) {
  // Affects only what the pin offers; AcceptedTypes is the same with or without Float.
  if (sendsFloat) AddType(Float);
  AddType(RealArray);
}

TSLOWRealSourcePin::~TSLOWRealSourcePin() { BeginDestruction(); }

std::span<const TGUID> TSLOWRealSourcePin::AcceptedTypes() const {
  static const TGUID types[] = {RealArray, OperationReceiver};
  return types;
}

TSLOWRealSinkPin::TSLOWRealSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                   TOWPinHandler handler)
    : TSLOWSinkPin(owner, std::move(ownerLock), std::move(handler)) {
  AddType(RealArray);
}

TSLOWRealSinkPin::~TSLOWRealSinkPin() { BeginDestruction(); }

std::span<const TGUID> TSLOWRealSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {RealArray, OperationReceiver};
  return types;
}

TSLOWIntegerSourcePin::TSLOWIntegerSourcePin(vcl::TComponent* owner,
                                             std::shared_ptr<TOWLock> ownerLock,
                                             TOWPinHandler handler)
    : TSLOWSourcePin(owner, std::move(ownerLock), std::move(handler)) {
  AddType(IntegerArray);
}

TSLOWIntegerSourcePin::~TSLOWIntegerSourcePin() { BeginDestruction(); }

std::span<const TGUID> TSLOWIntegerSourcePin::AcceptedTypes() const {
  static const TGUID types[] = {IntegerArray, OperationReceiver};
  return types;
}

TSLOWIntegerSinkPin::TSLOWIntegerSinkPin(vcl::TComponent* owner,
                                         std::shared_ptr<TOWLock> ownerLock,
                                         TOWPinHandler handler)
    : TSLOWSinkPin(owner, std::move(ownerLock), std::move(handler)) {
  AddType(IntegerArray);
}

TSLOWIntegerSinkPin::~TSLOWIntegerSinkPin() { BeginDestruction(); }

std::span<const TGUID> TSLOWIntegerSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {IntegerArray, OperationReceiver};
  return types;
}

// The combo sinks inherit their constructors, so they add only the types of TSLOWRealSinkPin; the
// wider choice comes from this list alone. An override replaces the inherited list, so each one
// has to repeat the types of its base.
std::span<const TGUID> TSLOWComboRealSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {RealArray, OperationReceiver, Real, Float};
  return types;
}

std::span<const TGUID> TSLOWComboRealIntSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {RealArray, OperationReceiver, Real, Float, Integer32, IntegerArray};
  return types;
}

std::span<const TGUID> TSLOWComboRealIntComplexPairedSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {RealArray, OperationReceiver, Real,        Float,        Integer32,
                                IntegerArray, RealComplex,  PairedBuffers, ComplexArray};
  return types;
}

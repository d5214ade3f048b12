/*
 * Settles in one round trip over the output pin whether a source is pumped or paces itself.
 * Request leaves the outcome in FSelfPaced and FMasterPump; Answer serves pumps only while that
 * flag is false and StartClock creates a clock only while it is true, so the flag must be settled
 * first.
 */
#include "signal/ALPumpPacing.h"

#include "dataflow/SLClockGen.h"

std::span<const char* const> EnumNames(TSLClockSource) {
  static constexpr const char* names[] = {"csInternal", "csExternal"};
  return names;
}

TALPumpPacing::TALPumpPacing() = default;
TALPumpPacing::~TALPumpPacing() = default;

void TALPumpPacing::Request(TOWBasicPin& output, vcl::TComponent* source, TSLClockSource clock,
                            int priority, float rate) {
  if (clock == TSLClockSource::csExternal) {
    FSelfPaced = true;
    return;
  }
  auto request =
      MakePtr<TOWPumpRequestOperation>(source, TOWPumpRequestOperation::kSelfPaced, priority, rate);
  // The pin lets go of the owner's lock while the sinks look at the request.
  output.Notify(*request);
  if (request->Pump == source || request->Pump == nullptr) {
    // FMasterPump keeps its former value; Answer tests FSelfPaced first, so that master gets no
    // buffer.
    FSelfPaced = true;
  } else {
    FSelfPaced = false;
    FMasterPump = request->Pump;
  }
}

bool TALPumpPacing::Answer(const TOWMasterPumpOperation& pump) {
  // The same operation may reach us twice through two paths: answer it once.
  const bool answer = !FSelfPaced && pump.Pump() == FMasterPump.load() &&
                      (FFirstPump || pump.OperationID() != FLastPumpID);
  // Recorded for refused pumps too: after ID 7, another 7 is refused and 8 is answered.
  FFirstPump = false;
  FLastPumpID = pump.OperationID();
  return answer;
}

bool TALPumpPacing::StartClock(vcl::TComponent* owner, TSLClockSource clock,
                               std::int64_t interval, std::function<void()> tick) {
  // A running clock keeps its old interval and tick.
  if (FClockGen) return true;
  if (!FSelfPaced || clock != TSLClockSource::csInternal || interval <= 0) return false;
  FClockGen = std::make_unique<TSLClockGen>(owner, std::move(tick), interval);
  return true;
}

std::unique_ptr<TSLClockGen> TALPumpPacing::TakeClock() { return std::move(FClockGen); }

std::int64_t TALPumpPacing::ClockInterval() const { return FClockGen ? FClockGen->Interval() : 0; }

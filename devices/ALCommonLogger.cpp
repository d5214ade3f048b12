/*
 * Hands input operations on to the derived recorder and drains the waiting ones under the write
 * section, either on the thread that calls Drain or on the main thread through a notifier.
 */
#include "devices/ALCommonLogger.h"


TALCommonLogger::TALCommonLogger(vcl::TComponent* owner)
    : TALComponent(owner),
      FInputPin(AddPin<TALOWAudioSinkPin>(
          [this](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
            InputOperation(op);
            return 0;
          })),
      FFileNamePin(AddPin<TOWStringSinkPin>(
          [this](TOWStringSinkPin*, const std::string& value) { SetFileName(value); })),
      FEnablePin(AddEnableSinkPin()) {
  if (!IsDesigning()) {
    FDrainNotify = std::make_unique<TSLMainThreadNotify>([this] {
      try {
        Drain(true);
      } catch (...) {
        vcl::ApplicationHandleException(std::current_exception());
      }
    });
  }
}

TALCommonLogger::~TALCommonLogger() {
  // The notifier goes first, as its callback drains into ProcessOperation, which has no body in
  // this class.
  FDrainNotify.reset();
  ReleasePins();
}

std::string TALCommonLogger::FileName() const {
  auto section = FCompLock->ReadLock();
  return FFileName;
}

void TALCommonLogger::SetFileName(const std::string& name) {
  auto section = FCompLock->WriteLock();
  if (section) FFileName = name;
}

void TALCommonLogger::SetEnabled(bool value) { StoreEnabled(value); }

void TALCommonLogger::Drain(bool onMainThread) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  while (IOWNotifyOperation op = FPending.PopFront()) {
    // The operation has left the list by now, so one that answers false is not put back here.
    if (!ProcessOperation(op, onMainThread)) break;
  }
  if (onMainThread) FDeferring = false;
}

void TALCommonLogger::DrainOnMainThread() {
  if (FDrainNotify) FDrainNotify->Notify(true);
}

#include "dataflow/OWTeardown.h"

TOWReleasedPins::~TOWReleasedPins() {
  for (auto& pin : FPins) {
    try {
      pin->Disconnect();
    } catch (...) {
      // A sink's handler failing on the stop it is sent: the link is gone
      // all the same, and a destructor must not throw.
    }
  }
  for (auto& pin : FPins) pin->DestroyLock()->CloseAndWait();
  while (!FPins.empty()) FPins.pop_back();
}

#pragma once

// Internals shared by the pin files: the registry of live pins, the links
// that have a placeholder at one end, the stored properties of pins, and
// state-group membership.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dataflow/OWPins.h"

// Guards the live pins, the placeholders, the links to placeholders and
// which pin sits where in a pin list. Innermost: see the lock rules in
// OWPins.h.
std::mutex& OWRegistryMutex();
// The live pins in creation order; under OWRegistryMutex.
std::vector<TOWBasicPin*>& OWLivePinList();

// The owner's lock, let go of for the length of a call into another
// component (no-op when the calling thread does not hold it).
inline TOWSimpleUnlockSection OWReleaseOwner(const std::shared_ptr<TOWLock>& ownerLock) {
  return ownerLock ? ownerLock->UnlockSection() : TOWSimpleUnlockSection{};
}

// The delivery that pin registered for type, or none.
TOWDeliverFunction OWDeliverFor(const TOWBasicPin& pin, const TGUID& type);

// --- Links to placeholders (OWPinNames.cpp) -------------------------------

// A link with a placeholder at one end or both. It carries nothing; it is
// remembered so that it can be stored and made again to the pin that the
// placeholder stands for.
struct TOWPendingLink {
  TOWBasicPin* source;
  TOWBasicPin* sink;
  TOWSinkPin* after;      // a live sink of the same source, or null
  std::string afterName;  // without `after`: the stored name of one not loaded yet
};
enum class TOWPendingEnd { Source, Sink, Either };

// Records a link. As a real sink, a sink end has one source: its other
// pending link goes. The same link again changes nothing but the after-pin.
void OWAddPendingLink(TOWBasicPin* source, TOWBasicPin* sink, TOWSinkPin* after,
                      std::string afterName = {});
std::optional<TOWPendingLink> OWPendingSourceOf(const TOWBasicPin* sink);
std::vector<TOWPendingLink> OWPendingSinksOf(const TOWBasicPin* source);
// Drops the pending links at that end of pin. Placeholders left with no link
// and outside any pin list are freed.
void OWDropPendingLinks(const TOWBasicPin* pin, TOWPendingEnd end);
// A pin goes away: its pending links go, and so do after-pin references to it.
void OWForgetPin(const TOWBasicPin* pin);
// Lets pins take over placeholders once their owner is named. Idempotent.
void OWInstallNameObserver();
// Placeholders a pin list let go of: freed at once when `free`, else only
// when no link is left to them.
void OWPlaceholdersLeftList(const std::vector<TOWBasicPin*>& placeholders, bool free);

// --- Stored properties (OWPinNames.cpp) ----------------------------------

void OWDefinePinProperties(vcl::TFiler& filer, TOWPin& pin);
void OWDefinePinListProperties(vcl::TFiler& filer, TOWPinList& list);

// --- State groups (OWStatePins.cpp) --------------------------------------

// The pin leaves its state group, if any; a sink that joined through a
// converter is unlinked from it and the converter freed.
void OWLeaveStateGroup(TOWBasicPin* pin);
// The type the state pin `from` sends that `to` takes, preferred last;
// null when there is none.
TGUID OWCommonStateType(const TOWBasicPin& from, const TOWBasicPin& to);

#pragma once

// Internals shared by the pin files: the registry of live pins, the links
// that have a placeholder at one end, the stored properties of pins, and
// state-group membership.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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

// One call of a dispatch: the target, kept alive by its destroy lock.
struct TOWDelivery {
  TOWBasicPin* target;
  TOWSinkPin* sink;  // the link's sink; null in a state group
  TGUID type;
  TOWDeliverFunction deliver;
  TOWDestroyLockSection alive;
};

// Calls each delivery in turn, flags 2 on the last, with the sender's owner
// lock let go of; `sender` is the sending pin's own entry. Sinks whose
// handler asked to be served later (result bit 0) go to `later`.
//  - A handler that throws costs its own target the operation only; the
//    first exception is returned once every target has had its call. The
//    runaway-dispatch error ends the dispatch at once instead: it means a
//    loop, which carrying on would only multiply.
//  - A target that an earlier handler destroyed on this thread is skipped;
//    once the sender itself is being destroyed, nothing more is delivered.
//  - Each target's destroy lock is left as soon as its call returns, so that
//    destroying it on another thread does not wait for the whole dispatch.
std::exception_ptr OWDeliverAll(std::span<TOWDelivery> deliveries,
                                const TOWDestroyLockSection& sender,
                                const std::shared_ptr<TOWLock>& ownerLock,
                                TOWNotifyOperation& operation, std::vector<TOWSinkPin*>& later);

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

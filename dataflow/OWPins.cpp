#include "dataflow/OWPins.h"

#include <algorithm>
#include <exception>
#include <type_traits>

#include "dataflow/OWInlineVector.h"
#include "dataflow/OWPinNames.h"
#include "dataflow/OWPins_p.h"
#include "dataflow/OWStatePins.h"

std::mutex& OWRegistryMutex() {
  static std::mutex m;
  return m;
}

std::vector<TOWBasicPin*>& OWLivePinList() {
  static std::vector<TOWBasicPin*> pins;
  return pins;
}

namespace {

// Synchronisation deliveries made while linking may nest (a state pin
// answering with its value); more than this many is a loop.
constexpr int kMaxSyncNesting = 10;
thread_local int syncNesting = 0;

}  // namespace

int OWDeliverToStreamReceiver(TOWBasicPin* target, const TGUID& type, unsigned flags,
                              TOWNotifyOperation& operation) {
  if (flags & OW_FLAG_SYNC) return 0;
  return target->Receive(type, flags, operation);
}

// --- TOWDestroyLock -----------------------------------------------------

namespace {

// The destroy locks the calling thread holds, once per entry, in order of
// entry. Every hop of every buffer adds one and takes it off again, so the
// usual depth lives in a plain thread-local array (no guard to run on each
// access); deeper nesting goes on in a vector.
class THeldLocks {
 public:
  void Add(const TOWDestroyLock* lock) {
    if (FCount < kInline) {
      FInline[FCount] = lock;
    } else {
      Overflow().push_back(lock);
    }
    ++FCount;
  }
  // Takes off the latest entry of lock (sections usually end in reverse
  // order, so it is usually the last one).
  void Remove(const TOWDestroyLock* lock) {
    for (int i = FCount - 1; i >= 0; --i) {
      if (At(i) != lock) continue;
      for (int j = i; j + 1 < FCount; ++j) At(j) = At(j + 1);
      --FCount;
      if (FCount >= kInline) Overflow().pop_back();
      return;
    }
  }
  int Count(const TOWDestroyLock* lock) {
    int n = 0;
    for (int i = 0; i < FCount; ++i) n += At(i) == lock;
    return n;
  }

 private:
  static constexpr int kInline = 64;
  const TOWDestroyLock*& At(int i) {
    return i < kInline ? FInline[i] : Overflow()[static_cast<std::size_t>(i - kInline)];
  }
  static std::vector<const TOWDestroyLock*>& Overflow() {
    thread_local std::vector<const TOWDestroyLock*> overflow;
    return overflow;
  }

  const TOWDestroyLock* FInline[kInline];
  int FCount;
};
static_assert(std::is_trivially_destructible_v<THeldLocks>);

thread_local THeldLocks heldByThisThread;

}  // namespace

std::shared_ptr<TOWDestroyLock> TOWDestroyLock::Create() {
  return std::shared_ptr<TOWDestroyLock>(new TOWDestroyLock, [](TOWDestroyLock* lock) {
    lock->Orphan();
  });
}

bool TOWDestroyLock::Enter() {
  // The entry is counted in the same word as the close: either the
  // destroying thread counts it and waits, or this thread sees the close.
  if ((FState.fetch_add(1) & kClosed) != 0) {
    Depart();
    return false;
  }
  heldByThisThread.Add(this);
  return true;
}

void TOWDestroyLock::Leave() {
  heldByThisThread.Remove(this);
  Depart();
}

void TOWDestroyLock::Depart() {
  std::uint64_t state = FState.load();
  while ((state & (kClosed | kOrphaned)) == 0) {
    if (FState.compare_exchange_weak(state, state - 1)) return;
  }
  // Under the mutex, so that the destroying thread, which looks at the
  // count under it, cannot go on and free the pin before we are done here.
  std::uint64_t after = 0;
  {
    std::lock_guard lock(FMutex);
    after = FState.fetch_sub(1) - 1;
    FLeft.notify_all();
  }
  if ((after & kOrphaned) != 0 && (after & kEntries) == 0) delete this;
}

void TOWDestroyLock::Orphan() {
  // Whoever makes the word "orphaned, no entries" frees the lock.
  if ((FState.fetch_or(kOrphaned) & kEntries) == 0) delete this;
}

void TOWDestroyLock::CloseAndWait() {
  std::unique_lock lock(FMutex);
  FState.fetch_or(kClosed);
  // Calls on this thread are further up its own stack: waiting for them
  // would wait forever.
  const auto own = static_cast<std::uint64_t>(heldByThisThread.Count(this));
  FLeft.wait(lock, [&] { return (FState.load() & kEntries) <= own; });
}

TOWDestroyLockSection::TOWDestroyLockSection(const std::shared_ptr<TOWDestroyLock>& lock) {
  if (lock && lock->Enter()) FLock = lock.get();
}

TOWDestroyLockSection& TOWDestroyLockSection::operator=(TOWDestroyLockSection&& other) noexcept {
  if (this != &other) {
    if (FLock) FLock->Leave();
    FLock = std::exchange(other.FLock, nullptr);
  }
  return *this;
}

TOWDestroyLockSection::~TOWDestroyLockSection() {
  if (FLock) FLock->Leave();
}

// --- TOWObject, TOWBasicPin --------------------------------------------

TOWObject::TOWObject(std::shared_ptr<TOWLock> ownerLock)
    : FLock(std::make_shared<TOWLock>(std::move(ownerLock))) {}

const vcl::ClassInfo& TOWObject::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TOWObject>("TOWObject", &vcl::TPersistent::StaticClass()).Build();
  return info;
}

const vcl::ClassInfo& TOWBasicPin::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TOWBasicPin>("TOWBasicPin", &TOWObject::StaticClass()).Build();
  return info;
}

TOWBasicPin::TOWBasicPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                         TOWPinHandler handler)
    : TOWPinObject(ownerLock), FOwner(owner), FOwnerLock(std::move(ownerLock)),
      FHandler(std::move(handler)) {
  // Placeholders of this pin's names are taken over once its owner is named
  // (the owner's name is not known yet while it creates its pins).
  OWInstallNameObserver();
  std::lock_guard lock(OWRegistryMutex());
  OWLivePinList().push_back(this);
}

TOWBasicPin::TOWBasicPin(PlaceholderTag, std::shared_ptr<TOWLock> ownerLock)
    : TOWPinObject(ownerLock), FOwner(nullptr), FOwnerLock(std::move(ownerLock)), FLive(false) {}

TOWBasicPin::~TOWBasicPin() {
  // Derived destructors have left the group and unlinked already (every
  // sink pin does, so no converter of a group is linked to this pin any
  // more); this catches a pin that never began its destruction.
  OWLeaveStateGroup(this);
  if (FLive) {
    std::lock_guard lock(OWRegistryMutex());
    std::erase(OWLivePinList(), this);
  }
  OWForgetPin(this);
}

void TOWBasicPin::BeginDestruction() {
  if (FDestructionBegun) return;
  FDestructionBegun = true;
  try {
    Disconnect();
  } catch (...) {
    // Runs in destructors: a failing handler must not end the program.
  }
  FDestroyLock->CloseAndWait();
}

std::vector<TOWBasicPin*> TOWBasicPin::LivePins() {
  std::lock_guard lock(OWRegistryMutex());
  return OWLivePinList();
}

void TOWPin::DefineProperties(vcl::TFiler& filer) { OWDefinePinProperties(filer, *this); }

bool TOWBasicPin::IsOwnerDestroying() const { return FOwner != nullptr && FOwner->IsDestroying(); }

bool TOWBasicPin::IsDesignTime() const { return FOwner != nullptr && FOwner->IsDesigning(); }

bool TOWBasicPin::DependsOn(const TOWBasicPin* /*pin*/) const { return false; }

void TOWBasicPin::AddType(const TGUID& id, TOWDeliverFunction deliver) {
  if (!deliver) deliver = OWDefaultDeliver(id);
  if (!deliver) {
    deliver = [](TOWBasicPin* target, const TGUID& type, unsigned flags, TOWNotifyOperation& op) {
      return target->Receive(type, flags, op);
    };
  }
  std::lock_guard lock(FTypesMutex);
  for (auto& t : FSendingTypes) {
    if (t.id == id) {
      t.deliver = std::move(deliver);
      return;
    }
  }
  FSendingTypes.push_back({id, std::move(deliver)});
}

std::vector<TOWBasicPin::SendingType> TOWBasicPin::SendingTypes() const {
  std::lock_guard lock(FTypesMutex);
  return FSendingTypes;
}

bool TOWBasicPin::SupportsStreamType(const TGUID& id) const {
  if (id == streamtype::PinIdentity) return true;
  const auto accepted = AcceptedTypes();
  return std::find(accepted.begin(), accepted.end(), id) != accepted.end();
}

int TOWBasicPin::Receive(const TGUID& type, unsigned flags, TOWNotifyOperation& operation) {
  return FHandler ? FHandler(this, type, flags, operation) : 0;
}

void TOWBasicPin::SetHandler(TOWPinHandler handler) { FHandler = std::move(handler); }

// --- TOWFormatConverter -------------------------------------------------

TOWFormatConverter::TOWFormatConverter(vcl::TComponent* owner) : vcl::TComponent(owner) {}
TOWFormatConverter::~TOWFormatConverter() = default;

// --- TOWSourcePin -------------------------------------------------------

TOWSourcePin::~TOWSourcePin() { BeginDestruction(); }

TOWSourcePin::Negotiation TOWSourcePin::FindStreamType(const TOWBasicPin* sink,
                                                       bool allowConverters) const {
  Negotiation result;
  const auto types = SendingTypes();
  for (auto it = types.rbegin(); it != types.rend(); ++it) {
    if (sink->SupportsStreamType(it->id)) {
      result.type = it->id;
      return result;
    }
  }
  if (!allowConverters || dynamic_cast<const TOWSinkPin*>(sink) == nullptr) return result;

  // A converter this pin already placed whose output can feed the sink.
  std::vector<std::pair<TOWFormatConverter*, TGUID>> placed;
  {
    auto section = FLock->ReadLock();
    if (!section) return result;
    for (const Link& link : FLinks) {
      if (link.converter != nullptr) placed.emplace_back(link.converter, link.type);
    }
  }
  for (const auto& [converter, type] : placed) {
    if (converter->OutputPin()->FindStreamType(sink, false).Found()) {
      result.type = type;
      result.reuse = converter;
      return result;
    }
  }

  const auto converters = OWConverters();
  for (auto entry = converters.rbegin(); entry != converters.rend(); ++entry) {
    for (auto it = types.rbegin(); it != types.rend(); ++it) {
      if (it->id == entry->from && sink->SupportsStreamType(entry->to)) {
        result.type = entry->from;
        result.create = entry->create;
        return result;
      }
    }
  }
  return result;
}

bool TOWSourcePin::ConnectAfter(TOWBasicPin* pin, TOWBasicPin* afterPin) {
  // Two sources never link; asking the other one would ask back forever.
  if (pin == nullptr || dynamic_cast<TOWSourcePin*>(pin) != nullptr) return false;
  // A source links a sink by asking the sink to link to it.
  return pin->ConnectAfter(this, afterPin);
}

void TOWSourcePin::Disconnect() {
  // The sinks are kept alive while they are unlinked: one may be destroyed
  // on another thread meanwhile (it then waits for us).
  std::vector<std::pair<TOWSinkPin*, TOWDestroyLockSection>> sinks;
  {
    auto section = FLock->ReadLock();
    if (section) {
      for (const Link& link : FLinks) {
        TOWDestroyLockSection alive(link.sink->DestroyLock());
        if (alive) sinks.emplace_back(link.sink, std::move(alive));
      }
    }
  }
  for (auto& entry : sinks) entry.first->Unlink();
  OWDropPendingLinks(this, TOWPendingEnd::Source);
}

bool TOWSourcePin::IsConnected() const { return SinkCount() > 0; }

bool TOWSourcePin::CanConnect(TOWBasicPin* pin) { return pin != nullptr && pin->CanConnect(this); }

bool TOWSourcePin::DependsOn(const TOWBasicPin* pin) const {
  std::vector<TOWSinkPin*> related;
  {
    auto section = FLock->ReadLock();
    if (!section) return false;
    related = FFunctionSinks;
  }
  for (TOWSinkPin* sink : related) {
    if (sink == pin || sink->DependsOn(pin)) return true;
  }
  return false;
}

void TOWSourcePin::AddFunctionDependency(TOWSinkPin* sink) {
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    if (std::find(FFunctionSinks.begin(), FFunctionSinks.end(), sink) != FFunctionSinks.end()) return;
    FFunctionSinks.push_back(sink);
  }
  auto section = sink->Lock()->WriteLock();
  if (section) sink->FDependentSources.push_back(this);
}

std::vector<TOWSinkPin*> TOWSourcePin::Sinks() const {
  std::vector<TOWSinkPin*> sinks;
  auto section = FLock->ReadLock();
  if (!section) return sinks;
  for (const Link& link : FLinks) sinks.push_back(link.sink);
  return sinks;
}

std::vector<TOWSourcePin::Link> TOWSourcePin::Links() const {
  auto section = FLock->ReadLock();
  return section ? FLinks : std::vector<Link>{};
}

int TOWSourcePin::SinkCount() const {
  auto section = FLock->ReadLock();
  return section ? static_cast<int>(FLinks.size()) : 0;
}

int TOWSourcePin::ConverterCount() const {
  auto section = FLock->ReadLock();
  return section ? static_cast<int>(FConverters.size()) : 0;
}

TOWDeliverFunction OWDeliverFor(const TOWBasicPin& pin, const TGUID& type) {
  for (const auto& t : pin.SendingTypes()) {
    if (t.id == type) return t.deliver;
  }
  return nullptr;
}

std::exception_ptr OWDeliverAll(std::span<TOWDelivery> deliveries,
                                const TOWDestroyLockSection& sender,
                                const std::shared_ptr<TOWLock>& ownerLock,
                                TOWNotifyOperation& operation, std::vector<TOWSinkPin*>& later) {
  // A copy: a handler may free the sender, and with it its reference.
  const std::shared_ptr<TOWLock> owner = ownerLock;
  auto unlocked = OWReleaseOwner(owner);
  std::exception_ptr failure;
  for (std::size_t i = 0; i < deliveries.size(); ++i) {
    TOWDelivery& d = deliveries[i];
    if (sender.Closed()) break;
    if (d.alive.Closed()) continue;
    const unsigned flags = i + 1 == deliveries.size() ? OW_FLAG_LAST : 0;
    try {
      if (d.deliver(d.target, d.type, flags, operation) & 1) later.push_back(d.sink);
    } catch (const EOWException&) {
      if (!failure) failure = std::current_exception();
      break;
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    d.alive = TOWDestroyLockSection();
  }
  return failure;
}

void TOWSourcePin::AddSink(TOWSinkPin* sink, TOWSinkPin* afterPin) {
  const Negotiation n = FindStreamType(sink, true);
  TOWFormatConverter* converter = n.reuse;
  std::unique_ptr<TOWFormatConverter, vcl::ComponentDeleter> created;
  if (converter == nullptr && n.create) {
    created.reset(n.create(nullptr));
    converter = created.get();
  }
  Link link{sink, sink, afterPin, n.type, OWDeliverFor(*this, n.type), 0, converter};
  if (converter != nullptr) link.target = converter->InputPin();
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    FLinks.push_back(link);
    if (created) FConverters.push_back(std::move(created));
    Reorder();
  }
  if (converter != nullptr) {
    // The converter's output feeds the sink; upstream operations from the
    // sink still come to this pin.
    converter->OutputPin()->AddSink(sink, nullptr);
    auto section = sink->FLock->WriteLock();
    if (section) {
      sink->FSourcePin = this;
      sink->FAfterPin = afterPin;
    }
  } else {
    auto section = sink->FLock->WriteLock();
    if (section) {
      sink->FSourcePin = this;
      sink->FFeedingPin = this;
      sink->FAfterPin = afterPin;
      sink->FType = n.type;
      sink->FDeliver = OWDeliverFor(*sink, n.type);
    }
  }
  // Behind a converter that was already running, its output has told the
  // sink the stream's state; telling the converter again would restart its
  // other sinks.
  if (n.reuse == nullptr) SinkAdded(sink);
}

void TOWSourcePin::RemoveSink(TOWSinkPin* sink) {
  Link removed{};
  bool found = false;
  {
    auto section = FLock->ReadLock();
    if (!section) return;
    for (const Link& link : FLinks) {
      if (link.sink == sink) {
        removed = link;
        found = true;
        break;
      }
    }
  }
  if (!found) return;
  // A sink that leaves a running stream is told it stopped; behind a
  // converter the converter's output tells it, to that sink alone.
  if (removed.converter == nullptr) SinkRemoving(sink);

  std::unique_ptr<TOWFormatConverter, vcl::ComponentDeleter> unused;
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    FRemovingSink = true;
    std::erase_if(FLinks, [sink](const Link& l) { return l.sink == sink; });
    // Nothing is served after a sink that is gone (and its name could not
    // be stored any more).
    for (Link& link : FLinks) {
      if (link.afterPin == sink) link.afterPin = nullptr;
    }
    FRemovingSink = false;
  }
  if (removed.converter != nullptr) {
    removed.converter->OutputPin()->RemoveSink(sink);
    if (removed.converter->OutputPin()->SinkCount() == 0) {
      auto section = FLock->WriteLock();
      if (section) {
        auto it = std::find_if(FConverters.begin(), FConverters.end(),
                               [&](auto& c) { return c.get() == removed.converter; });
        if (it != FConverters.end()) {
          unused = std::move(*it);
          FConverters.erase(it);
        }
      }
    }
  }
  // `unused` goes here, with no lock held: its pins wait for calls in progress.
}

int TOWSourcePin::Notify(TOWNotifyOperation& operation) { return Dispatch(operation, nullptr); }

int TOWSourcePin::NotifySink(TOWSinkPin* sink, TOWNotifyOperation& operation) {
  return sink != nullptr ? Dispatch(operation, sink) : 0;
}

int TOWSourcePin::Dispatch(TOWNotifyOperation& operation, TOWSinkPin* only) {
  // Held for the whole dispatch: destroying this pin on another thread waits
  // for it; destroying it from a handler on this thread is seen through it.
  TOWDestroyLockSection self(DestroyLock());
  if (!self) return 0;  // going away: its sinks have been told the stream stopped
  if (only == nullptr) Sent(operation);

  // Room for the usual few sinks without the heap.
  TOWInlineVector<TOWDelivery, 4> snapshot;
  bool weighted = false;  // any link still carries weight to wear off
  {
    auto section = FLock->ReadLock();
    if (!section) return 0;
    if (FDepth.load() > kMaxDispatchDepth) throw EOWException(kDependsOnItselfMessage);
    for (const Link& link : FLinks) {
      weighted = weighted || link.weight > 0;
      if (only != nullptr && link.sink != only) continue;
      // A converter shared by several links receives each operation once.
      const bool seen = link.converter != nullptr &&
                        std::any_of(snapshot.begin(), snapshot.end(),
                                    [&](const TOWDelivery& d) { return d.target == link.target; });
      if (seen || !link.deliver) continue;
      TOWDestroyLockSection alive(link.target->DestroyLock());
      if (!alive) continue;  // the target is going away
      snapshot.push_back({link.target, link.sink, link.type, link.deliver, std::move(alive)});
    }
    ++FDepth;
  }

  std::vector<TOWSinkPin*> later;  // sinks that asked to be served later
  const std::exception_ptr failure = OWDeliverAll(snapshot, self, OwnerLock(), operation, later);
  snapshot.clear();  // leaves the destroy locks not left yet
  // A handler freed this pin: nothing of it may be touched any more.
  if (self.Closed()) {
    if (failure) std::rethrow_exception(failure);
    return 0;
  }
  --FDepth;
  // Nothing to reorder: spare the write section, the common case.
  if (!later.empty() || weighted) {
    auto section = FLock->WriteLock();
    if (section) {
      for (Link& link : FLinks) {
        if (link.weight < 10000 &&
            std::find(later.begin(), later.end(), link.sink) != later.end()) {
          link.weight += 4;
        }
      }
      if (!FRemovingSink) Reorder();
    }
  }
  if (failure) std::rethrow_exception(failure);
  return 0;
}

void TOWSourcePin::Reorder() {
  for (Link& link : FLinks) link.weight = std::max(0, link.weight - 1);
  std::stable_sort(FLinks.begin(), FLinks.end(),
                   [](const Link& a, const Link& b) { return a.weight < b.weight; });
  // A link that names an after-pin goes behind that pin's link. Each pass
  // moves links only backwards, so a few passes settle any chain.
  for (std::size_t pass = 0; pass < FLinks.size(); ++pass) {
    bool moved = false;
    for (std::size_t i = 0; i < FLinks.size(); ++i) {
      if (FLinks[i].afterPin == nullptr) continue;
      auto after = std::find_if(FLinks.begin(), FLinks.end(),
                                [&](const Link& l) { return l.sink == FLinks[i].afterPin; });
      const auto at = static_cast<std::size_t>(after - FLinks.begin());
      if (after == FLinks.end() || at < i) continue;
      Link link = FLinks[i];
      FLinks.erase(FLinks.begin() + static_cast<std::ptrdiff_t>(i));
      FLinks.insert(FLinks.begin() + static_cast<std::ptrdiff_t>(at), link);
      moved = true;
    }
    if (!moved) break;
  }
}

// --- TOWSinkPin ---------------------------------------------------------

TOWSinkPin::~TOWSinkPin() { BeginDestruction(); }

TOWSourcePin* TOWSinkPin::SourcePin() const {
  auto section = FLock->ReadLock();
  return section ? FSourcePin : nullptr;
}

TOWSourcePin* TOWSinkPin::FeedingPin() const {
  auto section = FLock->ReadLock();
  return section ? FFeedingPin : nullptr;
}

TGUID TOWSinkPin::LinkType() const {
  auto section = FLock->ReadLock();
  return section ? FType : TGUID{};
}

TOWSinkPin* TOWSinkPin::AfterPin() const {
  auto section = FLock->ReadLock();
  return section ? FAfterPin : nullptr;
}

bool TOWSinkPin::IsConnected() const { return SourcePin() != nullptr; }

bool TOWSinkPin::CanConnect(TOWBasicPin* pin) {
  auto* source = dynamic_cast<TOWSourcePin*>(pin);
  if (source == nullptr) return false;
  const bool converterInvolved = dynamic_cast<TOWFormatConverter*>(GetOwner()) != nullptr ||
                                 dynamic_cast<TOWFormatConverter*>(source->GetOwner()) != nullptr;
  if (!converterInvolved && IsDesignTime() != source->IsDesignTime()) return false;
  if (!source->FindStreamType(this, true).Found()) return false;
  return !source->DependsOn(this);
}

bool TOWSinkPin::DependsOn(const TOWBasicPin* pin) const {
  TOWSourcePin* feeding = FeedingPin();
  return feeding != nullptr && (feeding == pin || feeding->DependsOn(pin));
}

bool TOWSinkPin::ConnectAfter(TOWBasicPin* pin, TOWBasicPin* afterPin) {
  auto* source = dynamic_cast<TOWSourcePin*>(pin);
  auto* after = dynamic_cast<TOWSinkPin*>(afterPin);
  {
    auto section = FLock->WriteLock();
    if (!section) return false;
    if (source != nullptr && source == FSourcePin && FAfterPin == after) return true;
    if (pin != nullptr && pin == FFeedingPin) return true;
  }
  if (pin == nullptr) {
    Unlink();
    return true;
  }
  if (auto* placeholder = dynamic_cast<TOWUnloadedPin*>(pin)) {
    return LinkToPlaceholder(placeholder, after);
  }
  // A state pin takes this pin into its group.
  if (auto* state = dynamic_cast<TOWStatePin*>(pin)) return state->ConnectAfter(this, afterPin);
  if (source == nullptr || !CanConnect(source)) return false;
  // The new source tells this sink its current value once (below); value and
  // state pins answer, which may nest. Refused before anything changes.
  if (syncNesting >= kMaxSyncNesting) throw EOWException(kDependsOnItselfMessage);
  OWLeaveStateGroup(this);
  Unlink();
  source->AddSink(this, after);

  ++syncNesting;
  struct Unnest {
    ~Unnest() { --syncNesting; }
  } unnest;
  TOWDeliverFunction deliver;
  TOWBasicPin* target = nullptr;
  TGUID type;
  for (const auto& link : source->Links()) {
    if (link.sink == this) {
      deliver = link.deliver;
      target = link.target;
      type = link.type;
    }
  }
  if (deliver) {
    auto sync = MakePtr<TOWNotifyOperation>();
    auto unlocked = OWReleaseOwner(source->OwnerLock());
    deliver(target, type, OW_FLAG_SYNC | OW_FLAG_LAST, *sync);
  }
  return true;
}

bool TOWSinkPin::LinkToPlaceholder(TOWUnloadedPin* placeholder, TOWSinkPin* afterPin) {
  if (const auto pending = OWPendingSourceOf(this);
      pending && pending->source == placeholder && pending->after == afterPin) {
    return true;
  }
  OWLeaveStateGroup(this);
  Unlink();
  OWAddPendingLink(placeholder, this, afterPin);
  return true;
}

void TOWSinkPin::Disconnect() {
  // The link goes whatever leaving the group raised: a pin being destroyed
  // must not stay in its source's list.
  std::exception_ptr error;
  try {
    OWLeaveStateGroup(this);
  } catch (...) {
    error = std::current_exception();
  }
  Unlink();
  if (error) std::rethrow_exception(error);
}

void TOWSinkPin::Unlink() {
  OWDropPendingLinks(this, TOWPendingEnd::Sink);
  TOWSourcePin* source = nullptr;
  TOWDestroyLockSection alive;
  {
    auto section = FLock->ReadLock();
    if (!section || FSourcePin == nullptr) return;
    source = FSourcePin;
    alive = TOWDestroyLockSection(source->DestroyLock());
  }
  // A source being destroyed removes its links itself.
  if (alive) source->RemoveSink(this);
  ClearLink();
}

void TOWSinkPin::ClearLink() {
  auto section = FLock->WriteLock();
  if (!section) return;
  FSourcePin = nullptr;
  FFeedingPin = nullptr;
  FAfterPin = nullptr;
  FType = TGUID{};
  FDeliver = nullptr;
}

int TOWSinkPin::Notify(TOWNotifyOperation& operation) {
  TOWSourcePin* source = nullptr;
  TOWDeliverFunction deliver;
  TGUID type;
  TOWDestroyLockSection alive;
  {
    auto section = FLock->ReadLock();
    if (!section || FSourcePin == nullptr || !FDeliver) return 0;
    source = FSourcePin;
    deliver = FDeliver;
    type = FType;
    alive = TOWDestroyLockSection(source->DestroyLock());
    if (!alive) return 0;
  }
  auto unlocked = OWReleaseOwner(OwnerLock());
  return deliver(source, type, OW_FLAG_LAST, operation);
}

// --- Clock pins ---------------------------------------------------------

TOWClockSourcePin::TOWClockSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                     TOWPinHandler handler)
    : TOWSourcePin(owner, std::move(ownerLock), std::move(handler)) {
  AddType(streamtype::Clock);
}

std::span<const TGUID> TOWClockSourcePin::AcceptedTypes() const {
  static const TGUID types[] = {streamtype::Clock};
  return types;
}

TOWClockSinkPin::TOWClockSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                 TOWPinHandler handler, TickHandler tick)
    : TOWSinkPin(owner, std::move(ownerLock), nullptr), FTick(std::move(tick)) {
  AddType(streamtype::Clock);
  SetHandler([this, handler = std::move(handler)](TOWBasicPin* pin, const TGUID& type,
                                                  unsigned flags, TOWNotifyOperation& op) {
    const int result = handler ? handler(pin, type, flags, op) : 0;
    if (FTick && OWIs<TOWClockOperation>(op)) FTick(this);
    return result;
  });
}

std::span<const TGUID> TOWClockSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {streamtype::Clock};
  return types;
}

// --- TOWPinList ---------------------------------------------------------

const vcl::ClassInfo& TOWPinList::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TOWPinList>("TOWPinList", &TOWObject::StaticClass())
          .Property("Count", &TOWPinList::Count, &TOWPinList::SetPublishedCount)
          .StoredWhen([](const TOWPinList&) { return false; })
          .Build();
  return info;
}

void TOWPinList::SetPublishedCount(int count) {
  if (FCountHandler) {
    FCountHandler(count);
  } else {
    SetCount(count);
  }
}

TOWPinList::TOWPinList(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                       PinFactory factory, NameOf nameOf)
    : TOWObject(std::move(ownerLock)), FOwner(owner), FFactory(std::move(factory)),
      FNameOf(std::move(nameOf)) {}

TOWPinList::~TOWPinList() { Clear(); }

void TOWPinList::DefineProperties(vcl::TFiler& filer) { OWDefinePinListProperties(filer, *this); }

int TOWPinList::Count() const {
  auto section = FLock->ReadLock();
  return section ? static_cast<int>(FPins.size()) - FPlaceholders : 0;
}

int TOWPinList::EntryCount() const {
  auto section = FLock->ReadLock();
  return section ? static_cast<int>(FPins.size()) : 0;
}

void TOWPinList::SetCount(int count) {
  count = std::clamp(count, 0, kMaxPinListCount);
  // Each new pin is made with no lock held (its constructor registers it
  // with the pin registry), then goes after the pins, before the
  // placeholders. It takes over the placeholders of its names.
  while (FFactory) {
    int index = 0;
    {
      auto section = FLock->ReadLock();
      if (!section) return;
      index = static_cast<int>(FPins.size()) - FPlaceholders;
      if (index >= count) break;
    }
    std::unique_ptr<TOWBasicPin> pin = FFactory(index);
    if (!pin) break;
    TOWBasicPin* created = pin.get();
    {
      auto section = FLock->WriteLock();
      if (!section) return;
      // Another thread changed the list meanwhile: this pin is not needed
      // at this place; it is freed below and the count looked at again.
      if (static_cast<int>(FPins.size()) - FPlaceholders != index) continue;
      std::lock_guard guard(OWRegistryMutex());
      created->FPinList = this;
      FPins.insert(FPins.begin() + index, created);
      FOwned.push_back(std::move(pin));
    }
    OWResolvePlaceholders(*created);
  }

  std::vector<std::unique_ptr<TOWBasicPin>> dropped;
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    std::lock_guard guard(OWRegistryMutex());
    while (static_cast<int>(FPins.size()) - FPlaceholders > count) {
      const auto lastPin = static_cast<std::ptrdiff_t>(FPins.size()) - FPlaceholders - 1;
      const auto at = FPins.begin() + lastPin;
      TOWBasicPin* last = *at;
      FPins.erase(at);
      last->FPinList = nullptr;
      auto it =
          std::find_if(FOwned.begin(), FOwned.end(), [&](auto& p) { return p.get() == last; });
      if (it != FOwned.end()) {
        dropped.push_back(std::move(*it));
        FOwned.erase(it);
      }
    }
  }
  // Destroyed with no lock held: a pin unlinks and may wait for calls.
  dropped.clear();
}

TOWBasicPin* TOWPinList::Pins(int index) const {
  auto section = FLock->ReadLock();
  if (!section || index < 0 || index >= static_cast<int>(FPins.size())) {
    throw ERangeError("Index out of range = " + std::to_string(index));
  }
  return FPins[static_cast<std::size_t>(index)];
}

std::string TOWPinList::DisplayName(int index) const {
  if (FNameOf) {
    try {
      std::string name = FNameOf(index);
      if (!name.empty()) return name;
    } catch (...) {
      // An owner that has no name for this index (a channel not there yet).
    }
  }
  return "Pin [" + std::to_string(index) + "]";
}

int TOWPinList::IndexOf(const TOWBasicPin* pin) const {
  auto section = FLock->ReadLock();
  if (!section) return -1;
  auto it = std::find(FPins.begin(), FPins.end(), pin);
  return it == FPins.end() ? -1 : static_cast<int>(it - FPins.begin());
}

void TOWPinList::Add(TOWBasicPin* pin) {
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    std::lock_guard guard(OWRegistryMutex());
    pin->FPinList = this;
    FPins.insert(FPins.end() - FPlaceholders, pin);
  }
  OWResolvePlaceholders(*pin);
}

void TOWPinList::Remove(TOWBasicPin* pin) {
  std::unique_ptr<TOWBasicPin> dropped;
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    std::lock_guard guard(OWRegistryMutex());
    const auto pinsEnd = FPins.end() - FPlaceholders;
    const auto at = std::find(FPins.begin(), pinsEnd, pin);
    if (at == pinsEnd) return;
    FPins.erase(at);
    pin->FPinList = nullptr;
    auto it = std::find_if(FOwned.begin(), FOwned.end(), [&](auto& p) { return p.get() == pin; });
    if (it != FOwned.end()) {
      dropped = std::move(*it);
      FOwned.erase(it);
    }
  }
  // Destroyed with no lock held: a pin unlinks and may wait for calls.
  dropped.reset();
}

void TOWPinList::Clear() {
  std::vector<std::unique_ptr<TOWBasicPin>> owned;
  std::vector<TOWBasicPin*> placeholders;
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    std::lock_guard guard(OWRegistryMutex());
    for (TOWBasicPin* pin : FPins) {
      pin->FPinList = nullptr;
      if (!pin->FLive) placeholders.push_back(pin);
    }
    FPins.clear();
    FPlaceholders = 0;
    owned.swap(FOwned);
  }
  // The placeholders stood for pins of this list: they go with it.
  OWPlaceholdersLeftList(placeholders, true);
  owned.clear();
}

void TOWPinList::Tidy() {
  if (FOwner != nullptr && (FOwner->IsLoading() || FOwner->IsDesigning())) return;
  std::vector<TOWBasicPin*> placeholders;
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    std::lock_guard guard(OWRegistryMutex());
    for (std::size_t i = FPins.size(); i-- > 0;) {
      if (FPins[i]->FLive) continue;
      FPins[i]->FPinList = nullptr;
      placeholders.push_back(FPins[i]);
      FPins.erase(FPins.begin() + static_cast<std::ptrdiff_t>(i));
      --FPlaceholders;
    }
  }
  OWPlaceholdersLeftList(placeholders, false);
}

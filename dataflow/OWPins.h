#pragma once

// Pins and the links between them.
//
// A pin belongs to one component (its owner) and is published as one of its
// properties. A source pin (output) may be linked to any number of sink pins
// (inputs); a sink pin has at most one source. Operations travel downstream
// from a source to each of its sinks in delivery order, and upstream from a
// sink to its source. Which pins may be linked is decided by stream types:
// the source's sending types (preferred last) against the types the sink
// accepts, and failing that a format converter from the registry, placed
// between them and owned by the source.
//
// Locking. Every pin has its own TOWLock whose owner lock is the owning
// component's lock. The rules, in order of importance:
//  - A pin never calls into another pin while holding its own lock: it lets
//    go of its lock, takes the other's, and retakes its own afterwards.
//  - Handlers (the owners' code) are called with no pin lock held and with
//    the calling component's lock released through an unlock section.
//  - While a call into a pin is in progress, the pin's destroy lock keeps it
//    alive: a pin being destroyed first unlinks, then waits for the calls
//    into it to finish.
//  - The pin registry's guard (live pins, placeholders, links to
//    placeholders, which pin sits where in a pin list) and the state groups'
//    guard are innermost: nothing else is taken while one is held, and no
//    handler runs under them. A pin list takes its own lock first.
//  - Nobody waits for a worker thread to end, or for the calls into a pin to
//    drain, while holding a component lock (a stop section included): the
//    worker, or the call, may be inside a delivery with that lock let go of
//    for the call-out, and must take it back before it can finish.
//    OWStopAndRelease (OWTeardown.h) is the one way components do this.
// A dispatch works on a snapshot of the link list, so handlers may link and
// unlink while it runs. Each target's call stands alone: a handler that
// throws costs its own target the operation, not the targets after it, and
// a pin that a handler destroys (the sending pin included) is not touched
// again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dataflow/Errors.h"
#include "dataflow/Interfaced.h"
#include "dataflow/OWLock.h"
#include "dataflow/OWOperations.h"
#include "dataflow/OWStreamTypes.h"
#include "platform/vcl/Classes.h"

class TOWSourcePin;
class TOWSinkPin;
class TOWPinList;
class TOWStateDispatcher;
class TOWUnloadedPin;

// The owner's handler of a pin: receives what arrives at the pin. `pin` is
// the receiving pin; the result's bit 0 asks to be served later.
using TOWPinHandler =
    std::function<int(TOWBasicPin* pin, const TGUID& type, unsigned flags, TOWNotifyOperation&)>;

// The most pins one list holds: a stored count beyond it is held to it.
inline constexpr int kMaxPinListCount = 1024;

// "The pin depends on itself" guard: raised by a dispatch nested too deep.
inline constexpr int kMaxDispatchDepth = 200;
inline constexpr const char* kDependsOnItselfMessage =
    "The pin depends on itself. Please protect with functional dependency.";

// Keeps a pin alive while calls into it are in progress. Every buffer
// enters the destroy locks of the pins it passes, so entering and leaving
// change one atomic word (the count of entries, and whether the pin is being
// destroyed); the mutex is only taken once destruction has begun. Each
// thread remembers the locks it holds, so that the destroying thread does
// not wait for its own calls. An entry also keeps the lock itself alive: a
// handler may free the pin while a call further up its thread still holds
// the entry and looks at Closed() afterwards.
class TOWDestroyLock {
 public:
  // The lock of a new pin; freed once the pin has let go of it and the last
  // entry has left.
  static std::shared_ptr<TOWDestroyLock> Create();

  // Any thread. False once the pin is being destroyed.
  bool Enter();
  void Leave();
  // The destroying thread: refuses new entries and waits until every call
  // in progress on other threads has left.
  void CloseAndWait();
  // True once the pin's destruction has begun. A call that holds an entry
  // and sees this after running a handler on its own thread must not touch
  // the pin again: that handler may have freed it.
  bool Closed() const { return (FState.load() & kClosed) != 0; }

 private:
  static constexpr std::uint64_t kClosed = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kOrphaned = std::uint64_t{1} << 63;  // the pin let go
  static constexpr std::uint64_t kEntries = kClosed - 1;

  TOWDestroyLock() = default;
  ~TOWDestroyLock() = default;
  void Depart();
  void Orphan();

  std::mutex FMutex;  // only once closed: the destroying thread's wait
  std::condition_variable FLeft;
  std::atomic<std::uint64_t> FState{0};
};

// RAII entry into a destroy lock; empty when refused.
class TOWDestroyLockSection {
 public:
  TOWDestroyLockSection() = default;
  explicit TOWDestroyLockSection(const std::shared_ptr<TOWDestroyLock>& lock);
  TOWDestroyLockSection(TOWDestroyLockSection&& other) noexcept
      : FLock(std::exchange(other.FLock, nullptr)) {}
  TOWDestroyLockSection& operator=(TOWDestroyLockSection&& other) noexcept;
  ~TOWDestroyLockSection();
  explicit operator bool() const { return FLock != nullptr; }
  // The pin entered is being destroyed (see TOWDestroyLock::Closed); false
  // for an empty section.
  bool Closed() const { return FLock && FLock->Closed(); }

 private:
  TOWDestroyLock* FLock = nullptr;  // kept alive by the entry
};

// Base of pins and pin lists: the object's own lock.
class TOWObject : public vcl::TPersistent {
 public:
  explicit TOWObject(std::shared_ptr<TOWLock> ownerLock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  const std::shared_ptr<TOWLock>& Lock() const { return FLock; }

 protected:
  std::shared_ptr<TOWLock> FLock;
};

// Base of everything that can take part in a link.
class TOWPinObject : public TOWObject {
 public:
  using TOWObject::TOWObject;
};

class TOWBasicPin : public TOWPinObject {
 public:
  struct SendingType {
    TGUID id;
    TOWDeliverFunction deliver;
  };

  // owner: the component that creates the pin (may be null in tests);
  // ownerLock: its component lock; handler: what arrives at the pin.
  TOWBasicPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock, TOWPinHandler handler);
  ~TOWBasicPin() override;

  // Names (OWPinNames.cpp). The identifier name is the owner's name and the
  // pin's property path ("ALAmplifier1.InputPin", "SLScope1.InputPins._Pin0");
  // the display name ends in the list's name for a pin in a pin list
  // ("SLScope1.InputPins.Channel0"). With the form prefix the name of the
  // window that holds the owner comes first. "(No owner)" for a pin without
  // owner; empty for a pin its owner does not publish, which cannot be
  // stored by name. Main thread.
  virtual std::string IdentifierName(bool withFormPrefix) const;
  virtual std::string DisplayName(bool withFormPrefix) const;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  vcl::TComponent* GetOwner() const { return FOwner; }
  const std::shared_ptr<TOWLock>& OwnerLock() const { return FOwnerLock; }
  bool IsOwnerDestroying() const;
  virtual bool IsDesignTime() const;

  // Links. Any thread. A refused link returns false and changes nothing.
  bool Connect(TOWBasicPin* pin) { return ConnectAfter(pin, nullptr); }
  virtual bool ConnectAfter(TOWBasicPin* pin, TOWBasicPin* afterPin) = 0;
  virtual void Disconnect() = 0;
  virtual bool IsConnected() const = 0;
  virtual bool CanConnect(TOWBasicPin* pin) = 0;
  // True when this pin's data derives from pin (so linking pin's input to
  // this pin's output would close a loop).
  virtual bool DependsOn(const TOWBasicPin* pin) const;

  // Sends an operation: a source to its sinks, a sink to its source, a
  // state pin to its group. Any thread; returns the first result. When a
  // recipient throws, the others still get the operation, and the first
  // exception is raised once all of them have had it.
  virtual int Notify(TOWNotifyOperation& operation) = 0;
  int Notify(const TPtr<TOWNotifyOperation>& operation) { return Notify(*operation); }

  // Stream types. AddType registers (or replaces) a sending type with its
  // delivery function; without one the type's default delivery is used.
  void AddType(const TGUID& id, TOWDeliverFunction deliver = nullptr);
  std::vector<SendingType> SendingTypes() const;
  // The types this pin's class declares it receives (besides the pin
  // identity, which every pin declares).
  virtual std::span<const TGUID> AcceptedTypes() const { return {}; }
  bool SupportsStreamType(const TGUID& id) const;

  // Hands an operation that arrived at this pin to the owner's handler.
  int Receive(const TGUID& type, unsigned flags, TOWNotifyOperation& operation);
  void SetHandler(TOWPinHandler handler);

  const std::shared_ptr<TOWDestroyLock>& DestroyLock() const { return FDestroyLock; }

  // The pin list this pin belongs to, if any.
  TOWPinList* PinList() const { return FPinList; }

  // The state group this pin is a member of, or none. Any thread.
  TOWStateDispatcher* StateGroup() const { return FStateGroup.load(); }

  // Every live pin, for name lookups; placeholders are not among them. Any
  // thread.
  static std::vector<TOWBasicPin*> LivePins();

 protected:
  // A placeholder stands for a pin that does not exist: it is kept out of
  // the live pins.
  struct PlaceholderTag {};
  TOWBasicPin(PlaceholderTag, std::shared_ptr<TOWLock> ownerLock);

  // Derived destructors call this first: unlinks everything and waits for
  // calls in progress, while the derived parts still exist.
  void BeginDestruction();
  bool FDestructionBegun = false;

 private:
  friend class TOWPinList;
  friend struct OWPinListAccess;
  friend struct OWStateGroupAccess;
  vcl::TComponent* FOwner;
  std::shared_ptr<TOWLock> FOwnerLock;
  TOWPinHandler FHandler;
  mutable std::mutex FTypesMutex;
  std::vector<SendingType> FSendingTypes;
  std::shared_ptr<TOWDestroyLock> FDestroyLock = TOWDestroyLock::Create();
  TOWPinList* FPinList = nullptr;
  std::atomic<TOWStateDispatcher*> FStateGroup{nullptr};  // set under the state groups' guard
  bool FLive = true;
};

// A pin its owner publishes: stored with the owner's other properties as its
// links by name ("SinkPins", "SourcePin", "StateConverter"), its state group
// ("State") and the name of the window they were stored in ("Form").
class TOWPin : public TOWBasicPin {
 public:
  using TOWBasicPin::TOWBasicPin;
  void DefineProperties(vcl::TFiler& filer) override;

  // The window name the pin's links were stored under, as read; stored
  // names that start with it are taken to mean the window being loaded.
  // Main thread.
  const std::string& StoredFormName() const { return FStoredFormName; }
  void SetStoredFormName(std::string name) { FStoredFormName = std::move(name); }

 private:
  std::string FStoredFormName;
};

// A pin that carries a typed stream.
class TOWStreamPin : public TOWPin {
 public:
  using TOWPin::TOWPin;
};

// A format converter: a sink pin of the "from" type and a source pin of the
// "to" type. Its sink's handler converts supplied buffers into the target
// type and sends them out; everything else passes through unchanged, and
// operations coming back from downstream go on to the input's source.
class TOWFormatConverter : public vcl::TComponent {
 public:
  explicit TOWFormatConverter(vcl::TComponent* owner);
  ~TOWFormatConverter() override;
  virtual TOWSinkPin* InputPin() = 0;
  virtual TOWSourcePin* OutputPin() = 0;

 protected:
  std::shared_ptr<TOWLock> FCompLock = std::make_shared<TOWLock>();
};

class TOWSourcePin : public TOWStreamPin {
 public:
  struct Link {
    TOWBasicPin* target;     // the sink, or the input of a converter before it
    TOWSinkPin* sink;
    TOWSinkPin* afterPin;    // to be served after this sink, or null
    TGUID type;
    TOWDeliverFunction deliver;
    int weight = 0;
    TOWFormatConverter* converter = nullptr;
  };

  using TOWStreamPin::TOWStreamPin;
  ~TOWSourcePin() override;

  // Links pin (a sink, a state pin or a placeholder) by asking it to link to
  // this pin. Another source pin is refused.
  bool ConnectAfter(TOWBasicPin* pin, TOWBasicPin* afterPin) override;
  // Unlinks every sink, placeholders included.
  void Disconnect() override;
  // Links to placeholders do not count: they carry no data.
  bool IsConnected() const override;
  bool CanConnect(TOWBasicPin* pin) override;
  bool DependsOn(const TOWBasicPin* pin) const override;
  int Notify(TOWNotifyOperation& operation) override;
  using TOWBasicPin::Notify;

  // Sends to one linked sink only (its link's delivery); 0 when not linked.
  int NotifySink(TOWSinkPin* sink, TOWNotifyOperation& operation);

  // The sinks, in delivery order.
  std::vector<TOWSinkPin*> Sinks() const;
  std::vector<Link> Links() const;
  int SinkCount() const;
  // The converters placed on this pin's links.
  int ConverterCount() const;

  // Registers a sink pin of the owner whose data this pin's output derives
  // from (a filter's input, a generator's clock pin): links that would make
  // a loop through the component are refused.
  void AddFunctionDependency(TOWSinkPin* sink);

  // Negotiation towards sink: the link's type and, when none is common, the
  // converter to place (an existing one, or a class to create).
  struct Negotiation {
    TGUID type;
    TOWFormatConverter* reuse = nullptr;
    TOWConverterFactory create;
    bool Found() const { return !type.IsNull(); }
  };
  Negotiation FindStreamType(const TOWBasicPin* sink, bool allowConverters) const;

 protected:
  // Hooks for buffer-stream pins, called with no lock held.
  virtual void SinkAdded(TOWSinkPin* /*sink*/) {}
  virtual void SinkRemoving(TOWSinkPin* /*sink*/) {}
  virtual void Sent(TOWNotifyOperation& /*operation*/) {}

 private:
  friend class TOWSinkPin;
  void AddSink(TOWSinkPin* sink, TOWSinkPin* afterPin);
  void RemoveSink(TOWSinkPin* sink);
  int Dispatch(TOWNotifyOperation& operation, TOWSinkPin* only);
  void Reorder();  // under the write section

  std::vector<Link> FLinks;
  std::vector<std::unique_ptr<TOWFormatConverter, vcl::ComponentDeleter>> FConverters;
  std::vector<TOWSinkPin*> FFunctionSinks;
  std::atomic<int> FDepth{0};
  bool FRemovingSink = false;
};

class TOWSinkPin : public TOWStreamPin {
 public:
  using TOWStreamPin::TOWStreamPin;
  ~TOWSinkPin() override;

  // Links to pin: a source, a placeholder standing for a source not loaded
  // yet, or a state pin, whose group this pin then joins. Linking to
  // anything leaves the current source and state group first.
  bool ConnectAfter(TOWBasicPin* pin, TOWBasicPin* afterPin) override;
  // Leaves the source (or the placeholder standing for it) and the state
  // group.
  void Disconnect() override;
  // A placeholder source does not count: it carries no data.
  bool IsConnected() const override;
  bool CanConnect(TOWBasicPin* pin) override;
  bool DependsOn(const TOWBasicPin* pin) const override;
  // Sends upstream to the source (bypassing a converter on the link).
  int Notify(TOWNotifyOperation& operation) override;
  using TOWBasicPin::Notify;

  TOWSourcePin* SourcePin() const;
  // The source, or the output of the converter between them.
  TOWSourcePin* FeedingPin() const;
  TGUID LinkType() const;
  TOWSinkPin* AfterPin() const;

 private:
  friend class TOWSourcePin;
  bool LinkToPlaceholder(TOWUnloadedPin* placeholder, TOWSinkPin* afterPin);
  void Unlink();
  void ClearLink();

  TOWSourcePin* FSourcePin = nullptr;
  TOWSourcePin* FFeedingPin = nullptr;
  TOWSinkPin* FAfterPin = nullptr;
  TGUID FType;
  TOWDeliverFunction FDeliver;
  std::vector<TOWSourcePin*> FDependentSources;  // whose output derives from this pin
};

// --- Clock pins ---------------------------------------------------------

class TOWClockSourcePin : public TOWSourcePin {
 public:
  TOWClockSourcePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                    TOWPinHandler handler);
  std::span<const TGUID> AcceptedTypes() const override;
};

// A component's ClockPin. Besides the operation handler, the tick handler
// runs for every clock operation (every supplied operation is one, so a
// clock pin linked to a data output ticks once per buffer).
class TOWClockSinkPin : public TOWSinkPin {
 public:
  using TickHandler = std::function<void(TOWClockSinkPin* pin)>;
  TOWClockSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                  TOWPinHandler handler, TickHandler tick);
  std::span<const TGUID> AcceptedTypes() const override;

 private:
  TickHandler FTick;
};

// --- Pin lists ----------------------------------------------------------

// A counted list of pins (a scope's InputPins, a splitter's OutputPins),
// each with a display name. A stored description may name more pins than
// the list has: placeholders stand for the missing ones, after the real
// pins, and are not counted; a pin created later at such a place takes over
// the placeholder's links.
class TOWPinList : public TOWObject {
 public:
  using PinFactory = std::function<std::unique_ptr<TOWBasicPin>(int index)>;
  // The owner's name for entry index, or empty. Called under the pin
  // registry's guard, also for indices beyond Count: it must not take locks.
  using NameOf = std::function<std::string(int index)>;

  // A list that owns its pins creates them with factory when Count grows.
  TOWPinList(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock, PinFactory factory,
             NameOf nameOf = nullptr);
  ~TOWPinList() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  // "Form" (always), and the links of the pins as "Pins" (OWPinNames.cpp).
  void DefineProperties(vcl::TFiler& filer) override;

  vcl::TComponent* GetOwner() const { return FOwner; }
  // The pins, without the placeholders.
  int Count() const;
  // Creates pins (new ones take over placeholders of their names) or frees
  // the last ones; the count is held to 0..kMaxPinListCount.
  void SetCount(int count);
  // The published Count, as a description sets it ("OutputPins.Count = 2"):
  // goes through the owner's count handler when there is one, so that the
  // owner can keep its own limits; SetCount otherwise. Not written back:
  // the owner stores its count itself, and "Pins" stores the links.
  using CountHandler = std::function<void(int count)>;
  void SetCountHandler(CountHandler handler) { FCountHandler = std::move(handler); }
  void SetPublishedCount(int count);
  // Entry index: a pin for index < Count, a placeholder after that.
  TOWBasicPin* Pins(int index) const;
  // Pins and placeholders.
  int EntryCount() const;
  // The owner's name for entry index ("Channel0"), else "Pin [index]".
  std::string DisplayName(int index) const;
  int IndexOf(const TOWBasicPin* pin) const;
  // Adds a pin the list does not own.
  void Add(TOWBasicPin* pin);
  // Takes one pin out of the list (the placeholders stay where they are);
  // an owned pin is freed, with no lock held. A pin not in the list is
  // ignored.
  void Remove(TOWBasicPin* pin);
  // Frees the owned pins and the placeholders, detaches the others.
  void Clear();
  // Drops the placeholder entries, last first, unless the owner is loading
  // or in design mode. A placeholder that has a link keeps standing for its
  // name (a pin made later still takes the link over); the others are freed.
  void Tidy();

  // The window name the list's links were stored under ("Form"). Main thread.
  const std::string& StoredFormName() const { return FStoredFormName; }
  void SetStoredFormName(std::string name) { FStoredFormName = std::move(name); }

 private:
  friend struct OWPinListAccess;
  vcl::TComponent* FOwner;
  PinFactory FFactory;
  NameOf FNameOf;
  CountHandler FCountHandler;
  // Changed under the list's lock and the registry's guard, so that names
  // can be worked out under the guard alone.
  std::vector<TOWBasicPin*> FPins;
  std::vector<std::unique_ptr<TOWBasicPin>> FOwned;
  int FPlaceholders = 0;
  std::string FStoredFormName;
};

// Delivery to the target pin's receiver, skipping synchronisation
// deliveries: the default of the buffer-stream types.
int OWDeliverToStreamReceiver(TOWBasicPin* target, const TGUID& type, unsigned flags,
                              TOWNotifyOperation& operation);

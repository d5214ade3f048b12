/*
 * Keeps pins that share one value in named groups and carries a change from one member to the
 * others. A state pin whose value is set builds an operation and sends it through Notify, which
 * picks a type for each other member and hands the calls to OWDeliverAll; the receiving pin stores
 * the value and tells its handler, but does not send it on. A pin that joins is synchronised by
 * asking a state pin already there, whose answer goes to the joiner alone. Sinks that share no
 * type with the group join through a converter, whose input pin is the member in their place.
 * GroupsMutex guards the membership, and handlers run after it is let go.
 */
#include "dataflow/OWStatePins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include "dataflow/OWPinNames.h"
#include "dataflow/OWPins_p.h"

using namespace streamtype;

namespace {

// Not recursive: the methods named Locked expect it held, while Join, Leave, NameOf and the like
// take it themselves and would deadlock if called under it.
std::mutex& GroupsMutex() {
  static std::mutex m;
  return m;
}

// A pin without an owner gives false, since the cast of a null pointer is null.
bool BelongsToConverter(const TOWBasicPin& pin) {
  return dynamic_cast<const TOWFormatConverter*>(pin.GetOwner()) != nullptr;
}

// Whether a member of a group takes joiner in: design-time pins keep to
// design-time groups unless a converter is involved, and the two need a type
// in common. Two pins that send nothing (value sinks) have nothing to
// disagree about.
bool Accepts(const TOWBasicPin& member, const TOWBasicPin& joiner) {
  // A converter's input is entered in the group under the design-time flag of the sink it serves,
  // not its own, so comparing its own flag would tell nothing.
  if (!BelongsToConverter(member) && !BelongsToConverter(joiner) &&
      member.IsDesignTime() != joiner.IsDesignTime()) {
    return false;
  }
  // Asked in both directions because either side may be the one that sends: a sink joining a state
  // pin, or a state pin joining sinks.
  if (!OWCommonStateType(member, joiner).IsNull() || !OWCommonStateType(joiner, member).IsNull()) {
    return true;
  }
  // A sink that shares no type with a state pin fails here, because the state pin's list is not
  // empty; two sinks pass.
  return member.SendingTypes().empty() && joiner.SendingTypes().empty();
}

// The registry's converter from one of the state pin's types to one the sink
// takes; the registry's last entry and the pin's last type first.
std::optional<TOWStateDispatcher::ConverterTypes> FindStateConverter(const TOWBasicPin& state,
                                                                     const TOWBasicPin& sink) {
  const auto types = state.SendingTypes();
  const auto converters = OWConverters();
  // The registry's order outranks the pin's. With pin types {A, B} and converters {B to X, A to
  // X}, the result is A to X, although B is the pin's preferred type.
  for (auto entry = converters.rbegin(); entry != converters.rend(); ++entry) {
    for (auto it = types.rbegin(); it != types.rend(); ++it) {
      if (it->id == entry->from && sink.SupportsStreamType(entry->to)) {
        return TOWStateDispatcher::ConverterTypes{entry->from, entry->to};
      }
    }
  }
  return std::nullopt;
}

std::int32_t RoundToInt32(float value) {
  // Has to come first: clamp would let a NaN through, and converting that to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The work is done in double because
  // a float cannot hold 2147483647 exactly; 3e9 and infinity end at that limit.
  const double rounded = std::nearbyint(static_cast<double>(value));  // half to even
  return static_cast<std::int32_t>(
      std::clamp(rounded, double(std::numeric_limits<std::int32_t>::min()),
                 double(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

// The sender's order decides, so swapping the arguments may give another type. If `from` sends A
// then B and `to` takes both, the result is B.
TGUID OWCommonStateType(const TOWBasicPin& from, const TOWBasicPin& to) {
  const auto types = from.SendingTypes();
  for (auto it = types.rbegin(); it != types.rend(); ++it) {
    if (to.SupportsStreamType(it->id)) return it->id;
  }
  return {};
}

// The group lists and everything that changes membership, under the groups'
// mutex. Calls into pins (linking, synchronising, freeing converters) are
// made after it is let go.
struct OWStateGroupAccess {
  using Group = TOWStateDispatcher;

  // Two lists, so one name can stand for a design-time and a run-time group at once. The groups
  // are held by pointer because pins keep their address in FStateGroup, which must survive growth
  // of the vector.
  static std::vector<std::unique_ptr<Group>>& List(bool designTime) {
    static std::vector<std::unique_ptr<Group>> design, run;
    return designTime ? design : run;
  }

  // The result is sure to stay valid only while the mutex is held, since Leave frees a group
  // together with its last member.
  static Group* FindLocked(const std::string& name, bool designTime) {
    for (auto& group : List(designTime)) {
      if (group->FName == name) return group.get();
    }
    return nullptr;
  }

  // A new group has no members. The caller must add one under the same lock, because a group is
  // taken off the list only when a member leaves it.
  static Group* FindOrCreateLocked(const std::string& name, bool designTime) {
    if (Group* group = FindLocked(name, designTime)) return group;
    List(designTime).push_back(std::unique_ptr<Group>(new Group(name, designTime)));
    return List(designTime).back().get();
  }

  // Such a sink has FStateGroup set but is missing from FMembers, where its converter's input
  // stands instead; this tells it from a direct member.
  static bool JoinedThroughConverterLocked(const Group& group, const TOWBasicPin* sink) {
    return std::any_of(group.FConverters.begin(), group.FConverters.end(),
                       [&](const Group::ConverterJoin& j) { return j.sink == sink; });
  }

  // Adds pin (to the group of that name, made if need be) and returns the
  // members it found there, to be asked for the group's value.
  static std::vector<TOWBasicPin*> AddLocked(TOWBasicPin* pin, const std::string& name,
                                             bool designTime) {
    Group* group = FindOrCreateLocked(name, designTime);
    // Copied before the pin is added, so the joiner is not asked for its own value. The pin must
    // have left its former group by now: the field set below is its sole way back to it.
    std::vector<TOWBasicPin*> before = group->FMembers;
    group->FMembers.push_back(pin);
    pin->FStateGroup = group;
    return before;
  }

  // The joiner learns the group's value: the first state pin that can tell
  // it is asked to; when there is none, a state pin that joins brings its own
  // value to the members already there.
  static void Synchronise(TOWBasicPin* joiner, const std::vector<TOWBasicPin*>& members) {
    for (TOWBasicPin* member : members) {
      // Sinks hold no value to tell, so they are passed over as a source.
      if (member == joiner || dynamic_cast<TOWStatePin*>(member) == nullptr) continue;
      const TGUID type = OWCommonStateType(*member, *joiner);
      if (type.IsNull()) continue;
      TOWDestroyLockSection alive(member->DestroyLock());
      // A member that is being destroyed cannot answer; the next one is tried.
      if (!alive) continue;
      auto ask = MakePtr<TOWStateSyncOperation>(joiner);
      // The sync flag leads through Arrived to AnswerSync, which delivers the member's value to
      // the joiner before this call returns. One answer is enough, as the members share the value.
      member->Receive(type, OW_FLAG_SYNC | OW_FLAG_LAST, *ask);
      return;
    }
    auto* state = dynamic_cast<TOWStatePin*>(joiner);
    // Reached when no state pin could be asked. A state pin that joins two sinks, for example,
    // sends its value to both.
    if (state != nullptr && !members.empty()) state->Notify(*state->ValueOperation());
  }

  // Works in four steps: check against a snapshot of the members, leave the old group, enter the
  // new one, synchronise. A refusal comes before the second step, so a pin that is turned down
  // keeps its old group and links.
  static bool Join(TOWBasicPin* pin, const std::string& name) {
    if (pin == nullptr || name.empty()) return false;
    auto* sink = dynamic_cast<TOWSinkPin*>(pin);
    if (sink == nullptr && dynamic_cast<TOWStatePin*>(pin) == nullptr) return false;
    const bool designTime = pin->IsDesignTime();
    std::vector<TOWBasicPin*> members;
    {
      std::lock_guard lock(GroupsMutex());
      if (Group* group = FindLocked(name, designTime)) {
        // Joining again directly changes nothing. A sink that is there through a converter goes
        // on, to become a direct member.
        if (pin->FStateGroup.load() == group && !JoinedThroughConverterLocked(*group, pin)) {
          return true;
        }
        members = group->FMembers;
      }
    }
    for (TOWBasicPin* member : members) {
      // Every member is asked, not just the pin the user linked to, since a value set at any state
      // pin goes to the whole group.
      if (member != pin && !Accepts(*member, *pin)) return false;
    }
    // A sink that joins leaves its source as well: it has one feeder.
    if (sink != nullptr) {
      sink->Disconnect();
    } else {
      OWLeaveStateGroup(pin);
    }
    {
      std::lock_guard lock(GroupsMutex());
      // Looked up again by name: while the mutex was free the group may have lost its last member
      // and been freed, in which case a new one is made. The member list is taken afresh for the
      // same reason.
      members = AddLocked(pin, name, designTime);
    }
    // Runs with no groups' mutex held, because the handlers it reaches may themselves join or
    // leave groups.
    Synchronise(pin, members);
    return true;
  }

  // The converter's input becomes the member and the sink hangs on its output, so a value goes
  // from the group to the input, through the converter and on to the sink.
  static bool JoinThroughConverter(TOWSinkPin* sink, const std::string& name, const TGUID& from,
                                   const TGUID& to) {
    if (sink == nullptr || name.empty()) return false;
    TOWConverterFactory create;
    for (const auto& entry : OWConverters()) {
      // No break, so the last matching entry wins, in line with FindStateConverter, which searches
      // from the end.
      if (entry.from == from && entry.to == to) create = entry.create;
    }
    if (!create) return false;
    const bool designTime = sink->IsDesignTime();
    std::vector<TOWBasicPin*> members;
    {
      std::lock_guard lock(GroupsMutex());
      if (Group* group = FindLocked(name, designTime)) {
        for (const auto& join : group->FConverters) {
          // The same pair of types again is no change; another pair gets a new converter.
          if (join.sink == sink && join.from == from && join.to == to) return true;
        }
        members = group->FMembers;
      }
    }
    // Held here until the group takes it over, so each early return below frees it.
    std::unique_ptr<TOWFormatConverter, vcl::ComponentDeleter> converter(create(nullptr));
    if (!converter) return false;
    TOWSinkPin* input = converter->InputPin();
    for (TOWBasicPin* member : members) {
      if (!Accepts(*member, *input)) return false;
    }
    // Leaves the sink's old group and source, and links it to the converter.
    if (!sink->ConnectAfter(converter->OutputPin(), nullptr)) return false;
    {
      std::lock_guard lock(GroupsMutex());
      members = AddLocked(input, name, designTime);
      Group* group = input->FStateGroup.load();
      // Set after the linking, since leaving the old group clears this field. The sink is not in
      // FMembers, but through this pointer it can be asked for its group and can leave it.
      sink->FStateGroup = group;
      group->FConverters.push_back({std::move(converter), sink, from, to});
    }
    // The sink is linked by now, so the value sent to the input can travel on to it.
    Synchronise(input, members);
    return true;
  }

  static void Leave(TOWBasicPin* pin) {
    // Freed with no lock held: the converter's output unlinks the sink.
    std::unique_ptr<TOWFormatConverter, vcl::ComponentDeleter> converter;
    // Declared outside the lock's scope, like the converter, so that the group's destructor also
    // runs without the mutex.
    std::unique_ptr<Group> empty;
    {
      std::lock_guard lock(GroupsMutex());
      Group* group = pin->FStateGroup.load();
      if (group == nullptr) return;
      // Cleared before the converter is freed: should unlinking the sink lead back here, the
      // second call finds no group and returns.
      pin->FStateGroup = nullptr;
      // Erases nothing for a sink that joined through a converter; its input is taken out below.
      std::erase(group->FMembers, pin);
      auto join = std::find_if(group->FConverters.begin(), group->FConverters.end(),
                               [&](const Group::ConverterJoin& j) { return j.sink == pin; });
      if (join != group->FConverters.end()) {
        TOWSinkPin* input = join->converter->InputPin();
        std::erase(group->FMembers, input);
        // The emptied group is destroyed before the converter, being declared after it, so the
        // input must not still point to it.
        input->FStateGroup = nullptr;
        converter = std::move(join->converter);
        group->FConverters.erase(join);
      }
      // Each converter has its input in the list, so no members also means no converters. In a
      // group of one state pin and one converted sink, the state pin's leaving keeps the group
      // alive; the sink's leaving then ends it.
      if (group->FMembers.empty()) {
        auto& list = List(group->FDesignTime);
        auto it = std::find_if(list.begin(), list.end(), [&](auto& g) { return g.get() == group; });
        // Moved out first, as erasing the list entry would otherwise destroy the group under the
        // mutex.
        empty = std::move(*it);
        list.erase(it);
      }
    }
  }

  // Returns a copy, since the group may go once the mutex is free. An empty result clearly means
  // no group, because joining refuses empty names.
  static std::string NameOf(const TOWBasicPin& pin) {
    std::lock_guard lock(GroupsMutex());
    const Group* group = pin.FStateGroup.load();
    return group != nullptr ? group->FName : std::string();
  }

  // A sink behind a converter counts once, through the converter's input.
  static std::size_t MemberCount(const TOWBasicPin& pin) {
    std::lock_guard lock(GroupsMutex());
    const Group* group = pin.FStateGroup.load();
    return group != nullptr ? group->FMembers.size() : 0;
  }

  // The other members, each kept alive. The destroy locks are entered under
  // the groups' mutex: a member still listed has not finished leaving, so it
  // is still there.
  static std::vector<std::pair<TOWBasicPin*, TOWDestroyLockSection>> OthersOf(
      const TOWBasicPin& pin) {
    std::vector<std::pair<TOWBasicPin*, TOWDestroyLockSection>> others;
    std::lock_guard lock(GroupsMutex());
    const Group* group = pin.FStateGroup.load();
    if (group == nullptr) return others;
    for (TOWBasicPin* member : group->FMembers) {
      if (member == &pin) continue;
      TOWDestroyLockSection alive(member->DestroyLock());
      // Members already being destroyed are left out. The lock moves to the caller, which decides
      // how long the pin is held.
      if (alive) others.emplace_back(member, std::move(alive));
    }
    return others;
  }
};

void OWLeaveStateGroup(TOWBasicPin* pin) {
  // The first look spares ungrouped pins the mutex; Leave reads the group again under it, because
  // another thread may have changed it meanwhile.
  if (pin != nullptr && pin->StateGroup() != nullptr) OWStateGroupAccess::Leave(pin);
}

// --- TOWStateDispatcher -------------------------------------------------

TOWStateDispatcher::TOWStateDispatcher(std::string name, bool designTime)
    : TOWPinObject(nullptr), FName(std::move(name)), FDesignTime(designTime) {}

TOWStateDispatcher::~TOWStateDispatcher() = default;

// The list is a copy and does not keep the pins alive. A sink joined through a converter appears
// as that converter's input.
std::vector<TOWBasicPin*> TOWStateDispatcher::Members() const {
  std::lock_guard lock(GroupsMutex());
  return FMembers;
}

TOWStateDispatcher* TOWStateDispatcher::Find(const std::string& name, bool designTime) {
  std::lock_guard lock(GroupsMutex());
  return OWStateGroupAccess::FindLocked(name, designTime);
}

bool TOWStateDispatcher::Join(TOWBasicPin* pin, const std::string& name) {
  return OWStateGroupAccess::Join(pin, name);
}

bool TOWStateDispatcher::JoinThroughConverter(TOWSinkPin* sink, const std::string& name,
                                              const TGUID& from, const TGUID& to) {
  return OWStateGroupAccess::JoinThroughConverter(sink, name, from, to);
}

std::optional<TOWStateDispatcher::ConverterTypes> TOWStateDispatcher::ConverterOf(
    const TOWBasicPin* sink) {
  std::lock_guard lock(GroupsMutex());
  // Read under the mutex so that the group cannot be freed before its converters are searched. A
  // null sink, an ungrouped one and a direct member all give no result.
  const TOWStateDispatcher* group = sink != nullptr ? sink->StateGroup() : nullptr;
  if (group == nullptr) return std::nullopt;
  for (const auto& join : group->FConverters) {
    if (join.sink == sink) return ConverterTypes{join.from, join.to};
  }
  return std::nullopt;
}

// Makes a name from 128 random bits, so that groups formed independently do not clash. The
// generator is shared and has its own mutex, because drawing from it changes its state.
std::string TOWStateDispatcher::NewGroupName() {
  static std::mutex m;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard lock(m);
  TGUID id;
  const std::uint64_t high = random(), low = random();
  // Splits the upper half from the top: 0x1122334455667788 gives Data1 0x11223344, Data2 0x5566
  // and Data3 0x7788.
  id.Data1 = static_cast<std::uint32_t>(high >> 32);
  id.Data2 = static_cast<std::uint16_t>(high >> 16);
  id.Data3 = static_cast<std::uint16_t>(high);
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<std::uint8_t>(low >> (8 * i));
  return id.ToString();
}

// --- TOWStatePin --------------------------------------------------------

TOWStatePin::TOWStatePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock)
    : TOWPin(owner, std::move(ownerLock), nullptr) {
  // One handler serves the derived state pins; what differs between them is reached through
  // ValueArrived and ValueOperation.
  SetHandler([this](TOWBasicPin*, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
    return Arrived(flags, op);
  });
}

TOWStatePin::~TOWStatePin() { BeginDestruction(); }

// The after-pin is ignored, as a group has no delivery order. A null pin means disconnect.
bool TOWStatePin::ConnectAfter(TOWBasicPin* pin, TOWBasicPin* /*afterPin*/) {
  if (pin == nullptr) {
    Disconnect();
    return true;
  }
  if (pin == this) return false;

  if (auto* other = dynamic_cast<TOWStatePin*>(pin)) {
    if (StateGroup() != nullptr && StateGroup() == other->StateGroup()) return true;
    // Compares these two pins alone; Join then checks the newcomer against each member.
    if (!CanConnect(other)) return false;
    std::string group = OWStateGroupAccess::NameOf(*this);
    const std::string theirs = OWStateGroupAccess::NameOf(*other);
    // A pin without a group goes to the one that has it. If both have one, the other pin moves
    // here by itself: with A and C in G, and B and D in H, A.ConnectAfter(B) leaves D in H.
    if (group.empty() && !theirs.empty()) return TOWStateDispatcher::Join(this, theirs);
    if (group.empty()) {
      group = TOWStateDispatcher::NewGroupName();
      if (!TOWStateDispatcher::Join(this, group)) return false;
    }
    return TOWStateDispatcher::Join(other, group);
  }

  auto* sink = dynamic_cast<TOWSinkPin*>(pin);
  if (sink == nullptr) return false;  // a source or a placeholder
  std::optional<TOWStateDispatcher::ConverterTypes> through;
  // A direct join is preferred; a converter is looked for only when the two pins do not accept
  // each other.
  if (!Accepts(*this, *sink)) {
    through = FindStateConverter(*this, *sink);
    if (!through) return false;
  }
  std::string group = OWStateGroupAccess::NameOf(*this);
  if (group.empty()) {
    group = TOWStateDispatcher::NewGroupName();
    if (!TOWStateDispatcher::Join(this, group)) return false;
  }
  return through ? TOWStateDispatcher::JoinThroughConverter(sink, group, through->from, through->to)
                 : TOWStateDispatcher::Join(sink, group);
}

void TOWStatePin::Disconnect() { OWLeaveStateGroup(this); }

// A pin can be alone in its group, for instance when the others have left, and that is no
// connection.
bool TOWStatePin::IsConnected() const { return OWStateGroupAccess::MemberCount(*this) > 1; }

bool TOWStatePin::CanConnect(TOWBasicPin* pin) {
  if (pin == nullptr || pin == this) return false;
  if (dynamic_cast<TOWStatePin*>(pin) != nullptr) return Accepts(*this, *pin);
  if (dynamic_cast<TOWSinkPin*>(pin) == nullptr) return false;
  return Accepts(*this, *pin) || FindStateConverter(*this, *pin).has_value();
}

int TOWStatePin::Notify(TOWNotifyOperation& operation) {
  TOWDestroyLockSection self(DestroyLock());
  if (!self) return 0;
  std::vector<TOWDelivery> deliveries;
  for (auto& [member, alive] : OWStateGroupAccess::OthersOf(*this)) {
    deliveries.push_back({member, nullptr, {}, nullptr, std::move(alive)});
  }
  // Each target gets its own type, so one operation may go out in several forms. Members with no
  // common type or no delivery for it are dropped.
  std::erase_if(deliveries, [this](TOWDelivery& d) {
    d.type = OWCommonStateType(*this, *d.target);
    if (!d.type.IsNull()) d.deliver = OWDeliverFor(*this, d.type);
    return !d.deliver;
  });

  // Counts the dispatches of this pin now under way. A handler that sets the value again nests
  // another one; if the value settles, SetValue ends the chain, otherwise this limit does. Checked
  // before the increment, so a throw leaves the count right.
  if (FDepth.load() > kMaxDispatchDepth) throw EOWException(kDependsOnItselfMessage);
  ++FDepth;
  std::vector<TOWSinkPin*> later;  // a group has no delivery order to change
  // The exception comes back as a value, so the count can be put right before it is thrown on.
  const std::exception_ptr failure = OWDeliverAll(deliveries, self, OwnerLock(), operation, later);
  // Lets go of target locks still held, before anything else is done or thrown.
  deliveries.clear();
  // A handler freed this pin: nothing of it may be touched any more.
  if (!self.Closed()) --FDepth;
  if (failure) std::rethrow_exception(failure);
  return 0;
}

int TOWStatePin::Arrived(unsigned flags, TOWNotifyOperation& operation) {
  if (flags & OW_FLAG_SYNC) {
    // A sync request is a question, so it never reaches ValueArrived, whatever operation carries
    // the flag.
    if (auto* ask = OWAs<TOWStateSyncOperation>(operation)) AnswerSync(ask->Asker());
    return 0;
  }
  // Stores the value without notifying: the sender serves the other members itself, and passing
  // the value on would send it round in circles.
  ValueArrived(operation);
  return 0;
}

void TOWStatePin::AnswerSync(TOWBasicPin* asker) {
  if (asker == nullptr || asker == this) return;
  const TGUID type = OWCommonStateType(*this, *asker);
  if (type.IsNull()) return;
  TOWDeliverFunction deliver = OWDeliverFor(*this, type);
  if (!deliver) return;
  // Taken before the owner's lock is released, so the answer is built from the value at the time
  // of asking.
  auto value = ValueOperation();
  TOWDestroyLockSection alive(asker->DestroyLock());
  if (!alive) return;
  // The asker's handler may take locks of its own; holding the owner's lock across the call could
  // deadlock with them.
  auto unlocked = OWReleaseOwner(OwnerLock());
  deliver(asker, type, OW_FLAG_LAST, *value);
}

// --- TOWBoolStatePin ----------------------------------------------------

TOWBoolStatePin::TOWBoolStatePin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                 ChangeHandler onChange, bool value)
    : TOWStatePin(owner, std::move(ownerLock)), FOnChange(std::move(onChange)), FValue(value) {
  AddType(Boolean);
}

// Started here, while FOnChange and this class's overrides still exist; by the time the base
// destructor runs, both are gone.
TOWBoolStatePin::~TOWBoolStatePin() { BeginDestruction(); }

std::span<const TGUID> TOWBoolStatePin::AcceptedTypes() const {
  static const TGUID types[] = {Boolean};
  return types;
}

void TOWBoolStatePin::SetValue(bool value) {
  // Exchange stores and compares in one atomic step, so of two threads that set the same new value
  // one notifies. This pin's own FOnChange is not called; it reports values that arrive from
  // others.
  if (FValue.exchange(value) == value) return;
  Notify(*MakePtr<TOWSuppliedBoolOperation>(value));
}

void TOWBoolStatePin::ValueArrived(TOWNotifyOperation& operation) {
  auto* supplied = OWAs<TOWSuppliedBoolOperation>(operation);
  if (supplied == nullptr) return;
  // Stored before the handler runs, so a handler that reads the value sees the new one, and one
  // that sets it to the same value sends nothing.
  FValue = supplied->Value();
  if (FOnChange) FOnChange(this, supplied->Value());
}

TPtr<TOWNotifyOperation> TOWBoolStatePin::ValueOperation() const {
  return MakePtr<TOWSuppliedBoolOperation>(Value());
}

// --- TOWFloatIntStatePin ------------------------------------------------

namespace {

// Delivers a float-or-integer pin's value: as it is to another such pin, as
// a plain single or integer to anything else.
TOWDeliverFunction FloatIntDelivery(bool asInteger) {
  return [asInteger](TOWBasicPin* target, const TGUID& type, unsigned flags,
                     TOWNotifyOperation& op) -> int {
    auto* multicast = OWAs<TOWFloatIntMulticastOperation>(op);
    // Another float-or-integer pin gets the operation untouched, so 2.5 keeps its fraction even on
    // an integer link. Operations of another kind also pass through as they are.
    if (multicast == nullptr || dynamic_cast<TOWFloatIntStatePin*>(target) != nullptr) {
      return target->Receive(type, flags, op);
    }
    if (asInteger) {
      // For anything else on an integer link 2.5 arrives as 2.
      auto plain = MakePtr<TOWSuppliedIntegerOperation>(RoundToInt32(multicast->Value()));
      return target->Receive(type, flags, *plain);
    }
    auto plain = MakePtr<TOWSuppliedSingleOperation>(multicast->Value());
    return target->Receive(type, flags, *plain);
  };
}

}  // namespace

TOWFloatIntStatePin::TOWFloatIntStatePin(vcl::TComponent* owner,
                                         std::shared_ptr<TOWLock> ownerLock,
                                         ChangeHandler onChange, float value)
    : TOWStatePin(owner, std::move(ownerLock)), FOnChange(std::move(onChange)), FValue(value) {
  AddType(Float, FloatIntDelivery(false));
  AddType(Integer32, FloatIntDelivery(true));
}

TOWFloatIntStatePin::~TOWFloatIntStatePin() { BeginDestruction(); }

std::span<const TGUID> TOWFloatIntStatePin::AcceptedTypes() const {
  static const TGUID types[] = {Integer32, Float};
  return types;
}

void TOWFloatIntStatePin::SetValue(float value) {
  // NaN is unequal to itself, so setting it notifies each time; going from 0.0 to -0.0 does not.
  if (FValue.exchange(value) == value) return;
  Notify(*MakePtr<TOWFloatIntMulticastOperation>(value));
}

void TOWFloatIntStatePin::ValueArrived(TOWNotifyOperation& operation) {
  float value = 0;
  if (auto* multicast = OWAs<TOWFloatIntMulticastOperation>(operation)) {
    value = multicast->Value();
  } else if (auto* single = OWAs<TOWSuppliedSingleOperation>(operation)) {
    value = single->Value();
  } else if (auto* integer = OWAs<TOWSuppliedIntegerOperation>(operation)) {
    // A float holds whole numbers exactly up to 16777216; 16777217 arrives as 16777216.
    value = static_cast<float>(integer->Value());
  } else {
    // An unknown operation leaves the value alone and the handler uncalled.
    return;
  }
  FValue = value;
  if (FOnChange) FOnChange(this, value);
}

TPtr<TOWNotifyOperation> TOWFloatIntStatePin::ValueOperation() const {
  return MakePtr<TOWFloatIntMulticastOperation>(Value());
}

// --- TOWInt64TimeRangedStatePin ----------------------------------------

double TOWTimeRange::PositionTime() const {
  // An empty sample range would divide by zero, so it gives the start time.
  if (StopSample == StartSample) return StartTime;
  // Samples 0 to 1000 over times 10 to 20 put position 250 at 12.5. Converting before subtracting
  // avoids integer overflow, and a position outside the range is extrapolated, not clamped.
  const double part = (static_cast<double>(Position) - static_cast<double>(StartSample)) /
                      (static_cast<double>(StopSample) - static_cast<double>(StartSample));
  return StartTime + part * (StopTime - StartTime);
}

// The inverse of PositionTime: with samples 0 to 1000 over times 10 to 20, time 12.5 gives 250. A
// range without duration, or a time that is not finite, gives the start sample.
std::int64_t TOWTimeRange::SampleAt(double time) const {
  if (StopTime == StartTime || !std::isfinite(time)) return StartSample;
  const double part = (time - StartTime) / (StopTime - StartTime);
  const double frame = static_cast<double>(StartSample) +
                       part * (static_cast<double>(StopSample) - static_cast<double>(StartSample));
  // Outside what 64 bits hold a time says nothing useful: keep to the limits.
  constexpr double limit = 9.2e18;
  // The limit lies just under the 64-bit maximum of about 9.22e18, so the rounded result fits.
  // Halves go away from zero here, unlike in RoundToInt32.
  return static_cast<std::int64_t>(std::llround(std::clamp(frame, -limit, limit)));
}

namespace {
// The time-ranged state as it is to another such pin, else the position in
// the link's type.
TOWDeliverFunction TimeRangedDelivery(const TGUID& as) {
  return [as](TOWBasicPin* target, const TGUID& type, unsigned flags,
              TOWNotifyOperation& op) -> int {
    auto* state = OWAs<TOWTimeRangedOperation>(op);
    // Another time-ranged pin gets the whole state whatever the link's type, so it does not lose
    // the range. Position 250 in samples 0 to 1000 over times 10 to 20 reaches others as 250, as
    // 250 with its bounds, or as 12.5.
    if (state == nullptr || dynamic_cast<TOWInt64TimeRangedStatePin*>(target) != nullptr) {
      return target->Receive(type, flags, op);
    }
    const TOWTimeRange& v = state->Value();
    TPtr<TOWNotifyOperation> plain;
    if (as == Integer64) {
      plain = MakePtr<TOWSuppliedInt64Operation>(v.Position);
    } else if (as == RangedInteger64) {
      plain = MakePtr<TOWSuppliedInt64ValueRangeOperation>(v.Position, v.StartSample, v.StopSample);
    } else if (as == DateTime) {
      plain = MakePtr<TOWSuppliedDateTimeOperation>(TDateTime{v.PositionTime()});
    } else {
      return target->Receive(type, flags, op);
    }
    return target->Receive(type, flags, *plain);
  };
}
}  // namespace

TOWInt64TimeRangedStatePin::TOWInt64TimeRangedStatePin(vcl::TComponent* owner,
                                                       std::shared_ptr<TOWLock> ownerLock,
                                                       PositionHandler onPosition)
    : TOWStatePin(owner, std::move(ownerLock)), FOnPosition(std::move(onPosition)) {
  AddType(Integer64, TimeRangedDelivery(Integer64));
  AddType(RangedInteger64, TimeRangedDelivery(RangedInteger64));
  AddType(DateTime, TimeRangedDelivery(DateTime));
  AddType(TimeRanged, TimeRangedDelivery(TimeRanged));
}

TOWInt64TimeRangedStatePin::~TOWInt64TimeRangedStatePin() { BeginDestruction(); }

std::span<const TGUID> TOWInt64TimeRangedStatePin::AcceptedTypes() const {
  static const TGUID types[] = {Integer64, RangedInteger64, DateTime, TimeRanged};
  return types;
}

TOWTimeRange TOWInt64TimeRangedStatePin::Value() const {
  // The value has several fields; the lock keeps a reader from seeing some old and some new.
  std::lock_guard lock(FValueMutex);
  return FValue;
}

void TOWInt64TimeRangedStatePin::SetValue(const TOWTimeRange& value) {
  {
    // The scope ends before Notify, because handlers may read this pin's value, which takes the
    // same mutex.
    std::lock_guard lock(FValueMutex);
    if (FValue == value) return;
    FValue = value;
  }
  Notify(*MakePtr<TOWTimeRangedOperation>(value));
}

void TOWInt64TimeRangedStatePin::SetRange(double startTime, double stopTime,
                                          std::int64_t startSample, std::int64_t stopSample,
                                          std::int64_t position) {
  // Replaces the whole state in one step, so the group sees one change and no half-updated range.
  SetValue(TOWTimeRange{startSample, stopSample, startTime, stopTime, position});
}

void TOWInt64TimeRangedStatePin::ValueArrived(TOWNotifyOperation& operation) {
  std::int64_t position = 0;
  {
    std::lock_guard lock(FValueMutex);
    if (auto* state = OWAs<TOWTimeRangedOperation>(operation)) {
      FValue = state->Value();
    } else if (auto* ranged = dynamic_cast<TOWSuppliedInt64ValueRangeOperation*>(&operation)) {
      FValue.Position = ranged->Value();
      FValue.StartSample = ranged->Low();
      FValue.StopSample = ranged->High();
    } else if (auto* single = dynamic_cast<TOWSuppliedInt64Operation*>(&operation)) {
      FValue.Position = single->Value();
    } else if (auto* time = OWAs<TOWSuppliedDateTimeOperation>(operation)) {
      // The time is placed using the range this pin holds now, so a range must have arrived or
      // been set before for the position to mean much.
      FValue.Position = FValue.SampleAt(time->Value().value);
    } else {
      return;
    }
    // Copied so that the handler can run after the lock is let go and may read the value itself.
    position = FValue.Position;
  }
  if (FOnPosition) FOnPosition(this, position);
}

TPtr<TOWNotifyOperation> TOWInt64TimeRangedStatePin::ValueOperation() const {
  return MakePtr<TOWTimeRangedOperation>(Value());
}

// --- Value sinks --------------------------------------------------------

TOWBoolSinkPin::TOWBoolSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                               ValueHandler onValue)
    : TOWSinkPin(owner, std::move(ownerLock), nullptr) {
  SetHandler([this, onValue = std::move(onValue)](TOWBasicPin*, const TGUID&, unsigned flags,
                                                   TOWNotifyOperation& op) {
    auto* supplied = OWAs<TOWSuppliedBoolOperation>(op);
    // A sync request is ignored, because a sink has no value to answer with. Without a handler the
    // value is dropped, and the result 0 never asks to be served later.
    if (!(flags & OW_FLAG_SYNC) && supplied != nullptr && onValue) onValue(this, supplied->Value());
    return 0;
  });
}

TOWBoolSinkPin::~TOWBoolSinkPin() { BeginDestruction(); }

std::span<const TGUID> TOWBoolSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {Boolean};
  return types;
}

TOWStringSinkPin::TOWStringSinkPin(vcl::TComponent* owner, std::shared_ptr<TOWLock> ownerLock,
                                   ValueHandler onValue)
    : TOWSinkPin(owner, std::move(ownerLock), nullptr) {
  SetHandler([this, onValue = std::move(onValue)](TOWBasicPin*, const TGUID&, unsigned flags,
                                                   TOWNotifyOperation& op) {
    auto* supplied = OWAs<TOWSuppliedStringOperation>(op);
    // Follows the same rules as the boolean sink; an empty string is a value like any other and
    // reaches the handler.
    if (!(flags & OW_FLAG_SYNC) && supplied != nullptr && onValue) onValue(this, supplied->Value());
    return 0;
  });
}

TOWStringSinkPin::~TOWStringSinkPin() { BeginDestruction(); }

std::span<const TGUID> TOWStringSinkPin::AcceptedTypes() const {
  static const TGUID types[] = {String};
  return types;
}

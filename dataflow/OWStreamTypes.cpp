/*
 * Keeps two process-wide tables behind one mutex: stream types, with a display name and an
 * optional delivery function, and format converters keyed by their type pair. The first call that
 * needs the tables builds them with the built-in entries. Lookups scan in order and return copies,
 * so callers use a result after the mutex is released and later registrations don't alter it.
 */
#include "dataflow/OWStreamTypes.h"

#include <algorithm>
#include <mutex>

#include "dataflow/OWConverters.h"

namespace {

struct Registry;
// Takes the registry as a parameter because it runs inside the constructor: calling TheRegistry()
// there would re-enter the initialisation of its static.
void RegisterBuiltInTypes(Registry& r);

struct Registry {
  Registry() : converters(OWBuiltInConverters()) { RegisterBuiltInTypes(*this); }
  std::mutex mutex;
  std::vector<TOWStreamTypeEntry> types;
  std::vector<TOWConverterEntry> converters;
};

void RegisterBuiltInTypes(Registry& r) {
  using namespace streamtype;
  const std::pair<TGUID, const char*> names[] = {
      {Integer32, "32 bit Integer single"},
      {Integer64, "64 bit Integer single"},
      {Float, "Float single"},
      {Real, "Real single"},
      {RealComplex, "Real Complex single"},
      {Boolean, "Boolean single"},
      {Character, "Character single"},
      {String, "Sting"},
      {RangedInteger32, "Ranged 32 bit Integer single"},
      {RangedInteger64, "Ranged 64 bit Integer single"},
      {RangedReal, "Ranged Real single"},
      {DateTime, "Date/Time"},
      {BinaryArray, "SL binary array"},
      {RealArray, "SL real array"},
      {IntegerArray, "SL integer array"},
      {ComplexArray, "SL complex array"},
      {Universal, "SL Universal stream"},
      {Generic, "SL Generic stream"},
      {PairedBuffers, "SL Paired Buffers stream"},
      {StringStream, "SL String stream"},
      {Audio, "AL Audio stream"},
  };
  for (const auto& [id, name] : names) r.types.push_back({id, name, nullptr});
  // Buffer streams hand operations to the receiving pin unless the delivery
  // is a synchronisation between state pins.
  for (const TGUID& id : {BinaryArray, RealArray, IntegerArray, ComplexArray, StringStream,
                          Generic, PairedBuffers, Audio, UnnamedBufferStream}) {
    auto it = std::find_if(r.types.begin(), r.types.end(), [&](auto& e) { return e.id == id; });
    // UnnamedBufferStream is absent from the names above, so it is added here with an empty name;
    // the other eight only gain a delivery function.
    if (it == r.types.end()) {
      r.types.push_back({id, "", OWDeliverToStreamReceiver});
    } else {
      it->deliver = OWDeliverToStreamReceiver;
    }
  }
}

Registry& TheRegistry() {
  // Initialisation of a local static is thread-safe, so the constructor fills the tables without
  // taking the mutex.
  static Registry registry;
  return registry;
}

// The caller must hold r.mutex and use the reference before the next insertion, which may move the
// vector's entries.
TOWStreamTypeEntry& EntryFor(Registry& r, const TGUID& id) {
  auto it = std::find_if(r.types.begin(), r.types.end(), [&](auto& e) { return e.id == id; });
  if (it != r.types.end()) return *it;
  r.types.push_back({id, "", nullptr});
  return r.types.back();
}

}  // namespace

void OWRegisterStreamTypeName(const TGUID& id, const std::string& name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  EntryFor(r, id).name = name;
}

void OWRegisterDefaultDeliver(const TGUID& id, TOWDeliverFunction deliver) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  EntryFor(r, id).deliver = std::move(deliver);
}

std::string OWStreamTypeName(const TGUID& id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const auto& e : r.types) {
    // An entry with an empty name, such as one made by registering only a delivery, falls through
    // to the GUID text.
    if (e.id == id && !e.name.empty()) return e.name;
  }
  return id.ToString();
}

TOWDeliverFunction OWDefaultDeliver(const TGUID& id) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const auto& e : r.types) {
    // An empty function means either an unknown type or one without a default delivery.
    if (e.id == id) return e.deliver;
  }
  return nullptr;
}

void OWRegisterConverter(const TGUID& from, const TGUID& to, std::string className,
                         TOWConverterFactory create) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (auto& e : r.converters) {
    // The pair is directed: (Float, Real) and (Real, Float) are separate entries. A replaced
    // converter keeps its place in the order.
    if (e.from == from && e.to == to) {
      e.className = std::move(className);
      e.create = std::move(create);
      return;
    }
  }
  r.converters.push_back({from, to, std::move(className), std::move(create)});
}

std::vector<TOWConverterEntry> OWConverters() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.converters;
}

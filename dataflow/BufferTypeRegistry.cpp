/*
 * Maps stream type keys to element sizes and buffer factories in one shared, mutex-guarded list.
 * Lookups hand out copies, so a result stays valid while Register changes the list. CreateBuffer
 * builds on Find.
 */
#include "dataflow/BufferTypeRegistry.h"

#include <algorithm>
#include <stdexcept>

#include "dataflow/SLRealBuffer.h"

namespace {

// Gives each buffer class a plain function of the same signature, which the Create pointer can
// hold.
template <class Buffer>
ISLGenericBuffer CreateEmpty() {
  return MakePtr<Buffer>();
}

}  // namespace

bool TSLBufferTypeKey::HasId() const { return !Id.IsNull(); }

bool TSLBufferTypeKey::Matches(const TSLBufferTypeKey& other) const {
  // One null id is enough to fall back to names, so a key with an id still finds an entry
  // registered without one.
  if (HasId() && other.HasId()) return Id == other.Id;
  return Name == other.Name;
}

BufferTypeRegistry::BufferTypeRegistry() {
  FTypes = {
      {{{}, "SL binary array"}, 1, &CreateEmpty<TSLBlockBuffer>},
      {{{}, "SL Generic stream"}, 1, &CreateEmpty<TSLBlockBuffer>},
      {{{}, "SL real array"}, sizeof(double), &CreateEmpty<TSLRealBuffer>},
      {{{}, "SL integer array"}, sizeof(std::int32_t), &CreateEmpty<TSLIntegerBuffer>},
      {{{}, "SL complex array"}, sizeof(TSLComplex), &CreateEmpty<TSLComplexBuffer>},
  };
}

BufferTypeRegistry& BufferTypeRegistry::Instance() {
  static BufferTypeRegistry registry;
  return registry;
}

void BufferTypeRegistry::Register(const TSLBufferType& type) {
  // Checked before the lock and the search, so a refused type leaves the list unchanged.
  if (type.Create == nullptr || type.ElementSize == 0) {
    throw std::invalid_argument("The buffer type '" + type.Key.Name +
                                "' needs an element size and a factory");
  }
  std::lock_guard lock(FLock);
  // Compares names alone, not Matches, so an entry gains or changes its id in place.
  auto it = std::find_if(FTypes.begin(), FTypes.end(),
                         [&](const TSLBufferType& t) { return t.Key.Name == type.Key.Name; });
  if (it != FTypes.end()) {
    *it = type;
  } else {
    FTypes.push_back(type);
  }
}

std::optional<TSLBufferType> BufferTypeRegistry::Find(const TSLBufferTypeKey& key) const {
  std::lock_guard lock(FLock);
  for (const TSLBufferType& t : FTypes) {
    if (t.Key.Matches(key)) return t;
  }
  return std::nullopt;
}

std::optional<TSLBufferType> BufferTypeRegistry::Find(std::string_view name) const {
  return Find(TSLBufferTypeKey{{}, std::string(name)});
}

ISLGenericBuffer BufferTypeRegistry::CreateBuffer(const TSLBufferTypeKey& key) const {
  const auto type = Find(key);
  // Find has released the lock by now, so the factory runs outside it.
  return type ? type->Create() : nullptr;
}

std::vector<TSLBufferType> BufferTypeRegistry::Types() const {
  std::lock_guard lock(FLock);
  return FTypes;
}

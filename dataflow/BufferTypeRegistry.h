#pragma once

// Which buffer class carries the elements of each array stream type: the
// type's key, its element size, and a factory for an empty buffer of it.
// The registry starts with the five array types ("SL binary array" and "SL
// Generic stream": byte blocks; "SL real array": reals; "SL integer array":
// 32-bit integers; "SL complex array": complex values), keyed by name with
// a null id until the stream types register their ids.
//
// Register: main thread, at start. Find and CreateBuffer: any thread.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataflow/SLGenericBuffer.h"
#include "platform/guid.h"

// A stream type: a GUID-like id (all zero until known) and its name.
struct TSLBufferTypeKey {
  TGUID Id{};
  std::string Name;

  bool HasId() const;
  // Ids decide when both keys have one; names otherwise.
  bool Matches(const TSLBufferTypeKey& other) const;
};

struct TSLBufferType {
  TSLBufferTypeKey Key;
  std::size_t ElementSize = 0;
  ISLGenericBuffer (*Create)() = nullptr;  // an empty buffer of the type
};

class BufferTypeRegistry {
 public:
  static BufferTypeRegistry& Instance();

  // Adds type, or replaces the entry of the same name (so that the stream
  // types can add their ids later). A type without a factory or element
  // size throws std::invalid_argument.
  void Register(const TSLBufferType& type);
  std::optional<TSLBufferType> Find(const TSLBufferTypeKey& key) const;
  std::optional<TSLBufferType> Find(std::string_view name) const;
  // An empty buffer of that type; nullptr for an unknown type.
  ISLGenericBuffer CreateBuffer(const TSLBufferTypeKey& key) const;
  std::vector<TSLBufferType> Types() const;

 private:
  BufferTypeRegistry();

  mutable std::mutex FLock;
  std::vector<TSLBufferType> FTypes;
};

#pragma once

// Helpers shared by our own primitive routines.

#include <cstdint>
#include <cstring>
#include <limits>

#include "dataflow/IppTypes.h"

namespace ipp::own::detail {

template <typename T>
constexpr T SaturateTo(std::int64_t v) {
  constexpr std::int64_t lo = std::numeric_limits<T>::min();
  constexpr std::int64_t hi = std::numeric_limits<T>::max();
  return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// Image rows may start at any byte (a step of 3 bytes walks 24-bit frames),
// so elements are read and written through memcpy; compilers turn these into
// plain loads and stores.
template <typename T>
inline T LoadAt(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void StoreAt(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename T>
inline const T* OffsetBytes(const T* p, std::ptrdiff_t bytes) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(p) + bytes);
}

template <typename T>
inline T* OffsetBytes(T* p, std::ptrdiff_t bytes) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(p) + bytes);
}

inline bool BadRegion(IppiSize roi) { return roi.width <= 0 || roi.height <= 0; }

}  // namespace ipp::own::detail

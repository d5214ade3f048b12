/*
 * Puts the global operator new on top of malloc and aligned_alloc, so that each call adds one to a
 * shared counter and then runs the observer, if one is set. Deletes only free and are not counted.
 * The counter and the observer are atomics, since any thread may allocate.
 */
#include "tests/support/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gCalls{0};
std::atomic<counting_new::Observer> gObserver{nullptr};

// The observer runs inside operator new: if it allocates with new itself, it is entered again and
// must guard against endless recursion.
void Count() {
  gCalls.fetch_add(1, std::memory_order_relaxed);
  if (const auto observer = gObserver.load(std::memory_order_relaxed)) observer();
}

void* Allocate(std::size_t size) {
  Count();
  // malloc(0) may return null, which would pass for a failure.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  Count();
  const std::size_t a = static_cast<std::size_t>(align);
  // The size is rounded up to a multiple of the alignment: 20 bytes at 32 become 32.
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace counting_new {
long Calls() { return gCalls.load(std::memory_order_relaxed); }
void SetObserver(Observer observer) { gObserver.store(observer); }
}  // namespace counting_new

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept {
  return operator new(size, t);
}
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
// free takes memory from both allocators, so every delete form is alike.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#pragma once

// Reference-counted objects shared between threads (buffers, operations):
// one intrusive, atomic count, and one smart pointer type, TPtr. The last
// release destroys the object, on whichever thread it happens.

#include <atomic>
#include <cstddef>
#include <utility>

class TInterfacedObject {
 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  // Any thread.
  void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept {
    // acq_rel: the deleting thread must see every write made through other
    // references before they were released.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

 protected:
  virtual ~TInterfacedObject() = default;

 private:
  mutable std::atomic<int> refs_{0};
};

// Holds one reference to a TInterfacedObject (or any class with AddRef and
// Release).
template <typename T>
class TPtr {
 public:
  TPtr() noexcept = default;
  TPtr(std::nullptr_t) noexcept {}
  explicit TPtr(T* object) noexcept : p_(object) {
    if (p_ != nullptr) p_->AddRef();
  }
  TPtr(const TPtr& other) noexcept : TPtr(other.p_) {}
  TPtr(TPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <typename U>
  TPtr(const TPtr<U>& other) noexcept : TPtr(other.Get()) {}
  template <typename U>
  TPtr(TPtr<U>&& other) noexcept : p_(other.Detach()) {}
  ~TPtr() {
    if (p_ != nullptr) p_->Release();
  }
  TPtr& operator=(TPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void Reset() noexcept { TPtr().Swap(*this); }
  void Swap(TPtr& other) noexcept { std::swap(p_, other.p_); }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }

  friend bool operator==(const TPtr& a, const TPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const TPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

template <typename T, typename... Args>
TPtr<T> MakePtr(Args&&... args) {
  return TPtr<T>(new T(std::forward<Args>(args)...));
}

// A TPtr of another class in the same hierarchy, or empty when the object
// is not of that class.
template <typename T, typename U>
TPtr<T> DynamicPtrCast(const TPtr<U>& from) {
  return TPtr<T>(dynamic_cast<T*>(from.Get()));
}

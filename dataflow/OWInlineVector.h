#pragma once

// A vector that keeps its first N elements inside itself and goes to the
// heap only beyond them. A dispatch snapshots the links of its pin on every
// buffer; a pin has a few sinks, so the snapshot lives on the stack.

#include <cstddef>
#include <new>
#include <span>
#include <utility>
#include <vector>

template <typename T, std::size_t N>
class TOWInlineVector {
 public:
  TOWInlineVector() = default;
  TOWInlineVector(const TOWInlineVector&) = delete;
  TOWInlineVector& operator=(const TOWInlineVector&) = delete;
  ~TOWInlineVector() { clear(); }

  void push_back(T&& value) {
    if (!FSpilled && FCount < N) {
      new (Slot(FCount)) T(std::move(value));
      ++FCount;
      return;
    }
    if (!FSpilled) Spill();
    FHeap.push_back(std::move(value));
  }

  // Destroys the elements in order; the inline storage is used again.
  void clear() {
    for (std::size_t i = 0; i < FCount; ++i) Slot(i)->~T();
    FCount = 0;
    FHeap.clear();
    FSpilled = false;
  }

  T* data() { return FSpilled ? FHeap.data() : Slot(0); }
  std::size_t size() const { return FSpilled ? FHeap.size() : FCount; }
  bool empty() const { return size() == 0; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  T& operator[](std::size_t i) { return data()[i]; }
  operator std::span<T>() { return {data(), size()}; }

 private:
  T* Slot(std::size_t i) { return std::launder(reinterpret_cast<T*>(FStorage) + i); }

  void Spill() {
    FHeap.reserve(2 * N);
    for (std::size_t i = 0; i < FCount; ++i) {
      FHeap.push_back(std::move(*Slot(i)));
      Slot(i)->~T();
    }
    FCount = 0;
    FSpilled = true;
  }

  alignas(T) unsigned char FStorage[N * sizeof(T)];
  std::size_t FCount = 0;  // elements in FStorage
  std::vector<T> FHeap;    // all elements once spilled
  bool FSpilled = false;
};

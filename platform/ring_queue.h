#pragma once

// A first-in, first-out queue that keeps its memory: a ring over a vector
// that only grows (doubling) when it is full. A std::deque frees and
// allocates a node every few elements as a queue moves through it; the
// queues of buffers on their way to and from the sound device carry every
// buffer, so they must not touch the heap once they have reached their size.

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

template <typename T>
class TRingQueue {
 public:
  template <typename Q, typename V>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = V*;
    using reference = V&;
    Iter() = default;
    Iter(Q* queue, std::size_t index) : FQueue(queue), FIndex(index) {}
    V& operator*() const { return FQueue->At(FIndex); }
    V* operator->() const { return &FQueue->At(FIndex); }
    Iter& operator++() {
      ++FIndex;
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      ++FIndex;
      return before;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.FIndex == b.FIndex; }

   private:
    Q* FQueue = nullptr;
    std::size_t FIndex = 0;  // from the front
  };
  using iterator = Iter<TRingQueue, T>;
  using const_iterator = Iter<const TRingQueue, const T>;

  bool empty() const { return FCount == 0; }
  std::size_t size() const { return FCount; }
  T& front() { return At(0); }
  T& back() { return At(FCount - 1); }
  const T& front() const { return At(0); }
  const T& back() const { return At(FCount - 1); }

  void push_back(T value) {
    if (FCount == FSlots.size()) Grow();
    FSlots[(FHead + FCount) % FSlots.size()] = std::move(value);
    ++FCount;
  }
  void push_front(T value) {
    if (FCount == FSlots.size()) Grow();
    FHead = (FHead + FSlots.size() - 1) % FSlots.size();
    FSlots[FHead] = std::move(value);
    ++FCount;
  }
  void pop_front() {
    FSlots[FHead] = T();
    FHead = (FHead + 1) % FSlots.size();
    --FCount;
  }
  // Empties the queue; the memory stays for the next elements.
  void clear() {
    while (!empty()) pop_front();
    FHead = 0;
  }
  void swap(TRingQueue& other) noexcept {
    FSlots.swap(other.FSlots);
    std::swap(FHead, other.FHead);
    std::swap(FCount, other.FCount);
  }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, FCount}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, FCount}; }

  T& At(std::size_t i) { return FSlots[(FHead + i) % FSlots.size()]; }
  const T& At(std::size_t i) const { return FSlots[(FHead + i) % FSlots.size()]; }

 private:
  void Grow() {
    std::vector<T> larger(FSlots.empty() ? 16 : 2 * FSlots.size());
    for (std::size_t i = 0; i < FCount; ++i) larger[i] = std::move(At(i));
    FSlots.swap(larger);
    FHead = 0;
  }

  std::vector<T> FSlots;
  std::size_t FHead = 0;
  std::size_t FCount = 0;
};

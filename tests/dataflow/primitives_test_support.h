#pragma once

// Helpers shared by the primitive tests: byte buffers that hold an image with
// arbitrary byte steps and misalignment between guard bytes, so a test can
// check that a routine touched exactly its region and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace primitives_test {

inline constexpr std::uint8_t kFill = 0xA5;

// An image of T elements inside a byte buffer. Rows start `step` bytes apart
// (any value, including odd, zero or negative steps and steps shorter than a
// row); the first element sits `misalign` bytes past a 16-byte boundary.
// Elements are read and written with memcpy, so misaligned images are fine.
template <class T>
class ByteImage {
 public:
  ByteImage(int width, int height, int step, int misalign = 0, std::uint8_t fill = kFill)
      : width_(width), height_(height), step_(step), fill_(fill) {
    long lo = 0;
    long hi = 0;
    for (int r = 0; r < std::max(height, 1); ++r) {
      const long start = static_cast<long>(r) * step;
      lo = std::min(lo, start);
      hi = std::max(hi, start + static_cast<long>(std::max(width, 0) * sizeof(T)));
    }
    origin_ = ((kGuard - lo + 15) / 16) * 16 + misalign;
    bytes_.assign(static_cast<std::size_t>(origin_ + hi + kGuard), fill);
  }

  T* data() { return reinterpret_cast<T*>(bytes_.data() + origin_); }
  const T* cdata() const { return reinterpret_cast<const T*>(bytes_.data() + origin_); }
  int step() const { return step_; }
  int width() const { return width_; }
  int height() const { return height_; }

  T Get(int r, int c) const {
    T v;
    std::memcpy(&v, bytes_.data() + Offset(r, c), sizeof v);
    return v;
  }
  void Set(int r, int c, T v) { std::memcpy(bytes_.data() + Offset(r, c), &v, sizeof v); }

  // Fills the region row by row with gen(r, c); with overlapping rows the
  // later rows win, so read values back with Get.
  template <class Gen>
  void FillRegion(Gen gen) {
    for (int r = 0; r < height_; ++r)
      for (int c = 0; c < width_; ++c) Set(r, c, gen(r, c));
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // Success when every byte outside the region still holds the fill value.
  ::testing::AssertionResult OutsideRegionUntouched() const {
    std::vector<bool> inside(bytes_.size(), false);
    for (int r = 0; r < height_; ++r)
      for (int c = 0; c < width_; ++c)
        for (std::size_t b = 0; b < sizeof(T); ++b) inside[Offset(r, c) + b] = true;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      if (!inside[i] && bytes_[i] != fill_) {
        return ::testing::AssertionFailure()
               << "byte " << (static_cast<long>(i) - origin_) << " relative to the first element "
               << "changed to " << int{bytes_[i]};
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static constexpr long kGuard = 32;

  std::size_t Offset(int r, int c) const {
    return static_cast<std::size_t>(origin_ + static_cast<long>(r) * step_ +
                                    static_cast<long>(c) * static_cast<long>(sizeof(T)));
  }

  int width_;
  int height_;
  int step_;
  std::uint8_t fill_;
  long origin_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// Returns `n` copies of `value` with guard elements on both sides of the part
// a routine may touch; Body() points at the first of the n elements.
template <class T>
class Guarded {
 public:
  Guarded(int n, T sentinel) : sentinel_(sentinel), v_(static_cast<std::size_t>(n) + 2 * kPad, sentinel) {}
  T* Body() { return v_.data() + kPad; }
  T& operator[](int i) { return v_[kPad + i]; }
  ::testing::AssertionResult GuardsIntact() const {
    for (std::size_t i = 0; i < kPad; ++i) {
      if (std::memcmp(&v_[i], &sentinel_, sizeof(T)) != 0 ||
          std::memcmp(&v_[v_.size() - 1 - i], &sentinel_, sizeof(T)) != 0)
        return ::testing::AssertionFailure() << "a guard element next to the block changed";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static constexpr std::size_t kPad = 8;
  T sentinel_;
  std::vector<T> v_;
};

}  // namespace primitives_test

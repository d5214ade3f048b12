// Our own copy, move, set and zero routines, in signal and image form.

#include <algorithm>
#include <cstring>

#include "dataflow/IppOwn_p.h"
#include "dataflow/IppPrimitives.h"

namespace ipp::own {

namespace {

// Serves the signal Set and Zero routines. The length counts elements, not bytes, and a length of
// zero is an error rather than an empty success.
template <typename T>
IppStatus Fill(T val, T* dst, int len) {
  if (dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::fill_n(dst, len, val);
  return ippStsNoErr;
}

// Copies row by row with steps in bytes, so padding between destination rows stays untouched.
// Source and destination rows must not overlap, as memcpy does not allow it.
template <typename T>
IppStatus CopyRegion(const T* src, int srcStep, T* dst, int dstStep, IppiSize roi) {
  using namespace detail;
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (BadRegion(roi)) return ippStsSizeErr;
  const std::size_t rowBytes = std::size_t(roi.width) * sizeof(T);
  // For one channel of 16-bit stereo, width 1 and step 4 copy two bytes out of every four.
  if (roi.width == 1) {
    // A strided column, such as one channel of an interleaved buffer.
    for (int y = 0; y < roi.height; ++y) {
      // The size is a compile-time constant here, which lets the compiler replace the call with a
      // single load and store. Widening y first keeps the offset out of int range trouble: row
      // 50000 at step 50000 lies 2500000000 bytes in.
      std::memcpy(OffsetBytes(dst, std::ptrdiff_t(y) * dstStep),
                  OffsetBytes(src, std::ptrdiff_t(y) * srcStep), sizeof(T));
    }
    return ippStsNoErr;
  }
  for (int y = 0; y < roi.height; ++y) {
    std::memcpy(OffsetBytes(dst, std::ptrdiff_t(y) * dstStep),
                OffsetBytes(src, std::ptrdiff_t(y) * srcStep), rowBytes);
  }
  return ippStsNoErr;
}

// Writes the value to each element of the region and leaves the bytes between rows alone.
template <typename T>
IppStatus SetRegion(T value, T* dst, int dstStep, IppiSize roi) {
  using namespace detail;
  if (dst == nullptr) return ippStsNullPtrErr;
  if (BadRegion(roi)) return ippStsSizeErr;
  if (dstStep <= 0) return ippStsStepErr;
  for (int y = 0; y < roi.height; ++y) {
    // The step counts bytes, so the row address is worked out on a char pointer; on a T pointer it
    // would be scaled by the element size again.
    char* row = reinterpret_cast<char*>(dst) + std::ptrdiff_t(y) * dstStep;
    for (int x = 0; x < roi.width; ++x) StoreAt(row + std::size_t(x) * sizeof(T), value);
  }
  return ippStsNoErr;
}

}  // namespace

// The type is spelled out because a literal 0 is an int and would clash with the type deduced from
// dst.
IppStatus ippsZero_8u(Ipp8u* dst, int len) { return Fill<Ipp8u>(0, dst, len); }
IppStatus ippsZero_16s(Ipp16s* dst, int len) { return Fill<Ipp16s>(0, dst, len); }
IppStatus ippsZero_32s(Ipp32s* dst, int len) { return Fill<Ipp32s>(0, dst, len); }
IppStatus ippsSet_8u(Ipp8u val, Ipp8u* dst, int len) { return Fill(val, dst, len); }
IppStatus ippsSet_16s(Ipp16s val, Ipp16s* dst, int len) { return Fill(val, dst, len); }
IppStatus ippsSet_32s(Ipp32s val, Ipp32s* dst, int len) { return Fill(val, dst, len); }

// The two runs must not overlap; ippsMove_64f is the one for shifting data within a buffer.
IppStatus ippsCopy_64f(const Ipp64f* src, Ipp64f* dst, int len) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::memcpy(dst, src, std::size_t(len) * sizeof(Ipp64f));
  return ippStsNoErr;
}

IppStatus ippsMove_64f(const Ipp64f* src, Ipp64f* dst, int len) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  // memmove copes with overlap: moving {1, 2, 3} up by one element within its buffer leaves {1, 1,
  // 2, 3}.
  std::memmove(dst, src, std::size_t(len) * sizeof(Ipp64f));
  return ippStsNoErr;
}

// Splits off the real parts: {3, 4}, {5, 6} gives 3, 5. The length counts complex values, so dst
// needs that many doubles.
IppStatus ippsReal_64fc(const Ipp64fc* src, Ipp64f* dst, int len) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) dst[i] = src[i].re;
  return ippStsNoErr;
}

// The counterpart of ippsReal_64fc: the same input gives 4, 6.
IppStatus ippsImag_64fc(const Ipp64fc* src, Ipp64f* dst, int len) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) dst[i] = src[i].im;
  return ippStsNoErr;
}

IppStatus ippiCopy_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi) {
  return CopyRegion(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep,
                           IppiSize roi) {
  return CopyRegion(src, srcStep, dst, dstStep, roi);
}
IppStatus ippiCopy_32s_C1R(const Ipp32s* src, int srcStep, Ipp32s* dst, int dstStep,
                           IppiSize roi) {
  return CopyRegion(src, srcStep, dst, dstStep, roi);
}

// Unlike the signal Set routines, these take a region and reject a step of zero or less.
IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi) {
  return SetRegion(value, dst, dstStep, roi);
}
IppStatus ippiSet_16s_C1R(Ipp16s value, Ipp16s* dst, int dstStep, IppiSize roi) {
  return SetRegion(value, dst, dstStep, roi);
}
IppStatus ippiSet_32s_C1R(Ipp32s value, Ipp32s* dst, int dstStep, IppiSize roi) {
  return SetRegion(value, dst, dstStep, roi);
}

}  // namespace ipp::own

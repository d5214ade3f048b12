// Our own conversions between audio sample widths: unsigned 8-bit (offset
// binary) to and from signed 16- and 32-bit, one channel of an image region.

#include <cstdint>

#include "dataflow/IppOwnKernels_p.h"
#include "dataflow/IppOwn_p.h"
#include "dataflow/IppPrimitives.h"

namespace ipp::own {

namespace {

using detail::LoadAt;
using detail::StoreAt;

// Rows narrower than this (a strided channel column, one element a row) walk
// element by element: a kernel call a row would cost more than it saves.
constexpr std::int64_t kMinKernelRow = 16;

// The element rules; the plain kernels and narrow regions use them.
Ipp16s U8ToS16(Ipp8u v) { return static_cast<Ipp16s>(std::int32_t{v} * 257 - 32768); }
Ipp32s U8ToS32(Ipp8u v) { return static_cast<Ipp32s>(std::int64_t{v} * 16843009 - 2147483648LL); }

// The fast path folds the top byte back in before shifting so that the full
// scale maps onto 0..255 without a division: -32768 -> 0, 0 -> 128,
// 32767 -> 255. The accurate path rounds (v + 32768) * 255 / 65535.
Ipp8u S16ToU8Fast(Ipp16s v) {
  const std::int32_t w = v;
  return static_cast<Ipp8u>(((w - (w >> 8)) >> 8) + 128);
}
Ipp8u S16ToU8Accurate(Ipp16s v) {
  const std::int32_t u = std::int32_t{v} + 32768;
  return static_cast<Ipp8u>((u * 255 + 32767) / 65535);
}
Ipp8u S32ToU8Fast(Ipp32s v) { return static_cast<Ipp8u>(((v - (v >> 8)) >> 24) + 128); }
Ipp8u S32ToU8Accurate(Ipp32s v) {
  constexpr std::uint64_t kFull = 0xFFFFFFFFu;
  const std::uint64_t u = static_cast<std::uint64_t>(std::int64_t{v} + 2147483648LL);
  return static_cast<Ipp8u>((u * 255 + kFull / 2) / kFull);
}

template <typename S, typename D, D (*Map)(S)>
void PlainRow(const S* src, D* dst, std::ptrdiff_t n) {
  const char* s = reinterpret_cast<const char*>(src);
  char* d = reinterpret_cast<char*>(dst);
  for (std::ptrdiff_t x = 0; x < n; ++x)
    StoreAt<D>(d + x * std::ptrdiff_t(sizeof(D)),
               Map(LoadAt<S>(s + x * std::ptrdiff_t(sizeof(S)))));
}

template <typename S, typename D, D (*Map)(S)>
IppStatus ScaleRegion(const S* src, int srcStep, D* dst, int dstStep, IppiSize roi,
                      kernels::ConvertFn<S, D> kernel) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (detail::BadRegion(roi)) return ippStsSizeErr;
  if (srcStep <= 0 || dstStep <= 0) return ippStsStepErr;

  std::int64_t width = roi.width;
  std::int64_t height = roi.height;
  // Rows that follow each other without gaps on both sides are one long row.
  if (srcStep == width * std::int64_t(sizeof(S)) && dstStep == width * std::int64_t(sizeof(D))) {
    width *= height;
    height = 1;
  }
  const kernels::ConvertFn<S, D> row = width >= kMinKernelRow ? kernel : PlainRow<S, D, Map>;
  for (std::int64_t y = 0; y < height; ++y)
    row(detail::OffsetBytes(src, y * srcStep), detail::OffsetBytes(dst, y * dstStep), width);
  return ippStsNoErr;
}

}  // namespace

namespace kernels::plain {

void U8ToS16(const Ipp8u* src, Ipp16s* dst, std::ptrdiff_t n) {
  PlainRow<Ipp8u, Ipp16s, own::U8ToS16>(src, dst, n);
}
void U8ToS32(const Ipp8u* src, Ipp32s* dst, std::ptrdiff_t n) {
  PlainRow<Ipp8u, Ipp32s, own::U8ToS32>(src, dst, n);
}
void S16ToU8Fast(const Ipp16s* src, Ipp8u* dst, std::ptrdiff_t n) {
  PlainRow<Ipp16s, Ipp8u, own::S16ToU8Fast>(src, dst, n);
}
void S16ToU8Accurate(const Ipp16s* src, Ipp8u* dst, std::ptrdiff_t n) {
  PlainRow<Ipp16s, Ipp8u, own::S16ToU8Accurate>(src, dst, n);
}
void S32ToU8Fast(const Ipp32s* src, Ipp8u* dst, std::ptrdiff_t n) {
  PlainRow<Ipp32s, Ipp8u, own::S32ToU8Fast>(src, dst, n);
}
void S32ToU8Accurate(const Ipp32s* src, Ipp8u* dst, std::ptrdiff_t n) {
  PlainRow<Ipp32s, Ipp8u, own::S32ToU8Accurate>(src, dst, n);
}

}  // namespace kernels::plain

IppStatus ippiScale_8u16s_C1R(const Ipp8u* src, int srcStep, Ipp16s* dst, int dstStep,
                              IppiSize roi) {
  return ScaleRegion<Ipp8u, Ipp16s, U8ToS16>(src, srcStep, dst, dstStep, roi,
                                             kernels::Chosen().u8ToS16);
}

IppStatus ippiScale_8u32s_C1R(const Ipp8u* src, int srcStep, Ipp32s* dst, int dstStep,
                              IppiSize roi) {
  return ScaleRegion<Ipp8u, Ipp32s, U8ToS32>(src, srcStep, dst, dstStep, roi,
                                             kernels::Chosen().u8ToS32);
}

IppStatus ippiScale_16s8u_C1R(const Ipp16s* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                              IppHintAlgorithm hint) {
  if (hint == ippAlgHintAccurate) {
    return ScaleRegion<Ipp16s, Ipp8u, S16ToU8Accurate>(src, srcStep, dst, dstStep, roi,
                                                       kernels::Chosen().s16ToU8Accurate);
  }
  return ScaleRegion<Ipp16s, Ipp8u, S16ToU8Fast>(src, srcStep, dst, dstStep, roi,
                                                 kernels::Chosen().s16ToU8Fast);
}

IppStatus ippiScale_32s8u_C1R(const Ipp32s* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi,
                              IppHintAlgorithm hint) {
  if (hint == ippAlgHintAccurate) {
    return ScaleRegion<Ipp32s, Ipp8u, S32ToU8Accurate>(src, srcStep, dst, dstStep, roi,
                                                       kernels::Chosen().s32ToU8Accurate);
  }
  return ScaleRegion<Ipp32s, Ipp8u, S32ToU8Fast>(src, srcStep, dst, dstStep, roi,
                                                 kernels::Chosen().s32ToU8Fast);
}

}  // namespace ipp::own

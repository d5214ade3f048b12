// Our own conversions between audio sample widths: unsigned 8-bit (offset
// binary) to and from signed 16- and 32-bit, one channel of an image region.

#include <cstdint>

#include "dataflow/IppOwn_p.h"
#include "dataflow/IppPrimitives.h"

namespace ipp::own {

namespace {

using detail::LoadAt;
using detail::StoreAt;

template <typename S, typename D, typename Map>
IppStatus ScaleRegion(const S* src, int srcStep, D* dst, int dstStep, IppiSize roi, Map map) {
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
  for (std::int64_t y = 0; y < height; ++y) {
    const char* s = reinterpret_cast<const char*>(src) + y * srcStep;
    char* d = reinterpret_cast<char*>(dst) + y * dstStep;
    for (std::int64_t x = 0; x < width; ++x) {
      StoreAt<D>(d + x * std::int64_t(sizeof(D)), map(LoadAt<S>(s + x * std::int64_t(sizeof(S)))));
    }
  }
  return ippStsNoErr;
}

}  // namespace

IppStatus ippiScale_8u16s_C1R(const Ipp8u* src, int srcStep, Ipp16s* dst, int dstStep,
                              IppiSize roi) {
  return ScaleRegion(src, srcStep, dst, dstStep, roi,
                     [](Ipp8u v) { return static_cast<Ipp16s>(std::int32_t{v} * 257 - 32768); });
}

IppStatus ippiScale_8u32s_C1R(const Ipp8u* src, int srcStep, Ipp32s* dst, int dstStep,
                              IppiSize roi) {
  return ScaleRegion(src, srcStep, dst, dstStep, roi, [](Ipp8u v) {
    return static_cast<Ipp32s>(std::int64_t{v} * 16843009 - 2147483648LL);
  });
}

// The fast path folds the top byte back in before shifting so that the full
// scale maps onto 0..255 without a division: -32768 -> 0, 0 -> 128,
// 32767 -> 255. The accurate path rounds (v + 32768) * 255 / 65535.
IppStatus ippiScale_16s8u_C1R(const Ipp16s* src, int srcStep, Ipp8u* dst, int dstStep,
                              IppiSize roi, IppHintAlgorithm hint) {
  if (hint == ippAlgHintAccurate) {
    return ScaleRegion(src, srcStep, dst, dstStep, roi, [](Ipp16s v) {
      const std::int32_t u = std::int32_t{v} + 32768;
      return static_cast<Ipp8u>((u * 255 + 32767) / 65535);
    });
  }
  return ScaleRegion(src, srcStep, dst, dstStep, roi, [](Ipp16s v) {
    const std::int32_t w = v;
    return static_cast<Ipp8u>(((w - (w >> 8)) >> 8) + 128);
  });
}

IppStatus ippiScale_32s8u_C1R(const Ipp32s* src, int srcStep, Ipp8u* dst, int dstStep,
                              IppiSize roi, IppHintAlgorithm hint) {
  if (hint == ippAlgHintAccurate) {
    return ScaleRegion(src, srcStep, dst, dstStep, roi, [](Ipp32s v) {
      constexpr std::uint64_t kFull = 0xFFFFFFFFu;
      const std::uint64_t u = static_cast<std::uint64_t>(std::int64_t{v} + 2147483648LL);
      return static_cast<Ipp8u>((u * 255 + kFull / 2) / kFull);
    });
  }
  return ScaleRegion(src, srcStep, dst, dstStep, roi, [](Ipp32s v) {
    return static_cast<Ipp8u>(((v - (v >> 8)) >> 24) + 128);
  });
}

}  // namespace ipp::own

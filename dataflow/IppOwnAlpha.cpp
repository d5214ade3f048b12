// Our own alpha composition of 8-bit images with four bytes a pixel (three
// colour bytes, then alpha).

#include <algorithm>
#include <array>
#include <utility>

#include "dataflow/IppPrimitives.h"

namespace ipp::own {

namespace {

// x / 255 rounded, for x in 0..255*255.
inline int Div255(int x) { return (x + (x >> 8) + 1) >> 8; }

inline Ipp8u ClampByte(int x) { return static_cast<Ipp8u>(std::min(x, 255)); }

// One colour or alpha channel. a and b are the values of the two images
// already multiplied by their alphas; alphaA and alphaB the alphas.
template <int op>
inline int Compose(int a, int b, int alphaA, int alphaB) {
  switch (op) {
    case ippAlphaOver: return a + Div255((255 - alphaA) * b);
    case ippAlphaIn: return Div255(a * alphaB);
    case ippAlphaOut: return Div255(a * (255 - alphaB));
    case ippAlphaATop: return Div255(a * alphaB) + Div255((255 - alphaA) * b);
    case ippAlphaXor: return Div255(a * (255 - alphaB)) + Div255((255 - alphaA) * b);
    default: return a + b;  // plus
  }
}

// The operator and the colour form are template arguments so that the
// per-pixel loop has no branches on them.
template <int op, bool premultiplied>
void ComposeRegion(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step, Ipp8u* dst,
                   int dstStep, IppiSize roi) {
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* p = src1 + std::ptrdiff_t(y) * src1Step;
    const Ipp8u* q = src2 + std::ptrdiff_t(y) * src2Step;
    Ipp8u* d = dst + std::ptrdiff_t(y) * dstStep;
    for (int x = 0; x < roi.width; ++x, p += 4, q += 4, d += 4) {
      // Read the whole pixel first: src2 and dst are usually the same image.
      const int alphaA = p[3];
      const int alphaB = q[3];
      int colour[3];
      for (int c = 0; c < 3; ++c) {
        const int a = premultiplied ? p[c] : Div255(p[c] * alphaA);
        const int b = premultiplied ? q[c] : Div255(q[c] * alphaB);
        colour[c] = Compose<op>(a, b, alphaA, alphaB);
      }
      for (int c = 0; c < 3; ++c) d[c] = ClampByte(colour[c]);
      d[3] = ClampByte(Compose<op>(alphaA, alphaB, alphaA, alphaB));
    }
  }
}

using RegionComposer = void (*)(const Ipp8u*, int, const Ipp8u*, int, Ipp8u*, int, IppiSize);

template <int... ops>
constexpr std::array<RegionComposer, 2 * sizeof...(ops)> MakeComposers(
    std::integer_sequence<int, ops...>) {
  return {&ComposeRegion<ops, false>..., &ComposeRegion<ops, true>...};
}

// Indexed by the alpha type: six straight operators, then the same six on
// premultiplied colours.
constexpr auto kComposers = MakeComposers(std::make_integer_sequence<int, 6>{});

}  // namespace

IppStatus ippiAlphaComp_8u_AC4R(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step,
                                Ipp8u* dst, int dstStep, IppiSize roi, IppiAlphaType alphaType) {
  if (src1 == nullptr || src2 == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1) return ippStsSizeErr;
  if (alphaType < ippAlphaOver || alphaType > ippAlphaPlusPremul) return ippStsAlphaTypeErr;
  kComposers[static_cast<std::size_t>(alphaType)](src1, src1Step, src2, src2Step, dst, dstStep, roi);
  return ippStsNoErr;
}

}  // namespace ipp::own

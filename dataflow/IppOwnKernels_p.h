#pragma once

// The inner loops of the 16-bit arithmetic and sample-width routines, in
// several variants: SSE2, AVX2 where the processor has it, and the plain
// loop that defines the results. Every variant gives the same output as the
// plain one for any length, any alignment and any scale factor; the routines
// call the best variant this processor runs, chosen once at start.
//
// A kernel works on one contiguous run of n elements. Pointers may be
// misaligned, even to odd bytes (image rows start wherever their step puts
// them).

#include <cstddef>

#include "dataflow/IppTypes.h"

namespace ipp::own::kernels {

// srcDst[i] := sat16(srcDst[i] + src[i]).
using AddSat16Fn = void (*)(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n);
// srcDst[i] := srcDst[i] op src[i], times 2^-sf, rounded half to even, saturated.
using Scaled16Fn = void (*)(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf);
// srcDst[i] := srcDst[i] op value, times 2^-sf, rounded half to even, saturated.
using ScaledC16Fn = void (*)(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf);
template <typename S, typename D>
using ConvertFn = void (*)(const S* src, D* dst, std::ptrdiff_t n);

// One variant of every kernel. A null entry means the variant has nothing
// better than the next one for that kernel.
struct KernelSet {
  AddSat16Fn addSat16;
  Scaled16Fn add16;
  Scaled16Fn sub16;
  Scaled16Fn mul16;
  ScaledC16Fn addC16;
  ScaledC16Fn subC16;
  ScaledC16Fn mulC16;
  ConvertFn<Ipp8u, Ipp16s> u8ToS16;
  ConvertFn<Ipp8u, Ipp32s> u8ToS32;
  ConvertFn<Ipp16s, Ipp8u> s16ToU8Fast;
  ConvertFn<Ipp16s, Ipp8u> s16ToU8Accurate;
  ConvertFn<Ipp32s, Ipp8u> s32ToU8Fast;
  ConvertFn<Ipp32s, Ipp8u> s32ToU8Accurate;
};

struct Variant {
  const char* name;
  bool (*runsHere)();
  const KernelSet* kernels;
};

// Best first; the plain loops last, complete and runnable everywhere.
const Variant* Variants();
int VariantCount();

// Each kernel taken from the first variant that runs here and has it.
const KernelSet& Chosen();

// The plain loops: the reference, and the SIMD kernels' tails and their
// answer for scale factors outside the range they handle. They are defined
// beside the routines they serve and are never inline, so that no copy of
// them compiled for AVX2 can stand in for the one the other variants call.
namespace plain {
void AddSat16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n);
void Add16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf);
void Sub16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf);
void Mul16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf);
void AddC16(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf);
void SubC16(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf);
void MulC16(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf);
void U8ToS16(const Ipp8u* src, Ipp16s* dst, std::ptrdiff_t n);
void U8ToS32(const Ipp8u* src, Ipp32s* dst, std::ptrdiff_t n);
void S16ToU8Fast(const Ipp16s* src, Ipp8u* dst, std::ptrdiff_t n);
void S16ToU8Accurate(const Ipp16s* src, Ipp8u* dst, std::ptrdiff_t n);
void S32ToU8Fast(const Ipp32s* src, Ipp8u* dst, std::ptrdiff_t n);
void S32ToU8Accurate(const Ipp32s* src, Ipp8u* dst, std::ptrdiff_t n);
}  // namespace plain

extern const KernelSet kPlain;
#if defined(__x86_64__)
extern const KernelSet kSse2;
extern const KernelSet kAvx2;
#endif

}  // namespace ipp::own::kernels

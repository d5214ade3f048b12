#pragma once

// The vector and image primitives through which all block work on samples
// goes: waveform synthesis, saturating integer arithmetic, sample-width
// conversion, strided copies, real-valued scaling and alpha composition.
//
// Each primitive has one entry: a function pointer named after the routine
// (ipp::ippsTone_Direct_16s). At start BindPrimitives() points every entry at
// the optional optimised library's routine when that library is installed and
// exports it, and at our own routine (ipp::own::...) otherwise. Callers
// always call through the entry and never ask which routine is bound; our
// routines define the results the rest of the program relies on.
//
// The routines keep no state between calls and never allocate, so they may
// run on several threads at once on different data. The entries are written
// only by BindPrimitives()/ReleasePrimitives() on the main thread, before any
// other thread exists and after all have ended.

#include "dataflow/IppTypes.h"

namespace ipp {

namespace own {

// --- Signal generation --------------------------------------------------

// dst[n] = trunc(magn * cos(phase + 2*pi*rFreq*n)); advances *phase by len
// samples, wrapped into [0, 2pi). hint is ignored.
IppStatus ippsTone_Direct_16s(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f* phase,
                              IppHintAlgorithm hint);
// Triangle of magnitude magn; asym in [-pi, pi) moves the peak (near -pi a
// rising sawtooth, near +pi a falling one). Advances *phase like the tone.
IppStatus ippsTriangle_Direct_16s(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f asym,
                                  Ipp32f* phase);
// dst[i] = offset + i*slope, rounded half away from zero and saturated.
IppStatus ippsVectorRamp_16s(Ipp16s* dst, int len, Ipp32f offset, Ipp32f slope);
// srcDst[i] = sat16(src[i] + srcDst[i]).
IppStatus ippsAdd_16s_I(const Ipp16s* src, Ipp16s* srcDst, int len);
// Values below levelLT become valueLT, values above levelGT become valueGT.
IppStatus ippsThreshold_LTValGTVal_16s_I(Ipp16s* srcDst, int len, Ipp16s levelLT, Ipp16s valueLT,
                                         Ipp16s levelGT, Ipp16s valueGT);

// --- Copy, move, set and zero -------------------------------------------

IppStatus ippsZero_8u(Ipp8u* dst, int len);
IppStatus ippsZero_16s(Ipp16s* dst, int len);
IppStatus ippsZero_32s(Ipp32s* dst, int len);
IppStatus ippsSet_8u(Ipp8u val, Ipp8u* dst, int len);
IppStatus ippsSet_16s(Ipp16s val, Ipp16s* dst, int len);
IppStatus ippsSet_32s(Ipp32s val, Ipp32s* dst, int len);
// No overlap assumed.
IppStatus ippsCopy_64f(const Ipp64f* src, Ipp64f* dst, int len);
// Correct for overlapping arrays.
IppStatus ippsMove_64f(const Ipp64f* src, Ipp64f* dst, int len);
IppStatus ippsReal_64fc(const Ipp64fc* src, Ipp64f* dst, int len);
IppStatus ippsImag_64fc(const Ipp64fc* src, Ipp64f* dst, int len);

// Image forms: steps are byte distances between the starts of rows, so a
// region one element wide walks a strided column (one channel of an
// interleaved audio buffer). Elements need not be aligned.
IppStatus ippiCopy_8u_C1R(const Ipp8u* src, int srcStep, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_16s_C1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi);
IppStatus ippiCopy_32s_C1R(const Ipp32s* src, int srcStep, Ipp32s* dst, int dstStep, IppiSize roi);
IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* dst, int dstStep, IppiSize roi);
IppStatus ippiSet_16s_C1R(Ipp16s value, Ipp16s* dst, int dstStep, IppiSize roi);
IppStatus ippiSet_32s_C1R(Ipp32s value, Ipp32s* dst, int dstStep, IppiSize roi);

// --- Scaled integer arithmetic ------------------------------------------
// The exact result r of the operation is multiplied by 2^-scaleFactor,
// rounded half to even and saturated to the destination's range. Element-
// wise division by 0 writes 0 for a 0 dividend, else the range's end on the
// dividend's side, and returns ippStsDivByZero; division by a constant 0
// returns ippStsDivByZeroErr and writes nothing.

IppStatus ippsAddC_8u_ISfs(Ipp8u val, Ipp8u* srcDst, int len, int scaleFactor);
IppStatus ippsAddC_16s_ISfs(Ipp16s val, Ipp16s* srcDst, int len, int scaleFactor);
IppStatus ippsAddC_32s_ISfs(Ipp32s val, Ipp32s* srcDst, int len, int scaleFactor);
IppStatus ippsSubC_8u_ISfs(Ipp8u val, Ipp8u* srcDst, int len, int scaleFactor);
IppStatus ippsSubC_16s_ISfs(Ipp16s val, Ipp16s* srcDst, int len, int scaleFactor);
IppStatus ippsSubC_32s_ISfs(Ipp32s val, Ipp32s* srcDst, int len, int scaleFactor);
IppStatus ippsMulC_8u_ISfs(Ipp8u val, Ipp8u* srcDst, int len, int scaleFactor);
IppStatus ippsMulC_16s_ISfs(Ipp16s val, Ipp16s* srcDst, int len, int scaleFactor);
IppStatus ippsMulC_32s_ISfs(Ipp32s val, Ipp32s* srcDst, int len, int scaleFactor);
IppStatus ippsDivC_16s_ISfs(Ipp16s val, Ipp16s* srcDst, int len, int scaleFactor);

// srcDst := srcDst op src, element by element over the region.
IppStatus ippiAdd_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                              IppiSize roi, int scaleFactor);
IppStatus ippiSub_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                              IppiSize roi, int scaleFactor);
IppStatus ippiMul_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                              IppiSize roi, int scaleFactor);
IppStatus ippiDiv_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                              IppiSize roi, int scaleFactor);

// srcDst := srcDst op value over the region.
IppStatus ippiAddC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                              int scaleFactor);
IppStatus ippiAddC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int srcDstStep, IppiSize roi,
                               int scaleFactor);
IppStatus ippiSubC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                              int scaleFactor);
IppStatus ippiSubC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int srcDstStep, IppiSize roi,
                               int scaleFactor);
IppStatus ippiMulC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                              int scaleFactor);
IppStatus ippiMulC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int srcDstStep, IppiSize roi,
                               int scaleFactor);
IppStatus ippiDivC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int srcDstStep, IppiSize roi,
                              int scaleFactor);
IppStatus ippiDivC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int srcDstStep, IppiSize roi,
                               int scaleFactor);

// --- Conversions between sample widths ----------------------------------
// Unsigned 8-bit audio is offset binary; the wider forms are signed.

IppStatus ippiScale_8u16s_C1R(const Ipp8u* src, int srcStep, Ipp16s* dst, int dstStep,
                              IppiSize roi);
IppStatus ippiScale_8u32s_C1R(const Ipp8u* src, int srcStep, Ipp32s* dst, int dstStep,
                              IppiSize roi);
// Any hint but ippAlgHintAccurate takes the fast truncating path; the
// accurate path rounds the linear map to the nearest 8-bit value.
IppStatus ippiScale_16s8u_C1R(const Ipp16s* src, int srcStep, Ipp8u* dst, int dstStep,
                              IppiSize roi, IppHintAlgorithm hint);
IppStatus ippiScale_32s8u_C1R(const Ipp32s* src, int srcStep, Ipp8u* dst, int dstStep,
                              IppiSize roi, IppHintAlgorithm hint);

// --- Real-valued arithmetic and conversions -----------------------------

IppStatus ippsConvert_32s64f(const Ipp32s* src, Ipp64f* dst, int len);
IppStatus ippsMulC_64f(const Ipp64f* src, Ipp64f val, Ipp64f* dst, int len);
IppStatus ippsAddC_64f_I(Ipp64f val, Ipp64f* srcDst, int len);
// Smallest / largest value; a NaN after the first element is passed over.
IppStatus ippsMin_64f(const Ipp64f* src, int len, Ipp64f* pMin);
IppStatus ippsMax_64f(const Ipp64f* src, int len, Ipp64f* pMax);
// srcDst[i] = val - srcDst[i].
IppStatus ippsSubCRev_64f_I(Ipp64f val, Ipp64f* srcDst, int len);
IppStatus ippsSubCRev_32f_I(Ipp32f val, Ipp32f* srcDst, int len);
IppStatus ippsThreshold_GT_32s_I(Ipp32s* srcDst, int len, Ipp32s level);
// Saturates to the single-precision range; NaN gives its negative end.
IppStatus ippsConvert_64f32f(const Ipp64f* src, Ipp32f* dst, int len);
// src * 2^-scaleFactor, saturated; ippRndNear rounds half to even, any other
// mode truncates. NaN gives the 32-bit minimum.
IppStatus ippsConvert_64f32s_Sfs(const Ipp64f* src, Ipp32s* dst, int len, IppRoundMode rndMode,
                                 int scaleFactor);
IppStatus ippsConvert_32f32s_Sfs(const Ipp32f* src, Ipp32s* dst, int len, IppRoundMode rndMode,
                                 int scaleFactor);

// --- Alpha composition --------------------------------------------------

// Composites src1 onto src2 into dst (4 bytes a pixel: three colours, then
// alpha). The program uses ippAlphaOver with src2 == dst.
IppStatus ippiAlphaComp_8u_AC4R(const Ipp8u* src1, int src1Step, const Ipp8u* src2, int src2Step,
                                Ipp8u* dst, int dstStep, IppiSize roi, IppiAlphaType alphaType);

}  // namespace own

// Every entry, in binding order: the signal library's routines first, then
// the image library's (looked up in the image library, then the colour-
// conversion library).
#define IPP_PRIMITIVE_ENTRIES(X)        \
  X(ippsTone_Direct_16s)                \
  X(ippsTriangle_Direct_16s)            \
  X(ippsVectorRamp_16s)                 \
  X(ippsAdd_16s_I)                      \
  X(ippsThreshold_LTValGTVal_16s_I)     \
  X(ippsZero_8u)                        \
  X(ippsZero_16s)                       \
  X(ippsZero_32s)                       \
  X(ippsSet_8u)                         \
  X(ippsSet_16s)                        \
  X(ippsSet_32s)                        \
  X(ippsCopy_64f)                       \
  X(ippsMove_64f)                       \
  X(ippsReal_64fc)                      \
  X(ippsImag_64fc)                      \
  X(ippsAddC_8u_ISfs)                   \
  X(ippsAddC_16s_ISfs)                  \
  X(ippsAddC_32s_ISfs)                  \
  X(ippsSubC_8u_ISfs)                   \
  X(ippsSubC_16s_ISfs)                  \
  X(ippsSubC_32s_ISfs)                  \
  X(ippsMulC_8u_ISfs)                   \
  X(ippsMulC_16s_ISfs)                  \
  X(ippsMulC_32s_ISfs)                  \
  X(ippsDivC_16s_ISfs)                  \
  X(ippsConvert_32s64f)                 \
  X(ippsMulC_64f)                       \
  X(ippsAddC_64f_I)                     \
  X(ippsMin_64f)                        \
  X(ippsMax_64f)                        \
  X(ippsSubCRev_64f_I)                  \
  X(ippsSubCRev_32f_I)                  \
  X(ippsThreshold_GT_32s_I)             \
  X(ippsConvert_64f32f)                 \
  X(ippsConvert_64f32s_Sfs)             \
  X(ippsConvert_32f32s_Sfs)             \
  X(ippiCopy_8u_C1R)                    \
  X(ippiCopy_16s_C1R)                   \
  X(ippiCopy_32s_C1R)                   \
  X(ippiSet_8u_C1R)                     \
  X(ippiSet_16s_C1R)                    \
  X(ippiSet_32s_C1R)                    \
  X(ippiAdd_16s_C1IRSfs)                \
  X(ippiSub_16s_C1IRSfs)                \
  X(ippiMul_16s_C1IRSfs)                \
  X(ippiDiv_16s_C1IRSfs)                \
  X(ippiAddC_8u_C1IRSfs)                \
  X(ippiAddC_16s_C1IRSfs)               \
  X(ippiSubC_8u_C1IRSfs)                \
  X(ippiSubC_16s_C1IRSfs)               \
  X(ippiMulC_8u_C1IRSfs)                \
  X(ippiMulC_16s_C1IRSfs)               \
  X(ippiDivC_8u_C1IRSfs)                \
  X(ippiDivC_16s_C1IRSfs)               \
  X(ippiScale_8u16s_C1R)                \
  X(ippiScale_8u32s_C1R)                \
  X(ippiScale_16s8u_C1R)                \
  X(ippiScale_32s8u_C1R)                \
  X(ippiAlphaComp_8u_AC4R)

// The entries. Before binding (and after release) each holds our own routine.
#define IPP_DECLARE_ENTRY(name) extern decltype(&own::name) name;
IPP_PRIMITIVE_ENTRIES(IPP_DECLARE_ENTRY)
#undef IPP_DECLARE_ENTRY

// File names of the optional optimised libraries.
struct PrimitiveLibraries {
  const char* image = "libippi.so";
  const char* colorConversion = "libippcc.so";
  const char* signal = "libipps.so";
};

// Loads the optional libraries (image, colour conversion, signal; a missing
// one is normal and not reported) and binds every entry. Main thread, once at
// start before any component exists. Returns how many entries were bound to
// a library routine.
int BindPrimitives(const PrimitiveLibraries& libraries = {});

// Points every entry back at our own routine and releases the libraries
// (colour conversion before image, then signal). Main thread, at shutdown,
// after every other thread has ended.
void ReleasePrimitives();

}  // namespace ipp

// The SSE2 kernels. SSE2 is part of every x86-64 processor, so this file
// needs no special flags and its variant always runs.

#include <emmintrin.h>

#include "dataflow/IppOwnSimdKernels_p.h"

namespace ipp::own::kernels {

namespace {

// Supplies the same operation names as the AVX2 struct on 128-bit vectors of 8 shorts or 4 ints,
// from which MakeKernelSet builds kSse2. With a single 128-bit half, unpacking and packing keep
// memory order by themselves, so no permutation appears here. Widening is put together from
// unpacks and shifts, because the direct widening instructions came only with SSE4.1.
struct Sse2 {
  using V = __m128i;
  static constexpr std::ptrdiff_t kLanes16 = 8;

  static V Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void Store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static V Set16(short v) { return _mm_set1_epi16(v); }
  static V Set32(int v) { return _mm_set1_epi32(v); }

  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V AddSat16(V a, V b) { return _mm_adds_epi16(a, b); }
  static V SubSat16(V a, V b) { return _mm_subs_epi16(a, b); }
  static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
  static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V MulHi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
  static V Slli16(V a, int k) { return _mm_slli_epi16(a, k); }
  static V Srai16(V a, int k) { return _mm_srai_epi16(a, k); }
  static V Slli32(V a, int k) { return _mm_slli_epi32(a, k); }
  static V Srli32(V a, int k) { return _mm_srli_epi32(a, k); }
  static V Srai32(V a, int k) { return _mm_srai_epi32(a, k); }
  static V Sra32(V a, __m128i count) { return _mm_sra_epi32(a, count); }

  static V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V SignExtendLo16(V x) { return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16); }
  static V SignExtendHi16(V x) { return _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16); }
  // Interleaving with zero reads the short as unsigned, so 0xFFFF becomes 65535 rather than -1;
  // use the sign-extending pair for signed samples.
  static V ZeroExtendLo16(V x) { return _mm_unpacklo_epi16(x, _mm_setzero_si128()); }
  static V ZeroExtendHi16(V x) { return _mm_unpackhi_epi16(x, _mm_setzero_si128()); }
  static V Pack32InLane(V lo, V hi) { return _mm_packs_epi32(lo, hi); }
  // The same instruction as Pack32InLane, as there are no halves to reorder. It saturates to
  // signed 16 bits: 70000 becomes 32767.
  static V Narrow32To16(V a, V b) { return _mm_packs_epi32(a, b); }
  static void StoreNarrow16To8(void* p, V a, V b) { Store(p, _mm_packus_epi16(a, b)); }

  static void LoadU8To16(const void* p, V& lo, V& hi) {
    // Reads a full 16 bytes, so the caller must have that many left.
    const V v = Load(p);
    lo = _mm_unpacklo_epi8(v, _mm_setzero_si128());
    hi = _mm_unpackhi_epi8(v, _mm_setzero_si128());
  }
  static void LoadU8To32(const void* p, V (&q)[4]) {
    V lo, hi;
    LoadU8To16(p, lo, hi);
    // The low shorts hold bytes 0-7 and the high ones 8-15, so q[0] to q[3] receive bytes 0-3,
    // 4-7, 8-11 and 12-15 in order.
    q[0] = ZeroExtendLo16(lo);
    q[1] = ZeroExtendHi16(lo);
    q[2] = ZeroExtendLo16(hi);
    q[3] = ZeroExtendHi16(hi);
  }
};

}  // namespace

// A const at namespace scope is local to its file unless declared extern first; the header's
// declaration is what lets the variant table link to it.
const KernelSet kSse2 = MakeKernelSet<Sse2>();

}  // namespace ipp::own::kernels

// The AVX2 kernels. This file alone is compiled with -mavx2; its variant is
// chosen only where the processor reports AVX2.

#include <immintrin.h>

#include "dataflow/IppOwnSimdKernels_p.h"

namespace ipp::own::kernels {

namespace {

// Maps a fixed vocabulary of vector operations onto AVX2 intrinsics, and MakeKernelSet turns it
// into the kAvx2 table. The struct has no state; a vector holds 16 shorts or 8 ints. Data loaded
// by the LoadU8 functions is in memory order, and the Narrow functions expect that order, whereas
// the unpacking and extending functions split each 128-bit half separately and need Pack32InLane
// to join their results again.
struct Avx2 {
  using V = __m256i;
  static constexpr std::ptrdiff_t kLanes16 = 16;

  static V Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void Store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  static V Set16(short v) { return _mm256_set1_epi16(v); }
  static V Set32(int v) { return _mm256_set1_epi32(v); }

  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V AddSat16(V a, V b) { return _mm256_adds_epi16(a, b); }
  static V SubSat16(V a, V b) { return _mm256_subs_epi16(a, b); }
  static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
  static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  // Together with MulLo16 this gives the full signed 32-bit product: 300 * 300 = 90000 has high
  // half 1 and low half 24464, and interleaving low with high yields the ints.
  static V MulHi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
  static V Slli16(V a, int k) { return _mm256_slli_epi16(a, k); }
  static V Srai16(V a, int k) { return _mm256_srai_epi16(a, k); }
  static V Slli32(V a, int k) { return _mm256_slli_epi32(a, k); }
  static V Srli32(V a, int k) { return _mm256_srli_epi32(a, k); }
  static V Srai32(V a, int k) { return _mm256_srai_epi32(a, k); }
  // One count, taken from the low 64 bits of the register, applies to every lane; counts above 31
  // leave only copies of the sign.
  static V Sra32(V a, __m128i count) { return _mm256_sra_epi32(a, count); }

  // Unpacks and packs work within each 128-bit half; used as a pair they
  // restore the order.
  static V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  static V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  // Each short fills both halves of an int, and the arithmetic shift drops the lower copy: 0xFFFE
  // becomes 0xFFFEFFFE, then -2.
  static V SignExtendLo16(V x) { return _mm256_srai_epi32(_mm256_unpacklo_epi16(x, x), 16); }
  static V SignExtendHi16(V x) { return _mm256_srai_epi32(_mm256_unpackhi_epi16(x, x), 16); }
  static V ZeroExtendLo16(V x) { return _mm256_unpacklo_epi16(x, _mm256_setzero_si256()); }
  static V ZeroExtendHi16(V x) { return _mm256_unpackhi_epi16(x, _mm256_setzero_si256()); }
  // The Lo functions yield elements 0-3 and 8-11, the Hi ones 4-7 and 12-15, so this pack gives
  // 0-15 without a permutation.
  static V Pack32InLane(V lo, V hi) { return _mm256_packs_epi32(lo, hi); }
  // Packing two vectors in memory order interleaves their halves; the
  // permutation puts the quarters back (0 2 1 3).
  static V Narrow32To16(V a, V b) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
  }
  // The pack reads signed shorts and clamps them to 0..255, so -5 is stored as 0 and 300 as 255.
  static void StoreNarrow16To8(void* p, V a, V b) {
    Store(p, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }

  static void LoadU8To16(const void* p, V& lo, V& hi) {
    const auto* b = static_cast<const char*>(p);
    lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)));
  }
  static void LoadU8To32(const void* p, V (&q)[4]) {
    const auto* b = static_cast<const char*>(p);
    // Four loads of 8 bytes read exactly 32 bytes, never past the block.
    for (int k = 0; k < 4; ++k)
      q[k] = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 8 * k)));
  }
};

}  // namespace

const KernelSet kAvx2 = MakeKernelSet<Avx2>();

}  // namespace ipp::own::kernels

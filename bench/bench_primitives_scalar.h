#pragma once

// Scalar loops for the primitive benchmarks, compiled without the
// compiler's vectoriser (see CMakeLists.txt): the baseline that shows what
// explicit SIMD and the vectoriser each add beside the plain loop.

#include <cstdint>

namespace bench_scalar {

enum class Op { Add, Sub, Mul };

// dst := sat16(dst + src).
void AddSat16(const std::int16_t* src, std::int16_t* dst, int n);
// dst := sat16(round_half_even((dst op src) * 2^-sf)), 0 <= sf <= 30.
void Elementwise16(Op op, int sf, const std::int16_t* src, std::int16_t* dst, int n);
// dst := sat16(round_half_even((dst op value) * 2^-sf)), 0 <= sf <= 30.
void Constant16(Op op, int sf, std::int16_t value, std::int16_t* dst, int n);

void U8ToS16(const std::uint8_t* src, std::int16_t* dst, int n);
void U8ToS32(const std::uint8_t* src, std::int32_t* dst, int n);
void S16ToU8Fast(const std::int16_t* src, std::uint8_t* dst, int n);
void S32ToU8Fast(const std::int32_t* src, std::uint8_t* dst, int n);

}  // namespace bench_scalar

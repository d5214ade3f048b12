// Compiled with -fno-tree-vectorize -fno-tree-slp-vectorize: one element at a
// time, whatever the optimisation level.

#include "bench/bench_primitives_scalar.h"

namespace bench_scalar {

namespace {

std::int16_t Saturate16(std::int32_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Rounds r / 2^sf half to even. The right shift floors, so rest is never negative and a tie goes
// to the even neighbour for either sign: with sf = 1, 3 gives q = 1 and becomes 2, while -3 gives
// q = -2 and stays -2. A shift of 0 returns early because half would otherwise shift by -1.
std::int32_t RoundShift(std::int32_t r, int sf) {
  if (sf == 0) return r;
  const std::int32_t q = r >> sf;  // floor
  const std::int32_t rest = r - q * (std::int32_t{1} << sf);
  const std::int32_t half = std::int32_t{1} << (sf - 1);
  return q + ((rest > half || (rest == half && (q & 1) != 0)) ? 1 : 0);
}

std::int32_t Apply(Op op, std::int32_t a, std::int32_t b) {
  switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    // The largest product, -32768 * -32768 = 2^30, still fits 32 bits.
    case Op::Mul: return a * b;
  }
  return 0;
}

template <Op op>
void ElementwiseOf(int sf, const std::int16_t* src, std::int16_t* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = Saturate16(RoundShift(Apply(op, dst[i], src[i]), sf));
}

template <Op op>
void ConstantOf(int sf, std::int16_t value, std::int16_t* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = Saturate16(RoundShift(Apply(op, dst[i], value), sf));
}

}  // namespace

void AddSat16(const std::int16_t* src, std::int16_t* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = Saturate16(std::int32_t{dst[i]} + src[i]);
}

void Elementwise16(Op op, int sf, const std::int16_t* src, std::int16_t* dst, int n) {
  switch (op) {
    case Op::Add: return ElementwiseOf<Op::Add>(sf, src, dst, n);
    case Op::Sub: return ElementwiseOf<Op::Sub>(sf, src, dst, n);
    case Op::Mul: return ElementwiseOf<Op::Mul>(sf, src, dst, n);
  }
}

void Constant16(Op op, int sf, std::int16_t value, std::int16_t* dst, int n) {
  switch (op) {
    case Op::Add: return ConstantOf<Op::Add>(sf, value, dst, n);
    case Op::Sub: return ConstantOf<Op::Sub>(sf, value, dst, n);
    case Op::Mul: return ConstantOf<Op::Mul>(sf, value, dst, n);
  }
}

void U8ToS16(const std::uint8_t* src, std::int16_t* dst, int n) {
  // 257 = 65535 / 255, so 0 becomes -32768 and 255 becomes 32767.
  for (int i = 0; i < n; ++i) dst[i] = static_cast<std::int16_t>(src[i] * 257 - 32768);
}

void U8ToS32(const std::uint8_t* src, std::int32_t* dst, int n) {
  // The product reaches 4294967295 for 255, hence the 64-bit arithmetic before the offset brings
  // it down to 2147483647.
  for (int i = 0; i < n; ++i)
    dst[i] = static_cast<std::int32_t>(src[i] * std::int64_t{16843009} - 2147483648LL);
}

void S16ToU8Fast(const std::int16_t* src, std::uint8_t* dst, int n) {
  for (int i = 0; i < n; ++i) {
    const std::int32_t w = src[i];
    // Undoes U8ToS16 exactly: 255 was stored as 32767, and (32767 - 127) >> 8 = 127, plus 128 is
    // 255.
    dst[i] = static_cast<std::uint8_t>(((w - (w >> 8)) >> 8) + 128);
  }
}

void S32ToU8Fast(const std::int32_t* src, std::uint8_t* dst, int n) {
  for (int i = 0; i < n; ++i) {
    const std::int32_t v = src[i];
    // Subtracting v >> 8 moves v towards zero, so it cannot overflow.
    dst[i] = static_cast<std::uint8_t>(((v - (v >> 8)) >> 24) + 128);
  }
}

}  // namespace bench_scalar

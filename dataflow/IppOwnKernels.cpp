// The variant table of the kernels and the choice made once at start.

#include <iterator>

#include "dataflow/IppOwnKernels_p.h"

namespace ipp::own::kernels {

// Fills one table of kernels by searching kVariants separately for each KernelSet slot and taking
// the first entry that is present and whose processor test passes. Chosen() runs that search on
// its first call and returns the same table afterwards. The plain table fills every slot, so the
// search cannot come back empty.
const KernelSet kPlain{
    .addSat16 = plain::AddSat16,
    .add16 = plain::Add16,
    .sub16 = plain::Sub16,
    .mul16 = plain::Mul16,
    .addC16 = plain::AddC16,
    .subC16 = plain::SubC16,
    .mulC16 = plain::MulC16,
    .u8ToS16 = plain::U8ToS16,
    .u8ToS32 = plain::U8ToS32,
    .s16ToU8Fast = plain::S16ToU8Fast,
    .s16ToU8Accurate = plain::S16ToU8Accurate,
    .s32ToU8Fast = plain::S32ToU8Fast,
    .s32ToU8Accurate = plain::S32ToU8Accurate,
};

namespace {

bool Always() { return true; }

#if defined(__x86_64__)
// The processor data must be set up before the query, since this may run during static
// initialisation, ahead of the constructor that normally does it.
bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

const Variant kVariants[] = {
#if defined(__x86_64__)
    {"avx2", HasAvx2, &kAvx2},
    {"sse2", Always, &kSse2},
#endif
    {"plain", Always, &kPlain},
};

template <typename Fn>
Fn Best(Fn KernelSet::*kernel) {
  // A null slot passes the search on to the next variant, so one processor may end up with AVX2
  // code for one kernel and SSE2 code for another.
  for (const Variant& v : kVariants)
    if (v.kernels->*kernel != nullptr && v.runsHere()) return v.kernels->*kernel;
  return kPlain.*kernel;
}

KernelSet Choose() {
  return KernelSet{
      .addSat16 = Best(&KernelSet::addSat16),
      .add16 = Best(&KernelSet::add16),
      .sub16 = Best(&KernelSet::sub16),
      .mul16 = Best(&KernelSet::mul16),
      .addC16 = Best(&KernelSet::addC16),
      .subC16 = Best(&KernelSet::subC16),
      .mulC16 = Best(&KernelSet::mulC16),
      .u8ToS16 = Best(&KernelSet::u8ToS16),
      .u8ToS32 = Best(&KernelSet::u8ToS32),
      .s16ToU8Fast = Best(&KernelSet::s16ToU8Fast),
      .s16ToU8Accurate = Best(&KernelSet::s16ToU8Accurate),
      .s32ToU8Fast = Best(&KernelSet::s32ToU8Fast),
      .s32ToU8Accurate = Best(&KernelSet::s32ToU8Accurate),
  };
}

}  // namespace

const Variant* Variants() { return kVariants; }
int VariantCount() { return static_cast<int>(std::size(kVariants)); }

const KernelSet& Chosen() {
  // Primitives may run during other files' static initialisation, so the
  // choice is made on first use rather than by a global initialiser.
  static const KernelSet chosen = Choose();
  return chosen;
}

}  // namespace ipp::own::kernels

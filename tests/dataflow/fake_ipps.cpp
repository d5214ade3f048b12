// A stand-in for the optional optimised signal library, loaded by the binding
// tests. It exports one routine with a recognisable result; the other names
// stay unexported so their entries keep our own routines.

#include "dataflow/IppTypes.h"

extern "C" ipp::IppStatus ippsAdd_16s_I(const ipp::Ipp16s* /*src*/, ipp::Ipp16s* srcDst, int len) {
  for (int i = 0; i < len; ++i) srcDst[i] = 4242;
  return ipp::ippStsNoErr;
}

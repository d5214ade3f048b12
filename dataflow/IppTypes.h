#pragma once

// Element types, status codes and small enumerations shared by the vector and
// image primitives. They mirror the optional optimised library's ABI so that
// its routines can be bound in place of ours when it is installed.

#include <cstdint>

namespace ipp {

using Ipp8u = std::uint8_t;
using Ipp16s = std::int16_t;
using Ipp32s = std::int32_t;
using Ipp32f = float;
using Ipp64f = double;

struct Ipp64fc {
  Ipp64f re;
  Ipp64f im;
};

// An image region: width then height, passed by value.
struct IppiSize {
  int width;
  int height;
};

// Negative values are errors, positive values warnings. The first failing
// check of a routine decides its status, and then nothing is written.
enum IppStatus : int {
  ippStsNoErr = 0,
  ippStsSizeErr = -6,           // a length, width or height is 0 or negative
  ippStsNullPtrErr = -8,        // a required pointer is null
  ippStsDivByZeroErr = -10,     // division by a constant 0; nothing written
  ippStsStepErr = -14,          // an image step is 0 or negative
  ippStsThresholdErr = -18,     // the upper threshold level is below the lower
  ippStsTrnglAsymErr = -40,     // triangle asymmetry outside [-pi, pi)
  ippStsTrnglPhaseErr = -41,    // triangle phase outside [0, 2pi)
  ippStsTrnglFreqErr = -42,     // triangle relative frequency outside [0, 0.5)
  ippStsTrnglMagnErr = -43,     // triangle magnitude below 1
  ippStsTonePhaseErr = -44,     // tone phase outside [0, 2pi)
  ippStsToneFreqErr = -45,      // tone relative frequency outside [0, 0.5)
  ippStsToneMagnErr = -46,      // tone magnitude below 1
  ippStsAlphaTypeErr = -50,     // alpha composition type outside 0..11
  ippStsDivByZero = 6,          // warning: an element-wise division met a 0
};

enum IppHintAlgorithm : int { ippAlgHintNone = 0, ippAlgHintFast = 1, ippAlgHintAccurate = 2 };

enum IppRoundMode : int { ippRndZero = 0, ippRndNear = 1, ippRndFinancial = 2 };

// Porter-Duff operators on straight colours (0..5) and on premultiplied
// colours (6..11).
enum IppiAlphaType : int {
  ippAlphaOver = 0,
  ippAlphaIn = 1,
  ippAlphaOut = 2,
  ippAlphaATop = 3,
  ippAlphaXor = 4,
  ippAlphaPlus = 5,
  ippAlphaOverPremul = 6,
  ippAlphaInPremul = 7,
  ippAlphaOutPremul = 8,
  ippAlphaATopPremul = 9,
  ippAlphaXorPremul = 10,
  ippAlphaPlusPremul = 11,
};

}  // namespace ipp

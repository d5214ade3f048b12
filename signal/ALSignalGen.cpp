#include "signal/ALSignalGen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "dataflow/IppPrimitives.h"

using ipp::Ipp16s;
using ipp::IppStatus;
using ipp::ippAlgHintNone;
using ipp::ippStsNoErr;

namespace {

constexpr double kTwoSignalPi = 2 * SignalPi;

// The second running phase, half a turn ahead of phase.
float HalfTurnAhead(float phase) {
  double half = double(phase) + SignalPi;
  if (half > kTwoSignalPi) half -= kTwoSignalPi;
  return static_cast<float>(half);
}

// Round half to even, as the default floating-point rounding mode does.
double RoundEven(double x) { return std::nearbyint(x); }

}  // namespace

std::span<const char* const> EnumNames(TALSignalType) {
  static constexpr const char* names[] = {"atTone", "atTriangle", "atSquare", "atSawToothUp",
                                          "atSawToothDown"};
  return names;
}

const vcl::ClassInfo& TALSignalGen::StaticClass() {
  using C = TALSignalGen;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALSignalGen", &TALCommonGen::StaticClass())
          .Property("SignalType", &C::SignalType, &C::SetSignalType, TALSignalType::atTone)
          // Always written: no stored defaults for these.
          .Property("Phase", &C::Phase, &C::SetPhase)
          .Property("Amplitude", &C::Amplitude, &C::SetAmplitude)
          .Property("Frequency", &C::Frequency, &C::SetFrequency)
          .Property("Asymmetry", &C::Asymmetry, &C::SetAsymmetry)
          .Object("FrequencyPin", &C::FrequencyPin)
          .Build();
  return info;
}

TALSignalGen::TALSignalGen(vcl::TComponent* owner)
    : TALCommonGen(owner),
      FFrequencyPin(AddPin<TOWFloatIntStatePin>(
          [this](TOWFloatIntStatePin*, float value) { SetFrequency(value); }, 500.0f)) {}

// The pins go first, the frequency pin before the others: its handler sets
// our frequency.
TALSignalGen::~TALSignalGen() { ReleasePins(); }

void TALSignalGen::SetSignalType(TALSignalType value) {
  auto section = FCompLock->WriteLock();
  if (!section || FSignalType.load() == value) return;
  FSignalType = value;
  FHalfPhase = HalfTurnAhead(FRunPhase.load());
}

void TALSignalGen::SetPhase(float value) {
  auto section = FCompLock->WriteLock();
  if (!section || FPhase.load() == value) return;
  FPhase = value;
  FRunPhase = value;
  FHalfPhase = HalfTurnAhead(value);
}

void TALSignalGen::SetAmplitude(int value) {
  value = std::clamp(value, 0, 32767);
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FAmplitude = value;
}

void TALSignalGen::SetFrequency(double value) {
  if (!(value >= 0)) value = 0;  // negative or not a number
  {
    auto section = FCompLock->WriteLock();
    if (!section || FFrequency.load() == value) return;
    FFrequency = value;
  }
  FFrequencyPin->SetValue(static_cast<float>(value));
}

void TALSignalGen::SetAsymmetry(double value) {
  if (std::isnan(value)) value = 0;
  value = std::clamp(value, -SignalPi, SignalPi);
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FAsymmetry = value;
}

void TALSignalGen::StartGeneration() {
  {
    auto section = FCompLock->WriteLock();
    if (!section) return;
    FSawDrift = 0;
    FRunPhase = FPhase.load();
    FHalfPhase = HalfTurnAhead(FPhase.load());
  }
  TALCommonGen::StartGeneration();
}

void TALSignalGen::SampleRateChanged(double rate) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FSampleRate = rate;
  FPeriodSamples = PeriodFor(RelativeFrequency());
}

double TALSignalGen::RelativeFrequency() const {
  if (!(FSampleRate > 0)) return 0;
  return Frequency() / FSampleRate;
}

int TALSignalGen::PeriodFor(double r) {
  // Frequency 0 has no period; a huge period is held at INT_MAX samples.
  if (!(r > 0) || !std::isfinite(r)) return 0;
  const double samples = 1.0 / r;
  if (samples >= double(INT_MAX)) return INT_MAX;
  return static_cast<int>(RoundEven(samples));
}

void TALSignalGen::FillBuffer(IALAudioBuffer& buffer, bool&, bool&) {
  const int count = static_cast<int>(std::min(BlockSamples(), buffer->FrameCount()));
  std::int16_t* block = BlockData();
  const double r = RelativeFrequency();
  FPeriodSamples = PeriodFor(r);
  const auto amplitude = static_cast<Ipp16s>(Amplitude());

  if (count > 0) {
    if (!(r > 0)) {
      // Frequency 0 (or no sample rate): silence rather than a DC level,
      // which nobody hears and which only pushes the speaker off centre.
      ipp::ippsZero_16s(block, count);
    } else {
      switch (SignalType()) {
        case TALSignalType::atTone: {
          float phase = FRunPhase.load();
          if (ipp::ippsTone_Direct_16s(block, count, amplitude, static_cast<float>(r), &phase,
                                       ippAlgHintNone) != ippStsNoErr) {
            ipp::ippsZero_16s(block, count);
          } else {
            FRunPhase = phase;
          }
          break;
        }
        case TALSignalType::atTriangle: {
          float phase = FRunPhase.load();
          if (ipp::ippsTriangle_Direct_16s(block, count, amplitude, static_cast<float>(r),
                                           static_cast<float>(Asymmetry()),
                                           &phase) != ippStsNoErr) {
            ipp::ippsZero_16s(block, count);
          } else {
            FRunPhase = phase;
          }
          break;
        }
        case TALSignalType::atSquare:
          FillSquare(block, count, static_cast<float>(r));
          break;
        case TALSignalType::atSawToothUp:
          FillSawTooth(block, count, Amplitude(), r);
          break;
        case TALSignalType::atSawToothDown:
          FillSawTooth(block, count, -Amplitude(), r);
          break;
      }
    }
  }
  CopyBlockToChannels(*buffer);
}

void TALSignalGen::FillSquare(std::int16_t* block, int count, float r) {
  std::vector<std::int16_t> other(static_cast<std::size_t>(count));
  float phase = FRunPhase.load();
  float half = FHalfPhase;
  // A falling sawtooth plus a rising one half a period later: a saturated
  // sum near +32767 over the first half of each period, near -32767 over
  // the second, clipped to the amplitude.
  const IppStatus falling = ipp::ippsTriangle_Direct_16s(
      block, count, 32767, r, static_cast<float>(SignalPi), &phase);
  const IppStatus rising = ipp::ippsTriangle_Direct_16s(
      other.data(), count, 32767, r, static_cast<float>(-SignalPi), &half);
  if (falling != ippStsNoErr || rising != ippStsNoErr) {
    // Above half the sample rate (or at a phase the primitive refuses) the
    // halves are not made; give silence as the tone and triangle do.
    ipp::ippsZero_16s(block, count);
    return;
  }
  FRunPhase = phase;
  FHalfPhase = half;
  ipp::ippsAdd_16s_I(other.data(), block, count);
  const auto a = static_cast<Ipp16s>(Amplitude());
  ipp::ippsThreshold_LTValGTVal_16s_I(block, count, static_cast<Ipp16s>(-a),
                                      static_cast<Ipp16s>(-a), a, a);
}

void TALSignalGen::FillSawTooth(std::int16_t* values, int count, double amplitude, double r) {
  const std::int64_t n = FPeriodSamples.load();
  if (n <= 0) {
    ipp::ippsZero_16s(values, count);
    return;
  }
  const double s = 2 * amplitude / double(n);
  const auto peak = static_cast<std::int16_t>(std::floor(amplitude));

  // Where we are in the current period. A phase outside one turn is taken
  // modulo a turn, so the first segment always lies within one period.
  double phase = FRunPhase.load();
  if (!std::isfinite(phase)) phase = 0;
  if (phase < 0 || phase > kTwoSignalPi) {
    phase = std::fmod(phase, kTwoSignalPi);
    if (phase < 0) phase += kTwoSignalPi;
  }
  std::int64_t e = static_cast<std::int64_t>(RoundEven(phase / kTwoSignalPi / r));
  e = std::clamp<std::int64_t>(e, 0, n);

  std::int64_t i = n - e;
  bool partial = false;
  if (i + 1 > count) {
    i = count - 1;
    partial = true;
  }
  FSawDrift += double(n) - 1.0 / r;

  std::int64_t written = 0;
  std::int16_t* out = values;
  if (e > 0 || partial) {
    std::int64_t k = 0;
    // The drift correction stretches or shrinks a first segment that ends
    // on the peak. Inside a period that outlasts the buffer it has nowhere
    // to go, and one that would run past the block's end or vanish waits
    // for a later buffer.
    if (!partial && std::fabs(FSawDrift) >= 1) {
      const auto want = static_cast<std::int64_t>(std::trunc(FSawDrift));
      if (i + want >= 0 && i + want + 1 <= count) {
        k = want;
        FSawDrift -= double(k);
      }
    }
    i += k;
    ipp::ippsVectorRamp_16s(out, static_cast<int>(i + 1),
                            static_cast<float>(double(e - k) * s - amplitude),
                            static_cast<float>(s));
    if (!partial) out[i] = peak;
    written = i + 1;
    out += i + 1;
  }

  const std::int64_t periods = (count - written) / (n + 1);
  for (std::int64_t p = 0; p < periods; ++p) {
    ipp::ippsVectorRamp_16s(out, static_cast<int>(n + 1), static_cast<float>(-amplitude),
                            static_cast<float>(s));
    out[n] = peak;
    out += n + 1;
    written += n + 1;
  }

  std::int64_t m;
  if (!partial) {
    m = count - written;
    if (m > 0) {
      ipp::ippsVectorRamp_16s(out, static_cast<int>(m), static_cast<float>(-amplitude),
                              static_cast<float>(s));
    }
  } else {
    m = e + count;
  }
  FRunPhase = static_cast<float>(kTwoSignalPi * double(m) / double(n));
}

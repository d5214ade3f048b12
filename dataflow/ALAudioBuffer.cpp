/*
 * Holds interleaved integer audio in one block that starts with its wave header, and edits,
 * converts and copies the samples behind it. The layout fields are a cache of that header, reread
 * by RefreshPointers, and nearly all sample addressing is built from them. Editing methods check
 * their arguments first, then get a writable pointer from Modify() or Write(), which may move the
 * buffer to another block, so pointers taken earlier can refer to the old one. Bulk work goes to
 * the ipp primitives where an entry for the width is used, and to byte-wise loops otherwise,
 * chiefly for 24 bits.
 */
#include "dataflow/ALAudioBuffer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <string>

#include "dataflow/Errors.h"
#include "dataflow/IppPrimitives.h"
#include "dataflow/SLSmartBufferManager.h"

static_assert(std::endian::native == std::endian::little,
              "samples are read and written as native integers, which must be little-endian");

namespace {

using ipp::Ipp16s;
using ipp::Ipp32s;
using ipp::Ipp8u;
using ipp::IppiSize;

constexpr std::size_t kHeaderBytes = TALSmartAudioBuffer::kHeaderBytes;
constexpr std::int32_t kZero8 = 127;  // the zero level of 8-bit samples

std::int16_t Load16(const std::uint8_t* p) {
  std::int16_t v;
  // Copied byte by byte because p need not be aligned for the wider type.
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::int32_t Load32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t Load24Unsigned(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

std::int32_t Load24Signed(const std::uint8_t* p) {
  // Moves the sample's sign bit up to bit 31, then shifts back arithmetically to spread it: bytes
  // FF FF FF become 0xFFFFFF00 and then -1.
  return static_cast<std::int32_t>(Load24Unsigned(p) << 8) >> 8;
}

// Writes the low bytes of v in a sample of containerBits bits.
void StoreLowBits(std::uint8_t* p, unsigned containerBits, std::int64_t v) {
  // Going through unsigned types makes the narrowing wrap modulo 2^32, so a value outside the
  // sample's range loses its high bits and is not saturated.
  const auto u = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
  switch (containerBits) {
    case 8:
      p[0] = static_cast<std::uint8_t>(u);
      break;
    case 16: {
      const auto s = static_cast<std::uint16_t>(u);
      std::memcpy(p, &s, sizeof s);
      break;
    }
    case 24:
      // Written byte by byte, since a 32-bit store would overwrite the first byte of the next
      // sample.
      p[0] = static_cast<std::uint8_t>(u);
      p[1] = static_cast<std::uint8_t>(u >> 8);
      p[2] = static_cast<std::uint8_t>(u >> 16);
      break;
    case 32:
      std::memcpy(p, &u, sizeof u);
      break;
    default:
      break;
  }
}

// The signed value of a sample; 8-bit samples about their zero level.
std::int32_t SignedSample(const std::uint8_t* p, unsigned containerBits) {
  switch (containerBits) {
    case 8:
      // Stored 0..255 becomes -127..128, so the 8-bit range reaches one further above zero than
      // below it.
      return std::int32_t{p[0]} - kZero8;
    case 16:
      return Load16(p);
    case 24:
      return Load24Signed(p);
    case 32:
      return Load32(p);
    default:
      return 0;
  }
}

bool IsSampleWidth(unsigned bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The positive full scale of a width, used as the ratio between widths in ConvertSampleWidth.
// Widths other than 8, 16 and 24 get the 32-bit value, so callers check the width first.
std::int64_t MaxOf(unsigned bits) {
  switch (bits) {
    case 8:
      return 127;
    case 16:
      return 32767;
    case 24:
      return 8388607;
    default:
      return 2147483647;
  }
}

// The signed range a sample of that width can hold (8 bits: 0..255 less
// the zero level).
std::int64_t LowestOf(unsigned bits) { return bits == 8 ? -kZero8 : -MaxOf(bits) - 1; }
std::int64_t HighestOf(unsigned bits) { return bits == 8 ? 255 - kZero8 : MaxOf(bits); }

double RoundHalfEven(double x) {
  // std::round sends ties away from zero, so a tie is redone at half size: 2.5 rounds to 3, is
  // seen as a tie, and 2 * round(1.25) gives 2; 3.5 gives 2 * round(1.75) = 4.
  const double r = std::round(x);
  return std::fabs(r - x) == 0.5 ? 2.0 * std::round(x / 2.0) : r;
}

// round(x) as an integer whose low 32 bits are those of the exact rounded
// value, whatever its size; 0 for NaN and infinities.
std::int64_t RoundedLowBits(double x) {
  const double r = RoundHalfEven(x);
  if (!std::isfinite(r)) return 0;
  // Below 2^62 the conversion to a 64-bit integer is in range; beyond 2^63 it would be undefined,
  // so larger values are reduced first.
  if (std::fabs(r) < 4611686018427387904.0) return static_cast<std::int64_t>(r);
  // fmod is exact and keeps r's residue modulo 2^32.
  return static_cast<std::int64_t>(std::fmod(r, 4294967296.0));
}

// RoundedLowBits without the two library calls where the value allows it:
// converting to an integer in the current rounding mode (to nearest, ties
// to even: the program never changes it) is the same rounding, and below
// 2^62 the result is exact.
inline std::int64_t RoundedLowBitsFast(double x) {
#if defined(__SSE2__)
  // A NaN fails this comparison and an infinity is too large for it, so both take the slow path,
  // which turns them into 0.
  if (std::fabs(x) < 4611686018427387904.0) return _mm_cvtsd_si64(_mm_set_sd(x));
#endif
  return RoundedLowBits(x);
}

// Scale's loop for one sample width, so that loading and storing fold into
// plain moves.
template <unsigned Bits>
void ScaleSamples(std::uint8_t* p, std::size_t n, double factor) {
  for (std::size_t i = 0; i < n; ++i, p += Bits / 8) {
    // Results wrap and do not saturate: a 16-bit 20000 scaled by 2 is 40000 and is stored as
    // -25536. Samples of 8 bits are scaled about their zero level, so silence stays silence, and
    // get the offset back before the store.
    const std::int64_t r = RoundedLowBitsFast(factor * SignedSample(p, Bits));
    StoreLowBits(p, Bits, Bits == 8 ? r + kZero8 : r);
  }
}

// Stores storedValue (already offset for 8 bits) in frames samples of a
// column.
void FillColumn(std::uint8_t* column, unsigned containerBits, int step, std::size_t frames,
                std::int32_t storedValue) {
  // The column is treated as an image one sample wide and frames rows high. With the frame size as
  // the row step, the primitive touches one channel and leaves its neighbours alone.
  const IppiSize roi{1, static_cast<int>(frames)};
  switch (containerBits) {
    case 8:
      ipp::ippiSet_8u_C1R(static_cast<Ipp8u>(storedValue), column, step, roi);
      break;
    case 16:
      ipp::ippiSet_16s_C1R(static_cast<Ipp16s>(storedValue), reinterpret_cast<Ipp16s*>(column),
                           step, roi);
      break;
    case 32:
      ipp::ippiSet_32s_C1R(storedValue, reinterpret_cast<Ipp32s*>(column), step, roi);
      break;
    default:
      for (std::size_t f = 0; f < frames; ++f) {
        StoreLowBits(column + f * static_cast<std::size_t>(step), containerBits, storedValue);
      }
      break;
  }
}

// Channel index feeds the speaker of the index-th set bit of mask; -1 when
// the mask has fewer bits.
int SpeakerOf(std::uint32_t mask, unsigned index) {
  // Walks up from bit 0, counting down index at each set bit: for mask 0x33 and index 2, bits 0
  // and 1 use up the count and bit 4 is returned.
  for (int bit = 0; bit < 32; ++bit) {
    if ((mask >> bit & 1u) == 0) continue;
    if (index == 0) return bit;
    --index;
  }
  return -1;
}

// The source channel for destination channel dstChannel: the one of the
// same speaker, or for a channel beyond the mask's bits the one of the same
// index that is beyond the source mask's bits too; -1 for none.
int SourceChannelFor(unsigned dstChannel, std::uint32_t dstMask, std::uint32_t srcMask,
                     unsigned srcChannels) {
  const int speaker = SpeakerOf(dstMask, dstChannel);
  int channel = -1;
  if (speaker >= 0) {
    if ((srcMask >> speaker & 1u) != 0) {
      // Channels are stored in the order of their mask bits, so the number of set bits below the
      // speaker is its channel index: speaker 4 in mask 0x33 has two set bits below it and is
      // channel 2.
      channel = std::popcount(srcMask & ((std::uint32_t{1} << speaker) - 1));
    }
  } else if (SpeakerOf(srcMask, dstChannel) < 0) {
    channel = static_cast<int>(dstChannel);
  }
  // A mask can name more speakers than there are channels, so the index found is checked against
  // the real channel count.
  return channel >= 0 && static_cast<unsigned>(channel) < srcChannels ? channel : -1;
}

[[noreturn]] void RaiseChannel(unsigned channel) {
  throw ERangeError("Channel out of range = " + std::to_string(channel));
}

}  // namespace

// --- Width conversion ----------------------------------------------------------

void ConvertSampleWidth(const void* src, unsigned srcBits, std::ptrdiff_t srcStep, void* dst,
                        unsigned dstBits, std::ptrdiff_t dstStep, std::size_t count) {
  // The widths are checked even for a count of 0, but null pointers are accepted then, because the
  // empty case returns before the pointer check.
  if (!IsSampleWidth(srcBits) || !IsSampleWidth(dstBits)) {
    throw std::invalid_argument("Samples are 8, 16, 24 or 32 bits wide, not " +
                                std::to_string(IsSampleWidth(srcBits) ? dstBits : srcBits));
  }
  if (count == 0) return;
  if (src == nullptr || dst == nullptr) throw std::invalid_argument("No samples to convert");
  // The steps are distances in bytes between successive samples, so one channel of interleaved
  // audio is converted by passing its frame size. Steps and count are narrowed to int for the
  // primitives, hence the limits.
  if (srcStep < 1 || dstStep < 1 || srcStep > INT_MAX || dstStep > INT_MAX) {
    throw std::invalid_argument("Sample steps must be 1 to " + std::to_string(INT_MAX) +
                                " bytes");
  }
  if (count > static_cast<std::size_t>(INT_MAX)) {
    throw std::invalid_argument("Too many samples to convert at once: " + std::to_string(count));
  }
  const auto* in = static_cast<const std::uint8_t*>(src);
  auto* out = static_cast<std::uint8_t*>(dst);
  const int ss = static_cast<int>(srcStep);
  const int ds = static_cast<int>(dstStep);
  const IppiSize roi{1, static_cast<int>(count)};
  // Four pairs with 8 bits on one side go to primitives. The other pairs, equal widths included,
  // use the scaling loop further down.
  if (srcBits == 8 && dstBits == 16) {
    ipp::ippiScale_8u16s_C1R(in, ss, reinterpret_cast<Ipp16s*>(out), ds, roi);
    return;
  }
  if (srcBits == 8 && dstBits == 32) {
    ipp::ippiScale_8u32s_C1R(in, ss, reinterpret_cast<Ipp32s*>(out), ds, roi);
    return;
  }
  if (srcBits == 16 && dstBits == 8) {
    ipp::ippiScale_16s8u_C1R(reinterpret_cast<const Ipp16s*>(in), ss, out, ds, roi,
                             ipp::ippAlgHintFast);
    return;
  }
  if (srcBits == 32 && dstBits == 8) {
    ipp::ippiScale_32s8u_C1R(reinterpret_cast<const Ipp32s*>(in), ss, out, ds, roi,
                             ipp::ippAlgHintFast);
    return;
  }
  // The loop scales by the ratio of the positive full scales. The product stays within about 2^62,
  // so 64 bits are enough, and for equal widths the division gives back the same value.
  const std::int64_t maxIn = MaxOf(srcBits);
  const std::int64_t maxOut = MaxOf(dstBits);
  // The bounds are needed because the negative side reaches one further than full scale: -32768
  // from 16 to 24 bits gives -8388863, which is clamped to -8388608. From 8 bits, the top value
  // 128 overshoots in the same way.
  const std::int64_t lowest = LowestOf(dstBits);
  const std::int64_t highest = HighestOf(dstBits);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t v = SignedSample(in + i * static_cast<std::size_t>(ss), srcBits);
    // C++ division truncates toward zero.
    const std::int64_t r = std::clamp(v * maxOut / maxIn, lowest, highest);
    StoreLowBits(out + i * static_cast<std::size_t>(ds), dstBits, dstBits == 8 ? r + kZero8 : r);
  }
}

// --- TALAudioBuffer ------------------------------------------------------------

TALAudioBuffer::TALAudioBuffer(std::uint32_t sampleRate, std::uint32_t channelMask,
                               std::size_t frames, unsigned channels, unsigned bits) {
  if (channels == 0) throw std::invalid_argument("An audio buffer needs at least one channel");
  if (bits == 0 || bits > 32) {
    throw std::invalid_argument("An audio buffer holds samples of 1 to 32 bits, not " +
                                std::to_string(bits));
  }
  // Rounds the valid bits up to whole bytes: 12 bits are kept in a 16-bit container, 20 bits in
  // 24.
  const unsigned container = (bits + 7) / 8 * 8;
  const std::size_t blockAlign = std::size_t{channels} * (container / 8);
  if (blockAlign > 65535) {
    throw std::invalid_argument("An audio frame of " + std::to_string(channels) + " channels of " +
                                std::to_string(container) +
                                " bits is wider than the 65535 bytes a header can describe");
  }
  // Compares by division, since frames * blockAlign could overflow for a huge frame count.
  if (frames > (TSLSmartBufferManager::kMaxBlockSize - kHeaderBytes) / blockAlign) {
    throw std::length_error("An audio buffer of " + std::to_string(frames) +
                            " frames is larger than the largest block of " +
                            std::to_string(TSLSmartBufferManager::kMaxBlockSize) + " bytes");
  }
  // A mask of 0 asks for the default, the lowest speakers in order: 2 channels give 0x3. From 32
  // channels on the shift would be undefined, so all bits are set directly.
  if (channelMask == 0) {
    channelMask = channels >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << channels) - 1;
  }
  const wave::WAVEFORMATEXTENSIBLE header =
      wave::MakeIntegerFormat(static_cast<std::uint16_t>(channels), sampleRate,
                              static_cast<std::uint16_t>(bits), channelMask);
  const std::size_t bytes = frames * blockAlign + kHeaderBytes;
  TALSmartAudioBuffer* block = TALSmartAudioBuffer::Create(static_cast<std::int64_t>(bytes));
  // The header goes in before the block is held, because RefreshPointers takes the whole layout
  // from it. FSize counts the header as well as the samples.
  std::memcpy(block->Data(), &header, sizeof header);
  HoldBlock(block);
  FSize = bytes;
}

// Rebuilds the cached layout from the header in the current block. The cached fields are valid
// only for that block, so this has to run again when the buffer changes to another one.
void TALAudioBuffer::RefreshPointers() {
  if (FBlock == nullptr || FBlock->AllocatedSize() < kHeaderBytes) {
    // Without a complete header all layout fields are 0. A header size of 0 is what SampleRate and
    // CopyHeader test for, and zero channels make CheckChannel reject every index.
    FChannels = FValidBits = FContainerBits = FBlockAlign = 0;
    FChannelMask = 0;
    FHeaderSize = 0;
    TMLMediaBuffer::RefreshPointers();
    return;
  }
  wave::WAVEFORMATEXTENSIBLE h;
  std::memcpy(&h, FBlock->Data(), sizeof h);
  FChannels = h.Format.nChannels;
  FValidBits = h.Samples.wValidBitsPerSample;
  FChannelMask = h.dwChannelMask;
  FContainerBits = h.Format.wBitsPerSample;
  FBlockAlign = h.Format.nBlockAlign;
  // cbSize counts the bytes after the 18-byte base structure, so the usual extension of 22 gives a
  // 40-byte header. The cap keeps the samples' start inside the block whatever cbSize says.
  FHeaderSize = std::min<std::size_t>(std::size_t{h.Format.cbSize} + 18, FBlock->AllocatedSize());
  TMLMediaBuffer::RefreshPointers();
}

std::uint32_t TALAudioBuffer::SampleRate() const {
  if (FHeaderSize == 0) return 0;
  // The rate is not cached with the other fields, so each call reads it from the header.
  wave::WAVEFORMATEXTENSIBLE h;
  std::memcpy(&h, FBlock->Data(), sizeof h);
  return h.Format.nSamplesPerSec;
}

void TALAudioBuffer::CopyHeader(wave::WAVEFORMATEXTENSIBLE& header) const {
  if (FHeaderSize == 0) {
    header = {};
    return;
  }
  std::memcpy(&header, FBlock->Data(), sizeof header);
}

void TALAudioBuffer::CheckChannel(unsigned channel) const {
  if (channel >= FChannels) RaiseChannel(channel);
}

// Returns the stored pattern, not the signed level that ToIntegerBuffer gives: 8-bit samples read
// as 0..255 with silence at 127, and a 24-bit -1 reads as 16777215. Samples of 16 and 32 bits are
// signed.
std::int32_t TALAudioBuffer::GetSample(std::size_t frame, unsigned channel) const {
  CheckChannel(channel);
  if (frame >= FrameCount()) RaiseIndex(frame);
  const std::uint8_t* p = FData + frame * FBlockAlign + channel * (FContainerBits / 8);
  if (FValidBits <= 8) return p[0];
  if (FValidBits <= 16) return Load16(p);
  if (FContainerBits == 24) return static_cast<std::int32_t>(Load24Unsigned(p));
  return Load32(p);
}

void TALAudioBuffer::SetSample(std::size_t frame, unsigned channel, std::int32_t value) {
  CheckChannel(channel);
  if (frame >= FrameCount()) RaiseIndex(frame);
  // Both checks come before Modify(), so a rejected call does not cause a copy. The value is
  // stored as it is, without the 8-bit zero offset that Fill adds: silence is 127 here but 0
  // there.
  std::uint8_t* p = Modify() + frame * FBlockAlign + channel * (FContainerBits / 8);
  StoreLowBits(p, FContainerBits, value);
}

template <class Op>
bool TALAudioBuffer::BufferOp(const TALAudioBuffer& other, int scaleFactor, Op op) {
  // Refused pairs return false with this buffer unchanged. The frame counts may differ, and then
  // only the common leading frames are combined.
  if (FContainerBits != 16 || other.FContainerBits != 16 || FChannels != other.FChannels) {
    return false;
  }
  const std::size_t n = std::min(FrameCount(), other.FrameCount()) * FChannels;
  if (n == 0) return true;
  // Taken before Modify(): should other share this block, it keeps the old
  // one alive while this buffer moves to a copy.
  const auto* src = reinterpret_cast<const Ipp16s*>(other.Read());
  auto* dst = reinterpret_cast<Ipp16s*>(Modify());
  const int width = static_cast<int>(n);
  // Channels need no separate treatment when both sides have the same number, so the samples form
  // a single image row. The step is in bytes, not samples.
  const int step = width * static_cast<int>(sizeof(Ipp16s));
  // Negative statuses are errors; zero and positive ones count as done.
  return op(src, step, dst, step, IppiSize{width, 1}, scaleFactor) >= 0;
}

bool TALAudioBuffer::Add(const TALAudioBuffer& other, int scaleFactor) {
  return BufferOp(other, scaleFactor, ipp::ippiAdd_16s_C1IRSfs);
}

bool TALAudioBuffer::Subtract(const TALAudioBuffer& other, int scaleFactor) {
  return BufferOp(other, scaleFactor, ipp::ippiSub_16s_C1IRSfs);
}

bool TALAudioBuffer::Multiply(const TALAudioBuffer& other, int scaleFactor) {
  return BufferOp(other, scaleFactor, ipp::ippiMul_16s_C1IRSfs);
}

bool TALAudioBuffer::Divide(const TALAudioBuffer& other, int scaleFactor) {
  return BufferOp(other, scaleFactor, ipp::ippiDiv_16s_C1IRSfs);
}

void TALAudioBuffer::Fill(std::int32_t value) {
  const std::size_t n = SampleCount();
  if (n == 0) return;
  std::uint8_t* p = Write();
  const int len = static_cast<int>(n);
  switch (FContainerBits) {
    case 8:
      // value is a signed level, so the zero level is added: 0 is stored as 127 and 128 as 255.
      // The sum is unsigned because a value near the top of the 32-bit range would overflow a
      // signed one.
      ipp::ippsSet_8u(static_cast<Ipp8u>(static_cast<std::uint32_t>(value) + kZero8), p, len);
      break;
    case 16:
      ipp::ippsSet_16s(static_cast<Ipp16s>(value), reinterpret_cast<Ipp16s*>(p), len);
      break;
    case 32:
      ipp::ippsSet_32s(value, reinterpret_cast<Ipp32s*>(p), len);
      break;
    default:
      // Only 24-bit containers get here, hence the fixed 3 bytes per sample.
      for (std::size_t i = 0; i < n; ++i) StoreLowBits(p + i * 3, 24, value);
      break;
  }
}

// Applies one of the constant operations to every sample through the entry
// for the buffer's width; the entries are read at the call, as they may be
// rebound at start.
template <typename Op8, typename Op16, typename Op32>
bool TALAudioBuffer::ApplyConst(std::int32_t value, int scaleFactor, Op8 op8, Op16 op16,
                                Op32 op32) {
  const int n = static_cast<int>(SampleCount());
  // An empty buffer still answers whether its width is supported, so a 24-bit one returns false
  // with or without samples.
  if (n == 0) return FContainerBits == 8 || FContainerBits == 16 || FContainerBits == 32;
  switch (FContainerBits) {
    case 8:
      return op8(static_cast<Ipp8u>(value), Modify(), n, scaleFactor) >= 0;
    case 16:
      return op16(static_cast<Ipp16s>(value), reinterpret_cast<Ipp16s*>(Modify()), n,
                  scaleFactor) >= 0;
    case 32:
      return op32(value, reinterpret_cast<Ipp32s*>(Modify()), n, scaleFactor) >= 0;
    // 24-bit samples have no entry here; they are refused without calling Modify(), so a shared
    // block is not copied for nothing.
    default:
      return false;
  }
}

bool TALAudioBuffer::AddConst(std::int32_t value, int scaleFactor) {
  return ApplyConst(value, scaleFactor, ipp::ippsAddC_8u_ISfs, ipp::ippsAddC_16s_ISfs,
                    ipp::ippsAddC_32s_ISfs);
}

bool TALAudioBuffer::SubtractConst(std::int32_t value, int scaleFactor) {
  return ApplyConst(value, scaleFactor, ipp::ippsSubC_8u_ISfs, ipp::ippsSubC_16s_ISfs,
                    ipp::ippsSubC_32s_ISfs);
}

bool TALAudioBuffer::MultiplyConst(std::int32_t value, int scaleFactor) {
  return ApplyConst(value, scaleFactor, ipp::ippsMulC_8u_ISfs, ipp::ippsMulC_16s_ISfs,
                    ipp::ippsMulC_32s_ISfs);
}

bool TALAudioBuffer::DivideConst(std::int32_t value, int scaleFactor) {
  // Unlike the other constant operations, division takes 16-bit buffers only. The zero test below
  // looks at the narrowed divisor, since 65536 would reach the primitive as 0.
  if (FContainerBits != 16) return false;
  // The primitive refuses a 0 divisor; refuse it before making a copy.
  if (static_cast<Ipp16s>(value) == 0) return false;
  const int n = static_cast<int>(SampleCount());
  // With no samples this is true without touching the block.
  return n == 0 || ipp::ippsDivC_16s_ISfs(static_cast<Ipp16s>(value),
                                          reinterpret_cast<Ipp16s*>(Modify()), n,
                                          scaleFactor) >= 0;
}

void TALAudioBuffer::FillChannel(unsigned channel, std::int32_t value) {
  CheckChannel(channel);
  const std::size_t frames = FrameCount();
  if (frames == 0) return;
  // Points at the channel's sample in the first frame; FillColumn then steps by whole frames.
  std::uint8_t* column = Modify() + channel * (FContainerBits / 8);
  const std::int32_t stored =
      FContainerBits == 8 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + kZero8)
                          : value;
  FillColumn(column, FContainerBits, static_cast<int>(FBlockAlign), frames, stored);
}

template <class Op8, class Op16>
bool TALAudioBuffer::ChannelOp(unsigned channel, std::int32_t value, int scaleFactor, Op8 op8,
                               Op16 op16) {
  // A bad channel raises even when the width is unsupported or the buffer is empty. After that, 24
  // and 32 bits return false, so this accepts fewer widths than ApplyConst.
  CheckChannel(channel);
  if (FContainerBits != 8 && FContainerBits != 16) return false;
  const std::size_t frames = FrameCount();
  if (frames == 0) return true;
  std::uint8_t* column = Modify() + channel * (FContainerBits / 8);
  const IppiSize roi{1, static_cast<int>(frames)};
  const int step = static_cast<int>(FBlockAlign);
  if (FContainerBits == 8) return op8(static_cast<Ipp8u>(value), column, step, roi, scaleFactor) >= 0;
  return op16(static_cast<Ipp16s>(value), reinterpret_cast<Ipp16s*>(column), step, roi,
              scaleFactor) >= 0;
}

bool TALAudioBuffer::AddChannelConst(unsigned channel, std::int32_t value, int scaleFactor) {
  return ChannelOp(channel, value, scaleFactor, ipp::ippiAddC_8u_C1IRSfs,
                   ipp::ippiAddC_16s_C1IRSfs);
}

bool TALAudioBuffer::SubtractChannelConst(unsigned channel, std::int32_t value, int scaleFactor) {
  return ChannelOp(channel, value, scaleFactor, ipp::ippiSubC_8u_C1IRSfs,
                   ipp::ippiSubC_16s_C1IRSfs);
}

bool TALAudioBuffer::MultiplyChannelConst(unsigned channel, std::int32_t value, int scaleFactor) {
  return ChannelOp(channel, value, scaleFactor, ipp::ippiMulC_8u_C1IRSfs,
                   ipp::ippiMulC_16s_C1IRSfs);
}

bool TALAudioBuffer::DivideChannelConst(unsigned channel, std::int32_t value, int scaleFactor) {
  // Checked here as well as in ChannelOp, so that a bad channel raises even if the divisor is 0.
  // The divisor is tested after narrowing: 256 is 0 for 8-bit samples.
  CheckChannel(channel);
  // The primitives refuse a 0 divisor; refuse it before making a copy.
  if ((FContainerBits == 8 && static_cast<Ipp8u>(value) == 0) ||
      (FContainerBits == 16 && static_cast<Ipp16s>(value) == 0)) {
    return false;
  }
  return ChannelOp(channel, value, scaleFactor, ipp::ippiDivC_8u_C1IRSfs,
                   ipp::ippiDivC_16s_C1IRSfs);
}

// Writes silence, the same result as Fill(0): 127 in 8-bit samples and 0 in the wider ones. The
// header is left alone.
void TALAudioBuffer::Clear() {
  const std::size_t n = SampleCount();
  if (n == 0) return;
  std::uint8_t* p = Write();
  const int len = static_cast<int>(n);
  switch (FContainerBits) {
    case 8:
      ipp::ippsSet_8u(static_cast<Ipp8u>(kZero8), p, len);
      break;
    case 16:
      ipp::ippsZero_16s(reinterpret_cast<Ipp16s*>(p), len);
      break;
    case 32:
      ipp::ippsZero_32s(reinterpret_cast<Ipp32s*>(p), len);
      break;
    default:
      for (std::size_t i = 0; i < n; ++i) StoreLowBits(p + i * 3, 24, 0);
      break;
  }
}

void TALAudioBuffer::Scale(double factor) {
  // Leaves before Modify(), so scaling by one never copies a shared block.
  if (factor == 1.0) return;
  const std::size_t n = SampleCount();
  if (n == 0) return;
  std::uint8_t* p = Modify();
  // Picks the loop compiled for the width once, outside the per-sample work. Frames have no
  // padding between them, so all channels are scaled as one run of samples.
  switch (FContainerBits) {
    case 8:
      ScaleSamples<8>(p, n, factor);
      break;
    case 16:
      ScaleSamples<16>(p, n, factor);
      break;
    case 24:
      ScaleSamples<24>(p, n, factor);
      break;
    case 32:
      ScaleSamples<32>(p, n, factor);
      break;
    default:
      break;
  }
}

ISLIntegerBuffer TALAudioBuffer::ToIntegerBuffer(unsigned channel) const {
  CheckChannel(channel);
  const std::size_t frames = FrameCount();
  auto result = MakePtr<TSLIntegerBuffer>(frames);
  if (frames == 0) return result;
  std::int32_t* out = result->Write();
  const std::uint8_t* p = FData + channel * (FContainerBits / 8);
  for (std::size_t f = 0; f < frames; ++f, p += FBlockAlign) {
    // 8-bit samples are delivered about zero, as -127..128, and 24-bit ones with their sign.
    out[f] = SignedSample(p, FContainerBits);
  }
  return result;
}

ISLRealBuffer TALAudioBuffer::ToRealBuffer(unsigned channel) const {
  CheckChannel(channel);
  const std::size_t frames = FrameCount();
  auto result = MakePtr<TSLRealBuffer>(frames);
  if (frames == 0) return result;
  double* out = result->Write();
  const std::uint8_t* p = FData + channel * (FContainerBits / 8);
  for (std::size_t f = 0; f < frames; ++f, p += FBlockAlign) {
    // The values are converted but not normalised: a full-scale 16-bit sample becomes 32767.0, not
    // 1.0.
    out[f] = SignedSample(p, FContainerBits);
  }
  return result;
}

// Tells whether raw bytes can be copied between the buffers. Sample rate and valid bits are not
// compared, so 12-bit and 16-bit samples, both in 16-bit containers, count as the same.
bool TALAudioBuffer::SameLayout(const TALAudioBuffer& other) const {
  return FChannels == other.FChannels && FContainerBits == other.FContainerBits &&
         FChannelMask == other.FChannelMask;
}

void TALAudioBuffer::CopyRange(std::size_t dstOffset, const TSLGenericBuffer& source,
                               std::size_t count, std::size_t srcOffset) {
  const auto* audio = dynamic_cast<const TALAudioBuffer*>(&source);
  // Sources that are not audio, and audio of the same layout, need no channel mapping and go to
  // the base class.
  if (audio == nullptr || SameLayout(*audio)) {
    TSLGenericBuffer::CopyRange(dstOffset, source, count, srcOffset);
    return;
  }
  // Both ranges are checked before Modify(), so a bad one leaves the destination as it was.
  CheckRange(dstOffset, count);
  audio->CheckRange(srcOffset, count);
  if (count == 0) return;
  // Different layouts never share a block (the header lives in it).
  const std::uint8_t* from = audio->Read() + srcOffset * audio->FBlockAlign;
  std::uint8_t* to = Modify() + dstOffset * FBlockAlign;
  const unsigned dstBytes = FContainerBits / 8;
  const unsigned srcBytes = audio->FContainerBits / 8;
  for (unsigned c = 0; c < FChannels; ++c) {
    // Channels are matched by speaker, and those without a source are silenced, not left with old
    // samples. Copying mono with mask 0x1 into stereo with mask 0x3 fills channel 0 and silences
    // channel 1; nothing is mixed.
    const int s = SourceChannelFor(c, FChannelMask, audio->FChannelMask, audio->FChannels);
    if (s < 0) {
      FillColumn(to + c * dstBytes, FContainerBits, static_cast<int>(FBlockAlign), count,
                 FContainerBits == 8 ? kZero8 : 0);
    } else {
      ConvertSampleWidth(from + static_cast<unsigned>(s) * srcBytes, audio->FContainerBits,
                         audio->FBlockAlign, to + c * dstBytes, FContainerBits, FBlockAlign, count);
    }
  }
}

void TALAudioBuffer::Resize(std::size_t frames, bool keepContents) {
  // A request for 0 frames is ignored and keeps the old size, so PrepareLoad handles that case
  // itself.
  if (frames == 0 || FBlock == nullptr || FBlockAlign == 0) return;
  if (frames > (TSLSmartBufferManager::kMaxBlockSize - FHeaderSize) / FBlockAlign) {
    throw std::length_error("An audio buffer of " + std::to_string(frames) +
                            " frames is larger than the largest block of " +
                            std::to_string(TSLSmartBufferManager::kMaxBlockSize) + " bytes");
  }
  const std::size_t bytes = FHeaderSize + frames * FBlockAlign;
  // Shrinking only lowers FSize, even if the block is shared. Growing in place also needs room in
  // the block and no other user of it; otherwise a new block is taken.
  if (frames <= FrameCount() ||
      (FBlock->AllocatedSize() >= bytes && ExclusiveForThis())) {
    FSize = bytes;
    return;
  }
  TSLSmartBuffer* block = NewBlock(static_cast<std::int64_t>(bytes));
  // The header is copied even when the contents are not wanted, because the new block gets its
  // layout from it. Frames beyond the copied bytes are not initialised here.
  const std::size_t keep =
      keepContents ? std::min(FBlock->AllocatedSize(), block->AllocatedSize()) : FHeaderSize;
  std::memcpy(block->Data(), FBlock->Data(), keep);
  // The time stamp is not part of the copied data, so it is carried over separately. This must
  // happen before HoldBlock, while FBlock is still the old block.
  static_cast<TMLSmartMediaBuffer*>(block)->SetTimeStamp(
      static_cast<const TMLSmartMediaBuffer*>(FBlock)->TimeStamp());
  HoldBlock(block);
  FSize = bytes;
}

void TALAudioBuffer::PrepareLoad(std::size_t bytes) {
  // Rounds down to whole frames: 10 bytes with 4-byte frames make room for 2. The buffer must
  // already have a layout, as FBlockAlign is the divisor.
  const std::size_t frames = bytes / FBlockAlign;
  if (frames == 0) {
    // Resize would ignore 0 frames and keep the old samples, so the size is cut to the header
    // directly.
    FSize = FHeaderSize;
  } else {
    Resize(frames, false);
  }
  MakeWritable(false);
}

// Resize casts the result to TMLSmartMediaBuffer without a check, so an override must keep
// returning a block of that kind, and one that Accepts takes.
TSLSmartBuffer* TALAudioBuffer::NewBlock(std::int64_t bytes) const {
  return TALSmartAudioBuffer::Create(bytes);
}

bool TALAudioBuffer::Accepts(const TSLSmartBuffer& block) const {
  // Only the block's type is tested; its header is not looked at.
  return dynamic_cast<const TALSmartAudioBuffer*>(&block) != nullptr;
}

TSLGenericBuffer* TALAudioBuffer::NewClone() const { return new TALAudioBuffer(this); }

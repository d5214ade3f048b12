#pragma once

// The audio buffer: a media block holding the 40-byte extensible wave
// format header followed by interleaved integer samples. Frame i holds
// channel 0 .. n-1; each sample takes ContainerBits()/8 bytes, little-
// endian. 8-bit samples are unsigned with 127 as the zero level; wider ones
// are signed.
//
// The buffer caches the header's values and points Read()/Write()/Modify()
// at the samples; Size() counts the header too, Count() is frames.
// Threads as for every buffer object (SLGenericBuffer.h).

#include <cstddef>
#include <cstdint>

#include "dataflow/MLMediaBuffer.h"
#include "dataflow/SLRealBuffer.h"
#include "dataflow/WaveFormat.h"

class TALAudioBuffer;
using IALAudioBuffer = TPtr<TALAudioBuffer>;

// Converts count samples of one strided column from srcBits to dstBits
// (each 8, 16, 24 or 32), reading every srcStep bytes and writing every
// dstStep bytes. Between 8 bits and 16 or 32 bits the ippiScale primitives
// do it; every other pair maps out = in * MAXb / MAXa (MAX8 127, MAX16
// 32767, MAX24 8388607, MAX32 2147483647) with a 64-bit intermediate,
// truncating toward zero, and saturating to the destination's range (the
// one value that would leave it: 8-bit 255, read as 128, into 24 bits).
// 8-bit samples are read as byte - 127 and stored as value + 127; 24-bit
// ones are read sign-extended and stored as their low three bytes.
// Throws std::invalid_argument for other widths, or steps below 1 or a
// count beyond INT_MAX when there is something to convert.
void ConvertSampleWidth(const void* src, unsigned srcBits, std::ptrdiff_t srcStep, void* dst,
                        unsigned dstBits, std::ptrdiff_t dstStep, std::size_t count);

class TALAudioBuffer : public TMLMediaBuffer {
 public:
  // An empty buffer without a format: no block, no header, no frames.
  TALAudioBuffer() = default;
  // A new buffer of frames frames (contents undefined): the header says
  // channels, sampleRate, bits valid bits in a container of bits rounded
  // up to whole bytes, and channelMask, or (1 << channels) - 1 when that is
  // 0. Throws std::invalid_argument for no channels, bits outside 1..32 or
  // frames wider than 65535 bytes, std::length_error beyond the largest
  // block.
  TALAudioBuffer(std::uint32_t sampleRate, std::uint32_t channelMask, std::size_t frames,
                 unsigned channels, unsigned bits);
  // Shares source's block.
  explicit TALAudioBuffer(const TALAudioBuffer* source) { ShareFrom(source); }
  explicit TALAudioBuffer(const IALAudioBuffer& source) { ShareFrom(source); }

  // --- Header values (0 for a buffer without a format) ---
  unsigned Channels() const { return FChannels; }
  unsigned ValidBits() const { return FValidBits; }
  std::uint32_t SampleRate() const;
  unsigned BlockAlign() const { return FBlockAlign; }
  std::uint32_t ChannelMask() const { return FChannelMask; }
  unsigned ContainerBits() const { return FContainerBits; }
  // The whole 40-byte header; zeroed for a buffer without a format.
  void CopyHeader(wave::WAVEFORMATEXTENSIBLE& header) const;
  // cbSize + 18: the bytes in front of the samples.
  std::size_t HeaderSize() const { return FHeaderSize; }

  std::size_t ElementSize() const override { return FBlockAlign; }
  // Whole frames: 0 when there are no samples or no format.
  std::size_t FrameCount() const { return Count(); }

  // --- Samples ---
  // The sample at (frame, channel): the byte as stored for 8 bits, signed
  // for 16 and 32 bits, the three bytes as an unsigned value for 24 bits.
  // ERangeError "Channel out of range = %u" / "Index out of range = %u".
  std::int32_t GetSample(std::size_t frame, unsigned channel) const;
  // Stores the value's low bits in the sample's width (no 127 offset);
  // the same range errors. Keeps the other samples (copy on write).
  void SetSample(std::size_t frame, unsigned channel, std::int32_t value);

  // srcDst := this op other, sample by sample in storage order over the
  // frames both hold (ippiAdd/Sub/Mul/Div_16s_C1IRSfs: saturating, the
  // exact result times 2^-scaleFactor rounded half to even). Only for two
  // 16-bit buffers of the same channel count: false, and nothing changed,
  // otherwise.
  bool Add(const TALAudioBuffer& other, int scaleFactor = 0);
  bool Subtract(const TALAudioBuffer& other, int scaleFactor = 0);
  bool Multiply(const TALAudioBuffer& other, int scaleFactor = 0);
  bool Divide(const TALAudioBuffer& other, int scaleFactor = 0);

  // Every sample := value (its low bits); 8-bit samples store value + 127.
  void Fill(std::int32_t value);
  // Every stored sample op value, saturating (ippsAddC/SubC/MulC_*_ISfs on
  // 8, 16 and 32 bits, ippsDivC_16s_ISfs on 16 bits). 8-bit samples are
  // worked on as stored bytes. False, and nothing changed, for a width the
  // primitives lack (24 bits; division but on 16 bits) or when the
  // primitive refuses (division by 0).
  bool AddConst(std::int32_t value, int scaleFactor = 0);
  bool SubtractConst(std::int32_t value, int scaleFactor = 0);
  bool MultiplyConst(std::int32_t value, int scaleFactor = 0);
  bool DivideConst(std::int32_t value, int scaleFactor = 0);

  // The same for one channel's column (ippiSet_*_C1R for 8, 16 and 32 bits,
  // our own loop for 24; the ippi*C_8u/16s_C1IRSfs routines, so 8 and 16
  // bits only). ERangeError "Channel out of range = %u".
  void FillChannel(unsigned channel, std::int32_t value);
  bool AddChannelConst(unsigned channel, std::int32_t value, int scaleFactor = 0);
  bool SubtractChannelConst(unsigned channel, std::int32_t value, int scaleFactor = 0);
  bool MultiplyChannelConst(unsigned channel, std::int32_t value, int scaleFactor = 0);
  bool DivideChannelConst(unsigned channel, std::int32_t value, int scaleFactor = 0);

  // Silence: 127 in 8-bit samples, 0 in the others.
  void Clear();
  // Every sample s := round(factor * s), ties to even, keeping the low bits
  // in the sample's width (no saturation). s is the signed value (24 bits
  // sign-extended; 8 bits about the zero level 127). A factor of exactly 1
  // changes nothing and copies nothing.
  void Scale(double factor);

  // One channel of every frame as a new buffer, unscaled: 8-bit byte - 127,
  // 16 and 32 bits signed, 24 bits sign-extended. ERangeError "Channel out
  // of range = %u".
  ISLIntegerBuffer ToIntegerBuffer(unsigned channel) const;
  ISLRealBuffer ToRealBuffer(unsigned channel) const;

  // Copies count frames of source from srcOffset to this buffer's frames
  // from dstOffset. The same layout (channels, container, mask) copies
  // bytes. Otherwise each destination channel takes the source channel of
  // the same speaker (channel i is the speaker of the i-th set bit of the
  // mask; channels beyond the mask's bits pair by index), converted with
  // ConvertSampleWidth; a speaker the source lacks gets silence.
  // ERangeError "Index out of range = %u" when a range leaves its buffer.
  void CopyRange(std::size_t dstOffset, const TSLGenericBuffer& source, std::size_t count,
                 std::size_t srcOffset) override;

  // Sets the frame count. 0 changes nothing; fewer frames, or more that fit
  // a block this buffer has to itself, change only the size; else the
  // buffer moves to a new block with the header (and, when keepContents,
  // the old contents).
  void Resize(std::size_t frames, bool keepContents = true) override;

  void RefreshPointers() override;

  IALAudioBuffer Clone() const { return IALAudioBuffer(static_cast<TALAudioBuffer*>(NewClone())); }

 protected:
  ~TALAudioBuffer() override = default;
  TSLSmartBuffer* NewBlock(std::int64_t bytes) const override;
  bool Accepts(const TSLSmartBuffer& block) const override;
  TSLGenericBuffer* NewClone() const override;
  std::size_t DataOffset() const override { return FHeaderSize; }
  const char* KindName() const override { return "audio buffer"; }
  void PrepareLoad(std::size_t bytes) override;

 private:
  template <typename Op8, typename Op16, typename Op32>
  bool ApplyConst(std::int32_t value, int scaleFactor, Op8 op8, Op16 op16, Op32 op32);
  void CheckChannel(unsigned channel) const;
  std::size_t SampleCount() const { return FrameCount() * FChannels; }
  bool SameLayout(const TALAudioBuffer& other) const;
  // The per-channel primitive forms share their arguments.
  template <class Op8, class Op16>
  bool ChannelOp(unsigned channel, std::int32_t value, int scaleFactor, Op8 op8, Op16 op16);
  template <class Op>
  bool BufferOp(const TALAudioBuffer& other, int scaleFactor, Op op);

  unsigned FChannels = 0;
  unsigned FValidBits = 0;
  std::uint32_t FChannelMask = 0;
  unsigned FContainerBits = 0;
  unsigned FBlockAlign = 0;
  std::size_t FHeaderSize = 0;
};

#pragma once

// The audio format every audio component publishes as AudioFormat: channels,
// bits, sample rate, speaker positions and buffer size, with the extensible
// wave format header derived from them.
//
// Setters take the owner's write section and change nothing when it is
// refused; values are clamped rather than refused. Readers on other threads
// read the values without the lock.

#include <atomic>
#include <mutex>
#include <span>

#include "dataflow/LPLockedPersistent.h"
#include "dataflow/WaveFormat.h"

// Speaker positions; member n is bit n of the speaker mask.
enum class TALSpeaker {
  spFrontLeft, spFrontRight, spFrontCenter, spSubwoofer, spBackLeft, spBackRight,
  spFrontLeftOfCenter, spFrontRightOfCenter, spBackCenter, spSideLeft, spSideRight,
  spTopCenter, spTopFrontLeft, spTopFrontCenter, spTopFrontRight, spTopBackLeft,
  spTopBackCenter, spTopBackRight,
};
std::span<const char* const> EnumNames(TALSpeaker);
using TALSpeakers = vcl::TSet<TALSpeaker>;

inline std::uint32_t SpeakerMask(TALSpeakers speakers) {
  return static_cast<std::uint32_t>(speakers.Bits());
}
TALSpeakers SpeakersFromMask(std::uint32_t mask);

class TALAudioFormatBasic : public TLPLockedPersistentNotify {
 public:
  TALAudioFormatBasic(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // 1..32; notifies only on a change.
  unsigned Channels() const { return channels_.load(std::memory_order_relaxed); }
  void SetChannels(unsigned channels);
  // Valid bits a sample, 8..32; notifies only on a change.
  unsigned Bits() const { return bits_.load(std::memory_order_relaxed); }
  void SetBits(unsigned bits);
  // Samples a second a channel, at most kMaxSampleRate; always notifies.
  static constexpr unsigned kMaxSampleRate = 768000;
  unsigned SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
  void SetSampleRate(unsigned rate);
  // Always notifies.
  TALSpeakers ChannelMask() const {
    return SpeakersFromMask(channelMask_.load(std::memory_order_relaxed));
  }
  void SetChannelMask(TALSpeakers mask);

  // The derived header. Any thread.
  wave::WAVEFORMATEXTENSIBLE WaveFormat() const;

  TALAudioFormatBasic& operator=(const TALAudioFormatBasic&) = delete;

 protected:
  // Recomputes the header; called under the owner's write section.
  void Recompute();

 private:
  std::atomic<unsigned> channels_{2};
  std::atomic<unsigned> bits_{16};
  std::atomic<unsigned> sampleRate_{11025};
  std::atomic<std::uint32_t> channelMask_{3};
  mutable std::mutex headerMutex_;
  wave::WAVEFORMATEXTENSIBLE header_{};
};

class TALAudioFormat : public TALAudioFormatBasic {
 public:
  using TALAudioFormatBasic::TALAudioFormatBasic;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Samples a channel in one buffer, 1..kMaxBufferSize; notifies only on a
  // change. The limit keeps one buffer's memory in bounds (2^20 frames).
  static constexpr unsigned kMaxBufferSize = 1u << 20;
  unsigned BufferSize() const { return bufferSize_.load(std::memory_order_relaxed); }
  void SetBufferSize(unsigned size);

 private:
  std::atomic<unsigned> bufferSize_{1024};
};

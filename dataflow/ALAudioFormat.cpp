/*
 * Keeps an audio format as atomic values that can be read one by one, plus a wave header derived
 * from them. A format setter limits the value, stores it, rebuilds the header through Recompute
 * and only then calls Changed, so whoever reacts to the notification already finds the new header.
 * The header is a whole structure, so it has a mutex of its own.
 */
#include "dataflow/ALAudioFormat.h"

#include <algorithm>

std::span<const char* const> EnumNames(TALSpeaker) {
  // The order must follow TALSpeaker, because a name's index is its bit number; the count also
  // bounds the loop in SpeakersFromMask.
  static constexpr const char* names[] = {
      "spFrontLeft",   "spFrontRight",    "spFrontCenter",        "spSubwoofer",
      "spBackLeft",    "spBackRight",     "spFrontLeftOfCenter",  "spFrontRightOfCenter",
      "spBackCenter",  "spSideLeft",      "spSideRight",          "spTopCenter",
      "spTopFrontLeft", "spTopFrontCenter", "spTopFrontRight",    "spTopBackLeft",
      "spTopBackCenter", "spTopBackRight"};
  return names;
}

TALSpeakers SpeakersFromMask(std::uint32_t mask) {
  TALSpeakers speakers;
  // Bits past the last name are dropped: 0x40003 gives the two front speakers, since bit 18 has no
  // member.
  for (unsigned bit = 0; bit < EnumNames(TALSpeaker{}).size(); ++bit) {
    if ((mask >> bit) & 1u) speakers.Include(static_cast<TALSpeaker>(bit));
  }
  return speakers;
}

// --- TALAudioFormatBasic ------------------------------------------------

const vcl::ClassInfo& TALAudioFormatBasic::StaticClass() {
  using F = TALAudioFormatBasic;
  // The defaults repeat the member initialisers and must stay in step with them; the two front
  // speakers are mask 3.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<F>("TALAudioFormatBasic", &TLPLockedPersistentNotify::StaticClass())
          .Property("Channels", &F::Channels, &F::SetChannels, 2u)
          .Property("Bits", &F::Bits, &F::SetBits, 16u)
          .Property("SampleRate", &F::SampleRate, &F::SetSampleRate, 11025u)
          .Property("ChannelMask", &F::ChannelMask, &F::SetChannelMask,
                    TALSpeakers{TALSpeaker::spFrontLeft, TALSpeaker::spFrontRight})
          .Build();
  return info;
}

TALAudioFormatBasic::TALAudioFormatBasic(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock)
    : TLPLockedPersistentNotify(owner, std::move(lock)) {
  // Fills the header from the initial values, so WaveFormat is usable before any setter runs.
  Recompute();
}

void TALAudioFormatBasic::SetChannels(unsigned channels) {
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section)) return;
  channels = std::clamp(channels, 1u, 32u);
  // The exchange returns the old value. Comparing after the clamp makes a request for 40 on a
  // 32-channel format no change.
  if (channels_.exchange(channels) == channels) return;
  Recompute();
  Changed();
}

void TALAudioFormatBasic::SetBits(unsigned bits) {
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section)) return;
  bits = std::clamp(bits, 8u, 32u);
  if (bits_.exchange(bits) == bits) return;
  Recompute();
  Changed();
}

void TALAudioFormatBasic::SetSampleRate(unsigned rate) {
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section)) return;
  sampleRate_ = std::min(rate, kMaxSampleRate);
  Recompute();
  Changed();
}

void TALAudioFormatBasic::SetChannelMask(TALSpeakers mask) {
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section)) return;
  channelMask_ = SpeakerMask(mask);
  Recompute();
  Changed();
}

void TALAudioFormatBasic::Recompute() {
  // Built from the stored values before the mutex is taken, so readers wait only for the copy.
  const auto header = wave::MakeIntegerFormat(
      static_cast<std::uint16_t>(Channels()), SampleRate(), static_cast<std::uint16_t>(Bits()),
      channelMask_.load(std::memory_order_relaxed));
  std::lock_guard lock(headerMutex_);
  header_ = header;
}

wave::WAVEFORMATEXTENSIBLE TALAudioFormatBasic::WaveFormat() const {
  std::lock_guard lock(headerMutex_);
  return header_;
}

// --- TALAudioFormat -----------------------------------------------------

const vcl::ClassInfo& TALAudioFormat::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TALAudioFormat>("TALAudioFormat", &TALAudioFormatBasic::StaticClass())
          .Property("BufferSize", &TALAudioFormat::BufferSize, &TALAudioFormat::SetBufferSize,
                    1024u)
          .Build();
  return info;
}

void TALAudioFormat::SetBufferSize(unsigned size) {
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section)) return;
  size = std::clamp(size, 1u, kMaxBufferSize);
  // No Recompute here, as the header does not depend on the buffer size.
  if (bufferSize_.exchange(size) == size) return;
  Changed();
}

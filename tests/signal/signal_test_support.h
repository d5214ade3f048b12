#pragma once

// The harness the signal component tests share: a loose audio source pin
// to push operations into a component, loose sink pins that record what
// comes out, and helpers to make audio buffers.

#include <memory>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/WaveFormat.h"
#include "platform/vcl/Classes.h"

namespace sigtest {

// Keeps every operation that arrives at a pin.
struct Recorder {
  std::vector<TPtr<TOWNotifyOperation>> ops;

  TOWPinHandler Handler() {
    return [this](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& op) {
      ops.push_back(TPtr<TOWNotifyOperation>(&op));
      return 0;
    };
  }
  template <typename T>
  std::vector<T*> Of() const {
    std::vector<T*> found;
    for (const auto& op : ops) {
      if (auto* t = dynamic_cast<T*>(op.Get())) found.push_back(t);
    }
    return found;
  }
  template <typename T>
  int Count() const {
    return static_cast<int>(Of<T>().size());
  }
  // The buffers of the supplied-buffer operations, as T.
  template <typename T>
  std::vector<const T*> Buffers() const {
    std::vector<const T*> found;
    for (auto* op : Of<TOWSuppliedBufferOperation>()) {
      found.push_back(dynamic_cast<const T*>(op->Buffer().Get()));
    }
    return found;
  }
};

// A source pin of no component: what the test pushes into the component,
// and what the component sends back up.
struct LooseAudioSource {
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  Recorder upstream;
  std::unique_ptr<TALOWAudioSourcePin> pin =
      std::make_unique<TALOWAudioSourcePin>(nullptr, lock, upstream.Handler());
};

template <typename SinkPin>
struct LooseSink {
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  Recorder received;
  std::unique_ptr<SinkPin> pin = std::make_unique<SinkPin>(nullptr, lock, received.Handler());
};
using LooseAudioSink = LooseSink<TALOWAudioSinkPin>;
using LooseRealSink = LooseSink<TSLOWRealSinkPin>;

template <typename C>
using Owned = std::unique_ptr<C, vcl::ComponentDeleter>;

template <typename C>
Owned<C> Make() {
  return Owned<C>(new C(nullptr));
}

// A buffer of frames x channels samples, given frame by frame in storage
// order (the stored value: 8-bit samples as stored bytes).
inline IALAudioBuffer MakeAudio(unsigned bits, unsigned channels, const std::vector<int>& samples,
                                std::uint32_t rate = 44100) {
  const std::size_t frames = samples.size() / channels;
  auto buffer = MakePtr<TALAudioBuffer>(rate, 0u, frames, channels, bits);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    buffer->SetSample(i / channels, static_cast<unsigned>(i % channels), samples[i]);
  }
  return buffer;
}

inline std::vector<int> SamplesOf(const TALAudioBuffer& buffer) {
  std::vector<int> out;
  for (std::size_t f = 0; f < buffer.FrameCount(); ++f) {
    for (unsigned c = 0; c < buffer.Channels(); ++c) out.push_back(buffer.GetSample(f, c));
  }
  return out;
}

inline wave::WAVEFORMATEXTENSIBLE Format(unsigned bits, unsigned channels,
                                         std::uint32_t rate = 44100) {
  return wave::MakeIntegerFormat(static_cast<std::uint16_t>(channels), rate, static_cast<std::uint16_t>(bits),
                                 (1u << channels) - 1);
}

}  // namespace sigtest

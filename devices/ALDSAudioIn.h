#pragma once

// Sound capture: records from a sound-card input through the capture graph
// and sends what it captures, as audio buffers with time stamps, on its
// output pin. The capture thread of the graph only copies each block into
// a queue; the component's notify thread turns the queued blocks into
// buffers and sends them, under the component's write section.
//
// The queue holds at most about two seconds of sound: when the sinks fall
// that far behind, the oldest blocks are dropped (told once per run
// through OnWarning). A device that goes away stops the capture as a stop
// would (the sinks get their stop), and is reported once.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataflow/ALAudioFormat.h"
#include "dataflow/SLNotifyThread.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/WaveFormat.h"
#include "devices/DSCaptureDevice.h"
#include "devices/DSGraph.h"
#include "devices/DSSources.h"
#include "platform/dshow.h"
#include "signal/ALComponent.h"

// Captured blocks waiting for the notify thread, oldest first.
class TMLDSBufferQueue {
 public:
  struct TNode {
    std::vector<std::uint8_t> Data;
    std::int64_t Start = 0;
    std::int64_t Stop = 0;
  };

  // Appends a copy of the block; when more than maxBytes are then queued,
  // drops the oldest blocks and answers how many it dropped.
  std::size_t Push(const std::uint8_t* data, std::size_t length, std::int64_t start,
                   std::int64_t stop, std::size_t maxBytes);
  // The oldest block, or false when the queue is empty.
  bool Pop(TNode& node);
  void Clear();
  std::size_t Count() const;

 private:
  mutable std::mutex FMutex;
  std::deque<TNode> FNodes;
  std::size_t FBytes = 0;
};

// One capability of the capture pin.
class TALAudioModeFormat : public vcl::TPersistent {
 public:
  TALAudioModeFormat(const dshow::AUDIO_STREAM_CONFIG_CAPS& caps,
                     const wave::WAVEFORMATEXTENSIBLE& format)
      : FCaps(caps), FFormat(format) {}
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  int MinChannels() const { return int(FCaps.MinimumChannels); }
  int MaxChannels() const { return int(FCaps.MaximumChannels); }
  int ChannelGranularity() const { return int(FCaps.ChannelsGranularity); }
  int MinBitsPerSample() const { return int(FCaps.MinimumBitsPerSample); }
  int MaxBitsPerSample() const { return int(FCaps.MaximumBitsPerSample); }
  int BitsPerSampleGranularity() const { return int(FCaps.BitsPerSampleGranularity); }
  int MinSamplesPerSec() const { return int(FCaps.MinimumSampleFrequency); }
  int MaxSamplesPerSec() const { return int(FCaps.MaximumSampleFrequency); }
  int SamplesPerSecGranularity() const { return int(FCaps.SampleFrequencyGranularity); }
  const wave::WAVEFORMATEXTENSIBLE& Format() const { return FFormat; }

 private:
  dshow::AUDIO_STREAM_CONFIG_CAPS FCaps;
  wave::WAVEFORMATEXTENSIBLE FFormat;
};

using TALAudioModes = std::vector<std::unique_ptr<TALAudioModeFormat>>;

class TALDSAudioIn : public TALComponent {
 public:
  explicit TALDSAudioIn(vcl::TComponent* owner);
  ~TALDSAudioIn() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TALOWAudioSourcePin* OutputPin() { return FOutputPin; }
  TOWBoolStatePin* EnablePin() { return FEnablePin; }
  TALAudioFormat* AudioFormat() { return &FAudioFormat; }
  TDSAudioCaptureDevice* AudioCaptureDevice() { return &FDevice; }
  TDSSwitches* AudioSources() { return &FSources; }
  TDSGraph* Graph() { return &FGraph; }

  // While loading or designing, stores the value. Otherwise true starts
  // capturing (nothing when it already runs) and false stops it. Reads
  // whether capture runs. Main thread.
  void SetEnabled(bool value) override;
  void Loaded() override;
  void BeforeDestruction() override;

  // Snapshots for observers and tests.
  bool GraphReady() const { return FGraphReady; }
  bool GraphBuilt() const { return FGraph.Built(); }
  const wave::WAVEFORMATEXTENSIBLE& CaptureFormat() const { return FCaptureFormat; }
  const TALAudioModes& AudioModes() const { return FAudioModes; }
  std::size_t QueuedBlocks() const { return FQueue.Count(); }
  // Main thread: lets go of the graph (the next start builds a new one).
  void Release();

 private:
  class TGrabberCallback;

  int OutputOperation(TOWNotifyOperation& operation);
  void Start();
  void Stop();
  // Stops the graph without a stop downstream (destruction).
  void QuietStop();
  // Stops, ends the notify thread and lets the graph go. Idempotent.
  void Shutdown();
  void DeviceLost();
  // Builds the graph when it is not ready; false when that failed.
  bool BuildGraph();
  bool BuildFilters(const dshow::TPtr<dshow::IMoniker>& moniker);
  bool ConnectGrabber();
  void CompleteGraph();
  void Unbuild();
  void ReleaseInterfaces();
  bool EnsureGrabber();
  // The connection's format, as the extensible record.
  bool ReadConnectedFormat();
  void GraphEvent(long code);
  void DeviceChanged();
  void FormatChanged();
  void Sample(dshow::IMediaSample* sample);
  void Deliver();
  dshow::AM_MEDIA_TYPE RequestedMediaType() const;
  std::size_t QueueLimitBytes() const;
  void Error(const std::string& text, dshow::HRESULT code, const std::string& cause = {});

  TALAudioFormat FAudioFormat;
  TDSGraph FGraph;
  TDSAudioCaptureDevice FDevice;
  TDSSwitches FSources;
  TALOWAudioSourcePin* FOutputPin;
  TOWBoolStatePin* FEnablePin;

  bool FStoredEnabled = false;
  std::atomic<bool> FRunning{false};
  bool FGraphReady = false;
  dshow::TPtr<dshow::IBaseFilter> FCaptureFilter;
  dshow::TPtr<dshow::IAMBufferNegotiation> FBufferNegotiation;
  dshow::TPtr<dshow::IBaseFilter> FGrabberFilter;
  dshow::TPtr<dshow::ISampleGrabber> FGrabber;
  dshow::TPtr<dshow::IMediaControl> FMediaControl;
  wave::WAVEFORMATEXTENSIBLE FCaptureFormat{};
  TALAudioModes FAudioModes;

  TMLDSBufferQueue FQueue;
  std::atomic<std::size_t> FQueueLimit{0};
  std::atomic<std::size_t> FDropped{0};  // blocks dropped, not told yet
  std::atomic<bool> FDropTold{false};     // told once a run
  std::unique_ptr<TGrabberCallback> FCallback;
  std::unique_ptr<TSLNotifyThread> FNotifyThread;
};

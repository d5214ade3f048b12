/*
 * Builds and wires an audio capture graph for tests and records what it delivers. The requested
 * type goes to the grabber and the capture pin in Build, which connects the graph but does not run
 * it; the caller starts it through control. Each delivery then reaches SampleCB, which stores a
 * copy under a mutex, so a test can wait for a number of samples and read them from its own
 * thread. FirstChannel reduces those bytes to 16-bit values whatever the sample width.
 */
#pragma once

// A capture graph built the way the capture component builds one: a device
// moniker bound to a capture filter, a sample grabber under
// "VLDS_AudioGrabber" set to the wanted type, the capture pin's format and
// buffer size set, the two connected by the capture graph builder; and a
// grabber callback that keeps what it is given.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow.h"

namespace dshow_test {

using namespace dshow;

struct Captured {
  std::vector<std::uint8_t> data;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  double sampleTime = 0;
  std::thread::id thread;
};

class GrabberCallback final : public ISampleGrabberCB {
 public:
  HRESULT SampleCB(double sampleTime, IMediaSample* sample) override {
    Captured c;
    std::uint8_t* data = nullptr;
    sample->GetPointer(&data);
    // The bytes are copied because the sample's buffer can be reused once the callback returns.
    // The length is that of the valid data, not the buffer's capacity.
    c.data.assign(data, data + sample->GetActualDataLength());
    sample->GetTime(&c.start, &c.stop);
    c.sampleTime = sampleTime;
    c.thread = std::this_thread::get_id();
    // Locked only after the copy is made, so a waiting test is held up just for the push.
    std::lock_guard lock(m_);
    samples_.push_back(std::move(c));
    cv_.notify_all();
    return S_OK;
  }
  HRESULT BufferCB(double, std::uint8_t*, long) override { return S_OK; }

  // Counts all samples held since the last Clear, not new ones: with 3 held, WaitFor(5) returns
  // after two more. Returns false if the limit passes first.
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return samples_.size() >= count; });
  }
  // Returns a copy, so the caller can walk it while deliveries go on.
  std::vector<Captured> Samples() {
    std::lock_guard lock(m_);
    return samples_;
  }
  std::size_t Count() {
    std::lock_guard lock(m_);
    return samples_.size();
  }
  void Clear() {
    std::lock_guard lock(m_);
    samples_.clear();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Captured> samples_;
};

// For 2 channels, 16 bits and 48000 Hz: block align 4, 192000 bytes per second, channel mask 3.
inline winmm::WAVEFORMATEXTENSIBLE WaveFormat(unsigned channels, unsigned bits, unsigned rate) {
  winmm::WAVEFORMATEXTENSIBLE x{};
  x.Format.wFormatTag = winmm::WAVE_FORMAT_EXTENSIBLE;
  x.Format.nChannels = static_cast<winmm::WORD>(channels);
  x.Format.nSamplesPerSec = rate;
  x.Format.wBitsPerSample = static_cast<winmm::WORD>(bits);
  x.Format.nBlockAlign = static_cast<winmm::WORD>(channels * bits / 8);
  x.Format.nAvgBytesPerSec = rate * x.Format.nBlockAlign;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = static_cast<winmm::WORD>(bits);
  // Shifting a 32-bit value by 32 is undefined, hence the separate case.
  x.dwChannelMask = channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
  x.SubFormat = winmm::KSDATAFORMAT_SUBTYPE_PCM;
  return x;
}

// The media type the capture component asks for: a plain WAVEFORMATEX up
// to 2 channels and 16 bits, else the whole extensible record.
inline AM_MEDIA_TYPE RequestedType(unsigned channels, unsigned bits, unsigned rate) {
  AM_MEDIA_TYPE t;
  t.majortype = MEDIATYPE_Audio;
  t.subtype = MEDIASUBTYPE_PCM;
  t.bFixedSizeSamples = true;
  t.lSampleSize = 1;
  t.formattype = FORMAT_WaveFormatEx;
  winmm::WAVEFORMATEXTENSIBLE x = WaveFormat(channels, bits, rate);
  // Points into x rather than at a copy, so the tag and cbSize changes below must come before the
  // assign to be included.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&x);
  if (channels <= 2 && bits <= 16) {
    x.Format.wFormatTag = winmm::WAVE_FORMAT_PCM;
    x.Format.cbSize = 0;
    t.format.assign(bytes, bytes + sizeof(winmm::WAVEFORMATEX));
  } else {
    t.format.assign(bytes, bytes + sizeof(x));
  }
  return t;
}

struct CaptureGraph {
  explicit CaptureGraph(const std::string& displayName) : device(displayName) {}

  // Each step expects success; answers the failure of SetFormat or
  // RenderStream. The grabber is set to `grabberType`, or to `format`.
  HRESULT Build(const AM_MEDIA_TYPE& format, long bufferBytes = 4096,
                const AM_MEDIA_TYPE* grabberType = nullptr) {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, &graph), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, &builder), S_OK);
    // EXPECT_EQ does not stop the function, so pointers used later are checked separately.
    if (!graph || !builder) return E_FAIL;
    EXPECT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    TPtr<IMoniker> moniker;
    EXPECT_EQ(MkParseDisplayName(device, &moniker), S_OK);
    if (!moniker) return E_FAIL;
    EXPECT_EQ(moniker->BindToObject(&capture), S_OK);
    if (!capture) return E_FAIL;
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, capture.Get(),
                                     &negotiation),
              S_OK);
    EXPECT_EQ(graph->AddFilter(capture.Get(), ""), S_OK);
    TPtr<IBaseFilter> grabberFilter;
    EXPECT_EQ(CoCreateInstance(CLSID_SampleGrabber, &grabberFilter), S_OK);
    if (!grabberFilter) return E_FAIL;
    EXPECT_EQ(graph->AddFilter(grabberFilter.Get(), "VLDS_AudioGrabber"), S_OK);
    grabber = Query<ISampleGrabber>(grabberFilter);
    EXPECT_TRUE(grabber);
    if (!grabber) return E_FAIL;
    // Set before RenderStream, since it limits which type the grabber accepts when connecting. A
    // separate grabberType lets a test make it differ from the pin's format.
    EXPECT_EQ(grabber->SetMediaType(grabberType != nullptr ? *grabberType : format), S_OK);
    EXPECT_EQ(
        builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, capture.Get(), &config),
        S_OK);
    if (!config) return E_FAIL;
    const HRESULT set = config->SetFormat(format);
    if (FAILED(set)) return set;
    // The buffer size has to be suggested before the pins connect, because the allocator is
    // settled then.
    if (negotiation) {
      ALLOCATOR_PROPERTIES p;
      p.cbBuffer = bufferBytes;
      EXPECT_EQ(negotiation->SuggestAllocatorProperties(p), S_OK);
    }
    // Passing the grabber as the last argument ends the stream there.
    const HRESULT hr = builder->RenderStream(nullptr, &MEDIATYPE_Audio, capture.Get(), nullptr,
                                             grabberFilter.Get());
    if (FAILED(hr)) return hr;
    EXPECT_EQ(grabber->SetBufferSamples(false), S_OK);
    EXPECT_EQ(grabber->SetOneShot(false), S_OK);
    // 0 selects SampleCB; BufferCB is only there to complete the interface.
    EXPECT_EQ(grabber->SetCallback(&callback, 0), S_OK);
    control = Query<IMediaControl>(graph);
    events = Query<IMediaEventEx>(graph);
    EXPECT_TRUE(control);
    EXPECT_TRUE(events);
    return hr;
  }

  // Callback is the last member and so is destroyed first, while the grabber still exists; it must
  // be detached here. The checks cover a Build that returned early.
  ~CaptureGraph() {
    if (control) control->Stop();
    if (grabber) grabber->SetCallback(nullptr, 0);
  }

  std::string device;
  TPtr<IGraphBuilder> graph;
  TPtr<ICaptureGraphBuilder2> builder;
  TPtr<IBaseFilter> capture;
  TPtr<IAMBufferNegotiation> negotiation;
  TPtr<IAMStreamConfig> config;
  TPtr<ISampleGrabber> grabber;
  TPtr<IMediaControl> control;
  TPtr<IMediaEventEx> events;
  GrabberCallback callback;
};

// Channel 0 of interleaved samples as 16-bit values (8-bit data is unsigned).
inline std::vector<std::int16_t> FirstChannel(const std::vector<Captured>& samples,
                                              unsigned channels, unsigned bits) {
  std::vector<std::int16_t> out;
  const unsigned bytes = bits / 8;
  for (const auto& s : samples) {
    // Steps one frame at a time and drops a partial one: 10 bytes of 16-bit stereo give frames at
    // 0 and 4 only.
    for (std::size_t at = 0; at + channels * bytes <= s.data.size(); at += channels * bytes) {
      const std::uint8_t* p = s.data.data() + at;
      switch (bits) {
        // Centres and scales: 0 becomes -32768, 128 becomes 0, 255 becomes 32512.
        case 8: out.push_back(static_cast<std::int16_t>((p[0] - 128) * 256)); break;
        case 16: out.push_back(static_cast<std::int16_t>(p[0] | p[1] << 8)); break;
        // Keeps the top two bytes: 0x123456 gives 0x1234.
        case 24: out.push_back(static_cast<std::int16_t>(p[1] | p[2] << 8)); break;
        case 32: out.push_back(static_cast<std::int16_t>(p[2] | p[3] << 8)); break;
      }
    }
  }
  return out;
}

}  // namespace dshow_test

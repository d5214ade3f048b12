#pragma once

// The recorder's source filter: the audio it is handed (on the caller's
// thread, no thread of its own) goes out of its one output pin into the
// recording graph, cut into the allocator's buffers, with time stamps.

#include <cstdint>
#include <mutex>

#include "dataflow/WaveFormat.h"
#include "platform/dshow_internal.h"

class TDSAudioSourceStreamPin;

class TDSAudioSourceFilter final : public dshow::detail::TFilter {
 public:
  static constexpr dshow::GUID kClassId = MakeGUID("{AC11DC21-BDC9-49D9-BCAE-073AF5C1962C}");

  TDSAudioSourceFilter();
  std::string DefaultName() override { return "AudioSource"; }
  dshow::HRESULT Run() override;
  void Stop() override;

  // The stream's format, whether the pin offers exactly that record, and
  // the latency (the duration of the largest buffer) in milliseconds. True
  // when the format is one a plain WAVEFORMATEX expresses.
  bool Configure(const wave::WAVEFORMATEXTENSIBLE& format, bool exactFormat, unsigned latencyMs);
  // Sends the bytes downstream in as many media samples as they need;
  // false when a send failed or the pin is not connected.
  bool Deliver(const std::uint8_t* data, std::size_t bytes, bool syncPoint, std::int64_t start,
               std::int64_t stop);

  TDSAudioSourceStreamPin* OutputPin() const { return FPin; }

 protected:
  std::vector<dshow::TPtr<dshow::detail::TPin>> MakePins() override;

 private:
  TDSAudioSourceStreamPin* FPin;  // owned through the filter's pin list
  dshow::TPtr<dshow::detail::TPin> FPinRef;
};

class TDSAudioSourceStreamPin final : public dshow::detail::TPin {
 public:
  explicit TDSAudioSourceStreamPin(dshow::detail::TFilter* owner);

  dshow::GUID MajorType() override { return dshow::MEDIATYPE_Audio; }
  bool OfferedType(dshow::AM_MEDIA_TYPE* type) override;
  dshow::HRESULT EnumMediaType(int index, dshow::AM_MEDIA_TYPE* type);
  // What the pin takes as its connection's type.
  dshow::HRESULT CheckMediaType(const dshow::AM_MEDIA_TYPE& type) const;

  bool Configure(const wave::WAVEFORMATEXTENSIBLE& format, bool exactFormat, unsigned latencyMs);
  // The allocator's buffer: block align x rate x (latency + 2) / 1000.
  long BufferSize() const;
  // Chooses and commits the allocator (the peer's, else a memory
  // allocator of one buffer); E_FAIL when it grants less than asked.
  dshow::HRESULT Commit();
  void Decommit();
  bool Deliver(const std::uint8_t* data, std::size_t bytes, bool syncPoint, std::int64_t start,
               std::int64_t stop);

 private:
  mutable std::mutex FMutex;
  wave::WAVEFORMATEXTENSIBLE FFormat{};
  bool FExactFormat = false;
  unsigned FLatency = 0;
  dshow::TPtr<dshow::IMemAllocator> FAllocator;
};

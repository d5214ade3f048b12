#pragma once

// The least of a capture graph that the capture component and the recorder
// call, over ALSA: device enumeration with monikers, a capture filter (an
// ALSA capture PCM read on a thread of its own), a sample grabber that hands
// each captured block to a callback, a filter graph with media control and
// media events, and a capture graph builder that finds the capture pin's
// interfaces and connects the capture filter to a sink.
//
// Objects are reference counted (AddRef/Release, atomic) and held with TPtr.
// An object offers the interfaces it derives from; Query<T>(object) is the
// QueryInterface of this layer (empty when the object has no such
// interface). Every call answers an HRESULT: S_OK, S_FALSE or an error code
// below. Calls may come from any thread unless said otherwise.
//
// Devices. The audio input category lists ALSA's `default` PCM first, then
// every PCM hint that can capture (IOID input or none), in hint order. The
// friendly name is the first line of the hint's description, trimmed; the
// display name is "@device:alsa:" followed by the PCM name, which names a
// card by its id (CARD=Intel), never by its number, so a re-plugged card
// keeps its name. The display name "@device:*:" followed by the category's
// GUID (as MkParseDisplayName is given it) names the system's default
// input, ALSA's `default`.
//
// Capture filter. One output pin, "Capture", of category
// PIN_CATEGORY_CAPTURE; one input pin per input line of the device (the
// ALSA mixer's capture controls: each simple element with a capture switch,
// and each item of a capture-source enumeration; never playback controls),
// each offering IAMAudioInputMixer; the filter itself offers
// IAMAudioInputMixer too (the mixer's master "Capture" switch, E_NOTIMPL
// when it has none). A PCM's mixer is its card's ("CARD=id" in its name), or
// the control device of the PCM's own name when one is defined (as for
// `default`); a sound server's PCM may have none, and then no lines. The
// capture pin offers IAMStreamConfig (capabilities come from the device's
// hardware parameter ranges, one per sample size it takes, read once;
// SetFormat refuses a format outside them with VFW_E_UNSUPPORTED_AUDIO,
// and running checks the exact format again) and IAMBufferNegotiation (the suggested buffer
// size in bytes becomes the ALSA period; 4096 bytes unless suggested). When
// the graph runs, the PCM is opened with the format exactly (8/16/24/32-bit
// integer, channel count, exact rate), and a thread reads one period at a
// time and delivers it downstream as a media sample whose time stamps
// continue from the previous one (start of the first sample 0, in 100 ns
// units, from the frames read). An overrun is recovered and reading goes on
// (the time stamps then jump by the frames lost); a suspended device is
// resumed. A device that goes away (an error snd_pcm_recover cannot mend:
// ENODEV, EBADFD, EIO, the sound server gone) ends the thread and posts
// EC_DEVICE_LOST to the graph once. A format the device refuses makes Run
// fail with VFW_E_UNSUPPORTED_AUDIO (and, from then on, SetFormat of that
// format too) — LastErrorCause tells why.
//
// Audio compressors. The audio compressor category lists one compressor
// per wave format that FFmpeg here can encode (asked at run time): PCM (8
// or 16 bits), CCITT A-Law, CCITT u-Law, IMA ADPCM, Microsoft ADPCM and,
// where the library has it, GSM 6.10. The display name is
// "@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\" followed by the
// format tag in decimal and the friendly name ("...\6CCITT A-Law"); the
// property bag has "FriendlyName" and "CLSID". A compressor filter has an
// input pin "Input" that takes 16-bit integer PCM (1 or 2 channels; GSM
// 6.10: 1 channel at 8000 Hz) and an output pin "Output" with
// IAMStreamConfig: its format is the one chosen with SetFormat (an input
// must then have its rate and channels), else the format for the input's
// rate and channels; its capabilities are 8000, 11025, 22050, 44100 and
// 48000 Hz with 1 and 2 channels. The format block is complete (block
// size, samples per block, MS ADPCM's coefficients), as WAV and AVI files
// carry it. Running, it encodes what arrives and sends whole blocks on,
// time-stamped by the frames they hold; stopping sends the last block,
// padded with silence.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/guid.h"
#include "platform/mmreg.h"

namespace dshow {

using HRESULT = std::int32_t;
using REFERENCE_TIME = std::int64_t;  // 100 ns units
using LONG_PTR = std::intptr_t;
using GUID = TGUID;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT MK_E_NOOBJECT = static_cast<HRESULT>(0x800401E5);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022A);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227);
inline constexpr HRESULT VFW_E_UNSUPPORTED_AUDIO = static_cast<HRESULT>(0x8004025C);
inline constexpr HRESULT VFW_E_NO_CAPTURE_HARDWARE = static_cast<HRESULT>(0x8004025D);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211);
inline constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212);
inline constexpr HRESULT VFW_E_FILE_TOO_SHORT = static_cast<HRESULT>(0x8004024D);
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// Categories, media types and classes.
inline constexpr GUID CLSID_AudioInputDeviceCategory = MakeGUID("{33D9A762-90C8-11D0-BD43-00A0C911CE86}");
inline constexpr GUID CLSID_AudioCompressorCategory = MakeGUID("{33D9A761-90C8-11D0-BD43-00A0C911CE86}");
inline constexpr GUID CLSID_LegacyAmFilterCategory = MakeGUID("{083863F1-70DE-11D0-BD40-00A0C911CE86}");
inline constexpr GUID CLSID_SystemDeviceEnum = MakeGUID("{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}");
inline constexpr GUID CLSID_FilterGraph = MakeGUID("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID CLSID_CaptureGraphBuilder2 = MakeGUID("{BF87B6E1-8C27-11D0-B3F0-00AA003761C5}");
inline constexpr GUID CLSID_SampleGrabber = MakeGUID("{C1F400A0-3F08-11D3-9F0B-006008039E37}");
// The class of this layer's ALSA capture filter (the "CLSID" of every audio
// input device's property bag).
inline constexpr GUID CLSID_AlsaAudioCapture = MakeGUID("{5B0C8E3A-7D41-4F2E-9A6B-1C3D5E7F9024}");
// The class of this layer's audio compressors (the "CLSID" of every audio
// compressor's property bag).
inline constexpr GUID CLSID_AudioCompressorFilter = MakeGUID("{8E6C2B14-3F5A-4D07-B1C9-7A2E4F605D38}");
inline constexpr GUID MEDIATYPE_Audio = MakeGUID("{73647561-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_PCM = MakeGUID("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr GUID FORMAT_WaveFormatEx = MakeGUID("{05589F81-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID PIN_CATEGORY_CAPTURE = MakeGUID("{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID CLSID_MemoryAllocator = MakeGUID("{1E651CC0-B199-11D0-8212-00C04FC32C45}");
inline constexpr GUID CLSID_AviDest = MakeGUID("{E2510970-F137-11CE-8B67-00AA00A3F1A6}");
inline constexpr GUID CLSID_FileWriter = MakeGUID("{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}");
inline constexpr GUID MEDIASUBTYPE_Avi = MakeGUID("{E436EB88-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID TIME_FORMAT_SAMPLE = MakeGUID("{7B785572-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = MakeGUID("{7B785574-8C82-11CF-BC0C-00AA00AC74F6}");

// Graph event codes.
inline constexpr long EC_COMPLETE = 0x01;
inline constexpr long EC_ERRORABORT = 0x03;
inline constexpr long EC_STARVATION = 0x17;
inline constexpr long EC_DEVICE_LOST = 0x1F;

// --- Objects --------------------------------------------------------------

class IUnknown {
 public:
  IUnknown() = default;
  IUnknown(const IUnknown&) = delete;
  IUnknown& operator=(const IUnknown&) = delete;
  void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  virtual ~IUnknown() = default;

 private:
  mutable std::atomic<int> refs_{0};
};

// One reference to an object of this layer.
template <typename T>
class TPtr {
 public:
  TPtr() noexcept = default;
  TPtr(std::nullptr_t) noexcept {}
  explicit TPtr(T* object) noexcept : p_(object) {
    if (p_ != nullptr) p_->AddRef();
  }
  TPtr(const TPtr& other) noexcept : TPtr(other.p_) {}
  TPtr(TPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <typename U>
  TPtr(const TPtr<U>& other) noexcept : TPtr(other.Get()) {}
  ~TPtr() {
    if (p_ != nullptr) p_->Release();
  }
  TPtr& operator=(TPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void Reset() noexcept { TPtr().Swap(*this); }
  void Swap(TPtr& other) noexcept { std::swap(p_, other.p_); }
  friend bool operator==(const TPtr& a, const TPtr& b) noexcept { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

// The interface T of an object, or empty when it has none.
template <typename T, typename U>
TPtr<T> Query(U* object) {
  return TPtr<T>(dynamic_cast<T*>(static_cast<IUnknown*>(object)));
}
template <typename T, typename U>
TPtr<T> Query(const TPtr<U>& object) {
  return Query<T>(object.Get());
}

// --- Media types and samples ----------------------------------------------

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  bool bFixedSizeSamples = false;
  bool bTemporalCompression = false;
  std::uint32_t lSampleSize = 0;
  GUID formattype;
  std::vector<std::uint8_t> format;  // the format block (a WAVEFORMATEX or longer)
};

// The wave format of an audio media type, or nullptr when it has none.
const winmm::WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type);

class IMediaSample : public virtual IUnknown {
 public:
  virtual HRESULT GetPointer(std::uint8_t** buffer) = 0;
  virtual long GetSize() = 0;
  virtual long GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(long length) = 0;
  // S_OK with both times; VFW_E_SAMPLE_TIME_NOT_SET-like E_FAIL when unset.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) = 0;
  // Whether decoding may start at this sample (every audio sample here).
  virtual bool IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(bool sync) = 0;
};

// --- Pins and filters -------------------------------------------------------

class IBaseFilter;

enum class PIN_DIRECTION { PINDIR_INPUT, PINDIR_OUTPUT };

struct PIN_INFO {
  TPtr<IBaseFilter> pFilter;
  PIN_DIRECTION dir = PIN_DIRECTION::PINDIR_INPUT;
  std::string achName;
};

class IPin : public virtual IUnknown {
 public:
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  // VFW_E_NOT_CONNECTED when unconnected.
  virtual HRESULT ConnectedTo(TPtr<IPin>* peer) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  // The media types the pin can connect with now, preferred first: an
  // output pin's offered type, or (a compressor's output pin) every format
  // it can produce. S_FALSE and none when it offers none (input pins).
  virtual HRESULT EnumMediaTypes(std::vector<AM_MEDIA_TYPE>* types) = 0;
};

class IFilterGraph;

enum class FILTER_STATE { State_Stopped, State_Paused, State_Running };

class IBaseFilter : public virtual IUnknown {
 public:
  virtual HRESULT EnumPins(std::vector<TPtr<IPin>>* pins) = 0;
  // The name it was added under ("" when not in a graph).
  virtual std::string Name() = 0;
};

// An input line of a capture device.
class IAMAudioInputMixer : public virtual IUnknown {
 public:
  virtual HRESULT get_Enable(bool* enabled) = 0;
  virtual HRESULT put_Enable(bool enable) = 0;
};

struct AUDIO_STREAM_CONFIG_CAPS {
  GUID guid;
  std::uint32_t MinimumChannels;
  std::uint32_t MaximumChannels;
  std::uint32_t ChannelsGranularity;
  std::uint32_t MinimumBitsPerSample;
  std::uint32_t MaximumBitsPerSample;
  std::uint32_t BitsPerSampleGranularity;
  std::uint32_t MinimumSampleFrequency;
  std::uint32_t MaximumSampleFrequency;
  std::uint32_t SampleFrequencyGranularity;
};
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52);

class IAMStreamConfig : public virtual IUnknown {
 public:
  virtual HRESULT SetFormat(const AM_MEDIA_TYPE& type) = 0;
  virtual HRESULT GetFormat(AM_MEDIA_TYPE* type) = 0;
  // count capabilities, each described by a structure of `size` bytes.
  virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
  virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE* type, AUDIO_STREAM_CONFIG_CAPS* caps) = 0;
};

struct ALLOCATOR_PROPERTIES {
  long cBuffers = -1;
  long cbBuffer = -1;
  long cbAlign = -1;
  long cbPrefix = -1;
};

class IAMBufferNegotiation : public virtual IUnknown {
 public:
  virtual HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES& properties) = 0;
  virtual HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) = 0;
};

// --- Sample grabber ---------------------------------------------------------

class ISampleGrabberCB {
 public:
  // Called on the capture thread for each sample; returns quickly.
  virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
  virtual HRESULT BufferCB(double sampleTime, std::uint8_t* buffer, long length) = 0;

 protected:
  ~ISampleGrabberCB() = default;
};

class ISampleGrabber : public virtual IUnknown {
 public:
  virtual HRESULT SetOneShot(bool oneShot) = 0;
  // The type its input accepts; only the fields that are set are compared
  // (a null GUID or an empty format block matches anything).
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE& type) = 0;
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetBufferSamples(bool buffer) = 0;
  // which 0: SampleCB, 1: BufferCB. The callback is not owned; nullptr
  // removes it, waiting for a call in progress to return.
  virtual HRESULT SetCallback(ISampleGrabberCB* callback, long which) = 0;
};

// --- Graph -----------------------------------------------------------------

class IFilterGraph : public virtual IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, const std::string& name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT FindFilterByName(const std::string& name, TPtr<IBaseFilter>* filter) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
};

class IGraphBuilder : public IFilterGraph {};

// A pool of media samples that an output pin fills for its peer.
class IMemAllocator : public virtual IUnknown {
 public:
  // Asks for buffers; `actual` answers what was granted.
  virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  // Commit makes buffers available; Decommit makes GetBuffer fail from then
  // on (VFW_E_NOT_COMMITTED), so a sender waiting for one gives up.
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  // A free buffer, or E_FAIL when every buffer is still in use.
  virtual HRESULT GetBuffer(TPtr<IMediaSample>* sample) = 0;
};

// The file a writing filter writes to.
class IFileSinkFilter : public virtual IUnknown {
 public:
  virtual HRESULT SetFileName(const std::string& name) = 0;
  virtual HRESULT GetCurFile(std::string* name) = 0;
};

// What went wrong with the file a filter writes: empty while all is well,
// else a sentence naming the file and the cause. Asked after a write failed
// or the graph stopped (closing a file can fail too).
class IFileWriterStatus : public virtual IUnknown {
 public:
  virtual std::string WriteError() = 0;
};

// Positions in a running graph: what has been written so far.
class IMediaSeeking : public virtual IUnknown {
 public:
  virtual HRESULT SetTimeFormat(const GUID& format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT GetCurrentPosition(std::int64_t* position) = 0;
};

class IMediaControl : public virtual IUnknown {
 public:
  // Main thread. Run starts every filter (the capture filter opens its
  // device here); Stop stops them and returns after their threads have.
  virtual HRESULT Run() = 0;
  // Paused streams nothing: a capture device has nothing to cue, so
  // pausing stops the filters' threads like Stop.
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(long timeoutMs, FILTER_STATE* state) = 0;
};

class IMediaEventEx : public virtual IUnknown {
 public:
  // E_ABORT when no event is queued within the timeout (0: none; a
  // negative timeout waits for one).
  virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) = 0;
  virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
  // Called (from any thread) each time an event is queued; the stand-in
  // for the notify window and its message. An empty function stops it.
  virtual HRESULT SetNotifyWindow(std::function<void()> notify) = 0;
  virtual HRESULT SetNotifyFlags(long flags) = 0;
};

class ICaptureGraphBuilder2 : public virtual IUnknown {
 public:
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  // The pin of `filter` of the category and media type (nullptr: any), as
  // an object that may offer further interfaces.
  virtual HRESULT FindPin(const GUID* category, const GUID* type, IBaseFilter* filter,
                          TPtr<IPin>* pin) = 0;
  // Connects source's output pin of the category and type directly to
  // sink's first free input pin, through `intermediate` when given.
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                               IBaseFilter* intermediate, IBaseFilter* sink) = 0;
  // Adds a multiplexer of the subtype (MEDIASUBTYPE_Avi) and a file writer
  // for `file` to the graph, connected; answers both. The file is created
  // when the graph runs.
  virtual HRESULT SetOutputFileName(const GUID* subtype, const std::string& file,
                                    TPtr<IBaseFilter>* mux, TPtr<IFileSinkFilter>* sink) = 0;

  // An interface of the pin that FindPin finds: E_NOINTERFACE when the pin
  // has none, VFW_E_NOT_FOUND when there is no such pin.
  template <typename T>
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, TPtr<T>* out) {
    TPtr<IPin> pin;
    const HRESULT hr = FindPin(category, type, filter, &pin);
    if (FAILED(hr)) return hr;
    *out = Query<T>(pin);
    return *out ? S_OK : E_NOINTERFACE;
  }
};

// --- Devices -----------------------------------------------------------------

class IPropertyBag : public virtual IUnknown {
 public:
  // "FriendlyName", "CLSID", "Description", "DevicePath"; E_INVALIDARG for
  // an unknown name.
  virtual HRESULT Read(const std::string& name, std::string* value) = 0;
};

class IMoniker : public virtual IUnknown {
 public:
  virtual HRESULT GetDisplayName(std::string* name) = 0;
  virtual HRESULT BindToStorage(TPtr<IPropertyBag>* bag) = 0;
  // A new filter for the device each time.
  virtual HRESULT BindToObject(TPtr<IBaseFilter>* filter) = 0;
};

class ICreateDevEnum : public virtual IUnknown {
 public:
  // S_FALSE and no monikers when the category is empty or unknown. Looks at
  // the system again on every call.
  virtual HRESULT CreateClassEnumerator(const GUID& category, std::vector<TPtr<IMoniker>>* monikers,
                                        unsigned flags) = 0;
};

// A moniker for a display name of this layer's scheme (including
// "@device:*:{category}"): MK_E_NOOBJECT for a name it cannot parse.
HRESULT MkParseDisplayName(const std::string& displayName, TPtr<IMoniker>* moniker);

// Creates CLSID_SystemDeviceEnum, CLSID_FilterGraph (an IGraphBuilder that
// is also IMediaControl and IMediaEventEx), CLSID_CaptureGraphBuilder2 or
// CLSID_SampleGrabber. E_NOINTERFACE-like E_FAIL for any other class.
HRESULT CoCreateInstance(const GUID& clsid, TPtr<IUnknown>* object);
template <typename T>
HRESULT CoCreateInstance(const GUID& clsid, TPtr<T>* object) {
  TPtr<IUnknown> created;
  const HRESULT hr = CoCreateInstance(clsid, &created);
  if (FAILED(hr)) return hr;
  *object = Query<T>(created);
  return *object ? S_OK : E_NOINTERFACE;
}

// Why a capture filter's device went away (EC_DEVICE_LOST), in plain words;
// empty for another filter or one that has not lost its device.
std::string DeviceLostCause(IBaseFilter* filter);

// The reason, in plain words, why the last failing call of this thread
// failed ("no sound server is running", "Device or resource busy", "the
// device cannot capture 24-bit samples at 11025 Hz"), or empty.
std::string LastErrorCause();

// Running object table: a process-wide list of named objects (the debug
// view of graphs). Register answers a cookie, never 0.
HRESULT RotRegister(const std::string& name, IUnknown* object, std::uint32_t* cookie);
HRESULT RotRevoke(std::uint32_t cookie);
std::vector<std::string> RotNames();

}  // namespace dshow

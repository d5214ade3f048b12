#pragma once

// The parts of the capture graph layer that its files share: the base of
// every filter and pin of this layer, the graph's event queue that filters
// post to, media types of wave formats, and the error cause of the calling
// thread. Internal to the platform library.

#include <alsa/asoundlib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow.h"

namespace dshow::detail {

// Sets what LastErrorCause answers on this thread.
void SetLastErrorCause(std::string cause);

// A wave format as its parts, whatever record it came in.
struct WaveFormat {
  unsigned channels = 2;
  unsigned bits = 16;       // the container size
  unsigned validBits = 16;  // bits that carry the signal
  unsigned rate = 44100;
  std::uint32_t channelMask = 3;
  bool isFloat = false;
  unsigned BlockAlign() const { return channels * (bits / 8); }
};

// The parts of an audio media type's format; false when it has no valid
// integer or float PCM wave format.
bool ParseWaveFormat(const AM_MEDIA_TYPE& type, WaveFormat* format);
// The media type of a format: a plain WAVEFORMATEX for integer PCM of at most
// 2 channels and 16 bits, otherwise the extensible record.
AM_MEDIA_TYPE MediaTypeOf(const WaveFormat& format);
// "2 channels of 16-bit samples at 11025 Hz".
std::string Describe(const WaveFormat& format);
// Whether `offered` fits what `wanted` sets (a null GUID or an empty format
// block in `wanted` matches anything).
bool Accepts(const AM_MEDIA_TYPE& wanted, const AM_MEDIA_TYPE& offered);

// The time format an IMediaSeeking answers in: samples, or 100 ns units
// (the default). Any thread.
class TSeekingTimeFormat {
 public:
  HRESULT Set(const GUID& format) {
    if (!(format == TIME_FORMAT_SAMPLE) && !(format == TIME_FORMAT_MEDIA_TIME)) return E_INVALIDARG;
    std::lock_guard lock(m_);
    format_ = format;
    return S_OK;
  }
  HRESULT Get(GUID* format) const {
    if (format == nullptr) return E_POINTER;
    *format = Value();
    return S_OK;
  }
  GUID Value() const {
    std::lock_guard lock(m_);
    return format_;
  }

 private:
  mutable std::mutex m_;
  GUID format_ = TIME_FORMAT_MEDIA_TIME;
};

// The event queue of a graph. Filters hold it weakly, so that a filter
// outliving its graph posts nowhere.
class TGraphEvents {
 public:
  ~TGraphEvents();
  // Queues an event; an interface pointer in param1 must be freed by
  // FreeEventParams (holds one reference for the event).
  void Post(long code, LONG_PTR param1, LONG_PTR param2);
  HRESULT Get(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs);
  // Removing the function waits for a call of it in progress (unless made
  // from inside that call).
  void SetNotify(std::function<void()> notify);

  // Whether an event's param1 holds a reference to an object.
  static bool HoldsObject(long code) { return code == EC_DEVICE_LOST; }

 private:
  struct Event {
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
  };
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Event> queue_;
  std::function<void()> notify_;
  int notifying_ = 0;
  std::vector<std::thread::id> notifiers_;
};

class TFilter;

// The base of every pin of this layer. A pin knows its filter by a plain
// pointer that the filter clears when it goes: the filter owns its pins, and
// a pin kept longer (by its peer or a caller) then answers without one.
class TPin : public virtual IPin {
 public:
  TPin(TFilter* owner, std::string name, PIN_DIRECTION dir);

  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT ConnectedTo(TPtr<IPin>* peer) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  // The one type OfferedType gives, when it gives one.
  HRESULT EnumMediaTypes(std::vector<AM_MEDIA_TYPE>* types) override;

  PIN_DIRECTION Direction() const { return dir_; }
  const std::string& PinName() const { return name_; }
  // The pin's category (nullptr: none) and the major type it carries (a
  // null GUID: any).
  virtual const GUID* Category() const { return nullptr; }
  virtual GUID MajorType() { return GUID{}; }
  // Output pins: the type they connect with; false when they offer none.
  virtual bool OfferedType(AM_MEDIA_TYPE*) { return false; }
  // Input pins: S_OK when they take the type, else VFW_E_TYPE_NOT_ACCEPTED.
  virtual HRESULT CheckType(const AM_MEDIA_TYPE&) { return VFW_E_TYPE_NOT_ACCEPTED; }
  // Input pins: a sample from the connected output pin, on its thread.
  virtual HRESULT Receive(IMediaSample*) { return E_NOTIMPL; }
  // Input pins: the allocator they want their peer to fill (none: the peer
  // makes its own).
  virtual TPtr<IMemAllocator> Allocator() { return {}; }

  bool IsConnected();
  TPtr<TPin> Peer();
  // One side of a connection, as IFilterGraph::Disconnect does it.
  void DropPeer();
  void SetPeer(TPin* peer, const AM_MEDIA_TYPE& type);
  // Changes the type of an existing connection.
  void SetConnectionType(const AM_MEDIA_TYPE& type);
  void Orphan();

 protected:
  TPtr<IBaseFilter> Owner();

 private:
  std::mutex m_;
  TFilter* owner_;
  const std::string name_;
  const PIN_DIRECTION dir_;
  TPtr<TPin> peer_;
  AM_MEDIA_TYPE type_;
};

// Connects an output pin to an input pin with the output pin's type.
HRESULT ConnectPins(TPin* out, TPin* in);

// The base of every filter of this layer: its name in a graph, the graph's
// event queue, and starting and stopping with the graph.
class TFilter : public IBaseFilter {
 public:
  std::string Name() override;
  HRESULT EnumPins(std::vector<TPtr<IPin>>* pins) override;

  // Called by the graph that adds (events set) or removes (events empty) it.
  void JoinGraph(std::weak_ptr<TGraphEvents> events, std::string name);
  bool InGraph();
  // The name a graph gives it when it is added with none.
  virtual std::string DefaultName() = 0;
  // The graph runs, pauses (stops streaming, keeps nothing open) or stops.
  virtual HRESULT Run() { return S_OK; }
  virtual void Stop() {}

 protected:
  ~TFilter() override;
  // Its pins, made when first needed.
  virtual std::vector<TPtr<TPin>> MakePins() = 0;
  std::vector<TPtr<TPin>> Pins();
  std::weak_ptr<TGraphEvents> Events();

 private:
  std::mutex m_;
  std::string name_;
  std::weak_ptr<TGraphEvents> events_;
  bool inGraph_ = false;
  bool pinsMade_ = false;
  std::vector<TPtr<TPin>> pins_;
};

// The pins of a filter of this layer (empty for another object).
std::vector<TPtr<TPin>> PinsOf(IBaseFilter* filter);

// A media sample that owns its data. One handed out by an allocator counts
// itself in the allocator's `outstanding` until it is let go of.
class TMediaSample final : public IMediaSample {
 public:
  TMediaSample(std::vector<std::uint8_t> data, REFERENCE_TIME start, REFERENCE_TIME stop,
               std::shared_ptr<std::atomic<int>> outstanding = {});
  ~TMediaSample() override;
  bool IsSyncPoint() override { return sync_; }
  HRESULT SetSyncPoint(bool sync) override {
    sync_ = sync;
    return S_OK;
  }
  HRESULT GetPointer(std::uint8_t** buffer) override;
  long GetSize() override;
  long GetActualDataLength() override;
  HRESULT SetActualDataLength(long length) override;
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;

 private:
  std::vector<std::uint8_t> data_;
  long length_;
  bool timed_ = true;
  REFERENCE_TIME start_;
  REFERENCE_TIME stop_;
  bool sync_ = true;
  std::shared_ptr<std::atomic<int>> outstanding_;
};

// A PCM name that names its card by number ("hw:0,1", "plughw:CARD=1")
// with the card's id instead ("hw:CARD=Intel,DEV=1"), so that it still
// names the same card after cards are plugged in another order. `cardId`
// answers the id of a card number, or empty when there is no such card (the
// name then stays as it is). Positional arguments are named after the PCM
// definition's arguments.
std::string NameCardsById(const std::string& pcm, const std::function<std::string(int)>& cardId);
// The id of the card of a number, from its control device; empty when none.
std::string CardIdOf(int card);

// The input lines of a capture device: the capture controls of the ALSA
// mixer that belongs to its PCM. Shared by the filter and its line pins;
// its calls are serialised.
class TMixer {
 public:
  struct Line {
    std::string name;     // what the line's pin is called
    std::string element;  // the simple element
    unsigned index = 0;   // the element's index
    int item = -1;        // -1: the element's capture switch; else its capture-source item
  };

  // The mixer of a PCM's card ("hw:CARD=id" for a PCM that names one, else
  // the control device of the PCM's own name when one is defined, as for
  // "default"), or nullptr when there is none or it does not open in time.
  static std::shared_ptr<TMixer> OpenFor(const std::string& pcm);
  // The control device that OpenFor opens for a PCM, or empty.
  static std::string ControlFor(const std::string& pcm);
  ~TMixer();

  // Every capture switch and every item of a capture-source enumeration,
  // never a playback control.
  std::vector<Line> Lines();
  // A line is enabled when its switch is on or its item is selected.
  HRESULT Get(const Line& line, bool* enabled);
  // Sets the switch, or selects the item (disabling an item changes
  // nothing: another item must be selected instead).
  HRESULT Put(const Line& line, bool enable);

 private:
  explicit TMixer(snd_mixer_t* mixer) : mixer_(mixer) {}
  snd_mixer_elem_t* Find(const Line& line);
  std::mutex m_;
  snd_mixer_t* mixer_;
};

// An input pin of a capture filter for one line.
TPtr<TPin> NewLinePin(TFilter* owner, std::shared_ptr<TMixer> mixer, TMixer::Line line);

// An audio compressor this machine can make (its FFmpeg encoder is there).
struct CompressorInfo {
  std::uint16_t formatTag;
  std::string friendlyName;
};
// The audio compressors FFmpeg here has, in a fixed order; asks FFmpeg on
// every call.
std::vector<CompressorInfo> ListCompressors();
// A new compressor filter for a format tag, or empty when there is none.
TPtr<IBaseFilter> NewCompressorFilter(std::uint16_t formatTag);

// Factories of the objects CoCreateInstance and the monikers make.
TPtr<IUnknown> NewDeviceEnumerator();
TPtr<IUnknown> NewFilterGraph();
TPtr<IUnknown> NewCaptureGraphBuilder();
TPtr<IUnknown> NewSampleGrabber();
TPtr<IUnknown> NewMemoryAllocator();
// The AVI multiplexer and the file writer that holds its file's name.
TPtr<IBaseFilter> NewAviMux();
TPtr<IBaseFilter> NewFileWriter();
// S_OK when a file of that name can be created or written; else the cause
// is set. Creates nothing.
HRESULT CheckWritable(const std::string& file);
// A capture filter for an ALSA PCM.
TPtr<IBaseFilter> NewCaptureFilter(const std::string& pcm, const std::string& friendlyName);

}  // namespace dshow::detail

#pragma once

// Plays the audio buffers arriving on InputPin through a waveform output
// device, and, as master pump, paces its source: it takes the source's pump
// request and then asks for one buffer at a time, first until PrefillInterval
// milliseconds are queued on the paused device (then playback starts), and
// from then on one per buffer that the device has finished playing.
//
// Threads: operations arrive on whatever thread delivers them; the device's
// completion notices are handled on the output's TALWaveThread, which in
// steady state is where the source produces its next buffer; a notify thread
// closes the device; a stream start met on the completion thread while the
// old stream plays out is handed to the main thread, because closing waits
// for the completion thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/LPThread.h"
#include "dataflow/OWSemaphore.h"
#include "dataflow/SLMainThreadNotify.h"
#include "dataflow/SLNotifyThread.h"
#include "dataflow/SLOperationList.h"
#include "devices/ALBasicAudioOut.h"
#include "devices/SLErrorEvents.h"
#include "platform/ring_queue.h"
#include "platform/winmm_waveout.h"

// One alternative device, by product name.
class TALAudioOutDeviceItem : public vcl::TCollectionItem {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  std::string DeviceName() const;
  void SetDeviceName(const std::string& name);

 private:
  mutable std::mutex FMutex;
  std::string FDeviceName;
};

class TALAudioOutDeviceItems : public vcl::TCollection {
 public:
  TALAudioOutDeviceItems();
  // A new item is named after the system device that the items name least
  // often (the first such in system order; "Default" without devices).
  vcl::TCollectionItem* Add() override;
  TALAudioOutDeviceItem* Item(int index) const;
};

// Which output device to play on.
class TALAudioOutDevice : public vcl::TPersistent {
 public:
  using TWarning = std::function<void(const std::string& text, std::uint32_t code)>;

  TALAudioOutDevice();
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // A product name; "Default" in any letter case is the system's default.
  std::string DeviceName() const;
  void SetDeviceName(const std::string& name);
  TALAudioOutDeviceItems* AlternativeDevices() { return &FAlternativeDevices; }

  // The device number for waveOutOpen: WAVE_MAPPER for "Default", for a
  // name that matches no device (nor any alternative) too. A device whose
  // capabilities cannot be read is reported to `warning` and device 0 is
  // used.
  winmm::UINT SelectedDevice(const TWarning& warning) const;

  // The product names of the system's output devices, in system order;
  // listing stops at the first device whose capabilities cannot be read.
  static std::vector<std::string> DeviceNames(const TWarning& warning = nullptr);

 private:
  mutable std::mutex FMutex;
  std::string FDeviceName = "Default";
  TALAudioOutDeviceItems FAlternativeDevices;
};

// One buffer handed to the device: the header and the samples it points
// into, kept alive until the device is done with them.
struct TALWaveBuffer {
  TALWaveBuffer(winmm::HWAVEOUT device, IALAudioBuffer buffer);
  // One for every buffer played: its memory is recycled by the block pool.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;
  winmm::HWAVEOUT Device;
  winmm::WAVEHDR Header{};
  IALAudioBuffer Buffer;
  double Milliseconds = 0;  // how long the buffer plays
};

// Device state shared by the threads, guarded by Lock.
struct TALAudioParams {
  std::recursive_mutex Lock;
  bool Opened = false;       // a device is open
  bool PumpGranted = false;  // this output paces the source
  std::vector<std::unique_ptr<TALWaveBuffer>> Buffers;  // with the device, write order
};

// Receives the device's notices. The device's callback only appends to the
// list (a device callback may not call back into the device); the thread
// hands them to the output one at a time, in order.
class TALWaveThread : public TLPThread {
 public:
  struct TNotice {
    winmm::UINT Message;
    winmm::HWAVEOUT Device;
    winmm::WAVEHDR* Header;
  };
  using THandler = std::function<void(const TNotice&)>;

  TALWaveThread(std::string name, THandler handler);
  ~TALWaveThread() override;

  // The waveOutOpen callback; the instance value is the thread (0: ignore).
  static void Callback(winmm::HWAVEOUT device, winmm::UINT message, winmm::DWORD_PTR instance,
                       winmm::DWORD_PTR param1, winmm::DWORD_PTR param2);

  // Drops the notices not handled yet.
  void DiscardNotices();
  // Ends the thread after the notice being handled; the rest are dropped.
  void Stop();

 protected:
  void Execute() override;

 private:
  void Append(const TNotice& notice);

  const THandler FHandler;
  std::mutex FMutex;
  TRingQueue<TNotice> FNotices;  // keeps its memory: a notice for every buffer
  TOWSemaphore FSemaphore{0, 2000};
};

class TALAudioOut : public TALBasicAudioOut {
 public:
  explicit TALAudioOut(vcl::TComponent* owner);
  ~TALAudioOut() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Milliseconds of audio queued on the paused device before it plays,
  // at most ten seconds; 0 plays from the first buffer.
  static constexpr unsigned kMaxPrefillInterval = 10000;
  unsigned PrefillInterval() const { return FPrefillInterval.load(); }
  void SetPrefillInterval(unsigned milliseconds);
  TALAudioOutDevice* Device() { return &FDevice; }

  TSLErrorEvent OnError;
  TSLWarningEvent OnWarning;

  void BeforeDestruction() override;

  // Snapshots for observers and tests.
  bool DeviceOpen() const;
  // True while the device is being closed: operations arriving then are
  // dropped.
  bool Closing() const { return FCompLock->Stopping(); }
  bool PumpGranted() const;
  std::size_t BuffersWithDevice() const;
  bool Playing() const { return FPlaying.load(); }
  bool Prefilled() const { return FPrefilled.load(); }
  bool DevicePaused() const { return FDevicePaused.load(); }
  // Buffers written since the stream started (or the device opened).
  std::uint64_t BuffersWritten() const { return FBuffersWritten.load(); }

 protected:
  void EnabledChanged() override;
  int InputOperation(TOWNotifyOperation& operation) override;

 private:
  // Older stored forms: read, never written.
  int OldPumpPriority() const { return Pumping().Priority(); }
  void SetOldPumpPriority(int value) { MasterPumping()->SetPriority(value); }
  bool OldEnableMasterPumping() const { return Pumping().Enabled(); }
  void SetOldEnableMasterPumping(bool value) { MasterPumping()->SetEnabled(value); }
  bool OldPreFillEnabled() const { return true; }
  void SetOldPreFillEnabled(bool) {}
  const TALMasterPumping& Pumping() const {
    return *const_cast<TALAudioOut*>(this)->MasterPumping();
  }

  void ProcessQueue(bool fromCallback);
  // What InputOperation does under the write section with an operation
  // that is not answered on arrival; true when it was queued.
  bool Intake(TOWNotifyOperation& operation);
  // Operations that arrived while the device was closing. Under the write
  // section.
  void TakeLateOperations();
  // False: the operation has to wait at the front of the queue.
  bool HandleQueued(TOWNotifyOperation& operation, bool fromCallback);
  void ClaimPump(TOWPumpRequestOperation& request);
  void StartPumping();
  void StreamStopped(bool endStop, bool fromCallback);
  void OpenDevice(const wave::WAVEFORMATEXTENSIBLE& format);
  void CloseDevice(bool clearGrant);
  void FlushDevice();
  // False when no device took the buffer.
  bool WriteBuffer(const IALAudioBuffer& buffer);
  void CountQueued(const TALAudioBuffer& buffer);
  void Pause();
  void Restart();
  // Asks the source for count buffers, one after the other (see
  // TDeferredRequests for when they leave).
  void RequestBuffers(int count);
  void Shutdown();
  void ResetPrefill();
  void DeviceNotice(const TALWaveThread::TNotice& notice);
  void BufferDone(winmm::HWAVEOUT device, winmm::WAVEHDR* header);
  void TopUp();
  // Asks the notify thread to close the device open now (not a later one).
  void RequestClose();
  // Reports an error; the cause (plain words) defaults to the code's.
  void Error(const std::string& text, std::uint32_t code, const std::string& cause = {});
  // The device went away under a write: told once, closed by the notify
  // thread (DeviceLostClose), which then lets the source pace itself.
  void DeviceLost(const std::string& cause);
  void DeviceLostClose();
  void Warning(const std::string& text, std::uint32_t code);
  winmm::UINT SelectedDevice();

  std::atomic<unsigned> FPrefillInterval{300};
  TALAudioOutDevice FDevice;
  const std::shared_ptr<TALAudioParams> FDeviceParams = std::make_shared<TALAudioParams>();
  std::atomic<winmm::HWAVEOUT> FDeviceHandle{nullptr};
  TSLOperationList FQueue{FCompLock};

  std::atomic<int> FClosing{0};
  std::mutex FLateMutex;
  std::vector<IOWNotifyOperation> FLate;
  std::atomic<bool> FStopped{false};
  std::atomic<bool> FDevicePaused{true};
  std::atomic<bool> FPlaying{false};
  std::atomic<bool> FPrefilled{false};
  // Written under the write section.
  std::uint32_t FQueuedMs = 0;
  std::uint64_t FSubMillisecondFrames = 0;
  std::atomic<int> FPendingPumps{0};
  std::atomic<std::uint64_t> FBuffersWritten{0};
  // Devices opened so far, and the one the notify thread is to close.
  std::atomic<std::uint64_t> FOpenCount{0};
  std::atomic<std::uint64_t> FCloseRequested{0};
  // Set when the device is lost, until the stream ends or a device opens.
  std::atomic<bool> FDeviceLost{false};
  std::atomic<bool> FLossPending{false};
  std::mutex FLossMutex;
  std::string FLossCause;
  std::uint64_t FLostOpen = 0;

  std::unique_ptr<TALWaveThread> FWaveThread;
  std::unique_ptr<TSLNotifyThread> FNotifyThread;
  std::unique_ptr<TSLMainThreadNotify> FMainNotify;
};

#pragma once

// The file player's common part: everything that does not depend on the
// kind of file. It owns the pins, the play range and position, pacing (a
// sink that pumps, the internal clock or the clock pin), looping, pausing
// and progress; a derived class opens, reads and closes the file.
//
// Every setter, every operation from a sink, a seek and every buffer is made
// under the component's write section. Stops that arise on a pacing thread
// (the end of the file, a stop from a sink) are carried out on the main
// thread, so that closing the file and OnStop never run on a pacing thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/OWStatePins.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/WaveFormat.h"
#include "platform/vcl/Classes.h"
#include "signal/ALComponent.h"
#include "signal/ALPumpPacing.h"

class TSLMainThreadNotify;

// The part of the file to play, in sample frames. StartSample <= StopSample
// always holds: setting one past the other moves the other with it.
class TALAudioPlayerSegment : public vcl::TPersistent {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  std::int64_t StartSample() const { return FStartSample; }
  void SetStartSample(std::int64_t value);
  std::int64_t StopSample() const { return FStopSample; }
  void SetStopSample(std::int64_t value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  void Assign(const TALAudioPlayerSegment& source);

  // Older stored forms name the samples "StartFrame" and "StopFrame": they
  // are read, never written.
  void DefineProperties(vcl::TFiler& filer) override;

 private:
  std::int64_t FStartSample = 0;
  std::int64_t FStopSample = 100;
  bool FEnabled = false;
};

using TALAudioProgressEvent = vcl::TEvent<vcl::TObject* /*Sender*/, std::int64_t /*SartSample*/,
                                          std::int64_t /*EndSample*/, std::int64_t /*CurrenSample*/>;

class TALCommonPlayer : public TALComponent {
 public:
  // Frames per buffer are kept within these: a value of 0 or less becomes
  // 1, and a huge one would only fail later on a pacing thread.
  static constexpr int kMinBufferSize = 1;
  static constexpr int kMaxBufferSize = 65536;

  ~TALCommonPlayer() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // --- Published ---
  std::string FileName() const;
  void SetFileName(const std::string& value);
  bool RestartOnNewFile() const { return FRestartOnNewFile.load(); }
  void SetRestartOnNewFile(bool value);
  int PumpPriority() const { return FPumpPriority.load(); }
  void SetPumpPriority(int value);
  void SetEnabled(bool value) override;
  bool Paused() const { return FPaused.load(); }
  void SetPaused(bool value);
  bool Loop() const { return FLoop.load(); }
  void SetLoop(bool value);
  TSLClockSource ClockSource() const { return FClockSource.load(); }
  void SetClockSource(TSLClockSource value);
  TALAudioPlayerSegment* PlaySegment() { return &FPlaySegment; }
  void SetPlaySegment(const TALAudioPlayerSegment& value);
  int BufferSize() const { return FBufferSize.load(); }
  void SetBufferSize(int value);
  TALAudioProgressEvent OnProgress;
  vcl::TNotifyEvent OnStop;

  TALOWAudioSourcePin* OutputPin() { return FOutputPin; }
  TOWStringSinkPin* FileNamePin() { return FFileNamePin; }
  TOWInt64TimeRangedStatePin* ProgressPin() { return FProgressPin; }
  TOWBoolStatePin* EnablePin() { return FEnablePin; }
  TOWBoolStatePin* PausePin() { return FPausePin; }
  TOWClockSinkPin* ClockPin() { return FClockPin; }

  void Loaded() override;
  void BeforeDestruction() override;

  // --- Snapshots for observers and tests ---
  bool Playing() const { return FPlaying.load(); }
  std::int64_t Position() const;
  std::int64_t StartSample() const;
  std::int64_t StopSample() const;
  std::int64_t TotalLength() const;
  // Milliseconds per buffer, as the last start worked it out.
  int BufferPeriod() const;
  wave::WAVEFORMATEXTENSIBLE OutputFormat() const;
  bool SelfPaced() const { return FPacing.SelfPaced(); }
  vcl::TComponent* MasterPump() const { return FPacing.MasterPump(); }
  // The internal clock's interval in 100 ns units; 0 without a clock.
  std::int64_t ClockInterval() const;

 protected:
  explicit TALCommonPlayer(vcl::TComponent* owner);

  // Opens FileName and fills in the output format, total length, buffer
  // period and the stream's start sample; marks playing. False (after the
  // failure was reported) when it could not. Under the write section.
  virtual bool OpenFile() = 0;
  virtual void CloseFile() = 0;
  // Opens the file and announces the stream; see the start rules.
  virtual void StartPlayback(bool announceAgain);
  // Reads the next buffer at the position; none at the end or on a read
  // error.
  virtual void ReadBuffer(std::int64_t position, IALAudioBuffer& buffer);
  // Pending converted frames are forgotten: the next read starts at the
  // position.
  virtual void Rewind();
  // Reads up to `frames` frames of the output format into dest: the frames
  // read, 0 at the end, -1 on a read error.
  virtual std::int64_t ReadSamples(std::uint8_t* dest, std::int64_t frames) = 0;
  // Runs before each buffer (captions).
  virtual void BeforeBuffer() {}

  // Stops and closes the file, then frees the pins: the destructor of the
  // class that implements CloseFile calls it first.
  void ShutDown();

  // Set by OpenFile.
  wave::WAVEFORMATEXTENSIBLE FOutputFormat{};
  std::int64_t FTotalLength = 0;
  int FBufferPeriod = 0;
  std::int64_t FStreamStart = 0;
  std::atomic<bool> FPlaying{false};
  // Written under the write section.
  std::int64_t FStartSample = 0;
  std::int64_t FStopSample = 0;
  std::int64_t FPosition = 0;

 private:
  struct StopFlags {
    bool announce = false;
    bool freeClock = false;
    bool asEnd = false;
  };
  void Start();
  void Stop(StopFlags flags);
  void RequestStop(StopFlags flags, bool disable);
  void RunStopRequest();
  void ProduceBuffer();
  void StartClock();
  void Pause();
  void Resume();
  void Seek(std::int64_t position);
  void ShowProgress();
  int OutputOperation(TOWNotifyOperation& operation);
  int ClockPinOperation(TOWNotifyOperation& operation);
  bool ReadLooped(IALAudioBuffer& buffer);

  mutable std::mutex FNameMutex;
  std::string FFileName;
  std::atomic<bool> FRestartOnNewFile{true};
  std::atomic<int> FPumpPriority{0};
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FLoop{false};
  std::atomic<TSLClockSource> FClockSource{TSLClockSource::csInternal};
  std::atomic<int> FBufferSize{1024};
  TALAudioPlayerSegment FPlaySegment;

  TALOWAudioSourcePin* FOutputPin;
  TOWStringSinkPin* FFileNamePin;
  TOWInt64TimeRangedStatePin* FProgressPin;
  TOWBoolStatePin* FEnablePin;
  TOWBoolStatePin* FPausePin;
  TOWClockSinkPin* FClockPin;

  TALPumpPacing FPacing;
  std::atomic<bool> FStartAnnounced{false};
  bool FStarting = false;
  int FPendingPumps = 0;
  // Set when the end has been reached and its stop is on its way: pumps
  // meanwhile produce nothing.
  bool FEnding = false;
  // Frames delivered since the last start or rewind to the start: a loop
  // that delivered none would only spin.
  std::int64_t FDeliveredSinceLoop = 0;
  // Numbers each opening of a file; a stop request names the one it was
  // made for and does nothing to a later one.
  std::atomic<std::uint64_t> FOpening{0};
  // The last ReadBuffer ended on a read error.
  bool FReadFailed = false;

  std::mutex FStopMutex;
  bool FStopPending = false;
  StopFlags FStopFlags;
  bool FStopDisables = false;
  std::uint64_t FStopOpening = 0;

  std::unique_ptr<TSLMainThreadNotify> FProgressNotify;
  std::unique_ptr<TSLMainThreadNotify> FStopNotify;
};

#pragma once

// The recorder: writes the audio arriving on its input pin into an AVI file
// through a graph of its own (our source filter, optionally a compressor,
// the AVI multiplexer and its file writer).
//
// Beyond the bare flow: a disabled recorder still follows the stream (a
// start's format is remembered, a stop finishes an open file), and one
// switched on while its source runs takes the format from the buffers;
// Finish ends the file at once (the window's "Record" off); a file finished
// by the source's stop is never written over by the source's next start; a
// buffer of another format finishes the file; buffers waiting for a graph
// are bounded to about ten seconds; a write or close that fails (a full
// disk) finishes the file, disables the recorder and is reported once; the
// recorder's own errors are shown from the main thread, never raised into
// the source. OnRecordingEnded tells the main thread when a recording ended
// by itself (the source stopped, a write failed).

#include <atomic>
#include <mutex>

#include "devices/ALCommonLogger.h"
#include "devices/ALDSCompression.h"
#include "devices/DSAudioSourceFilter.h"
#include "devices/DSGraph.h"
#include "devices/SLErrorEvents.h"

using TALDSLoggerProgressEvent =
    vcl::TEvent<vcl::TObject* /*Sender*/, std::int64_t /*CurrentSample*/>;

class TALDSCommonLogger : public TALCommonLogger {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TDSGraph* Graph() { return &FGraph; }
  TALDSLoggerProgressEvent OnProgress;
  vcl::TNotifyEvent OnRecordingEnded;

  // Whether a file is being written now.
  bool Open() const;

  // Main thread: finishes the file being written now (headers and index
  // written); the next start of the source starts the file again.
  void Finish();
  void BeforeDestruction() override;

  // Snapshots for observers and tests.
  bool GraphRunning() const { return FGraphRunning.load(); }
  std::int64_t WritePosition() const;
  std::string WrittenFile() const;

 protected:
  explicit TALDSCommonLogger(vcl::TComponent* owner);
  ~TALDSCommonLogger() override;

  void InputOperation(TOWNotifyOperation& operation) override;
  bool ProcessOperation(const IOWNotifyOperation& operation, bool onMainThread) override;
  void StartLogging(const wave::WAVEFORMATEXTENSIBLE& format) override;
  void StopLogging() override;
  bool WriteBuffer(const TPtr<TALAudioBuffer>& buffer) override;
  virtual bool BuildGraph() = 0;
  virtual void ReleaseGraph();

  void StopGraph();
  bool StartIfAllowed(const wave::WAVEFORMATEXTENSIBLE& format);
  // Whether FileName names the file the source's stop finished.
  bool IsFinishedFile() const;

  TDSGraph FGraph;
  dshow::TPtr<dshow::IBaseFilter> FMux;
  dshow::TPtr<dshow::IFileSinkFilter> FFileSink;
  dshow::TPtr<dshow::IMediaControl> FMediaControl;
  dshow::TPtr<dshow::IMediaSeeking> FMediaSeeking;
  dshow::TPtr<TDSAudioSourceFilter> FSourceFilter;
  bool FStarted = false;
  std::atomic<bool> FGraphRunning{false};

 private:
  void ReportProgress();
  void WriteFailed(const std::string& cause);
  // Main thread: finishes a recording whose file failed and tells why.
  void EndFailedRecording();
  // Finishes the file the source's stream ended (or changed) in.
  void EndRecording();
  void FollowStreamWhileDisabled(TOWNotifyOperation& operation);
  bool SameFormat(const TALAudioBuffer& buffer) const;
  void BoundPending(const TALAudioBuffer& buffer);
  // Drops the oldest buffers of the list until `keep` are left; starts and
  // stops keep their places.
  void DropPendingBuffers(int keep);

  bool FWasEnabled = false;
  std::string FCurrentFileName;
  std::string FStartedFileName;
  std::string FFinishedFileName;  // finished by the source's stop: not reopened
  std::int64_t FWritePosition = 0;
  std::mutex FProgressMutex;
  std::int64_t FProgress = -1;
  std::unique_ptr<TSLMainThreadNotify> FProgressNotify;
  std::unique_ptr<TSLMainThreadNotify> FFailureNotify;
  std::unique_ptr<TSLMainThreadNotify> FEndedNotify;
  std::unique_ptr<TSLMainThreadNotify> FErrorNotify;
  std::mutex FErrorsMutex;
  std::vector<std::exception_ptr> FErrors;
  std::string FFailureCause;
  std::string FFailedFileName;
  bool FDropTold = false;
  bool FBuildFailed = false;
};

class TALDSAudioLogger : public TALDSCommonLogger {
 public:
  explicit TALDSAudioLogger(vcl::TComponent* owner);
  ~TALDSAudioLogger() override;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TALDSAudioCompression* Compression() { return &FCompression; }
  // The compressor the graph uses, or empty.
  dshow::TPtr<dshow::IBaseFilter> CompressorInUse() const { return FCompressor; }

 protected:
  bool BuildGraph() override;
  void ReleaseGraph() override;

 private:
  bool Fail(const std::string& text, dshow::HRESULT code, const std::string& cause = {});
  TALDSAudioCompression FCompression;
  dshow::TPtr<dshow::IBaseFilter> FCompressor;
};

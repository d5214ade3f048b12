#pragma once

// The recorder: writes the audio arriving on its input pin into an AVI file
// through a graph of its own (our source filter, optionally a compressor,
// the AVI multiplexer and its file writer).
//
// Beyond the bare flow: a recorder enabled while its source already runs
// takes the stream's format from the first buffer; Finish ends the file at
// once (the window's "Record" off); a file finished by the source's stop is
// never written over by the next start of the source; buffers waiting for
// a graph are bounded to about ten seconds; a write that fails (a full
// disk) finishes the file, disables the recorder and is reported once.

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

  // Main thread: finishes the file being written now (headers and index
  // written); the next start of the source starts the file again.
  void Finish();
  void BeforeDestruction() override;

  // Snapshots for observers and tests.
  bool GraphRunning() const { return FGraphRunning.load(); }
  std::int64_t WritePosition() const { return FWritePosition; }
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
  void BoundPending(const TALAudioBuffer& buffer);
  void DropPendingBuffers();

  bool FWasEnabled = false;
  std::string FCurrentFileName;
  std::string FStartedFileName;
  std::string FFinishedFileName;  // finished by the source's stop: not reopened
  std::int64_t FWritePosition = 0;
  std::mutex FProgressMutex;
  std::int64_t FProgress = -1;
  std::unique_ptr<TSLMainThreadNotify> FProgressNotify;
  std::unique_ptr<TSLMainThreadNotify> FFailureNotify;
  std::string FFailureCause;
  bool FDropTold = false;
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

#pragma once

// Records what the test sound server's null sink plays, through ALSA
// capture on the "sink_monitor" PCM (mono, 16 bit), on a thread of its own
// from construction until Stop. Tests then look at the recording: the
// tone's frequency and level, gaps, and when the sound began and ended.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SinkMonitor {
 public:
  explicit SinkMonitor(unsigned sampleRate = 11025);
  ~SinkMonitor();

  // Empty when recording runs; otherwise why it could not start.
  const std::string& Error() const { return FError; }
  void Stop();
  // A copy of what was recorded so far.
  std::vector<std::int16_t> Samples() const;
  unsigned SampleRate() const { return FRate; }

 private:
  void Run(void* pcm);

  const unsigned FRate;
  std::string FError;
  std::atomic<bool> FStop{false};
  mutable std::mutex FMutex;
  std::vector<std::int16_t> FSamples;
  std::thread FThread;
};

// Facts about a stretch of recorded sound.
struct ToneFacts {
  // Index of the first and one past the last sample louder than the
  // threshold (both 0 when none is).
  std::size_t begin = 0;
  std::size_t end = 0;
  int peak = 0;
  // Between begin and end: sign changes per second / 2.
  double frequency = 0;
  // The longest run of samples between begin and end all quieter than the
  // threshold, in samples.
  std::size_t longestQuietRun = 0;
  // The largest change between neighbouring samples between begin and end.
  int largestStep = 0;
};
ToneFacts AnalyseTone(const std::vector<std::int16_t>& samples, unsigned sampleRate,
                      int threshold = 200);

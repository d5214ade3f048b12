/*
 * Captures 16-bit mono audio through ALSA on a background thread and reduces a recording to
 * measurements. The constructor opens the device and hands it to Run, which appends chunks to
 * FSamples under FMutex until Stop sets FStop. AnalyseTone works on a plain vector and shares no
 * state with the recorder.
 */
#include "tests/support/SinkMonitor.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>

SinkMonitor::SinkMonitor(unsigned sampleRate) : FRate(sampleRate) {
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, "sink_monitor", SND_PCM_STREAM_CAPTURE, 0);
  if (err < 0) {
    FError = std::string("cannot open sink_monitor: ") + snd_strerror(err);
    return;
  }
  // 10 ms periods keep the recording close to what is played.
  err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, FRate, 1,
                           100000);
  if (err < 0) {
    FError = std::string("cannot set up sink_monitor: ") + snd_strerror(err);
    snd_pcm_close(pcm);
    return;
  }
  // From here the thread owns pcm: Run closes it when its loop ends.
  FThread = std::thread([this, pcm] { Run(pcm); });
}

SinkMonitor::~SinkMonitor() { Stop(); }

void SinkMonitor::Stop() {
  FStop = true;
  // Not joinable after a failed setup or an earlier Stop, so repeated calls are harmless.
  if (FThread.joinable()) FThread.join();
}

void SinkMonitor::Run(void* handle) {
  auto* pcm = static_cast<snd_pcm_t*>(handle);
  std::vector<std::int16_t> chunk(FRate / 100);
  while (!FStop) {
    snd_pcm_sframes_t got = snd_pcm_readi(pcm, chunk.data(), chunk.size());
    // A recovered error becomes 0 frames, so nothing is appended and the loop reads again; an
    // unrecoverable one ends the recording.
    if (got < 0) got = snd_pcm_recover(pcm, static_cast<int>(got), 1) < 0 ? -1 : 0;
    if (got < 0) break;
    std::lock_guard lock(FMutex);
    FSamples.insert(FSamples.end(), chunk.begin(), chunk.begin() + got);
  }
  snd_pcm_close(pcm);
}

std::vector<std::int16_t> SinkMonitor::Samples() const {
  std::lock_guard lock(FMutex);
  return FSamples;
}

ToneFacts AnalyseTone(const std::vector<std::int16_t>& samples, unsigned sampleRate,
                      int threshold) {
  ToneFacts facts;
  const auto loud = [threshold](std::int16_t s) { return std::abs(int{s}) > threshold; };
  const auto first = std::find_if(samples.begin(), samples.end(), loud);
  if (first == samples.end()) return facts;
  const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
  facts.begin = static_cast<std::size_t>(first - samples.begin());
  // Counted from the back: with 10 samples and the last loud one at index 6, the distance is 3 and
  // end is 7.
  facts.end = samples.size() - static_cast<std::size_t>(last - samples.rbegin());
  std::size_t crossings = 0;
  std::size_t quiet = 0;
  for (std::size_t i = facts.begin; i < facts.end; ++i) {
    const int s = samples[i];
    facts.peak = std::max(facts.peak, std::abs(s));
    quiet = loud(samples[i]) ? 0 : quiet + 1;
    facts.longestQuietRun = std::max(facts.longestQuietRun, quiet);
    if (i > facts.begin) {
      const int previous = samples[i - 1];
      if ((previous < 0) != (s < 0)) ++crossings;
      facts.largestStep = std::max(facts.largestStep, std::abs(s - previous));
    }
  }
  const double seconds = double(facts.end - facts.begin) / sampleRate;
  // A full cycle changes sign twice: 880 crossings in one second give 440 Hz.
  if (seconds > 0) facts.frequency = crossings / 2.0 / seconds;
  return facts;
}

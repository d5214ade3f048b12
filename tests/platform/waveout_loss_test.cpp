// The wave-out layer when the sound server goes away under it: killed (a
// desktop's sound service restarting, a USB card pulled) or frozen (a
// server that stops answering without dying). These tests do that to the
// test sound server itself and start it again afterwards.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/winmm_waveout.h"
#include "tests/support/SoundServerControl.h"

namespace {

using namespace winmm;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Done {
  static void Callback(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* self = reinterpret_cast<Done*>(instance);
    std::lock_guard lock(self->m);
    if (msg == WOM_DONE) self->headers.push_back(reinterpret_cast<WAVEHDR*>(p1));
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return headers.size();
  }
  bool waitFor(std::size_t n, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (count() < n) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  std::mutex m;
  std::vector<WAVEHDR*> headers;
};

WAVEFORMATEX StereoFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = 11025;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = 11025 * 4;
  return f;
}

// 10 ms buffers of quiet noise, prepared on the device.
struct Buffers {
  Buffers(HWAVEOUT device, std::size_t count) : data(count, std::vector<char>(111 * 4, 1)) {
    headers.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      headers[i].lpData = data[i].data();
      headers[i].dwBufferLength = static_cast<DWORD>(data[i].size());
      waveOutPrepareHeader(device, &headers[i], sizeof(WAVEHDR));
    }
  }
  std::vector<std::vector<char>> data;
  std::vector<WAVEHDR> headers;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class WaveOutLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(sound_server::Pid(), 0) << "no test sound server to break";
    const WAVEFORMATEX f = StereoFormat();
    ASSERT_EQ(waveOutOpen(&device_, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Done::Callback),
                          reinterpret_cast<DWORD_PTR>(&done_), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
  }
  void TearDown() override {
    if (frozen_) sound_server::Thaw();
    if (device_ != nullptr) {
      waveOutReset(device_);
      waveOutClose(device_);
    }
    if (killed_) {
      EXPECT_TRUE(sound_server::Start()) << "the test sound server did not come back";
    }
  }

  HWAVEOUT device_ = nullptr;
  Done done_;
  bool killed_ = false;
  bool frozen_ = false;
};

TEST_F(WaveOutLoss, AKilledServerEndsTheDeviceAndAReopenPlaysAgain) {
  Buffers playing(device_, 100);  // a second of sound
  for (auto& h : playing.headers) ASSERT_EQ(waveOutWrite(device_, &h, sizeof(WAVEHDR)), 0u);
  ASSERT_TRUE(done_.waitFor(5, 3s));

  killed_ = sound_server::Kill();
  ASSERT_TRUE(killed_);
  // Every queued buffer comes back, long before it could have been played.
  EXPECT_TRUE(done_.waitFor(100, 2s)) << done_.count() << " of 100 buffers came back";

  // From then on the device takes nothing, and says why.
  Buffers late(device_, 1);
  EXPECT_EQ(waveOutWrite(device_, &late.headers[0], sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
  EXPECT_NE(waveOutLastErrorCause().find("sound server"), std::string::npos)
      << waveOutLastErrorCause();

  // Nothing keeps retrying the dead device.
  const double cpuBefore = CpuSeconds();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(CpuSeconds() - cpuBefore, 0.1);

  // Pausing, restarting, resetting and closing a lost device work.
  EXPECT_EQ(waveOutPause(device_), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutRestart(device_), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutReset(device_), MMSYSERR_NOERROR);
  for (auto& h : playing.headers) EXPECT_EQ(waveOutUnprepareHeader(device_, &h, sizeof(WAVEHDR)), 0u);
  EXPECT_EQ(waveOutUnprepareHeader(device_, &late.headers[0], sizeof(WAVEHDR)), 0u);
  EXPECT_EQ(waveOutClose(device_), MMSYSERR_NOERROR);
  device_ = nullptr;

  // While no server runs, opening fails and says so in plain words.
  const WAVEFORMATEX f = StereoFormat();
  HWAVEOUT again = nullptr;
  EXPECT_EQ(waveOutOpen(&again, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutLastErrorCause(), "no sound server is running");

  // Once it is back, the same device opens and plays again.
  ASSERT_TRUE(sound_server::Start());
  killed_ = false;
  ASSERT_EQ(waveOutOpen(&device_, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(&Done::Callback),
                        reinterpret_cast<DWORD_PTR>(&done_), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  const std::size_t before = done_.count();
  Buffers after(device_, 10);
  for (auto& h : after.headers) ASSERT_EQ(waveOutWrite(device_, &h, sizeof(WAVEHDR)), 0u);
  EXPECT_TRUE(done_.waitFor(before + 10, 3s));
}

TEST_F(WaveOutLoss, AFrozenServerHoldsNeitherResetNorClose) {
  Buffers playing(device_, 100);
  for (auto& h : playing.headers) ASSERT_EQ(waveOutWrite(device_, &h, sizeof(WAVEHDR)), 0u);
  ASSERT_TRUE(done_.waitFor(5, 3s));
  frozen_ = sound_server::Freeze();
  ASSERT_TRUE(frozen_);
  std::this_thread::sleep_for(200ms);  // the stream is stuck by now

  // A stuck sound server blocks ALSA's stop and close for half a minute;
  // these calls must not wait for that (bounded far below it, not timed).
  auto started = Clock::now();
  EXPECT_EQ(waveOutPause(device_), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutReset(device_), MMSYSERR_NOERROR);
  EXPECT_EQ(done_.count(), 100u);
  for (auto& h : playing.headers) waveOutUnprepareHeader(device_, &h, sizeof(WAVEHDR));
  EXPECT_EQ(waveOutClose(device_), MMSYSERR_NOERROR);
  device_ = nullptr;
  EXPECT_LT(Clock::now() - started, 5s);

  // Opening gives up rather than waiting out the server, and says why.
  started = Clock::now();
  const WAVEFORMATEX f = StereoFormat();
  HWAVEOUT again = nullptr;
  EXPECT_EQ(waveOutOpen(&again, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
  EXPECT_EQ(waveOutLastErrorCause(), "the sound server does not answer");
  EXPECT_LT(Clock::now() - started, 10s);
}

}  // namespace

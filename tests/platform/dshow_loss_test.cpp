// Capture when the sound server goes away under it: killed (a desktop's
// sound service restarting, a USB microphone pulled) or frozen (a server
// that stops answering without dying). These tests do that to the test
// sound server itself and start it again afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/dshow.h"
#include "tests/platform/DshowCapture.h"
#include "tests/support/SoundServerControl.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace dshow;
using namespace dshow_test;
using namespace std::chrono_literals;

class DshowLoss : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(sound_server::Pid(), 0) << "no test sound server to break"; }
  void TearDown() override {
    if (frozen_) sound_server::Thaw();
    if (killed_) {
      EXPECT_TRUE(sound_server::Start()) << "the test sound server did not come back";
    }
  }

  // Runs `call` on a thread of its own; false when it has not returned
  // within `limit` (a hang guard, not a measure of speed).
  template <typename F>
  static bool ReturnsWithin(F call, std::chrono::milliseconds limit) {
    auto done = std::async(std::launch::async, std::move(call));
    const bool returned = done.wait_for(limit) == std::future_status::ready;
    if (!returned) std::thread([d = std::move(done)]() mutable { d.wait(); }).detach();
    return returned;
  }

  bool killed_ = false;
  bool frozen_ = false;
};

TEST_F(DshowLoss, AKilledServerEndsCaptureAndPostsDeviceLostOnce) {
  CaptureGraph g("@device:alsa:sine_source");
  ASSERT_EQ(g.Build(RequestedType(2, 16, 11025)), S_OK);
  std::atomic<int> notified{0};
  ASSERT_EQ(g.events->SetNotifyWindow([&] { ++notified; }), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.callback.WaitFor(3));

  killed_ = sound_server::Kill();
  ASSERT_TRUE(killed_);
  ASSERT_TRUE(WaitUntil([&] { return notified.load() > 0; }, 3000ms)) << "no event was posted";
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_DEVICE_LOST);
  EXPECT_EQ(reinterpret_cast<IUnknown*>(p1), static_cast<IUnknown*>(g.capture.Get()));
  EXPECT_EQ(p2, 0);
  EXPECT_EQ(g.events->FreeEventParams(code, p1, p2), S_OK);

  // Once: the capture thread has ended, and nothing more arrives.
  const std::size_t samples = g.callback.Count();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  EXPECT_EQ(notified.load(), 1);
  EXPECT_EQ(g.callback.Count(), samples);
  ASSERT_EQ(g.events->SetNotifyWindow(nullptr), S_OK);
  EXPECT_EQ(g.control->Stop(), S_OK);

  // With no server, a run fails and says why.
  EXPECT_TRUE(FAILED(g.control->Run()));
  EXPECT_EQ(LastErrorCause(), "no sound server is running");

  // Once the server is back, the same graph captures again.
  ASSERT_TRUE(sound_server::Start());
  killed_ = false;
  g.callback.Clear();
  ASSERT_EQ(g.control->Run(), S_OK);
  EXPECT_TRUE(g.callback.WaitFor(3));
}

TEST_F(DshowLoss, AFrozenServerHoldsNeitherStopNorRun) {
  {
    auto g = std::make_unique<CaptureGraph>("@device:alsa:sine_source");
    ASSERT_EQ(g->Build(RequestedType(2, 16, 11025)), S_OK);
    ASSERT_EQ(g->control->Run(), S_OK);
    ASSERT_TRUE(g->callback.WaitFor(2));
    frozen_ = sound_server::Freeze();
    ASSERT_TRUE(frozen_);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ReturnsWithin([&] { return g->control->Stop(); }, 3000ms));
    const std::size_t samples = g->callback.Count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(g->callback.Count(), samples);
    // The graph and its filters go while the server is still frozen.
    EXPECT_TRUE(ReturnsWithin([&] { g.reset(); }, 3000ms));
  }
  // A run against the frozen server gives up and says why.
  CaptureGraph g("@device:alsa:sine_source");
  ASSERT_EQ(g.Build(RequestedType(2, 16, 11025)), S_OK);
  HRESULT hr = S_OK;
  std::string cause;
  ASSERT_TRUE(ReturnsWithin(
      [&] {
        hr = g.control->Run();
        cause = LastErrorCause();
      },
      5000ms));
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(cause, "the sound server does not answer");

  ASSERT_TRUE(sound_server::Thaw());
  frozen_ = false;
  ASSERT_EQ(g.control->Run(), S_OK);
  EXPECT_TRUE(g.callback.WaitFor(2));
}

}  // namespace

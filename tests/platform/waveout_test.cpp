// The wave-out layer against a real sound server: a PulseAudio null sink
// reached through ALSA's "default" PCM.

#include "platform/winmm_waveout.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace winmm;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One callback as it arrived. The header is read by the tests only for WOM_DONE; the thread and
// time let them check that buffers are not reported from the test's own thread and not sooner than
// they could have been played.
struct Event {
  UINT msg;
  WAVEHDR* header;
  std::thread::id thread;
  Clock::time_point when;
};

// Collects the callbacks of one device.
class Recorder {
 public:
  // The instance value carries the Recorder's address through waveOutOpen and back, so the
  // recorder must stay in place until the device is closed. The call comes on a thread the
  // wave-out layer chooses, hence the lock around the list.
  static void CALLBACK_(HWAVEOUT, UINT msg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* self = reinterpret_cast<Recorder*>(instance);
    std::lock_guard lock(self->m_);
    self->events_.push_back(
        {msg, reinterpret_cast<WAVEHDR*>(p1), std::this_thread::get_id(), Clock::now()});
    // Wakes waitFor on an event of whatever kind; the predicate there decides whether it was the
    // one awaited.
    self->cv_.notify_all();
  }

  DWORD_PTR callback() const { return reinterpret_cast<DWORD_PTR>(&Recorder::CALLBACK_); }
  DWORD_PTR instance() { return reinterpret_cast<DWORD_PTR>(this); }

  // Takes the lock itself. waitFor already holds the mutex, which is not recursive, so it calls
  // countLocked instead.
  std::size_t count(UINT msg) {
    std::lock_guard lock(m_);
    return countLocked(msg);
  }

  // Counts from the start of the recording, not from the call: events that came earlier satisfy it
  // at once. After two buffers are done, waiting for three more means asking for 5. Returns false
  // if the timeout passes first.
  bool waitFor(UINT msg, std::size_t n, std::chrono::milliseconds timeout = 5000ms) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return countLocked(msg) >= n; });
  }

  // Returns a copy in order of arrival, so the caller can walk it without the lock while further
  // callbacks come in.
  std::vector<Event> events(UINT msg) {
    std::lock_guard lock(m_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.msg == msg) out.push_back(e);
    return out;
  }

 private:
  // The caller must hold m_.
  std::size_t countLocked(UINT msg) const {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.msg == msg;
    return n;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Derives the dependent fields so that they agree: 2 channels of 16 bits at 11025 Hz give a block
// of 4 bytes and 44100 bytes per second. cbSize stays 0, which is right for plain PCM.
WAVEFORMATEX pcmFormat(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// 16-bit stereo buffers of a 440 Hz tone.
struct Buffers {
  // The headers point into data, so each sample vector gets its final size before its address is
  // taken and must not be resized later. The object has to live until the device has given its
  // buffers back. A copy would still point at the samples of the first object.
  Buffers(std::size_t count, std::size_t frames) : data(count), headers(count) {
    std::size_t t = 0;
    for (std::size_t i = 0; i < count; ++i) {
      data[i].resize(frames * 2);
      // t runs on across the buffers, so the tone has no jump where one buffer ends and the next
      // begins.
      for (std::size_t k = 0; k < frames; ++k, ++t) {
        const auto s = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * t / 11025.0));
        data[i][2 * k] = data[i][2 * k + 1] = s;
      }
      headers[i] = WAVEHDR{};
      headers[i].lpData = reinterpret_cast<char*>(data[i].data());
      // The length is in bytes: 2 channels of 2 bytes per frame, so 111 frames are 444 bytes, or
      // 10.07 ms at 11025 Hz.
      headers[i].dwBufferLength = static_cast<DWORD>(frames * 4);
    }
  }
  std::vector<std::vector<std::int16_t>> data;
  std::vector<WAVEHDR> headers;
};

// Holds one open device and the recorder of its callbacks. gtest builds a new fixture for each
// test, so the event counts start from zero every time, and TearDown closes whatever the test left
// open.
class WaveOut : public ::testing::Test {
 protected:
  // The format must match what Buffers produces, 16-bit stereo at 11025 Hz, or the durations the
  // tests reckon with would be wrong.
  void open(UINT device = WAVE_MAPPER) {
    const WAVEFORMATEX f = pcmFormat(2, 11025, 16);
    ASSERT_EQ(waveOutOpen(&h_, device, &f, rec_.callback(), rec_.instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_TRUE(rec_.waitFor(WOM_OPEN, 1));
  }
  // Prepares each header before writing it, since waveOutWrite refuses an unprepared one. The
  // order of the headers is the order expectDoneInOrder later compares with.
  void writeAll(Buffers& b) {
    for (auto& hdr : b.headers) {
      ASSERT_EQ(waveOutPrepareHeader(h_, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(h_, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
    }
  }
  // Compares all the WOM_DONE events since the device was opened with b, so it fits only while b
  // holds the only buffers written so far. It also checks that the callbacks came from another
  // thread and that the flags went from queued to done.
  void expectDoneInOrder(Buffers& b) {
    const auto done = rec_.events(WOM_DONE);
    ASSERT_EQ(done.size(), b.headers.size());
    for (std::size_t i = 0; i < done.size(); ++i) {
      EXPECT_EQ(done[i].header, &b.headers[i]) << "buffer " << i;
      EXPECT_NE(done[i].thread, std::this_thread::get_id());
      EXPECT_TRUE(b.headers[i].dwFlags & WHDR_DONE);
      EXPECT_FALSE(b.headers[i].dwFlags & WHDR_INQUEUE);
    }
  }
  void TearDown() override {
    // The handle is null if the test never opened the device or has closed it itself.
    if (h_ != nullptr) {
      // Reset comes first because closing with buffers still queued is refused with
      // WAVERR_STILLPLAYING.
      waveOutReset(h_);
      EXPECT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
      EXPECT_TRUE(rec_.waitFor(WOM_CLOSE, 1));
    }
  }

  Recorder rec_;
  HWAVEOUT h_ = nullptr;
};

TEST(WaveOutDevices, ListsDefaultFirstAndShortNames) {
  const UINT n = waveOutGetNumDevs();
  ASSERT_GE(n, 1u);
  for (UINT i = 0; i < n; ++i) {
    WAVEOUTCAPSA caps;
    // Filling the record with 'x' exposes a name without a terminator: strnlen would then run to
    // the full size of the field and fail the limit of 31.
    std::memset(&caps, 'x', sizeof(caps));
    ASSERT_EQ(waveOutGetDevCapsA(i, &caps, sizeof(caps)), MMSYSERR_NOERROR) << i;
    const std::size_t len = strnlen(caps.szPname, sizeof(caps.szPname));
    EXPECT_LE(len, 31u) << i;
    EXPECT_GT(len, 0u) << i;
  }
  WAVEOUTCAPSA caps{};
  ASSERT_EQ(waveOutGetDevCapsA(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Default");
  // WAVE_MAPPER is not an index, yet it must describe the same default device as id 0.
  ASSERT_EQ(waveOutGetDevCapsA(WAVE_MAPPER, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Default");
}

TEST(WaveOutDevices, RejectsBadIdsAndRecords) {
  WAVEOUTCAPSA caps{};
  // Valid ids run from 0 to the count less one, so the count itself is the first bad id.
  EXPECT_EQ(waveOutGetDevCapsA(waveOutGetNumDevs(), &caps, sizeof(caps)), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutGetDevCapsA(0, nullptr, sizeof(caps)), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutGetDevCapsA(0, &caps, sizeof(caps) - 1), MMSYSERR_INVALPARAM);

  const WAVEFORMATEX f = pcmFormat(2, 11025, 16);
  HWAVEOUT h = nullptr;
  EXPECT_EQ(waveOutOpen(&h, waveOutGetNumDevs() + 5, &f, 0, 0, CALLBACK_NULL),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, nullptr, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
  // None of the refused calls may have stored a handle.
  EXPECT_EQ(h, nullptr);
}

TEST(WaveOutDevices, UnknownHandleIsRefusedEverywhere) {
  int dummy = 0;
  // The address is not null but was never returned by waveOutOpen, so a mere null test in the
  // layer would not catch it. The header is filled in properly, so that the handle is the only
  // thing wrong.
  auto h = reinterpret_cast<HWAVEOUT>(&dummy);
  WAVEHDR hdr{};
  hdr.lpData = reinterpret_cast<char*>(&dummy);
  hdr.dwBufferLength = 4;
  EXPECT_EQ(waveOutPrepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutWrite(h, &hdr, sizeof(hdr)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutUnprepareHeader(h, &hdr, sizeof(hdr)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutPause(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutRestart(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(nullptr), MMSYSERR_INVALHANDLE);
}

TEST(WaveOutFormats, ImpossibleFormatsAreBadFormat) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
  };
  // Changes one field of a format that is otherwise good, so each refusal can be put down to that
  // field. A block align of 3, for example, contradicts the 4 bytes that 16-bit stereo needs.
  auto with = [](auto change) {
    WAVEFORMATEX f = pcmFormat(2, 11025, 16);
    change(f);
    return f;
  };
  const Case cases[] = {
      {"compressed tag", with([](WAVEFORMATEX& f) { f.wFormatTag = 0x0055; })},
      {"no channels", with([](WAVEFORMATEX& f) { f.nChannels = 0; })},
      {"rate 0", with([](WAVEFORMATEX& f) { f.nSamplesPerSec = 0; })},
      {"12-bit samples", with([](WAVEFORMATEX& f) { f.wBitsPerSample = 12; })},
      {"wrong block align", with([](WAVEFORMATEX& f) { f.nBlockAlign = 3; })},
      {"16-bit float", with([](WAVEFORMATEX& f) { f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT; })},
      {"extensible without extension",
       with([](WAVEFORMATEX& f) { f.wFormatTag = WAVE_FORMAT_EXTENSIBLE; })},
  };
  for (const auto& c : cases) {
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT)
        << c.what;
    EXPECT_EQ(h, nullptr) << c.what;
    // A query opens nothing, so it may pass no place for a handle. The answer must be about the
    // format, not the MMSYSERR_INVALPARAM that a null pointer gets without the query flag.
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &c.format, 0, 0, WAVE_FORMAT_QUERY),
              WAVERR_BADFORMAT)
        << c.what;
  }
}

// The real sample type is in the sub-format, and the valid bits may be fewer than the container
// holds: 24 in 32 opens, 20 in 16 cannot fit and is refused.
TEST(WaveOutFormats, ExtensibleFormatsOpen) {
  struct Case {
    GUID sub;
    WORD bits;
    WORD valid;
    MMRESULT expected;
  };
  const GUID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  const Case cases[] = {
      {KSDATAFORMAT_SUBTYPE_PCM, 16, 16, MMSYSERR_NOERROR},
      {KSDATAFORMAT_SUBTYPE_PCM, 32, 24, MMSYSERR_NOERROR},
      {KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32, 32, MMSYSERR_NOERROR},
      {KSDATAFORMAT_SUBTYPE_PCM, 16, 20, WAVERR_BADFORMAT},
      {unknown, 16, 16, WAVERR_BADFORMAT},
  };
  for (const auto& c : cases) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = pcmFormat(1, 11025, c.bits);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The size of the extension after the basic format: 2 bytes for the valid bits, 4 for the
    // channel mask and 16 for the GUID.
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = c.valid;
    x.dwChannelMask = 1;
    x.SubFormat = c.sub;
    HWAVEOUT h = nullptr;
    // Asks for function callbacks but gives a null function; the good formats are still expected
    // to open.
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &x.Format, 0, 0, CALLBACK_FUNCTION), c.expected)
        << c.bits << "/" << c.valid;
    if (h != nullptr) {
      EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    }
  }
}

TEST_F(WaveOut, PlaysEveryBufferAndReportsItDoneInWriteOrder) {
  open(0);
  Buffers b(31, 111);  // 10 ms each
  // Taken before the first write, so the time measured below covers all of the playing.
  const auto start = Clock::now();
  writeAll(b);
  // Nothing is reported from inside waveOutWrite, and 310 ms cannot have
  // been played by now.
  EXPECT_LT(rec_.count(WOM_DONE), 31u);
  ASSERT_TRUE(rec_.waitFor(WOM_DONE, 31));
  expectDoneInOrder(b);
  // The 31 buffers hold about 312 ms of sound. The limit of 200 ms leaves slack for timing but
  // still catches buffers reported as soon as they are handed over.
  EXPECT_GE(rec_.events(WOM_DONE).back().when - start, 200ms);
  for (auto& hdr : b.headers) EXPECT_EQ(waveOutUnprepareHeader(h_, &hdr, sizeof(hdr)), 0u);
}

TEST_F(WaveOut, GoesOnAfterAnUnderrun) {
  open();
  Buffers first(2, 111);
  writeAll(first);
  ASSERT_TRUE(rec_.waitFor(WOM_DONE, 2));
  std::this_thread::sleep_for(200ms);  // the device runs dry
  Buffers second(3, 111);
  writeAll(second);
  ASSERT_TRUE(rec_.waitFor(WOM_DONE, 5));
  const auto done = rec_.events(WOM_DONE);
  // The events of both batches are in one list: 0 and 1 belong to the first, 2 to 4 to the second,
  // so the last is its third header.
  EXPECT_EQ(done[4].header, &second.headers[2]);
}

TEST_F(WaveOut, ResetReturnsQueuedBuffersAsDone) {
  open();
  // Paused before writing, so that no buffer can finish by playing and all ten must come back
  // through the reset.
  ASSERT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
  Buffers b(10, 111);
  writeAll(b);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rec_.count(WOM_DONE), 0u);
  ASSERT_EQ(waveOutReset(h_), MMSYSERR_NOERROR);
  // Every WOM_DONE has been made by the time reset returns.
  expectDoneInOrder(b);
  for (auto& hdr : b.headers) EXPECT_EQ(waveOutUnprepareHeader(h_, &hdr, sizeof(hdr)), 0u);
  // Still usable, and still paused, after the reset.
  Buffers more(2, 111);
  for (auto& hdr : more.headers) {
    ASSERT_EQ(waveOutPrepareHeader(h_, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h_, &hdr, sizeof(hdr)), MMSYSERR_NOERROR);
  }
  std::this_thread::sleep_for(100ms);
  // Still the ten from the reset: the two new buffers are held because the reset did not lift the
  // pause.
  EXPECT_EQ(rec_.count(WOM_DONE), 10u);
  ASSERT_EQ(waveOutRestart(h_), MMSYSERR_NOERROR);
  EXPECT_TRUE(rec_.waitFor(WOM_DONE, 12));
}

TEST_F(WaveOut, PauseHoldsAndRestartPlaysOn) {
  open();
  ASSERT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
  // Pausing a paused device, like restarting a running one below, must succeed and not be reported
  // as an error.
  ASSERT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
  Buffers b(5, 111);
  writeAll(b);
  // Six times the 50 ms that the five buffers last, so a pause that did not hold would show.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rec_.count(WOM_DONE), 0u);
  ASSERT_EQ(waveOutRestart(h_), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutRestart(h_), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec_.waitFor(WOM_DONE, 5));
  expectDoneInOrder(b);
}

TEST_F(WaveOut, PauseWhilePlayingHoldsTheRest) {
  open();
  Buffers b(40, 111);  // 400 ms
  writeAll(b);
  // Makes sure that playing is under way before the pause, with most of the 400 ms still queued.
  ASSERT_TRUE(rec_.waitFor(WOM_DONE, 5));
  ASSERT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(150ms);  // what ALSA already held may finish
  // The count is taken once the device has settled, and it must not move after that. Without a
  // working pause the remaining 35 buffers, about 350 ms, would go on finishing during the second
  // wait.
  const auto held = rec_.count(WOM_DONE);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rec_.count(WOM_DONE), held);
  EXPECT_LT(held, 40u);
  ASSERT_EQ(waveOutRestart(h_), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec_.waitFor(WOM_DONE, 40));
  expectDoneInOrder(b);
}

TEST_F(WaveOut, QueuedBuffersKeepTheDeviceAndHeadersBusy) {
  open();
  // The pause keeps the first header in the queue, so the refusals below do not depend on timing.
  ASSERT_EQ(waveOutPause(h_), MMSYSERR_NOERROR);
  Buffers b(2, 111);
  WAVEHDR& unprepared = b.headers[1];
  EXPECT_EQ(waveOutWrite(h_, &unprepared, sizeof(unprepared)), WAVERR_UNPREPARED);
  ASSERT_EQ(waveOutPrepareHeader(h_, &b.headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(h_, &b.headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutWrite(h_, &b.headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(h_, &b.headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  // A refused close must leave the device open and make no WOM_CLOSE; the reset that follows still
  // uses the handle.
  EXPECT_EQ(waveOutClose(h_), WAVERR_STILLPLAYING);
  EXPECT_EQ(rec_.count(WOM_CLOSE), 0u);
  ASSERT_EQ(waveOutReset(h_), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(h_, &b.headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(h_), MMSYSERR_NOERROR);
  EXPECT_EQ(rec_.count(WOM_CLOSE), 1u);  // made before close returns
  // After closing, the old handle counts as unknown, like one that never existed.
  EXPECT_EQ(waveOutPause(h_), MMSYSERR_INVALHANDLE);
  // Keeps TearDown from closing the device a second time.
  h_ = nullptr;
}

// Records the null sink's monitor with parec (mono, 16 bit, 11025 Hz) for
// as long as it is alive. The server is the one whose asound.conf ALSA
// was pointed at: its socket lies next to it.
class MonitorRecorder {
 public:
  // An early return leaves pid_ at -1, so running() tells the test that there is no recording.
  MonitorRecorder() {
    const char* conf = std::getenv("ALSA_CONFIG_PATH");
    if (conf == nullptr) return;
    std::string dir(conf);
    // Cuts the file name off: "/run/x/asound.conf" becomes "/run/x", and the socket is then
    // "/run/x/native".
    dir.resize(dir.rfind('/'));
    const std::string server = "PULSE_SERVER=unix:" + dir + "/native";
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write end of the pipe becomes standard output, where parec puts the raw
    // samples.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {"parec", "--raw", "--format=s16le", "--channels=1", "--rate=11025",
                          "--latency-msec=10", "-d", "test_sink.monitor", nullptr};
    // The child gets this one variable and nothing else from the environment, so no other sound
    // server setting can reach it.
    const char* envp[] = {server.c_str(), nullptr};
    if (posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv),
                     const_cast<char**>(envp)) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end, or read() would never see the end of the
    // data once parec has gone.
    close(fds[1]);
    fd_ = fds[0];
  }
  ~MonitorRecorder() {
    // The test matters beyond skipping work: kill() with -1 would signal every process the user
    // may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // parec records until it is stopped; waiting for it afterwards keeps it from staying behind
      // as a zombie.
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool running() const { return pid_ > 0; }

  // Reads `samples` samples and returns the loudest.
  int loudest(std::size_t samples) {
    std::vector<std::int16_t> buf(samples);
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(buf.data());
    // A pipe hands over whatever is there, often less than was asked for, so reading goes on until
    // all the bytes are in.
    while (got < samples * 2) {
      const ssize_t n = read(fd_, bytes + got, samples * 2 - got);
      // At the end of the data or on an error the peak is taken from what has arrived so far, or
      // is 0 if nothing has.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    int peak = 0;
    // got / 2 drops half a sample at the end. Widening to int first lets -32768 become 32768,
    // which 16 bits cannot hold.
    for (std::size_t i = 0; i < got / 2; ++i) peak = std::max(peak, std::abs(int{buf[i]}));
    return peak;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

TEST_F(WaveOut, TheToneReachesTheSinkMonitor) {
  MonitorRecorder monitor;
  ASSERT_TRUE(monitor.running());
  open();
  Buffers tone(100, 111);  // 1 s of 440 Hz at 8000 of 32767
  std::thread reader;
  int peak = 0;
  // Reading starts before the tone is written and takes 11025 mono samples, one second. peak
  // belongs to the reader thread until join() returns.
  reader = std::thread([&] { peak = monitor.loudest(11025); });
  writeAll(tone);
  reader.join();
  // A quarter of the amplitude written: far above silence, yet with room for changes of level on
  // the way.
  EXPECT_GT(peak, 2000);
  // The buffers are local, so the device must have finished with them before the test ends.
  ASSERT_TRUE(rec_.waitFor(WOM_DONE, 100));
}

}  // namespace

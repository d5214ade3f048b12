// The capture graph layer against the test sound server: its devices as
// the device list shows them, and capture graphs built and run as the
// capture component builds and runs them, on the server's 440 Hz sine
// source ("sine_source").

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/dshow.h"
#include "platform/dshow_internal.h"
#include "tests/platform/DshowCapture.h"
#include "tests/support/SinkMonitor.h"
#include "tests/support/SoundServerControl.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace dshow;
using namespace dshow_test;
using namespace std::chrono_literals;

// One input as the device list shows it, with all four fields kept as text so that two listings
// can be compared field by field.
struct Listed {
  std::string displayName;
  std::string friendlyName;
  std::string description;
  std::string clsid;
};

// Walks the path a device picker takes: enumerator, monikers of the category, then each moniker's
// property bag. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value. The enumerator's own result is not looked at, so a category without
// devices simply gives an empty list.
std::vector<Listed> ListInputs(const GUID& category = CLSID_AudioInputDeviceCategory) {
  TPtr<ICreateDevEnum> devEnum;
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, &devEnum), S_OK);
  std::vector<TPtr<IMoniker>> monikers;
  devEnum->CreateClassEnumerator(category, &monikers, 0);
  std::vector<Listed> list;
  for (auto& m : monikers) {
    Listed l;
    EXPECT_EQ(m->GetDisplayName(&l.displayName), S_OK);
    TPtr<IPropertyBag> bag;
    EXPECT_EQ(m->BindToStorage(&bag), S_OK);
    EXPECT_EQ(bag->Read("FriendlyName", &l.friendlyName), S_OK);
    EXPECT_EQ(bag->Read("Description", &l.description), S_OK);
    EXPECT_EQ(bag->Read("CLSID", &l.clsid), S_OK);
    list.push_back(l);
  }
  return list;
}

// What pactl prints, asking the test server.
std::string Pactl(const std::string& args) {
  // The explicit socket path keeps pactl on the test server, not on a sound server of the user's
  // session. Error output is folded in, so a failed command returns its message as text and a
  // search for "yes" or "no" runs over that too.
  const std::string command =
      "pactl --server=unix:" + sound_server::Folder() + "/native " + args + " 2>&1";
  std::string out;
  // When the shell cannot be started the result is an empty string, which then fails the caller's
  // search.
  if (FILE* p = popen(command.c_str(), "r")) {
    // A line longer than the buffer arrives in several pieces, and appending them joins it again.
    char buf[256];
    while (fgets(buf, sizeof(buf), p) != nullptr) out += buf;
    pclose(p);
  }
  return out;
}

// --- Devices -----------------------------------------------------------------

TEST(DshowDevices, TheInputListStartsWithTheDefaultAndHoldsEveryCaptureDeviceByItsHint) {
  const auto list = ListInputs();
  // Fatal, because the next check reads list[0].
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].displayName, "@device:alsa:default");

  std::map<std::string, Listed> byName;
  // The map sorts by name, so the order in which the devices were listed is kept apart for the
  // checks on sequence.
  std::vector<std::string> order;
  for (const auto& l : list) {
    // emplace leaves an existing entry alone and answers false in `second`, which is how a name
    // listed twice shows up.
    EXPECT_TRUE(byName.emplace(l.displayName, l).second) << "listed twice: " << l.displayName;
    order.push_back(l.displayName);
    // Parsed before comparing, so the check is on the GUID's value and not on how its text is
    // written.
    EXPECT_EQ(TGUID::Parse(l.clsid), CLSID_AlsaAudioCapture) << l.clsid;
  }
  // The first line of the description, trimmed; the whole description too.
  EXPECT_EQ(byName["@device:alsa:sine_source"].friendlyName, "Test sine source");
  // Indexing the map with a name that was not listed adds an empty record, so a missing device
  // fails these comparisons instead of crashing the test.
  EXPECT_EQ(byName["@device:alsa:sine_source"].description,
            "Test sine source\nThe server's 440 Hz sine generator");
  EXPECT_EQ(byName["@device:alsa:sink_monitor"].friendlyName, "Test sink monitor");
  EXPECT_EQ(byName["@device:alsa:pulse"].friendlyName, "Test sound server");
  // Two devices of one name are both listed, in hint order: the callers
  // tell them apart.
  EXPECT_EQ(byName["@device:alsa:twin_a"].friendlyName, "Twin input");
  EXPECT_EQ(byName["@device:alsa:twin_b"].friendlyName, "Twin input");
  // If twin_a were missing, its iterator would be end() and the comparison below would fail. A
  // missing twin_b would pass that comparison, but its friendly name check above has already
  // failed.
  const auto a = std::find(order.begin(), order.end(), "@device:alsa:twin_a");
  const auto b = std::find(order.begin(), order.end(), "@device:alsa:twin_b");
  EXPECT_LT(a, b);
  // Playback only, and the default's own hint: not listed (again).
  EXPECT_EQ(byName.count("@device:alsa:speaker_only"), 0u);
  EXPECT_EQ(std::count(order.begin(), order.end(), "@device:alsa:default"), 1);

  // The same names on every call.
  const auto again = ListInputs();
  // Fatal, since the loop indexes both lists by the length of the first.
  ASSERT_EQ(again.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(again[i].displayName, list[i].displayName);
}

TEST(DshowDevices, OtherCategoriesAreEmptyAndUnknownPropertiesAreRefused) {
  TPtr<ICreateDevEnum> devEnum;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, &devEnum), S_OK);
  // (The audio compressors are listed: dshow_compressor_test.)
  for (const GUID& category : {CLSID_LegacyAmFilterCategory, MEDIATYPE_Audio}) {
    std::vector<TPtr<IMoniker>> monikers;
    // S_FALSE is a success code, so a caller that tests only for failure must still expect an
    // empty list. MEDIATYPE_Audio is no device category at all and gets the same answer.
    EXPECT_EQ(devEnum->CreateClassEnumerator(category, &monikers, 0), S_FALSE);
    EXPECT_TRUE(monikers.empty());
  }
  TPtr<IMoniker> moniker;
  ASSERT_EQ(MkParseDisplayName("@device:alsa:sine_source", &moniker), S_OK);
  TPtr<IPropertyBag> bag;
  ASSERT_EQ(moniker->BindToStorage(&bag), S_OK);
  std::string value;
  EXPECT_EQ(bag->Read("Colour", &value), E_INVALIDARG);

  TPtr<IUnknown> object;
  // A category's GUID names a group of devices and not a class that can be created. The pointer
  // must stay empty after the refusal.
  EXPECT_EQ(CoCreateInstance(CLSID_AudioInputDeviceCategory, &object), E_FAIL);
  EXPECT_FALSE(object);
}

// A display name is what a program can store and use later to reach the same device, so each
// listed name must parse, give itself back unchanged, and lead to the same friendly name.
TEST(DshowDevices, DisplayNamesParseBackToTheSameDevice) {
  for (const auto& listed : ListInputs()) {
    TPtr<IMoniker> moniker;
    ASSERT_EQ(MkParseDisplayName(listed.displayName, &moniker), S_OK) << listed.displayName;
    std::string name, friendly;
    moniker->GetDisplayName(&name);
    EXPECT_EQ(name, listed.displayName);
    TPtr<IPropertyBag> bag;
    ASSERT_EQ(moniker->BindToStorage(&bag), S_OK);
    // The result is not checked here; a failed read leaves the string empty and the comparison
    // below reports it.
    bag->Read("FriendlyName", &friendly);
    EXPECT_EQ(friendly, listed.friendlyName);
  }
  // The system's default input, however the category's GUID is written.
  for (const std::string any : {"@device:*:{33D9A762-90C8-11D0-BD43-00A0C911CE86}",
                                "@device:*:{33d9a762-90c8-11d0-bd43-00a0c911ce86}"}) {
    TPtr<IMoniker> moniker;
    ASSERT_EQ(MkParseDisplayName(any, &moniker), S_OK) << any;
    std::string name;
    moniker->GetDisplayName(&name);
    EXPECT_EQ(name, "@device:alsa:default");
  }
  // The refused names cover an empty string, a name without its prefix, a prefix with nothing
  // after it, another device kind, a GUID that differs from the accepted one in a single digit
  // (33D9A761 against 33D9A762), and text that is no GUID.
  for (const std::string bad :
       {"", "sine_source", "@device:alsa:", "@device:pnp:whatever",
        "@device:*:{33D9A761-90C8-11D0-BD43-00A0C911CE86}", "@device:*:nonsense"}) {
    TPtr<IMoniker> moniker;
    EXPECT_EQ(MkParseDisplayName(bad, &moniker), MK_E_NOOBJECT) << bad;
    EXPECT_FALSE(moniker);
  }
}

TEST(DshowDevices, CardNumbersInDeviceNamesBecomeCardIds) {
  // Stands in for the system's card table: card 1 has the id "Intel", and an empty answer means
  // there is no such card. This makes the result independent of the sound cards in the machine.
  const auto cardId = [](int card) -> std::string { return card == 1 ? "Intel" : ""; };
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"hw:1,0", "hw:CARD=Intel,DEV=0"},  // positional, named after pcm.hw's arguments
      {"hw:1", "hw:CARD=Intel"},
      {"plughw:CARD=1,DEV=2", "plughw:CARD=Intel,DEV=2"},
      {"sysdefault:1", "sysdefault:CARD=Intel"},  // an alias of another definition
      {"hw:CARD=Intel,DEV=0", "hw:CARD=Intel,DEV=0"},
      {"hw:Intel,0", "hw:Intel,0"},
      {"hw:7,0", "hw:7,0"},  // no such card: left alone
      {"pulse", "pulse"},
      {"no_such_pcm:1", "no_such_pcm:1"},  // arguments of unknown names
      {"hw:{CARD 1}", "hw:{CARD 1}"},
  };
  // In "hw:1,0" the 1 is the first argument and becomes CARD=Intel, and the 0 after it is then
  // written by name as DEV=0. "hw:Intel,0" has no card number to replace, so it keeps its
  // positional form.
  for (const auto& c : cases)
    EXPECT_EQ(detail::NameCardsById(c.name, cardId), c.expected) << c.name;
}

// --- Capture ------------------------------------------------------------------

class DshowCapture : public ::testing::Test {
 protected:
  static constexpr const char* kSine = "@device:alsa:sine_source";
};

// Checks one run from end to end: the negotiated format and buffer size, the size and times of
// each sample, the tone itself, silence after Stop, and a second run of the same graph.
TEST_F(DshowCapture, TheSineSourceArrivesInSamplesOfTheSuggestedSizeWithContinuousTimes) {
  CaptureGraph g(kSine);
  ASSERT_EQ(g.Build(RequestedType(2, 16, 11025)), S_OK);

  AM_MEDIA_TYPE connected;
  ASSERT_EQ(g.grabber->GetConnectedMediaType(&connected), S_OK);
  EXPECT_EQ(connected.formattype, FORMAT_WaveFormatEx);
  // The size of the plain record, with no extension behind it, is expected for 16-bit stereo.
  ASSERT_EQ(connected.format.size(), sizeof(winmm::WAVEFORMATEX));
  const winmm::WAVEFORMATEX* f = WaveFormatOf(connected);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->wFormatTag, winmm::WAVE_FORMAT_PCM);
  EXPECT_EQ(f->nChannels, 2);
  EXPECT_EQ(f->nSamplesPerSec, 11025u);
  EXPECT_EQ(f->wBitsPerSample, 16);
  // Two channels of 2 bytes each make a 4-byte frame, so the 4096-byte buffer below holds 1024
  // frames, or about 93 ms at 11025 Hz.
  EXPECT_EQ(f->nBlockAlign, 4);

  ALLOCATOR_PROPERTIES props;
  ASSERT_EQ(g.negotiation->GetAllocatorProperties(&props), S_OK);
  EXPECT_EQ(props.cbBuffer, 4096);

  ASSERT_EQ(g.control->Run(), S_OK);
  FILTER_STATE state;
  EXPECT_EQ(g.control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, FILTER_STATE::State_Running);
  ASSERT_TRUE(g.callback.WaitFor(16));  // about 1.5 s
  ASSERT_EQ(g.control->Stop(), S_OK);
  // Read right after Stop returns and compared again at the end, to catch a capture thread that
  // outlives Stop.
  const std::size_t afterStop = g.callback.Count();

  const auto samples = g.callback.Samples();
  // Each sample must start exactly where the one before it stopped, the first at 0.
  REFERENCE_TIME expectedStart = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto& s = samples[i];
    ASSERT_EQ(s.data.size(), 4096u) << "sample " << i;
    EXPECT_EQ(s.start, expectedStart) << "sample " << i;
    // 1024 frames at 11025 Hz, counted from the start so that rounding
    // never accumulates.
    EXPECT_EQ(s.stop, static_cast<REFERENCE_TIME>((i + 1) * 1024 * 10'000'000ull / 11025))
        << "sample " << i;
    // The callback gets the start time in seconds, the media sample in 100 ns units; dividing by
    // 1e7 turns one into the other.
    EXPECT_DOUBLE_EQ(s.sampleTime, static_cast<double>(s.start) / 1e7);
    // Callbacks come on a thread other than the one that called Run, so whatever a callback shares
    // with the test needs its own synchronisation.
    EXPECT_NE(s.thread, std::this_thread::get_id());
    expectedStart = s.stop;
  }
  // The sine: 440 Hz, half of full scale, in both channels, without gaps.
  auto channel = FirstChannel(samples, 2, 16);
  // Sixteen frames are dropped from at least 16 x 1024, so the range is there to erase.
  channel.erase(channel.begin(), channel.begin() + 16);  // the server's resampler starting
  const ToneFacts left = AnalyseTone(channel, 11025);
  EXPECT_NEAR(left.frequency, 440, 3);
  EXPECT_GT(left.peak, 12000);
  // The steepest step between neighbouring values of an unbroken sine is its peak times the phase
  // advance per frame. A lost or repeated block can jump by up to twice the peak, so a larger step
  // points to a break; the margin above 4107 allows for small deviations.
  EXPECT_LT(left.largestStep, 4600);  // 16381 * 2 pi * 440 / 11025 = 4107 at most
  // Nothing arrives once Stop has returned.
  std::this_thread::sleep_for(300ms);
  // The pause is about three sample lengths, long enough for a late sample to show.
  EXPECT_EQ(g.callback.Count(), afterStop);

  // A second run starts its times from 0 again.
  g.callback.Clear();
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.callback.WaitFor(2));
  // Were the frame count carried over from the first run, this start would be far above 0.
  EXPECT_EQ(g.callback.Samples()[0].start, 0);
}

// Each sample format reaches the grabber as the format says: the byte size
// of a sample is whole frames of the suggested buffer size, and channel 0
// holds the sine in the sample format's own coding.
TEST_F(DshowCapture, EverySampleFormatCarriesTheSine) {
  const struct {
    unsigned channels, bits, rate;
    long bufferBytes;
    // The suggested size rounded down to whole frames. Four channels of 3 bytes make 12-byte
    // frames, 4096 / 12 gives 341, and 341 x 12 is 4092.
    std::size_t sampleBytes;
    std::size_t formatBytes;  // plain or extensible record
  } cases[] = {
      {1, 8, 8000, 4096, 4096, 18},
      {2, 16, 44100, 8192, 8192, 18},
      {4, 24, 48000, 4096, 4092, 40},  // 341 frames of 12 bytes
      {2, 32, 22050, 4096, 4096, 40},
      {1, 16, 11025, -1, 4096, 18},  // no size suggested: 4096 bytes
  };
  for (const auto& c : cases) {
    // Names the case in every failure message from this pass of the loop.
    SCOPED_TRACE(std::to_string(c.channels) + " x " + std::to_string(c.bits) + " bits at " +
                 std::to_string(c.rate));
    CaptureGraph g(kSine);
    ASSERT_EQ(g.Build(RequestedType(c.channels, c.bits, c.rate), c.bufferBytes), S_OK);
    AM_MEDIA_TYPE connected;
    ASSERT_EQ(g.grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected.format.size(), c.formatBytes);
    // All integer arithmetic: samples in four seconds, divided by ten, plus two. At 44100 Hz a
    // sample holds 2048 frames, so 176400 / 2048 is 86, then 8, then 10 samples. At 8000 Hz the
    // division gives 7 and then 0, and the added 2 keeps the wait from asking for nothing.
    const std::size_t wanted =
        4 * c.rate / (c.sampleBytes / (c.channels * c.bits / 8)) / 10 + 2;  // ~0.4 s
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.callback.WaitFor(wanted));
    g.control->Stop();
    const auto samples = g.callback.Samples();
    for (const auto& s : samples) ASSERT_EQ(s.data.size(), c.sampleBytes);
    const ToneFacts facts = AnalyseTone(FirstChannel(samples, c.channels, c.bits), c.rate);
    EXPECT_NEAR(facts.frequency, 440, 5);
    // One threshold serves 8-bit to 32-bit samples, so this relies on FirstChannel bringing them
    // all to the 16-bit scale.
    EXPECT_GT(facts.peak, 12000);
  }
}

TEST_F(DshowCapture, AFormatTheDeviceRefusesIsRefusedWhenSetWithItsCause) {
  // The server takes at most 32 channels and rates up to 384000 Hz; the
  // rate is never bent to a near one.
  const struct {
    unsigned channels, bits, rate;
    const char* cause;
  } cases[] = {
      {33, 16, 11025, "the device cannot capture 33 channels of 16-bit samples at 11025 Hz"},
      {2, 16, 400000, "the device cannot capture 2 channels of 16-bit samples at 400000 Hz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    CaptureGraph g(kSine);
    const AM_MEDIA_TYPE type = RequestedType(c.channels, c.bits, c.rate);
    AM_MEDIA_TYPE anyAudio;
    // The grabber is set to take any audio, so that a refusal can only come from the capture side
    // and not from a mismatch between the two filters.
    anyAudio.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(g.Build(type, 4096, &anyAudio), VFW_E_UNSUPPORTED_AUDIO);
    EXPECT_EQ(LastErrorCause(), c.cause);
    // The pin's configuration interface must be available even though Build failed, because the
    // next step uses it to choose another format.
    ASSERT_TRUE(g.config);
    // Another format is still taken, and captures.
    EXPECT_EQ(g.config->SetFormat(RequestedType(2, 16, 11025)), S_OK);
    EXPECT_EQ(g.callback.Count(), 0u);
  }
}

TEST_F(DshowCapture, TheGrabberConnectsOnlyToTheTypeItWasSetTo) {
  {
    CaptureGraph g(kSine);
    const AM_MEDIA_TYPE mono = RequestedType(1, 16, 11025);
    // The device can capture stereo, but the grabber was set to mono, so it is the connection that
    // fails and not the setting of the format. The cause then names the format that was offered.
    EXPECT_EQ(g.Build(RequestedType(2, 16, 11025), 4096, &mono), VFW_E_CANNOT_CONNECT);
    EXPECT_NE(LastErrorCause().find("2 channels of 16-bit samples at 11025 Hz"), std::string::npos)
        << LastErrorCause();
    AM_MEDIA_TYPE connected;
    EXPECT_EQ(g.grabber->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);
  }
  {
    // Only what is set is compared: the major type alone takes any audio.
    CaptureGraph g(kSine);
    AM_MEDIA_TYPE audio;
    audio.majortype = MEDIATYPE_Audio;
    ASSERT_EQ(g.Build(RequestedType(1, 16, 8000), 4096, &audio), S_OK);
    AM_MEDIA_TYPE connected;
    ASSERT_EQ(g.grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(WaveFormatOf(connected)->nSamplesPerSec, 8000u);
    // While connected, the capture pin takes only formats the grabber does.
    EXPECT_EQ(g.config->SetFormat(RequestedType(2, 16, 8000)), S_OK);
    AM_MEDIA_TYPE video;
    video.majortype = MakeGUID("{73646976-0000-0010-8000-00AA00389B71}");
    // Setting a new type on the grabber does not break the existing connection. It only decides
    // what is accepted from here on.
    ASSERT_EQ(g.grabber->SetMediaType(video), S_OK);
    EXPECT_EQ(g.config->SetFormat(RequestedType(1, 16, 8000)), VFW_E_TYPE_NOT_ACCEPTED);
    ASSERT_EQ(g.grabber->GetConnectedMediaType(&connected), S_OK);
    // Still the stereo format from before: the refused mono format has changed nothing.
    EXPECT_EQ(WaveFormatOf(connected)->nChannels, 2);
  }
}

TEST_F(DshowCapture, TheCapturePinDescribesWhatTheDeviceCanCapture) {
  CaptureGraph g(kSine);
  ASSERT_EQ(g.Build(RequestedType(2, 16, 11025)), S_OK);
  int count = 0, size = 0;
  ASSERT_EQ(g.config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(size, 52);
  // Fatal, because the loop expects exactly one entry for each sample size, in rising order.
  ASSERT_EQ(count, 4);  // the server takes 8-, 16-, 24- and 32-bit samples
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE type;
    AUDIO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(g.config->GetStreamCaps(i, &type, &caps), S_OK);
    EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
    // Entry 0 is 8 bits, entry 1 is 16, up to entry 3 with 32. Minimum and maximum are equal
    // because an entry describes a single sample size.
    EXPECT_EQ(caps.MinimumBitsPerSample, 8u * (i + 1));
    EXPECT_EQ(caps.MaximumBitsPerSample, caps.MinimumBitsPerSample);
    EXPECT_LE(caps.MinimumChannels, 1u);
    EXPECT_EQ(caps.MaximumChannels, 32u);
    // The frequency checks are one-sided: the range has to cover 8000 to 192000 Hz but may reach
    // further.
    EXPECT_LE(caps.MinimumSampleFrequency, 8000u);
    EXPECT_GE(caps.MaximumSampleFrequency, 192000u);
    const winmm::WAVEFORMATEX* f = WaveFormatOf(type);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->wBitsPerSample, caps.MinimumBitsPerSample);
  }
  AM_MEDIA_TYPE type;
  AUDIO_STREAM_CONFIG_CAPS caps;
  // An index one past the last entry answers S_FALSE, which is a success code, so a loop over the
  // entries must compare with S_OK to find its end.
  EXPECT_EQ(g.config->GetStreamCaps(count, &type, &caps), S_FALSE);
}

TEST_F(DshowCapture, RemovingTheFilterOrLettingGoOfTheGraphEndsCapture) {
  {
    CaptureGraph g(kSine);
    ASSERT_EQ(g.Build(RequestedType(2, 16, 11025)), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.callback.WaitFor(2));
    // The graph is still running here. Capture must have ended by the time the call returns, since
    // the count is taken directly afterwards.
    ASSERT_EQ(g.graph->RemoveFilter(g.capture.Get()), S_OK);
    const std::size_t count = g.callback.Count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(g.callback.Count(), count);
    TPtr<IPin> peer;
    TPtr<IPin> pin;
    // The pin outlives the removal because the caller still holds the filter; only its connection
    // is gone.
    ASSERT_EQ(g.builder->FindPin(&PIN_CATEGORY_CAPTURE, nullptr, g.capture.Get(), &pin), S_OK);
    EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    // A filter has its name from the graph, so the name is empty once it has left.
    EXPECT_EQ(g.capture->Name(), "");
  }
  {
    CaptureGraph g(kSine);
    ASSERT_EQ(g.Build(RequestedType(2, 16, 11025)), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.callback.WaitFor(2));
    // The filter stays with the caller; the graph goes.
    g.control.Reset();
    // An interface pointer can keep the graph alive, so all of them have to be let go before the
    // graph can end.
    g.events.Reset();
    g.builder.Reset();
    g.graph.Reset();
    const std::size_t count = g.callback.Count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(g.callback.Count(), count);
    EXPECT_EQ(g.capture->Name(), "");
  }
}

// Once SetCallback(nullptr) returns, the caller may destroy its callback object, so the call has
// to wait for a SampleCB that is still running on the capture thread.
TEST_F(DshowCapture, RemovingTheCallbackWaitsForACallInProgress) {
  struct SlowCallback final : ISampleGrabberCB {
    HRESULT SampleCB(double, IMediaSample*) override {
      inside = true;
      std::this_thread::sleep_for(200ms);
      inside = false;
      return S_OK;
    }
    HRESULT BufferCB(double, std::uint8_t*, long) override { return S_OK; }
    // Written on the capture thread and read on the test's thread, hence atomic.
    std::atomic<bool> inside{false};
  } slow;
  // Declared after `slow`, so the graph, which this test never stops, is destroyed before the
  // callback object.
  CaptureGraph g(kSine);
  ASSERT_EQ(g.Build(RequestedType(2, 16, 11025)), S_OK);
  // The 0 selects SampleCB; BufferCB is there only because the interface demands it.
  ASSERT_EQ(g.grabber->SetCallback(&slow, 0), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return slow.inside.load(); }));
  // Made while SampleCB is in its 200 ms sleep. If it returned without waiting, `inside` would
  // still be true on the next line.
  ASSERT_EQ(g.grabber->SetCallback(nullptr, 0), S_OK);
  EXPECT_FALSE(slow.inside.load());
}

TEST_F(DshowCapture, GraphsFindFiltersByNameAndGiveUniqueNames) {
  TPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, &graph), S_OK);
  TPtr<IBaseFilter> a, b, c;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, &a), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, &b), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, &c), S_OK);
  ASSERT_EQ(graph->AddFilter(a.Get(), "Grabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(b.Get(), "Grabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(c.Get(), ""), S_OK);
  EXPECT_EQ(a->Name(), "Grabber");
  // A name already taken in the graph gets a numbered suffix instead of being refused, so a caller
  // that needs the real name must ask the filter for it.
  EXPECT_EQ(b->Name(), "Grabber 0001");
  // With no name given, the filter's class supplies one.
  EXPECT_EQ(c->Name(), "SampleGrabber");
  // The new name makes no difference: a filter that is already in the graph cannot be added a
  // second time.
  EXPECT_EQ(graph->AddFilter(a.Get(), "Again"), E_INVALIDARG);
  TPtr<IBaseFilter> found;
  ASSERT_EQ(graph->FindFilterByName("Grabber 0001", &found), S_OK);
  EXPECT_EQ(found, b);
  ASSERT_EQ(graph->RemoveFilter(b.Get()), S_OK);
  EXPECT_EQ(graph->FindFilterByName("Grabber 0001", &found), VFW_E_NOT_FOUND);
  EXPECT_EQ(graph->RemoveFilter(b.Get()), VFW_E_NOT_FOUND);

  // Events: none queued answers E_ABORT at once.
  auto events = Query<IMediaEventEx>(graph);
  ASSERT_TRUE(events);
  long code;
  LONG_PTR p1, p2;
  // With a timeout of 0 the call does not wait for an event, and the three outputs are not read
  // after E_ABORT.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
}

TEST(DshowRot, RegisteredNamesAreListedUntilRevoked) {
  TPtr<IUnknown> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, &graph), S_OK);
  std::uint32_t first = 0, second = 0;
  ASSERT_EQ(RotRegister("FilterGraph one", graph.Get(), &first), S_OK);
  ASSERT_EQ(RotRegister("FilterGraph two", graph.Get(), &second), S_OK);
  EXPECT_NE(first, 0u);
  // Each registration has its own nonzero number, and that number, not the name, is what revokes
  // it.
  EXPECT_NE(first, second);
  auto names = RotNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "FilterGraph one"), 1);
  EXPECT_EQ(RotRevoke(first), S_OK);
  // A number is spent once revoked; using it again is an error and leaves the other registration
  // in place.
  EXPECT_EQ(RotRevoke(first), E_INVALIDARG);
  names = RotNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "FilterGraph one"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "FilterGraph two"), 1);
  // Leaves the table without this test's entries for the tests that follow.
  EXPECT_EQ(RotRevoke(second), S_OK);
}

// --- Input lines ----------------------------------------------------------------

// The sine source's mixer is the server's control device on that source:
// a "Master" playback control and a "Capture" switch that mutes the source.
class DshowLines : public ::testing::Test {
 protected:
  // The mute is state of the server and outlives the graph that set it. Undoing it here also
  // covers a test that stops at a failed assertion; otherwise later tests on the sine source would
  // capture silence.
  void TearDown() override { Pactl("set-source-mute test_sine.monitor 0"); }
  // Input lines appear as the filter's input pins. The helper returns their names in pin order,
  // skips the output pins, and checks on the way that each pin points back to its filter and that
  // each input pin offers the mixer interface.
  static std::vector<std::string> InputPinNames(IBaseFilter* filter) {
    std::vector<TPtr<IPin>> pins;
    filter->EnumPins(&pins);
    std::vector<std::string> names;
    for (auto& pin : pins) {
      PIN_INFO info;
      pin->QueryPinInfo(&info);
      EXPECT_EQ(info.pFilter.Get(), filter);
      if (info.dir == PIN_DIRECTION::PINDIR_INPUT) {
        names.push_back(info.achName);
        EXPECT_TRUE(Query<IAMAudioInputMixer>(pin)) << info.achName;
      }
    }
    return names;
  }
};

TEST_F(DshowLines, TheLinesAreTheCaptureControlsOfTheDevicesMixerOnly) {
  for (const char* device : {"@device:alsa:sine_source", "@device:alsa:default"}) {
    TPtr<IMoniker> moniker;
    ASSERT_EQ(MkParseDisplayName(device, &moniker), S_OK);
    TPtr<IBaseFilter> filter;
    ASSERT_EQ(moniker->BindToObject(&filter), S_OK);
    // Comparing the whole list also shows that the "Master" playback control is left out, and that
    // the default device leads to the same mixer.
    EXPECT_EQ(InputPinNames(filter.Get()), std::vector<std::string>{"Capture"}) << device;
    EXPECT_TRUE(Query<IAMAudioInputMixer>(filter));
  }
  // A device without a mixer of its own has no lines.
  TPtr<IMoniker> moniker;
  ASSERT_EQ(MkParseDisplayName("@device:alsa:sink_monitor", &moniker), S_OK);
  TPtr<IBaseFilter> filter;
  ASSERT_EQ(moniker->BindToObject(&filter), S_OK);
  EXPECT_TRUE(InputPinNames(filter.Get()).empty());
}

TEST_F(DshowLines, DisablingTheLineMutesWhatIsCaptured) {
  CaptureGraph g("@device:alsa:sine_source");
  ASSERT_EQ(g.Build(RequestedType(1, 16, 11025)), S_OK);
  std::vector<TPtr<IPin>> pins;
  g.capture->EnumPins(&pins);
  TPtr<IAMAudioInputMixer> line;
  for (auto& pin : pins) {
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    // Stays empty when there is no input pin, which the assertion after the loop catches before
    // the pointer is used.
    if (dir == PIN_DIRECTION::PINDIR_INPUT) line = Query<IAMAudioInputMixer>(pin);
  }
  ASSERT_TRUE(line);
  bool enabled = false;
  ASSERT_EQ(line->get_Enable(&enabled), S_OK);
  EXPECT_TRUE(enabled);

  ASSERT_EQ(line->put_Enable(false), S_OK);
  ASSERT_EQ(line->get_Enable(&enabled), S_OK);
  EXPECT_FALSE(enabled);
  // Asks the server itself, so the switch is shown to have moved there and not just in the value
  // the pin reports.
  EXPECT_NE(Pactl("get-source-mute test_sine.monitor").find("yes"), std::string::npos);
  // The filter's own mixer is the same switch.
  ASSERT_EQ(Query<IAMAudioInputMixer>(g.capture)->get_Enable(&enabled), S_OK);
  EXPECT_FALSE(enabled);
  ASSERT_EQ(g.control->Run(), S_OK);
  // A muted source goes on delivering samples, only silent ones, so this wait still succeeds.
  ASSERT_TRUE(g.callback.WaitFor(4));
  g.control->Stop();
  EXPECT_LT(AnalyseTone(FirstChannel(g.callback.Samples(), 1, 16), 11025).peak, 100);

  ASSERT_EQ(line->put_Enable(true), S_OK);
  EXPECT_NE(Pactl("get-source-mute test_sine.monitor").find("no"), std::string::npos);
  // Without this, the samples of the muted run would satisfy the next wait at once and be mixed
  // into the tone analysis.
  g.callback.Clear();
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.callback.WaitFor(4));
  g.control->Stop();
  EXPECT_GT(AnalyseTone(FirstChannel(g.callback.Samples(), 1, 16), 11025).peak, 12000);
}

}  // namespace

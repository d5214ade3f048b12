// The scope control with real pins: buffers sent by real source pins
// through links, committed by the refresh tick of a main-thread queue that
// the tests drive themselves.

#include <gtest/gtest.h>

#include <QApplication>

#include <numeric>
#include <thread>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/OWOperations.h"
#include "dataflow/OWPinNames.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/SLRealBuffer.h"
#include "platform/mainthread.h"
#include "platform/vcl/Streaming.h"
#include "scope/SLScope.h"
#include "scope/ScopeClasses.h"
#include "signal/ALAmplifier.h"
#include "signal/ALAudioToReal.h"
#include "signal/SignalClasses.h"
#include "platform/vcl/Forms.h"
#include "tests/support/PinHarness.h"

namespace {

using namespace std::chrono_literals;
using ScopePtr = std::unique_ptr<TSLScope, vcl::ComponentDeleter>;

// A loose real source pin, as a filter's output would be.
struct Source : harness::LooseSource<TSLOWRealSourcePin> {
  void Start(double rate) { pin->Notify(MakePtr<TOWStartSampleRateOperation>(rate)); }
  void Send(const std::vector<double>& values) {
    pin->SendBuffer(ISLRealBuffer(new TSLRealBuffer(values.data(), values.size())));
  }
};

// Counts up from the given start: Ramp(3, 5) is 5, 6, 7. Tests give each buffer another start, so
// the values alone tell which buffer, and which part of it, was kept.
std::vector<double> Ramp(std::size_t n, double from = 0) {
  std::vector<double> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// A loose audio source pin, as a generator's or a capture's output.
struct AudioSource : harness::LooseAudioSource {
  // This Start hides the one of the base, so the base's has to be called by its qualified name.
  // The same goes for Send below.
  void Start(std::uint32_t rate, unsigned channels) {
    harness::LooseAudioSource::Start(harness::Format(16, channels, rate));
  }
  // Interleaved 16-bit samples, frame by frame.
  void Send(const std::vector<int>& samples, unsigned channels, std::uint32_t rate) {
    harness::LooseAudioSource::Send(harness::MakeAudio(16, channels, samples, rate));
  }
};

// A null buffer gives an empty vector, so a channel without data can be compared like one that has
// some.
std::vector<double> Values(const ISLRealBuffer& b) {
  if (b == nullptr) return {};
  return std::vector<double>(b->Read(), b->Read() + b->Count());
}

// Holds one scope, the queue that drives it and the sources linked to it. Tests with several cases
// call TearDown and SetUp themselves to get a fresh scope for each, so both must stay callable
// more than once in a test.
class ScopeModel : public ::testing::Test {
 protected:
  // The hook comes first, so that it is already installed when the scope is constructed.
  void SetUp() override {
    mainthread::Install(&hook);
    scope.reset(new TSLScope(nullptr));
    scope->SetName("SLScope1");
  }
  // The reverse of SetUp: sources go while the scope they are linked to still exists, and the hook
  // is removed last. It also works after a test has already reset the scope itself.
  void TearDown() override {
    sources.clear();
    scope.reset();
    mainthread::Install(nullptr);
  }
  // The sources are held by pointer, so a returned reference stays valid when a later Link makes
  // the vector grow. The check is an EXPECT because a fatal gtest assertion can't be used in a
  // function that returns a value.
  Source& Link(int channel) {
    sources.push_back(std::make_unique<Source>());
    EXPECT_TRUE(sources.back()->pin->Connect(scope->Channels()->Items(channel)->InputPin()));
    return *sources.back();
  }
  // Time passes only in the hook. The tests count on one step of 100 ms being enough for the scope
  // to move incoming data to the display data.
  void Tick() { hook.AdvanceTime(100ms); }
  TSLScopeChannel& Channel(int i) { return *scope->Channels()->Items(i); }

  mainthread::QueueHook hook;
  ScopePtr scope;
  std::vector<std::unique_ptr<Source>> sources;
};

TEST_F(ScopeModel, OneChannelShowsTheLastBufferAfterTheTick) {
  Source& source = Link(0);
  source.Start(11025);
  source.Send(Ramp(111, 1000));
  // Stored at once, but not shown before the tick.
  EXPECT_EQ(Values(Channel(0).IncomingData().y), Ramp(111, 1000));
  // A channel has two sets of data: incoming, which a buffer reaches as it is sent, and display,
  // which changes at the tick.
  EXPECT_EQ(Channel(0).DisplayData().Count(), 0u);
  source.Send(Ramp(111, 2000));
  Tick();
  const TSLChannelDisplayData shown = Channel(0).DisplayData();
  EXPECT_EQ(Values(shown.y), Ramp(111, 2000));  // the first one is never drawn
  // Without an X input the X values are the sample indexes, here 0 to 110, which is also where the
  // X extents below come from.
  EXPECT_EQ(Values(shown.x), Ramp(111));
  EXPECT_EQ(scope->XAxis()->SampleCount(), 111);
  EXPECT_TRUE(scope->ImageStale());
  EXPECT_DOUBLE_EQ(scope->SampleRate(), 11025);
  EXPECT_DOUBLE_EQ(scope->XDataMinimum(), 0);
  EXPECT_DOUBLE_EQ(scope->XDataMaximum(), 110);
}

TEST_F(ScopeModel, StartRatesAndRestart) {
  Source& source = Link(0);
  source.pin->Notify(MakePtr<TOWStartOperation>());
  // A start that names no rate leaves the channel at 10000.
  EXPECT_DOUBLE_EQ(Channel(0).SampleRate(), 10000);
  wave::WAVEFORMATEXTENSIBLE format{};
  format.Format.nSamplesPerSec = 11025;
  source.pin->Notify(MakePtr<TOWStartWaveOperation>(format));
  EXPECT_DOUBLE_EQ(Channel(0).SampleRate(), 11025);
  source.Send(Ramp(50));
  Tick();
  // A stop keeps the picture; the next start empties the channel.
  source.pin->SendStop();
  Tick();
  // The tick above would have committed an emptied channel, so 50 values here show that the stop
  // itself cleared nothing.
  EXPECT_EQ(Channel(0).DisplayData().Count(), 50u);
  source.Start(8000);
  Tick();
  EXPECT_EQ(Channel(0).DisplayData().Count(), 0u);
  EXPECT_DOUBLE_EQ(scope->SampleRate(), 8000);
}

TEST_F(ScopeModel, XExtentsBeforeAndAfterData) {
  scope->XAxis()->SetSampleCount(0);  // 1024 with autosize
  EXPECT_DOUBLE_EQ(scope->XDataMinimum(), 0);
  // Before any data the extent comes from the axis: its sample count less one. Ten samples then
  // bring it down to 9.
  EXPECT_DOUBLE_EQ(scope->XDataMaximum(), scope->XAxis()->SampleCount() - 1);
  Source& source = Link(0);
  source.Start(1000);
  source.Send(Ramp(10));
  Tick();
  EXPECT_DOUBLE_EQ(scope->XDataMaximum(), 9);
}

// Two visible linked channels at one rate: the first waits for the second.
struct ReadyCase {
  const char* name;
  // Runs after both sources have started and before the first one sends, so it decides whether the
  // second channel still counts as one to wait for.
  void (*prepareSecond)(TSLScopeChannel& second, Source& source);
  bool firstWaits;
};

TEST_F(ScopeModel, ChannelsAdvanceTogether) {
  const ReadyCase cases[] = {
      {"both running", [](TSLScopeChannel&, Source&) {}, true},
      {"second hidden", [](TSLScopeChannel& c, Source&) { c.SetVisible(false); }, false},
      {"second unlinked", [](TSLScopeChannel& c, Source&) { c.InputPin()->Disconnect(); }, false},
      {"second stopped", [](TSLScopeChannel&, Source& s) { s.pin->SendStop(); }, false},
      {"second at another rate", [](TSLScopeChannel&, Source& s) { s.Start(22050); }, false},
  };
  for (const ReadyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // A new scope already has one channel, so this one is the second.
    scope->Channels()->Add();
    Source& first = Link(0);
    Source& second = Link(1);
    first.Start(11025);
    second.Start(11025);
    c.prepareSecond(Channel(1), second);
    first.Send(Ramp(100, 1));
    // While a buffer waits for the other channel, it isn't in the incoming data yet, so the count
    // is 0 and not 100.
    EXPECT_EQ(Channel(0).IncomingData().Count(), c.firstWaits ? 0u : 100u);
    if (!c.firstWaits) continue;
    // The second channel's buffer completes the pair, and both arrive together.
    second.Send(Ramp(100, 500));
    EXPECT_EQ(Values(Channel(0).IncomingData().y), Ramp(100, 1));
    EXPECT_EQ(Values(Channel(1).IncomingData().y), Ramp(100, 500));
    // A buffer arriving behind a waiting one is queued, not dropped.
    first.Send(Ramp(100, 10));
    first.Send(Ramp(100, 20));
    EXPECT_EQ(Values(Channel(0).IncomingData().y), Ramp(100, 1));
    // Each buffer of the second channel releases just one of the first: 600 lets the ramp from 10
    // through, and 700 the one from 20.
    second.Send(Ramp(100, 600));
    EXPECT_EQ(Values(Channel(0).IncomingData().y), Ramp(100, 10));
    second.Send(Ramp(100, 700));
    EXPECT_EQ(Values(Channel(0).IncomingData().y), Ramp(100, 20));
  }
}

TEST_F(ScopeModel, SizeLimitRollsAndResizes) {
  scope->SetSizeLimit(1000);
  Source& source = Link(0);
  source.Start(11025);
  std::vector<double> all;
  // Nine buffers make 999 samples, still under the limit. The tenth makes 1110, so from there on
  // the oldest samples have to go.
  for (int i = 0; i < 12; ++i) {
    const auto buffer = Ramp(111, 111.0 * i);
    all.insert(all.end(), buffer.begin(), buffer.end());
    source.Send(buffer);
    Tick();
    const std::size_t expected = std::min<std::size_t>(all.size(), 1000);
    const TSLChannelDisplayData shown = Channel(0).DisplayData();
    ASSERT_EQ(shown.Count(), expected) << "after buffer " << i;
    EXPECT_EQ(Values(shown.y), std::vector<double>(all.end() - expected, all.end()));
    // After rolling, the X values are numbered from 0 again, so the full picture spans 0 to 999.
    // Single values behave differently: their X keeps counting, see SingleValuesAppend.
    EXPECT_EQ(Values(shown.x), Ramp(expected));
  }
  source.Send(Ramp(2000));
  Tick();
  // A buffer longer than the limit replaces everything and keeps only its own end: of 0 to 1999
  // the samples from 1000 on.
  EXPECT_EQ(Values(Channel(0).DisplayData().y), Ramp(1000, 1000));
  // Lowering the limit shortens the incoming data to its oldest samples but
  // leaves the picture until the next buffer.
  scope->SetSizeLimit(300);
  EXPECT_EQ(Values(Channel(0).IncomingData().y), Ramp(300, 1000));
  Tick();
  EXPECT_EQ(Channel(0).DisplayData().Count(), 1000u);
  source.Send(Ramp(100, 5000));
  Tick();
  // The 300 samples left (1000 to 1299) and 100 new ones exceed the limit by 100, so the oldest
  // 100 go: 1100 to 1299 stay, followed by the new buffer.
  std::vector<double> expected = Ramp(200, 1100);
  const auto fresh = Ramp(100, 5000);
  expected.insert(expected.end(), fresh.begin(), fresh.end());
  EXPECT_EQ(Values(Channel(0).DisplayData().y), expected);
}

// The limits are 0, which means none, and 3. In the limited case X shows the position among all
// values received, so the last three of five have X 2, 3 and 4.
TEST_F(ScopeModel, SingleValuesAppend) {
  const struct {
    const char* name;
    unsigned limit;
    std::vector<double> y, x;
  } cases[] = {
      {"no limit keeps every value", 0, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}},
      {"limit drops the oldest", 3, {3, 4, 5}, {2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    scope->SetSizeLimit(c.limit);
    Source& source = Link(0);
    source.Start(100);
    for (int v = 1; v <= 5; ++v) {
      // Even values arrive as reals and odd ones as integers; both kinds must append to the same
      // run in order.
      if (v % 2 == 0) {
        source.pin->Notify(MakePtr<TOWSuppliedRealOperation>(v));
      } else {
        source.pin->Notify(MakePtr<TOWSuppliedIntegerOperation>(v));
      }
    }
    Tick();
    EXPECT_EQ(Values(Channel(0).DisplayData().y), c.y);
    EXPECT_EQ(Values(Channel(0).DisplayData().x), c.x);
    // Values arriving after the commit leave the picture alone until the
    // next tick, although the two may share their samples.
    source.pin->Notify(MakePtr<TOWSuppliedRealOperation>(6));
    EXPECT_EQ(Values(Channel(0).DisplayData().y), c.y);
    EXPECT_EQ(Values(Channel(0).DisplayData().x), c.x);
    Tick();
    // The sixth value has X 5 in both cases, as dropping old values doesn't restart the count.
    EXPECT_EQ(Channel(0).DisplayData().y->GetElement(Channel(0).DisplayData().Count() - 1), 6);
    EXPECT_EQ(Channel(0).DisplayData().x->GetElement(Channel(0).DisplayData().Count() - 1), 5);
  }
}

TEST_F(ScopeModel, ComplexBuffersArePairs) {
  Source& source = Link(0);
  source.Start(100);
  // The first number of each pair becomes X and the second Y, so {5, 1} is the point x = 5, y = 1,
  // and the X extent is 5 to 7 instead of the indexes 0 to 2.
  const TSLComplex values[] = {{5, 1}, {6, 2}, {7, 3}};
  source.pin->SendBuffer(ISLComplexBuffer(new TSLComplexBuffer(values, 3)));
  Tick();
  EXPECT_EQ(Values(Channel(0).DisplayData().x), (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(Values(Channel(0).DisplayData().y), (std::vector<double>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(scope->XDataMinimum(), 5);
  EXPECT_DOUBLE_EQ(scope->XDataMaximum(), 7);
}

TEST_F(ScopeModel, XInputPairsWithY) {
  Source xSource;
  ASSERT_TRUE(xSource.pin->Connect(Channel(0).XInputPin()));
  xSource.Start(200);  // twice the rate of the Y values
  Source& ySource = Link(0);
  ySource.Start(100);
  // Four Y values at rate 100 cover the same 40 ms as the eight X values at rate 200 sent below.
  ySource.Send({10, 20, 30, 40});  // waits for its X values
  Tick();
  EXPECT_EQ(Channel(0).DisplayData().Count(), 0u);
  // X values 100 to 107. For k = 0 to 3 the positions are 0, 1.75, 3.5 and 5.25, which round to
  // the indexes 0, 2, 4 and 5.
  xSource.Send(Ramp(8, 100));
  Tick();
  EXPECT_EQ(Values(Channel(0).DisplayData().y), (std::vector<double>{10, 20, 30, 40}));
  // Eight X values resampled to four: indexes round(k * 7 / 4).
  EXPECT_EQ(Values(Channel(0).DisplayData().x), (std::vector<double>{100, 102, 104, 105}));
}

TEST_F(ScopeModel, HoldKeepsThePicture) {
  Source& source = Link(0);
  source.Start(100);
  source.Send(Ramp(5));
  Tick();
  // Hold stops the commit and not the reception: the buffer sent meanwhile must appear at the
  // first tick after the release, without being sent again.
  scope->SetHold(true);
  source.Send(Ramp(5, 50));
  Tick();
  EXPECT_EQ(Values(Channel(0).DisplayData().y), Ramp(5));
  // The result is false because nothing is committed during hold, even though a new buffer is
  // there.
  EXPECT_FALSE(scope->CollectChannelData());
  scope->SetHold(false);
  Tick();
  EXPECT_EQ(Values(Channel(0).DisplayData().y), Ramp(5, 50));
  // Dragging a zoom rectangle holds the picture the same way.
  scope->SetZoomDragging(true);
  source.Send(Ramp(5, 70));
  Tick();
  EXPECT_EQ(Values(Channel(0).DisplayData().y), Ramp(5, 50));
  scope->SetZoomDragging(false);
}

TEST_F(ScopeModel, ChannelColoursAndNames) {
  using namespace vcl::colors;
  // Thirteen colours, then the first one again: channel 13 is red like channel 0.
  const vcl::TColor expected[] = {clRed,    clLime,  clBlue,   clYellow, clAqua,
                                  vcl::TColor{0xF0FBFF}, clOlive, clWhite, clSilver,
                                  clPurple, clFuchsia, clTeal,  clNavy,   clRed};
  // Starts at 1 because the scope comes with its first channel, which makes 14 in all.
  for (int i = 1; i < 14; ++i) scope->Channels()->Add();
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(Channel(i).Color(), expected[i]) << "channel " << i;
    EXPECT_EQ(Channel(i).Name(), "Channel" + std::to_string(i));
    EXPECT_EQ(scope->InputPins()->DisplayName(i), "Channel" + std::to_string(i));
  }
  EXPECT_EQ(scope->InputPins()->Count(), 14);
  EXPECT_EQ(scope->XInputPins()->Count(), 14);
}

TEST_F(ScopeModel, RenamingAndRemovingChannels) {
  scope->Channels()->Add();
  // Named after the pin count when created: two pins were there.
  TSLScopeChannel* added = scope->Channels()->Add();
  // The name is fixed at creation. It isn't derived from the position, so deleting an earlier
  // channel would not change it.
  EXPECT_EQ(added->Name(), "Channel2");
  added->SetName("Left");
  // Removing a channel takes its pins out of both lists.
  scope->Channels()->DeleteChannel(0);
  EXPECT_EQ(scope->InputPins()->Count(), 2);
  EXPECT_EQ(scope->XInputPins()->Count(), 2);
  EXPECT_EQ(scope->InputPins()->IndexOf(added->InputPin()), 1);
  EXPECT_EQ(scope->InputPins()->DisplayName(1), "Left");
  // Built from the scope's name, the pin list and the channel's name, so SetName on the channel
  // shows up in both of its pins.
  EXPECT_EQ(added->InputPin()->DisplayName(false), "SLScope1.InputPins.Left");
  EXPECT_EQ(added->XInputPin()->DisplayName(false), "SLScope1.XInputPins.Left");
  Channel(0).SetWidth(0);
  // Widths are held to 1 through 2000: 0 becomes 1 and 5000 becomes 2000.
  EXPECT_EQ(Channel(0).Width(), 1);
  Channel(0).SetWidth(5000);
  EXPECT_EQ(Channel(0).Width(), 2000);
}

TEST_F(ScopeModel, StartFromAnotherThreadRepaintsThroughTheMainThread) {
  scope->Widget()->show();
  QApplication::processEvents();
  scope->ClearLayoutDirty();
  Source& source = Link(0);
  hook.RunPending();
  QApplication::processEvents();
  // The queue and Qt's events were emptied just before, so later paints are counted against a
  // settled number. If the picture were still stale here, the checks below would prove nothing,
  // hence the ASSERT.
  const int rendered = scope->RenderCount();
  ASSERT_FALSE(scope->ImageStale());
  std::thread worker([&] { source.Start(11025); source.Send(Ramp(20)); });
  // Joined before anything is checked, so the state read below no longer changes under the test.
  worker.join();
  EXPECT_TRUE(scope->ImageStale());
  EXPECT_GE(hook.PendingCount(), 1u);  // the repaint request waits in the queue
  QApplication::processEvents();
  EXPECT_EQ(scope->RenderCount(), rendered);  // nothing reached the widget yet
  // Only now does the queued request run on this thread. It reaches the widget, and the next round
  // of Qt events paints it.
  hook.RunPending();
  QApplication::processEvents();
  EXPECT_GT(scope->RenderCount(), rendered);
  EXPECT_FALSE(scope->ImageStale());
  // The off-screen picture is the client area in the background colour.
  EXPECT_EQ(scope->OffscreenBitmap().Width(), 450);
  // The mask drops the alpha byte; what remains is 0, black.
  EXPECT_EQ(scope->OffscreenBitmap().Image().pixel(10, 10) & 0xFFFFFF, 0u);
}

TEST_F(ScopeModel, FedByTheAudioToRealSplitter) {
  std::unique_ptr<TALAudioToReal, vcl::ComponentDeleter> splitter(new TALAudioToReal(nullptr));
  AudioSource capture;
  ASSERT_TRUE(capture.pin->Connect(splitter->InputPin()));
  ASSERT_TRUE(splitter->OutputPins()->Pins(0)->Connect(Channel(0).InputPin()));
  capture.Start(11025, 2);
  EXPECT_DOUBLE_EQ(Channel(0).SampleRate(), 11025);
  // Interleaved stereo frames, (10, -1), (20, -2) and (30, -3). Output pin 0 carries the first
  // value of each frame, so the negative ones must not reach the channel.
  capture.Send({10, -1, 20, -2, 30, -3}, 2, 11025);
  Tick();
  EXPECT_EQ(Values(Channel(0).DisplayData().y), (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(Values(Channel(0).DisplayData().x), (std::vector<double>{0, 1, 2}));
  // Cuts the link while the splitter and the channel both still exist; the splitter is destroyed
  // at the end of this test, before the scope.
  Channel(0).InputPin()->Disconnect();
}

// A plain TEST, since FormatTemplate is static and needs neither a scope nor the hook. %X, %Y and
// %D take the three arguments in that order, %% gives one percent sign, and an unknown field or a
// lone % at the end stays as it is.
TEST(ScopeTemplates, FieldsExpand) {
  const struct {
    const char* text;
    const char* expected;
  } rows[] = {
      {"%X, %Y", "1.5, -2"},
      {"100%% of %D", "100% of Channel0"},
      {"%Q stays, so does a trailing %", "%Q stays, so does a trailing %"},
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(TSLScope::FormatTemplate(row.text, "1.5", "-2", "Channel0"), row.expected) << row.text;
  }
}

TEST_F(ScopeModel, AStoredWindowLinksTheAmplifierToTheScope) {
  scope.reset();  // a loose scope of the same name would take the link
  vcl::ClassRegistry classes;
  RegisterScopeClasses(classes);
  RegisterSignalClasses(classes);
  classes.Register(vcl::TForm::StaticClass());
  std::unique_ptr<vcl::TForm, vcl::ComponentDeleter> form(new vcl::TForm(nullptr));
  // The link is stored on the source's side: the amplifier's SinkPins names the scope's pin by its
  // identifier and its display name.
  vcl::ReadComponentText(
      "object Form1: TForm\n"
      "  object SLScope1: TSLScope\n"
      "    InputPins.Count = 1\n"
      "    XInputPins.Count = 1\n"
      "    Channels = <\n"
      "      item\n"
      "        Name = 'Channel0'\n"
      "        Color = clAqua\n"
      "        AxisIndex_ = (0 0)\n"
      "      end>\n"
      "  end\n"
      "  object ALAmplifier1: TALAmplifier\n"
      "    CoefficientValue = 0.1\n"
      "    OutputPin.SinkPins = (\n"
      "      ('Form1.SLScope1.InputPins._Pin0' '' 'Form1.SLScope1.InputPins.Channel0'))\n"
      "  end\n"
      "end\n",
      *form, classes);
  auto* stored = dynamic_cast<TSLScope*>(form->FindComponent("SLScope1"));
  auto* amplifier = dynamic_cast<TALAmplifier*>(form->FindComponent("ALAmplifier1"));
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(amplifier, nullptr);
  TSLScopeChannel& channel = *stored->Channels()->Items(0);
  // The identifier goes by the pin's position, _Pin0, while the display name checked below follows
  // the channel's name. A stored link carries both.
  EXPECT_EQ(channel.InputPin()->IdentifierName(true), "Form1.SLScope1.InputPins._Pin0");
  EXPECT_EQ(channel.InputPin()->SourcePin(), amplifier->OutputPin());
  EXPECT_EQ(channel.InputPin()->DisplayName(true), "Form1.SLScope1.InputPins.Channel0");
  EXPECT_FALSE(channel.XInputPin()->IsConnected());

  // The road of a buffer: audio through the amplifier (gain 0.1) and the
  // converter on the link into the channel.
  AudioSource generator;
  ASSERT_TRUE(generator.pin->Connect(amplifier->InputPin()));
  generator.Start(11025, 2);
  // Stereo frames with silence in the second channel. The first channel is 1000, -2000, 3000, and
  // the gain of 0.1 turns it into 100, -200, 300.
  generator.Send({1000, 0, -2000, 0, 3000, 0}, 2, 11025);
  // Commits at once on this thread, without the refresh tick the other tests wait for.
  stored->CollectChannelData();
  EXPECT_EQ(Values(channel.DisplayData().y), (std::vector<double>{100, -200, 300}));
  generator.pin->Disconnect();
}

TEST_F(ScopeModel, WrittenSettingsReadBackTheSame) {
  scope->SetSizeLimit(500);
  scope->SetRefreshInterval(40);
  scope->SetVertical(true);
  TSLScopeChannel* second = scope->Channels()->Add();
  second->SetName("Right");
  second->SetYAxisIndex(1);
  second->SetWidth(3);
  second->Points()->SetVisible(true);
  second->SetChannelMode(TSLScopeChannelMode::cmStep);
  const std::string text = vcl::WriteComponentText(*scope);

  vcl::ClassRegistry classes;
  RegisterScopeClasses(classes);
  scope.reset();
  ScopePtr copy(new TSLScope(nullptr));
  vcl::ReadComponentText(text, *copy, classes);
  EXPECT_EQ(copy->SizeLimit(), 500u);
  EXPECT_EQ(copy->RefreshInterval(), 40u);
  EXPECT_TRUE(copy->Vertical());
  // The new scope starts with a channel of its own. Two and not three shows that the stored list
  // takes the place of that one instead of being added to it.
  ASSERT_EQ(copy->Channels()->Count(), 2);
  const TSLScopeChannel& read = *copy->Channels()->Items(1);
  EXPECT_EQ(read.Name(), "Right");
  EXPECT_EQ(read.Color(), vcl::colors::clLime);
  // The stored index is kept as written even though no such axis exists; only the resolved index
  // falls back to 0.
  EXPECT_EQ(read.YAxisIndex(), 1);
  EXPECT_EQ(read.ResolvedYAxisIndex(), 0);  // there is no additional Y axis
  EXPECT_EQ(read.Width(), 3);
  EXPECT_EQ(read.ChannelMode(), TSLScopeChannelMode::cmStep);
  EXPECT_EQ(copy->InputPins()->DisplayName(1), "Right");
  // Writing the copy again must give the identical text, which also covers the written properties
  // that have no check of their own above.
  EXPECT_EQ(vcl::WriteComponentText(*copy), text);
}

// The worker touches only the source, which the fixture keeps alive after the scope is gone.
// Nothing fatal may be asserted between starting the thread and joining it, because leaving the
// test with a running std::thread ends the program.
TEST_F(ScopeModel, DestroyedWhileAThreadDelivers) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TearDown();
    SetUp();
    Source& source = Link(0);
    source.Start(11025);
    // Shared with the worker by reference, so the join below has to come before the end of the
    // round, where both variables go out of scope.
    std::atomic<bool> running{true};
    std::atomic<int> sent{0};
    std::thread worker([&] {
      while (running) {
        source.Send(Ramp(111));
        ++sent;
      }
    });
    while (sent < 20) std::this_thread::yield();
    Tick();
    scope.reset();  // unlinks the channel while buffers keep coming
    // Five more buffers after the scope's end show that sending neither blocks nor fails without
    // the sink.
    const int before = sent.load();
    while (sent < before + 5) std::this_thread::yield();  // the source goes on alone
    running = false;
    worker.join();
    // Destroying the scope must also have removed its pin from the source's list of sinks.
    EXPECT_EQ(source.pin->SinkCount(), 0);
  }
}

TEST_F(ScopeModel, ReadsTheStoredScopeSettings) {
  vcl::ClassRegistry classes;
  RegisterScopeClasses(classes);
  ScopePtr read(new TSLScope(nullptr));
  vcl::ReadComponentText(
      "object SLScope2: TSLScope\n"
      "  Left = 0\n"
      "  Top = 235\n"
      "  Width = 510\n"
      "  Height = 231\n"
      "  Align = alClient\n"
      "  InputPins.Count = 1\n"
      "  XInputPins.Count = 1\n"
      "  YAxis.AxisLabel.Text = 'mV'\n"
      "  YAxis.AutoScaling.Enabled = False\n"
      "  YAxis.MinMax = (5 5)\n"
      "  XAxis.AxisLabel.Text = 'X Axis'\n"
      "  XAxis.TicksMode = atmAxis\n"
      "  Channels = <\n"
      "    item\n"
      "      Name = 'Channel0'\n"
      "      Color = clAqua\n"
      "      Points.Visible = False\n"
      "      Points.Shape = psCircle\n"
      "      Points.Brush.Color = clRed\n"
      "      Points.Pen.Color = clRed\n"
      "      ChannelMode = cmLine\n"
      "      ShadeMode = csmZero\n"
      "      AxisIndex_ = (0 0)\n"
      "    end>\n"
      "end\n",
      *read, classes);
  ASSERT_EQ(read->Channels()->Count(), 1);
  EXPECT_EQ(read->Channels()->Items(0)->Color(), vcl::colors::clAqua);
  EXPECT_EQ(read->Channels()->Items(0)->Name(), "Channel0");
  // The counts are stored ahead of the channel list, so reading the channel must use the pin
  // already there and not add a second one.
  EXPECT_EQ(read->InputPins()->Count(), 1);
  EXPECT_EQ(read->XInputPins()->Count(), 1);
  EXPECT_EQ(read->Width(), 510);
  EXPECT_EQ(read->Color(), vcl::colors::clBlack);
  EXPECT_EQ(read->YAxis()->AxisLabel()->Text(), "mV");
  // Equal stored ends open up to -v ... v.
  EXPECT_DOUBLE_EQ(read->YAxis()->Min()->Value(), -5);
  EXPECT_DOUBLE_EQ(read->YAxis()->Max()->Value(), 5);
  // The pin in the list and the channel's pin are the same object, so a link made through either
  // one feeds the channel.
  EXPECT_EQ(read->InputPins()->Pins(0), read->Channels()->Items(0)->InputPin());
  // A bad axis index list is a clear error.
  ScopePtr bad(new TSLScope(nullptr));
  // AxisIndex_ takes two numbers, as in the (0 0) of the text above; a list of one must raise a
  // read error.
  EXPECT_THROW(vcl::ReadComponentText("object S: TSLScope\n  Channels = <\n    item\n"
                                      "      AxisIndex_ = (1)\n    end>\nend\n",
                                      *bad, classes),
               vcl::EReadError);
}

}  // namespace

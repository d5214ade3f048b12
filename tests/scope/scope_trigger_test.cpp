// The trigger and the readout on the scope control with real pins: what
// the display buffers hold after each refresh tick, what is stored, and
// what the picture shows.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dataflow/OWOperations.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/SLRealBuffer.h"
#include "platform/mainthread.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Streaming.h"
#include "scope/SLScope.h"
#include "scope/SLScopeProperties.h"
#include "scope/ScopeClasses.h"
#include "tests/support/PinHarness.h"

namespace {

using namespace std::chrono_literals;
using ScopePtr = std::unique_ptr<TSLScope, vcl::ComponentDeleter>;

// Link calls Start once, right after connecting the pin, and the tests then call Send as often as
// they need. Both go through the pin, so the scope gets the sample rate and the data the way a
// real source delivers them.
struct Source : harness::LooseSource<TSLOWRealSourcePin> {
  void Start(double rate) { pin->Notify(MakePtr<TOWStartSampleRateOperation>(rate)); }
  void Send(const std::vector<double>& values) {
    pin->SendBuffer(ISLRealBuffer(new TSLRealBuffer(values.data(), values.size())));
  }
};

// A null buffer becomes an empty vector, so a channel without a picture compares as empty instead
// of being dereferenced.
std::vector<double> Values(const ISLRealBuffer& b) {
  if (b == nullptr) return {};
  return std::vector<double>(b->Read(), b->Read() + b->Count());
}

// Builds the X values 0, 1 ... n - 1, which a free-running picture is expected to have, one for
// each sample of the buffer.
ISLRealBuffer Indexes(std::size_t n) {
  ISLRealBuffer b(new TSLRealBuffer(n));
  for (std::size_t i = 0; i < n; ++i) b->Write()[i] = double(i);
  return b;
}

enum class Wave { Sine, Square, Triangle };

// The generator's 1000 Hz at 11025 Hz in 111-sample buffers, as the
// window's upper display gets it at 1 ms a division.
class Tone {
 public:
  explicit Tone(Wave wave = Wave::Sine, double amplitude = 1000) : FWave(wave), FAmplitude(amplitude) {}
  // The sample counter runs on between calls, so consecutive buffers join without a jump in phase.
  // A fresh Tone starts over at sample 0.
  std::vector<double> Next(std::size_t n = 111) {
    std::vector<double> v(n);
    for (auto& x : v) {
      // A cycle takes 11025 / 1000 = 11.025 samples, so crossings mostly fall between two samples
      // and at a different fraction from cycle to cycle. The 0.37 starts the tone partway through
      // a cycle; the whole pattern repeats after 441 samples, which are 40 cycles.
      const double phase = std::fmod(double(FSample++) * 1000 / 11025 + 0.37, 1.0);
      switch (FWave) {
        case Wave::Sine: x = std::sin(2 * std::numbers::pi * phase); break;
        case Wave::Square: x = phase < 0.5 ? 1 : -1; break;
        // Rises from -1 at phase 0 to 1 at phase 0.5 and falls back again, passing zero at 0.25
        // and 0.75.
        case Wave::Triangle: x = phase < 0.5 ? -1 + 4 * phase : 3 - 4 * phase; break;
      }
      // Rounding, for example 123.456 to 123.5, also absorbs the last-bit differences of the phase
      // arithmetic, so samples 441 apart can be compared with EXPECT_EQ.
      x = std::round(x * FAmplitude * 10) / 10;  // the amplifier's tenths of a millivolt
    }
    return v;
  }

 private:
  Wave FWave;
  double FAmplitude;
  std::uint64_t FSample = 0;
};

class ScopeTrigger : public ::testing::Test {
 protected:
  // The hook goes in before the scope is created, as the tests drive the refresh through it. The Y
  // range is fixed at -1000 ... 1000, the full swing of the default tone, and the label "mV" is
  // the unit the readout test looks for.
  void SetUp() override {
    mainthread::Install(&hook);
    scope.reset(new TSLScope(nullptr));
    scope->SetBounds(0, 0, 510, 230);
    scope->YAxis()->Min()->SetValue(-1000);
    scope->YAxis()->Max()->SetValue(1000);
    scope->YAxis()->AutoScaling()->SetEnabled(false);
    scope->YAxis()->AxisLabel()->SetText("mV");
  }
  // The sources go first, while the input pins they are connected to still exist. The hook is
  // taken out last, when no scope is left.
  void TearDown() override {
    sources.clear();
    scope.reset();
    mainthread::Install(nullptr);
  }
  // The returned reference stays valid when a second channel is linked: the vector may move its
  // pointers, but not the Source objects they own.
  Source& Link(int channel) {
    sources.push_back(std::make_unique<Source>());
    // EXPECT rather than ASSERT, because the fatal form returns without a value and can't be used
    // in a function that returns a reference.
    EXPECT_TRUE(sources.back()->pin->Connect(scope->Channels()->Items(channel)->InputPin()));
    sources.back()->Start(11025);
    return *sources.back();
  }
  // A tenth of a second of buffers, then the refresh tick.
  void Play(Source& source, Tone& tone, int buffers = 10) {
    // Ten buffers are 1110 samples, or about 100.7 cycles of the tone, so each call leaves it at
    // another phase than the one before.
    for (int i = 0; i < buffers; ++i) source.Send(tone.Next());
    hook.AdvanceTime(100ms);
  }
  std::vector<double> Shown(int channel) {
    return Values(scope->Channels()->Items(channel)->DisplayData().y);
  }
  std::vector<double> ShownX(int channel) {
    return Values(scope->Channels()->Items(channel)->DisplayData().x);
  }
  // The trace at an X position, on the straight line between two samples.
  double At(int channel, double x) {
    const std::vector<double> xs = ShownX(channel), ys = Shown(channel);
    // Needs X in ascending order. With samples of -4 at 10.6 and 6 at 11.6, position 11 gives -4 +
    // 10 * 0.4 = 0, which is how a crossing between two samples is checked exactly.
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      if (xs[i] <= x && x <= xs[i + 1]) return ys[i] + (ys[i + 1] - ys[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
    }
    // The NAN returned here also fails the comparison in the caller, so a missing sample can't
    // pass as a value.
    ADD_FAILURE() << "no sample around " << x;
    return NAN;
  }
  // A triggered picture covers the view 0 ... 110 with the samples as they
  // came: one apart, starting less than a sample before 0.
  void ExpectCoversTheView(int channel) {
    const std::vector<double> xs = ShownX(channel);
    // Guards the front() and back() calls below against an empty picture. A failure leaves only
    // this helper; the calling test runs on. 111 samples suffice when the first lies at 0; one
    // starting at -0.6 needs 112 to reach 110.4.
    ASSERT_GE(xs.size(), 111u);
    EXPECT_GT(xs.front(), -1);
    EXPECT_LE(xs.front(), 0);
    EXPECT_GE(xs.back(), 110);
    for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_NEAR(xs[i] - xs[i - 1], 1, 1e-9);
  }

  mainthread::QueueHook hook;
  ScopePtr scope;
  std::vector<std::unique_ptr<Source>> sources;
};

// Since every tick begins at another phase of the tone, equal pictures are only possible when they
// are placed by the crossing and not by where a buffer starts. X is compared as well, because it
// holds the fraction of a sample by which the picture is shifted.
TEST_F(ScopeTrigger, TheToneStandsStillWithItsRisingCrossingAtATenth) {
  Source& source = Link(0);
  Tone tone;
  scope->Trigger()->SetMode(TSLTriggerMode::tmAuto);
  Play(source, tone);
  ExpectCoversTheView(0);
  const std::vector<double> first = Shown(0), firstX = ShownX(0);
  // 11 is a tenth of the way across the 0 ... 110 of the view.
  EXPECT_NEAR(At(0, 11), 0, 1e-6);
  // Half a sample to either side the signs tell a rising crossing from a falling one, which would
  // be zero at 11 too.
  EXPECT_LT(At(0, 10.5), 0);
  EXPECT_GT(At(0, 11.5), 0);
  for (int tick = 0; tick < 6; ++tick) {
    Play(source, tone);
    EXPECT_EQ(Shown(0), first) << "tick " << tick;
    EXPECT_EQ(ShownX(0), firstX) << "tick " << tick;
  }
  // Off: the newest buffer as it came, as before.
  scope->Trigger()->SetMode(TSLTriggerMode::tmOff);
  std::vector<double> last;
  // Three different buffers arrive before the tick, and only the third may be shown, with X
  // counting from 0 again.
  for (int i = 0; i < 3; ++i) source.Send(last = tone.Next());
  hook.AdvanceTime(100ms);
  EXPECT_EQ(Shown(0), last);
  EXPECT_EQ(ShownX(0), Values(Indexes(111)));
}

// Setting the mode to the value it already has has to count as a request here. The tone's
// amplitude tells the pictures apart: 1000 for the held one, 900 for the one taken after the
// dialog is accepted.
TEST_F(ScopeTrigger, ChoosingSingleAgainInThePropertiesTakesAnotherPicture) {
  Source& source = Link(0);
  Tone tone;
  scope->Trigger()->SetMode(TSLTriggerMode::tmSingle);
  Play(source, tone);
  const std::vector<double> single = Shown(0);
  Tone loud(Wave::Sine, 900);
  Play(source, loud);
  ASSERT_EQ(Shown(0), single) << "the single picture was not held";

  // Closed with Cancel, the dialog leaves the held picture alone.
  TSLScopeProperties::SetExecuteHook([](QDialog* d) { d->reject(); });
  EXPECT_FALSE(scope->ShowProperties(ppTrigger, 0));
  Play(source, loud);
  EXPECT_EQ(Shown(0), single);

  // Single picked from the open list, where it is already the choice.
  QString before;
  // Picking the entry that is already current changes no index, so QComboBox sends no
  // currentIndexChanged, only activated. The real click on the open list covers that path, which
  // setCurrentIndex would not.
  TSLScopeProperties::SetExecuteHook([&](QDialog* d) {
    auto* mode = d->findChild<QComboBox*>("TriggerMode");
    ASSERT_NE(mode, nullptr);
    before = mode->currentText();
    mode->showPopup();
    QAbstractItemView* list = mode->view();
    // Row 3, the fourth entry, is Single. visualRect is in viewport coordinates, so the click goes
    // to the viewport and not to the list itself.
    const QRect item = list->visualRect(list->model()->index(3, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    d->accept();
  });
  const bool accepted = scope->ShowProperties(ppTrigger, 0);
  // The hook is static and the lambda refers to a local variable, so it has to be removed before
  // this test ends.
  TSLScopeProperties::SetExecuteHook(nullptr);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(before, "Single");
  EXPECT_EQ(scope->Trigger()->Mode(), TSLTriggerMode::tmSingle);
  Play(source, loud);
  const std::vector<double> rearmed = Shown(0);
  const double peak = *std::max_element(rearmed.begin(), rearmed.end());
  // Samples seldom hit the crest exactly, hence a range below 900. The old picture, with its peak
  // near 1000, would fail the upper bound.
  EXPECT_LT(peak, 901);
  EXPECT_GT(peak, 880);
}

// Both tones run in step, the second at half the amplitude, so the first channel must be twice the
// second wherever both come from the same instant. The trigger watches the second channel, and the
// first has to follow it.
TEST_F(ScopeTrigger, EveryChannelIsShownFromTheSameInstant) {
  scope->Channels()->Add();
  Source& left = Link(0);
  Source& right = Link(1);
  Tone a, b(Wave::Sine, 500);
  scope->Trigger()->SetMode(TSLTriggerMode::tmNormal);
  scope->Trigger()->SetChannel(1);
  scope->Trigger()->SetSlope(TSLTriggerSlope::tsFalling);
  scope->Trigger()->SetPosition(50);
  for (int tick = 0; tick < 3; ++tick) {
    for (int i = 0; i < 10; ++i) {
      left.Send(a.Next());
      right.Send(b.Next());
    }
    hook.AdvanceTime(100ms);
  }
  ExpectCoversTheView(0);
  ExpectCoversTheView(1);
  // Position 50 puts the crossing at half of 0 ... 110, which is 55.
  EXPECT_NEAR(At(1, 55), 0, 1e-6);
  EXPECT_GT(At(1, 54.5), 0);  // falling through the level in the middle
  EXPECT_LT(At(1, 55.5), 0);
  EXPECT_EQ(ShownX(0), ShownX(1));
  const std::vector<double> l = Shown(0), r = Shown(1);
  // Both tones are rounded to tenths, so the two sides can differ by 0.1: 100.06 becomes 100.1,
  // while its half, 50.03, becomes 50.0 and doubles to 100.0.
  for (std::size_t i = 0; i < l.size(); ++i) EXPECT_NEAR(l[i], 2 * r[i], 0.11) << i;
}

TEST_F(ScopeTrigger, NormalKeepsTheLastPictureAndSingleTakesOne) {
  Source& source = Link(0);
  Tone tone;
  scope->Trigger()->SetMode(TSLTriggerMode::tmNormal);
  Play(source, tone);
  ExpectCoversTheView(0);
  // Silence: the tone's last crossings may still complete their pictures
  // with it; after that no crossing comes and the last picture stays.
  for (int i = 0; i < 30; ++i) source.Send(std::vector<double>(111, 0.0));
  hook.AdvanceTime(100ms);
  const std::vector<double> triggered = Shown(0);
  EXPECT_NEAR(At(0, 11), 0, 1e-6);
  // A second run of silence, 3330 samples long, holds no crossing at all, so the picture must stay
  // equal to the one before it.
  for (int i = 0; i < 30; ++i) source.Send(std::vector<double>(111, 0.0));
  hook.AdvanceTime(100ms);
  EXPECT_EQ(Shown(0), triggered);
  // Auto runs free once two screens passed without a crossing.
  scope->Trigger()->SetMode(TSLTriggerMode::tmAuto);
  // 333 samples are more than two screens of 111, enough for auto mode to give up waiting and show
  // the newest buffer of zeros.
  for (int i = 0; i < 3; ++i) source.Send(std::vector<double>(111, 0.0));
  hook.AdvanceTime(100ms);
  EXPECT_EQ(Shown(0), std::vector<double>(111, 0.0));

  // Single: one picture; a louder tone later changes nothing until rearmed.
  scope->Trigger()->SetMode(TSLTriggerMode::tmSingle);
  Play(source, tone);
  const std::vector<double> single = Shown(0);
  EXPECT_NEAR(At(0, 11), 0, 1e-6);
  Tone loud(Wave::Sine, 900);
  Play(source, loud);
  EXPECT_EQ(Shown(0), single);
  // Rearms without touching the mode, unlike the dialog test, which gets there by choosing Single
  // again.
  scope->RearmTrigger();
  Play(source, loud);
  const std::vector<double> rearmed = Shown(0);
  const double peak = *std::max_element(rearmed.begin(), rearmed.end());
  EXPECT_LT(peak, 901);
  EXPECT_GT(peak, 880);
}

// Runs each waveform with the trigger off and on, on the same scope. Half a second of each lets
// the measurements settle on the new wave before they are checked.
TEST_F(ScopeTrigger, TheReadoutMeasuresTheGeneratorsWaveforms) {
  Source& source = Link(0);
  struct Case {
    Wave wave;
    double rms;
  };
  // The RMS values for an amplitude of 1000: 1000 / √2 for the sine, 1000 for the square and 1000
  // / √3 for the triangle.
  const Case cases[] = {{Wave::Sine, 707.1}, {Wave::Square, 1000}, {Wave::Triangle, 577.4}};
  EXPECT_TRUE(scope->ReadoutLines().empty()) << "hidden by default";
  scope->Readout()->SetVisible(true);
  for (const bool triggered : {false, true}) {
    scope->Trigger()->SetMode(triggered ? TSLTriggerMode::tmAuto : TSLTriggerMode::tmOff);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(triggered ? "triggered " : "free ") + std::to_string(int(c.wave)));
      Tone tone(c.wave);
      for (int i = 0; i < 5; ++i) Play(source, tone);  // half a second
      const TSLMeasurements& m = scope->ReadoutMeasurements();
      ASSERT_TRUE(m.period.has_value());
      // The period is counted in samples, so about 11.025 of them give 1000 Hz. It is optional,
      // hence the check before it is read.
      EXPECT_NEAR(11025 / *m.period, 1000, 5);
      EXPECT_NEAR(m.rms, c.rms, c.rms * 0.02);
      if (c.wave == Wave::Sine) EXPECT_NEAR(m.PeakToPeak(), 2000, 20);
      const std::vector<std::string>& lines = scope->ReadoutLines();
      ASSERT_EQ(lines.size(), 3u);
      if (c.wave == Wave::Sine) {
        // 1.000 kHz, or 999.9 Hz when the picture holds a hair less.
        EXPECT_TRUE(lines[0].starts_with("Freq 1.00") || lines[0].starts_with("Freq 999.")) << lines[0];
        EXPECT_NE(lines[0].find("Hz"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find("RMS 70"), std::string::npos) << lines[1];
        EXPECT_NE(lines[1].find(" mV"), std::string::npos) << lines[1];
      }
    }
  }
}

TEST_F(ScopeTrigger, SettingsAreStoredOnlyWhenChanged) {
  vcl::ClassRegistry classes;
  RegisterScopeClasses(classes);
  const std::string plain = vcl::WriteComponentText(*scope);
  // Left at their defaults, the trigger and the readout add no line: the
  // window is stored as it was before either existed.
  EXPECT_EQ(plain.find("Trigger"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Readout"), std::string::npos) << plain;

  TSLScopeTrigger& t = *scope->Trigger();
  t.SetMode(TSLTriggerMode::tmNormal);
  t.SetChannel(2);
  t.SetSlope(TSLTriggerSlope::tsFalling);
  t.SetLevel(-250.5);
  t.SetHysteresis(4);
  t.SetPosition(75);
  scope->Readout()->SetVisible(true);
  scope->Readout()->SetChannel(1);
  scope->ToolBar()->Buttons()->Readout()->SetVisible(false);
  // Each setting above differs from its default, so each has to appear in the text to survive the
  // trip into the copy.
  const std::string text = vcl::WriteComponentText(*scope);
  ScopePtr copy(new TSLScope(nullptr));
  vcl::ReadComponentText(text, *copy, classes);
  const TSLScopeTrigger& r = *copy->Trigger();
  EXPECT_EQ(r.Mode(), TSLTriggerMode::tmNormal);
  EXPECT_EQ(r.Channel(), 2);
  EXPECT_EQ(r.Slope(), TSLTriggerSlope::tsFalling);
  EXPECT_EQ(r.Level(), -250.5);
  EXPECT_EQ(r.Hysteresis(), 4);
  EXPECT_EQ(r.Position(), 75);
  EXPECT_TRUE(copy->Readout()->Visible());
  EXPECT_EQ(copy->Readout()->Channel(), 1);
  EXPECT_FALSE(copy->ToolBar()->Buttons()->Readout()->Visible());
  // Writing the copy again also catches stored settings that the checks above don't name.
  EXPECT_EQ(vcl::WriteComponentText(*copy), text);

  // Out of range: held to what makes sense.
  t.SetPosition(250);
  t.SetHysteresis(-1);
  // NaN can't be moved to a nearest limit, so the level keeps its earlier -250.5, whereas 250 and
  // -1 are brought to 100 and 0.
  t.SetLevel(std::nan(""));
  EXPECT_EQ(t.Position(), 100);
  EXPECT_EQ(t.Hysteresis(), 0);
  EXPECT_EQ(t.Level(), -250.5);
}

// What a display's trigger and readout can be set to, as stored values.
struct StoredSettings {
  // Used as the test's name, so it must be unique and made of letters, digits and underscores
  // only.
  const char* name;
  TSLTriggerMode mode = TSLTriggerMode::tmOff;
  int channel = 0;
  TSLTriggerSlope slope = TSLTriggerSlope::tsRising;
  double level = 0, hysteresis = 1, position = 10;
  bool readoutVisible = false;
  int readoutChannel = 0;
};

// Each row needs at least one value away from the defaults, since the test expects its text to
// differ from that of an untouched scope. Trailing values left out take the defaults of the
// struct.
const StoredSettings kStoredSettings[] = {
    // The window's check box: auto, everything else at its default.
    {"AutoAtLevelZero", TSLTriggerMode::tmAuto},
    // Zeros that are not the defaults are kept among the stored zeros.
    {"NoHysteresisAtTheLeftEdge", TSLTriggerMode::tmNormal, 0, TSLTriggerSlope::tsRising, 0, 0, 0},
    {"SingleFallingOnTheThirdAtTheRightEdge", TSLTriggerMode::tmSingle, 2,
     TSLTriggerSlope::tsFalling, -0.001, 50, 100},
    {"OffButSetUp", TSLTriggerMode::tmOff, 1, TSLTriggerSlope::tsFalling, 1e6, 0.25, 33.3},
    {"ReadoutOnTheSecond", TSLTriggerMode::tmOff, 0, TSLTriggerSlope::tsRising, 0, 1, 10, true, 1},
    {"ReadoutOnTheFirst", TSLTriggerMode::tmOff, 0, TSLTriggerSlope::tsRising, 0, 1, 10, true, 0},
};

class ScopeTriggerStoring : public ScopeTrigger,
                            public ::testing::WithParamInterface<StoredSettings> {};

// The untouched scope is written first as the reference. The settings then go through text into a
// fresh scope, which must return the same values and write the same text.
TEST_P(ScopeTriggerStoring, WrittenSettingsReadBackTheSame) {
  const StoredSettings& c = GetParam();
  const std::string plain = vcl::WriteComponentText(*scope);
  TSLScopeTrigger& t = *scope->Trigger();
  t.SetMode(c.mode);
  t.SetChannel(c.channel);
  t.SetSlope(c.slope);
  t.SetLevel(c.level);
  t.SetHysteresis(c.hysteresis);
  t.SetPosition(c.position);
  scope->Readout()->SetVisible(c.readoutVisible);
  scope->Readout()->SetChannel(c.readoutChannel);
  const std::string text = vcl::WriteComponentText(*scope);
  EXPECT_NE(text, plain) << "a setting away from its default was not written";

  vcl::ClassRegistry classes;
  RegisterScopeClasses(classes);
  ScopePtr copy(new TSLScope(nullptr));
  vcl::ReadComponentText(text, *copy, classes);
  const TSLScopeTrigger& r = *copy->Trigger();
  EXPECT_EQ(r.Mode(), c.mode) << text;
  EXPECT_EQ(r.Channel(), c.channel);
  EXPECT_EQ(r.Slope(), c.slope);
  EXPECT_EQ(r.Level(), c.level);
  EXPECT_EQ(r.Hysteresis(), c.hysteresis);
  EXPECT_EQ(r.Position(), c.position);
  EXPECT_EQ(copy->Readout()->Visible(), c.readoutVisible);
  EXPECT_EQ(copy->Readout()->Channel(), c.readoutChannel);
  EXPECT_EQ(vcl::WriteComponentText(*copy), text);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScopeTriggerStoring, ::testing::ValuesIn(kStoredSettings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScopeTrigger, TheToolbarSwitchesTheReadoutBelowItsTwoRows) {
  TSLDisplayToolBar& bar = *scope->ToolBar();
  bar.UpdateButtons();
  // Six buttons of 17 pixels across make 102; three rows of 17 and one more pixel make 52.
  EXPECT_EQ(bar.Size(), (vcl::TSize{6 * 17, 3 * 17 + 1}));
  const TSLPixelRect play = bar.ButtonRect(TSLDisplayToolBar::kPause);
  const TSLPixelRect readout = bar.ButtonRect(TSLDisplayToolBar::kReadout);
  EXPECT_EQ(readout.left, play.left) << "first in a row of its own";
  EXPECT_EQ(readout.top, play.top + 2 * 17);
  EXPECT_EQ(bar.ButtonRect(TSLDisplayToolBar::kSetup).top, play.top) << "the first row as before";
  bar.ClickButton(TSLDisplayToolBar::kReadout);
  EXPECT_TRUE(scope->Readout()->Visible());
  bar.ClickButton(TSLDisplayToolBar::kReadout);
  EXPECT_FALSE(scope->Readout()->Visible());
}

// No samples arrive between the plain picture and the one with the readout, so the trace is the
// same in both and a difference can only come from the readout.
TEST_F(ScopeTrigger, ExportedPicturesIncludeTheReadoutAndTheMarks) {
  Source& source = Link(0);
  Tone tone;
  Play(source, tone);
  auto picture = [&] {
    vcl::TBitmap bitmap(scope->Width(), scope->Height());
    scope->Render(bitmap.Canvas(), true, {0, 0, scope->Width(), scope->Height()});
    // One fixed pixel format makes the images comparable and gives pixel() a known layout.
    return bitmap.Image().convertToFormat(QImage::Format_RGB32);
  };
  const QImage plain = picture();
  scope->Readout()->SetVisible(true);
  const QImage withReadout = picture();
  const TSLPixelRect dv = scope->DataView()->ViewRect();
  const QRect corner(dv.left, dv.top, 60, 30);
  EXPECT_NE(plain.copy(corner), withReadout.copy(corner)) << "the readout in the corner";
  EXPECT_EQ(plain.copy(dv.left + 200, dv.top + 60, 100, 60),
            withReadout.copy(dv.left + 200, dv.top + 60, 100, 60))
      << "and nowhere else";
  // The trigger's marks: the orange triangle on the top edge at a tenth.
  scope->Readout()->SetVisible(false);
  scope->Trigger()->SetMode(TSLTriggerMode::tmAuto);
  Play(source, tone);
  const QImage marked = picture();
  // The right edge is exclusive, so the last column is right - 1. With edges at 50 and 451 the
  // mark would be at 50 + 400 / 10 = 90.
  const int x = dv.left + (dv.right - 1 - dv.left) / 10;
  // The mask drops the alpha byte, leaving red, green and blue.
  EXPECT_EQ(marked.pixel(x, dv.top + 1) & 0xFFFFFF, 0xFF8000u);
}

}  // namespace

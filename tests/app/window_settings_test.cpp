// What the window remembers: values saved from one window come back in the
// next, values that no longer apply are passed over, and the sample-rate
// list reaches every part that works at the rate. Real windows on the
// offscreen platform, playing into the test sound server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/CommandLine.h"
#include "app/Unit1.h"
#include "app/WindowSettings.h"
#include "platform/vcl/QtMainThread.h"
#include "tests/support/PinHarness.h"

// Drives whole windows through their components and reads the results back from those same
// components. In the tests about remembering, one window or the test itself fills an INI file in a
// temporary folder, and a newly built window takes the values over through RestoreWindowSettings;
// that file is what carries state from one window to the next. The fixture installs the
// main-thread hook before a window is built and removes it after the test's windows are gone. The
// last two tests leave the settings file alone and look at how a live window reacts to a rate
// switch and to starts that fail.
extern const char kUnit1Description[];

namespace {

using FormPtr = std::unique_ptr<TForm1, vcl::ComponentDeleter>;

// Turns the Qt event loop by hand, since no exec() runs here; a plain sleep would leave posted
// events undelivered. The short sleep between rounds keeps the wait from using a whole core, and
// can make it overrun by a few milliseconds.
void RunFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A settings file of the test's own, in a folder removed afterwards.
class WindowSettingsTest : public ::testing::Test {
 protected:
  // The hook goes in before the folder check, so it is in place when the test body builds its
  // first window. A failed ASSERT here makes gtest skip the body but still run TearDown.
  void SetUp() override {
    mainthread::Install(&hook_);
    ASSERT_TRUE(folder_.isValid());
  }
  // Runs after the body's local windows are destroyed and before hook_ itself is, so no pointer to
  // a dead hook stays installed.
  void TearDown() override { mainthread::Install(nullptr); }

  // Each call makes a new QSettings on the same path. QSettings objects on one file within a
  // process see each other's changes, and destroying one writes its pending values out.
  std::unique_ptr<QSettings> Settings() {
    return std::make_unique<QSettings>(folder_.filePath("settings.conf"), QSettings::IniFormat);
  }
  // Only builds the path; nothing is created on disk.
  std::string PathOf(const char* name) const { return folder_.filePath(name).toStdString(); }
  // The window is not shown here; a test that wants it visible calls Show itself. The description
  // must end in a null character, because its length is measured when it turns into a string_view.
  static FormPtr NewWindow(std::string_view description = kUnit1Description) {
    return FormPtr(new TForm1(nullptr, description));
  }

  vcl::QtMainThreadHook hook_;
  QTemporaryDir folder_;
};

TEST_F(WindowSettingsTest, SavedValuesComeBackInTheNextWindow) {
  const std::string wav = PathOf("loop.wav");
  // The single quotes keep the path one word for the shell. The file only has to be a readable
  // one-second sound, so that the second window can open it again.
  const std::string make = "sox -n -r 22050 -c 1 -b 16 '" + wav + "' synth 1 sine 300 vol 0.2";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  {
    FormPtr first = NewWindow();
    ASSERT_TRUE(first->SetSampleRate(22050));
    // The two displays get different time bases, 20 and 5, so values swapped between them on the
    // way through the file would show.
    first->SetTimeBase(*first->SLScope2, 20);
    first->SetTimeBase(*first->SLScope1, 5);
    first->CheckBox2->SetChecked(true);
    first->SpinEdit1->SetValue(440);
    first->SpinEdit2->SetValue(300);
    ASSERT_TRUE(first->SetCaptureDevice("Test sine source"));
    first->PlayFile(wav);
    // Only the name is set and nothing is recorded: take.avi does not exist at the restore, but
    // its folder does, and that is enough for the name to come back.
    first->ALDSAudioLogger1->SetFileName(PathOf("take.avi"));
    first->SetBounds(40, 30, 640, 420);
    auto settings = Settings();
    SaveWindowSettings(*first, *settings);
  }
  FormPtr second = NewWindow();
  auto settings = Settings();
  RestoreWindowSettings(*second, *settings);
  TForm1& f = *second;
  EXPECT_EQ(f.SampleRate(), 22050u);
  EXPECT_EQ(f.ALDSAudioIn1->AudioFormat()->SampleRate(), 22050u);
  EXPECT_EQ(f.ComboBox1->Text(), "22050");
  EXPECT_EQ(f.ReadTimeBase(*f.SLScope1), 5);
  EXPECT_EQ(f.ReadTimeBase(*f.SLScope2), 20);
  EXPECT_FALSE(f.CheckBox1->Checked());
  // Only the second box was ticked, and it must act as well as look ticked: the lower display's
  // auto scaling has to be on.
  EXPECT_TRUE(f.CheckBox2->Checked());
  EXPECT_TRUE(f.SLScope2->YAxis()->AutoScaling()->Enabled());
  EXPECT_EQ(f.SpinEdit1->Value(), 440);
  EXPECT_EQ(f.ALSignalGen1->Frequency(), 440.0);
  // The generator's amplitude is ten times the field: the 300 entered above gives 3000.
  EXPECT_EQ(f.ALSignalGen1->Amplitude(), 3000);
  EXPECT_EQ(f.ALDSAudioIn1->AudioCaptureDevice()->DeviceName(), "Test sine source");
  EXPECT_TRUE(f.ALDSAudioIn1->Enabled());
  EXPECT_EQ(f.ChosenWaveform(), TWaveformChoice::File);
  EXPECT_TRUE(f.ALWavePlayer1->Enabled());
  EXPECT_EQ(f.ALWavePlayer1->FileName(), wav);
  EXPECT_EQ(f.OpenDialog1->FileName(), wav);
  EXPECT_FALSE(f.ALSignalGen1->Enabled());
  EXPECT_EQ(f.ALDSAudioLogger1->FileName(), PathOf("take.avi"));
  EXPECT_EQ(QRect(f.Left(), f.Top(), f.Width(), f.Height()), QRect(40, 30, 640, 420));

  // The waveform buttons come back the same way.
  f.ChooseWaveform(TWaveformChoice::Triangle);
  // Saves over the first window's values, which had File as the waveform, so the third window must
  // come up on the generator and leave the player off.
  SaveWindowSettings(f, *settings);
  FormPtr third = NewWindow();
  // The settings object used for the save is still open at this point; the temporary one made here
  // sees its values all the same, because both refer to the same file in one process.
  RestoreWindowSettings(*third, *Settings());
  EXPECT_EQ(third->ChosenWaveform(), TWaveformChoice::Triangle);
  EXPECT_TRUE(third->RzToolButton3->Down());
  EXPECT_EQ(third->ALSignalGen1->SignalType(), TALSignalType::atTriangle);
  EXPECT_TRUE(third->ALSignalGen1->Enabled());
  EXPECT_FALSE(third->ALWavePlayer1->Enabled());
}

// Each row remembers one value that cannot apply any more; the window keeps
// what its description and its start gave it, and tells nobody.
TEST_F(WindowSettingsTest, ValuesThatNoLongerApplyAreLeftAtTheDefault) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, QVariant>> values;
    std::function<void(TForm1&)> check;
  };
  // What a window has when no waveform was restored. It serves as a complete check for the unknown
  // waveform and as the first part of the check for the missing file.
  const auto startState = [](TForm1& f) {
    EXPECT_EQ(f.ChosenWaveform(), TWaveformChoice::Sine);
    EXPECT_TRUE(f.ALSignalGen1->Enabled());
    EXPECT_EQ(f.ALSignalGen1->SignalType(), TALSignalType::atTone);
  };
  const Case cases[] = {
      {"capture device that is gone", {{"capture/device", "A card that was unplugged"}},
       [](TForm1& f) {
         EXPECT_EQ(f.ALDSAudioIn1->AudioCaptureDevice()->DeviceName(), "Default");
         EXPECT_TRUE(f.ALDSAudioIn1->Enabled());
       }},
      {"file that was removed",
       {{"generator/waveform", "file"}, {"player/lastFile", "/nonexistent/loop.wav"}},
       [&](TForm1& f) {
         startState(f);
         EXPECT_FALSE(f.ALWavePlayer1->Enabled());
         // The missing path must not reach the open dialog either.
         EXPECT_EQ(f.OpenDialog1->FileName(), "");
       }},
      {"waveform unknown", {{"generator/waveform", "sawtooth"}}, startState},
      {"rate not in the list", {{"generator/sampleRate", 12345}},
       [](TForm1& f) { EXPECT_EQ(f.SampleRate(), 11025u); }},
      {"frequency zero", {{"generator/frequency", 0}},
       [](TForm1& f) { EXPECT_EQ(f.SpinEdit1->Value(), 1000); }},
      {"frequency no number", {{"generator/frequency", "loud"}},
       [](TForm1& f) { EXPECT_EQ(f.SpinEdit1->Value(), 1000); }},
      {"amplitude above the field", {{"generator/amplitude", 20001}},
       [](TForm1& f) { EXPECT_EQ(f.ALSignalGen1->Amplitude(), 10000); }},
      {"time base between steps", {{"displays/upperTimeBase", 3}, {"displays/lowerTimeBase", -5}},
       [](TForm1& f) {
         EXPECT_EQ(f.ReadTimeBase(*f.SLScope1), 1);
         EXPECT_EQ(f.ReadTimeBase(*f.SLScope2), 1);
         // Ten divisions of 1 ms at 11025 samples per second are 110.25 samples, and the buffer
         // that covers them holds 111. So the refused time bases have not touched the generator's
         // buffer either.
         EXPECT_EQ(f.ALSignalGen1->AudioFormat()->BufferSize(), 111u);
       }},
      {"check box neither on nor off", {{"displays/CheckBox1", "maybe"}},
       [](TForm1& f) { EXPECT_FALSE(f.CheckBox1->Checked()); }},
      {"recording folder that is gone", {{"recorder/lastFile", "/nonexistent/take.avi"}},
       [](TForm1& f) { EXPECT_EQ(f.ALDSAudioLogger1->FileName(), "Recorded.wav"); }},
      {"window off every screen", {{"window/geometry", QRect(9000, 9000, 698, 466)}},
       [](TForm1& f) { EXPECT_EQ(QPoint(f.Left(), f.Top()), QPoint(100, 100)); }},
      {"window too small to use", {{"window/geometry", QRect(10, 10, 20, 20)}},
       [](TForm1& f) { EXPECT_EQ(f.ClientWidth(), 698); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's keys, so that a row tests its own values and nothing left over. On
    // the first row there is no file yet and the result is ignored.
    QFile::remove(folder_.filePath("settings.conf"));
    {
      // The block ends the QSettings object, which writes the row's values to the file before the
      // window reads them.
      auto settings = Settings();
      for (const auto& [key, value] : c.values) settings->setValue(key, value);
    }
    int told = 0;
    // Installed before the window is built, so an error reported during construction counts as
    // well as one from the restore.
    vcl::SetApplicationExceptionHandler([&](std::exception_ptr) { ++told; });
    FormPtr form = NewWindow();
    RestoreWindowSettings(*form, *Settings());
    c.check(*form);
    EXPECT_EQ(told, 0);
    // The handler holds a reference to this row's counter, so it has to go before the counter
    // does.
    vcl::SetApplicationExceptionHandler(nullptr);
  }
}

// Options hold for the run they are given in: what they set and the user
// left alone is not remembered, what the user changed afterwards is.
TEST_F(WindowSettingsTest, OptionsAreNotRememberedUnlessTheUserChangesThem) {
  {
    FormPtr first = NewWindow();
    first->ChooseWaveform(TWaveformChoice::Triangle);
    first->SpinEdit1->SetValue(440);
    SaveWindowSettings(*first, *Settings());
  }
  {
    // None of these options equals what the first window saved, so an option that leaked into the
    // file would show in the third window.
    const TCommandLine line =
        ParseCommandLine({"signal-monitor", "--waveform", "square", "--frequency", "250",
                          "--amplitude", "700", "--sample-rate", "44100", "--capture-device",
                          "Test sine source"});
    ASSERT_TRUE(line.run) << line.error;
    FormPtr second = NewWindow();
    auto settings = Settings();
    RestoreWindowSettings(*second, *settings);
    // The order matters: one snapshot after the restore, then the options, then a second snapshot.
    // The difference between the two is what the options alone changed.
    TRunOnlyValues runOnly;
    runOnly.remembered = WindowSettingsValues(*second);
    ApplyStartOptions(*second, line.options);
    runOnly.started = WindowSettingsValues(*second);
    // Shows that the options really took hold; without this the checks on the third window could
    // pass with options that did nothing.
    ASSERT_EQ(second->ChosenWaveform(), TWaveformChoice::Square);
    ASSERT_EQ(second->SpinEdit1->Value(), 250);
    // The user changes the amplitude the options set, and the upper time base.
    second->SpinEdit2->SetValue(900);
    second->SetTimeBase(*second->SLScope1, 10);
    // Frequency was 440 before the options and 250 after them, and is still 250 now, so 440 stays
    // remembered. Amplitude started at 700 but is now 900, so 900 is saved. The upper time base
    // had no option and is saved as the user left it.
    SaveWindowSettings(*second, *settings, runOnly);
  }
  FormPtr third = NewWindow();
  RestoreWindowSettings(*third, *Settings());
  EXPECT_EQ(third->ChosenWaveform(), TWaveformChoice::Triangle);
  EXPECT_EQ(third->SpinEdit1->Value(), 440);
  EXPECT_EQ(third->SampleRate(), 11025u);
  EXPECT_EQ(third->ALDSAudioIn1->AudioCaptureDevice()->DeviceName(), "Default");
  EXPECT_EQ(third->SpinEdit2->Value(), 900);
  EXPECT_EQ(third->ReadTimeBase(*third->SLScope1), 10);
}

// Both trigger boxes come back, and with them the displays' trigger.
TEST_F(WindowSettingsTest, TriggerBoxesAreRemembered) {
  {
    FormPtr first = NewWindow();
    // Only the second box is ticked, so a mix-up between the two boxes or the two displays would
    // be noticed.
    first->TriggerCheckBox2->SetChecked(true);
    auto settings = Settings();
    SaveWindowSettings(*first, *settings);
    // The unticked box is written too, as the word false, and not merely left out.
    EXPECT_EQ(settings->value("displays/TriggerCheckBox1").toString(), "false");
    EXPECT_EQ(settings->value("displays/TriggerCheckBox2").toString(), "true");
  }
  FormPtr second = NewWindow();
  RestoreWindowSettings(*second, *Settings());
  EXPECT_FALSE(second->TriggerCheckBox1->Checked());
  EXPECT_TRUE(second->TriggerCheckBox2->Checked());
  EXPECT_EQ(second->SLScope1->Trigger()->Mode(), TSLTriggerMode::tmOff);
  EXPECT_EQ(second->SLScope2->Trigger()->Mode(), TSLTriggerMode::tmAuto);
}

// --------------------------------------------------------------- sample rate

TEST_F(WindowSettingsTest, TheRateReachesGeneratorCaptureAndBothTimeBases) {
  FormPtr form = NewWindow();
  TForm1& f = *form;
  f.Show();
  EXPECT_EQ(f.ComboBox1->Text(), "11025");
  // The limit is half the sample rate, and 11025 gives a fraction that the hint has to keep.
  EXPECT_EQ(f.SpinEdit1->Hint(), "Up to 5512.5 Hz at 11025 samples per second");
  EXPECT_TRUE(f.SpinEdit1->ShowHint());
  f.SetTimeBase(*f.SLScope2, 2);
  f.SetTimeBase(*f.SLScope1, 5);

  struct Case {
    unsigned rate;
    const char* hint;
  };
  // The rates go up and down and end at the starting one, so that each row is a real switch from a
  // different rate.
  for (const Case& c : {Case{44100, "Up to 22050 Hz at 44100 samples per second"},
                        Case{96000, "Up to 48000 Hz at 96000 samples per second"},
                        Case{22050, "Up to 11025 Hz at 22050 samples per second"},
                        Case{48000, "Up to 24000 Hz at 48000 samples per second"},
                        Case{11025, "Up to 5512.5 Hz at 11025 samples per second"}}) {
    SCOPED_TRACE(c.rate);
    ASSERT_TRUE(f.SetSampleRate(c.rate));
    EXPECT_EQ(f.SampleRate(), c.rate);
    EXPECT_EQ(f.ALDSAudioIn1->AudioFormat()->SampleRate(), c.rate);
    EXPECT_EQ(f.ComboBox1->Text(), std::to_string(c.rate));
    EXPECT_EQ(f.SpinEdit1->Hint(), c.hint);
    // The displays keep their milliseconds, so their samples follow the rate;
    // the generator's buffer fills the upper one.
    EXPECT_EQ(f.SLScope1->XAxis()->AxisLabel()->Text(), "5.0 ms/div");
    EXPECT_EQ(f.SLScope2->XAxis()->AxisLabel()->Text(), "2.0 ms/div");
    // Ten divisions of 5 ms make 50 ms: at 44100 the axis ends near 2205 samples. The lower
    // display, at 2 ms, ends near 882.
    EXPECT_NEAR(f.SLScope1->XAxis()->Max()->Value(), c.rate * 0.05, 1);
    EXPECT_NEAR(f.SLScope2->XAxis()->Max()->Value(), c.rate * 0.02, 1);
    EXPECT_NEAR(f.ALSignalGen1->AudioFormat()->BufferSize(), c.rate * 0.05 + 1, 1.5);
    EXPECT_TRUE(f.ALSignalGen1->Enabled());
    EXPECT_TRUE(f.ALDSAudioIn1->Enabled());
    // After the switch the upper display shows whole buffers made at the
    // new rate: 50 ms of the 1000 Hz tone, 50 periods.
    RunFor(std::chrono::milliseconds(400));
    const TSLChannelDisplayData shown = f.SLScope1->Channels()->Items(0)->DisplayData();
    // Stops here if the display does not hold one whole buffer, since the count below only means
    // something over the full 50 ms.
    ASSERT_NEAR(double(shown.Count()), double(f.ALSignalGen1->AudioFormat()->BufferSize()), 1.0);
    int crossings = 0;
    // Counts sign changes between neighbouring samples, with zero taken as positive. It starts at
    // 1 because each sample is compared with the one before it.
    for (std::size_t i = 1; i < shown.Count(); ++i) {
      if ((shown.y->Read()[i] >= 0) != (shown.y->Read()[i - 1] >= 0)) ++crossings;
    }
    // A period crosses zero twice, so 50 periods give about 100 crossings. A buffer still made at
    // 11025 but as long as one for 44100 would hold about 200 periods and fail.
    EXPECT_NEAR(crossings / 2.0, 50, 1.5);
  }
  // A recording ends with its stream at a switch (one file holds one rate),
  // and "Record" goes off with it.
  const std::string take = PathOf("take.avi");
  f.VrPowerButton1->SetActive(true);
  f.ALDSAudioLogger1->SetFileName(take);
  f.ALDSAudioLogger1->SetEnabled(true);
  RunFor(std::chrono::milliseconds(500));
  // Proves that a recording was under way before the switch; otherwise the checks after it would
  // pass without testing anything.
  ASSERT_TRUE(QFile::exists(QString::fromStdString(take)));
  ASSERT_TRUE(f.SetSampleRate(22050));
  RunFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(f.VrPowerButton1->Active());
  EXPECT_FALSE(f.ALDSAudioLogger1->Enabled());
  EXPECT_FALSE(f.ALDSAudioLogger1->Open()) << "the file was left open";
  ASSERT_TRUE(f.SetSampleRate(11025));

  // A rate the list does not offer changes nothing.
  EXPECT_FALSE(f.SetSampleRate(8000));
  EXPECT_EQ(f.SampleRate(), 11025u);
  EXPECT_EQ(f.ComboBox1->Text(), "11025");
  // A stopped generator stays stopped at the new rate.
  f.ChooseWaveform(TWaveformChoice::Off);
  ASSERT_TRUE(f.SetSampleRate(48000));
  EXPECT_FALSE(f.ALSignalGen1->Enabled());
  // The new rate is taken over even though the generator is off.
  EXPECT_EQ(f.SampleRate(), 48000u);
}

// Starts that fail (a sound sink that refuses, a file that cannot be read)
// are told, never thrown: these run before the event loop too, from the
// remembered settings and the options, where a throw would end the program.
// Each row's window goes on as far as it can.
TEST_F(WindowSettingsTest, FailedStartsAreToldAndTheRestGoesOn) {
  const std::string junk = PathOf("junk.wav");
  {
    // The block closes the file, so its content is on disk before a player tries to open it.
    QFile file(QString::fromStdString(junk));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a sound file");
  }
  struct Case {
    const char* name;
    std::function<void(TForm1&)> before;  // while the sink still takes starts
    std::function<void(TForm1&)> action;
    std::function<void(TForm1&)> check;
  };
  const auto nothing = [](TForm1&) {};
  const Case cases[] = {
      {"a rate switch", nothing, [](TForm1& f) { EXPECT_TRUE(f.SetSampleRate(44100)); },
       [](TForm1& f) {
         // The generator's refused start must not keep the switch from bringing capture back at
         // the new rate.
         EXPECT_TRUE(f.ALDSAudioIn1->Enabled()) << "the switch left capture stopped";
         EXPECT_EQ(f.ALDSAudioIn1->AudioFormat()->SampleRate(), 44100u);
         EXPECT_EQ(f.ComboBox1->Text(), "44100");
         EXPECT_EQ(f.SpinEdit1->Hint(), "Up to 22050 Hz at 44100 samples per second");
         EXPECT_TRUE(f.ALSignalGen1->Enabled());
       }},
      {"a waveform after off", [](TForm1& f) { f.ChooseWaveform(TWaveformChoice::Off); },
       [](TForm1& f) { f.ChooseWaveform(TWaveformChoice::Triangle); },
       [](TForm1& f) {
         EXPECT_EQ(f.ChosenWaveform(), TWaveformChoice::Triangle);
         EXPECT_EQ(f.ALSignalGen1->SignalType(), TALSignalType::atTriangle);
         // The generator stays enabled although one of its sinks refused the start.
         EXPECT_TRUE(f.ALSignalGen1->Enabled());
       }},
      {"an output device", nothing,
       [](TForm1& f) { EXPECT_TRUE(f.SetOutputDevice("Default")); },
       [](TForm1& f) { EXPECT_TRUE(f.ALSignalGen1->Enabled()); }},
      {"a file that is no sound file", nothing, [&](TForm1& f) { f.PlayFile(junk); },
       [&](TForm1& f) {
         // The choice and the file name stay as the user set them, even though the file could not
         // be opened.
         EXPECT_EQ(f.ChosenWaveform(), TWaveformChoice::File);
         EXPECT_EQ(f.OpenDialog1->FileName(), junk);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormPtr form = NewWindow();
    TForm1& f = *form;
    // Linked to the running generator first; it refuses from the action on.
    bool refuse = false;
    harness::LooseAudioSink refusing([&](TOWNotifyOperation& op) -> int {
      // Only start operations are refused; other notifications pass, so the generator can still
      // stop and reconfigure with this sink linked.
      if (refuse && dynamic_cast<TOWStartWaveOperation*>(&op)) {
        throw std::runtime_error("no device");
      }
      return 0;
    });
    ASSERT_TRUE(f.ALSignalGen1->OutputPin()->Connect(refusing.pin.get()));
    c.before(f);
    // Counting begins after the row's preparation, so only errors from the action itself are
    // included.
    int told = 0;
    vcl::SetApplicationExceptionHandler([&](std::exception_ptr) { ++told; });
    refuse = true;
    EXPECT_NO_THROW(c.action(f));
    vcl::SetApplicationExceptionHandler(nullptr);
    // Exactly one report: none would mean the failure was swallowed, two that it was told twice.
    EXPECT_EQ(told, 1);
    c.check(f);
    // Unlinks while both ends are still alive; the sink, declared later, is destroyed before the
    // window.
    refusing.pin->Disconnect();
  }
}

}  // namespace

#include "app/Unit1.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <vector>
#include <stdexcept>
#include <string>

#include "app/SourceGlyphs.h"
#include "devices/DSDeviceList.h"
#include "devices/DevicesClasses.h"
#include "scope/SLTimeBase.h"
#include "scope/ScopeClasses.h"
#include "platform/vcl/StandardClasses.h"
#include "signal/SignalClasses.h"

extern const char kUnit1Description[];

TForm1* Form1 = nullptr;

const vcl::ClassInfo& TForm1::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TForm1>("TForm1", &vcl::TForm::StaticClass())
          .Method("FormCreate", &TForm1::FormCreate)
          .Method("RadioButton1Click", &TForm1::RadioButton1Click)
          .Method("RadioButton2Click", &TForm1::RadioButton2Click)
          .Method("RadioButton3Click", &TForm1::RadioButton3Click)
          .Method("RzToolButton1Click", &TForm1::RzToolButton1Click)
          .Method("SpinEdit1Change", &TForm1::SpinEdit1Change)
          .Method("SpinEdit2Change", &TForm1::SpinEdit2Change)
          .Method("RzToolButton5Click", &TForm1::RzToolButton5Click)
          .Method("VrPowerButton1Click", &TForm1::VrPowerButton1Click)
          .Method("CheckBox1Click", &TForm1::CheckBox1Click)
          .Method("CheckBox2Click", &TForm1::CheckBox2Click)
          .Method("TriggerCheckBox1Click", &TForm1::TriggerCheckBox1Click)
          .Method("TriggerCheckBox2Click", &TForm1::TriggerCheckBox2Click)
          .Method("Button1Click", &TForm1::Button1Click)
          .Method("ComboBox1Change", &TForm1::ComboBox1Change)
          .Method("SLScope1XAxisCustomLabel", &TForm1::SLScope1XAxisCustomLabel)
          .Method("SLScope2XAxisCustomLabel", &TForm1::SLScope2XAxisCustomLabel)
          .Method("SLScope1XAxisToolBarButtonsZoomInClick",
                  &TForm1::SLScope1XAxisToolBarButtonsZoomInClick)
          .Method("SLScope1XAxisToolBarButtonsZoomOutClick",
                  &TForm1::SLScope1XAxisToolBarButtonsZoomOutClick)
          .Method("SLScope2XAxisToolBarButtonsZoomInClick",
                  &TForm1::SLScope2XAxisToolBarButtonsZoomInClick)
          .Method("SLScope2XAxisToolBarButtonsZoomOutClick",
                  &TForm1::SLScope2XAxisToolBarButtonsZoomOutClick)
          .Build();
  return info;
}

const vcl::ClassRegistry& TForm1::Classes() {
  static const vcl::ClassRegistry classes = [] {
    vcl::ClassRegistry r;
    vcl::RegisterStandardClasses(r);
    RegisterSignalClasses(r);
    RegisterDevicesClasses(r);
    RegisterScopeClasses(r);
    return r;
  }();
  return classes;
}

TForm1::TForm1(vcl::TComponent* owner) : TForm1(owner, kUnit1Description) {}

TForm1::TForm1(vcl::TComponent* owner, std::string_view description) : vcl::TForm(owner) {
  ReadDescription(description, Classes());

  AdvPanel1 = Field<vcl::TAdvPanel>("AdvPanel1");
  AdvSplitter1 = Field<vcl::TAdvSplitter>("AdvSplitter1");
  Panel1 = Field<vcl::TPanel>("Panel1");
  SLScope1 = Field<TSLScope>("SLScope1");
  AdvSplitter2 = Field<vcl::TAdvSplitter>("AdvSplitter2");
  Panel2 = Field<vcl::TPanel>("Panel2");
  SLScope2 = Field<TSLScope>("SLScope2");
  Label1 = Field<vcl::TLabel>("Label1");
  Label2 = Field<vcl::TLabel>("Label2");
  Label3 = Field<vcl::TLabel>("Label3");
  Label4 = Field<vcl::TLabel>("Label4");
  Label5 = Field<vcl::TLabel>("Label5");
  Label6 = Field<vcl::TLabel>("Label6");
  Label7 = Field<vcl::TLabel>("Label7");
  Label8 = Field<vcl::TLabel>("Label8");
  ComboBox1 = Field<vcl::TComboBox>("ComboBox1");
  RzToolbar1 = Field<vcl::TRzToolbar>("RzToolbar1");
  RzToolButton1 = Field<vcl::TRzToolButton>("RzToolButton1");
  RzToolButton2 = Field<vcl::TRzToolButton>("RzToolButton2");
  RzToolButton3 = Field<vcl::TRzToolButton>("RzToolButton3");
  RzToolButton4 = Field<vcl::TRzToolButton>("RzToolButton4");
  RzToolButton5 = Field<vcl::TRzToolButton>("RzToolButton5");
  ImageList1 = Field<vcl::TImageList>("ImageList1");
  SpinEdit1 = Field<vcl::TSpinEdit>("SpinEdit1");
  SpinEdit2 = Field<vcl::TSpinEdit>("SpinEdit2");
  CheckBox1 = Field<vcl::TCheckBox>("CheckBox1");
  CheckBox2 = Field<vcl::TCheckBox>("CheckBox2");
  TriggerCheckBox1 = Field<vcl::TCheckBox>("TriggerCheckBox1");
  TriggerCheckBox2 = Field<vcl::TCheckBox>("TriggerCheckBox2");
  VrPowerButton1 = Field<vcl::TVrPowerButton>("VrPowerButton1");
  Button1 = Field<vcl::TButton>("Button1");
  OpenDialog1 = Field<vcl::TOpenDialog>("OpenDialog1");
  SaveDialog1 = Field<vcl::TSaveDialog>("SaveDialog1");
  ALSignalGen1 = Field<TALSignalGen>("ALSignalGen1");
  ALAmplifier1 = Field<TALAmplifier>("ALAmplifier1");
  ALAudioToReal1 = Field<TALAudioToReal>("ALAudioToReal1");
  ALAudioToReal2 = Field<TALAudioToReal>("ALAudioToReal2");
  ALAudioOut1 = Field<TALAudioOut>("ALAudioOut1");
  ALWavePlayer1 = Field<TALWavePlayer>("ALWavePlayer1");
  ALDSAudioLogger1 = Field<TALDSAudioLogger>("ALDSAudioLogger1");
  ALDSAudioIn1 = Field<TALDSAudioIn>("ALDSAudioIn1");
  // What capture only warns of (sound dropped behind a stalled display) is
  // worth a line on standard error, not a message box.
  const auto toStandardError = [](vcl::TObject*, const std::string& text, std::int32_t) {
    std::fprintf(stderr, "signal-monitor: %s\n", text.c_str());
  };
  ALDSAudioIn1->Graph()->OnWarning.Bind(toStandardError);
  ALDSAudioLogger1->Graph()->OnWarning.Bind(toStandardError);
  // A recording that ended by itself (the capture stopped or changed
  // device, the disk filled up) turns "Record" off: the lamp never claims
  // a recording that is not happening, and the next press asks for a name.
  ALDSAudioLogger1->OnRecordingEnded.Bind([this](vcl::TObject*) {
    ALDSAudioLogger1->SetEnabled(false);
    VrPowerButton1->SetActive(false);
  });

  // The glyphs are the program's own drawing rather than stored pictures.
  DrawSourceGlyphs(*ImageList1);
  DoCreate();
}

namespace {

// The amplitude field is in millivolts of the displayed signal, which the
// amplifier scales by 0.1: ten generator units a millivolt. A field holding
// more than the generator takes still gives its largest amplitude.
int GeneratorAmplitude(int fieldValue) {
  const std::int64_t units = std::int64_t{fieldValue} * 10;
  return static_cast<int>(std::clamp<std::int64_t>(units, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

void TForm1::FormCreate(vcl::TObject* Sender) {
  // The stored player is enabled without a file; the window starts on the
  // generator.
  ALWavePlayer1->SetEnabled(false);
  ALSignalGen1->SetSignalType(TALSignalType::atTone);
  ALSignalGen1->SetFrequency(SpinEdit1->Value());
  ALSignalGen1->SetAmplitude(GeneratorAmplitude(SpinEdit2->Value()));
  RadioButton1Click(Sender);
  SetTimeBase(*SLScope1, 1);
  SetTimeBase(*SLScope2, 1);
  ShowSampleRate();
  // The stored capture is off; a monitor shows what comes in as soon as
  // it opens.
  FollowCaptureDevice();
}

void TForm1::FollowCaptureDevice() {
  try {
    ALDSAudioIn1->SetEnabled(UpperCase(ALDSAudioIn1->AudioCaptureDevice()->DeviceName()) != "NONE");
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
  }
}

void TForm1::Button1Click(vcl::TObject* /*Sender*/) {
  // The old device's stop finishes a recording (and turns "Record" off);
  // the new device's sound does not go on into, and so over, that file.
  if (ALDSAudioIn1->AudioCaptureDevice()->SelectDevice()) FollowCaptureDevice();
}

namespace {

// Runs a start whose failure (a device that cannot open, a file that cannot
// be read) is told, as the window tells a device's failure; the caller goes
// on. These starts also run before the event loop, where nothing else
// would catch them.
template <typename Start>
void StartTelling(Start&& start) {
  try {
    start();
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
  }
}

// The listed name that matches in any letter case, or nothing.
std::optional<std::string> ListedName(const std::vector<std::string>& names,
                                      const std::string& name) {
  for (const std::string& listed : names) {
    if (UpperCase(listed) == UpperCase(name)) return listed;
  }
  return std::nullopt;
}

}  // namespace

bool TForm1::SetOutputDevice(const std::string& name) {
  std::vector<std::string> names = TALAudioOutDevice::DeviceNames();
  names.insert(names.begin(), "Default");
  const auto listed = ListedName(names, name);
  if (!listed) return false;
  ALAudioOut1->Device()->SetDeviceName(*listed);
  // The device opens with a stream's start.
  StartTelling([this] {
    if (ALSignalGen1->Enabled()) {
      ALSignalGen1->Stop();
      ALSignalGen1->Start();
    } else if (ALWavePlayer1->Enabled()) {
      ALWavePlayer1->SetEnabled(false);
      ALWavePlayer1->SetEnabled(true);
    }
  });
  return true;
}

bool TForm1::SetCaptureDevice(const std::string& name) {
  std::vector<std::string> names = ALDSAudioIn1->AudioCaptureDevice()->DeviceNames();
  names.insert(names.begin(), {"Default", "None"});
  const auto listed = ListedName(names, name);
  if (!listed) return false;
  // A change of device stops the capture (and finishes a recording).
  ALDSAudioIn1->AudioCaptureDevice()->SetDeviceName(*listed);
  FollowCaptureDevice();
  return true;
}

void TForm1::PlayWaveform(TALSignalType type, bool pressed) {
  ALWavePlayer1->SetEnabled(false);
  // Linking to the source a pin already has changes nothing, so pressing
  // the button of the running waveform keeps the stream as it is...
  ALAmplifier1->InputPin()->Connect(ALSignalGen1->OutputPin());
  ALAudioOut1->InputPin()->Connect(ALSignalGen1->OutputPin());
  // ...unless the sound output has no device (it was lost, or could not be
  // opened): a new stream opens it again, so a press brings the sound back
  // once the sound server is there again. The window's own first call
  // follows the stream's start at once, whose failure was just told.
  if (pressed && ALSignalGen1->Enabled() && ALAudioOut1->Enabled() &&
      !ALAudioOut1->DeviceOpen()) {
    ALSignalGen1->Stop();
  }
  // The type first: a sink's failure at the start is thrown from Start,
  // and the stream that runs for the others must have the chosen waveform.
  ALSignalGen1->SetSignalType(type);
  ALSignalGen1->Start();
}

void TForm1::RadioButton1Click(vcl::TObject* Sender) {
  PlayWaveform(TALSignalType::atTone, Sender != this);
}

void TForm1::RadioButton2Click(vcl::TObject* Sender) {
  PlayWaveform(TALSignalType::atTriangle, Sender != this);
}

void TForm1::RadioButton3Click(vcl::TObject* Sender) {
  PlayWaveform(TALSignalType::atSquare, Sender != this);
}

void TForm1::RzToolButton1Click(vcl::TObject* /*Sender*/) {
  ALWavePlayer1->SetEnabled(false);
  ALSignalGen1->Stop();
}

void TForm1::SpinEdit1Change(vcl::TObject* /*Sender*/) {
  ALSignalGen1->SetFrequency(SpinEdit1->Value());
}

void TForm1::SpinEdit2Change(vcl::TObject* /*Sender*/) {
  ALSignalGen1->SetAmplitude(GeneratorAmplitude(SpinEdit2->Value()));
}

void TForm1::RzToolButton5Click(vcl::TObject* /*Sender*/) {
  ALSignalGen1->Stop();
  // Cancelling leaves the generator off, the links as they were and this
  // button down.
  if (!OpenDialog1->Execute()) return;
  PlayFile(OpenDialog1->FileName());
}

void TForm1::PlayFile(const std::string& fileName) {
  ALSignalGen1->Stop();
  RzToolButton5->SetDown(true);
  // The open dialog starts at the file played last.
  OpenDialog1->SetFileName(fileName);
  ALWavePlayer1->SetEnabled(false);
  ALWavePlayer1->SetFileName(fileName);
  ALAmplifier1->InputPin()->Connect(ALWavePlayer1->OutputPin());
  ALAudioOut1->InputPin()->Connect(ALWavePlayer1->OutputPin());
  StartTelling([this] { ALWavePlayer1->SetEnabled(true); });
}

TWaveformChoice TForm1::ChosenWaveform() const {
  if (RzToolButton5->Down()) return TWaveformChoice::File;
  if (RzToolButton3->Down()) return TWaveformChoice::Triangle;
  if (RzToolButton2->Down()) return TWaveformChoice::Square;
  if (RzToolButton1->Down()) return TWaveformChoice::Off;
  return TWaveformChoice::Sine;
}

void TForm1::ChooseWaveform(TWaveformChoice choice) {
  StartTelling([this, choice] {
    switch (choice) {
      case TWaveformChoice::Sine:
        RzToolButton4->SetDown(true);
        RadioButton1Click(this);
        break;
      case TWaveformChoice::Triangle:
        RzToolButton3->SetDown(true);
        RadioButton2Click(this);
        break;
      case TWaveformChoice::Square:
        RzToolButton2->SetDown(true);
        RadioButton3Click(this);
        break;
      case TWaveformChoice::Off:
        RzToolButton1->SetDown(true);
        RzToolButton1Click(this);
        break;
      case TWaveformChoice::File:
        // Only with a file name: PlayFile.
        break;
    }
  });
}

void TForm1::VrPowerButton1Click(vcl::TObject* /*Sender*/) {
  if (VrPowerButton1->Active()) {
    // Cancelling leaves the button on and the recorder off.
    SaveDialog1->SetFileName(ALDSAudioLogger1->FileName());
    if (SaveDialog1->Execute()) {
      ALDSAudioLogger1->SetFileName(SaveDialog1->FileName());
      ALDSAudioLogger1->SetEnabled(true);
    } else {
      ALDSAudioLogger1->SetEnabled(false);
    }
  } else {
    // Off ends the recording there and then: the file is finished (its
    // headers and index written), not left open until the next start.
    ALDSAudioLogger1->SetEnabled(false);
    ALDSAudioLogger1->Finish();
  }
}

void TForm1::ComboBox1Change(vcl::TObject* /*Sender*/) {
  try {
    SetSampleRate(static_cast<unsigned>(std::stoul(ComboBox1->Text())));
  } catch (const std::logic_error&) {
    // Not a number: the list shows the rate in use again.
    ShowSampleRate();
  }
}

bool TForm1::SetSampleRate(unsigned rate) {
  if (ComboBox1->Items()->IndexOf(std::to_string(rate)) < 0) return false;
  if (rate == SampleRate()) {
    ShowSampleRate();
    return true;
  }
  // Read at the old rate: the time bases stay in milliseconds.
  const int upper = ReadTimeBase(*SLScope1);
  const int lower = ReadTimeBase(*SLScope2);
  // Each stream stops (its sinks get the stop: the sound output closes the
  // device, the displays let go of the stream, a recording is finished) and
  // starts again at the new rate, whose start clears the displays' data.
  const bool generating = ALSignalGen1->Enabled();
  const bool capturing = ALDSAudioIn1->Enabled();
  if (generating) ALSignalGen1->Stop();
  if (capturing) ALDSAudioIn1->SetEnabled(false);
  ALSignalGen1->AudioFormat()->SetSampleRate(rate);
  ALDSAudioIn1->AudioFormat()->SetSampleRate(rate);
  // The lower display first: the generator's buffer follows the display set
  // last, and the generator draws on the upper one.
  SetTimeBase(*SLScope2, lower);
  SetTimeBase(*SLScope1, upper);
  // A sink that cannot start (a device refusing the rate) is told; the
  // stream runs for the others, and capture and the list still follow.
  if (generating) StartTelling([this] { ALSignalGen1->Start(); });
  if (capturing) FollowCaptureDevice();
  ShowSampleRate();
  return true;
}

void TForm1::ShowSampleRate() {
  const unsigned rate = SampleRate();
  ComboBox1->SetItemIndex(ComboBox1->Items()->IndexOf(std::to_string(rate)));
  // Half the rate is the highest frequency a rate carries; above it the
  // generator gives silence.
  char hint[96];
  std::snprintf(hint, sizeof hint, "Up to %g Hz at %u samples per second", rate / 2.0, rate);
  SpinEdit1->SetHint(hint);
  SpinEdit1->SetShowHint(true);
}

void TForm1::CheckBox1Click(vcl::TObject* /*Sender*/) {
  SLScope1->YAxis()->AutoScaling()->SetEnabled(CheckBox1->Checked());
}

void TForm1::CheckBox2Click(vcl::TObject* /*Sender*/) {
  SLScope2->YAxis()->AutoScaling()->SetEnabled(CheckBox2->Checked());
}

void TForm1::SetTrigger(TSLScope& scope, bool on) {
  TSLScopeTrigger& trigger = *scope.Trigger();
  if (on) {
    trigger.SetSlope(TSLTriggerSlope::tsRising);
    trigger.SetLevel(0);
  }
  trigger.SetMode(on ? TSLTriggerMode::tmAuto : TSLTriggerMode::tmOff);
}

void TForm1::TriggerCheckBox1Click(vcl::TObject* /*Sender*/) {
  SetTrigger(*SLScope1, TriggerCheckBox1->Checked());
}

void TForm1::TriggerCheckBox2Click(vcl::TObject* /*Sender*/) {
  SetTrigger(*SLScope2, TriggerCheckBox2->Checked());
}

void TForm1::SLScope1XAxisCustomLabel(vcl::TObject* /*Sender*/, double /*SampleValue*/,
                                      std::string& AxisLabel) {
  AxisLabel.clear();
}

void TForm1::SLScope2XAxisCustomLabel(vcl::TObject* /*Sender*/, double /*SampleValue*/,
                                      std::string& AxisLabel) {
  AxisLabel.clear();
}

void TForm1::SetTimeBase(TSLScope& scope, int msPerDivision) {
  const TSLTimeBaseResult result =
      ::SetTimeBase(*scope.XAxis(), ALSignalGen1->AudioFormat()->SampleRate(), msPerDivision);
  // One generator for both displays: its buffer follows the display set last.
  ALSignalGen1->AudioFormat()->SetBufferSize(result.bufferSize);
  // The captured blocks keep their own length; the lower display keeps the
  // newest N + 1 samples of them, so that it spans the same time.
  if (&scope == SLScope2) scope.SetSizeLimit(result.bufferSize);
}

int TForm1::ReadTimeBase(TSLScope& scope) {
  return ::ReadTimeBase(*scope.XAxis(), ALSignalGen1->AudioFormat()->SampleRate());
}

void TForm1::StepTimeBase(TSLScope& scope, bool up, bool& handled) {
  const int current = ReadTimeBase(scope);
  SetTimeBase(scope, up ? TimeBaseStepUp(current) : TimeBaseStepDown(current));
  // The display does not zoom on its own.
  handled = true;
}

void TForm1::SLScope1XAxisToolBarButtonsZoomInClick(vcl::TObject* /*Sender*/, bool& Handled) {
  StepTimeBase(*SLScope1, true, Handled);
}

void TForm1::SLScope1XAxisToolBarButtonsZoomOutClick(vcl::TObject* /*Sender*/, bool& Handled) {
  StepTimeBase(*SLScope1, false, Handled);
}

void TForm1::SLScope2XAxisToolBarButtonsZoomInClick(vcl::TObject* /*Sender*/, bool& Handled) {
  StepTimeBase(*SLScope2, true, Handled);
}

void TForm1::SLScope2XAxisToolBarButtonsZoomOutClick(vcl::TObject* /*Sender*/, bool& Handled) {
  StepTimeBase(*SLScope2, false, Handled);
}

#pragma once

// The main window: the generator and monitor controls beside the two
// displays, created from the stored description in Unit1.dfm.

#include "app/GeneratorChoices.h"
#include "platform/vcl/AdvPanel.h"
#include "platform/vcl/AdvSplitter.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/RzToolbar.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/VrPowerButton.h"
#include "scope/SLScope.h"
#include "devices/ALAudioOut.h"
#include "devices/ALDSAudioIn.h"
#include "devices/ALDSAudioLogger.h"
#include "devices/ALWavePlayer.h"
#include "signal/ALAmplifier.h"
#include "signal/ALAudioToReal.h"
#include "signal/ALSignalGen.h"

class TForm1 : public vcl::TForm {
 public:
  explicit TForm1(vcl::TComponent* owner);
  // The window from another description of the same form (tests read back
  // what the writer wrote).
  TForm1(vcl::TComponent* owner, std::string_view description);

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Every class the window's description names.
  static const vcl::ClassRegistry& Classes();

  vcl::TAdvPanel* AdvPanel1;
  vcl::TAdvSplitter* AdvSplitter1;
  vcl::TPanel* Panel1;
  TSLScope* SLScope1;
  vcl::TAdvSplitter* AdvSplitter2;
  vcl::TPanel* Panel2;
  TSLScope* SLScope2;
  vcl::TLabel* Label1;
  vcl::TLabel* Label2;
  vcl::TLabel* Label3;
  vcl::TLabel* Label4;
  vcl::TLabel* Label5;
  vcl::TLabel* Label6;
  vcl::TLabel* Label7;
  vcl::TLabel* Label8;
  vcl::TComboBox* ComboBox1;
  vcl::TRzToolbar* RzToolbar1;
  vcl::TRzToolButton* RzToolButton1;
  vcl::TRzToolButton* RzToolButton2;
  vcl::TRzToolButton* RzToolButton3;
  vcl::TRzToolButton* RzToolButton4;
  vcl::TRzToolButton* RzToolButton5;
  vcl::TImageList* ImageList1;
  vcl::TSpinEdit* SpinEdit1;
  vcl::TSpinEdit* SpinEdit2;
  vcl::TCheckBox* CheckBox1;
  vcl::TCheckBox* CheckBox2;
  vcl::TCheckBox* TriggerCheckBox1;
  vcl::TCheckBox* TriggerCheckBox2;
  vcl::TVrPowerButton* VrPowerButton1;
  vcl::TButton* Button1;
  vcl::TOpenDialog* OpenDialog1;
  vcl::TSaveDialog* SaveDialog1;
  TALSignalGen* ALSignalGen1;
  TALAmplifier* ALAmplifier1;
  TALAudioToReal* ALAudioToReal1;
  TALAudioToReal* ALAudioToReal2;
  TALAudioOut* ALAudioOut1;
  TALWavePlayer* ALWavePlayer1;
  TALDSAudioLogger* ALDSAudioLogger1;
  TALDSAudioIn* ALDSAudioIn1;

  // Sets the generator from the fields and starts the sine wave.
  void FormCreate(vcl::TObject* Sender);
  // The sine, triangle and square buttons: the generator feeds the
  // amplifier and the sound output, runs, and plays that waveform.
  void RadioButton1Click(vcl::TObject* Sender);
  void RadioButton2Click(vcl::TObject* Sender);
  void RadioButton3Click(vcl::TObject* Sender);
  // The off button: the generator stops; links stay as they are.
  void RzToolButton1Click(vcl::TObject* Sender);
  // The frequency and amplitude fields, on every change of their text.
  void SpinEdit1Change(vcl::TObject* Sender);
  void SpinEdit2Change(vcl::TObject* Sender);
  // The WAV file button: asks for the file to loop.
  void RzToolButton5Click(vcl::TObject* Sender);
  // "Record", after the button has toggled: asks for the recording's name
  // when switched on.
  void VrPowerButton1Click(vcl::TObject* Sender);
  // "Auto Scale Y" of the upper and the lower display.
  void CheckBox1Click(vcl::TObject* Sender);
  void CheckBox2Click(vcl::TObject* Sender);
  // The sample-rate list: the chosen rate for generator, capture and both
  // displays.
  void ComboBox1Change(vcl::TObject* Sender);
  // "Trigger" of the upper and the lower display: auto on a rising edge
  // through 0, or off.
  void TriggerCheckBox1Click(vcl::TObject* Sender);
  void TriggerCheckBox2Click(vcl::TObject* Sender);
  // "Select Device": the capture device chosen in the "Devices" dialog;
  // capture moves to it, and "None" stops it.
  void Button1Click(vcl::TObject* Sender);
  // The X axes print no numbers under their ticks: the axis title carries
  // the time base instead.
  void SLScope1XAxisCustomLabel(vcl::TObject* Sender, double SampleValue, std::string& AxisLabel);
  void SLScope2XAxisCustomLabel(vcl::TObject* Sender, double SampleValue, std::string& AxisLabel);
  // The X axes' zoom buttons step that display's time base (and the
  // generator's buffer with it) instead of zooming.
  void SLScope1XAxisToolBarButtonsZoomInClick(vcl::TObject* Sender, bool& Handled);
  void SLScope1XAxisToolBarButtonsZoomOutClick(vcl::TObject* Sender, bool& Handled);
  void SLScope2XAxisToolBarButtonsZoomInClick(vcl::TObject* Sender, bool& Handled);
  void SLScope2XAxisToolBarButtonsZoomOutClick(vcl::TObject* Sender, bool& Handled);

  // Puts msPerDivision on the display's X axis at the generator's sample
  // rate and sizes the generator's buffer to fill it.
  void SetTimeBase(TSLScope& scope, int msPerDivision);
  // The display's time base as its X axis shows it now.
  int ReadTimeBase(TSLScope& scope);

  // One sample rate for the generator (and so the sound output), capture
  // and both displays' time bases, which keep their milliseconds per
  // division. Running streams stop and start again at the new rate, so no
  // buffer of the old rate reaches a display or the device; a recording
  // ends with its stream. The rate list shows the rate and the frequency
  // field's tooltip the highest frequency it carries. A device that cannot
  // start at the rate is told, not thrown: the rest of the switch happens.
  // False, with nothing changed, for a rate the list does not offer. Main
  // thread.
  bool SetSampleRate(unsigned rate);
  unsigned SampleRate() const { return ALSignalGen1->AudioFormat()->SampleRate(); }

  // The source whose tool button is down.
  TWaveformChoice ChosenWaveform() const;
  // Presses the source's tool button as the window's own start does (a
  // file is chosen with PlayFile).
  void ChooseWaveform(TWaveformChoice choice);
  // Plays on the named output device ("Default" or a device's name, in any
  // letter case); the running source starts its stream again there. False,
  // with nothing changed, for a name no present device has.
  bool SetOutputDevice(const std::string& name);
  // Captures from the named device ("Default", "None" or a device's unique
  // name, in any letter case), as "Select Device" does. False, with nothing
  // changed, for a name no present device has.
  bool SetCaptureDevice(const std::string& name);

  // Loops the file in place of the generator, as the WAV file button does
  // once a file is chosen, with that button down.
  void PlayFile(const std::string& fileName);

 private:
  // Plays the waveform from the generator; `pressed`: asked for by the
  // user rather than by the window's start.
  void PlayWaveform(TALSignalType type, bool pressed);
  void StepTimeBase(TSLScope& scope, bool up, bool& handled);
  static void SetTrigger(TSLScope& scope, bool on);
  // Captures from the chosen device into the lower display, or stops when
  // it is "None". A device that cannot start is told once; the rest of the
  // window goes on.
  void FollowCaptureDevice();
  void ShowSampleRate();
};

// The main window, once the application has created it.
extern TForm1* Form1;

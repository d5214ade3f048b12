#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <vector>

#include "app/Unit1.h"
#include "dataflow/ALAudioBuffer.h"
#include "platform/vcl/QtMainThread.h"
#include "platform/vcl/Streaming.h"
#include "tests/support/PinHarness.h"

namespace {

// The main window as the program creates it, owned by the test, with the
// program's main-thread hook over Qt's event loop (the displays' refresh
// ticks are its timers).
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainthread::Install(&hook_);
    form_.reset(new TForm1(nullptr));
    form_->Show();
    QApplication::processEvents();
  }
  void TearDown() override {
    form_.reset();
    mainthread::Install(nullptr);
  }

  vcl::QtMainThreadHook hook_;
  std::unique_ptr<TForm1, vcl::ComponentDeleter> form_;
};

QRect Bounds(const vcl::TControl& c) { return QRect(c.Left(), c.Top(), c.Width(), c.Height()); }

TEST_F(MainWindowTest, WindowHasItsCaptionSizeAndLayout) {
  TForm1& f = *form_;
  EXPECT_EQ(f.Widget()->windowTitle().toStdString(), "Signal Generator/Monitor");
  EXPECT_EQ(f.ClientWidth(), 698);
  EXPECT_EQ(f.ClientHeight(), 466);

  // The control panel on the right, its splitter left of it, the displays'
  // panel filling the rest.
  EXPECT_EQ(Bounds(*f.AdvPanel1), QRect(513, 0, 185, 466));
  EXPECT_EQ(Bounds(*f.AdvSplitter1), QRect(510, 0, 3, 466));
  EXPECT_EQ(Bounds(*f.Panel1), QRect(0, 0, 510, 466));
  EXPECT_EQ(Bounds(*f.SLScope1), QRect(0, 0, 510, 230));
  EXPECT_EQ(Bounds(*f.AdvSplitter2), QRect(0, 230, 510, 5));
  EXPECT_EQ(Bounds(*f.Panel2), QRect(0, 235, 510, 231));
  EXPECT_EQ(Bounds(*f.SLScope2), QRect(0, 0, 510, 231));
}

TEST_F(MainWindowTest, ControlsCarryTheirStoredSettings) {
  TForm1& f = *form_;
  struct Expected {
    const vcl::TControl* control;
    QPoint at;
  };
  const Expected placed[] = {
      {f.Label3, {24, 8}},          {f.RzToolbar1, {25, 34}},   {f.Label1, {24, 82}},
      {f.SpinEdit1, {83, 79}},      {f.Label4, {154, 82}},      {f.Label2, {24, 109}},
      {f.SpinEdit2, {83, 107}},     {f.Label5, {154, 109}},     {f.CheckBox1, {64, 144}},
      {f.Label6, {38, 256}},        {f.VrPowerButton1, {60, 286}}, {f.CheckBox2, {64, 328}},
      {f.Button1, {48, 426}},
  };
  for (const auto& e : placed) {
    EXPECT_EQ(QPoint(e.control->Left(), e.control->Top()), e.at) << e.control->Name();
    EXPECT_EQ(e.control->Widget()->pos(), e.at) << e.control->Name();
  }
  EXPECT_EQ(f.Label3->Caption(), "Signal Generator");
  EXPECT_EQ(f.Label3->Font()->Height(), -16);
  EXPECT_TRUE(f.Label3->Font()->Style().Contains(vcl::TFontStyle::fsBold));
  EXPECT_EQ(f.Label1->Font()->Height(), -11);  // follows the window's font
  EXPECT_EQ(f.Label6->Caption(), "Signal Monitor");
  EXPECT_EQ(f.Button1->Caption(), "Select Device");
  EXPECT_EQ(f.CheckBox1->Caption(), "Auto Scale Y");
  EXPECT_FALSE(f.CheckBox1->Checked());
  EXPECT_FALSE(f.CheckBox2->Checked());
  for (const vcl::TSpinEdit* spin : {f.SpinEdit1, f.SpinEdit2}) {
    EXPECT_EQ(spin->MinValue(), 1);
    EXPECT_EQ(spin->MaxValue(), 20000);
    EXPECT_EQ(spin->Increment(), 10);
    EXPECT_EQ(spin->Value(), 1000);
  }
  EXPECT_EQ(f.VrPowerButton1->Caption(), "Record");
  EXPECT_FALSE(f.VrPowerButton1->Active());
  EXPECT_EQ(f.VrPowerButton1->ColorOff(), vcl::TColor{0x0000B0});
  EXPECT_EQ(f.VrPowerButton1->ColorOn(), vcl::colors::clRed);
  EXPECT_EQ(f.OpenDialog1->Filter(), "WAV Files|*.wav|All Files|*.*");
  EXPECT_EQ(f.SaveDialog1->Filter(), "");
  EXPECT_EQ(f.SaveDialog1->DefaultExt(), "");
}

TEST_F(MainWindowTest, SampleRateListFitsTheGeneratorPanel) {
  TForm1& f = *form_;
  EXPECT_EQ(f.ComboBox1->Parent(), f.AdvPanel1);
  EXPECT_EQ(Bounds(*f.ComboBox1), QRect(83, 194, 65, 21));
  ASSERT_EQ(f.ComboBox1->Items()->Count(), int(OfferedSampleRates.size()));
  for (int i = 0; i < f.ComboBox1->Items()->Count(); ++i) {
    EXPECT_EQ(f.ComboBox1->Items()->Strings(i), std::to_string(OfferedSampleRates[i]));
  }
  EXPECT_EQ(f.ComboBox1->Text(), "11025");
  EXPECT_EQ(f.ComboBox1->Style(), vcl::TComboBoxStyle::csDropDownList);
  EXPECT_EQ(f.Label7->Caption(), "Rate:");
  // Nothing in the side panel overlaps anything else there, as the widgets
  // are placed (a label's width follows its text).
  for (int i = 0; i < f.AdvPanel1->ControlCount(); ++i) {
    const vcl::TControl* a = f.AdvPanel1->Controls(i);
    for (int j = i + 1; j < f.AdvPanel1->ControlCount(); ++j) {
      const vcl::TControl* b = f.AdvPanel1->Controls(j);
      EXPECT_FALSE(a->Widget()->geometry().intersects(b->Widget()->geometry()))
          << a->Name() << " overlaps " << b->Name();
    }
    EXPECT_LE(a->Widget()->geometry().right(), f.AdvPanel1->Width()) << a->Name();
  }
}

TEST_F(MainWindowTest, SourceButtonsFormOneGroupWithTheSineButtonDown) {
  TForm1& f = *form_;
  struct Button {
    vcl::TRzToolButton* button;
    int left;
    const char* hint;
    int up, down;
  };
  const Button buttons[] = {
      {f.RzToolButton1, 4, "Signal Gen OFF", 0, 1},  {f.RzToolButton2, 29, "Square wave", 2, 3},
      {f.RzToolButton3, 54, "Triangle wave", 4, 5},  {f.RzToolButton4, 79, "Sine wave", 6, 7},
      {f.RzToolButton5, 104, "Signal Gen OFF", 8, 9},
  };
  for (const auto& b : buttons) {
    EXPECT_EQ(b.button->Left(), b.left);
    EXPECT_EQ(b.button->Hint(), b.hint);
    EXPECT_EQ(b.button->GroupIndex(), 1);
    EXPECT_FALSE(b.button->Flat());
    EXPECT_EQ(b.button->ImageIndex(), b.up);
    EXPECT_EQ(b.button->DownIndex(), b.down);
    EXPECT_EQ(b.button->Down(), b.button == f.RzToolButton4) << b.button->Name();
  }
  EXPECT_EQ(f.RzToolbar1->Images(), f.ImageList1);
  EXPECT_EQ(f.ImageList1->Count(), 10);

  f.RzToolButton2->Click();
  EXPECT_TRUE(f.RzToolButton2->Down());
  EXPECT_FALSE(f.RzToolButton4->Down());
  // Pressing a button that is already down keeps it down.
  f.RzToolButton2->Click();
  EXPECT_TRUE(f.RzToolButton2->Down());
}

TEST_F(MainWindowTest, TabOrderFollowsThePanelsStoredOrder) {
  TForm1& f = *form_;
  const QWidget* expected[] = {f.SpinEdit1->Widget(), f.SpinEdit2->Widget(), f.Button1->Widget(),
                               f.CheckBox1->Widget(), f.VrPowerButton1->Widget(),
                               f.CheckBox2->Widget()};
  QWidget* w = f.SpinEdit1->Widget();
  for (const QWidget* next : expected) {
    // Skip the inner widgets a control may have (a spin box's line edit).
    while (w != next && next->isAncestorOf(w) == false && w->nextInFocusChain() != nullptr) {
      w = w->nextInFocusChain();
      if (w == f.SpinEdit1->Widget()) break;
    }
    EXPECT_EQ(w, next);
  }
}

TEST_F(MainWindowTest, CancelledDialogsChangeNothing) {
  TForm1& f = *form_;
  vcl::TCommonDialog::SetExecuteHook([](const vcl::TCommonDialog&) { return std::nullopt; });
  f.RzToolButton5->Click();
  EXPECT_TRUE(f.RzToolButton5->Down());
  EXPECT_EQ(f.OpenDialog1->FileName(), "");

  // "Record" stays on when its dialog is cancelled.
  f.VrPowerButton1->Click();
  EXPECT_TRUE(f.VrPowerButton1->Active());
  vcl::TCommonDialog::SetExecuteHook({});
}

TEST_F(MainWindowTest, DescriptionWrittenBackReadsBackTheSame) {
  const std::string first = vcl::WriteComponentText(*form_);
  std::unique_ptr<TForm1, vcl::ComponentDeleter> again(new TForm1(nullptr, first));
  EXPECT_EQ(vcl::WriteComponentText(*again), first);
  EXPECT_NE(first.find("object RzToolButton4: TRzToolButton"), std::string::npos);
  EXPECT_NE(first.find("OnClick = VrPowerButton1Click"), std::string::npos);
}

struct Shape {
  int crossings = 0;  // sign changes of channel 0
  double peak = 0;
  double crest = 0;  // peak / RMS: 1.41 a sine, 1.73 a triangle, 1 a square
};

Shape Measure(const TALAudioBuffer& b) {
  Shape s;
  double sum = 0;
  int previous = 0;
  for (std::size_t f = 0; f < b.FrameCount(); ++f) {
    const int v = b.GetSample(f, 0);
    s.peak = std::max(s.peak, std::fabs(double(v)));
    sum += double(v) * v;
    if (f > 0 && ((v >= 0) != (previous >= 0))) ++s.crossings;
    previous = v;
  }
  s.crest = s.peak / std::sqrt(sum / double(b.FrameCount()));
  return s;
}

TEST_F(MainWindowTest, GeneratorFeedsTheAmplifierWithTheFieldsTone) {
  TForm1& f = *form_;
  EXPECT_TRUE(f.ALSignalGen1->Enabled());
  EXPECT_EQ(f.ALSignalGen1->SignalType(), TALSignalType::atTone);
  EXPECT_EQ(f.ALSignalGen1->Frequency(), 1000.0);
  EXPECT_EQ(f.ALSignalGen1->Amplitude(), 10000);
  EXPECT_EQ(f.ALAmplifier1->InputPin()->SourcePin(), f.ALSignalGen1->OutputPin());
  EXPECT_EQ(f.ALAudioToReal1->OutputPins()->Count(), 2);

  // Buffers reach it from whatever thread sends them.
  harness::LooseAudioSink catcher;
  ASSERT_TRUE(catcher.pin->Connect(f.ALAmplifier1->OutputPin()));
  const auto next = [&catcher](int count) {
    return catcher.received.NextBuffer<TALAudioBuffer>(count);
  };
  IALAudioBuffer buffer = next(2);
  ASSERT_TRUE(buffer);
  // The time base of 1 ms/div sizes the buffer to fill the display.
  EXPECT_EQ(buffer->FrameCount(), 111u);
  EXPECT_EQ(buffer->Channels(), 2u);
  const Shape tone = Measure(*buffer);
  // 1000 Hz at 11025 samples a second: 111 samples hold 10.07 periods.
  EXPECT_NEAR(tone.crossings, 20, 1);
  EXPECT_NEAR(tone.peak, 1000, 2);  // 10000 scaled by 0.1, in millivolts
  EXPECT_NEAR(tone.crest, std::sqrt(2.0), 0.02);

  struct Press {
    vcl::TRzToolButton* button;
    double crest;
  };
  for (const Press& press : {Press{f.RzToolButton3, std::sqrt(3.0)}, Press{f.RzToolButton2, 1.0},
                             Press{f.RzToolButton4, std::sqrt(2.0)}}) {
    press.button->Click();
    next(1);  // one may have been on its way
    // A 111-sample buffer may miss a peak by half a sample; the highest
    // crest factor of a few buffers finds it.
    double crest = 0;
    for (int i = 0; i < 8; ++i) {
      buffer = next(1);
      ASSERT_TRUE(buffer);
      crest = std::max(crest, Measure(*buffer).crest);
    }
    EXPECT_NEAR(crest, press.crest, 0.03) << press.button->Name();
  }

  // The frequency field drives the generator as it is typed.
  f.SpinEdit1->SetValue(2000);
  next(1);
  buffer = next(1);
  ASSERT_TRUE(buffer);
  EXPECT_NEAR(Measure(*buffer).crossings, 40, 1);

  // Off stops the stream and keeps the links.
  f.RzToolButton1->Click();
  EXPECT_FALSE(f.ALSignalGen1->Enabled());
  EXPECT_EQ(f.ALAmplifier1->InputPin()->SourcePin(), f.ALSignalGen1->OutputPin());
}

TEST_F(MainWindowTest, DisplaysCarryTheirSettingsAndTheTimeBase) {
  TForm1& f = *form_;
  struct Expected {
    TSLScope* scope;
    const char* title;
  };
  for (const Expected& e : {Expected{f.SLScope1, "Output Signal"}, Expected{f.SLScope2, "Input Signal"}}) {
    TSLScope& scope = *e.scope;
    EXPECT_EQ(scope.Title()->Text(), e.title);
    ASSERT_EQ(scope.Channels()->Count(), 1);
    EXPECT_EQ(scope.Channels()->Items(0)->Name(), "Channel0");
    EXPECT_EQ(scope.Channels()->Items(0)->Color(), vcl::colors::clAqua);
    EXPECT_EQ(scope.YAxis()->AxisLabel()->Text(), "mV");
    EXPECT_EQ(scope.YAxis()->Min()->Value(), -1000);
    EXPECT_EQ(scope.YAxis()->Max()->Value(), 1000);
    EXPECT_FALSE(scope.YAxis()->AutoScaling()->Enabled());
    // FormCreate put 1 ms/div on both: 110 samples across, no tick numbers.
    EXPECT_EQ(scope.XAxis()->Max()->Value(), 110);
    EXPECT_EQ(scope.XAxis()->AxisLabel()->Text(), "1.0 ms/div");
    EXPECT_EQ(scope.XAxis()->LabelText(55), "");
  }
  EXPECT_EQ(f.SLScope1->Channels()->Items(0)->InputPin()->SourcePin(), f.ALAmplifier1->OutputPin());
  EXPECT_EQ(f.SLScope2->Channels()->Items(0)->InputPin()->SourcePin(),
            f.ALAudioToReal1->OutputPins()->Pins(0));
  EXPECT_EQ(f.ALSignalGen1->AudioFormat()->BufferSize(), 111u);

  // The lower display's zoom-in steps its time base, and the generator's
  // buffer follows; the upper display keeps its own.
  TSLToolBarButton& zoomIn = *f.SLScope2->XAxis()->ToolBar()->Buttons()->ZoomIn();
  const char* labels[] = {"2.0 ms/div", "5.0 ms/div", "10.0 ms/div"};
  for (const char* label : labels) {
    EXPECT_TRUE(zoomIn.Click(f.SLScope2)) << "the window takes the press over";
    EXPECT_EQ(f.SLScope2->XAxis()->AxisLabel()->Text(), label);
  }
  EXPECT_EQ(f.ALSignalGen1->AudioFormat()->BufferSize(), 1103u);  // 1102.5 rounds to even
  EXPECT_EQ(f.SLScope1->XAxis()->AxisLabel()->Text(), "1.0 ms/div");
  // Zooming out of 1 ms/div stays at 1 ms/div.
  EXPECT_TRUE(f.SLScope1->XAxis()->ToolBar()->Buttons()->ZoomOut()->Click(f.SLScope1));
  EXPECT_EQ(f.SLScope1->XAxis()->AxisLabel()->Text(), "1.0 ms/div");
  EXPECT_EQ(f.ALSignalGen1->AudioFormat()->BufferSize(), 111u);

  // A press on the X-axis toolbar's buttons reaches the same handlers:
  // the time base steps, and the display does not zoom on its own.
  TSLAxisToolBar& bar = *f.SLScope2->XAxis()->ToolBar();
  auto press = [&bar](int button) {
    const TSLPixelRect r = bar.ButtonRect(button);
    bool handled = false;
    bar.Press({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, true, handled);
    return handled;
  };
  EXPECT_TRUE(press(TSLAxisToolBar::kZoomIn));
  EXPECT_EQ(f.SLScope2->XAxis()->AxisLabel()->Text(), "20.0 ms/div");
  EXPECT_TRUE(press(TSLAxisToolBar::kZoomOut));
  EXPECT_EQ(f.SLScope2->XAxis()->AxisLabel()->Text(), "10.0 ms/div");
  EXPECT_FALSE(f.SLScope2->XAxis()->IsZoomed());

  // The check boxes switch the displays' Y auto-scaling.
  f.CheckBox1->SetChecked(true);
  EXPECT_TRUE(f.SLScope1->YAxis()->AutoScaling()->Enabled());
  EXPECT_FALSE(f.SLScope2->YAxis()->AutoScaling()->Enabled());
  f.CheckBox2->SetChecked(true);
  f.CheckBox1->SetChecked(false);
  EXPECT_FALSE(f.SLScope1->YAxis()->AutoScaling()->Enabled());
  EXPECT_TRUE(f.SLScope2->YAxis()->AutoScaling()->Enabled());
}

// Pixels of the channel's colour (aqua) inside a control's rectangle.
int AquaPixels(const QImage& shot, const vcl::TControl& control, QPoint offset) {
  int count = 0;
  const QRect area(offset + QPoint(control.Left(), control.Top()), QSize(control.Width(), control.Height()));
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((shot.pixel(x, y) & 0xFFFFFF) == 0x00FFFF) ++count;
    }
  }
  return count;
}

TEST_F(MainWindowTest, Screenshot) {
  // Long enough for the displays' refresh tick to show the tone.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < end) QApplication::processEvents();
  const QImage shot = form_->Widget()->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(698, 466));
  EXPECT_TRUE(shot.save(SCREENSHOT_DIR "/main_window.png"));
  // The tone on the upper display (ten periods of a 1000 mV sine draw
  // well over a thousand aqua pixels); the lower one shows what is
  // captured from the default input, on the test server the monitor of
  // the sink the tone plays into: far more than its legend entry.
  const QPoint panel(form_->Panel1->Left(), form_->Panel1->Top());
  EXPECT_GT(AquaPixels(shot, *form_->SLScope1, panel), 1000);
  const QPoint lower = panel + QPoint(form_->Panel2->Left(), form_->Panel2->Top());
  EXPECT_GT(AquaPixels(shot, *form_->SLScope2, lower), 500);
  EXPECT_TRUE(form_->ALDSAudioIn1->Enabled());
}

TEST_F(MainWindowTest, SelectDeviceShowsTheDevicesDialogAndNoneStopsTheCapture) {
  TForm1& f = *form_;
  ASSERT_TRUE(f.ALDSAudioIn1->Enabled());  // the window captures from the start

  // The real dialog, looked at and answered while it runs modally.
  QStringList entries;
  QSize size, minimum;
  QRect ok, cancel, list;
  QString title;
  QTimer::singleShot(300, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    size = dialog->size();
    minimum = dialog->minimumSize();
    auto* box = dialog->findChild<QListWidget*>();
    auto* okButton = dialog->findChild<QPushButton*>("OKButton");
    auto* cancelButton = dialog->findChild<QPushButton*>("CancelButton");
    ASSERT_TRUE(box && okButton && cancelButton);
    for (int i = 0; i < box->count(); ++i) entries << box->item(i)->text();
    list = box->geometry();
    ok = QRect(okButton->mapTo(dialog, QPoint(0, 0)), okButton->size());
    cancel = QRect(cancelButton->mapTo(dialog, QPoint(0, 0)), cancelButton->size());
    // The current device ("Default") is preselected; "None" is chosen.
    EXPECT_EQ(box->currentItem()->text(), "Default");
    box->setCurrentRow(0);
    okButton->click();
  });
  f.Button1->Click();

  EXPECT_EQ(title, "Devices");
  EXPECT_EQ(size, QSize(346, 290));
  EXPECT_EQ(minimum, QSize(200, 160));
  ASSERT_GE(entries.size(), 3);
  EXPECT_EQ(entries[0], "None");
  EXPECT_EQ(entries[1], "Default");
  EXPECT_TRUE(entries.contains("Test sine source"));
  // The list above a 41-high bottom panel; OK and Cancel in its right-hand
  // 185 pixels, at 8 and 96, 8 down.
  EXPECT_EQ(list, QRect(0, 0, 346, 290 - 41));
  EXPECT_EQ(ok, QRect(346 - 185 + 8, 290 - 41 + 8, 75, 25));
  EXPECT_EQ(cancel, QRect(346 - 185 + 96, 290 - 41 + 8, 75, 25));

  EXPECT_EQ(f.ALDSAudioIn1->AudioCaptureDevice()->DeviceName(), "None");
  EXPECT_FALSE(f.ALDSAudioIn1->Enabled());
}

}  // namespace

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QImage>

#include "app/Unit1.h"
#include "platform/vcl/Streaming.h"

namespace {

// The main window as the program creates it, owned by the test.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.reset(new TForm1(nullptr));
    form_->Show();
    QApplication::processEvents();
  }
  void TearDown() override { form_.reset(); }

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

TEST_F(MainWindowTest, Screenshot) {
  const QImage shot = form_->Widget()->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(698, 466));
  EXPECT_TRUE(shot.save(SCREENSHOT_DIR "/main_window.png"));
}

}  // namespace

// The spin edit, the file dialogs and the power button, driven the way a
// user drives them: real widgets on the offscreen platform, keys and mouse
// through QTest, real focus changes, and pixels read back from the screen
// image of the control.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Streaming.h"
#include "platform/vcl/VrPowerButton.h"

namespace {

using vcl::ClassBuilder;
using vcl::ClassInfo;
using vcl::TColor;
using vcl::TComponent;
using vcl::TObject;
using vcl::TOpenDialog;
using vcl::TSaveDialog;
using vcl::TSpinEdit;
using vcl::TVrPowerButton;
namespace colors = vcl::colors;

// A form that handlers in descriptions can be bound to.
class TTestForm : public vcl::TForm {
 public:
  explicit TTestForm(TComponent* owner) : TForm(owner) {}
  static const ClassInfo& StaticClass() {
    // These names are what an event line in a description may refer to, such as "OnChange =
    // SpinChanged". A handler left out here could not be bound from the text.
    static const ClassInfo info = ClassBuilder<TTestForm>("TTestForm", &TForm::StaticClass())
                                      .Method("SpinChanged", &TTestForm::SpinChanged)
                                      .Method("PowerClicked", &TTestForm::PowerClicked)
                                      .Method("ComboChanged", &TTestForm::ComboChanged)
                                      .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Passes the text on to the form's own ReadDescription, so that a test can fill the form from
  // outside. Errors in the text reach the caller as exceptions.
  void Read(std::string_view text, const vcl::ClassRegistry& classes) {
    ReadDescription(text, classes);
  }
  void SpinChanged(TObject* /*sender*/) { ++spinChanges; }
  void PowerClicked(TObject* /*sender*/) { ++powerClicks; }
  void ComboChanged(TObject* /*sender*/) { ++comboChanges; }

  // Plain counters, so that a test can tell "not run" from "run once" and from "run twice".
  int spinChanges = 0;
  int powerClicks = 0;
  int comboChanges = 0;
};

using FormPtr = std::unique_ptr<TTestForm, vcl::ComponentDeleter>;

// A shown, active window holding the controls under test, so that focus
// and key handling work as on a desktop.
class Window {
 public:
  // The form is created without an owner, so form_ alone decides when it goes, and the controls go
  // with it.
  Window() : form_(new TTestForm(nullptr)) { form_->SetBounds(0, 0, 400, 200); }

  template <typename Control>
  Control* Add(int top) {
    // The form is passed as the owner, which frees the control, and set as the parent, which shows
    // it. The returned pointer must not be deleted by the caller and is good only as long as the
    // window. Callers pass tops such as 10 and 60, so that a spin edit 22 high does not overlap
    // the button below it.
    auto* control = new Control(form_.get());
    control->SetParent(form_.get());
    control->SetTop(top);
    return control;
  }

  // Returns false when the window could not be made active.
  bool Activate() {
    // The window has to be shown before it can be activated. The wait runs the event loop until
    // the window is active or the wait times out; without an active window the later setFocus
    // calls would not move the real focus.
    form_->Show();
    form_->Widget()->activateWindow();
    return QTest::qWaitForWindowActive(form_->Widget());
  }

  TTestForm& Form() { return *form_; }

 private:
  FormPtr form_;
};

// --------------------------------------------------------------- spin edit

QAbstractSpinBox* Box(TSpinEdit& spin) { return static_cast<QAbstractSpinBox*>(spin.Widget()); }

// Replaces the whole text by typing, as a user who selects all and types.
void TypeOver(TSpinEdit& spin, const QString& text) {
  // Ctrl+A selects the old text, so the first typed character replaces it all in one change. An
  // empty text types no key and would leave the old text in place, so that case presses Backspace
  // on the selection instead.
  QTest::keyClick(Box(spin), Qt::Key_A, Qt::ControlModifier);
  if (text.isEmpty()) {
    QTest::keyClick(Box(spin), Qt::Key_Backspace);
  } else {
    QTest::keyClicks(Box(spin), text);
  }
}

// Holds an active window with a spin edit and a button; the button is there so that the focus has
// somewhere to go. The handler counts in changes and checks that the sender is the spin edit
// itself.
class SpinEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spin = window.Add<TSpinEdit>(10);
    other = window.Add<vcl::TButton>(60);
    spin->OnChange.Bind([this](TObject* sender) {
      EXPECT_EQ(sender, spin);
      ++changes;
    });
    // A failed assertion in SetUp keeps the test body from running, so the tests may count on an
    // active window.
    ASSERT_TRUE(window.Activate());
  }

  // Gives the spin edit the focus and takes it away again, as tabbing
  // through the window does.
  void FocusIn() {
    Box(*spin)->setFocus(Qt::TabFocusReason);
    // A failed assertion here leaves only this helper; it marks the test as failed, but the caller
    // goes on.
    ASSERT_EQ(QApplication::focusWidget(), Box(*spin)) << "the spin edit did not get the focus";
  }
  void FocusOut() {
    other->Widget()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), other->Widget()) << "the focus did not move on";
  }

  // Owns the form, and through it the two controls that the pointers below refer to.
  Window window;
  TSpinEdit* spin = nullptr;
  vcl::TButton* other = nullptr;
  int changes = 0;
};

TEST_F(SpinEditTest, StartsAsAnEmptyRangeAtZero) {
  EXPECT_EQ(spin->Width(), 121);
  EXPECT_EQ(spin->Height(), 22);
  EXPECT_TRUE(spin->TabStop());
  EXPECT_TRUE(Box(*spin)->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(spin->MinValue(), 0);
  // Minimum and maximum both at 0 stand for no range at all, as WithoutARangeNothingIsClamped
  // shows. Other equal ends do limit the value: 7 and 7 turn 0 into 7 in
  // ValueSetByTheProgramIsClamped.
  EXPECT_EQ(spin->MaxValue(), 0);
  EXPECT_EQ(spin->Increment(), 1);
  EXPECT_EQ(spin->Value(), 0);
  EXPECT_EQ(spin->Text(), "0");
  // Looks like a spin box: it has both step buttons.
  EXPECT_EQ(Box(*spin)->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
}

// Typing is free; the value is what the text holds, and the range applies
// once the focus leaves.
TEST_F(SpinEditTest, ValueReadsTheTypedTextAndIsClampedOnFocusLoss) {
  struct Case {
    QString typed;
    int valueWhileTyping;
    std::string textAfterFocusLoss;
  };
  // While typing, a text that is a whole number counts as it stands, even outside 10..20000: "-3"
  // gives -3 and becomes "10" only when the focus leaves. A text that is no int, such as "1.5" or
  // "99999999999", counts as MinValue at once, although the text itself stays untouched until
  // then.
  const Case cases[] = {
      {"1000", 1000, "1000"},
      {"25000", 25000, "20000"},    // above the range: kept while typing
      {"5", 5, "10"},               // below the range
      {"-3", -3, "10"},
      {"abc", 10, "10"},            // not a number: MinValue
      {"", 10, "10"},
      {"12abc", 10, "10"},
      {"1.5", 10, "10"},
      {"99999999999", 10, "10"},    // does not fit an int
      {" 42 ", 42, "42"},           // blanks around the number are ignored
      {"+7", 7, "10"},
      {"20000", 20000, "20000"},
  };
  spin->SetMinValue(10);
  spin->SetMaxValue(20000);
  for (const Case& c : cases) {
    SCOPED_TRACE("typed '" + c.typed.toStdString() + "'");
    // The cases share one spin edit. Each starts from the clamped text of the one before, which
    // TypeOver replaces entirely.
    FocusIn();
    TypeOver(*spin, c.typed);
    EXPECT_EQ(spin->Text(), c.typed.toStdString());
    EXPECT_EQ(spin->Value(), c.valueWhileTyping);
    FocusOut();
    EXPECT_EQ(spin->Text(), c.textAfterFocusLoss);
    // Once the focus has left, text and value must agree again, so the expected value is derived
    // from the expected text.
    EXPECT_EQ(spin->Value(), std::stoi(c.textAfterFocusLoss));
  }
}

TEST_F(SpinEditTest, WithoutARangeNothingIsClamped) {
  FocusIn();
  TypeOver(*spin, "-250000");
  FocusOut();
  EXPECT_EQ(spin->Text(), "-250000");
  // The largest int. One step up would need 2147483648, which does not fit, so the value must stay
  // where it is instead of wrapping to a negative number.
  spin->SetValue(2147483647);
  EXPECT_EQ(spin->Value(), 2147483647);
  // Stepping past the largest int stops there.
  QTest::keyClick(Box(*spin), Qt::Key_Up);
  EXPECT_EQ(spin->Value(), 2147483647);
  // MinValue is 0 here, so a text that is no number counts as 0.
  TypeOver(*spin, "xyz");
  EXPECT_EQ(spin->Value(), 0);
}

TEST_F(SpinEditTest, SteppingMovesByIncrementWithinTheRange) {
  struct Case {
    const char* what;
    int min, max, increment;
    QString start;  // typed before stepping
    Qt::Key key;
    std::string expected;
  };
  // The step is added first and the result is clamped afterwards. 25000 down by 100 gives 24900
  // and so 20000; clamping first would give 19900. 80 up by 30 gives 110 and so 100. A page is ten
  // increments: 20 plus 10 times 5 is 70. "abc" counts as 10, so one step up gives 11. With 0 and
  // 0 there is no range, and -5 less 7 is -12.
  const Case cases[] = {
      {"up", 0, 100, 1, "50", Qt::Key_Up, "51"},
      {"down", 0, 100, 1, "50", Qt::Key_Down, "49"},
      {"up at the top", 0, 100, 1, "100", Qt::Key_Up, "100"},
      {"down at the bottom", 0, 100, 1, "0", Qt::Key_Down, "0"},
      {"increment past the top", 0, 100, 30, "80", Qt::Key_Up, "100"},
      {"increment past the bottom", 10, 100, 30, "20", Qt::Key_Down, "10"},
      {"page up is ten steps", 0, 100, 5, "20", Qt::Key_PageUp, "70"},
      {"page down is ten steps", -100, 100, 5, "20", Qt::Key_PageDown, "-30"},
      {"typed above the range", 0, 20000, 1, "25000", Qt::Key_Up, "20000"},
      {"typed above the range, down", 0, 20000, 100, "25000", Qt::Key_Down, "20000"},
      {"typed below the range", 10, 20, 1, "3", Qt::Key_Up, "10"},
      {"not a number counts as MinValue", 10, 20, 1, "abc", Qt::Key_Up, "11"},
      {"no range", 0, 0, 7, "-5", Qt::Key_Down, "-12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spin->SetMinValue(c.min);
    spin->SetMaxValue(c.max);
    spin->SetIncrement(c.increment);
    TypeOver(*spin, c.start);
    QTest::keyClick(Box(*spin), c.key);
    EXPECT_EQ(spin->Text(), c.expected);
  }
}

TEST_F(SpinEditTest, ArrowButtonsStepOnce) {
  spin->SetMinValue(0);
  spin->SetMaxValue(10);
  spin->SetValue(5);

  // Describes the spin box to the style as the widget would when painting, so that subControlRect
  // returns the places where the buttons really are. Frame and button symbols are taken from the
  // widget because they shift those places.
  QStyleOptionSpinBox option;
  option.initFrom(Box(*spin));
  option.rect = Box(*spin)->rect();
  option.frame = Box(*spin)->hasFrame();
  option.buttonSymbols = Box(*spin)->buttonSymbols();
  option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField |
                       QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
  option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
  // Returns the middle of one part of the spin box in widget coordinates. An empty rectangle would
  // make the click land somewhere meaningless, so it is reported here and not as a puzzling wrong
  // value later.
  auto centre = [&](QStyle::SubControl part) {
    const QRect r =
        Box(*spin)->style()->subControlRect(QStyle::CC_SpinBox, &option, part, Box(*spin));
    EXPECT_FALSE(r.isEmpty());
    return r.center();
  };

  QTest::mouseClick(Box(*spin), Qt::LeftButton, {}, centre(QStyle::SC_SpinBoxUp));
  EXPECT_EQ(spin->Value(), 6);
  // Two steps down from 6 give 4. A button that stepped twice for a click, or kept repeating,
  // would miss these numbers.
  QTest::mouseClick(Box(*spin), Qt::LeftButton, {}, centre(QStyle::SC_SpinBoxDown));
  QTest::mouseClick(Box(*spin), Qt::LeftButton, {}, centre(QStyle::SC_SpinBoxDown));
  EXPECT_EQ(spin->Value(), 4);
  // The text area is not a button.
  QTest::mouseClick(Box(*spin), Qt::LeftButton, {}, centre(QStyle::SC_SpinBoxEditField));
  EXPECT_EQ(spin->Value(), 4);
}

TEST_F(SpinEditTest, OnChangeRunsOnEveryChangeOfTheText) {
  spin->SetMinValue(0);
  spin->SetMaxValue(20000);
  FocusIn();

  struct Step {
    const char* what;
    std::function<void()> act;
    int expectedChanges;
  };
  // The steps build on each other and must stay in this order. Typing "1000" over the selected "0"
  // passes through "1", "10", "100" and "1000": four changes. Leaving with 25000 rewrites the text
  // to 20000: one change. Down gives 19999, up gives 20000 again, and another up changes nothing.
  // Lowering the maximum to 5 leaves the text "12" alone.
  const Step steps[] = {
      {"selecting all", [&] { QTest::keyClick(Box(*spin), Qt::Key_A, Qt::ControlModifier); }, 0},
      {"typing four characters", [&] { QTest::keyClicks(Box(*spin), "1000"); }, 4},
      {"leaving with a value in range", [&] { FocusOut(); }, 0},
      {"typing over it", [&] { FocusIn(); TypeOver(*spin, "25000"); }, 5},
      {"leaving with a value out of range", [&] { FocusOut(); }, 1},
      {"stepping down", [&] { QTest::keyClick(Box(*spin), Qt::Key_Down); }, 1},
      {"stepping up to the top", [&] { QTest::keyClick(Box(*spin), Qt::Key_Up); }, 1},
      {"stepping against the top", [&] { QTest::keyClick(Box(*spin), Qt::Key_Up); }, 0},
      {"setting a value", [&] { spin->SetValue(123); }, 1},
      {"setting the same value", [&] { spin->SetValue(123); }, 0},
      {"deleting a character",
       [&] {
         FocusIn();
         // End drops any selection made when the focus came in, so that Backspace removes one
         // digit and turns "123" into "12" instead of emptying the text.
         QTest::keyClick(Box(*spin), Qt::Key_End);
         QTest::keyClick(Box(*spin), Qt::Key_Backspace);
       },
       1},
      {"changing the range", [&] { spin->SetMaxValue(5); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Reset before each step, so that every expected number covers that step alone.
    changes = 0;
    step.act();
    EXPECT_EQ(changes, step.expectedChanges);
  }
  // The handler sees the text as it is now.
  int seen = -1;
  // The text is "12" with the cursor at its end, so typing 7 makes "127". The handler must already
  // read 127, not 12, and not 5 either, because the maximum does not apply while typing.
  spin->OnChange.Bind([&](TObject*) { seen = spin->Value(); });
  QTest::keyClicks(Box(*spin), "7");
  EXPECT_EQ(seen, 127);
}

TEST_F(SpinEditTest, ValueSetByTheProgramIsClamped) {
  struct Case {
    int min, max, set, expected;
  };
  // Unlike typed text, a value set by the program is clamped at once: 5 in 10..20 becomes 10 and
  // -9 in -5..5 becomes -5. In 0..0, which means no range, -100 stays.
  const Case cases[] = {
      {10, 20, 15, 15}, {10, 20, 5, 10},   {10, 20, 50, 20},
      {0, 0, -100, -100}, {-5, 5, -9, -5}, {7, 7, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.set) + " in " + std::to_string(c.min) + ".." +
                 std::to_string(c.max));
    spin->SetMinValue(c.min);
    spin->SetMaxValue(c.max);
    spin->SetValue(c.set);
    EXPECT_EQ(spin->Value(), c.expected);
    EXPECT_EQ(spin->Text(), std::to_string(c.expected));
  }
}

// Losing the focus normally clamps the text and runs OnChange. This checks that destruction does
// neither, both when the spin edit goes alone and when it goes with its form.
TEST(SpinEditLifetime, GoingAwayWithTheFocusAndUnclampedTextIsQuiet) {
  for (bool wholeForm : {false, true}) {
    SCOPED_TRACE(wholeForm ? "form destroyed" : "spin edit destroyed");
    auto window = std::make_unique<Window>();
    auto* spin = window->Add<TSpinEdit>(10);
    window->Add<vcl::TButton>(60);
    spin->SetMaxValue(10);
    int changes = 0;
    spin->OnChange.Bind([&](TObject*) { ++changes; });
    ASSERT_TRUE(window->Activate());
    Box(*spin)->setFocus(Qt::TabFocusReason);
    // 99 is above the maximum of 10, so an ordinary loss of focus would rewrite the text and count
    // a change.
    TypeOver(*spin, "99");
    // Typing has already counted two changes; only those caused by the destruction matter from
    // here on.
    changes = 0;
    if (wholeForm) {
      window.reset();
    } else {
      vcl::ComponentDeleter{}(spin);
    }
    // Runs whatever the destruction left in the event queue, so that a late call would still be
    // counted.
    QApplication::processEvents();
    EXPECT_EQ(changes, 0);
  }
}

// ------------------------------------------------------------ descriptions

vcl::ClassRegistry Classes() {
  // Covers the classes that the descriptions below nest in a form. TTestForm itself is missing
  // because the tests create the form and only read into it.
  vcl::ClassRegistry classes;
  classes.Register(TSpinEdit::StaticClass());
  classes.Register(TVrPowerButton::StaticClass());
  classes.Register(TOpenDialog::StaticClass());
  classes.Register(TSaveDialog::StaticClass());
  classes.Register(vcl::TComboBox::StaticClass());
  return classes;
}

TEST(ControlDescriptions, AreReadWithoutRunningHandlersAndWrittenBack) {
  // Value comes before (part of) the range, as a hand-edited description may
  // have it.
  const char* text = R"(object Form1: TTestForm
  object Frequency: TSpinEdit
    Left = 8
    Top = 8
    OnChange = SpinChanged
    MinValue = 100
    Value = 150
    MaxValue = 200
    Increment = 10
  end
  object Level: TSpinEdit
    Value = 500
    MaxValue = 200
    OnChange = SpinChanged
  end
  object Power: TVrPowerButton
    Caption = 'Power'
    Active = True
    ColorOn = clRed
    OnClick = PowerClicked
  end
  object Saver: TSaveDialog
    DefaultExt = 'wav'
    Filter = 'WAV Files|*.wav|All Files|*.*'
    FilterIndex = 2
    Title = 'Save the recording'
  end
end
)";
  FormPtr form(new TTestForm(nullptr));
  // Frequency gets its Value while MaxValue is still 0, and Level gets 500 before its limit of
  // 200. Clamping has to wait until the range is complete: 150 then lies in 100..200 and stays,
  // while 500 becomes 200.
  form->Read(text, Classes());
  auto* frequency = dynamic_cast<TSpinEdit*>(form->FindComponent("Frequency"));
  auto* level = dynamic_cast<TSpinEdit*>(form->FindComponent("Level"));
  auto* power = dynamic_cast<TVrPowerButton*>(form->FindComponent("Power"));
  auto* saver = dynamic_cast<TSaveDialog*>(form->FindComponent("Saver"));
  ASSERT_TRUE(frequency && level && power && saver);

  EXPECT_EQ(frequency->Value(), 150);
  EXPECT_EQ(frequency->Increment(), 10);
  EXPECT_EQ(level->Value(), 200);  // clamped once the range was known
  EXPECT_TRUE(power->Active());
  EXPECT_EQ(power->ColorOn(), colors::clRed);
  EXPECT_EQ(power->ColorOff(), colors::clGreen);
  EXPECT_EQ(saver->FilterIndex(), 2);
  EXPECT_EQ(saver->Title(), "Save the recording");
  // Frequency names its handler before Value is set, and Power is switched on by the text. Neither
  // may count as a user's action, so both counters stay at 0.
  EXPECT_EQ(form->spinChanges, 0);
  EXPECT_EQ(form->powerClicks, 0);

  // Bound handlers run afterwards.
  frequency->Step(1);
  // The click also turns the button from on to off, its default, which is why the written text
  // below must not mention Active.
  power->Click();
  EXPECT_EQ(form->spinChanges, 1);
  EXPECT_EQ(form->powerClicks, 1);

  const std::string written = vcl::WriteComponentText(*form);
  // One step by the increment of 10 took the value from 150 to 160.
  EXPECT_NE(written.find("Value = 160"), std::string::npos) << written;
  EXPECT_NE(written.find("MinValue = 100"), std::string::npos) << written;
  EXPECT_NE(written.find("OnChange = SpinChanged"), std::string::npos) << written;
  EXPECT_NE(written.find("ColorOn = clRed"), std::string::npos) << written;
  EXPECT_NE(written.find("DefaultExt = 'wav'"), std::string::npos) << written;
  // Defaults are not written: Level keeps MinValue 0 and Increment 1, the
  // button is now off and keeps ColorOff.
  for (const char* absent : {"Increment = 1\n", "Active", "ColorOff", "MinValue = 0"}) {
    // The line break after "Increment = 1" matters: without it the search would find the
    // "Increment = 10" of Frequency and fail.
    EXPECT_EQ(written.find(absent), std::string::npos) << absent << " in\n" << written;
  }
}

// --------------------------------------------------------------- combo box

// ItemIndex before the items, as the description writer puts it.
constexpr const char* kRateComboText = R"(object Form1: TTestForm
  object Rate: TComboBox
    Style = csDropDownList
    ItemIndex = 2
    Items.Strings = (
      '11025'
      '22050'
      '44100')
    OnChange = ComboChanged
  end
end
)";

TEST(ComboBoxDescription, ItemsAndChoiceAreReadQuietlyAndWrittenBack) {
  FormPtr form(new TTestForm(nullptr));
  // The index 2 arrives while the list is still empty. It has to be remembered and applied once
  // the items are there, or the choice would be lost.
  form->Read(kRateComboText, Classes());
  auto* rate = dynamic_cast<vcl::TComboBox*>(form->FindComponent("Rate"));
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->Items()->Count(), 3);
  EXPECT_EQ(rate->ItemIndex(), 2);
  EXPECT_EQ(rate->Text(), "44100");
  EXPECT_EQ(rate->Style(), vcl::TComboBoxStyle::csDropDownList);
  // csDropDownList means that the user can pick but not type, which a Qt combo box expresses as
  // not editable.
  EXPECT_FALSE(static_cast<QComboBox*>(rate->Widget())->isEditable());
  EXPECT_EQ(form->comboChanges, 0);

  const std::string written = vcl::WriteComponentText(*form);
  for (const char* present : {"ItemIndex = 2", "'22050'", "Style = csDropDownList",
                              "OnChange = ComboChanged"}) {
    EXPECT_NE(written.find(present), std::string::npos) << present << " not in\n" << written;
  }
  // Reads the written text into a fresh form, so nothing left from the first one can hide a line
  // missing from the text.
  FormPtr again(new TTestForm(nullptr));
  again->Read(written, Classes());
  auto* reread = dynamic_cast<vcl::TComboBox*>(again->FindComponent("Rate"));
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->Text(), "44100");
  EXPECT_EQ(reread->Items()->IndexOf("22050"), 1);
}

TEST(ComboBoxDescription, ItemsThatAreNotTextsAreRefused) {
  struct Case {
    const char* name;
    const char* items;
  };
  // The three ways to be wrong: a list with no texts in it, a text outside a list, and a list in
  // which only one element is wrong. The last one shows that each element is checked, not just the
  // first.
  for (const Case& c : {Case{"numbers", "( 1 2 )"}, Case{"a single text", "'11025'"},
                        Case{"an identifier among texts", "( '1' clRed )"}}) {
    const std::string text = std::string("object Form1: TTestForm\n  object Rate: TComboBox\n"
                                         "    Items.Strings = ") +
                             c.items + "\n  end\nend\n";
    // A new form for each case, because a read that throws may leave the old one partly filled.
    FormPtr form(new TTestForm(nullptr));
    EXPECT_THROW(form->Read(text, Classes()), vcl::EReadError) << c.name;
  }
}

TEST(ComboBox, OnlyTheUsersChoiceRunsOnChange) {
  Window window;
  auto* combo = window.Add<vcl::TComboBox>(10);
  combo->SetStyle(vcl::TComboBoxStyle::csDropDownList);
  for (const char* rate : {"11025", "22050", "44100"}) combo->Items()->Add(rate);
  int changes = 0;
  combo->OnChange.Bind([&](TObject*) { ++changes; });
  ASSERT_TRUE(window.Activate());

  combo->SetItemIndex(0);
  EXPECT_EQ(combo->Text(), "11025");
  // The valid indexes are 0 to 2. An index outside them clears the choice, giving -1, and is not
  // moved to the nearest item.
  combo->SetItemIndex(7);  // out of range: nothing chosen
  EXPECT_EQ(combo->ItemIndex(), -1);
  // Chooses the first item again, so that the Down key below has a known start and moves from 0 to
  // 1.
  combo->SetItemIndex(0);
  EXPECT_EQ(changes, 0);

  combo->Widget()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(combo->Widget(), Qt::Key_Down);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  // Adding items keeps the choice and tells nobody.
  combo->Items()->Add("48000");
  EXPECT_EQ(combo->Text(), "22050");
  EXPECT_EQ(changes, 1);
}

// ----------------------------------------------------------------- dialogs

TEST(FileDialogFilter, IsConvertedToQtNameFilters) {
  struct Case {
    const char* filter;
    const char* qt;
  };
  // The filter is a row of name and pattern pairs split by bars. Blanks around the parts are
  // dropped, and semicolons between patterns become spaces. A name without a bar after it has no
  // pattern and is left out, while an empty pattern after a bar becomes "*". An empty name leaves
  // only the brackets.
  const Case cases[] = {
      {"WAV Files|*.wav|All Files|*.*", "WAV Files (*.wav);;All Files (*.*)"},
      {"", ""},
      {"Audio|*.wav;*.aif", "Audio (*.wav *.aif)"},
      {"Audio | *.wav ; *.aif |Text|*.txt", "Audio (*.wav *.aif);;Text (*.txt)"},
      {"WAV|*.wav|Dangling", "WAV (*.wav)"},
      {"Lonely", ""},
      {"Anything|", "Anything (*)"},
      {"|*.wav", "(*.wav)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcl::FilterToQt(c.filter), c.qt) << "filter '" << c.filter << "'";
  }
}

class FileDialogTest : public ::testing::Test {
 protected:
  // The hook belongs to the class, not to one dialog, and the tests install lambdas that refer to
  // their local variables. Left in place, it would answer the dialogs of later tests with
  // variables that no longer exist.
  void TearDown() override { vcl::TCommonDialog::SetExecuteHook(nullptr); }
};

TEST_F(FileDialogTest, HookAnswersInPlaceOfTheUser) {
  std::vector<std::string> asked;
  std::optional<std::string> answer;
  // Both variables are captured by reference, so changing answer between the calls changes what
  // the next Execute gets. An empty optional stands for a user who cancels.
  vcl::TCommonDialog::SetExecuteHook([&](const vcl::TCommonDialog& dialog) {
    // The hook receives the base type. Casting to a reference throws when the dialog is not a file
    // dialog, so a wrong type cannot pass unnoticed.
    const auto& file = dynamic_cast<const TOpenDialog&>(dialog);
    asked.push_back((file.ForSaving() ? "save:" : "open:") + dialog.Title() + ":" + file.Filter());
    return answer;
  });

  std::unique_ptr<TOpenDialog, vcl::ComponentDeleter> open(new TOpenDialog(nullptr));
  open->SetTitle("Load");
  open->SetFilter("WAV|*.wav");
  open->SetFileName("/old/take.wav");

  answer = std::nullopt;
  // Cancelling returns false and must leave the earlier file name alone; only an accepted answer
  // replaces it.
  EXPECT_FALSE(open->Execute());
  EXPECT_EQ(open->FileName(), "/old/take.wav");

  answer = "/new/take.wav";
  EXPECT_TRUE(open->Execute());
  EXPECT_EQ(open->FileName(), "/new/take.wav");

  std::unique_ptr<TSaveDialog, vcl::ComponentDeleter> save(new TSaveDialog(nullptr));
  save->SetTitle("Store");
  answer = std::nullopt;
  EXPECT_FALSE(save->Execute());
  EXPECT_EQ(save->FileName(), "");

  // The cancelled calls are listed too, since the hook is asked each time. The save entry ends in
  // a colon because that dialog has no filter.
  EXPECT_EQ(asked, (std::vector<std::string>{"open:Load:WAV|*.wav", "open:Load:WAV|*.wav",
                                             "save:Store:"}));
}

TEST_F(FileDialogTest, DefaultExtIsAppendedToANameWithoutOne) {
  struct Case {
    const char* defaultExt;
    const char* chosen;
    const char* expected;
  };
  // The dot in the default extension is optional and is not doubled. A name that already has an
  // extension keeps it, even a different one such as ".mp3". Only the last part of the path
  // counts: the dot in "dir.d" does not give "take" an extension.
  const Case cases[] = {
      {"wav", "/tmp/take", "/tmp/take.wav"},
      {".wav", "/tmp/take", "/tmp/take.wav"},
      {"wav", "/tmp/take.mp3", "/tmp/take.mp3"},
      {"wav", "/tmp/take.WAV", "/tmp/take.WAV"},
      {"wav", "/tmp/dir.d/take", "/tmp/dir.d/take.wav"},
      {"", "/tmp/take", "/tmp/take"},
  };
  std::string answer;
  vcl::TCommonDialog::SetExecuteHook([&](const vcl::TCommonDialog&) { return answer; });
  for (const Case& c : cases) {
    for (bool saving : {false, true}) {
      // Save dialogs are held through the same pointer type as open dialogs, so one loop checks
      // that both add the extension alike.
      std::unique_ptr<TOpenDialog, vcl::ComponentDeleter> dialog(
          saving ? new TSaveDialog(nullptr) : new TOpenDialog(nullptr));
      dialog->SetDefaultExt(c.defaultExt);
      answer = c.chosen;
      ASSERT_TRUE(dialog->Execute());
      EXPECT_EQ(dialog->FileName(), c.expected)
          << (saving ? "save " : "open ") << c.chosen << " with '" << c.defaultExt << "'";
    }
  }
}

// The real Qt dialog, answered by a timer that runs inside its event loop.
class RealFileDialogTest : public FileDialogTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The open dialog accepts only files that exist, so they are created here. They stay empty
    // because only their names matter, and each is closed when its QFile goes out of scope.
    for (const char* name : {"tone.wav", "notes.txt"}) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }

  // Runs answer on the file dialog once it is up, then returns what
  // execute() gave.
  bool ExecuteAnswering(TOpenDialog& dialog, std::function<void(QFileDialog&)> answer) {
    // Execute blocks until the dialog closes, so the answer has to come from a timer that fires
    // inside the dialog's event loop. The given function must close the dialog by accepting or
    // rejecting it, or Execute does not return.
    bool answered = false;
    std::function<void()> poll;
    poll = [&] {
      // Until the dialog is up there is no modal widget, or not a file dialog; the cast gives null
      // in both cases, and the poll tries again 10 ms later.
      if (auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        answered = true;
        answer(*shown);
      } else {
        QTimer::singleShot(10, poll);
      }
    };
    QTimer::singleShot(0, poll);
    const bool result = dialog.Execute();
    EXPECT_TRUE(answered) << "no file dialog was shown";
    return result;
  }

  // Removes the directory and its files when the test object is destroyed.
  QTemporaryDir dir;
};

TEST_F(RealFileDialogTest, OpenShowsTheSettingsAndReturnsTheChosenFile) {
  Window window;
  ASSERT_TRUE(window.Activate());

  std::unique_ptr<TOpenDialog, vcl::ComponentDeleter> owned(new TOpenDialog(nullptr));
  TOpenDialog& dialog = *owned;
  dialog.SetTitle("Pick a tone");
  dialog.SetFilter("WAV Files|*.wav|Text|*.txt|All Files|*.*");
  // The index counts from 1, so 2 selects "Text". The answer below picks the first filter, and the
  // dialog must report that as 1.
  dialog.SetFilterIndex(2);
  dialog.SetInitialDir(dir.path().toStdString());
  dialog.SetFileName("old.wav");

  QString title, selectedFilter, directory;
  QStringList filters;
  QWidget* parent = nullptr;
  QFileDialog::AcceptMode mode{};
  // Copies what the dialog shows into local variables, because the Qt dialog is not there to be
  // asked once Execute has returned. The checks follow afterwards.
  const bool ok = ExecuteAnswering(dialog, [&](QFileDialog& shown) {
    title = shown.windowTitle();
    filters = shown.nameFilters();
    selectedFilter = shown.selectedNameFilter();
    // Canonical paths are compared because the temporary directory may be reached through a
    // symbolic link, which would make two names of one place look different.
    directory = QDir(shown.directory()).canonicalPath();
    parent = shown.parentWidget();
    mode = shown.acceptMode();
    shown.selectNameFilter(filters.value(0));
    shown.selectFile(dir.filePath("tone.wav"));
    // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs and checks the chosen file.
    static_cast<QDialog&>(shown).accept();  // as the Open/Save button does
  });

  EXPECT_TRUE(ok);
  EXPECT_EQ(title, "Pick a tone");
  EXPECT_EQ(filters, (QStringList{"WAV Files (*.wav)", "Text (*.txt)", "All Files (*.*)"}));
  EXPECT_EQ(selectedFilter, "Text (*.txt)");
  EXPECT_EQ(directory, QDir(dir.path()).canonicalPath());
  EXPECT_EQ(parent, window.Form().Widget());
  EXPECT_EQ(mode, QFileDialog::AcceptOpen);
  EXPECT_EQ(QDir(QString::fromStdString(dialog.FileName())).canonicalPath(),
            QDir(dir.filePath("tone.wav")).canonicalPath());
  EXPECT_EQ(dialog.FilterIndex(), 1);
}

TEST_F(RealFileDialogTest, CancelKeepsTheFileName) {
  std::unique_ptr<TOpenDialog, vcl::ComponentDeleter> dialog(new TOpenDialog(nullptr));
  dialog->SetInitialDir(dir.path().toStdString());
  dialog->SetFileName("kept.wav");
  dialog->SetFilterIndex(2);
  dialog->SetFilter("WAV|*.wav|All|*");
  const bool ok = ExecuteAnswering(*dialog, [&](QFileDialog& shown) {
    // Changes both the filter and the file before cancelling, so that a dialog which copied its
    // state back in spite of the rejection would be caught by the checks on name and index.
    shown.selectNameFilter(shown.nameFilters().value(0));
    shown.selectFile(dir.filePath("tone.wav"));
    shown.reject();
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(dialog->FileName(), "kept.wav");
  EXPECT_EQ(dialog->FilterIndex(), 2);
}

TEST_F(RealFileDialogTest, SaveAcceptsANewNameAndAddsTheDefaultExt) {
  std::unique_ptr<TSaveDialog, vcl::ComponentDeleter> dialog(new TSaveDialog(nullptr));
  dialog->SetInitialDir(dir.path().toStdString());
  dialog->SetDefaultExt("wav");
  dialog->SetFilter("WAV Files|*.wav");
  QFileDialog::AcceptMode mode{};
  const bool ok = ExecuteAnswering(*dialog, [&](QFileDialog& shown) {
    mode = shown.acceptMode();
    // No file of this name exists. An open dialog would refuse it; a save dialog must take it,
    // after which "newtake" becomes "newtake.wav".
    shown.selectFile(dir.filePath("newtake"));
    static_cast<QDialog&>(shown).accept();  // as the Open/Save button does
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(mode, QFileDialog::AcceptSave);
  // Nothing was written to disk, and canonicalPath gives an empty text for a path that does not
  // exist, so the plain paths are compared.
  EXPECT_EQ(QString::fromStdString(dialog->FileName()),
            QDir(dir.path()).filePath("newtake.wav"));
}

// ------------------------------------------------------------ power button

class PowerButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    button = window.Add<TVrPowerButton>(10);
    button->SetCaption("Power");
    // Stores the state that the handler finds, not just the call, so that the tests can tell
    // whether the button toggles before or after OnClick runs.
    button->OnClick.Bind([this](TObject* sender) {
      EXPECT_EQ(sender, button);
      seenStates.push_back(button->Active());
    });
    ASSERT_TRUE(window.Activate());
  }

  QWidget* Surface() const { return button->Widget(); }
  // Renders the widget anew on each call, so the colour is that of the present state and needs no
  // wait for a paint event. The point is in widget coordinates.
  QColor Pixel(QPoint at) const { return Surface()->grab().toImage().pixelColor(at); }
  QColor Lamp() const { return Pixel(button->LampRect().center()); }

  Window window;
  TVrPowerButton* button = nullptr;
  std::vector<bool> seenStates;  // Active as each OnClick saw it
};

TEST_F(PowerButtonTest, Defaults) {
  EXPECT_EQ(button->Width(), 97);
  EXPECT_EQ(button->Height(), 25);
  EXPECT_FALSE(button->Active());
  EXPECT_EQ(button->ColorOn(), colors::clLime);
  EXPECT_EQ(button->ColorOff(), colors::clGreen);
  EXPECT_TRUE(button->TabStop());
  EXPECT_TRUE(Surface()->focusPolicy() & Qt::TabFocus);
}

TEST_F(PowerButtonTest, EachWayOfClickingTogglesBeforeOnClick) {
  struct Way {
    const char* what;
    std::function<void()> click;
  };
  // Each way is used twice, so the button is off again when the next one starts. The handler must
  // see true and then false: the new state each time, not the one being left.
  const Way ways[] = {
      {"mouse", [&] { QTest::mouseClick(Surface(), Qt::LeftButton); }},
      {"space", [&] { QTest::keyClick(Surface(), Qt::Key_Space); }},
      {"enter", [&] { QTest::keyClick(Surface(), Qt::Key_Return); }},
      {"keypad enter", [&] { QTest::keyClick(Surface(), Qt::Key_Enter, Qt::KeypadModifier); }},
      {"program", [&] { button->Click(); }},
  };
  // The keys are meant for a focused button, so it gets the focus once before the loop.
  Surface()->setFocus(Qt::TabFocusReason);
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    seenStates.clear();
    way.click();
    EXPECT_EQ(seenStates, std::vector<bool>{true});
    EXPECT_TRUE(button->Active());
    way.click();
    EXPECT_EQ(seenStates, (std::vector<bool>{true, false}));
    EXPECT_FALSE(button->Active());
  }
}

TEST_F(PowerButtonTest, WhatIsNotAClick) {
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const QPoint inside = Surface()->rect().center();
  // Each action must leave the button off and not pressed, since the next case starts from there.
  // seenStates is not cleared between cases because nothing may enter it at all.
  const Case cases[] = {
      {"setting Active", [&] { button->SetActive(true); button->SetActive(false); }},
      {"release outside", [&] {
         QTest::mousePress(Surface(), Qt::LeftButton, {}, inside);
         QTest::mouseMove(Surface(), QPoint(-20, -20));
         QTest::mouseRelease(Surface(), Qt::LeftButton, {}, QPoint(-20, -20));
       }},
      {"right button", [&] { QTest::mouseClick(Surface(), Qt::RightButton); }},
      {"space pressed, focus lost", [&] {
         // Losing the focus while Space is held must cancel the press, so the later release finds
         // nothing to complete. The focus is given back for the cases that follow.
         QTest::keyPress(Surface(), Qt::Key_Space);
         Surface()->clearFocus();
         QTest::keyRelease(Surface(), Qt::Key_Space);
         Surface()->setFocus(Qt::TabFocusReason);
       }},
      {"other keys", [&] { QTest::keyClick(Surface(), Qt::Key_A); }},
  };
  Surface()->setFocus(Qt::TabFocusReason);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_TRUE(seenStates.empty());
    EXPECT_FALSE(button->Active());
    EXPECT_FALSE(button->Down());
  }
}

TEST_F(PowerButtonTest, LampShowsTheStateInItsColours) {
  const QColor lime(0, 255, 0), green(0, 128, 0), red(255, 0, 0), blue(0, 0, 255);
  EXPECT_EQ(Lamp(), green);
  button->SetActive(true);
  EXPECT_EQ(Lamp(), lime);
  button->SetColorOn(colors::clRed);
  EXPECT_EQ(Lamp(), red);
  // The click switches the button off, so the lamp goes from the red of ColorOn back to the green
  // of ColorOff.
  QTest::mouseClick(Surface(), Qt::LeftButton);
  EXPECT_EQ(Lamp(), green);
  button->SetColorOff(colors::clBlue);
  EXPECT_EQ(Lamp(), blue);
  // The lamp is a small part of the face, left of the caption.
  const QRect lamp = button->LampRect();
  EXPECT_LT(lamp.right(), Surface()->width() / 3);
  EXPECT_TRUE(Surface()->rect().contains(lamp));
  // With the default width of 97 this looks at x = 93, at the height of the lamp. The lamp's
  // colour must not reach that far.
  EXPECT_NE(Pixel(QPoint(Surface()->width() - 4, lamp.center().y())), blue);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  // Watches through an event filter, which needs no change to the button's class.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    // False lets the event continue to the widget; true would swallow it, and the button would no
    // longer paint.
    return false;
  }
  int count = 0;
};

TEST_F(PowerButtonTest, RepaintsWhenWhatItShowsChanges) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // The order matters: ColorOn is changed while the button is on and ColorOff while it is off,
  // because the other colour is not visible at that moment and need not cause a repaint.
  const Case cases[] = {
      {"Active set", [&] { button->SetActive(true); }},
      {"ColorOn while active", [&] { button->SetColorOn(colors::clRed); }},
      {"Active cleared", [&] { button->SetActive(false); }},
      {"ColorOff while off", [&] { button->SetColorOff(colors::clBlue); }},
      {"Caption", [&] { button->SetCaption("Mains"); }},
      {"mouse down", [&] { QTest::mousePress(Surface(), Qt::LeftButton); }},
      {"mouse up", [&] { QTest::mouseRelease(Surface(), Qt::LeftButton); }},
  };
  PaintCounter paints(Surface());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lets paints left over from the case before happen first, so that they are not counted for
    // this one.
    QApplication::processEvents();
    paints.count = 0;
    c.change();
    // A widget usually only asks for a repaint and gets it from the event loop, so the events have
    // to run before the count is read.
    QApplication::processEvents();
    EXPECT_GT(paints.count, 0);
  }
}

TEST_F(PowerButtonTest, LooksPushedWhileTheMouseIsDown) {
  // A point on the bevel, just inside the edge. It is light while the face is raised and changes
  // when the face is pushed in, so one pixel tells the two looks apart.
  const QPoint corner(1, 1);
  const QColor raised = Pixel(corner);
  EXPECT_EQ(raised, QColor(255, 255, 255));  // the light edge of a raised face
  const QPoint inside = Surface()->rect().center();

  QTest::mousePress(Surface(), Qt::LeftButton, {}, inside);
  EXPECT_TRUE(button->Down());
  EXPECT_NE(Pixel(corner), raised);
  EXPECT_FALSE(button->Active());  // nothing happens until the release

  // Dragged off it pops up, dragged back it goes down again.
  QTest::mouseMove(Surface(), QPoint(-5, -5));
  EXPECT_FALSE(button->Down());
  EXPECT_EQ(Pixel(corner), raised);
  QTest::mouseMove(Surface(), inside);
  EXPECT_TRUE(button->Down());

  QTest::mouseRelease(Surface(), Qt::LeftButton, {}, inside);
  EXPECT_FALSE(button->Down());
  EXPECT_EQ(Pixel(corner), raised);
  EXPECT_TRUE(button->Active());

  // Space pushes it in until released.
  Surface()->setFocus(Qt::TabFocusReason);
  QTest::keyPress(Surface(), Qt::Key_Space);
  EXPECT_TRUE(button->Down());
  EXPECT_NE(Pixel(corner), raised);
  QTest::keyRelease(Surface(), Qt::Key_Space);
  EXPECT_FALSE(button->Down());
  // The mouse click above had switched the button on, so the click made with Space switches it
  // off.
  EXPECT_FALSE(button->Active());
}

}  // namespace

int main(int argc, char** argv) {
  // Qt chooses its platform plugin while QApplication is constructed, so this has to come first.
  // With the offscreen plugin the tests need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // Widgets may be created only while a QApplication exists, so it is made before the tests run
  // and outlives them all. googletest has already taken its own options out of argv by now.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

// The scope's properties dialog on real widgets: opened through
// ShowProperties, driven through the hook the way a user would (typing
// into fields, ticking boxes, pressing OK or Cancel), and judged by what
// the scope's own picture and its stored description show afterwards.
//
// The scope: 700 x 400 at (60, 40), three channels "Left", "Right", "Mid",
// Y auto-scaling off (the fixed range -1000 ... 1000), and 112 samples of
// the constant 5 on every channel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "dataflow/OWOperations.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/SLRealBuffer.h"
#include "platform/mainthread.h"
#include "platform/vcl/Streaming.h"
#include "scope/SLScope.h"
#include "scope/SLScopeProperties.h"
#include "scope/ScopeClasses.h"
#include "tests/support/PinHarness.h"
#include "tests/support/TestWindow.h"

namespace {

using namespace std::chrono_literals;

constexpr double kLevel = 5;
const QColor kTraceRed(255, 0, 0);

template <typename T>
T* Child(QDialog* dialog, const char* name) {
  T* widget = dialog->findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << "no widget named " << name;
  return widget;
}

// Replaces the field's text key by key, as typing over a selection does.
void Type(QDialog* dialog, const char* field, const QString& text) {
  QLineEdit* edit = Child<QLineEdit>(dialog, field);
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Backspace);
  } else {
    QTest::keyClicks(edit, text);
  }
  ASSERT_EQ(edit->text(), text);
}

void Press(QDialog* dialog, const char* button) {
  QPushButton* b = Child<QPushButton>(dialog, button);
  ASSERT_NE(b, nullptr);
  b->click();
}

// The pixels of `color` inside rect, row by row.
std::vector<int> RowCounts(const QImage& image, const TSLPixelRect& rect, const QColor& color) {
  std::vector<int> rows;
  for (int y = rect.top; y < rect.bottom; ++y) {
    int n = 0;
    for (int x = rect.left; x < rect.right; ++x) {
      if (image.pixelColor(x, y).rgb() == color.rgb()) ++n;
    }
    rows.push_back(n);
  }
  return rows;
}

int Total(const std::vector<int>& rows) {
  int n = 0;
  for (int r : rows) n += r;
  return n;
}

class ScopeProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    mainthread::Install(&hook);
    window.reset(new TTestWindow(nullptr));
    window->SetName("Form1");
    scope = new TSLScope(window.get());
    scope->SetName("SLScope1");
    scope->Channels()->Add();
    scope->Channels()->Add();
    const char* names[] = {"Left", "Right", "Mid"};
    for (int i = 0; i < 3; ++i) Channel(i).SetName(names[i]);
    Channel(0).SetColor(vcl::colors::clRed);
    scope->YAxis()->AutoScaling()->SetEnabled(false);
    scope->SetBounds(60, 40, 700, 400);
    scope->Widget()->show();
    QApplication::processEvents();  // the first picture lays the views out
    for (int i = 0; i < 3; ++i) {
      sources.push_back(std::make_unique<Source>());
      ASSERT_TRUE(sources.back()->pin->Connect(Channel(i).InputPin()));
      sources.back()->pin->Notify(MakePtr<TOWStartSampleRateOperation>(11025.0));
      std::vector<double> v(112, kLevel);
      sources.back()->pin->SendBuffer(ISLRealBuffer(new TSLRealBuffer(v.data(), v.size())));
    }
    hook.AdvanceTime(100ms);
    TSLScopeProperties::SetExecuteHook(nullptr);
  }
  void TearDown() override {
    TSLScopeProperties::SetExecuteHook(nullptr);
    for (auto& s : sources) s->pin->Disconnect();
    sources.clear();
    window.reset();
    mainthread::Install(nullptr);
  }

  TSLScopeChannel& Channel(int i) { return *scope->Channels()->Items(i); }

  // Opens the dialog on page kind and item, runs `user` on it, and answers
  // ShowProperties's result.
  bool Open(int kind, int item, const std::function<void(QDialog*)>& user) {
    TSLScopeProperties::SetExecuteHook(user);
    const bool accepted = scope->ShowProperties(kind, item);
    TSLScopeProperties::SetExecuteHook(nullptr);
    return accepted;
  }

  // The control's own picture once the pending repaint has run.
  const QImage& Picture() {
    QApplication::processEvents();
    return scope->OffscreenBitmap().Image();
  }
  TSLPixelRect DataView() const { return scope->DataView()->ViewRect(); }
  // The pixels of color in the data view of the control's own picture.
  std::vector<int> Rows(const QColor& color) {
    const QImage& image = Picture();  // lays out the data view first
    return RowCounts(image, DataView(), color);
  }
  int Pixels(const QColor& color) { return Total(Rows(color)); }

  // The row of the data view where the red trace of Left runs (only Left
  // is drawn in red), or -1.
  int TraceRow() {
    const std::vector<int> rows = Rows(kTraceRed);
    int best = -1, most = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] > most) {
        most = rows[i];
        best = DataView().top + static_cast<int>(i);
      }
    }
    return best;
  }

  std::string Stored() { return vcl::WriteComponentText(*window); }

  struct Source : harness::LooseSource<TSLOWRealSourcePin> {};

  mainthread::QueueHook hook;
  TTestWindowPtr window;
  TSLScope* scope = nullptr;
  std::vector<std::unique_ptr<Source>> sources;
};

// --- Pages ---------------------------------------------------------------

TEST_F(ScopeProperties, PagesInOrderWithTheirCaptionsAndNoMarkerGroups) {
  QStringList captions;
  std::vector<int> kinds;
  bool overlaysEmpty = true;
  Open(ppChannels, 0, [&](QDialog* d) {
    QTabWidget* pages = Child<QTabWidget>(d, "Pages");
    ASSERT_NE(pages, nullptr);
    for (int i = 0; i < pages->count(); ++i) {
      captions << pages->tabText(i);
      kinds.push_back(pages->widget(i)->property("pageKind").toInt());
    }
    for (const char* name : {"ChannelLinks", "Zones", "Ellipses", "Cursors", "CursorLinks"}) {
      QListWidget* list = Child<QListWidget>(d, (std::string(name) + "List").c_str());
      QLabel* note = Child<QLabel>(d, (std::string(name) + "Note").c_str());
      if (list == nullptr || note == nullptr || list->count() != 0 ||
          !note->text().startsWith("This display has no")) {
        overlaysEmpty = false;
      }
    }
    d->reject();
  });
  EXPECT_EQ(captions, QStringList({"Channels", "Channel Links", "Zones", "Ellipses", "Cursors",
                                   "Cursor Links", "X Axes", "Y Axes", "Trigger"}));
  EXPECT_EQ(kinds, (std::vector<int>{0, 1, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(overlaysEmpty);
}

struct OpenCase {
  const char* name;
  int kind;
  int item;
  const char* page;     // caption of the page shown first
  const char* list;     // the list whose selection is checked, or null
  int selected;         // its selected row
};

const OpenCase kOpenCases[] = {
    {"ThirdChannel", ppChannels, 2, "Channels", "ChannelList", 2},
    {"SecondChannel", ppChannels, 1, "Channels", "ChannelList", 1},
    {"ChannelPastTheEnd", ppChannels, 3, "Channels", "ChannelList", 0},
    {"NegativeChannel", ppChannels, -1, "Channels", "ChannelList", 0},
    {"MainXAxis", ppXAxes, 0, "X Axes", "XAxisList", 0},
    {"MainYAxis", ppYAxes, 0, "Y Axes", "YAxisList", 0},
    {"Trigger", ppTrigger, 3, "Trigger", "ChannelList", 0},
    {"AdditionalYAxisThatIsNotThere", ppYAxes, 1, "Y Axes", "YAxisList", 0},
    {"Cursors", ppCursors, 0, "Cursors", "CursorsList", -1},
    {"ChannelLinks", ppChannelLinks, 0, "Channel Links", "ChannelLinksList", -1},
    {"AbsentMarkerGroups", ppMarkerGroups, 0, "Channels", "ChannelList", 0},
    {"UnknownKind", 42, 0, "Channels", "ChannelList", 0},
    {"NegativeKind", -1, 0, "Channels", "ChannelList", 0},
};

class ScopePropertiesOpen : public ScopeProperties,
                            public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ScopePropertiesOpen, ShowsTheRequestedPageAndItemFirst) {
  const OpenCase& c = GetParam();
  QString page;
  int selected = -2;
  QString shownName;
  Open(c.kind, c.item, [&](QDialog* d) {
    QTabWidget* pages = Child<QTabWidget>(d, "Pages");
    ASSERT_NE(pages, nullptr);
    page = pages->tabText(pages->currentIndex());
    selected = Child<QListWidget>(d, c.list)->currentRow();
    shownName = Child<QLineEdit>(d, "ChannelName")->text();
    d->reject();
  });
  EXPECT_EQ(page, c.page);
  EXPECT_EQ(selected, c.selected);
  // The channel fields show the selected channel (the first one when the
  // dialog opened on another page).
  const int channel = std::string(c.list) == "ChannelList" ? c.selected : 0;
  EXPECT_EQ(shownName.toStdString(), Channel(channel).Name());
}

INSTANTIATE_TEST_SUITE_P(Cases, ScopePropertiesOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScopeProperties, OpensTopRightOfTheControlAfterTheMouseLeft) {
  scope->MouseMove({100, 100});
  int x = 0, y = 0;
  ASSERT_TRUE(scope->MousePoint(x, y));
  bool mouseGone = false, visible = false, modal = false;
  QPoint at, expected;
  int width = 0;
  Open(ppChannels, 0, [&](QDialog* d) {
    mouseGone = !scope->MousePoint(x, y);
    visible = d->isVisible();
    modal = d->isModal();
    at = d->pos();
    width = d->width();
    expected = scope->Widget()->mapToGlobal(QPoint(700 - width - 20, 20));
    d->reject();
  });
  EXPECT_TRUE(mouseGone) << "the hover state was left behind";
  EXPECT_TRUE(visible);
  EXPECT_TRUE(modal);
  EXPECT_EQ(at, expected);
  // The control sits at (60, 40) on the screen.
  EXPECT_EQ(at, QPoint(60 + 700 - width - 20, 40 + 20));
}

TEST_F(ScopeProperties, StaysOnTheScreenBesideANarrowControlAtItsLeftEdge) {
  scope->SetBounds(0, 100, 200, 300);
  QPoint at;
  QRect screen;
  Open(ppChannels, 0, [&](QDialog* d) {
    at = d->pos();
    screen = d->screen()->availableGeometry();
    d->reject();
  });
  // 200 - width - 20 would be far left of the screen.
  EXPECT_EQ(at.x(), screen.left());
  EXPECT_EQ(at.y(), 120);
}

// --- Immediate effect ----------------------------------------------------

TEST_F(ScopeProperties, AChannelColourShowsInThePictureWhileTyping) {
  const QColor teal(0x12, 0xD4, 0xA5);
  ASSERT_GT(Pixels(kTraceRed), 100);
  ASSERT_EQ(Pixels(teal), 0);
  int tealPixels = -1, redPixels = -1;
  const bool accepted = Open(ppChannels, 0, [&](QDialog* d) {
    Type(d, "ChannelColor", "#12D4A5");
    tealPixels = Pixels(teal);
    redPixels = Pixels(kTraceRed);
    Press(d, "OKButton");
  });
  EXPECT_TRUE(accepted);
  EXPECT_GT(tealPixels, 100) << "the trace did not change colour while the dialog was open";
  EXPECT_EQ(redPixels, 0);
  EXPECT_EQ(Channel(0).Color(), vcl::TColor{0xA5D412});
}

TEST_F(ScopeProperties, AYRangeMovesTheTraceWhileTyping) {
  // 5 in -1000 ... 1000 runs through the middle of the data view.
  const TSLPixelRect view = DataView();
  const auto rowOf = [&](double value, double low, double high) {
    return view.top + (high - value) / (high - low) * (view.Height() - 1);
  };
  ASSERT_NEAR(TraceRow(), rowOf(kLevel, -1000, 1000), 1.5);
  ASSERT_GT(view.Height(), 100);
  int row = -1;
  double viewMin = 0, viewMax = 0;
  Open(ppYAxes, 0, [&](QDialog* d) {
    // Typed end by end: "-10" passes through "-" and "-1".
    Type(d, "YMinimum", "-10");
    Type(d, "YMaximum", "10");
    row = TraceRow();
    const TSLAxisRanges r = scope->YAxis()->Ranges();
    viewMin = r.viewMin;
    viewMax = r.viewMax;
    Press(d, "OKButton");
  });
  EXPECT_DOUBLE_EQ(viewMin, -10);
  EXPECT_DOUBLE_EQ(viewMax, 10);
  // A quarter of the way down.
  EXPECT_NEAR(row, rowOf(kLevel, -10, 10), 1.5);
}

TEST_F(ScopeProperties, SwitchingYAutoScalingOnFollowsTheDataAtOnce) {
  double low = 0, high = 0;
  bool fieldsLocked = false;
  Open(ppYAxes, 0, [&](QDialog* d) {
    // The fixed range, as the picture was last drawn with it.
    ASSERT_DOUBLE_EQ(scope->YAxis()->Ranges().viewMin, -1000);
    Child<QCheckBox>(d, "YAutoScale")->click();
    const TSLAxisRanges r = scope->YAxis()->Ranges();
    low = r.viewMin;
    high = r.viewMax;
    fieldsLocked = !Child<QLineEdit>(d, "YMinimum")->isEnabled() &&
                   !Child<QLineEdit>(d, "YMaximum")->isEnabled();
    Press(d, "OKButton");
  });
  EXPECT_TRUE(scope->YAxis()->AutoScaling()->Enabled());
  // Constant data spread by half a unit each way, plus the room above and
  // below: a range around 5, nowhere near -1000 ... 1000.
  EXPECT_LT(low, kLevel);
  EXPECT_GT(high, kLevel);
  EXPECT_GT(low, -10);
  EXPECT_LT(high, 20);
  EXPECT_TRUE(fieldsLocked) << "values the data decide cannot be typed over";
}

TEST_F(ScopeProperties, TheColourButtonsChoiceLandsInTheFieldAndOnTheChannel) {
  QString field;
  bool chooserSeen = false;
  Open(ppChannels, 1, [&](QDialog* d) {
    // The chooser is modal in its turn: answer it from inside its loop.
    QTimer::singleShot(0, [&] {
      auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      chooserSeen = chooser != nullptr;
      if (chooser == nullptr) return;
      chooser->setCurrentColor(QColor(0x20, 0x40, 0x60));
      chooser->accept();
    });
    Press(d, "ChannelColorButton");
    field = Child<QLineEdit>(d, "ChannelColor")->text();
    Press(d, "OKButton");
  });
  EXPECT_TRUE(chooserSeen);
  EXPECT_EQ(field, "#204060");
  EXPECT_EQ(Channel(1).Color(), vcl::TColor{0x604020});
}

// --- Cancel --------------------------------------------------------------

// Every field the dialog has, changed.
void ChangeEverything(QDialog* d) {
  Type(d, "ChannelName", "Renamed");
  Type(d, "ChannelColor", "#00FF00");
  Type(d, "ChannelWidth", "7");
  Child<QCheckBox>(d, "ChannelVisible")->click();
  Child<QComboBox>(d, "ChannelMode")->setCurrentIndex(2);
  Child<QListWidget>(d, "ChannelList")->setCurrentRow(2);
  Type(d, "ChannelColor", "#0000FF");
  Type(d, "YMinimum", "-3");
  Type(d, "YMaximum", "12.5");
  Child<QComboBox>(d, "YTicksMode")->setCurrentIndex(1);
  Type(d, "YTickStep", "2.5");
  Type(d, "YMinorTicks", "4");
  Child<QComboBox>(d, "YPrecisionMode")->setCurrentIndex(1);
  Type(d, "YPrecision", "5");
  Child<QCheckBox>(d, "YFixedPrecision")->click();
  Type(d, "YTitle", "Volts");
  Child<QCheckBox>(d, "XMinimumAuto")->click();
  Type(d, "XMinimum", "10");
  Child<QCheckBox>(d, "XMaximumAuto")->click();
  Type(d, "XMaximum", "90");
  Type(d, "XTitle", "Time");
  Type(d, "XPrecision", "1");
  Child<QComboBox>(d, "TriggerMode")->setCurrentIndex(2);
  Child<QComboBox>(d, "TriggerChannel")->setCurrentIndex(1);
  Child<QComboBox>(d, "TriggerSlope")->setCurrentIndex(1);
  Type(d, "TriggerLevel", "-2.5");
  // Zeros away from their defaults: stored only among the kept zeros.
  Type(d, "TriggerHysteresis", "0");
  Type(d, "TriggerPosition", "0");
  Child<QCheckBox>(d, "ReadoutVisible")->click();
  Child<QComboBox>(d, "ReadoutChannel")->setCurrentIndex(2);
}

struct CancelCase {
  const char* name;
  std::function<void(QDialog*)> close;
};

const CancelCase kCancelCases[] = {
    {"CancelButton", [](QDialog* d) { Press(d, "CancelButton"); }},
    {"EscapeKey", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
    {"WindowClosed", [](QDialog* d) { d->close(); }},
    {"LeftOpenByTheHook", [](QDialog*) {}},
};

class ScopePropertiesCancel : public ScopeProperties,
                              public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ScopePropertiesCancel, RestoresWhatTheScopeHadWhenTheDialogOpened) {
  const std::string before = Stored();
  const int redBefore = Pixels(kTraceRed);
  std::string during;
  const bool accepted = Open(ppChannels, 0, [&](QDialog* d) {
    ChangeEverything(d);
    during = Stored();
    GetParam().close(d);
  });
  EXPECT_FALSE(accepted);
  EXPECT_NE(during, before) << "the edits did not reach the scope";
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(Channel(0).Name(), "Left");
  EXPECT_EQ(Pixels(kTraceRed), redBefore);
}

INSTANTIATE_TEST_SUITE_P(Ways, ScopePropertiesCancel, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Refused input -------------------------------------------------------

struct BadInput {
  const char* name;
  int page;
  const char* field;
  const char* text;
  const char* hint;  // the page's hint line
  // What unlocks the field first (it is disabled while the data or the
  // automatic ticks decide its value).
  void (*unlock)(QDialog*) = nullptr;
};

void OwnXMinimum(QDialog* d) { Child<QCheckBox>(d, "XMinimumAuto")->click(); }
void OwnXMaximum(QDialog* d) { Child<QCheckBox>(d, "XMaximumAuto")->click(); }
void CustomYTicks(QDialog* d) { Child<QComboBox>(d, "YTicksMode")->setCurrentIndex(1); }

const BadInput kBadInputs[] = {
    {"WidthZero", ppChannels, "ChannelWidth", "0", "ChannelsHint"},
    {"WidthThousand", ppChannels, "ChannelWidth", "1000", "ChannelsHint"},
    {"WidthNotANumber", ppChannels, "ChannelWidth", "wide", "ChannelsHint"},
    {"WidthFraction", ppChannels, "ChannelWidth", "2.5", "ChannelsHint"},
    {"WidthEmpty", ppChannels, "ChannelWidth", "", "ChannelsHint"},
    {"ColourNotAColour", ppChannels, "ChannelColor", "#12345", "ChannelsHint"},
    {"ColourTransparent", ppChannels, "ChannelColor", "#8012D4A5", "ChannelsHint"},
    {"NameEmpty", ppChannels, "ChannelName", "", "ChannelsHint"},
    {"NameBlank", ppChannels, "ChannelName", "   ", "ChannelsHint"},
    {"MinimumAboveMaximum", ppYAxes, "YMinimum", "2000", "YAxesHint"},
    {"MinimumEqualsMaximum", ppYAxes, "YMinimum", "1000", "YAxesHint"},
    {"MaximumBelowMinimum", ppYAxes, "YMaximum", "-5000", "YAxesHint"},
    {"MinimumNotANumber", ppYAxes, "YMinimum", "abc", "YAxesHint"},
    {"MinimumTrailingJunk", ppYAxes, "YMinimum", "12abc", "YAxesHint"},
    {"MinimumInfinite", ppYAxes, "YMinimum", "-inf", "YAxesHint"},
    {"MaximumNaN", ppYAxes, "YMaximum", "nan", "YAxesHint"},
    {"TickStepZero", ppYAxes, "YTickStep", "0", "YAxesHint", CustomYTicks},
    {"TickStepNegative", ppYAxes, "YTickStep", "-1", "YAxesHint", CustomYTicks},
    {"MinorTicksTooMany", ppYAxes, "YMinorTicks", "1001", "YAxesHint"},
    {"PrecisionTooHigh", ppYAxes, "YPrecision", "19", "YAxesHint"},
    {"XMinimumAboveMaximum", ppXAxes, "XMinimum", "5000", "XAxesHint", OwnXMinimum},
    {"XMaximumNotANumber", ppXAxes, "XMaximum", "1e", "XAxesHint", OwnXMaximum},
    {"TriggerLevelNotANumber", ppTrigger, "TriggerLevel", "1e", "TriggerHint"},
    {"TriggerLevelInfinite", ppTrigger, "TriggerLevel", "inf", "TriggerHint"},
    {"HysteresisAboveHalf", ppTrigger, "TriggerHysteresis", "51", "TriggerHint"},
    {"HysteresisNegative", ppTrigger, "TriggerHysteresis", "-1", "TriggerHint"},
    {"PositionPastTheRight", ppTrigger, "TriggerPosition", "101", "TriggerHint"},
    {"PositionNegative", ppTrigger, "TriggerPosition", "-0.5", "TriggerHint"},
    {"PositionEmpty", ppTrigger, "TriggerPosition", "", "TriggerHint"},
};

class ScopePropertiesBadInput : public ScopeProperties,
                                public ::testing::WithParamInterface<BadInput> {};

// Typed key by key, the text may pass through values that are right
// ("100" on the way to "1000") and are applied as the user goes; the key
// that makes it wrong changes nothing more.
TEST_P(ScopePropertiesBadInput, IsRefusedInTheFieldWithAHintAndNeverApplied) {
  const BadInput& c = GetParam();
  const std::string original = Stored();
  QString hint, tip;
  bool hintShown = false, stillOpen = false;
  std::string beforeLastKey, afterLastKey;
  const bool accepted = Open(c.page, 0, [&](QDialog* d) {
    if (c.unlock != nullptr) c.unlock(d);
    const QString text = c.text;
    QLineEdit* edit = Child<QLineEdit>(d, c.field);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    edit->setFocus();
    edit->selectAll();
    const QString allButLast = text.chopped(text.isEmpty() ? 0 : 1);
    if (!allButLast.isEmpty()) QTest::keyClicks(edit, allButLast);
    beforeLastKey = Stored();
    if (allButLast.isEmpty()) edit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(edit, text.right(1));
    }
    ASSERT_EQ(edit->text(), text);
    afterLastKey = Stored();
    QLabel* line = Child<QLabel>(d, c.hint);
    ASSERT_NE(line, nullptr);
    hintShown = line->isVisible();
    hint = line->text();
    tip = edit->toolTip();
    // OK does not pretend the text was taken.
    Press(d, "OKButton");
    stillOpen = d->isVisible();
    d->reject();
  });
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(hintShown);
  EXPECT_FALSE(hint.isEmpty());
  EXPECT_FALSE(tip.isEmpty());
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(afterLastKey, beforeLastKey) << "the refused text reached the scope";
  EXPECT_EQ(Stored(), original);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScopePropertiesBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScopeProperties, ANewRangeTypedEndByEndIsAppliedOnceThePairIsRight) {
  bool refusedBetween = false, hintGone = false;
  double lowBetween = 0;
  const bool accepted = Open(ppYAxes, 0, [&](QDialog* d) {
    // 2000 ... 3000 from -1000 ... 1000: the minimum first is above the
    // old maximum for a moment.
    Type(d, "YMinimum", "2000");
    refusedBetween = Child<QLabel>(d, "YAxesHint")->isVisible();
    lowBetween = scope->YAxis()->Min()->Value();
    Type(d, "YMaximum", "3000");
    hintGone = !Child<QLabel>(d, "YAxesHint")->isVisible() &&
               Child<QLineEdit>(d, "YMinimum")->toolTip().isEmpty();
    Press(d, "OKButton");
  });
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(refusedBetween);
  // Key by key, "200" was the last text that made a range with 1000.
  EXPECT_DOUBLE_EQ(lowBetween, 200);
  EXPECT_TRUE(hintGone);
  EXPECT_DOUBLE_EQ(scope->YAxis()->Min()->Value(), 2000);
  EXPECT_DOUBLE_EQ(scope->YAxis()->Max()->Value(), 3000);
}

TEST_F(ScopeProperties, ChoosingAnotherChannelDropsTheRefusedTextOfTheFirst) {
  bool hintGone = false;
  QString width;
  Open(ppChannels, 0, [&](QDialog* d) {
    Type(d, "ChannelWidth", "0");
    Child<QListWidget>(d, "ChannelList")->setCurrentRow(1);
    hintGone = !Child<QLabel>(d, "ChannelsHint")->isVisible();
    width = Child<QLineEdit>(d, "ChannelWidth")->text();
    Type(d, "ChannelWidth", "3");
    Press(d, "OKButton");
  });
  EXPECT_TRUE(hintGone);
  EXPECT_EQ(width, "1");
  EXPECT_EQ(Channel(0).Width(), 1);
  EXPECT_EQ(Channel(1).Width(), 3);
}

// --- Trigger page --------------------------------------------------------

TEST_F(ScopeProperties, TheTriggerPageShowsTheSettingsAndAppliesEditsAtOnce) {
  TSLScopeTrigger& t = *scope->Trigger();
  t.SetMode(TSLTriggerMode::tmAuto);
  t.SetChannel(2);
  t.SetLevel(1.25);
  t.SetPosition(40);
  // A channel that is not there is shown as the first, which it stands for.
  scope->Readout()->SetChannel(7);
  QStringList shown;
  TSLTriggerSlope slopeDuring{};
  double levelDuring = 0, hysteresisDuring = 0, positionDuring = 0;
  bool readoutDuring = false;
  const bool accepted = Open(ppTrigger, 0, [&](QDialog* d) {
    for (const char* combo : {"TriggerMode", "TriggerChannel", "TriggerSlope", "ReadoutChannel"}) {
      shown << Child<QComboBox>(d, combo)->currentText();
    }
    for (const char* field : {"TriggerLevel", "TriggerHysteresis", "TriggerPosition"}) {
      shown << Child<QLineEdit>(d, field)->text();
    }
    shown << (Child<QCheckBox>(d, "ReadoutVisible")->isChecked() ? "on" : "off");
    Child<QComboBox>(d, "TriggerSlope")->setCurrentIndex(1);
    Type(d, "TriggerLevel", "-7");
    Type(d, "TriggerHysteresis", "12.5");
    Type(d, "TriggerPosition", "100");
    Child<QCheckBox>(d, "ReadoutVisible")->click();
    slopeDuring = t.Slope();
    levelDuring = t.Level();
    hysteresisDuring = t.Hysteresis();
    positionDuring = t.Position();
    readoutDuring = scope->Readout()->Visible();
    Press(d, "OKButton");
  });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(shown, QStringList({"Auto", "Mid", "Rising", "Left", "1.25", "1", "40", "off"}));
  EXPECT_EQ(slopeDuring, TSLTriggerSlope::tsFalling);
  EXPECT_EQ(levelDuring, -7);
  EXPECT_EQ(hysteresisDuring, 12.5);
  EXPECT_EQ(positionDuring, 100);
  EXPECT_TRUE(readoutDuring);
  EXPECT_EQ(t.Mode(), TSLTriggerMode::tmAuto);
  EXPECT_EQ(t.Level(), -7);
  EXPECT_TRUE(scope->Readout()->Visible());
  // Untouched, the readout's channel keeps what it had.
  EXPECT_EQ(scope->Readout()->Channel(), 7);
}

// --- Stored description --------------------------------------------------

TEST_F(ScopeProperties, WhatOKKeepsIsInTheStoredDescription) {
  const bool accepted = Open(ppChannels, 0, [&](QDialog* d) {
    ChangeEverything(d);
    Press(d, "OKButton");
  });
  ASSERT_TRUE(accepted);

  const std::string text = Stored();
  vcl::ClassRegistry classes;
  RegisterScopeClasses(classes);
  TTestWindowPtr copy(new TTestWindow(nullptr));
  vcl::ReadComponentText(text, *copy, classes);
  auto* loaded = dynamic_cast<TSLScope*>(copy->FindComponent("SLScope1"));
  ASSERT_NE(loaded, nullptr) << text;
  ASSERT_EQ(loaded->Channels()->Count(), 3);

  const TSLScopeChannel& first = *loaded->Channels()->Items(0);
  EXPECT_EQ(first.Name(), "Renamed");
  EXPECT_EQ(first.Color(), vcl::colors::clLime);
  EXPECT_EQ(first.Width(), 7);
  EXPECT_FALSE(first.Visible());
  EXPECT_EQ(first.ChannelMode(), TSLScopeChannelMode::cmBar);
  EXPECT_EQ(loaded->Channels()->Items(1)->Name(), "Right");
  EXPECT_EQ(loaded->Channels()->Items(2)->Color(), vcl::colors::clBlue);

  TSLScopeYAxis& y = *loaded->YAxis();
  EXPECT_DOUBLE_EQ(y.Min()->Value(), -3);
  EXPECT_DOUBLE_EQ(y.Max()->Value(), 12.5);
  EXPECT_FALSE(y.AutoScaling()->Enabled());
  EXPECT_EQ(y.MajorTicks()->Mode(), TSLMajorTicksMode::mtmCustom);
  EXPECT_DOUBLE_EQ(y.MajorTicks()->Step(), 2.5);
  EXPECT_EQ(y.MinorTicks()->Count(), 4u);
  EXPECT_EQ(y.Format()->PrecisionMode(), TSLPrecisionMode::dpmScientific);
  EXPECT_EQ(y.Format()->Precision(), 5);
  EXPECT_TRUE(y.Format()->FixedPrecision());
  EXPECT_EQ(y.AxisLabel()->Text(), "Volts");

  TSLScopeXAxis& x = *loaded->XAxis();
  EXPECT_FALSE(x.Min()->AutoScale());
  EXPECT_FALSE(x.Max()->AutoScale());
  EXPECT_DOUBLE_EQ(x.Min()->Value(), 10);
  EXPECT_DOUBLE_EQ(x.Max()->Value(), 90);
  EXPECT_EQ(x.AxisLabel()->Text(), "Time");
  EXPECT_EQ(x.Format()->Precision(), 1);

  const TSLScopeTrigger& t = *loaded->Trigger();
  EXPECT_EQ(t.Mode(), TSLTriggerMode::tmNormal);
  EXPECT_EQ(t.Channel(), 1);
  EXPECT_EQ(t.Slope(), TSLTriggerSlope::tsFalling);
  EXPECT_EQ(t.Level(), -2.5);
  EXPECT_EQ(t.Hysteresis(), 0);
  EXPECT_EQ(t.Position(), 0);
  EXPECT_TRUE(loaded->Readout()->Visible());
  EXPECT_EQ(loaded->Readout()->Channel(), 2);

  // And written again, the same text: nothing was lost on the way.
  EXPECT_EQ(vcl::WriteComponentText(*copy), text);
}

}  // namespace

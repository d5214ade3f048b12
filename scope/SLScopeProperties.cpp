/*
 * Runs the modal dialog that edits a scope's channels, main axes, trigger and readout, applying
 * accepted edits to the scope as they are typed or clicked. The dialog first captures the scope's
 * values, then builds its pages, which fill their widgets from the scope; from then on the
 * widgets' change signals call the scope's setters. Text that does not parse or is out of range
 * goes to the page's hints instead, and OK is refused while a hint stands. Closing the dialog
 * without OK writes the captured values back, so a newly editable value has to be added to the
 * capture and the restore as well as to its page.
 */
#include "scope/SLScopeProperties.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "scope/SLScope.h"

namespace {

// The one hook shared by all calls of Execute. It is built on first use, so it does not depend on
// the order in which static objects are initialised. Until SetExecuteHook stores something it is
// empty, and Execute tests for that.
TSLScopeProperties::ExecuteHook& Hook() {
  static TSLScopeProperties::ExecuteHook hook;
  return hook;
}

// Lower limits in pixels, applied to each direction on its own: a size hint of 480 by 450 opens
// the dialog at 520 by 450.
constexpr int kMinimumWidth = 520;
constexpr int kMinimumHeight = 400;
// From the control's top right corner to the dialog's.
constexpr int kCornerGap = 20;

// --- Reading fields ------------------------------------------------------

// Numbers as a program writes them ("1e-3", "-2.5"), whatever the desktop's
// language: a stored description uses the same notation.
std::optional<double> ParseNumber(const QString& text) {
  bool ok = false;
  const double value = QLocale::c().toDouble(text.trimmed(), &ok);
  // The conversion also takes "inf" and "nan" as numbers. A nan would slip through the callers'
  // range checks, because every ordering comparison with it is false, so it is stopped here.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Both limits are included, and a value outside them gives no result rather than the nearest
// limit: with 0 and 18, "18" gives 18 while "19", "2.5" and an empty text give nothing.
std::optional<int> ParseWhole(const QString& text, int low, int high) {
  bool ok = false;
  const int value = QLocale::c().toInt(text.trimmed(), &ok);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

// Any decimal of 15 significant digits survives the way through a double, so 0.1 is shown as "0.1"
// and not with the tail of its binary form.
QString NumberText(double value) { return QLocale::c().toString(value, 'g', 15); }

// Red goes into the lowest byte and blue into the third, the reverse of the written form: #FF8000
// becomes 0x000080FF. Alpha is dropped, which loses nothing for typed colours because ApplyColor
// refuses transparent ones.
vcl::TColor ToTColor(const QColor& color) {
  return vcl::TColor{static_cast<std::int32_t>(color.red() | (color.green() << 8) |
                                               (color.blue() << 16))};
}

// QColor gives "#rrggbb" in small letters; capitals match the field's placeholder and what
// PickColor writes.
QString ColorText(vcl::TColor color) { return vcl::ToQColor(color).name().toUpper(); }

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(color);
  return QIcon(pixmap);
}

// --- Hints ---------------------------------------------------------------

// The fields of one page whose text was refused: each is framed in red and
// carries its reason as a tooltip; the page's hint line shows the reason of
// the first. A refused text is never applied.
class FieldHints {
 public:
  // The label still belongs to its page. While hidden it takes no room in the layout.
  explicit FieldHints(QLabel* line) : line_(line) {
    line_->setStyleSheet("color: #C00000;");
    line_->setWordWrap(true);
    line_->hide();
  }

  // An empty reason takes the field's refusal back.
  void Set(QWidget* field, const QString& reason) {
    // A linear search is enough for a handful of fields, and the vector keeps the order of refusal
    // that First and Show depend on.
    const auto it = std::find_if(errors_.begin(), errors_.end(),
                                 [field](const auto& e) { return e.first == field; });
    if (reason.isEmpty()) {
      if (it == errors_.end()) return;
      errors_.erase(it);
      Unmark(field);
    } else {
      if (it != errors_.end()) {
        // A field refused again keeps its place: if the minimum was refused before the maximum, a
        // new reason for the minimum leaves it first.
        it->second = reason;
      } else {
        errors_.emplace_back(field, reason);
      }
      field->setStyleSheet("border: 1px solid #C00000;");
      field->setToolTip(reason);
    }
    Show();
  }
  // The frames have to go before the list is emptied, since the list is the record of which fields
  // carry one.
  void Clear() {
    for (const auto& e : errors_) Unmark(e.first);
    errors_.clear();
    Show();
  }
  bool Any() const { return !errors_.empty(); }
  // The field refused longest ago: the one the hint line speaks of.
  QWidget* First() const { return errors_.empty() ? nullptr : errors_.front().first; }

 private:
  // Clears the whole style sheet and tooltip, so a field passed to Set must not have either of its
  // own.
  static void Unmark(QWidget* field) {
    field->setStyleSheet(QString());
    field->setToolTip(QString());
  }
  // Runs after each change to the list, so the line moves on to the next refused field when the
  // first one is put right.
  void Show() {
    if (errors_.empty()) {
      line_->clear();
      line_->hide();
    } else {
      line_->setText(errors_.front().second);
      line_->show();
    }
  }

  QLabel* line_;
  // In order of refusal, at most one entry per field; the widgets belong to the page.
  std::vector<std::pair<QWidget*, QString>> errors_;
};

// The name is copied into a QString, so callers may pass a pointer into a temporary, as AxisPage
// does.
QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  return box;
}

// The order of the items matters: callers cast the index to an enum and back, so it must follow
// the enum's values.
QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  for (const char* item : items) combo->addItem(item);
  return combo;
}

QListWidget* List(QWidget* parent, const QString& name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  // With the width fixed, extra room in the dialog goes to the fields beside the list.
  list->setFixedWidth(140);
  return list;
}

QLabel* HintLine(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  return label;
}

// --- What Cancel puts back -----------------------------------------------

struct ChannelState {
  // Snapshot fills this struct by position, so a field added or moved here must be added or moved
  // there too.
  std::string name;
  vcl::TColor color;
  int width = 1;
  bool visible = true;
  TSLScopeChannelMode mode = TSLScopeChannelMode::cmLine;
};

// The axis values the dialog can change. The same copy serves two uses: AxisPage fills its widgets
// from it, and the dialog keeps one per axis for Restore.
struct AxisState {
  double minimum = 0, maximum = 0;
  bool minimumAuto = false, maximumAuto = false;
  bool autoScaling = false;
  TSLMajorTicksMode ticksMode = TSLMajorTicksMode::mtmAuto;
  double step = 1;
  unsigned minorTicks = 0;
  TSLPrecisionMode precisionMode = TSLPrecisionMode::dpmGeneral;
  int precision = 0;
  bool fixedPrecision = false;
  std::string title;
};

// What an axis page edits, the same for X and Y: Y has one switch for
// automatic scaling, X one per end ("from the data") and a maximum that
// may be a length from the minimum.
struct AxisParts {
  // Borrowed pointers into the scope's axis. Whether autoScaling is null decides which check boxes
  // AxisPage builds.
  TSLDisplayAxis* axis = nullptr;
  TSLBasicAxisValue* minimum = nullptr;
  TSLBasicAxisValue* maximum = nullptr;
  TSLScopeAutoScaling* autoScaling = nullptr;  // Y only
  // The same object as maximum, seen through the type that knows its mode.
  TSLMaxScopeAxisValue* xMaximum = nullptr;     // X only
  bool MaximumIsLength() const {
    // As a length the maximum is counted from the minimum: minimum 10 and length 5 end at 15. Such
    // a value may lie below the minimum and still be right, so ApplyRange checks it differently.
    return xMaximum != nullptr && xMaximum->Mode() == TSLMaxAxisMode::mamOffset;
  }
};

AxisState Capture(const AxisParts& p) {
  AxisState s;
  s.minimum = p.minimum->Value();
  s.maximum = p.maximum->Value();
  s.minimumAuto = p.minimum->AutoScale();
  s.maximumAuto = p.maximum->AutoScale();
  // An axis without the switch is recorded as off; Restore tests the same pointer and leaves the
  // value unused.
  s.autoScaling = p.autoScaling != nullptr && p.autoScaling->Enabled();
  s.ticksMode = p.axis->MajorTicks()->Mode();
  s.step = p.axis->MajorTicks()->Step();
  s.minorTicks = p.axis->MinorTicks()->Count();
  s.precisionMode = p.axis->Format()->PrecisionMode();
  s.precision = p.axis->Format()->Precision();
  s.fixedPrecision = p.axis->Format()->FixedPrecision();
  s.title = p.axis->AxisLabel()->Text();
  return s;
}

void Restore(const AxisParts& p, const AxisState& s) {
  p.minimum->SetValue(s.minimum);
  p.maximum->SetValue(s.maximum);
  p.minimum->SetAutoScale(s.minimumAuto);
  p.maximum->SetAutoScale(s.maximumAuto);
  // The switch is touched just when it differs, and the cached extent is dropped with it, as the
  // page's own handler does, because the range is worked out from that cache.
  if (p.autoScaling != nullptr && p.autoScaling->Enabled() != s.autoScaling) {
    p.autoScaling->SetEnabled(s.autoScaling);
    p.axis->ForgetCachedValues();
  }
  p.axis->MajorTicks()->SetMode(s.ticksMode);
  p.axis->MajorTicks()->SetStep(s.step);
  p.axis->MinorTicks()->SetCount(s.minorTicks);
  p.axis->Format()->SetPrecisionMode(s.precisionMode);
  p.axis->Format()->SetPrecision(s.precision);
  p.axis->Format()->SetFixedPrecision(s.fixedPrecision);
  p.axis->AxisLabel()->SetText(s.title);
}

// --- The channels page ---------------------------------------------------

class ChannelsPage : public QWidget {
 public:
  // Builds the widgets, lays them out, fills the list and connects the signals last. The fields
  // stay empty until Select makes a row current, which runs Load.
  explicit ChannelsPage(TSLScope& scope) : scope_(scope) {
    setObjectName("ChannelsPage");
    list_ = List(this, "ChannelList");
    name_ = Edit(this, "ChannelName");
    color_ = Edit(this, "ChannelColor");
    color_->setPlaceholderText("#RRGGBB");
    colorButton_ = new QPushButton("Choose...", this);
    colorButton_->setObjectName("ChannelColorButton");
    width_ = Edit(this, "ChannelWidth");
    visible_ = Check(this, "ChannelVisible", "Visible");
    // Items in the order of TSLScopeChannelMode, since the index is cast to it.
    mode_ = Combo(this, "ChannelMode", {"Line", "Step", "Bar", "Point"});
    QLabel* hintLine = HintLine(this, "ChannelsHint");
    // The hints need their label, which exists only now; that is why the member is an optional.
    hints_.emplace(hintLine);
    // Holds the fields so that one call can grey them all out. They are created as children of the
    // page, and the form layout moves them in here; the list and the hint line stay outside.
    editor_ = new QWidget(this);

    auto* colorRow = new QHBoxLayout;
    colorRow->setContentsMargins(0, 0, 0, 0);
    colorRow->addWidget(color_, 1);
    colorRow->addWidget(colorButton_);
    auto* form = new QFormLayout(editor_);
    form->addRow("Name:", name_);
    form->addRow("Colour:", colorRow);
    form->addRow(QString("Line width (1-%1):").arg(TSLScopeProperties::kMaxChannelWidth), width_);
    form->addRow("Mode:", mode_);
    form->addRow(QString(), visible_);
    auto* right = new QVBoxLayout;
    right->addWidget(editor_);
    right->addWidget(hintLine);
    right->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(list_);
    row->addLayout(right, 1);

    // Row i of the list is channel i. Current and Load turn a row back into a channel on that
    // basis, so the list must not be sorted or filtered.
    for (int i = 0; i < scope_.Channels()->Count(); ++i) {
      list_->addItem(QString::fromStdString(scope_.Channels()->Items(i)->Name()));
    }
    editor_->setEnabled(list_->count() > 0);

    // Load has no other caller: a change of the current row is what fills the fields.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { Load(row); });
    connect(name_, &QLineEdit::textChanged, this, [this] { ApplyName(); });
    connect(color_, &QLineEdit::textChanged, this, [this] { ApplyColor(); });
    connect(colorButton_, &QPushButton::clicked, this, [this] { PickColor(); });
    connect(width_, &QLineEdit::textChanged, this, [this] { ApplyWidth(); });
    connect(visible_, &QCheckBox::toggled, this, [this](bool on) {
      // Current gives null while Load is running, so this test also keeps loading from writing
      // back.
      if (TSLScopeChannel* c = Current()) c->SetVisible(on);
    });
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
      // A combo box reports -1 when nothing is selected, which must not be cast to a mode.
      if (TSLScopeChannel* c = Current(); c != nullptr && index >= 0) {
        c->SetChannelMode(static_cast<TSLScopeChannelMode>(index));
      }
    });
  }

  // An index outside the list selects the first channel: with three channels, 3 and -1 both give
  // row 0. With no channels nothing is selected.
  void Select(int item) {
    if (list_->count() == 0) return;
    list_->setCurrentRow(item >= 0 && item < list_->count() ? item : 0);
  }
  bool HasSelection() const { return list_->currentRow() >= 0; }
  FieldHints& Hints() { return *hints_; }

 private:
  // The channel that edits go to, or null when there is none or while Load is filling the fields.
  // The handlers go through here, so this one test stops loaded values from being applied as
  // edits.
  TSLScopeChannel* Current() const {
    if (loading_) return nullptr;
    const int row = list_->currentRow();
    if (row < 0 || row >= scope_.Channels()->Count()) return nullptr;
    return scope_.Channels()->Items(row);
  }

  void Load(int row) {
    // The row is -1 when the list loses its current item; the fields then keep what they show.
    if (row < 0 || row >= scope_.Channels()->Count()) return;
    TSLScopeChannel& c = *scope_.Channels()->Items(row);
    loading_ = true;
    // The refusals belong to the previous channel's text, which is about to be replaced. The
    // handlers return before they reach the hints while loading, so without this a stale refusal
    // would stay and block OK.
    hints_->Clear();
    name_->setText(QString::fromStdString(c.Name()));
    color_->setText(ColorText(c.Color()));
    colorButton_->setIcon(Swatch(vcl::ToQColor(c.Color())));
    width_->setText(QString::number(c.Width()));
    visible_->setChecked(c.Visible());
    mode_->setCurrentIndex(static_cast<int>(c.ChannelMode()));
    loading_ = false;
  }

  void ApplyName() {
    TSLScopeChannel* c = Current();
    if (c == nullptr) return;
    const QString text = name_->text();
    // Spaces count for this test alone; a name that passes is stored with the spaces as typed.
    if (text.trimmed().isEmpty()) {
      hints_->Set(name_, "Name: a channel needs a name.");
      return;
    }
    hints_->Set(name_, {});
    c->SetName(text.toStdString());
    // Keeps the list in step with the field. There is a current item here, because Current found a
    // row.
    list_->currentItem()->setText(text);
  }

  void ApplyColor() {
    TSLScopeChannel* c = Current();
    if (c == nullptr) return;
    const QString text = color_->text().trimmed();
    // Names ("red") and the short form ("#F00") are taken as well; colours
    // with transparency are not, a trace has none.
    const QColor color = QColor::isValidColor(text) ? QColor(text) : QColor();
    // In the eight-digit form alpha comes first: "#80FF0000" is a valid red with alpha 128 and is
    // refused, "#FFFF0000" has alpha 255 and passes.
    if (!color.isValid() || color.alpha() != 255) {
      // The channel keeps its last accepted colour while the text is refused, and so does the
      // swatch on the button.
      hints_->Set(color_, "Colour: enter #RRGGBB, for example #00FF00.");
      return;
    }
    hints_->Set(color_, {});
    colorButton_->setIcon(Swatch(color));
    c->SetColor(ToTColor(color));
  }

  void PickColor() {
    TSLScopeChannel* c = Current();
    if (c == nullptr) return;
    // Blocks until the colour dialog closes. Cancelling it returns an invalid colour, and then
    // nothing changes; otherwise the changed text runs ApplyColor.
    const QColor chosen =
        QColorDialog::getColor(vcl::ToQColor(c->Color()), window(), "Channel colour");
    // Through the text field, so that the field and the channel agree.
    if (chosen.isValid()) color_->setText(chosen.name().toUpper());
  }

  void ApplyWidth() {
    TSLScopeChannel* c = Current();
    if (c == nullptr) return;
    // An empty field, as it occurs between deleting the old number and typing the new one, is
    // refused like any other bad text, and the trace keeps its old width meanwhile.
    const std::optional<int> width =
        ParseWhole(width_->text(), 1, TSLScopeProperties::kMaxChannelWidth);
    if (!width) {
      hints_->Set(width_, QString("Line width: enter a whole number from 1 to %1.")
                              .arg(TSLScopeProperties::kMaxChannelWidth));
      return;
    }
    hints_->Set(width_, {});
    c->SetWidth(*width);
  }

  // Held by reference: the scope has to outlive the page.
  TSLScope& scope_;
  QListWidget* list_;
  QWidget* editor_;
  QLineEdit* name_;
  QLineEdit* color_;
  QPushButton* colorButton_;
  QLineEdit* width_;
  QCheckBox* visible_;
  QComboBox* mode_;
  std::optional<FieldHints> hints_;
  // True while Load fills the widgets, since setText, setChecked and setCurrentIndex send the same
  // change signals as the user's input.
  bool loading_ = false;
};

// --- The axis pages ------------------------------------------------------

class AxisPage : public QWidget {
 public:
  // prefix: "X" or "Y", the start of every widget name on the page.
  AxisPage(const QString& prefix, const QString& itemText, AxisParts parts)
      : parts_(parts) {
    setObjectName(prefix + "AxesPage");
    list_ = List(this, prefix + "AxisList");
    list_->addItem(itemText);
    editor_ = new QWidget(this);
    // Returns a temporary byte array. It lives to the end of the statement that calls it, long
    // enough for the helper to copy the name.
    const auto name = [&](const char* field) { return (prefix + field).toLatin1(); };
    minimum_ = Edit(editor_, name("Minimum").constData());
    maximum_ = Edit(editor_, name("Maximum").constData());
    // An axis with one switch for both ends gets one check box, the other kind gets one beside
    // each end. The pointers of the variant not built stay null, and later code tests them.
    if (parts_.autoScaling != nullptr) {
      autoScale_ = Check(editor_, name("AutoScale").constData(), "Scale to the data");
    } else {
      minimumAuto_ = Check(editor_, name("MinimumAuto").constData(), "From the data");
      maximumAuto_ = Check(editor_, name("MaximumAuto").constData(), "From the data");
    }
    // Items in the order of TSLMajorTicksMode; index 0 has to be the automatic mode, because the
    // handler below compares with 0.
    ticksMode_ = Combo(editor_, name("TicksMode").constData(), {"Automatic", "Custom", "Override"});
    step_ = Edit(editor_, name("TickStep").constData());
    minorTicks_ = Edit(editor_, name("MinorTicks").constData());
    precisionMode_ = Combo(editor_, name("PrecisionMode").constData(), {"General", "Scientific"});
    precision_ = Edit(editor_, name("Precision").constData());
    fixedPrecision_ = Check(editor_, name("FixedPrecision").constData(), "Fixed precision");
    title_ = Edit(editor_, name("Title").constData());
    // Seen while the title field is empty, and read once, when the page is built.
    title_->setPlaceholderText(QString::fromStdString(parts_.axis->TitleText()));
    QLabel* hintLine = HintLine(this, prefix + "AxesHint");
    hints_.emplace(hintLine);

    auto* form = new QFormLayout(editor_);
    form->addRow("Title:", title_);
    form->addRow("Minimum:", Row(minimum_, minimumAuto_));
    // The caption is settled here for the life of the page; none of the dialog's fields changes
    // the mode it depends on.
    form->addRow(parts_.MaximumIsLength() ? "Length:" : "Maximum:", Row(maximum_, maximumAuto_));
    if (autoScale_ != nullptr) form->addRow(QString(), autoScale_);
    form->addRow("Major ticks:", ticksMode_);
    form->addRow("Tick step:", step_);
    form->addRow(QString("Minor ticks (0-%1):").arg(TSLMinorTicks::kMaxCount), minorTicks_);
    form->addRow("Labels:", precisionMode_);
    form->addRow("Precision (0-18):", precision_);
    form->addRow(QString(), fixedPrecision_);
    auto* right = new QVBoxLayout;
    right->addWidget(editor_);
    right->addWidget(hintLine);
    right->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->addWidget(list_);
    row->addLayout(right, 1);

    // Comes before the connections, so the first fill sets off none of the handlers below.
    Load();
    connect(minimum_, &QLineEdit::textChanged, this, [this] { ApplyRange(); });
    connect(maximum_, &QLineEdit::textChanged, this, [this] { ApplyRange(); });
    if (autoScale_ != nullptr) {
      connect(autoScale_, &QCheckBox::toggled, this, [this](bool on) {
        if (loading_) return;
        parts_.autoScaling->SetEnabled(on);
        // The range is worked out from the cached data extent; without
        // this the switch would show only with the next data.
        parts_.axis->ForgetCachedValues();
        EnableRange();
      });
    } else {
      connect(minimumAuto_, &QCheckBox::toggled, this, [this](bool on) {
        if (loading_) return;
        // Each end has its own switch here, so one may follow the data while the other stays as
        // typed.
        parts_.minimum->SetAutoScale(on);
        EnableRange();
      });
      connect(maximumAuto_, &QCheckBox::toggled, this, [this](bool on) {
        if (loading_) return;
        parts_.maximum->SetAutoScale(on);
        EnableRange();
      });
    }
    connect(ticksMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (loading_ || index < 0) return;
      parts_.axis->MajorTicks()->SetMode(static_cast<TSLMajorTicksMode>(index));
      // In automatic mode, index 0, the step field is greyed out; Load applies the same rule to
      // the stored mode.
      step_->setEnabled(index != 0);
    });
    connect(step_, &QLineEdit::textChanged, this, [this] { ApplyStep(); });
    connect(minorTicks_, &QLineEdit::textChanged, this, [this] {
      if (loading_) return;
      const std::optional<int> count =
          ParseWhole(minorTicks_->text(), 0, static_cast<int>(TSLMinorTicks::kMaxCount));
      if (!count) {
        hints_->Set(minorTicks_, QString("Minor ticks: enter a whole number from 0 to %1.")
                                     .arg(TSLMinorTicks::kMaxCount));
        return;
      }
      hints_->Set(minorTicks_, {});
      // The conversion cannot wrap, because ParseWhole has refused numbers below 0; -1 would
      // otherwise become a huge count.
      parts_.axis->MinorTicks()->SetCount(static_cast<unsigned>(*count));
    });
    connect(precisionMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (loading_ || index < 0) return;
      parts_.axis->Format()->SetPrecisionMode(static_cast<TSLPrecisionMode>(index));
    });
    connect(precision_, &QLineEdit::textChanged, this, [this] {
      if (loading_) return;
      // The limits repeat those in the form's caption and in the message; the three have to change
      // together.
      const std::optional<int> digits = ParseWhole(precision_->text(), 0, 18);
      if (!digits) {
        hints_->Set(precision_, "Precision: enter a whole number from 0 to 18.");
        return;
      }
      hints_->Set(precision_, {});
      parts_.axis->Format()->SetPrecision(*digits);
    });
    connect(fixedPrecision_, &QCheckBox::toggled, this, [this](bool on) {
      if (!loading_) parts_.axis->Format()->SetFixedPrecision(on);
    });
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
      // Any text is accepted as a title, the empty one included, so this field has no hint.
      if (!loading_) parts_.axis->AxisLabel()->SetText(text.toStdString());
    });
  }

  // The scope has only its main axes: every index selects that one.
  void Select(int /*item*/) { list_->setCurrentRow(0); }
  FieldHints& Hints() { return *hints_; }

 private:
  // Puts a field and its check box side by side in one form row. Without a check box the field
  // itself is returned, which is how an axis with a single switch gets plain rows.
  static QWidget* Row(QLineEdit* edit, QCheckBox* check) {
    if (check == nullptr) return edit;
    // The parent is read before the field is moved into the new row; afterwards it would be the
    // row itself.
    auto* row = new QWidget(edit->parentWidget());
    auto* layout = new QHBoxLayout(row);
    // Without this the layout's default margins would indent the field against the rows that hold
    // a bare field.
    layout->setContentsMargins(0, 0, 0, 0);
    edit->setParent(row);
    check->setParent(row);
    layout->addWidget(edit, 1);
    layout->addWidget(check);
    return row;
  }

  void Load() {
    loading_ = true;
    // Read through the same function as the dialog's snapshot, so the page shows what Cancel would
    // put back.
    const AxisState s = Capture(parts_);
    minimum_->setText(NumberText(s.minimum));
    maximum_->setText(NumberText(s.maximum));
    if (autoScale_ != nullptr) autoScale_->setChecked(s.autoScaling);
    if (minimumAuto_ != nullptr) minimumAuto_->setChecked(s.minimumAuto);
    if (maximumAuto_ != nullptr) maximumAuto_->setChecked(s.maximumAuto);
    ticksMode_->setCurrentIndex(static_cast<int>(s.ticksMode));
    step_->setText(NumberText(s.step));
    step_->setEnabled(s.ticksMode != TSLMajorTicksMode::mtmAuto);
    minorTicks_->setText(QString::number(s.minorTicks));
    precisionMode_->setCurrentIndex(static_cast<int>(s.precisionMode));
    precision_->setText(QString::number(s.precision));
    fixedPrecision_->setChecked(s.fixedPrecision);
    title_->setText(QString::fromStdString(s.title));
    // Reads the check boxes, so it has to follow the lines that set them.
    EnableRange();
    loading_ = false;
  }

  // A value the data decide is shown but cannot be typed over.
  void EnableRange() {
    // The single switch governs both ends. With separate ones each end follows its own: ticking
    // just the maximum's leaves the minimum open for typing.
    if (autoScale_ != nullptr) {
      minimum_->setEnabled(!autoScale_->isChecked());
      maximum_->setEnabled(!autoScale_->isChecked());
    } else {
      minimum_->setEnabled(!minimumAuto_->isChecked());
      maximum_->setEnabled(!maximumAuto_->isChecked());
    }
  }

  // The two ends are checked as a pair: typing a new range end by end may
  // pass through a minimum above the maximum, which is refused until the
  // other end makes the pair right again, and then both are applied.
  void ApplyRange() {
    if (loading_) return;
    const std::optional<double> low = ParseNumber(minimum_->text());
    const std::optional<double> high = ParseNumber(maximum_->text());
    // Both hints are renewed before the first return, so two bad fields are both marked. An empty
    // reason here also takes back an earlier refusal of the pair. For 0 to 10 becoming 20 to 30:
    // typing 20 gives 20 >= 10 and frames both fields; typing 3 on the way to 30 is still refused;
    // at 30 both frames go and both values are stored.
    hints_->Set(minimum_, low ? QString() : QString("Minimum: enter a number."));
    const QString highName = parts_.MaximumIsLength() ? "Length" : "Maximum";
    hints_->Set(maximum_, high ? QString() : highName + ": enter a number.");
    if (!low || !high) return;
    if (parts_.MaximumIsLength()) {
      // A length is judged alone and not against the minimum; zero would leave an axis without
      // extent.
      if (*high <= 0) {
        hints_->Set(maximum_, "Length: enter a number above 0.");
        return;
      }
    } else if (*low >= *high) {
      const QString reason = "The minimum must be below the maximum.";
      // Either end may be the one to correct, so both are framed. Equal ends are refused too.
      hints_->Set(minimum_, reason);
      hints_->Set(maximum_, reason);
      return;
    }
    // Both ends are written even though one field changed, since the other may have been held back
    // by an earlier refusal.
    parts_.minimum->SetValue(*low);
    parts_.maximum->SetValue(*high);
  }

  void ApplyStep() {
    if (loading_) return;
    const std::optional<double> step = ParseNumber(step_->text());
    // The empty optional is tested first, so the value is read only when there is one. Zero is
    // refused along with negative steps.
    if (!step || *step <= 0) {
      hints_->Set(step_, "Tick step: enter a number above 0.");
      return;
    }
    hints_->Set(step_, {});
    parts_.axis->MajorTicks()->SetStep(*step);
  }

  // A copy of the pointers, not of the axis: edits through it reach the scope directly.
  AxisParts parts_;
  QListWidget* list_;
  QWidget* editor_;
  QLineEdit* minimum_;
  QLineEdit* maximum_;
  // Null unless built: either this one exists or the two below do.
  QCheckBox* autoScale_ = nullptr;
  QCheckBox* minimumAuto_ = nullptr;
  QCheckBox* maximumAuto_ = nullptr;
  QComboBox* ticksMode_;
  QLineEdit* step_;
  QLineEdit* minorTicks_;
  QComboBox* precisionMode_;
  QLineEdit* precision_;
  QCheckBox* fixedPrecision_;
  QLineEdit* title_;
  std::optional<FieldHints> hints_;
  bool loading_ = false;
};

// --- The trigger page ----------------------------------------------------

struct TriggerState {
  // Capture fills this struct by position, so the order of the fields counts.
  TSLTriggerMode mode = TSLTriggerMode::tmOff;
  // The stored number as it is, even when no such channel exists and the page shows the first one
  // instead; Restore puts that same number back.
  int channel = 0;
  TSLTriggerSlope slope = TSLTriggerSlope::tsRising;
  double level = 0, hysteresis = 0, position = 0;
  bool readoutVisible = false;
  int readoutChannel = 0;
};

// Gathers the values of two objects, the trigger and the readout, because one page edits both.
TriggerState Capture(TSLScope& scope) {
  const TSLScopeTrigger& t = *scope.Trigger();
  const TSLScopeReadout& r = *scope.Readout();
  return {t.Mode(),     t.Channel(),  t.Slope(),   t.Level(),
          t.Hysteresis(), t.Position(), r.Visible(), r.Channel()};
}

void Restore(TSLScope& scope, const TriggerState& s) {
  TSLScopeTrigger& t = *scope.Trigger();
  // Setting Single again would take a new picture: only a mode that the
  // dialog changed is put back.
  if (t.Mode() != s.mode) t.SetMode(s.mode);
  t.SetChannel(s.channel);
  t.SetSlope(s.slope);
  t.SetLevel(s.level);
  t.SetHysteresis(s.hysteresis);
  t.SetPosition(s.position);
  scope.Readout()->SetVisible(s.readoutVisible);
  scope.Readout()->SetChannel(s.readoutChannel);
}

// The trigger's settings and, below them, the readout's: the readout is
// what one looks at once the picture stands still, so both sit together.
class TriggerPage : public QWidget {
 public:
  explicit TriggerPage(TSLScope& scope) : scope_(scope) {
    setObjectName("TriggerPage");
    auto* triggerBox = new QGroupBox("Trigger", this);
    // Items in the order of TSLTriggerMode, since the index is cast to it; the same holds for the
    // slopes below.
    mode_ = Combo(triggerBox, "TriggerMode", {"Off", "Auto", "Normal", "Single"});
    channel_ = ChannelCombo(triggerBox, "TriggerChannel");
    slope_ = Combo(triggerBox, "TriggerSlope", {"Rising", "Falling"});
    level_ = Edit(triggerBox, "TriggerLevel");
    hysteresis_ = Edit(triggerBox, "TriggerHysteresis");
    position_ = Edit(triggerBox, "TriggerPosition");
    auto* readoutBox = new QGroupBox("Measurements", this);
    readoutVisible_ = Check(readoutBox, "ReadoutVisible", "Show the readout");
    readoutChannel_ = ChannelCombo(readoutBox, "ReadoutChannel");
    QLabel* hintLine = HintLine(this, "TriggerHint");
    // One set of hints for both boxes, shown below them.
    hints_.emplace(hintLine);

    auto* triggerForm = new QFormLayout(triggerBox);
    triggerForm->addRow("Mode:", mode_);
    triggerForm->addRow("Channel:", channel_);
    triggerForm->addRow("Slope:", slope_);
    triggerForm->addRow("Level:", level_);
    triggerForm->addRow(QString("Hysteresis (0-%1 % of Y):").arg(kMaxHysteresis), hysteresis_);
    triggerForm->addRow("Position (0-100 % from the left):", position_);
    auto* readoutForm = new QFormLayout(readoutBox);
    readoutForm->addRow(QString(), readoutVisible_);
    readoutForm->addRow("Channel:", readoutChannel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(triggerBox);
    layout->addWidget(readoutBox);
    layout->addWidget(hintLine);
    layout->addStretch(1);

    // Before the connections, so that showing the stored mode does not set it again and start a
    // new picture.
    Load();
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (!loading_ && index >= 0) Trigger().SetMode(static_cast<TSLTriggerMode>(index));
    });
    // Picking Single while it is already chosen changes no index, but the
    // user asks for another picture: the trigger re-arms.
    connect(mode_, &QComboBox::activated, this, [this](int index) {
      // This signal comes with each pick by the user, also of the item already shown, but not when
      // code sets the index.
      if (!loading_ && index == static_cast<int>(Trigger().Mode())) {
        Trigger().SetMode(static_cast<TSLTriggerMode>(index));
      }
    });
    connect(channel_, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (!loading_ && index >= 0) Trigger().SetChannel(index);
    });
    connect(slope_, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (!loading_ && index >= 0) Trigger().SetSlope(static_cast<TSLTriggerSlope>(index));
    });
    connect(level_, &QLineEdit::textChanged, this, [this] {
      // No limits: any finite level is taken, including one outside the visible range.
      ApplyNumber(level_, "Level: enter a number.", std::nullopt, std::nullopt,
                  [this](double v) { Trigger().SetLevel(v); });
    });
    connect(hysteresis_, &QLineEdit::textChanged, this, [this] {
      // Message and check take the limit from the same constant, so they cannot drift apart.
      ApplyNumber(hysteresis_,
                  QString("Hysteresis: enter a number from 0 to %1.").arg(kMaxHysteresis), 0.0,
                  kMaxHysteresis, [this](double v) { Trigger().SetHysteresis(v); });
    });
    connect(position_, &QLineEdit::textChanged, this, [this] {
      ApplyNumber(position_, "Position: enter a number from 0 to 100.", 0.0, 100.0,
                  [this](double v) { Trigger().SetPosition(v); });
    });
    connect(readoutVisible_, &QCheckBox::toggled, this, [this](bool on) {
      if (!loading_) scope_.Readout()->SetVisible(on);
    });
    connect(readoutChannel_, &QComboBox::currentIndexChanged, this, [this](int index) {
      if (!loading_ && index >= 0) scope_.Readout()->SetChannel(index);
    });
  }

  FieldHints& Hints() { return *hints_; }

 private:
  // The trigger keeps at most this much hysteresis.
  static constexpr double kMaxHysteresis = 50;

  TSLScopeTrigger& Trigger() { return *scope_.Trigger(); }

  // Entries follow the scope's channel order, so the combo's index can be passed on as the channel
  // number.
  QComboBox* ChannelCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (int i = 0; i < scope_.Channels()->Count(); ++i) {
      combo->addItem(QString::fromStdString(scope_.Channels()->Items(i)->Name()));
    }
    // Without channels there is nothing to pick, and the box is greyed out.
    combo->setEnabled(combo->count() > 0);
    return combo;
  }

  // A channel that does not exist stands for the first, as on the scope.
  static int ShownChannel(int channel, const QComboBox* combo) {
    // With three channels, a stored 5 shows row 0. This affects the display alone: loading writes
    // nothing back, so the 5 stays until the user picks another entry.
    return channel < combo->count() ? channel : 0;
  }

  void Load() {
    loading_ = true;
    const TriggerState s = Capture(scope_);
    mode_->setCurrentIndex(static_cast<int>(s.mode));
    channel_->setCurrentIndex(ShownChannel(s.channel, channel_));
    slope_->setCurrentIndex(static_cast<int>(s.slope));
    level_->setText(NumberText(s.level));
    hysteresis_->setText(NumberText(s.hysteresis));
    position_->setText(NumberText(s.position));
    readoutVisible_->setChecked(s.readoutVisible);
    readoutChannel_->setCurrentIndex(ShownChannel(s.readoutChannel, readoutChannel_));
    loading_ = false;
  }

  // Applies the field's number when it is one within low ... high; the
  // setters would clamp, but a value the user did not type is never taken.
  template <typename Apply>
  void ApplyNumber(QLineEdit* field, const QString& reason, std::optional<double> low,
                   std::optional<double> high, Apply apply) {
    if (loading_) return;
    const std::optional<double> value = ParseNumber(field->text());
    // A missing limit leaves that side open, and the limits themselves are allowed: for the
    // hysteresis 50 passes and 50.1 is refused. The test for a number has to come first, since the
    // others read it.
    if (!value || (low && *value < *low) || (high && *value > *high)) {
      hints_->Set(field, reason);
      return;
    }
    hints_->Set(field, {});
    // Reached with an accepted number; the caller's function decides which setter receives it.
    apply(*value);
  }

  TSLScope& scope_;
  QComboBox* mode_;
  QComboBox* channel_;
  QComboBox* slope_;
  QLineEdit* level_;
  QLineEdit* hysteresis_;
  QLineEdit* position_;
  QCheckBox* readoutVisible_;
  QComboBox* readoutChannel_;
  std::optional<FieldHints> hints_;
  bool loading_ = false;
};

// --- Pages of items this display does not have ---------------------------

QWidget* EmptyPage(const QString& name, const QString& what) {
  // Created without a parent: adding it as a tab gives it to the tab widget, which then deletes
  // it.
  auto* page = new QWidget;
  page->setObjectName(name + "Page");
  auto* list = List(page, name + "List");
  auto* note = new QLabel(QString("This display has no %1.").arg(what), page);
  note->setObjectName(name + "Note");
  note->setWordWrap(true);
  auto* right = new QVBoxLayout;
  right->addWidget(note);
  right->addStretch(1);
  auto* row = new QHBoxLayout(page);
  row->addWidget(list);
  row->addLayout(right, 1);
  return page;
}

// --- The dialog ----------------------------------------------------------

struct PageEntry {
  TSLPropertiesPageKind kind;
  const char* caption;
};

// The order here is the order of the tabs. An entry also needs its case in the dialog's
// constructor, since an entry that makes no page gets no tab.
constexpr PageEntry kPages[] = {
    {ppChannels, "Channels"},
    {ppChannelLinks, "Channel Links"},
    {ppMarkerGroups, "Marker Groups"},
    {ppZones, "Zones"},
    {ppEllipses, "Ellipses"},
    {ppCursors, "Cursors"},
    {ppCursorLinks, "Cursor Links"},
    {ppXAxes, "X Axes"},
    {ppYAxes, "Y Axes"},
    {ppTrigger, "Trigger"},
};

class PropertiesDialog : public QDialog {
 public:
  PropertiesDialog(QWidget* parent, TSLScope& scope) : QDialog(parent), scope_(scope) {
    setObjectName("SLScopeProperties");
    setWindowTitle(scope.Name().empty() ? QString("Properties")
                                        : QString::fromStdString(scope.Name()) + " Properties");
    // The maximum goes in twice, once as a plain end and once as the type with a mode. The null in
    // between makes the page build one check box per end.
    xParts_ = {scope.XAxis(), scope.XAxis()->Min(), scope.XAxis()->Max(), nullptr,
               scope.XAxis()->Max()};
    yParts_ = {scope.YAxis(), scope.YAxis()->Min(), scope.YAxis()->Max(),
               scope.YAxis()->AutoScaling(), nullptr};
    // Needs both sets of pointers above, and has to run before the user can change anything
    // through the pages.
    Snapshot();

    pages_ = new QTabWidget(this);
    pages_->setObjectName("Pages");
    for (const PageEntry& entry : kPages) {
      QWidget* page = nullptr;
      switch (entry.kind) {
        case ppChannels: page = channels_ = new ChannelsPage(scope); break;
        case ppChannelLinks: page = EmptyPage("ChannelLinks", "channel links"); break;
        // The scope has no marker groups, and without them no page.
        case ppMarkerGroups: break;
        case ppZones: page = EmptyPage("Zones", "zones"); break;
        case ppEllipses: page = EmptyPage("Ellipses", "ellipses"); break;
        case ppCursors: page = EmptyPage("Cursors", "cursors"); break;
        case ppCursorLinks: page = EmptyPage("CursorLinks", "cursor links"); break;
        case ppXAxes: page = xAxes_ = new AxisPage("X", "X Axis", xParts_); break;
        case ppYAxes: page = yAxes_ = new AxisPage("Y", "Y Axis", yParts_); break;
        case ppTrigger: page = trigger_ = new TriggerPage(scope); break;
      }
      // Skipped entries shift the tabs against the table: Zones is entry 3 but tab 2. The kind is
      // therefore kept on the page, where Open looks for it.
      if (page == nullptr) continue;
      page->setProperty("pageKind", static_cast<int>(entry.kind));
      pages_->addTab(page, entry.caption);
    }

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    // Makes Enter press this button.
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CancelButton");
    // The function is virtual, so the click reaches the override below, which may refuse to close.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);
  }

  void Open(int pageKind, int itemIndex) {
    for (int i = 0; i < pages_->count(); ++i) {
      // A kind that has no tab matches nothing here, and the first tab stays in front.
      if (pages_->widget(i)->property("pageKind").toInt() != pageKind) continue;
      pages_->setCurrentIndex(i);
      // The item index has a meaning on these three pages alone; on the others it is ignored.
      if (pageKind == ppChannels) channels_->Select(itemIndex);
      if (pageKind == ppXAxes) xAxes_->Select(itemIndex);
      if (pageKind == ppYAxes) yAxes_->Select(itemIndex);
      break;
    }
    // Every list starts with an item selected, so that its fields show.
    if (!channels_->HasSelection()) channels_->Select(0);
    // An axis list has a single row, so selecting it again changes nothing.
    xAxes_->Select(0);
    yAxes_->Select(0);
  }

  // OK keeps the edits; refused while a field holds text that was not
  // applied, so that nobody leaves believing it was.
  void accept() override {
    // Pages are looked at in this order, and the first one with a refused field is brought
    // forward; the others wait for the next click on OK.
    for (auto [page, hints] : {std::pair<QWidget*, FieldHints*>{channels_, &channels_->Hints()},
                               {xAxes_, &xAxes_->Hints()},
                               {yAxes_, &yAxes_->Hints()},
                               {trigger_, &trigger_->Hints()}}) {
      if (!hints->Any()) continue;
      pages_->setCurrentWidget(page);
      // Done after the page switch, so that the field is in view when it takes the focus.
      if (QWidget* field = hints->First()) field->setFocus();
      // Leaves without calling the base class: the dialog stays open and its modal loop goes on.
      return;
    }
    QDialog::accept();
  }

  // Puts back every value the dialog can change, as the scope had it when
  // the dialog opened.
  void RestoreSnapshot() {
    // Channels are matched by index. If their number changed while the dialog was open, the
    // smaller count keeps both accesses below in range: three saved and two left restores two.
    const int count =
        std::min(scope_.Channels()->Count(), static_cast<int>(channelStates_.size()));
    for (int i = 0; i < count; ++i) {
      TSLScopeChannel& c = *scope_.Channels()->Items(i);
      const ChannelState& s = channelStates_[static_cast<std::size_t>(i)];
      c.SetName(s.name);
      c.SetColor(s.color);
      c.SetWidth(s.width);
      c.SetVisible(s.visible);
      c.SetChannelMode(s.mode);
    }
    Restore(xParts_, xState_);
    Restore(yParts_, yState_);
    // Calls the overload for a whole scope, which covers the trigger and the readout.
    Restore(scope_, triggerState_);
  }

 private:
  void Snapshot() {
    for (int i = 0; i < scope_.Channels()->Count(); ++i) {
      const TSLScopeChannel& c = *scope_.Channels()->Items(i);
      // By position: name, colour, width, visibility, mode, as ChannelState declares them.
      channelStates_.push_back({c.Name(), c.Color(), c.Width(), c.Visible(), c.ChannelMode()});
    }
    xState_ = Capture(xParts_);
    yState_ = Capture(yParts_);
    triggerState_ = Capture(scope_);
  }

  TSLScope& scope_;
  QTabWidget* pages_ = nullptr;
  ChannelsPage* channels_ = nullptr;
  AxisPage* xAxes_ = nullptr;
  AxisPage* yAxes_ = nullptr;
  TriggerPage* trigger_ = nullptr;
  // Kept beside the pages' copies because the snapshot and its restore go through these pointers.
  AxisParts xParts_;
  AxisParts yParts_;
  // Entry i belongs to channel i at the time the dialog opened.
  std::vector<ChannelState> channelStates_;
  AxisState xState_;
  AxisState yState_;
  TriggerState triggerState_;
};

// left = control width - dialog width - 20, top = 20, in the control's
// client coordinates; then moved back onto the screen where the control
// is too near its edge for the dialog to fit.
QPoint Placement(QWidget* control, const QSize& dialog) {
  // For a control 800 wide and a dialog 520 wide, x is 800 - 520 - 20 = 260 inside the control,
  // then converted to screen coordinates.
  QPoint at = control->mapToGlobal(QPoint(control->width() - dialog.width() - kCornerGap,
                                          kCornerGap));
  if (QScreen* screen = control->screen()) {
    const QRect area = screen->availableGeometry();
    // QRect's right() is the last pixel inside, hence the + 1: on an area from 0 to 1919 a dialog
    // 520 wide may start at 1400 at most. The comparison with the left edge comes last, so a
    // dialog wider than the screen keeps its left side visible.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - dialog.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - dialog.height())));
  }
  return at;
}

}  // namespace

// Replaces the previous hook for later calls of Execute; an empty one turns the mechanism off.
void TSLScopeProperties::SetExecuteHook(ExecuteHook hook) { Hook() = std::move(hook); }

bool TSLScopeProperties::Execute(TSLScope& scope, int pageKind, int itemIndex) {
  // May be null; the dialog then has no parent window and is not placed by Execute.
  QWidget* control = scope.Widget();
  // Owned by the control's window so that it stays above it; held by a
  // guard because closing that window from elsewhere would delete it.
  QPointer<PropertiesDialog> dialog =
      new PropertiesDialog(control != nullptr ? control->window() : nullptr, scope);
  dialog->Open(pageKind, itemIndex);
  dialog->resize(dialog->sizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight)));
  // Has to follow the resize, because the position is worked out from the dialog's final width and
  // height.
  if (control != nullptr) dialog->move(Placement(control, dialog->size()));

  // Works on a copy, so a hook that stores another one while it runs does not replace itself in
  // mid-call.
  if (ExecuteHook hook = Hook()) {
    // The call waits in the event queue until exec() below starts its loop, so the hook meets an
    // open dialog. With the dialog as context, the call is dropped if the dialog is gone by then.
    QTimer::singleShot(0, dialog, [dialog, hook] {
      hook(dialog);
      // A hook that forgot to close the dialog must not leave the test
      // waiting in the modal loop.
      if (dialog != nullptr && dialog->isVisible()) dialog->reject();
    });
  }
  // Returns when the dialog closes; until then accepted edits already show on the scope.
  const int result = dialog->exec();
  // The guard is null when the dialog was deleted inside the loop. Its snapshot went with it, so
  // nothing of it may be touched from here on.
  if (dialog == nullptr) return false;
  const bool accepted = result == QDialog::Accepted;
  // Covers Cancel, Escape and the window's close button alike. It has to come before the delete,
  // because the saved values live in the dialog.
  if (!accepted) dialog->RestoreSnapshot();
  // Closing only hides the dialog; left to its parent, one more hidden dialog would stay behind
  // after each call.
  delete dialog;
  return accepted;
}

// --- TSLScope ------------------------------------------------------------

bool TSLScope::ShowProperties(int pageKind, int itemIndex) {
  // The hover marks, the axis toolbars' hover state and the hand cursor
  // would otherwise stay on the picture behind the dialog.
  MouseLeave();
  // Comes back when the dialog has closed: true after OK, false otherwise.
  return TSLScopeProperties::Execute(*this, pageKind, itemIndex);
}

#include "app/WindowSettings.h"

#include <algorithm>
#include <optional>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "app/Unit1.h"
#include "scope/SLTimeBase.h"

namespace {

// The displays' check boxes by name: "Auto Scale Y" of each display, and
// the trigger boxes where the window has them.
constexpr const char* kCheckBoxes[] = {"CheckBox1", "CheckBox2", "TriggerCheckBox1",
                                       "TriggerCheckBox2"};

std::optional<int> WholeNumber(const QSettings& settings, const char* key, int lo, int hi) {
  bool ok = false;
  const int value = settings.value(key).toString().toInt(&ok, 10);
  if (!ok || value < lo || value > hi) return std::nullopt;
  return value;
}

std::optional<bool> Flag(const QSettings& settings, const QString& key) {
  const QString text = settings.value(key).toString();
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

std::optional<std::string> ExistingFile(const QSettings& settings, const char* key) {
  const QString name = settings.value(key).toString();
  if (name.isEmpty() || !QFileInfo(name).isFile()) return std::nullopt;
  return name.toStdString();
}

// A window rectangle that still fits the screens now present: its top-left
// part (where the title is grabbed) on one of them, its size at most theirs.
std::optional<QRect> UsableGeometry(const QSettings& settings) {
  const QRect saved = settings.value("window/geometry").toRect();
  if (!saved.isValid() || saved.width() < 200 || saved.height() < 150) return std::nullopt;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect available = screen->availableGeometry();
    if (available.contains(saved.topLeft() + QPoint(20, 10)) &&
        saved.width() <= available.width() && saved.height() <= available.height()) {
      return saved;
    }
  }
  return std::nullopt;
}

bool IsTimeBaseStep(int value) {
  return std::find(TimeBaseSteps.begin(), TimeBaseSteps.end(), value) != TimeBaseSteps.end();
}

}  // namespace

void RestoreWindowSettings(TForm1& form, QSettings& settings) {
  // The rate first: the time bases are then set at it.
  if (const auto rate = WholeNumber(settings, "generator/sampleRate", 1, 1'000'000)) {
    form.SetSampleRate(static_cast<unsigned>(*rate));
  }
  // The upper display last: the generator's buffer follows the display set
  // last, and the generator draws on the upper one.
  const auto lower = WholeNumber(settings, "displays/lowerTimeBase", 1, 1000);
  if (lower && IsTimeBaseStep(*lower)) form.SetTimeBase(*form.SLScope2, *lower);
  const auto upper = WholeNumber(settings, "displays/upperTimeBase", 1, 1000);
  form.SetTimeBase(*form.SLScope1,
                   upper && IsTimeBaseStep(*upper) ? *upper : form.ReadTimeBase(*form.SLScope1));
  for (const char* name : kCheckBoxes) {
    auto* box = dynamic_cast<vcl::TCheckBox*>(form.FindComponent(name));
    const auto checked = Flag(settings, QString("displays/") + name);
    if (box != nullptr && checked) box->SetChecked(*checked);
  }

  if (const auto value = WholeNumber(settings, "generator/frequency", FieldMinimum, FieldMaximum)) {
    form.SpinEdit1->SetValue(*value);
  }
  if (const auto value = WholeNumber(settings, "generator/amplitude", FieldMinimum, FieldMaximum)) {
    form.SpinEdit2->SetValue(*value);
  }
  const QString device = settings.value("capture/device").toString();
  if (!device.isEmpty()) form.SetCaptureDevice(device.toStdString());

  const auto lastFile = ExistingFile(settings, "player/lastFile");
  if (lastFile) form.OpenDialog1->SetFileName(*lastFile);
  const auto waveform =
      WaveformChoiceFromName(settings.value("generator/waveform").toString().toStdString());
  if (waveform == TWaveformChoice::File) {
    if (lastFile) form.PlayFile(*lastFile);
  } else if (waveform) {
    form.ChooseWaveform(*waveform);
  }

  // A recording's name is offered again while its folder is there.
  const QString recording = settings.value("recorder/lastFile").toString();
  if (!recording.isEmpty() && QFileInfo(recording).absoluteDir().exists()) {
    form.ALDSAudioLogger1->SetFileName(recording.toStdString());
  }

  if (const auto geometry = UsableGeometry(settings)) {
    form.SetBounds(geometry->x(), geometry->y(), geometry->width(), geometry->height());
  }
}

QVariantMap WindowSettingsValues(TForm1& form) {
  QVariantMap values;
  values["generator/waveform"] =
      QString::fromStdString(std::string(WaveformChoiceName(form.ChosenWaveform())));
  values["generator/frequency"] = form.SpinEdit1->Value();
  values["generator/amplitude"] = form.SpinEdit2->Value();
  values["generator/sampleRate"] = form.SampleRate();
  values["capture/device"] =
      QString::fromStdString(form.ALDSAudioIn1->AudioCaptureDevice()->DeviceName());
  values["displays/upperTimeBase"] = form.ReadTimeBase(*form.SLScope1);
  values["displays/lowerTimeBase"] = form.ReadTimeBase(*form.SLScope2);
  for (const char* name : kCheckBoxes) {
    if (auto* box = dynamic_cast<vcl::TCheckBox*>(form.FindComponent(name))) {
      values[QString("displays/") + name] = box->Checked();
    }
  }
  if (!form.OpenDialog1->FileName().empty()) {
    values["player/lastFile"] = QString::fromStdString(form.OpenDialog1->FileName());
  }
  values["recorder/lastFile"] = QString::fromStdString(form.ALDSAudioLogger1->FileName());
  // Where the frame is and how large the window is inside it, as the
  // window's start places it again.
  if (const QWidget* window = form.Widget()) {
    values["window/geometry"] = QRect(window->pos(), window->size());
  }
  return values;
}

void SaveWindowSettings(TForm1& form, QSettings& settings, const TRunOnlyValues& runOnly) {
  const QVariantMap values = WindowSettingsValues(form);
  for (auto value = values.cbegin(); value != values.cend(); ++value) {
    // Still what the options gave it, not what was remembered: the value
    // was for this run only, and the remembered one stays.
    const auto started = runOnly.started.constFind(value.key());
    if (started != runOnly.started.cend() && *started == *value &&
        runOnly.remembered.value(value.key()) != *value) {
      continue;
    }
    settings.setValue(value.key(), *value);
  }
  settings.sync();
}

// The scope's trigger and readout: the histories the intake keeps, the
// triggered commit, and the readout measured once per picture.

#include <algorithm>
#include <cmath>

#include "scope/SLScope.h"

namespace {

// The channel a setting names, or the first when it names none.
int ChannelOrFirst(int index, int count) { return index >= 0 && index < count ? index : 0; }

}  // namespace

TSLTriggerSettings TSLScope::TriggerSettingsNow() {
  TSLTriggerSettings s;
  s.mode = FTriggerSettings.Mode();
  s.slope = FTriggerSettings.Slope();
  s.level = FTriggerSettings.Level();
  s.position = FTriggerSettings.Position() / 100;
  // The hysteresis follows the scale the user looks at.
  const double span = std::abs(FYAxis.ViewMaximum() - FYAxis.ViewMinimum());
  s.hysteresis = std::isfinite(span) ? span * FTriggerSettings.Hysteresis() / 100 : 0;
  return s;
}

void TSLScope::TriggerSettingsChanged() {
  const bool on = FTriggerSettings.Mode() != TSLTriggerMode::tmOff;
  {
    auto section = FCompLock->WriteLock();
    if (section && !FTakingApart) {
      std::lock_guard scopeSection(FScopeSection);
      if (on != FTriggerOn.load()) {
        // Histories start empty when switched on and are given back when
        // switched off.
        for (int i = 0; i < FChannels.Count(); ++i) {
          TSLScopeChannel* c = FChannels.Items(i);
          std::lock_guard intake(c->FIntakeSection);
          c->FHistory.SetCapacity(0);
          c->FHistory.Clear();
        }
        std::lock_guard guard(FTriggerMutex);
        FTrigger.Restart();
      }
      std::lock_guard guard(FTriggerMutex);
      FTrigger.SetSettings(TriggerSettingsNow());
      FTriggerOn = on;
    }
  }
  InvalidateImage();
}

void TSLScope::RearmTrigger() {
  {
    std::lock_guard guard(FTriggerMutex);
    FTrigger.Rearm();
  }
  InvalidateImage();
}

void TSLScope::TriggerIntake(TSLScopeChannel& channel, std::span<const double> values,
                             std::size_t length) {
  if (!FTriggerOn.load(std::memory_order_relaxed)) return;
  TSLSampleHistory& history = channel.FHistory;
  // Sized for the picture the display shows now; a new time base resizes
  // it (within a factor of two it stays as it is).
  const std::size_t wanted = TSLTrigger::HistoryFor(length);
  if (history.Capacity() < wanted || history.Capacity() > 2 * wanted) history.SetCapacity(wanted);
  const std::uint64_t first = history.End();
  history.Append(values);
  if (channel.Index() != ChannelOrFirst(FTriggerSettings.Channel(), FChannels.Count())) return;
  std::lock_guard guard(FTriggerMutex);
  FTrigger.Feed(values, first);
}

void TSLScope::TriggerRestart(TSLScopeChannel& channel) {
  channel.FHistory.Clear();
  if (channel.Index() != ChannelOrFirst(FTriggerSettings.Channel(), FChannels.Count())) return;
  std::lock_guard guard(FTriggerMutex);
  FTrigger.Restart();
}

bool TSLScope::CommitTriggeredPicture() {
  std::lock_guard scopeSection(FScopeSection);
  const int count = FChannels.Count();
  if (count == 0) return false;
  bool fresh = false;
  for (int i = 0; i < count; ++i) fresh = fresh || FChannels.Items(i)->HasNewData();
  if (!fresh) return false;
  TSLScopeChannel* source = FChannels.Items(ChannelOrFirst(FTriggerSettings.Channel(), count));
  std::lock_guard sourceIntake(source->FIntakeSection);
  // As long as the picture the display would show without the trigger.
  const std::size_t length = source->FIncomingY != nullptr ? source->FIncomingY->Count() : 0;
  std::optional<TSLTriggerPicture> picture;
  {
    std::lock_guard guard(FTriggerMutex);
    FTrigger.SetSettings(TriggerSettingsNow());
    picture = FTrigger.NextPicture(source->FHistory.Begin(), source->FHistory.End(), length);
  }
  for (int i = 0; i < count; ++i) FChannels.Items(i)->FNewData = false;
  if (!picture) return false;
  const double sourceEnd = static_cast<double>(source->FHistory.End());
  // A picture that differs from the one shown by less than half a pixel
  // looks the same, but rounding to pixels could still flip a few of them:
  // the shown one stays, and a periodic trace stands still.
  const double pixels = std::max(FDataView.ViewRect().Height(), 100);
  const double unseen = std::abs(FYAxis.ViewMaximum() - FYAxis.ViewMinimum()) / pixels / 2;
  const double yLow = std::min(FYAxis.ViewMinimum(), FYAxis.ViewMaximum());
  const double yHigh = std::max(FYAxis.ViewMinimum(), FYAxis.ViewMaximum());
  const double columns = std::max(FDataView.ViewRect().Width(), 100);
  const double unseenX = std::abs(FXAxis.ViewMaximum() - FXAxis.ViewMinimum()) / columns / 2;
  struct Picture {
    TSLScopeChannel* channel;
    ISLRealBuffer x, y;
  };
  std::vector<Picture> pictures;
  bool changed = !picture->triggered;
  for (int i = 0; i < count; ++i) {
    TSLScopeChannel* channel = FChannels.Items(i);
    std::lock_guard intake(channel->FIntakeSection);
    const TSLSampleHistory& history = channel->FHistory;
    if (history.End() == history.Begin()) continue;
    // Channels delivered together end together: the same instant is the
    // same distance from each one's newest sample.
    const double start = picture->start + static_cast<double>(history.End()) - sourceEnd;
    // The samples themselves, placed so that the crossing falls exactly on
    // the trigger point: measurements see what arrived, not an
    // interpolation. Between samples the picture starts one sample early
    // so that the trace reaches the view's left edge.
    const double whole = std::ceil(start);
    const bool between = whole != start;
    const std::size_t n = length + (between ? 1 : 0);
    const double first = between ? whole - 1 : whole;
    ISLRealBuffer x(new TSLRealBuffer(n));
    ISLRealBuffer y(new TSLRealBuffer(n));
    double* xs = x->Write();
    double* ys = y->Write();
    // Rounded to a billionth of a sample: far below a pixel, and the same
    // phase gives the very same X values however far into the stream.
    const double offset = std::round((first - start) * 1e9) / 1e9;
    for (std::size_t k = 0; k < n; ++k) {
      xs[k] = offset + static_cast<double>(k);
      ys[k] = history.Interpolate(first + static_cast<double>(k));  // the sample itself
    }
    const TSLChannelDisplayData shown = channel->DisplayData();
    if (!changed && (shown.Count() != n ||
                     !std::equal(xs, xs + n, shown.x->Read(),
                                 [&](double a, double b) { return std::abs(a - b) <= unseenX; }) ||
                     !std::equal(ys, ys + n, shown.y->Read(), [&](double a, double b) {
                       // Beyond the view only the edge is drawn.
                       return std::abs(std::clamp(a, yLow, yHigh) - std::clamp(b, yLow, yHigh)) <=
                              unseen;
                     }))) {
      changed = true;
    }
    pictures.push_back({channel, std::move(x), std::move(y)});
  }
  if (!changed) return false;
  for (Picture& p : pictures) p.channel->CommitPicture(std::move(p.x), std::move(p.y));
  LayoutChanged();
  FXAxis.ForgetCachedValues();
  FYAxis.ForgetCachedValues();
  ForgetXExtents();
  return true;
}

const std::vector<std::string>& TSLScope::ReadoutLines() {
  if (!FReadout.Visible() || FChannels.Count() == 0) {
    FReadoutLines.clear();
    FReadoutKey.reset();
    return FReadoutLines;
  }
  const int index = ChannelOrFirst(FReadout.Channel(), FChannels.Count());
  TSLScopeChannel* channel = FChannels.Items(index);
  ReadoutKey key;
  key.picture = FPictureSerial;
  key.channel = index;
  key.viewMin = FXAxis.ViewMinimum();
  key.viewMax = FXAxis.ViewMaximum();
  key.rate = channel->SampleRate();
  key.unit = FYAxis.AxisLabel()->Text();
  if (FReadoutKey == key) return FReadoutLines;
  FReadoutKey = key;

  // The samples inside the X axis's view.
  const TSLChannelDisplayData data = channel->DisplayData();
  const std::size_t n = data.Count();
  std::vector<double> visible;
  visible.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = data.x->Read()[i];
    if (x >= key.viewMin && x <= key.viewMax) visible.push_back(data.y->Read()[i]);
  }
  FReadoutValues = SLMeasure(visible);
  const TSLMeasurements& m = FReadoutValues;
  const std::string& unit = key.unit;
  FReadoutLines.clear();
  if (m.count == 0) {
    FReadoutLines.push_back(channel->Name() + ": no samples");
    return FReadoutLines;
  }
  if (m.period && key.rate > 0) {
    const double seconds = *m.period / key.rate;
    FReadoutLines.push_back("Freq " + SLFormatWithPrefix(1 / seconds, "Hz") + "   Period " +
                            SLFormatWithPrefix(seconds, "s"));
  } else {
    FReadoutLines.push_back("Freq ---   Period ---");
  }
  FReadoutLines.push_back("Pk-Pk " + SLFormatWithPrefix(m.PeakToPeak(), unit) + "   RMS " +
                          SLFormatWithPrefix(m.rms, unit));
  FReadoutLines.push_back("Mean " + SLFormatWithPrefix(m.mean, unit) + "   Min " +
                          SLFormatWithPrefix(m.minimum, unit) + "   Max " +
                          SLFormatWithPrefix(m.maximum, unit));
  return FReadoutLines;
}

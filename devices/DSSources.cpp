/*
 * Turns a capture filter's input pins into switchable lines and applies a stored choice among
 * them. DiscoverSources fills FSources, and ApplySelections then looks up each FSelections entry
 * in that list, so discovery has to come first. Count and Source ask the owner through FGraphNeed
 * before they read the list, except while FApplying is above zero. DefineProperties carries
 * FSelections to and from a window description.
 */
#include "devices/DSSources.h"

using namespace dshow;

const vcl::ClassInfo& TVLDSCaptureSource::StaticClass() {
  using C = TVLDSCaptureSource;
  // Built on the first call and kept. Derived classes call this function for their parent, so the
  // parent's information exists before theirs.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TVLDSCaptureSource", &vcl::TPersistent::StaticClass()).Build();
  return info;
}

// --- TVLDSMixerSource -----------------------------------------------------

TVLDSMixerSource::TVLDSMixerSource(TPtr<IPin> pin)
    : FPin(std::move(pin)), FMixer(Query<IAMAudioInputMixer>(FPin)) {}

const vcl::ClassInfo& TVLDSMixerSource::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TVLDSMixerSource>("TVLDSMixerSource", &TVLDSCaptureSource::StaticClass())
          .Build();
  return info;
}

std::string TVLDSMixerSource::Name() const {
  PIN_INFO info;
  if (!FPin || FAILED(FPin->QueryPinInfo(&info))) return "Unknown pin";
  // ApplySelections compares against this cut name, so a stored name longer than 128 characters
  // never matches and falls back to its index.
  return info.achName.substr(0, 128);
}

bool TVLDSMixerSource::Enabled() const {
  bool enabled = false;
  if (!FMixer || FAILED(FMixer->get_Enable(&enabled))) return false;
  return enabled;
}

void TVLDSMixerSource::SetEnabled(bool value) {
  if (FMixer) FMixer->put_Enable(value);
}

// --- TDSSwitches -------------------------------------------------------------

TDSSwitches::TDSSwitches(TGraphNeed graphNeed) : FGraphNeed(std::move(graphNeed)) {}

const vcl::ClassInfo& TDSSwitches::StaticClass() {
  using C = TDSSwitches;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TDSSwitches", &vcl::TPersistent::StaticClass())
          .Property("LinkRelated", &C::LinkRelated, &C::SetLinkRelated)
          .Property("UseCurrent", &C::UseCurrent, &C::SetUseCurrent, true)
          .Build();
  return info;
}

void TDSSwitches::DefineProperties(vcl::TFiler& filer) {
  using vcl::dfm::Value;
  // Stored as a list of index, name, index, name...
  filer.DefineProperty(
      "Selections",
      [this](const Value& v) {
        if (v.kind != Value::Kind::List || v.items.size() % 2 != 0) {
          throw vcl::EReadError("Selections must list an index and a name for each line");
        }
        // Filled aside and moved in at the end, so a bad pair halfway through throws without
        // touching the current selections.
        std::vector<TSelection> selections;
        for (std::size_t i = 0; i < v.items.size(); i += 2) {
          const Value& index = v.items[i];
          const Value& name = v.items[i + 1];
          // Checked before the cast to int: 2147483648 is refused here instead of turning into
          // another index.
          if (index.kind != Value::Kind::Integer || name.kind != Value::Kind::String ||
              index.integer < 0 || index.integer > 0x7FFFFFFF) {
            throw vcl::EReadError("Selections must list an index and a name for each line");
          }
          selections.emplace_back(static_cast<int>(index.integer), name.text);
        }
        FSelections = std::move(selections);
      },
      [this]() -> std::optional<Value> {
        // An empty choice yields no value at all, not an empty list. A single choice of index 1
        // named "Line" yields the two items 1 and "Line".
        if (!FUseCurrent || FSelections.empty()) return std::nullopt;
        Value list;
        list.kind = Value::Kind::List;
        for (const auto& [index, name] : FSelections) {
          Value i;
          i.kind = Value::Kind::Integer;
          i.integer = index;
          Value n;
          n.kind = Value::Kind::String;
          n.text = name;
          list.items.push_back(std::move(i));
          list.items.push_back(std::move(n));
        }
        return list;
      });
}

int TDSSwitches::Count() {
  if (FApplying == 0 && FGraphNeed) FGraphNeed(true);
  return static_cast<int>(FSources.size());
}

TVLDSCaptureSource* TDSSwitches::Source(int index) {
  if (FApplying == 0 && FGraphNeed) FGraphNeed(true);
  if (index < 0 || index >= static_cast<int>(FSources.size())) return nullptr;
  return FSources[static_cast<std::size_t>(index)].get();
}

void TDSSwitches::DiscoverSources(IBaseFilter* captureFilter) {
  // Destroys the old lines, so pointers obtained from Source end here. Every early return below
  // leaves the list empty.
  FSources.clear();
  if (captureFilter == nullptr || !Query<IAMAudioInputMixer>(captureFilter)) return;
  std::vector<TPtr<IPin>> pins;
  if (FAILED(captureFilter->EnumPins(&pins))) return;
  std::vector<std::unique_ptr<TVLDSCaptureSource>> found;
  for (const TPtr<IPin>& pin : pins) {
    PIN_DIRECTION dir;
    // A pin whose direction can't be read is left out, and indexes count only the input pins kept.
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PIN_DIRECTION::PINDIR_INPUT) {
      found.push_back(std::make_unique<TVLDSMixerSource>(pin));
    }
  }
  if (found.size() >= 2) FSources = std::move(found);
}

void TDSSwitches::ApplySelections(bool designing) {
  if (FSelections.empty()) return;
  ++FApplying;
  for (const auto& [index, name] : FSelections) {
    TVLDSCaptureSource* chosen = nullptr;
    for (const auto& source : FSources) {
      // The first line of that name wins when several share it.
      if (source->Name() == name) {
        chosen = source.get();
        break;
      }
    }
    // With three lines, an unmatched name with index 2 picks the last one, and index 3 picks
    // nothing.
    if (chosen == nullptr && index < static_cast<int>(FSources.size())) {
      chosen = FSources[static_cast<std::size_t>(index)].get();
    }
    if (chosen != nullptr) chosen->SetEnabled(true);
  }
  --FApplying;
  // In design mode the choice stays, so it can still be written out and applied to the next graph.
  if (!designing) FSelections.clear();
}

void TDSSwitches::Assign(const TDSSwitches& other) {
  // The lines and the owner's callback are not copied, since they belong to each object's own
  // graph.
  FLinkRelated = other.FLinkRelated;
  FUseCurrent = other.FUseCurrent;
  FSelections = other.FSelections;
}

#include "devices/DSCaptureDevice.h"

#include <algorithm>
#include <map>

#include "devices/DSDeviceList.h"
#include "devices/DSDeviceListForm.h"

using namespace dshow;

// --- Alternatives ---------------------------------------------------------

const vcl::ClassInfo& TDSAudioCaptureDeviceItem::StaticClass() {
  using C = TDSAudioCaptureDeviceItem;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TDSAudioCaptureDeviceItem", &vcl::TCollectionItem::StaticClass())
          .Property("DeviceName", &C::DeviceName, &C::SetDeviceName, std::string())
          .Build();
  return info;
}

void TDSAudioCaptureDeviceItem::DefineProperties(vcl::TFiler& filer) {
  DefineDeviceData(filer, FDisplayName, FDeviceName, [this] { return !FDisplayName.empty(); });
}

void TDSAudioCaptureDeviceItem::SetDeviceName(const std::string& name) {
  if (name.empty()) {
    FDeviceName.clear();
    FDisplayName.clear();
    return;
  }
  const TVLDSCapDeviceList devices(CLSID_AudioInputDeviceCategory);
  FDisplayName = devices.DisplayNameOf(name);
  if (!FDisplayName.empty()) FDeviceName = name;
}

TDSAudioCaptureDeviceItems::TDSAudioCaptureDeviceItems()
    : vcl::TCollection([] { return std::make_unique<TDSAudioCaptureDeviceItem>(); }) {}

TDSAudioCaptureDeviceItem* TDSAudioCaptureDeviceItems::Item(int index) const {
  return static_cast<TDSAudioCaptureDeviceItem*>(Items(index));
}

vcl::TCollectionItem* TDSAudioCaptureDeviceItems::Add() {
  std::map<std::string, int> uses;
  for (int i = 0; i < Count(); ++i) ++uses[Item(i)->DisplayName()];
  const TVLDSCapDeviceList devices(CLSID_AudioInputDeviceCategory);
  const TMLDSCapDeviceInfo* least = nullptr;
  for (const TMLDSCapDeviceInfo& device : devices.Devices()) {
    if (least == nullptr || uses[device.DisplayName] < uses[least->DisplayName]) least = &device;
  }
  auto* item = static_cast<TDSAudioCaptureDeviceItem*>(vcl::TCollection::Add());
  if (least != nullptr) {
    item->FDeviceName = least->UniqueName;
    item->FDisplayName = least->DisplayName;
  } else {
    item->FDeviceName = "Default";
  }
  return item;
}

// --- TDSDevice ---------------------------------------------------------------

TDSDevice::TDSDevice(std::shared_ptr<TOWLock> lock, TChanged onChanged)
    : FLock(std::move(lock)), FOnChanged(std::move(onChanged)) {}

const vcl::ClassInfo& TDSDevice::StaticClass() {
  using C = TDSDevice;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TDSDevice", &vcl::TPersistent::StaticClass())
          .Property("DeviceName", &C::DeviceName, &C::SetDeviceName, std::string("Default"))
          .Build();
  return info;
}

void TDSDevice::DefineProperties(vcl::TFiler& filer) {
  DefineDeviceData(filer, FDisplayName, FDeviceName,
                   [this] { return UpperCase(FDeviceName) != "DEFAULT"; });
}

void TDSDevice::SetDeviceName(const std::string& value) {
  bool tell = false;
  {
    auto section = FLock->WriteLock();
    if (!section || value == FDeviceName) return;
    const std::string upper = UpperCase(value);
    if (value.empty() || upper == "NONE") {
      // A running capture goes on with the device it has.
      FDeviceName = "None";
      FDisplayName.clear();
      return;
    }
    if (upper == "DEFAULT") {
      FDisplayName.clear();
      FDeviceName = value;
    } else {
      const TVLDSCapDeviceList devices(Category());
      FDisplayName = devices.DisplayNameOf(value);
      FDeviceName = FDisplayName.empty() ? "None" : value;
    }
    tell = true;
  }
  if (tell && FOnChanged) FOnChanged();
}

std::vector<std::string> TDSDevice::DeviceNames() const {
  std::vector<std::string> names;
  const TVLDSCapDeviceList devices(Category());
  for (const auto& device : devices.Devices()) {
    names.push_back(device.UniqueName);
  }
  return names;
}

bool TDSDevice::SelectDevice() {
  std::vector<std::string> entries{"None", "Default"};
  for (std::string& name : DeviceNames()) entries.push_back(std::move(name));
  const std::string current = UpperCase(DeviceName());
  int selected = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (UpperCase(entries[i]) == current) {
      selected = static_cast<int>(i);
      break;
    }
  }
  const std::optional<int> chosen = TDSDeviceListForm::Choose(entries, selected);
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(entries.size())) return false;
  SetDeviceName(entries[static_cast<std::size_t>(*chosen)]);
  return true;
}

TPtr<IMoniker> TDSDevice::Resolve() {
  TPtr<IMoniker> moniker;
  std::optional<TVLDSCapDeviceList> devices;
  const auto list = [&]() -> const TVLDSCapDeviceList& {
    if (!devices) devices.emplace(Category());
    return *devices;
  };
  if (UpperCase(FDeviceName) != "DEFAULT") {
    if (!FDisplayName.empty()) moniker = list().MonikerOf(FDisplayName);
  } else {
    MkParseDisplayName("@device:*:" + Category().ToString(), &moniker);
  }
  if (!moniker) {
    for (const std::string& displayName : AlternativeDisplayNames()) {
      if (displayName.empty()) continue;
      moniker = list().MonikerOf(displayName);
      if (moniker) break;
    }
  }
  if (moniker) {
    TPtr<IPropertyBag> bag;
    std::string friendly;
    if (SUCCEEDED(moniker->BindToStorage(&bag)) && bag) bag->Read("FriendlyName", &friendly);
    FCurrentFriendlyName = friendly;
    moniker->GetDisplayName(&FCurrentDisplayName);
  }
  return moniker;
}

void TDSDevice::ClearCurrent() {
  FCurrentFriendlyName.clear();
  FCurrentDisplayName.clear();
}

// --- TDSAudioCaptureDevice -------------------------------------------------

const vcl::ClassInfo& TDSAudioCaptureDevice::StaticClass() {
  using C = TDSAudioCaptureDevice;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TDSAudioCaptureDevice", &TDSDevice::StaticClass())
          .Collection("AlternativeDevices", &C::AlternativeDevices)
          .Build();
  return info;
}

std::vector<std::string> TDSAudioCaptureDevice::AlternativeDisplayNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < FAlternativeDevices.Count(); ++i) {
    names.push_back(FAlternativeDevices.Item(i)->DisplayName());
  }
  return names;
}

void TDSAudioCaptureDevice::Assign(const TDSAudioCaptureDevice& other) {
  SetDeviceName(other.DeviceName());
  FAlternativeDevices.Clear();
  for (int i = 0; i < other.FAlternativeDevices.Count(); ++i) {
    auto* item = static_cast<TDSAudioCaptureDeviceItem*>(FAlternativeDevices.vcl::TCollection::Add());
    item->SetDeviceName(other.FAlternativeDevices.Item(i)->DeviceName());
  }
}

// Which output device the sound output opens: the device list, selection
// by product name with alternatives, and the collection of alternatives.

#include "devices/ALAudioOut.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

using namespace winmm;

namespace {

// Only the whole name counts, in whatever case: "default" matches, "Default Device" does not. The
// fold goes through unsigned char because toupper is undefined for a negative char.
bool IsDefaultName(const std::string& name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper == "DEFAULT";
}

}  // namespace

const vcl::ClassInfo& TALAudioOutDeviceItem::StaticClass() {
  using C = TALAudioOutDeviceItem;
  // Built by the first call; simultaneous first calls wait for the one that is building it.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALAudioOutDeviceItem", &vcl::TCollectionItem::StaticClass())
          .Property("DeviceName", &C::DeviceName, &C::SetDeviceName)
          .Build();
  return info;
}

std::string TALAudioOutDeviceItem::DeviceName() const {
  // The name is copied out under the lock, so a reader cannot get a string that SetDeviceName is
  // rewriting on another thread.
  std::lock_guard lock(FMutex);
  return FDeviceName;
}

void TALAudioOutDeviceItem::SetDeviceName(const std::string& name) {
  std::lock_guard lock(FMutex);
  FDeviceName = name;
}

TALAudioOutDeviceItems::TALAudioOutDeviceItems()
    : vcl::TCollection([] { return std::make_unique<TALAudioOutDeviceItem>(); }) {}

TALAudioOutDeviceItem* TALAudioOutDeviceItems::Item(int index) const {
  return static_cast<TALAudioOutDeviceItem*>(Items(index));
}

// Gives the new item the product name used least by the items so far. With devices A and B and one
// item on A, the counts are 1 and 0, so B is chosen; at equal counts the earlier device stays,
// since only a smaller count replaces it. Without devices the name remains "Default".
vcl::TCollectionItem* TALAudioOutDeviceItems::Add() {
  std::map<std::string, int> uses;
  for (int i = 0; i < Count(); ++i) ++uses[Item(i)->DeviceName()];
  std::string name = "Default";
  int fewest = -1;
  for (const std::string& device : TALAudioOutDevice::DeviceNames()) {
    const int count = uses[device];
    if (fewest < 0 || count < fewest) {
      fewest = count;
      name = device;
    }
  }
  auto* item = static_cast<TALAudioOutDeviceItem*>(vcl::TCollection::Add());
  item->SetDeviceName(name);
  return item;
}

TALAudioOutDevice::TALAudioOutDevice() = default;

const vcl::ClassInfo& TALAudioOutDevice::StaticClass() {
  using C = TALAudioOutDevice;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALAudioOutDevice", &vcl::TPersistent::StaticClass())
          .Property("DeviceName", &C::DeviceName, &C::SetDeviceName, std::string("Default"))
          .Collection("AlternativeDevices", &C::AlternativeDevices)
          .Build();
  return info;
}

std::string TALAudioOutDevice::DeviceName() const {
  std::lock_guard lock(FMutex);
  return FDeviceName;
}

void TALAudioOutDevice::SetDeviceName(const std::string& name) {
  std::lock_guard lock(FMutex);
  FDeviceName = name;
}

namespace {

// Appends the product names of the output devices in system order; false
// (after a warning) at the first device whose capabilities cannot be read.
bool ListDevices(std::vector<std::string>& names, const TALAudioOutDevice::TWarning& warning) {
  const UINT count = waveOutGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEOUTCAPSA caps{};
    if (const MMRESULT result = waveOutGetDevCapsA(i, &caps, sizeof caps);
        result != MMSYSERR_NOERROR) {
      if (warning) warning("Can't get device capabilities.", result);
      return false;
    }
    // szPname is a fixed array; the bound keeps the read inside it even if no terminator is found.
    names.emplace_back(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
  }
  return true;
}

}  // namespace

std::vector<std::string> TALAudioOutDevice::DeviceNames(const TWarning& warning) {
  std::vector<std::string> names;
  // The result is dropped: after a failed query the caller gets the names read before it.
  ListDevices(names, warning);
  return names;
}

UINT TALAudioOutDevice::SelectedDevice(const TWarning& warning) const {
  // The names to look for, in order; the first present wins.
  std::vector<std::string> wanted{DeviceName()};
  for (int i = 0; i < FAlternativeDevices.Count(); ++i) {
    wanted.push_back(FAlternativeDevices.Item(i)->DeviceName());
  }
  std::vector<std::string> present;
  bool listed = false;
  for (const std::string& name : wanted) {
    // Tested before the listing, so a leading "Default" needs no device query.
    if (IsDefaultName(name)) return WAVE_MAPPER;
    if (!listed) {
      if (!ListDevices(present, warning)) return 0;
      listed = true;
    }
    const auto found = std::find(present.begin(), present.end(), name);
    // The index serves as the device number because ListDevices adds one name per device and gives
    // up rather than skip one. With HDMI and USB present, USB gives 1; of two equal names the
    // lower number wins.
    if (found != present.end()) return static_cast<UINT>(found - present.begin());
  }
  return WAVE_MAPPER;
}

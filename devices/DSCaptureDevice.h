#pragma once

// Which capture device a component uses: a unique device name (see
// DSDeviceList.h), "Default" for the system's default input or "None", with
// alternatives tried in order when the named device is gone. Stored with the
// component together with the device's display name ("Data").

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataflow/OWLock.h"
#include "platform/dshow.h"
#include "platform/vcl/Classes.h"

class TDSAudioCaptureDeviceItem : public vcl::TCollectionItem {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;

  std::string DeviceName() const { return FDeviceName; }
  // Empty clears the name and the display name; a name that no present
  // device has clears the display name and keeps the old name.
  void SetDeviceName(const std::string& name);
  std::string DisplayName() const { return FDisplayName; }
  // The text a list shows for the item.
  std::string DisplayText() const { return FDeviceName; }

 private:
  friend class TDSAudioCaptureDeviceItems;
  std::string FDeviceName;
  std::string FDisplayName;
};

class TDSAudioCaptureDeviceItems : public vcl::TCollection {
 public:
  TDSAudioCaptureDeviceItems();
  // A new item names the present device that the items name least often
  // (by display name; the first such in system order), or "Default".
  vcl::TCollectionItem* Add() override;
  TDSAudioCaptureDeviceItem* Item(int index) const;
};

class TDSDevice : public vcl::TPersistent {
 public:
  using TChanged = std::function<void()>;

  explicit TDSDevice(std::shared_ptr<TOWLock> lock, TChanged onChanged = {});

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;

  virtual TGUID Category() const = 0;

  std::string DeviceName() const { return FDeviceName; }
  // "None" (any case) or empty: "None", the owner not told. "Default" (any
  // case): the system's default, the owner told. Else a unique device name;
  // one no present device has becomes "None" (and the owner is told).
  // Nothing happens while the lock refuses, nor for the current name.
  void SetDeviceName(const std::string& name);
  std::string DisplayName() const { return FDisplayName; }

  // Main thread. Shows the "Devices" dialog; true when the user confirmed
  // (the chosen entry is then the new DeviceName).
  bool SelectDevice();

  // The unique names of the category's present devices, in system order.
  std::vector<std::string> DeviceNames() const;

  // The moniker of the device to capture from: the named one, the system's
  // default for "Default", else the first alternative present; none at all
  // is no error. Fills CurrentFriendlyName and CurrentDisplayName.
  dshow::TPtr<dshow::IMoniker> Resolve();
  const std::string& CurrentFriendlyName() const { return FCurrentFriendlyName; }
  const std::string& CurrentDisplayName() const { return FCurrentDisplayName; }
  void ClearCurrent();

 protected:
  // Display names of the alternatives, in order (none on this class).
  virtual std::vector<std::string> AlternativeDisplayNames() const { return {}; }

 private:
  std::shared_ptr<TOWLock> FLock;
  TChanged FOnChanged;
  std::string FDeviceName = "Default";
  std::string FDisplayName;
  std::string FCurrentFriendlyName;
  std::string FCurrentDisplayName;
};

class TDSAudioCaptureDevice : public TDSDevice {
 public:
  using TDSDevice::TDSDevice;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TGUID Category() const override { return dshow::CLSID_AudioInputDeviceCategory; }
  TDSAudioCaptureDeviceItems* AlternativeDevices() { return &FAlternativeDevices; }
  // Copies the name, the display name and the alternatives.
  void Assign(const TDSAudioCaptureDevice& other);

 protected:
  std::vector<std::string> AlternativeDisplayNames() const override;

 private:
  TDSAudioCaptureDeviceItems FAlternativeDevices;
};

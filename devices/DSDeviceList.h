#pragma once

// The system's capture graph devices of one category (audio inputs, audio
// compressors), each with a unique name: the second device of a name is
// "Name (2)", the third "Name (3)"; a suffix already taken by a device of
// that very name moves on to the next free one, so no two entries share a
// unique name.

#include <functional>
#include <string>
#include <vector>

#include "platform/dshow.h"
#include "platform/vcl/Classes.h"

// A device kind read off the display name ("@device:<kind>:..."): PNP 4,
// CM 3, KS 2, DMO 1, anything else 0.
int DeviceKindOf(const std::string& displayName);

struct TMLDSCapDeviceInfo {
  std::string DisplayName;
  std::string FriendlyName;  // as read
  std::string UniqueName;
  std::string TrimmedName;
  dshow::TPtr<dshow::IMoniker> Moniker;
  TGUID ClassId;
  int Kind = 0;
};

class TVLDSCapDeviceList {
 public:
  // Enumerates the category in system order; empty when it cannot.
  explicit TVLDSCapDeviceList(const TGUID& category);

  const std::vector<TMLDSCapDeviceInfo>& Devices() const { return FDevices; }
  // First match, case-sensitive; empty when none.
  std::string DisplayNameOf(const std::string& uniqueName) const;
  std::string UniqueNameOf(const std::string& displayName) const;
  dshow::TPtr<dshow::IMoniker> MonikerOf(const std::string& displayName) const;

 private:
  std::vector<TMLDSCapDeviceInfo> FDevices;
};

// The class id in a "CLSID" property: leading characters up to the first
// "{" dropped; all zeros when that is no GUID.
TGUID ClassIdFromText(std::string text);

// Declares the stored value "Data" of a device choice: its display name,
// then its name, so that reading a description restores both without
// asking the system. Written only while `stored` says so.
void DefineDeviceData(vcl::TFiler& filer, std::string& displayName, std::string& name,
                      std::function<bool()> stored);

// Upper-cased, for the case-blind names "Default" and "None".
std::string UpperCase(std::string text);

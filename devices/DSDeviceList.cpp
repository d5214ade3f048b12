// Listing the devices of a category with unique names.

#include "devices/DSDeviceList.h"

#include <algorithm>
#include <cctype>

using namespace dshow;

namespace {

std::string Trimmed(const std::string& text) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  auto first = std::find_if(text.begin(), text.end(), notSpace);
  auto last = std::find_if(text.rbegin(), text.rend(), notSpace).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

void DefineDeviceData(vcl::TFiler& filer, std::string& displayName, std::string& name,
                      std::function<bool()> stored) {
  using vcl::dfm::Value;
  filer.DefineProperty(
      "Data",
      [&](const Value& v) {
        if (v.kind != Value::Kind::List || v.items.size() != 2 ||
            v.items[0].kind != Value::Kind::String || v.items[1].kind != Value::Kind::String) {
          throw vcl::EReadError("Data is not a list of two strings");
        }
        displayName = v.items[0].text;
        name = v.items[1].text;
      },
      [&, stored = std::move(stored)]() -> std::optional<Value> {
        if (!stored()) return std::nullopt;
        Value list;
        list.kind = Value::Kind::List;
        for (const std::string* s : {&displayName, &name}) {
          Value item;
          item.kind = Value::Kind::String;
          item.text = *s;
          list.items.push_back(std::move(item));
        }
        return list;
      });
}

int DeviceKindOf(const std::string& displayName) {
  const auto first = displayName.find(':');
  if (first == std::string::npos) return 0;
  const auto second = displayName.find(':', first + 1);
  if (second == std::string::npos) return 0;
  const std::string kind = UpperCase(displayName.substr(first + 1, second - first - 1));
  if (kind == "PNP") return 4;
  if (kind == "CM") return 3;
  if (kind == "KS") return 2;
  if (kind == "DMO") return 1;
  return 0;
}

TGUID ClassIdFromText(std::string text) {
  while (text.size() >= 2 && text.front() != '{') text.erase(text.begin());
  return TGUID::Parse(text).value_or(TGUID{});
}

TVLDSCapDeviceList::TVLDSCapDeviceList(const TGUID& category) {
  TPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, &devEnum))) return;
  std::vector<TPtr<IMoniker>> monikers;
  if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return;

  for (const TPtr<IMoniker>& moniker : monikers) {
    TPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(&bag)) || !bag) continue;
    TMLDSCapDeviceInfo info;
    if (FAILED(bag->Read("FriendlyName", &info.FriendlyName))) continue;
    info.TrimmedName = Trimmed(info.FriendlyName);
    if (info.TrimmedName.empty()) continue;

    // "Name (n)" for the n-th device of a name. A real device may itself be
    // called "Name (2)": such a suffix is taken, and the next is tried.
    const auto taken = [this](const std::string& name) {
      return std::any_of(FDevices.begin(), FDevices.end(),
                         [&](const TMLDSCapDeviceInfo& d) { return d.UniqueName == name; });
    };
    const auto sameName = std::count_if(FDevices.begin(), FDevices.end(), [&](const auto& d) {
      return d.TrimmedName == info.TrimmedName;
    });
    info.UniqueName = info.TrimmedName;
    if (sameName != 0 || taken(info.UniqueName)) {
      for (long suffix = std::max<long>(sameName + 1, 2);; ++suffix) {
        info.UniqueName = info.TrimmedName + " (" + std::to_string(suffix) + ")";
        if (!taken(info.UniqueName)) break;
      }
    }

    std::string classId;
    if (SUCCEEDED(bag->Read("CLSID", &classId))) info.ClassId = ClassIdFromText(classId);
    moniker->GetDisplayName(&info.DisplayName);
    info.Kind = DeviceKindOf(info.DisplayName);
    info.Moniker = moniker;
    FDevices.push_back(std::move(info));
  }
}

std::string TVLDSCapDeviceList::DisplayNameOf(const std::string& uniqueName) const {
  for (const auto& d : FDevices) {
    if (d.UniqueName == uniqueName) return d.DisplayName;
  }
  return {};
}

std::string TVLDSCapDeviceList::UniqueNameOf(const std::string& displayName) const {
  for (const auto& d : FDevices) {
    if (d.DisplayName == displayName) return d.UniqueName;
  }
  return {};
}

TPtr<IMoniker> TVLDSCapDeviceList::MonikerOf(const std::string& displayName) const {
  for (const auto& d : FDevices) {
    if (d.DisplayName == displayName) return d.Moniker;
  }
  return {};
}

// Audio input devices and audio compressors: the system device enumerator,
// the monikers of ALSA capture PCMs and of the compressors, their property
// bags, and parsing display names.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/alsa_util.h"
#include "platform/dshow_internal.h"

namespace dshow::detail {
namespace {

// These prefixes tie listing to parsing: the monikers' GetDisplayName writes kScheme or
// kCompressorScheme, and MkParseDisplayName picks its branch by them. The wildcard prefix is only
// parsed here, not written. Changing one makes names kept from an earlier listing unparseable.
constexpr const char* kScheme = "@device:alsa:";
constexpr const char* kAnyScheme = "@device:*:";
constexpr const char* kCompressorScheme = "@device:cm:";
// The name the list gives ALSA's default PCM: its hint, when it has one,
// speaks of output.
constexpr const char* kDefaultName = "System default";

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// An empty string counts as no number. The unsigned char parameter matters: isdigit is undefined
// for negative values, which a plain char can give for non-ASCII bytes.
bool AllDigits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The names of a PCM definition's arguments, in order ([CARD DEV SUBDEV]
// for "hw").
std::vector<std::string> ArgNames(const std::string& base) {
  std::vector<std::string> names;
  snd_config_t* top = nullptr;
  // This takes a reference on ALSA's global configuration tree. The nodes and strings found below
  // belong to that tree, so the names are copied out before the unref at the end. An empty result
  // tells NameCardsById that the arguments are unknown.
  if (snd_config_update_ref(&top) < 0 || top == nullptr) return names;
  // Looking the definition up the way opening does loads what the
  // configuration loads on request (the cards' own definitions).
  snd_config_t* expanded = nullptr;
  // The expanded copy belongs to this function and is deleted at once; only the loading it causes
  // is wanted.
  if (snd_config_search_definition(top, "pcm", base.c_str(), &expanded) == 0) {
    snd_config_delete(expanded);
  }
  snd_config_t* definition = nullptr;
  snd_config_t* args = nullptr;
  bool found = snd_config_search(top, ("pcm." + base).c_str(), &definition) == 0;
  // An alias names another definition by its path ("sysdefault" is
  // "cards.pcm.default").
  for (int hops = 0; found && hops < 8 && snd_config_get_type(definition) == SND_CONFIG_TYPE_STRING;
       ++hops) {
    const char* path = nullptr;
    // The path is searched from the root, not below "pcm". The limit of 8 hops ends the loop when
    // aliases refer to each other in a circle.
    found = snd_config_get_string(definition, &path) == 0 &&
            snd_config_search(top, path, &definition) == 0;
  }
  if (found && snd_config_search(definition, "@args", &args) == 0 &&
      snd_config_get_type(args) == SND_CONFIG_TYPE_COMPOUND) {
    // The list's items are "0", "1", ...; "@args.CARD { ... }" adds a
    // compound of that name beside them.
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, args) {
      snd_config_t* entry = snd_config_iterator_entry(i);
      const char* id = nullptr;
      const char* value = nullptr;
      if (snd_config_get_id(entry, &id) == 0 && AllDigits(id) &&
          snd_config_get_string(entry, &value) == 0) {
        names.emplace_back(value);
      }
    }
  }
  snd_config_unref(top);
  return names;
}

// What a listing knows of one PCM: pcm is the name used for opening and in the display name,
// friendlyName is a single line for showing, and description is the hint's full text.
struct Device {
  std::string pcm;
  std::string friendlyName;
  std::string description;
};

// The default PCM is added first and without asking the hints, so the list is never empty; its own
// hint is then skipped to avoid a duplicate. Hints that are not marked "Output" stay, whatever
// else their ioid says.
std::vector<Device> ListInputs() {
  alsa_util::SilenceErrors();
  std::vector<Device> list{{"default", kDefaultName, kDefaultName}};
  for (const auto& hint : alsa_util::PcmHints()) {
    if (hint.name == "default" || hint.ioid == "Output") continue;
    std::string friendly = Trim(alsa_util::FirstLine(hint.description));
    if (friendly.empty()) friendly = hint.name;
    // Card numbers can change between boots, so the stored name uses the card's id where one can
    // be found.
    list.push_back({NameCardsById(hint.name, CardIdOf), friendly, hint.description});
  }
  return list;
}

// Holds its own copy of the device, so it stays valid after the moniker that made it is gone. An
// unknown property name leaves *value untouched.
class TPropertyBag final : public IPropertyBag {
 public:
  explicit TPropertyBag(Device device) : device_(std::move(device)) {}
  HRESULT Read(const std::string& name, std::string* value) override {
    if (value == nullptr) return E_POINTER;
    if (name == "FriendlyName") {
      *value = device_.friendlyName;
    } else if (name == "CLSID") {
      *value = CLSID_AlsaAudioCapture.ToString();
    } else if (name == "Description") {
      *value = device_.description;
    } else if (name == "DevicePath") {
      *value = device_.pcm;
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }

 private:
  const Device device_;
};

class TDeviceMoniker final : public IMoniker {
 public:
  explicit TDeviceMoniker(Device device) : device_(std::move(device)) {}
  HRESULT GetDisplayName(std::string* name) override {
    if (name == nullptr) return E_POINTER;
    *name = kScheme + device_.pcm;
    return S_OK;
  }
  HRESULT BindToStorage(TPtr<IPropertyBag>* bag) override {
    if (bag == nullptr) return E_POINTER;
    *bag = TPtr<IPropertyBag>(new TPropertyBag(device_));
    return S_OK;
  }
  HRESULT BindToObject(TPtr<IBaseFilter>* filter) override {
    if (filter == nullptr) return E_POINTER;
    *filter = NewCaptureFilter(device_.pcm, device_.friendlyName);
    return S_OK;
  }

 private:
  const Device device_;
};

// --- Audio compressors ----------------------------------------------------------

// "@device:cm:{category}\<format tag in decimal><friendly name>".
std::string CompressorDisplayName(const CompressorInfo& info) {
  // Tag 85 with the name "Foo" ends in "\85Foo". Nothing separates the two parts because the name
  // is never split again: MkParseDisplayName rebuilds it for each compressor and compares whole
  // strings.
  return kCompressorScheme + CLSID_AudioCompressorCategory.ToString() + "\\" +
         std::to_string(info.formatTag) + info.friendlyName;
}

class TCompressorBag final : public IPropertyBag {
 public:
  explicit TCompressorBag(CompressorInfo info) : info_(std::move(info)) {}
  HRESULT Read(const std::string& name, std::string* value) override {
    if (value == nullptr) return E_POINTER;
    if (name == "FriendlyName") {
      *value = info_.friendlyName;
    } else if (name == "CLSID") {
      *value = CLSID_AudioCompressorFilter.ToString();
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }

 private:
  const CompressorInfo info_;
};

class TCompressorMoniker final : public IMoniker {
 public:
  explicit TCompressorMoniker(CompressorInfo info) : info_(std::move(info)) {}
  HRESULT GetDisplayName(std::string* name) override {
    if (name == nullptr) return E_POINTER;
    *name = CompressorDisplayName(info_);
    return S_OK;
  }
  HRESULT BindToStorage(TPtr<IPropertyBag>* bag) override {
    if (bag == nullptr) return E_POINTER;
    *bag = TPtr<IPropertyBag>(new TCompressorBag(info_));
    return S_OK;
  }
  HRESULT BindToObject(TPtr<IBaseFilter>* filter) override {
    if (filter == nullptr) return E_POINTER;
    *filter = NewCompressorFilter(info_.formatTag);
    // A compressor's moniker can exist without a filter to back it, so a null result becomes an
    // error with a cause for the user.
    if (!*filter) {
      SetLastErrorCause("this machine has no " + info_.friendlyName + " encoder");
      return E_FAIL;
    }
    return S_OK;
  }

 private:
  const CompressorInfo info_;
};

class TDeviceEnumerator final : public ICreateDevEnum {
 public:
  // Inputs give at least the default device, so S_FALSE comes from an empty compressor list or
  // another category. S_FALSE is not a failure code: callers must expect an empty list after it.
  HRESULT CreateClassEnumerator(const GUID& category, std::vector<TPtr<IMoniker>>* monikers,
                                unsigned) override {
    if (monikers == nullptr) return E_POINTER;
    monikers->clear();
    if (category == CLSID_AudioInputDeviceCategory) {
      for (auto& device : ListInputs()) {
        monikers->push_back(TPtr<IMoniker>(new TDeviceMoniker(std::move(device))));
      }
    } else if (category == CLSID_AudioCompressorCategory) {
      for (auto& info : ListCompressors()) {
        monikers->push_back(TPtr<IMoniker>(new TCompressorMoniker(std::move(info))));
      }
    }
    // Other filters have no entries here.
    return monikers->empty() ? S_FALSE : S_OK;
  }
};

}  // namespace

// Asks the card's control device for its id. A card that cannot be opened or queried gives an
// empty string, which makes NameCardsById keep the original name.
std::string CardIdOf(int card) {
  snd_ctl_t* ctl = nullptr;
  const std::string name = "hw:" + std::to_string(card);
  if (snd_ctl_open(&ctl, name.c_str(), 0) < 0) return {};
  snd_ctl_card_info_t* info = nullptr;
  // The info block lives on this function's stack: it needs no free, and the id must be copied
  // before returning.
  snd_ctl_card_info_alloca(&info);
  std::string id;
  if (snd_ctl_card_info(ctl, info) == 0 && snd_ctl_card_info_get_id(info) != nullptr) {
    id = snd_ctl_card_info_get_id(info);
  }
  snd_ctl_close(ctl);
  return id;
}

// Rewrites card numbers as ids: with id "PCH" for card 0, "hw:0,0" splits into values 0 and 0,
// ArgNames supplies CARD and DEV, and the result is "hw:CARD=PCH,DEV=0". Whenever a step cannot be
// done surely, the input comes back unchanged.
std::string NameCardsById(const std::string& pcm, const std::function<std::string(int)>& cardId) {
  const auto colon = pcm.find(':');
  if (colon == std::string::npos) return pcm;
  const std::string base = pcm.substr(0, colon);
  const std::string rest = pcm.substr(colon + 1);
  // Arguments in braces or quotes are left as they are.
  if (rest.find_first_of("{}\"'") != std::string::npos) return pcm;
  std::vector<std::string> values;
  for (std::size_t at = 0;;) {
    const auto comma = rest.find(',', at);
    // Empty pieces are kept, so each value keeps its position: "0,,1" gives three values.
    values.push_back(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  std::vector<std::string> names;
  bool positional = false;
  for (auto& v : values) {
    const auto eq = v.find('=');
    if (eq == std::string::npos) {
      positional = true;
      // An empty name marks a positional argument, to be filled in from the definition below.
      names.emplace_back();
    } else {
      names.push_back(v.substr(0, eq));
      // Only the first '=' splits, so a value may contain others.
      v = v.substr(eq + 1);
    }
  }
  if (positional) {
    const auto defined = ArgNames(base);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!names[i].empty()) continue;
      // More arguments than the definition names, or no definition found at all: the name cannot
      // be rewritten.
      if (i >= defined.size()) return pcm;
      // The index counts all arguments, named ones included.
      names[i] = defined[i];
    }
  }
  bool changed = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A CARD value that is not a number is taken to be an id already and stays.
    if (names[i] != "CARD" || !AllDigits(values[i])) continue;
    const std::string id = cardId(std::atoi(values[i].c_str()));
    if (id.empty()) return pcm;
    values[i] = id;
    changed = true;
  }
  // Without a replacement the original spelling is kept, so "hw:PCH,0" is not turned into the
  // named form.
  if (!changed) return pcm;
  std::string named = base + ":";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) named += ',';
    named += names[i] + "=" + values[i];
  }
  return named;
}

TPtr<IUnknown> NewDeviceEnumerator() { return TPtr<IUnknown>(new TDeviceEnumerator()); }

}  // namespace dshow::detail

namespace dshow {

// Turns a display name back into a moniker. The result is reset first, so every failure after the
// null check leaves it empty.
HRESULT MkParseDisplayName(const std::string& displayName, TPtr<IMoniker>* moniker) {
  using namespace detail;
  if (moniker == nullptr) return E_POINTER;
  moniker->Reset();
  const std::string scheme = kScheme;
  const std::string any = kAnyScheme;
  const std::string compressors = kCompressorScheme;
  std::string pcm;
  if (displayName.compare(0, compressors.size(), compressors) == 0) {
    // Only the names the list gives: a compressor is found again by the
    // name kept from an earlier listing, on this machine or another.
    for (auto& info : ListCompressors()) {
      if (CompressorDisplayName(info) == displayName) {
        *moniker = TPtr<IMoniker>(new TCompressorMoniker(std::move(info)));
        return S_OK;
      }
    }
    SetLastErrorCause("this machine has no audio compressor named " + displayName);
    return MK_E_NOOBJECT;
  }
  if (displayName.compare(0, any.size(), any) == 0) {
    const auto category = TGUID::Parse(displayName.substr(any.size()));
    // The wildcard form carries a category GUID instead of a PCM, and only the audio input
    // category has a default here.
    if (!category || !(*category == CLSID_AudioInputDeviceCategory)) {
      SetLastErrorCause("no default device of that category");
      return MK_E_NOOBJECT;
    }
    pcm = "default";
  } else if (displayName.compare(0, scheme.size(), scheme) == 0 &&
             displayName.size() > scheme.size()) {
    // The length test above rejects a bare prefix, so pcm is not empty here.
    pcm = displayName.substr(scheme.size());
  } else {
    SetLastErrorCause("not the name of a device: " + displayName);
    return MK_E_NOOBJECT;
  }
  // The listed device's names when it is listed; an unlisted PCM (one
  // without a hint) is still a device, named as it is.
  for (auto& device : ListInputs()) {
    // The match is exact against the listed spelling: "hw:0,0" does not match a listed
    // "hw:CARD=PCH,DEV=0" and gets a moniker under its own name below.
    if (device.pcm == pcm) {
      *moniker = TPtr<IMoniker>(new TDeviceMoniker(std::move(device)));
      return S_OK;
    }
  }
  *moniker = TPtr<IMoniker>(new TDeviceMoniker({pcm, pcm, pcm}));
  // Success here does not mean that the PCM exists, as nothing has tried to open it.
  return S_OK;
}

}  // namespace dshow

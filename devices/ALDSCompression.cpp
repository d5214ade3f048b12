/*
 * Holds the settings that pick and set up an audio compressor for the recorder's graph. Choosing a
 * compressor by name looks up its display name, and the item's channels, rate, bits and speakers
 * are then fitted to the media types on that filter's first output pin. When the recorder builds
 * its graph it binds the filter again from the same display name and has the item look for a
 * matching capability and set it on the pin. The raw parameter block is streamed beside these
 * values and is cleared whenever another compressor is chosen.
 */
#include "devices/ALDSCompression.h"

#include <cstring>

#include "devices/DSDeviceList.h"

using namespace dshow;

namespace {

// The compressor of a display name, bound; empty when the system lacks it.
TPtr<IBaseFilter> BindCompressor(const std::string& displayName) {
  // An item without a chosen compressor has no display name and ends here, so FitFormat falls back
  // to its own starting values.
  if (displayName.empty()) return {};
  TPtr<IMoniker> moniker;
  if (FAILED(MkParseDisplayName(displayName, &moniker)) || !moniker) return {};
  TPtr<IBaseFilter> filter;
  if (FAILED(moniker->BindToObject(&filter))) return {};
  return filter;
}

// Accepts a null filter, so the result of BindCompressor can be passed on unchecked. A pin whose
// direction can't be read is skipped.
TPtr<IPin> FirstOutputPin(IBaseFilter* filter) {
  std::vector<TPtr<IPin>> pins;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins))) return {};
  for (auto& pin : pins) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PIN_DIRECTION::PINDIR_OUTPUT) return pin;
  }
  return {};
}

}  // namespace

// --- Params ------------------------------------------------------------------

const vcl::ClassInfo& TDSCompressionItemParams::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TDSCompressionItemParams>("TDSCompressionItemParams",
                                                  &vcl::TPersistent::StaticClass())
          .Build();
  return info;
}

// The block is a 4-byte length in the machine's byte order followed by that many bytes: three
// bytes of data are stored as seven, the first four holding 3. Reader and writer must keep the
// same layout.
void TDSCompressionItemParams::DefineProperties(vcl::TFiler& filer) {
  using vcl::dfm::Value;
  filer.DefineProperty(
      "Data",
      [this](const Value& v) {
        // At least four bytes must be there before the length is copied out; this also keeps the
        // subtraction in the next check from wrapping below zero.
        if (v.kind != Value::Kind::Binary || v.bytes.size() < 4) {
          throw vcl::EReadError("Params.Data is not a block with its length");
        }
        std::uint32_t length = 0;
        std::memcpy(&length, v.bytes.data(), 4);
        // Bytes beyond the stated length are accepted and ignored; only a block that is too short
        // is refused.
        if (length > v.bytes.size() - 4) throw vcl::EReadError("Params.Data is shorter than it says");
        FBytes.assign(v.bytes.begin() + 4, v.bytes.begin() + 4 + length);
      },
      [this]() -> std::optional<Value> {
        if (FBytes.empty()) return std::nullopt;
        Value v;
        v.kind = Value::Kind::Binary;
        const auto length = static_cast<std::uint32_t>(FBytes.size());
        v.bytes.resize(4);
        std::memcpy(v.bytes.data(), &length, 4);
        v.bytes.insert(v.bytes.end(), FBytes.begin(), FBytes.end());
        return v;
      });
}

// --- Items -------------------------------------------------------------------

const vcl::ClassInfo& TDSCompressionItem::StaticClass() {
  using C = TDSCompressionItem;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TDSCompressionItem", &vcl::TCollectionItem::StaticClass())
          .Property("Compressor", &C::Compressor, &C::SetCompressor, std::string())
          .Object("Params", &C::Params)
          .Build();
  return info;
}

void TDSCompressionItem::DefineProperties(vcl::TFiler& filer) {
  DefineDeviceData(filer, FDisplayName, FCompressor, [this] { return !FDisplayName.empty(); });
}

// Parameters belong to one compressor, so they go before the new name is looked up. FCompressor
// takes a new name only when the device list knows it. FitFormat comes last because it binds the
// filter through the display name set here.
void TDSCompressionItem::SetCompressor(const std::string& name) {
  if (name == FCompressor) return;
  FParams.Clear();
  if (name.empty()) {
    FCompressor.clear();
    FDisplayName.clear();
  } else {
    const TVLDSCapDeviceList compressors(CLSID_AudioCompressorCategory);
    const std::string displayName = compressors.DisplayNameOf(name);
    FDisplayName = displayName;
    if (!displayName.empty()) FCompressor = name;
  }
  FitFormat(false);
}

TALDSAudioCompressionItem::TALDSAudioCompressionItem() { FitFormat(true); }

const vcl::ClassInfo& TALDSAudioCompressionItem::StaticClass() {
  using C = TALDSAudioCompressionItem;
  // The defaults for channels, bits and rate equal the values FitFormat starts from when there is
  // no compressor; change them together.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALDSAudioCompressionItem", &TDSCompressionItem::StaticClass())
          .Property("Channels", &C::Channels, &C::SetChannels, 1)
          .Property("BitsPerSample", &C::BitsPerSample, &C::SetBitsPerSample, 8)
          .Property("SamplesPerSec", &C::SamplesPerSec, &C::SetSamplesPerSec, 8000u)
          .Property("ChannelMask", &C::ChannelMask, &C::SetChannelMask,
                    TALSpeakers{TALSpeaker::spFrontLeft})
          .Build();
  return info;
}

// Each value is judged by itself: it stays if some type of the pin offers it, otherwise it takes
// the fallback. With 2 channels at 44100 set, and mono PCM types at 22050 and then 44100, the rate
// stays 44100 while the channels become 1.
void TALDSAudioCompressionItem::FitFormat(bool firstTypeOnly) {
  int channels = 1;
  std::uint32_t rate = 8000;
  int bits = 8;
  std::uint32_t mask = 1;
  bool matchChannels = false, matchRate = false, matchBits = false, matchMask = false;
  bool plainSeen = false;
  TPtr<IBaseFilter> compressor = BindCompressor(DisplayName());
  if (TPtr<IPin> pin = FirstOutputPin(compressor.Get())) {
    std::vector<AM_MEDIA_TYPE> types;
    pin->EnumMediaTypes(&types);
    for (const auto& type : types) {
      if (!(type.formattype == FORMAT_WaveFormatEx)) continue;
      const winmm::WAVEFORMATEX* f = WaveFormatOf(type);
      if (f == nullptr) continue;
      // Fallbacks come from the first PCM or extensible type. Until one is seen, types with other
      // tags supply channels and rate only, each overwriting the one before.
      if (!plainSeen) {
        channels = f->nChannels;
        rate = f->nSamplesPerSec;
      }
      const bool pcm = f->wFormatTag == winmm::WAVE_FORMAT_PCM;
      const bool extensible = f->wFormatTag == winmm::WAVE_FORMAT_EXTENSIBLE &&
                              type.format.size() >= sizeof(wave::WAVEFORMATEXTENSIBLE);
      // Formed for every type, but read only where extensible is true, since that flag also
      // confirms that the block is long enough.
      const auto* x = reinterpret_cast<const wave::WAVEFORMATEXTENSIBLE*>(type.format.data());
      if (!plainSeen && pcm) {
        bits = f->wBitsPerSample;
        mask = FChannels >= 32 ? 0xFFFFFFFFu : (1u << FChannels) - 1;
      } else if (!plainSeen && extensible) {
        bits = x->Samples.wValidBitsPerSample;
        mask = x->dwChannelMask;
      }
      plainSeen = plainSeen || pcm || extensible;
      if (f->nSamplesPerSec == FSamplesPerSec) matchRate = true;
      if (pcm) {
        if (f->wBitsPerSample == FBitsPerSample) matchBits = true;
        // PCM carries no speaker mask, so the set matches when it is exactly the lowest FChannels
        // bits: for 2 channels, 4 equals mask 3 plus 1. The 64-bit arithmetic keeps 32 channels
        // with a full mask from overflowing.
        if (FChannels < 33 &&
            (std::uint64_t{1} << FChannels) == std::uint64_t{SpeakerMask(FChannelMask)} + 1) {
          matchMask = true;
        }
      } else if (extensible) {
        if (x->Samples.wValidBitsPerSample == FBitsPerSample) matchBits = true;
        if (x->dwChannelMask == SpeakerMask(FChannelMask)) matchMask = true;
      }
      // Clearing the flags makes all four values come from this first wave type, even where the
      // present ones would have matched.
      if (firstTypeOnly) {
        matchChannels = matchRate = matchBits = matchMask = false;
        break;
      }
      if (f->nChannels == FChannels) matchChannels = true;
    }
  }
  if (!matchChannels) FChannels = channels;
  if (!matchRate) FSamplesPerSec = rate;
  if (!matchBits) FBitsPerSample = bits;
  if (!matchMask) FChannelMask = SpeakersFromMask(mask);
}

// Sets the first capability that agrees with the item and stops there. PCM must also match in
// bits, extensible in valid bits and speakers; other tags are compared by channels and rate alone.
// Without a match the filter keeps the format it had. The recorder calls this before it adds and
// connects the filter.
void TALDSAudioCompressionItem::Configure(IBaseFilter* compressor) const {
  TPtr<IPin> pin = FirstOutputPin(compressor);
  auto config = Query<IAMStreamConfig>(pin);
  if (!config) return;
  int count = 0, size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE type;
    AUDIO_STREAM_CONFIG_CAPS caps;
    if (FAILED(config->GetStreamCaps(i, &type, &caps))) continue;
    const winmm::WAVEFORMATEX* f = WaveFormatOf(type);
    if (f == nullptr || f->nChannels != FChannels || f->nSamplesPerSec != FSamplesPerSec) continue;
    if (f->wFormatTag == winmm::WAVE_FORMAT_PCM && f->wBitsPerSample != FBitsPerSample) continue;
    if (f->wFormatTag == winmm::WAVE_FORMAT_EXTENSIBLE &&
        type.format.size() >= sizeof(wave::WAVEFORMATEXTENSIBLE)) {
      const auto* x = reinterpret_cast<const wave::WAVEFORMATEXTENSIBLE*>(type.format.data());
      if (x->Samples.wValidBitsPerSample != FBitsPerSample ||
          x->dwChannelMask != SpeakerMask(FChannelMask)) {
        continue;
      }
    }
    config->SetFormat(type);
    return;
  }
}

TALDSAudioCompressionItems::TALDSAudioCompressionItems()
    : vcl::TCollection([] { return std::make_unique<TALDSAudioCompressionItem>(); }) {}

// The cast relies on the factory given to the collection's constructor, which makes this item
// type.
TALDSAudioCompressionItem* TALDSAudioCompressionItems::Item(int index) const {
  return static_cast<TALDSAudioCompressionItem*>(Items(index));
}

// --- The compression -----------------------------------------------------------

TALDSAudioCompression::TALDSAudioCompression() { FCompressions.Add(); }

// Compression is off by default, so the recorder then renders straight to the multiplexer even
// though the constructor has already added one item.
const vcl::ClassInfo& TALDSAudioCompression::StaticClass() {
  using C = TALDSAudioCompression;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALDSAudioCompression", &vcl::TPersistent::StaticClass())
          .Property("Enabled", &C::Enabled, &C::SetEnabled, false)
          .Collection("Compressions", &C::Compressions)
          .Build();
  return info;
}

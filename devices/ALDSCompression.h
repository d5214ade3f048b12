#pragma once

// The recorder's compression: the compressors to try, in order, each with
// the output format wanted from it and its saved settings. A compressor is
// named as the system's device list names it; its moniker's display name is
// stored beside the name, so a description loads even on a machine that
// lacks the compressor (the recorder then writes PCM).

#include <cstdint>
#include <string>
#include <vector>

#include "dataflow/ALAudioFormat.h"
#include "dataflow/WaveFormat.h"
#include "platform/dshow.h"
#include "platform/vcl/Classes.h"

// A compressor's saved settings, stored as "Data": a 4-byte length, then
// the bytes.
class TDSCompressionItemParams : public vcl::TPersistent {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;
  const std::vector<std::uint8_t>& Bytes() const { return FBytes; }
  void SetBytes(std::vector<std::uint8_t> bytes) { FBytes = std::move(bytes); }
  void Clear() { FBytes.clear(); }

 private:
  std::vector<std::uint8_t> FBytes;
};

class TDSCompressionItem : public vcl::TCollectionItem {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(vcl::TFiler& filer) override;

  std::string Compressor() const { return FCompressor; }
  // A new name clears Params, is looked up among the system's compressors
  // (kept only when found; empty clears it), and fits the output format.
  void SetCompressor(const std::string& name);
  std::string DisplayName() const { return FDisplayName; }
  void SetDisplayName(const std::string& name) { FDisplayName = name; }
  TDSCompressionItemParams* Params() { return &FParams; }

 protected:
  virtual void FitFormat(bool firstTypeOnly) { (void)firstTypeOnly; }

 private:
  std::string FCompressor;
  std::string FDisplayName;
  TDSCompressionItemParams FParams;
};

class TALDSAudioCompressionItem : public TDSCompressionItem {
 public:
  TALDSAudioCompressionItem();
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  int Channels() const { return FChannels; }
  void SetChannels(int value) { FChannels = value <= 0 ? 1 : value; }
  int BitsPerSample() const { return FBitsPerSample; }
  void SetBitsPerSample(int value) { FBitsPerSample = value < 0 ? 0 : value; }
  std::uint32_t SamplesPerSec() const { return FSamplesPerSec; }
  void SetSamplesPerSec(std::uint32_t value) { FSamplesPerSec = value == 0 ? 1 : value; }
  TALSpeakers ChannelMask() const { return FChannelMask; }
  void SetChannelMask(TALSpeakers value) { FChannelMask = value; }

  // Walks the media types of the compressor's first output pin and takes
  // what no type matches from the first plain types it offers.
  void FitFormat(bool firstTypeOnly) override;
  // Chooses the compressor's output capability that matches the item.
  void Configure(dshow::IBaseFilter* compressor) const;

 private:
  int FChannels = 1;
  int FBitsPerSample = 8;
  std::uint32_t FSamplesPerSec = 8000;
  TALSpeakers FChannelMask{TALSpeaker::spFrontLeft};
};

class TALDSAudioCompressionItems : public vcl::TCollection {
 public:
  TALDSAudioCompressionItems();
  TALDSAudioCompressionItem* Item(int index) const;
};

class TALDSAudioCompression : public vcl::TPersistent {
 public:
  TALDSAudioCompression();
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  TALDSAudioCompressionItems* Compressions() { return &FCompressions; }

 private:
  bool FEnabled = false;
  TALDSAudioCompressionItems FCompressions;
};

// The compressor category's display name prefix.
inline constexpr const char* kAudioCompressorPrefix =
    "@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\";

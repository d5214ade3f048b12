#pragma once

// Plays a WAV or AVI file's audio stream: PCM as it is (bits rounded up to
// whole bytes, the valid bits kept), anything else converted to 16-bit PCM
// through a conversion stream. Captions come from the file's text stream.

#include <cstdint>
#include <string>
#include <vector>

#include "devices/ALCommonPlayer.h"
#include "devices/SLErrorEvents.h"
#include "platform/acm.h"
#include "platform/avifile.h"

using TSLTextCaptionEvent = vcl::TEvent<vcl::TObject* /*Sender*/, const std::string& /*Text*/>;

class TALWavePlayer : public TALCommonPlayer {
 public:
  explicit TALWavePlayer(vcl::TComponent* owner);
  ~TALWavePlayer() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLErrorEvent OnError;
  TSLTextCaptionEvent OnCaptionText;

  // Whether the stream is converted (a compressed or non-integer format).
  bool Converting() const;

 protected:
  bool OpenFile() override;
  void CloseFile() override;
  void Rewind() override;
  std::int64_t ReadSamples(std::uint8_t* dest, std::int64_t frames) override;
  void BeforeBuffer() override;

 private:
  // Reports with the file name in the text; closes what is open first.
  bool Refuse(const char* text, std::int32_t code, const std::string& cause = {});
  // The stream sample (a block, for a compressed stream) that holds a
  // decoded frame, and the first decoded frame of a stream sample.
  std::int64_t StreamSampleOf(std::int64_t frame) const;
  std::int64_t FirstFrameOf(std::int64_t streamSample) const;
  // An MP3 stream's priming and padding, so that it loops without a gap.
  void FindMp3Padding();

  avifile::PAVIFILE FFile = nullptr;
  avifile::PAVISTREAM FStream = nullptr;
  avifile::PAVISTREAM FTextStream = nullptr;
  avifile::AVISTREAMINFOA FInfo{};
  std::vector<std::uint8_t> FFormat;
  acm::HACMSTREAM FAcm = nullptr;
  wave::WAVEFORMATEXTENSIBLE FTarget{};
  std::int64_t FReadPosition = 0;  // in stream samples
  bool FFirstConversion = true;
  std::vector<std::uint8_t> FSource;    // what was read, before conversion
  std::vector<std::uint8_t> FLeftOver;  // converted frames not yet taken
  std::int64_t FLeftFrames = 0;
  std::int64_t FLeftTaken = 0;
  std::int64_t FLastCaption = -1;
  std::int64_t FPrimingFrames = 0;  // decoded frames before the sound
  std::int64_t FWarmUpFrames = 0;   // decoded before a seek's frame, then dropped
  std::int64_t FSkipFrames = 0;     // still to drop before the next frame
};

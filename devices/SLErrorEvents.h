#pragma once

// How the device and file components report failures: an error goes to the
// component's OnError handler, which may take care of it by setting
// Handled; otherwise it is raised as an ESLException whose message carries
// the code in decimal and in hexadecimal. A warning only tells OnWarning.

#include <cstdint>
#include <string>

#include "platform/vcl/Classes.h"

using TSLErrorEvent = vcl::TEvent<vcl::TObject* /*Sender*/, const std::string& /*ErrorText*/,
                                  std::int32_t /*ErrorCode*/, bool& /*Handled*/>;
using TSLWarningEvent =
    vcl::TEvent<vcl::TObject* /*Sender*/, const std::string& /*ErrorText*/, std::int32_t /*ErrorCode*/>;

// "<text> - <code as unsigned decimal> - <code in hexadecimal>":
// ("Can't open audio device.", 255) gives "Can't open audio device. - 255 - ff".
std::string DeviceErrorMessage(const std::string& text, std::uint32_t code);

// Calls onError with Handled false; throws ESLException with
// DeviceErrorMessage unless the handler set Handled. A cause (why, in
// plain words: "no sound server is running") becomes the message's second
// line, so that the first stays what it always was.
void ReportDeviceError(vcl::TObject* sender, const TSLErrorEvent& onError, const std::string& text,
                       std::uint32_t code, const std::string& cause = {});
// A message with a file's name in its %s: ("Can't open file : %s .", "a.wav")
// gives "Can't open file : a.wav .".
std::string WithFileName(const char* text, const std::string& name);

void ReportDeviceWarning(vcl::TObject* sender, const TSLWarningEvent& onWarning,
                         const std::string& text, std::uint32_t code);

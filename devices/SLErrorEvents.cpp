/*
 * Words device failures and passes them on: a handler gets the bare text and code, while the
 * numbers and the cause appear only in the exception's message.
 */
#include "devices/SLErrorEvents.h"

#include <algorithm>
#include <cstdio>

#include "dataflow/Errors.h"

std::string DeviceErrorMessage(const std::string& text, std::uint32_t code) {
  // The longest result takes 3 + 10 + 3 + 8 characters plus the terminator, 25 in all.
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, " - %u - %x", code, code);
  return text + numbers;
}

void ReportDeviceError(vcl::TObject* sender, const TSLErrorEvent& onError, const std::string& text,
                       std::uint32_t code, const std::string& cause) {
  bool handled = false;
  if (onError) onError(sender, text, static_cast<std::int32_t>(code), handled);
  if (handled) return;
  std::string message = DeviceErrorMessage(text, code);
  if (!cause.empty()) message += "\n" + cause;
  throw ESLException(message);
}

void ReportDeviceWarning(vcl::TObject* sender, const TSLWarningEvent& onWarning,
                         const std::string& text, std::uint32_t code) {
  if (onWarning) onWarning(sender, text, static_cast<std::int32_t>(code));
}

std::string WithFileName(const char* text, const std::string& name) {
  // This call only measures; the second one writes, its terminator landing on the string's own.
  const int n = std::snprintf(nullptr, 0, text, name.c_str());
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, text, name.c_str());
  return out;
}

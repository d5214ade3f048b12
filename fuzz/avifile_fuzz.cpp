// Reads arbitrary bytes as a WAV or AVI file through the AVIFile calls the
// player makes: every stream's information and format, its samples (up to a
// bound, in reads of a few sizes and with the size-only form), and the
// mapping between samples and times.
//
// A file either fails to open with a result code and a cause, or reads;
// every answer must stay inside what was asked (bytes within the buffer,
// samples within the count). Memory faults are caught by AddressSanitizer,
// hangs by libFuzzer's -timeout.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/avifile.h"

namespace {

using namespace avifile;

// Reading past this many bytes of one stream teaches nothing new.
constexpr std::int64_t kMaxBytesPerStream = 1 << 20;
constexpr int kMaxReadsPerStream = 4096;

void Check(bool ok) {
  if (!ok) std::abort();
}

// One memory file, rewritten for every input and opened by its /proc name.
const std::string& FilePath(int* fd) {
  static int file = memfd_create("avifile-fuzz", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  *fd = file;
  return path;
}

void ReadStream(PAVISTREAM s, std::size_t bufferSize) {
  AVISTREAMINFOA info{};
  Check(AVIStreamInfo(s, &info, sizeof info) == AVIERR_OK);
  LONG formatSize = 0;
  Check(AVIStreamReadFormat(s, 0, nullptr, &formatSize) == AVIERR_OK && formatSize >= 0);
  std::vector<std::uint8_t> format(static_cast<std::size_t>(formatSize));
  LONG copied = formatSize;
  Check(AVIStreamReadFormat(s, 0, format.data(), &copied) == AVIERR_OK && copied == formatSize);
  if (info.fccType == streamtypeAUDIO) Check(formatSize >= 18);

  const LONG start = AVIStreamStart(s);
  const LONG length = AVIStreamLength(s);
  Check(start >= 0 && length >= 0 && static_cast<std::int64_t>(start) + length <= 0x7FFFFFFF);
  (void)AVIStreamSampleToTime(s, start + length);
  (void)AVIStreamTimeToSample(s, AVIStreamSampleToTime(s, start + length / 2));

  std::vector<std::uint8_t> buffer(bufferSize);
  std::int64_t total = 0;
  LONG at = start;
  for (int reads = 0; reads < kMaxReadsPerStream && total < kMaxBytesPerStream; ++reads) {
    LONG need = -1;
    LONG count = -1;
    Check(AVIStreamRead(s, at, 3, nullptr, 0, &need, &count) == AVIERR_OK);
    Check(need >= 0 && count >= 0 && count <= 3);
    LONG bytes = -1;
    LONG samples = -1;
    const HRESULT hr = AVIStreamRead(s, at, AVISTREAMREAD_CONVENIENT, buffer.data(),
                                     static_cast<LONG>(buffer.size()), &bytes, &samples);
    if (hr == AVIERR_BUFFERTOOSMALL) {
      Check(samples == 0 && static_cast<std::size_t>(bytes) > buffer.size());
      ++at;  // a sample too big for this buffer: skip it
      continue;
    }
    if (hr != AVIERR_OK) break;
    Check(bytes >= 0 && static_cast<std::size_t>(bytes) <= buffer.size());
    Check(samples >= 0 && samples <= length);
    if (info.dwSampleSize != 0) Check(bytes == samples * static_cast<LONG>(info.dwSampleSize));
    if (samples == 0) {
      Check(at >= start + length);
      break;
    }
    at += samples;
    total += bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::string& path = FilePath(&fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

  PAVIFILE file = nullptr;
  const HRESULT hr = AVIFileOpen(&file, path.c_str(), OF_READ, nullptr);
  if (hr != AVIERR_OK) {
    Check(file == nullptr && !AVIFileLastErrorCause().empty());
    return 0;
  }
  std::vector<PAVISTREAM> streams;
  for (LONG i = 0; i < 100; ++i) {
    PAVISTREAM s = nullptr;
    if (AVIFileGetStream(file, &s, 0, i) != AVIERR_OK) break;
    streams.push_back(s);
  }
  // The streams outlive the file.
  Check(AVIFileRelease(file) == 0);
  for (PAVISTREAM s : streams) {
    ReadStream(s, 4096);
    ReadStream(s, 7);
    Check(AVIStreamRelease(s) == 0);
  }
  return 0;
}

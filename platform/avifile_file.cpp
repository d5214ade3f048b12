// The file under the RIFF reader: opening, positioned reads, chunk headers.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/avifile_internal.h"

namespace avifile::detail {

// Gives the parsers their access to the file: opening it, reading at any offset, decoding chunk
// headers and ids, and bounding a RIFF. A FileReader owns its descriptor and remembers the size
// found at opening, which the parsers use as their limit.
std::string FourccText(FOURCC id) {
  std::string text = "'";
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(id >> (8 * i));
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text + "'";
}

HRESULT FileReader::Open(const char* path, std::unique_ptr<FileReader>* reader) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(AVIERR_FILEOPEN, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may change errno, so the cause is saved first.
    const int err = errno;
    ::close(fd);
    return Fail(AVIERR_FILEOPEN, std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(AVIERR_FILEOPEN,
                S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
  reader->reset(new FileReader(fd, static_cast<std::uint64_t>(st.st_size)));
  return AVIERR_OK;
}

FileReader::~FileReader() { ::close(fd_); }

// Succeeds only with all count bytes read; pread may return fewer, so the loop goes on from where
// it stopped. pread leaves the descriptor's position alone, so threads can share one reader.
HRESULT FileReader::ReadAt(std::uint64_t offset, void* into, std::size_t count) const {
  auto* out = static_cast<std::uint8_t*>(into);
  while (count > 0) {
    const ssize_t n = ::pread(fd_, out, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(AVIERR_FILEREAD, std::string("the file cannot be read: ") + std::strerror(errno));
    }
    if (n == 0) {
      return Fail(AVIERR_FILEREAD, "the file ends sooner than when it was opened");
    }
    out += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return AVIERR_OK;
}

// The size is stored as the file gives it, so callers must check it against their own limits.
HRESULT ReadChunkHeader(const FileReader& file, std::uint64_t offset, Chunk* chunk) {
  std::uint8_t h[8];
  if (const HRESULT hr = file.ReadAt(offset, h, sizeof h); hr != AVIERR_OK) return hr;
  chunk->id = Le32(h);
  chunk->size = Le32(h + 4);
  chunk->data = offset + 8;
  return AVIERR_OK;
}

// The size leaves out the 8-byte header: size 36 at offset 0 ends at 44, or at 40 in a 40-byte
// file. The sum is 64-bit and does not wrap at 4 GiB.
std::uint64_t RiffEnd(std::uint64_t riffStart, std::uint32_t riffSize, std::uint64_t fileSize) {
  // 0 and 0xFFFFFFFF are what writers put there until they know the size.
  const std::uint64_t end = riffStart + 8 + riffSize;
  if (riffSize == 0 || riffSize == 0xFFFFFFFFu || end > fileSize) return fileSize;
  return end;
}

// '01wb' gives 1, and 'ix01' gives -1 because it does not start with two digits.
int StreamOfChunk(FOURCC id) {
  const auto c0 = static_cast<char>(id & 0xFF);
  const auto c1 = static_cast<char>((id >> 8) & 0xFF);
  if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return -1;
  // Palette changes of a video stream are not its samples.
  if ((id >> 16) == (mmioFOURCC('0', '0', 'p', 'c') >> 16)) return -1;
  return (c0 - '0') * 10 + (c1 - '0');
}

}  // namespace avifile::detail

// The AVIFile calls: handles, opening a file by its RIFF form, and the
// checks of every caller's argument.

#include "platform/avifile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>

#include "platform/avifile_internal.h"

namespace avifile {

// Puts reference-counted file and stream handles over the parsers and the file reader. AVIFileOpen
// checks its arguments, then Parse tells WAV from AVI by the first 12 bytes and lets the matching
// parser fill one ParsedFile. From then on that result is const and shared: file and stream
// handles each hold a shared_ptr to it, so it goes when the last of them does. Failures pass
// through Fail, which keeps their cause for the calling thread, while opening, getting a stream
// and reading samples also run inside Guard.
struct AVIFILE {
  std::atomic<ULONG> refs{1};
  std::shared_ptr<const detail::ParsedFile> parsed;
};

// A stream keeps the parsed file (and so the open file) alive on its own.
struct AVISTREAM {
  std::atomic<ULONG> refs{1};
  std::shared_ptr<const detail::ParsedFile> parsed;
  // Points into parsed->streams, so it is valid only as long as parsed is held and that vector
  // stays unchanged.
  const detail::StreamData* data = nullptr;
};

namespace detail {
namespace {

// Written only by Fail and not cleared by a call that succeeds, so the text has meaning only right
// after a failure on the same thread.
thread_local std::string tLastErrorCause;

constexpr FOURCC kRF64 = mmioFOURCC('R', 'F', '6', '4');
constexpr FOURCC kWAVE = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kAVI = mmioFOURCC('A', 'V', 'I', ' ');

// Runs a call, turning what it throws into a result code: a file must never
// take the program down, not even one that exhausts memory.
template <typename Call>
HRESULT Guard(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return Fail(AVIERR_MEMORY, "not enough memory to read the file");
  } catch (const std::exception& e) {
    return Fail(AVIERR_INTERNAL, e.what());
  }
}

// Sets *out only on success. On an early return the local ParsedFile is dropped, and the reader it
// owns closes the file.
HRESULT Parse(const char* name, std::shared_ptr<ParsedFile>* out) {
  auto parsed = std::make_shared<ParsedFile>();
  if (const HRESULT hr = FileReader::Open(name, &parsed->file); hr != AVIERR_OK) return hr;
  const FileReader& file = *parsed->file;
  const std::uint64_t size = file.Size();
  // Must come before the prefix test below: comparing zero bytes counts as equal, so an empty file
  // would be reported as a cut RIFF header.
  if (size == 0) return Fail(AVIERR_BADFORMAT, "the file is empty");
  std::uint8_t h[12] = {};
  // Asks for no more bytes than the file has, because ReadAt fails when it meets the end of the
  // file early.
  if (const HRESULT hr = file.ReadAt(0, h, std::min<std::uint64_t>(size, sizeof h));
      hr != AVIERR_OK) {
    return hr;
  }
  if (size < sizeof h) {
    // Compares only the bytes present, so a 3-byte file holding "RIF" counts as a cut RIFF file,
    // while a 3-byte "abc" is unsupported.
    if (std::memcmp(h, "RIFF", std::min<std::uint64_t>(size, 4)) == 0) {
      return Fail(AVIERR_BADFORMAT, "the file ends inside its RIFF header");
    }
    return Fail(AVIERR_UNSUPPORTED, "the file is neither a WAV nor an AVI file");
  }
  // The 12 bytes are the RIFF id, the size at offset 4 and the form at offset 8, each
  // little-endian.
  const FOURCC id = Le32(h);
  const FOURCC form = Le32(h + 8);
  if (id == kRF64) return Fail(AVIERR_UNSUPPORTED, "RF64 files are not supported");
  if (id != kRIFF) {
    return Fail(AVIERR_UNSUPPORTED,
                "the file is neither a WAV nor an AVI file (it has no RIFF header)");
  }
  const std::uint64_t riffEnd = RiffEnd(0, Le32(h + 4), size);
  HRESULT hr;
  if (form == kWAVE) {
    hr = ParseWav(file, riffEnd, parsed.get());
  } else if (form == kAVI) {
    hr = ParseAvi(file, riffEnd, parsed.get());
  } else {
    return Fail(AVIERR_UNSUPPORTED,
                "a RIFF file of form " + FourccText(form) + ", neither WAV nor AVI");
  }
  if (hr != AVIERR_OK) return hr;
  *out = std::move(parsed);
  return AVIERR_OK;
}

}  // namespace

HRESULT Fail(HRESULT code, std::string cause) {
  tLastErrorCause = std::move(cause);
  return code;
}

}  // namespace detail

using detail::Fail;

void AVIFileInit() {}
void AVIFileExit() {}

HRESULT AVIFileOpen(PAVIFILE* file, const char* name, UINT mode, const TGUID* handler) {
  return detail::Guard([&]() -> HRESULT {
    if (file == nullptr) return Fail(AVIERR_BADPARAM, "no place for the file's handle");
    *file = nullptr;
    if (name == nullptr) return Fail(AVIERR_BADPARAM, "no file name");
    if (handler != nullptr) {
      return Fail(AVIERR_UNSUPPORTED, "only the built-in WAV and AVI reader exists");
    }
    // Tested before the unknown bits, so a mode with both a writing flag and an unknown flag
    // answers AVIERR_READONLY.
    if ((mode & (OF_WRITE | OF_READWRITE | OF_CREATE)) != 0) {
      return Fail(AVIERR_READONLY, "files can only be opened for reading");
    }
    // 0x70 covers the sharing flags: 0x20 passes, 0x04 is refused.
    if ((mode & ~UINT{0x70}) != 0) return Fail(AVIERR_BADFLAGS, "unknown open mode flags");
    std::shared_ptr<detail::ParsedFile> parsed;
    if (const HRESULT hr = detail::Parse(name, &parsed); hr != AVIERR_OK) return hr;
    // If this allocation throws, Guard turns it into AVIERR_MEMORY, *file is still null and the
    // local shared_ptr frees the parsed file.
    auto* handle = new AVIFILE;
    handle->parsed = std::move(parsed);
    *file = handle;
    return AVIERR_OK;
  });
}

ULONG AVIFileAddRef(PAVIFILE file) {
  if (file == nullptr) return 0;
  // Relaxed order is enough because the caller already holds a reference, so the count cannot
  // reach 0 meanwhile. fetch_add gives the old value, hence the + 1.
  return file->refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG AVIFileRelease(PAVIFILE file) {
  if (file == nullptr) return 0;
  // Release order publishes this thread's use of the handle, and acquire order lets the thread
  // that reaches 0 see the others' before it deletes. Exactly one caller gets 0.
  const ULONG left = file->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete file;
  return left;
}

HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG index) {
  return detail::Guard([&]() -> HRESULT {
    if (stream == nullptr) return Fail(AVIERR_BADPARAM, "no place for the stream's handle");
    *stream = nullptr;
    if (file == nullptr) return Fail(AVIERR_BADHANDLE, "no file");
    if (index < 0) return Fail(AVIERR_BADPARAM, "a negative stream index");
    // Counts only the streams that match the type. With streams vids, auds, txts, auds, asking for
    // type auds and index 1 skips the first auds as number 0 and returns the fourth stream.
    LONG seen = 0;
    for (const detail::StreamData& s : file->parsed->streams) {
      if (type != 0 && s.info.fccType != type) continue;
      if (seen++ == index) {
        auto* handle = new AVISTREAM;
        // Sharing the parsed file, not the file handle, is what lets the stream outlive
        // AVIFileRelease.
        handle->parsed = file->parsed;
        handle->data = &s;
        *stream = handle;
        return AVIERR_OK;
      }
    }
    if (type == 0) return Fail(AVIERR_NODATA, "the file has no stream " + std::to_string(index));
    return Fail(AVIERR_NODATA, "the file has no " + detail::FourccText(type) + " stream " +
                                   std::to_string(index));
  });
}

ULONG AVIStreamAddRef(PAVISTREAM stream) {
  if (stream == nullptr) return 0;
  return stream->refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG AVIStreamRelease(PAVISTREAM stream) {
  if (stream == nullptr) return 0;
  const ULONG left = stream->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete stream;
  return left;
}

HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size) {
  if (stream == nullptr) return Fail(AVIERR_BADHANDLE, "no stream");
  if (info == nullptr || size < 0) return Fail(AVIERR_BADPARAM, "no place for the information");
  // A shorter size gets the leading fields only, and bytes of a larger buffer past the structure
  // are left as they were.
  std::memcpy(info, &stream->data->info,
              std::min<std::size_t>(static_cast<std::size_t>(size), sizeof(AVISTREAMINFOA)));
  return AVIERR_OK;
}

HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG /*position*/, void* format, LONG* size) {
  if (stream == nullptr) return Fail(AVIERR_BADHANDLE, "no stream");
  if (size == nullptr) return Fail(AVIERR_BADPARAM, "no place for the format's size");
  const std::vector<std::uint8_t>& f = stream->data->format;
  // A caller can ask for the size with a null buffer first, then call again with one that large.
  // *size is not read in this case, so it may be uninitialised.
  if (format == nullptr) {
    *size = static_cast<LONG>(f.size());
    return AVIERR_OK;
  }
  if (*size < 0) return Fail(AVIERR_BADPARAM, "a negative format buffer size");
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(*size), f.size());
  // An empty format may have a null data(), which memcpy must not be given even for 0 bytes.
  if (n > 0) std::memcpy(format, f.data(), n);
  *size = static_cast<LONG>(n);
  return AVIERR_OK;
}

HRESULT AVIStreamReadData(PAVISTREAM stream, FOURCC id, void* data, LONG* size) {
  if (stream == nullptr) return Fail(AVIERR_BADHANDLE, "no stream");
  if (size == nullptr) return Fail(AVIERR_BADPARAM, "no place for the data's size");
  // The first chunk with this id answers; a later duplicate is not reached.
  for (const auto& [chunk, bytes] : stream->data->extraData) {
    if (chunk != id) continue;
    if (data == nullptr) {
      *size = static_cast<LONG>(bytes.size());
      return AVIERR_OK;
    }
    if (*size < 0) return Fail(AVIERR_BADPARAM, "a negative data buffer size");
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(*size), bytes.size());
    if (n > 0) std::memcpy(data, bytes.data(), n);
    *size = static_cast<LONG>(n);
    return AVIERR_OK;
  }
  *size = 0;
  return Fail(AVIERR_NODATA, "the stream has no such data");
}

HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG count, void* buffer, LONG bufferSize,
                      LONG* bytes, LONG* samples) {
  if (stream == nullptr) return Fail(AVIERR_BADHANDLE, "no stream");
  return detail::Guard([&] {
    return detail::ReadStream(*stream->parsed->file, *stream->data, start, count, buffer,
                              bufferSize, bytes, samples);
  });
}

LONG AVIStreamStart(PAVISTREAM stream) {
  // The AVI header reader refuses a start above 0x7FFFFFFF, so the cast cannot turn such a start
  // negative and confuse it with the -1 for null.
  return stream == nullptr ? -1 : static_cast<LONG>(stream->data->info.dwStart);
}

LONG AVIStreamLength(PAVISTREAM stream) {
  return stream == nullptr ? -1 : static_cast<LONG>(stream->data->info.dwLength);
}

LONG AVIStreamSampleToTime(PAVISTREAM stream, LONG sample) {
  return stream == nullptr ? -1 : detail::SampleToTime(*stream->data, sample);
}

LONG AVIStreamTimeToSample(PAVISTREAM stream, LONG time) {
  return stream == nullptr ? -1 : detail::TimeToSample(*stream->data, time);
}

std::string AVIFileLastErrorCause() { return detail::tLastErrorCause; }

}  // namespace avifile

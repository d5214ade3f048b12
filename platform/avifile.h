#pragma once

// The AVIFile calls the file player makes, over our own read-only RIFF
// reader for WAV and AVI files.
//
// Files. A WAV file (RIFF WAVE) has one audio stream: its 'fmt ' chunk (PCM
// or any other format tag, WAVEFORMATEX with its extra bytes, or
// WAVEFORMATEXTENSIBLE) and its 'data' chunk, in either order; other chunks
// ('fact', 'LIST', 'JUNK', ...) are skipped. An AVI file (RIFF AVI) has the
// streams of its 'hdrl' list ('strl' lists with 'strh', 'strf', 'strn' and
// the OpenDML 'indx'), and its chunks ('##wb' audio, '##tx' text, ...) in
// the 'movi' list (with 'rec ' lists) of the first RIFF and of any 'AVIX'
// RIFFs that follow it. Chunks are found through, in this order of
// preference: a stream's OpenDML super index ('indx' -> 'ix##' chunks),
// the 'idx1' index (offsets from the 'movi' list or from the start of the
// file, whichever the first entry fits), and, for a file without a usable
// index (a recording cut short), by walking the 'movi' lists. An index
// that does not fit the file (an entry outside its 'movi' list or past
// the end of the file) is not used; the 'movi' list is walked instead.
//
// Cut files. A RIFF, 'movi' list or 'data' chunk whose size runs past the
// end of the file (or is 0xFFFFFFFF) ends at the end of the file: a file
// cut while it was being written reads as a shorter stream. Headers must
// be whole: a file that ends inside its 'fmt ' chunk or 'hdrl' list fails
// to open with AVIERR_BADFORMAT.
//
// Samples. An audio stream whose header gives a sample size has samples
// of the format's block align, read across chunk boundaries as one run
// of bytes; any other stream (text, video, audio of variable-size blocks)
// has one sample per chunk. Sample numbers run from AVIStreamStart to
// AVIStreamStart + AVIStreamLength; the length counts what the file holds
// (whole samples), not what its header claims.
//
// Errors. Every call answers an AVIFile result code; AVIFileLastErrorCause
// tells in plain words why the last failing call on this thread failed
// ("No such file or directory", "the file ends inside its 'fmt ' chunk").
// Nothing in a file can make a call crash, hang or allocate much more
// than the file's size: every size and count read from a file is checked
// against what is left of it.
//
// Handles are reference counted: AVIFileOpen and AVIFileGetStream each
// give one reference, released with AVIFileRelease / AVIStreamRelease. A
// stream stays readable after its file has been released. The file is read
// with pread (64-bit offsets), never loaded whole. Calls on different
// handles, or reads on one stream, may come from any threads at once.

#include <cstdint>
#include <string>

#include "platform/guid.h"

namespace avifile {

using HRESULT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using FOURCC = DWORD;

struct AVIFILE;
struct AVISTREAM;
using PAVIFILE = AVIFILE*;
using PAVISTREAM = AVISTREAM*;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<std::uint8_t>(a)) |
         static_cast<FOURCC>(static_cast<std::uint8_t>(b)) << 8 |
         static_cast<FOURCC>(static_cast<std::uint8_t>(c)) << 16 |
         static_cast<FOURCC>(static_cast<std::uint8_t>(d)) << 24;
}

inline constexpr FOURCC streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');
inline constexpr FOURCC streamtypeTEXT = mmioFOURCC('t', 'x', 't', 's');
inline constexpr FOURCC streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
inline constexpr FOURCC streamtypeMIDI = mmioFOURCC('m', 'i', 'd', 's');

// Result codes.
constexpr HRESULT MAKE_AVIERR(unsigned n) { return static_cast<HRESULT>(0x80044000u + n); }
inline constexpr HRESULT AVIERR_OK = 0;
inline constexpr HRESULT AVIERR_UNSUPPORTED = MAKE_AVIERR(101);     // 0x80044065
inline constexpr HRESULT AVIERR_BADFORMAT = MAKE_AVIERR(102);       // 0x80044066
inline constexpr HRESULT AVIERR_MEMORY = MAKE_AVIERR(103);          // 0x80044067
inline constexpr HRESULT AVIERR_INTERNAL = MAKE_AVIERR(104);        // 0x80044068
inline constexpr HRESULT AVIERR_BADFLAGS = MAKE_AVIERR(105);        // 0x80044069
inline constexpr HRESULT AVIERR_BADPARAM = MAKE_AVIERR(106);        // 0x8004406A
inline constexpr HRESULT AVIERR_BADSIZE = MAKE_AVIERR(107);         // 0x8004406B
inline constexpr HRESULT AVIERR_BADHANDLE = MAKE_AVIERR(108);       // 0x8004406C
inline constexpr HRESULT AVIERR_FILEREAD = MAKE_AVIERR(109);        // 0x8004406D
inline constexpr HRESULT AVIERR_FILEWRITE = MAKE_AVIERR(110);       // 0x8004406E
inline constexpr HRESULT AVIERR_FILEOPEN = MAKE_AVIERR(111);        // 0x8004406F
inline constexpr HRESULT AVIERR_COMPRESSOR = MAKE_AVIERR(112);      // 0x80044070
inline constexpr HRESULT AVIERR_NOCOMPRESSOR = MAKE_AVIERR(113);    // 0x80044071
inline constexpr HRESULT AVIERR_READONLY = MAKE_AVIERR(114);        // 0x80044072
inline constexpr HRESULT AVIERR_NODATA = MAKE_AVIERR(115);          // 0x80044073
inline constexpr HRESULT AVIERR_BUFFERTOOSMALL = MAKE_AVIERR(116);  // 0x80044074
inline constexpr HRESULT AVIERR_CANTCOMPRESS = MAKE_AVIERR(117);    // 0x80044075
inline constexpr HRESULT AVIERR_USERABORT = MAKE_AVIERR(198);       // 0x800440C6
inline constexpr HRESULT AVIERR_ERROR = MAKE_AVIERR(199);           // 0x800440C7

// AVIFileOpen modes. Only reading exists: OF_WRITE, OF_READWRITE and
// OF_CREATE are refused with AVIERR_READONLY; the sharing flags are
// accepted and change nothing.
inline constexpr UINT OF_READ = 0x0000;
inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_READWRITE = 0x0002;
inline constexpr UINT OF_SHARE_EXCLUSIVE = 0x0010;
inline constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
inline constexpr UINT OF_SHARE_DENY_READ = 0x0030;
inline constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
inline constexpr UINT OF_CREATE = 0x1000;

// AVIStreamRead's sample count that reads as many samples as the buffer
// holds (with no buffer: the rest of the stream).
inline constexpr LONG AVISTREAMREAD_CONVENIENT = -1;

#pragma pack(push, 1)
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// The 140-byte ANSI stream information.
struct AVISTREAMINFOA {
  DWORD fccType;     // streamtypeAUDIO, streamtypeTEXT, ...
  DWORD fccHandler;  // from the stream header; 0 for a WAV file
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;  // dwRate / dwScale samples per second
  DWORD dwRate;
  DWORD dwStart;   // the first sample's number
  DWORD dwLength;  // samples in the file
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;
  DWORD dwQuality;
  DWORD dwSampleSize;  // bytes per sample; 0: one sample per chunk
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  char szName[64];  // the 'strn' name, cut to 63 characters; empty when none
};
#pragma pack(pop)

static_assert(sizeof(AVISTREAMINFOA) == 140, "the ANSI stream information is 140 bytes");

// Kept for the callers' sake: no library needs starting here.
void AVIFileInit();
void AVIFileExit();

// Opens the WAV or AVI file at path `name` for reading (mode OF_READ, with
// any sharing flag) and reads its headers and index. `handler` must be
// null: there is only this reader. Results: AVIERR_BADPARAM (null file or
// name), AVIERR_READONLY (a writing mode), AVIERR_BADFLAGS (unknown mode
// bits), AVIERR_UNSUPPORTED (a handler given; a file that is neither RIFF
// WAVE nor RIFF AVI, RF64 included), AVIERR_FILEOPEN (no such file, not
// allowed, not a regular file), AVIERR_FILEREAD, AVIERR_BADFORMAT (a broken
// or unreadable header), AVIERR_NODATA (a WAV file without a 'data' chunk),
// AVIERR_MEMORY. On failure *file is null.
HRESULT AVIFileOpen(PAVIFILE* file, const char* name, UINT mode, const TGUID* handler);
ULONG AVIFileAddRef(PAVIFILE file);
// The references left; at 0 the handle is gone.
ULONG AVIFileRelease(PAVIFILE file);

// The stream number `index` (from 0) among the file's streams of type
// `type` (0: of any type), with a reference of its own. AVIERR_NODATA when
// there is none (*stream is null), AVIERR_BADPARAM for a negative index.
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG index);
ULONG AVIStreamAddRef(PAVISTREAM stream);
ULONG AVIStreamRelease(PAVISTREAM stream);

// Copies the first min(size, 140) bytes of the stream information. For a
// WAV file: scale = block align, rate = average bytes per second, start 0,
// length = data bytes / block align, sample size = block align.
HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size);

// The stream's format block. With `format` null, *size becomes the
// block's size in bytes; otherwise the first min(*size, block size) bytes
// are copied and *size becomes that count. The format is the same at every
// position. An audio format is a WAVEFORMATEX of at least 18 bytes whose
// cbSize counts the bytes that follow it (a file's 16-byte PCM format gets
// cbSize 0), with its average bytes per second filled in for PCM when the
// file left it 0.
HRESULT AVIStreamReadFormat(PAVISTREAM stream, LONG position, void* format, LONG* size);

// The stream's extra data chunk `id` (a WAV file's 'fact', the frame count
// of a compressed file): as AVIStreamReadFormat, AVIERR_NODATA when the
// stream has none.
HRESULT AVIStreamReadData(PAVISTREAM stream, FOURCC id, void* data, LONG* size);

// Reads `count` samples from sample `start` (AVISTREAMREAD_CONVENIENT: as
// many as the buffer holds) into `buffer` of `bufferSize` bytes: the whole
// samples that fit, never past the end of the stream. *bytes and *samples
// (each may be null) tell what was read. With `buffer` null nothing is read
// and they tell the size the samples would take. A start at or past the end
// reads 0 samples with AVIERR_OK. AVIERR_BUFFERTOOSMALL when not even one
// sample fits (*bytes then tells that sample's size); AVIERR_BADPARAM for a
// start before AVIStreamStart, a negative count or size; AVIERR_FILEREAD
// when the file cannot be read (it was cut or changed since it was opened).
HRESULT AVIStreamRead(PAVISTREAM stream, LONG start, LONG count, void* buffer, LONG bufferSize,
                      LONG* bytes, LONG* samples);

// The number of the first sample and the number of samples; -1 for a null
// stream.
LONG AVIStreamStart(PAVISTREAM stream);
LONG AVIStreamLength(PAVISTREAM stream);

// Sample number <-> milliseconds from the stream's time origin (sample 0):
// time = sample * scale * 1000 / rate and sample = time * rate / (scale *
// 1000), both rounded down, so a time maps to the sample playing at that
// moment. -1 for a null stream or a negative argument.
LONG AVIStreamSampleToTime(PAVISTREAM stream, LONG sample);
LONG AVIStreamTimeToSample(PAVISTREAM stream, LONG time);

// In plain words, why the last failing call of this layer on this thread
// failed.
std::string AVIFileLastErrorCause();

}  // namespace avifile

#pragma once

// Audio compression streams: acmStream* over FFmpeg's decoders
// (libavcodec) and resampler (libswresample). A stream turns the samples of
// a compressed (or non-16-bit) wave format into 16-bit PCM with the same
// channels and rate; the file player plays compressed files through it.
//
// Source formats, chosen by the format tag:
//   WAVE_FORMAT_PCM          8, 16, 24 or 32-bit integer samples
//   WAVE_FORMAT_IEEE_FLOAT   32 or 64-bit float (clipped to 16 bits)
//   WAVE_FORMAT_ALAW, _MULAW 8-bit G.711
//   WAVE_FORMAT_ADPCM        MS ADPCM, 4 bits, 1 or 2 channels, with the
//                            seven standard coefficients
//   WAVE_FORMAT_IMA_ADPCM    IMA ADPCM, 4 bits, 1 or 2 channels
//   WAVE_FORMAT_GSM610       GSM 6.10 in 65-byte blocks of 320 samples, mono
//   WAVE_FORMAT_MPEG         MPEG audio layer 1 or 2, 1 or 2 channels
//   WAVE_FORMAT_MPEGLAYER3   MPEG audio layer 3, 1 or 2 channels
//   WAVE_FORMAT_EXTENSIBLE   with the PCM, IEEE float, A-law or mu-law
//                            sub-format
// Every other tag is refused with ACMERR_NOTPOSSIBLE: nothing is ever
// decoded as a format it is not. The format record is read as far as its
// cbSize says (the extra bytes of ADPCM, GSM and the extensible form), never
// further; integer PCM reads no extra bytes. Channels 1 to 8, rates 1 to
// 384000 Hz; the block align must match what the format's own fields say.
//
// The destination is 16-bit PCM (WAVE_FORMAT_PCM, or WAVE_FORMAT_EXTENSIBLE
// with the PCM sub-format and 16 valid bits) with the source's channels and
// rate, block align channels x 2; anything else is ACMERR_NOTPOSSIBLE.
//
// Converting. acmStreamConvert decodes the whole source blocks of the header
// (and, with ACM_STREAMCONVERTF_END and without _BLOCKALIGN, a partial block
// at the end; MPEG audio is cut into frames by a parser that keeps an
// unfinished frame for the next call, so all of its bytes are always
// taken). The decoded frames go into the destination, whole frames only;
// what does not fit is kept and comes first in the next convert. Frames are
// never dropped: cbSrcLengthUsed tells how much source was taken (less than
// cbSrcLength only for a partial block, or when more than kMaxKeptBytes of
// decoded sound wait already), cbDstLengthUsed how much was written.
// A block the decoder refuses (damaged data) becomes silence of the
// block's length, so the time line stays right; a damaged MPEG frame is
// skipped. _START begins a new stream: the decoder is reset and kept frames
// are dropped. _END drains the decoder and resampler of what they hold; the
// next convert after it starts the decoder afresh (kept frames stay).
//
// Handles are ids that are never reused; a closed or unknown handle is
// MMSYSERR_INVALHANDLE. One stream may be used from several threads: its
// calls take turns. Only synchronous streams without drivers or filters
// exist.

#include <cstdint>
#include <string>

#include "platform/mmreg.h"
#include "platform/winmm.h"
#include "platform/winmm_waveout.h"

namespace acm {

using winmm::DWORD;
using winmm::DWORD_PTR;
using winmm::MMRESULT;
using winmm::UINT;
using winmm::WAVEFORMATEX;
using winmm::WORD;

struct HACMSTREAM__;
using HACMSTREAM = HACMSTREAM__*;
struct HACMDRIVER__;
using HACMDRIVER = HACMDRIVER__*;
struct WAVEFILTER;

// Result codes.
using winmm::MMSYSERR_ERROR;
using winmm::MMSYSERR_INVALFLAG;
using winmm::MMSYSERR_INVALHANDLE;
using winmm::MMSYSERR_INVALPARAM;
using winmm::MMSYSERR_NOERROR;
using winmm::MMSYSERR_NOMEM;
inline constexpr MMRESULT ACMERR_BASE = 512;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
inline constexpr MMRESULT ACMERR_BUSY = ACMERR_BASE + 1;
inline constexpr MMRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;
inline constexpr MMRESULT ACMERR_CANCELED = ACMERR_BASE + 3;

// acmStreamOpen flags. _QUERY only checks that the conversion is possible
// (the handle may then be null); _NONREALTIME is accepted and changes
// nothing (every conversion here is as exact as it can be); _ASYNC is
// refused with ACMERR_NOTPOSSIBLE.
inline constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr DWORD ACM_STREAMOPENF_ASYNC = 0x00000002;
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;

// acmStreamSize flags: the size given is of the source (answer: the room
// the destination needs) or of the destination (answer: the source that
// fills at most that room).
inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;
inline constexpr DWORD ACM_STREAMSIZEF_QUERYMASK = 0x0000000F;

// acmStreamConvert flags.
inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;

// ACMSTREAMHEADER status flags.
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

// One conversion's buffers. cbStruct must be at least the size of this
// record. Preparing records pbSrc, cbSrcLength, pbDst and cbDstLength: a
// convert may use shorter lengths than those prepared, never other
// buffers or longer lengths, and unpreparing wants the prepared ones back.
struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  std::uint8_t* pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  std::uint8_t* pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[10];
};

// Decoded sound that a stream keeps for later converts before it stops
// taking more source.
inline constexpr std::size_t kMaxKeptBytes = 16u << 20;

// Opens a stream from `source` to `destination`. `driver` and `filter`
// must be null, `callback` and `instance` are ignored (no asynchronous
// streams). Results: MMSYSERR_INVALPARAM (null format, null handle without
// _QUERY), MMSYSERR_INVALFLAG, MMSYSERR_INVALHANDLE (a driver given),
// ACMERR_NOTPOSSIBLE (a format that cannot be converted, a filter, _ASYNC),
// MMSYSERR_NOMEM. acmLastErrorCause tells why.
MMRESULT acmStreamOpen(HACMSTREAM* handle, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, const WAVEFILTER* filter,
                       DWORD_PTR callback, DWORD_PTR instance, DWORD flags);

// Closes the stream (flags must be 0); kept frames and prepared headers
// are forgotten.
MMRESULT acmStreamClose(HACMSTREAM handle, DWORD flags);

// With ACM_STREAMSIZEF_SOURCE: the destination bytes that `input` source
// bytes can decode to. Exact for PCM-like and block formats (whole blocks,
// a partial block counted whole); for MPEG audio an estimate from the
// lowest bit rate met so far in the stream (before any frame: the
// format's average bytes per second, or 8 kbit/s when it gives none) plus
// two frames, so a stream whose bit rate drops may decode to more; what
// does not fit is kept, not lost. With ACM_STREAMSIZEF_DESTINATION: the
// source bytes (whole blocks) whose decoded frames fit into `input` bytes
// (for MPEG audio an estimate by the same byte rate).
// ACMERR_NOTPOSSIBLE when the answer would be 0 or above 4 GiB - 1.
MMRESULT acmStreamSize(HACMSTREAM handle, DWORD input, DWORD* output, DWORD flags);

// Flags must be 0. MMSYSERR_INVALPARAM for a null or short header, a null
// destination or an empty one, a null source with a non-zero length.
MMRESULT acmStreamPrepareHeader(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD flags);
// ACMERR_UNPREPARED when the header is not prepared on this stream;
// MMSYSERR_INVALPARAM when its buffers or lengths are not the prepared ones.
MMRESULT acmStreamUnprepareHeader(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD flags);

// Converts synchronously (see the top of this file); sets the header's
// DONE status. Results: ACMERR_UNPREPARED, MMSYSERR_INVALPARAM (buffers
// other than the prepared ones, longer lengths), MMSYSERR_INVALFLAG,
// MMSYSERR_NOMEM, MMSYSERR_ERROR (the decoder failed as a whole).
MMRESULT acmStreamConvert(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD flags);

// In plain words, why the last call of this layer that failed on this
// thread failed ("no decoder for format tag 0x0092", ...), or empty.
std::string acmLastErrorCause();

}  // namespace acm

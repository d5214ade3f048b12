#pragma once

// Waveform audio output: waveOut* over ALSA PCM playback.
//
// Devices: device 0 is "Default", ALSA's "default" PCM (also what
// WAVE_MAPPER opens). The others come from ALSA's PCM device hints
// (snd_device_name_hint "pcm", IOID output or none), keeping the sound
// server PCMs ("pulse", "pipewire") and one "sysdefault:CARD=..." per
// card; the product name is the first line of the hint's description, cut
// to 31 characters. The list is read again on every call.
//
// Threads. Every open device has two threads of its own. The I/O thread
// makes every ALSA call after the open, never under a lock that a caller
// waits for: a sound server that stops answering blocks ALSA calls for up
// to half a minute, and holds none of these functions for that long. The
// delivery thread makes every callback: WOM_OPEN first, WOM_DONE once per
// written header in write order, WOM_CLOSE last. A buffer is done when its
// last sample has been played: frames written minus snd_pcm_delay has
// passed its end (after an underrun, everything written counts as played;
// the stream is recovered and goes on). The I/O thread sleeps until the
// next buffer's end is due by ALSA's delay, or until a call needs it: about
// one wake-up per buffer played. No callback is ever made from
// inside the caller's own waveOut* call. The samples are copied (under the
// device's lock, in code that ThreadSanitizer sees) before ALSA gets them,
// so a header is the caller's again as soon as it is reported done, even
// while a write into a stalled server has not returned.
//
// A device whose sound server or card goes away (an ALSA error that
// snd_pcm_recover cannot mend) is lost: the I/O thread stops writing,
// every queued header comes back as done, and waveOutWrite fails with
// MMSYSERR_NODRIVER from then on (waveOutLastErrorCause tells why);
// pausing, restarting, resetting and closing still work. A new waveOutOpen
// tries the device again.
//
// Calls may come from any thread. waveOutReset returns only after the
// WOM_DONE callbacks of every header it returned have been made, and
// waveOutClose only after WOM_CLOSE; so a callback must not wait for a
// thread that is inside waveOutReset or waveOutClose of the same device.
// From inside a callback every call is allowed except waveOutClose of the
// callback's own device (refused with MMSYSERR_INVALPARAM); waveOutReset
// made there returns at once, and the WOM_DONE of the returned headers
// follow when the callback has returned.

#include <cstdint>
#include <string>

#include "platform/mmreg.h"
#include "platform/winmm.h"

namespace winmm {

using UINT_PTR = std::uintptr_t;
using MMVERSION = UINT;

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

// Result codes (MMSYSERR_NOERROR and MMSYSERR_INVALPARAM are in winmm.h).
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Device id that opens the default device.
inline constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);

// waveOutOpen flags. Only CALLBACK_NULL and CALLBACK_FUNCTION are
// supported; WAVE_ALLOWSYNC and WAVE_MAPPED are accepted and change nothing.
inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
inline constexpr DWORD WAVE_ALLOWSYNC = 0x0002;
inline constexpr DWORD WAVE_MAPPED = 0x0004;
inline constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
inline constexpr DWORD CALLBACK_NULL = 0x00000000;
inline constexpr DWORD CALLBACK_WINDOW = 0x00010000;
inline constexpr DWORD CALLBACK_THREAD = 0x00020000;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr DWORD CALLBACK_EVENT = 0x00050000;

// Callback messages.
inline constexpr UINT WOM_OPEN = 0x3BB;   // 955
inline constexpr UINT WOM_CLOSE = 0x3BC;  // 956
inline constexpr UINT WOM_DONE = 0x3BD;   // 957

// WAVEHDR flags.
inline constexpr DWORD WHDR_DONE = 0x00000001;
inline constexpr DWORD WHDR_PREPARED = 0x00000002;
inline constexpr DWORD WHDR_BEGINLOOP = 0x00000004;
inline constexpr DWORD WHDR_ENDLOOP = 0x00000008;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;

#pragma pack(push, 1)
// The 52-byte capabilities record.
struct WAVEOUTCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
#pragma pack(pop)

static_assert(sizeof(WAVEOUTCAPSA) == 52);

// One buffer handed to the device. The layer owns the header from
// waveOutWrite until its WOM_DONE (or the return of waveOutReset); the
// caller keeps it and lpData alive until then.
struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;  // looping is not supported: played once
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

// Called on the device's delivery thread: handle, message, the instance
// value given to waveOutOpen, then for WOM_DONE the WAVEHDR* as param1.
using LPWAVECALLBACK = void (*)(HWAVEOUT device, UINT msg, DWORD_PTR instance,
                                DWORD_PTR param1, DWORD_PTR param2);

// Number of output devices ("Default" included, so at least 1).
UINT waveOutGetNumDevs();

// Capabilities of device `deviceId` (WAVE_MAPPER: those of "Default").
// MMSYSERR_BADDEVICEID for an unknown id, MMSYSERR_INVALPARAM for a null
// record or a size below sizeof(WAVEOUTCAPSA).
MMRESULT waveOutGetDevCapsA(UINT_PTR deviceId, WAVEOUTCAPSA* caps, UINT size);

// Opens device `deviceId` (WAVE_MAPPER: "Default") for the given format:
// integer PCM of 8, 16, 24 or 32 bits or 32-bit float, plain or extensible.
// `callback` is an LPWAVECALLBACK cast to DWORD_PTR (CALLBACK_FUNCTION) or
// 0 (CALLBACK_NULL). The device starts playing at once; waveOutPause holds
// it. With WAVE_FORMAT_QUERY only checks that the device takes the format
// (`handle` may be null). Results: MMSYSERR_BADDEVICEID, WAVERR_BADFORMAT,
// MMSYSERR_INVALPARAM (null handle or format, unsupported callback kind),
// MMSYSERR_ALLOCATED (device busy), MMSYSERR_NODRIVER (no such ALSA device
// or server), MMSYSERR_NOMEM, MMSYSERR_ERROR.
MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags);

// Fails with WAVERR_STILLPLAYING while headers are queued (nothing is
// closed then); otherwise stops the thread after WOM_CLOSE.
MMRESULT waveOutClose(HWAVEOUT handle);

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size);
// Queues a prepared header (WAVERR_UNPREPARED otherwise). Only whole
// frames of the buffer are played.
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size);

// In plain words, why the last waveOutOpen or waveOutWrite on this thread
// failed ("no sound server is running", "No such device", ...), or empty
// when the layer knows no more than the result code.
std::string waveOutLastErrorCause();

// A result code in plain words ("the device is in use by another
// program"); empty for MMSYSERR_NOERROR.
std::string waveOutErrorText(MMRESULT result);

// Holds playback (queued and later buffers wait). Pausing a paused device
// does nothing.
MMRESULT waveOutPause(HWAVEOUT handle);
// Plays on after waveOutPause; does nothing on a playing device.
MMRESULT waveOutRestart(HWAVEOUT handle);
// Stops at once, drops what ALSA holds and returns every queued header as
// done (WOM_DONE in write order). A paused device stays paused.
MMRESULT waveOutReset(HWAVEOUT handle);

}  // namespace winmm

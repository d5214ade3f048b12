#pragma once

// The periodic multimedia timer: timeSetEvent / timeKillEvent.
//
// Each timer runs on a thread of its own that sleeps on absolute deadlines
// of CLOCK_MONOTONIC (clock_nanosleep with TIMER_ABSTIME), the next deadline
// always being the previous one plus the period. So sleeping late or a slow
// callback never shifts the timer: the average rate stays exact.
//
// Catching up: a timer that has fallen behind fires the missed events one
// after another, without sleeping, until it has caught up. When it is more
// than kMaxLag behind (the machine was suspended, the process was stopped
// in a debugger), it does not fire that burst: it drops the missed events
// and starts again one period from now.

#include <chrono>
#include <cstdint>

namespace winmm {

using UINT = unsigned int;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = unsigned int;

// Result codes.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

// timeSetEvent flags. Only the callback-function kind of event exists
// here; event-object flags are refused.
inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
inline constexpr UINT TIME_CALLBACK_EVENT_SET = 0x0010;
inline constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x0020;
// Accepted and always in effect: timeKillEvent waits for a running callback.
inline constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;

// Longest accepted period, in ms.
inline constexpr UINT kMaxPeriod = 1000000;
// How far behind a timer may fall before it drops the missed events
// instead of firing them in a burst.
inline constexpr std::chrono::milliseconds kMaxLag{50};

// Called on the timer's thread: timer id, message (always 0), the user
// value given to timeSetEvent, and two zeros.
using LPTIMECALLBACK = void (*)(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1,
                                DWORD_PTR dw2);

// Any thread. Starts a timer that calls callback every `delay` ms
// (TIME_PERIODIC) or once after `delay` ms (TIME_ONESHOT). resolution is
// accepted for compatibility and ignored: deadlines are as exact as the
// kernel's sleep. Returns the timer id (never 0), or 0 when delay is 0 or
// above kMaxPeriod, callback is null, an event-object flag is given, or no
// thread can be started.
//
// The first event comes one period after the call. Events of one timer
// never overlap. A one-shot timer ends (and its id becomes unknown) after
// its event.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags);

// Any thread, the timer's own callback included. Stops the timer: no event
// starts after the call. From any other thread the call also waits until a
// callback in progress has returned, so the caller may free what the
// callback uses; from inside the callback it returns at once and the timer
// ends when the callback returns. MMSYSERR_INVALPARAM for an unknown id
// (never issued, already killed, or an ended one-shot), TIMERR_NOCANDO when
// the timer's thread could not be waited for.
MMRESULT timeKillEvent(UINT timerId);

}  // namespace winmm

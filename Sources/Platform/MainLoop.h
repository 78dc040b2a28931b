#pragma once
// Stand-in for the Carbon main event loop's timers: repeating timers whose
// callbacks run on the thread that pumps the loop. Until a host run loop
// drives them, whoever owns the main thread calls qor::platform::pumpMainLoop()
// (the module host in its idle loop, tests after moving the fake clock).
// Installing and removing are safe from any thread, also from a callback.
#include <cstdint>

using OSStatus = std::int32_t;
// Seconds.
using EventTimerInterval = double;

struct OpaqueEventLoopRef;
using EventLoopRef = OpaqueEventLoopRef*;
struct OpaqueEventLoopTimerRef;
using EventLoopTimerRef = OpaqueEventLoopTimerRef*;

using EventLoopTimerProcPtr = void (*)(EventLoopTimerRef timer, void* userData);
// Universal procedure pointers are plain function pointers on this platform.
using EventLoopTimerUPP = EventLoopTimerProcPtr;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;

inline EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr proc) { return proc; }
inline void DisposeEventLoopTimerUPP(EventLoopTimerUPP) {}

// The one loop of the process.
EventLoopRef GetMainEventLoop();

// Fires `proc` first `firstDelay` seconds from now, then every `interval`
// seconds (0: once). paramErr for another loop, a null callback or out
// pointer, and delays that are negative or not finite.
OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval firstDelay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* outTimer);
// paramErr for a timer that is not installed (never was, or removed).
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);

namespace qor::platform {

// Runs, on the calling thread, every timer due at the loop's present time,
// each at most once per pump; a timer that fell several periods behind
// fires once and then keeps its phase. Timers installed by a callback wait
// for the next pump. Returns the number of callbacks run.
std::int32_t pumpMainLoop();
// The same for the timers installed on the calling thread only. A plug-in
// instance pumps this way from its own calls: an instance a host set up on
// another thread keeps its timers, which use its objects, on that thread.
std::int32_t pumpOwnTimers();

// Seconds until the next timer is due (0 when one is due now), or a
// negative value when none will fire (none installed, or only spent
// one-shot timers).
double secondsUntilNextTimer();
// Loop time in nanoseconds of the next timer due, or -1 when none will fire.
// Lets a driver of virtual time step exactly from one due time to the next.
std::int64_t nextTimerDueNanos();
// The latest due time no more than `slackNanos` after the next one, or -1
// when none will fire: a driver that waits until then fires those timers
// in one pump instead of waking for each.
std::int64_t gatheredTimerDueNanos(std::int64_t slackNanos);
std::int32_t mainLoopTimerCount();

// The loop's clock. A fake clock stands still until advanced, so tests
// decide when timers come due; it starts at the present real time.
void useFakeMainLoopClock(bool fake);
void advanceMainLoopClock(double seconds);
// Nanoseconds of the loop's clock.
std::int64_t mainLoopNanos();

}  // namespace qor::platform

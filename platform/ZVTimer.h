// One-shot timers on the main thread.
//
// A ZVTimer calls its ZVTimerListener once the platform clock
// (ZVPlatform::getTime, ticks of 10 ms) has reached the timer's due tick.
// Every armed timer of the process sits in one list sorted by due tick; the
// platform layer keeps its single system timer programmed to the head of that
// list and runs one pass (ZVTimer::runDueTimers, through
// ZVPlatform::runTimersAndUpdateViews) each time it fires.
//
// Invariants:
//   - the list is ordered by due tick, wrap-safe: tick a is before tick b when
//     the signed 32-bit difference a - b is negative, so ordering holds across
//     the clock's 32-bit wrap for timers less than 2^31 ticks apart;
//   - among equal due ticks, the timer armed first fires first;
//   - a pass reads the clock once and fires every timer due by then; a timer
//     armed during a pass for that time or earlier waits for the next pass,
//     so a pass always ends (triggerIn(1) defers work to the next pass);
//   - a timer is in the list exactly while it is enabled.
//
// Protocol: construct the timer for its listener (usually as a member of the
// listener's own object), arm it with triggerAt / triggerIn, re-arm or disable
// it at any time.  It fires once and is then idle until armed again.  The
// listener may arm, re-arm, disable or delete any timer from timerFired.
//
// Main thread only, without locks: other threads reach the main thread
// through the callback queue, never through timers.
#ifndef ZV_PLATFORM_ZVTIMER_H
#define ZV_PLATFORM_ZVTIMER_H

#include "core/ZVMemory.h"

#include <cstdint>

namespace zorva {

class ZVTimer;

class ZVTimerListener {
public:
  virtual ~ZVTimerListener() {}
  // `now` is the clock value read at the start of the pass [10 ms ticks].
  virtual void timerFired(ZVTimer &timer, uint32_t now) = 0;
};

class ZVTimer {
public:
  ZV_MEMORY_OPERATORS

  explicit ZVTimer(ZVTimerListener &listener)
      : m_enabled(false), m_due(0), m_listener(&listener), m_next(nullptr) {}
  ~ZVTimer() { disable(); }
  ZVTimer(const ZVTimer &) = delete;
  ZVTimer &operator=(const ZVTimer &) = delete;

  // Arms (or moves) the timer to fire at the absolute tick.
  void triggerAt(uint32_t tick);
  // Arms the timer `ticks` from the clock's current value.
  void triggerIn(uint32_t ticks);
  // Takes the timer out of the list; nothing when it is idle.
  void disable();

  bool isEnabled() const { return m_enabled; }
  // The due tick; meaningless unless the timer is enabled.
  uint32_t getDueTime() const { return m_due; }
  ZVTimerListener &getListener() const { return *m_listener; }

  // One dispatch pass.  Re-entrant: a listener that runs a nested pass (a
  // modal loop) leaves the outer pass's state as it found it.
  static void runDueTimers();
  // False, `ticks` untouched, when no timer is armed; otherwise `ticks`
  // receives the first due tick minus the current clock (zero or negative
  // when that timer is already due).
  static bool getTimeToNext(int32_t &ticks);

  // Wrap-safe order of two ticks.
  static bool isBefore(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
  }

private:
  bool m_enabled;
  uint32_t m_due;
  ZVTimerListener *m_listener;
  ZVTimer *m_next;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVTIMER_H

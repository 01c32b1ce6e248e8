// The process-wide timer list and its dispatch pass.  See ZVTimer.h for the
// ordering rules; ticks are 10 ms units of ZVPlatform::getTime.
#include "platform/ZVTimer.h"

#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

// Main thread only.  `passTime` is the clock value of the pass that is
// running or ran last; `dispatching` is true while a pass runs.
struct TimerList {
  ZVTimer *head;
  uint32_t passTime;
  bool dispatching;
};

TimerList gTimers = {nullptr, 0, false};

uint32_t clockNow() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform ? platform->getTime() : 0;
}

}  // namespace

void ZVTimer::triggerAt(uint32_t tick) {
  // A timer armed during a pass never fires in that same pass.
  if (gTimers.dispatching && !isBefore(gTimers.passTime, tick))
    tick = gTimers.passTime + 1;
  disable();
  m_due = tick;
  if (!gTimers.head || isBefore(tick, gTimers.head->m_due)) {
    m_next = gTimers.head;
    gTimers.head = this;
  } else {
    // Behind every timer not due after `tick`: equal ticks keep arming order.
    ZVTimer *prev = gTimers.head;
    while (prev->m_next && !isBefore(tick, prev->m_next->m_due))
      prev = prev->m_next;
    m_next = prev->m_next;
    prev->m_next = this;
  }
  m_enabled = true;
}

void ZVTimer::triggerIn(uint32_t ticks) { triggerAt(clockNow() + ticks); }

void ZVTimer::disable() {
  if (!m_enabled)
    return;
  ZVTimer **link = &gTimers.head;
  while (*link && *link != this)
    link = &(*link)->m_next;
  if (*link)
    *link = m_next;
  m_enabled = false;
  m_next = nullptr;
}

void ZVTimer::runDueTimers() {
  const uint32_t now = clockNow();
  const TimerList outer = gTimers;
  gTimers.dispatching = true;
  gTimers.passTime = now;
  // The head is read afresh after every call: the listener may have armed,
  // moved, disabled or deleted any timer, this one included.
  while (ZVTimer *timer = gTimers.head) {
    if (isBefore(now, timer->m_due))
      break;
    timer->disable();
    timer->m_listener->timerFired(*timer, now);
  }
  // A nested pass hands the outer one back its own time and flag.
  gTimers.dispatching = outer.dispatching;
  gTimers.passTime = outer.dispatching ? outer.passTime : now;
}

bool ZVTimer::getTimeToNext(int32_t &ticks) {
  if (!gTimers.head)
    return false;
  ticks = static_cast<int32_t>(gTimers.head->m_due - clockNow());
  return true;
}

}  // namespace zorva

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
  mDue = tick;
  if (!gTimers.head || isBefore(tick, gTimers.head->mDue)) {
    mNext = gTimers.head;
    gTimers.head = this;
  } else {
    // Behind every timer not due after `tick`: equal ticks keep arming order.
    ZVTimer *prev = gTimers.head;
    while (prev->mNext && !isBefore(tick, prev->mNext->mDue))
      prev = prev->mNext;
    mNext = prev->mNext;
    prev->mNext = this;
  }
  mEnabled = true;
}

void ZVTimer::triggerIn(uint32_t ticks) { triggerAt(clockNow() + ticks); }

void ZVTimer::disable() {
  if (!mEnabled)
    return;
  ZVTimer **link = &gTimers.head;
  while (*link && *link != this)
    link = &(*link)->mNext;
  if (*link)
    *link = mNext;
  mEnabled = false;
  mNext = nullptr;
}

void ZVTimer::runDueTimers() {
  const uint32_t now = clockNow();
  const TimerList outer = gTimers;
  gTimers.dispatching = true;
  gTimers.passTime = now;
  // The head is read afresh after every call: the listener may have armed,
  // moved, disabled or deleted any timer, this one included.
  while (ZVTimer *timer = gTimers.head) {
    if (isBefore(now, timer->mDue))
      break;
    timer->disable();
    timer->mListener->timerFired(*timer, now);
  }
  // A nested pass hands the outer one back its own time and flag.
  gTimers.dispatching = outer.dispatching;
  gTimers.passTime = outer.dispatching ? outer.passTime : now;
}

bool ZVTimer::getTimeToNext(int32_t &ticks) {
  if (!gTimers.head)
    return false;
  ticks = static_cast<int32_t>(gTimers.head->mDue - clockNow());
  return true;
}

}  // namespace zorva

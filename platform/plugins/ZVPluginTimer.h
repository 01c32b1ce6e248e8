// One timer a plug-in scheduled (NPN_ScheduleTimer) on its instance.
//
// Armed for interval / 10 ticks (an interval under 10 ms fires at the next
// timer pass).  When due it calls the plug-in's function unless it has
// been cancelled; a repeating timer not cancelled meanwhile is armed again,
// any other leaves its instance's list and is deleted.  A cancelled timer
// stays in the list until it next comes due.  Ids are never reused within
// an instance.  Main thread only.
#ifndef ZV_PLATFORM_PLUGINS_ZVPLUGINTIMER_H
#define ZV_PLATFORM_PLUGINS_ZVPLUGINTIMER_H

#include "core/ZVMemory.h"
#include "platform/ZVTimer.h"
#include "platform/plugins/ZVNpapi.h"

#include <cstdint>

namespace zorva {

class ZVPluginInstance;

class ZVPluginTimer : public ZVTimerListener {
public:
  ZV_MEMORY_OPERATORS

  typedef void (*Function)(NPP, uint32_t);

  ZVPluginTimer(ZVPluginInstance &instance, uint32_t interval, uint32_t id, bool repeat,
                Function function);
  ZVPluginTimer(const ZVPluginTimer &) = delete;
  ZVPluginTimer &operator=(const ZVPluginTimer &) = delete;

  void timerFired(ZVTimer &timer, uint32_t now) override;
  void arm() { m_timer.triggerIn(m_interval / 10); }
  void cancel() { m_cancelled = true; }
  uint32_t getId() const { return m_id; }
  bool isCancelled() const { return m_cancelled; }

private:
  ZVPluginInstance *m_instance;  // whose list holds the timer
  uint32_t m_interval;           // [ms]
  uint32_t m_id;
  bool m_cancelled;
  bool m_repeat;
  Function m_function;
  ZVTimer m_timer;  // its listener is this timer
};

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_ZVPLUGINTIMER_H

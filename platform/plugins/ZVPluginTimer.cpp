// Plug-in timers; see ZVPluginTimer.h.
#include "platform/plugins/ZVPluginTimer.h"

#include "platform/plugins/ZVPluginInstance.h"

namespace zorva {

ZVPluginTimer::ZVPluginTimer(ZVPluginInstance &instance, uint32_t interval, uint32_t id,
                             bool repeat, Function function)
    : m_instance(&instance),
      m_interval(interval),
      m_id(id),
      m_cancelled(false),
      m_repeat(repeat),
      m_function(function),
      m_timer(*this) {}

void ZVPluginTimer::timerFired(ZVTimer &, uint32_t) {
  if (!m_cancelled)
    m_function(m_instance->getNPP(), m_id);
  if (m_repeat && !m_cancelled)
    arm();
  else
    m_instance->removeTimer(this);  // deletes this timer
}

}  // namespace zorva

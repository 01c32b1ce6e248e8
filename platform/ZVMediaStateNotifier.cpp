// See ZVMediaStateNotifier.h.
#include "platform/ZVMediaStateNotifier.h"

#include "platform/ZVMediaListener.h"

namespace zorva {

void ZVMediaStateNotifier::set(uint32_t state) {
  if (state == m_state)
    return;
  m_state = state;
  // The listener may delete the player, and this notifier with it: nothing
  // of `this` is read after the call.
  if (state != kNone)
    m_listener->stateChanged(*this);
}

}  // namespace zorva

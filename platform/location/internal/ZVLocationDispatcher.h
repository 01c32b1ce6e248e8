// The location server's private part: the pending one-shot requests, the
// watchers and the timer that answers requests on its next pass.
//
// Requests carry a serial number, given in request order (wrap-safe), so
// that a delivery serves exactly the requests that were pending when it
// began, however its listeners add requests meanwhile.  Every delivery
// removes a request before telling its listener, so a listener may request
// again, or watch, from inside the call.
#ifndef ZV_PLATFORM_LOCATION_INTERNAL_ZVLOCATIONDISPATCHER_H
#define ZV_PLATFORM_LOCATION_INTERNAL_ZVLOCATIONDISPATCHER_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "platform/ZVTimer.h"
#include "platform/location/ZVLocation.h"
#include "platform/location/ZVLocationListener.h"

#include <cstdint>

namespace zorva {

struct ZVLocationWatcher {
  ZVLocationListener *listener;
  uint8_t highAccuracy;
};

// One pending one-shot request.
struct ZVLocationRequest {
  enum State : uint8_t {
    NO_FIX = 0,            // answered POSITION_UNAVAILABLE on the next timer pass
    HAVE_FIX = 1,          // answered its own fix on the next timer pass
    AWAITING_UPDATES = 2,  // answered by the next platform callback only
  };
  ZVLocationListener *listener;
  ZVLocation fix;
  uint32_t serial;
  uint8_t state;
};

// What a delivery tells: a fix, or an error code with its text.
struct ZVLocationAnswer {
  const ZVLocation *fix;  // null for an error
  ZVLocationListener::LocationError code;
  const ZVString *text;

  void tell(ZVLocationListener &listener) const {
    if (fix)
      listener.update(*fix);
    else
      listener.error(code, *text);
  }
};

class ZVLocationDispatcher : public ZVTimerListener {
public:
  ZV_MEMORY_OPERATORS

  ZVLocationDispatcher() : m_timer(*this), m_nextSerial(0) {}

  // Appends a request in state NO_FIX; false when memory ran out.
  bool addRequest(ZVLocationListener &listener, uint32_t &serial);
  // The pending request of that serial, or null once it was answered.
  ZVLocationRequest *findRequest(uint32_t serial);
  void armTimer() { m_timer.triggerIn(1); }

  // Every watcher (last first), then the requests pending now (oldest
  // first).  Answers whether any watcher is left.
  bool deliver(const ZVLocationAnswer &answer);

  ZVArray<ZVLocationWatcher, 1> m_watchers;

private:
  void timerFired(ZVTimer &timer, uint32_t now) override;
  // Removes and tells the oldest request pending before `limit` whose state
  // passes `wanted`; false when there is none.
  template <class Wanted> bool answerOldest(uint32_t limit, Wanted wanted,
                                            const ZVLocationAnswer *answer);

  ZVTimer m_timer;
  ZVArray<ZVLocationRequest, 1> m_oneShot;
  uint32_t m_nextSerial;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_LOCATION_INTERNAL_ZVLOCATIONDISPATCHER_H

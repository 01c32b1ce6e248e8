// What the host implements to receive positions: each one-shot request is
// answered once, with update or error; a watcher is told of every fix until
// it stops watching.  Called on the main thread, from a timer pass or from a
// platform's location callbacks, never from inside the request.  A listener
// may request, watch or stop watching again from inside either call.
#ifndef ZV_PLATFORM_LOCATION_ZVLOCATIONLISTENER_H
#define ZV_PLATFORM_LOCATION_ZVLOCATIONLISTENER_H

#include "core/ZVString.h"
#include "platform/location/ZVLocation.h"

namespace zorva {

class ZVLocationListener {
public:
  enum LocationError {
    POSITION_UNAVAILABLE = 2,  // no position could be had
  };

  virtual ~ZVLocationListener() {}
  virtual void update(const ZVLocation &fix) = 0;
  // `text` says what went wrong, for people; it may be null when memory ran out.
  virtual void error(LocationError code, const ZVString &text) = 0;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_LOCATION_ZVLOCATIONLISTENER_H

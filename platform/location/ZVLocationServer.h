// The location server: answers the host's position requests, one-shot
// requests and continuous watchers, and hides where positions come from.
//
// The base server has no positioning hardware: its one source is a fixed
// position in the configuration key "geolocation.preset", three decimal
// numbers separated by blanks, latitude first ("51.5 -0.12 30": degrees,
// degrees, metres).  A value that is not exactly that, or out of range
// (latitude beyond +-90, longitude beyond +-180, anything not finite),
// gives no fix.  A platform may derive from it, override getLocation,
// startUpdates and stopUpdates, and report positions and errors through the
// protected callbacks.
//
// One-shot requests (getCachedLocation): with a maximum age other than 0
// the server asks getLocation for a fix.  Each request keeps the fix it
// got.  With one, or when updates cannot be started, the answer comes on
// the next timer pass (the fix, or POSITION_UNAVAILABLE with "Error getting
// location") and the call answers true; when updates started it answers
// false and the request waits for the next callback.  Requests are
// answered oldest first; a request made while answers are delivered waits
// for the next pass or callback, so a listener that asks again from its
// update gets its answer later, not in an endless loop.
//
// Watchers (startLocationUpdates): startUpdates is asked for every new
// watcher, with high accuracy when any watcher wants it; refused, the
// watcher is not kept.  When the last watcher stops, or the callbacks leave
// none, stopUpdates.
//
// Main thread only.  The server does not own its listeners; a listener must
// stay alive while it has a request pending or watches.  A server whose
// dispatcher could not be made answers false to everything (isUsable).
#ifndef ZV_PLATFORM_LOCATION_ZVLOCATIONSERVER_H
#define ZV_PLATFORM_LOCATION_ZVLOCATIONSERVER_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "platform/location/ZVLocation.h"
#include "platform/location/ZVLocationListener.h"

namespace zorva {

class ZVLocationDispatcher;
class ZVUrl;

class ZVLocationServer {
public:
  ZV_MEMORY_OPERATORS

  // Makes the dispatcher; it stays null when that allocation fails.
  ZVLocationServer();
  // Deletes the dispatcher, which disarms its timer and forgets every
  // pending request and watcher.
  virtual ~ZVLocationServer();
  ZVLocationServer(const ZVLocationServer &) = delete;
  ZVLocationServer &operator=(const ZVLocationServer &) = delete;

  // A fix no older than `maxAge` [ms, as platforms define it]; the base
  // server answers the preset.
  virtual bool getLocation(ZVLocation &fix, unsigned int maxAge);
  // Starts the platform's updates; the base server has none (false).
  virtual bool startUpdates(bool highAccuracy);
  virtual void stopUpdates();

  // The preset into `fix` (position and timestamp, the time now); false,
  // `fix` untouched, when the key is absent or its value is no position.
  bool getPresetLocation(ZVLocation &fix, unsigned int maxAge);

  // The URL of the document asking is not used.
  bool getCachedLocation(ZVLocationListener &listener, const ZVUrl &url, bool highAccuracy,
                         unsigned int maxAge);
  bool startLocationUpdates(ZVLocationListener &listener, const ZVUrl &url, bool highAccuracy);
  // Removes that listener's last watcher entry; nothing when it has none.
  void stopLocationUpdates(ZVLocationListener &listener);

  bool isUsable() const { return m_dispatcher != nullptr; }

protected:
  // For platforms: every watcher (last first), then every one-shot request
  // pending when the call began (oldest first, each removed before it is
  // told) receives the fix or the error; then, when no watcher is left,
  // stopUpdates.
  void callbackLocationUpdate(const ZVLocation &fix);
  void callbackLocationError(ZVLocationListener::LocationError code, const ZVString &text);

private:
  ZVLocationDispatcher *m_dispatcher;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_LOCATION_ZVLOCATIONSERVER_H

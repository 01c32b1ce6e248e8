// What a plug-in stream needs of the fetcher, and where its fetches come
// from.
//
// A stream hands its URL, its byte buffer and, for a POST, the body to the
// fetch factory and receives the fetcher's receiver calls: states 0 to 3
// relayed from HTTP, 4 done, 5 failed; data calls after bytes were appended
// to the buffer (false aborts).  The fetch may be deleted from inside
// either call.  Headers are queued before the fetch starts; a started fetch
// reports nothing before the next timer pass.
//
// The factory is the seam to the library's fetcher: until one is installed
// no stream can start (requests are refused before the plug-in hears of
// them).  Tests install their own fetches here.
#ifndef ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINFETCH_H
#define ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINFETCH_H

#include "core/ZVFlexAnchor.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"

#include <cstdint>

namespace zorva {

class ZVUrl;

class ZVPluginFetchReceiver {
public:
  virtual ~ZVPluginFetchReceiver() {}
  virtual void stateChanged(int state) = 0;
  // New bytes are in the buffer.
  virtual bool dataReceived() = 0;
};

class ZVPluginFetch {
public:
  ZV_MEMORY_OPERATORS

  enum State {
    DONE = 4,   // every byte has been appended
    ERROR = 5,  // the fetch failed (a 4xx or 5xx answer included)
  };

  virtual ~ZVPluginFetch() {}
  // Queues a request header ("Content-Type" sets the body's type).
  virtual void setRequestHeader(const ZVString &name, const ZVString &value) = 0;
  // False when the fetch cannot start.
  virtual bool startFetch() = 0;
};

// Makes the fetch of a GET (body null) or a POST; null when none can be
// made.
typedef ZVPluginFetch *(*ZVPluginFetchFactory)(ZVPluginFetchReceiver &receiver, const ZVUrl &url,
                                               ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                               const ZVString *body);

ZVPluginFetch *zv_createPluginFetch(ZVPluginFetchReceiver &receiver, const ZVUrl &url,
                                    ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                    const ZVString *body);
// Installs the factory (null: none); answers the one it replaces.
ZVPluginFetchFactory zv_setPluginFetchFactory(ZVPluginFetchFactory factory);

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINFETCH_H

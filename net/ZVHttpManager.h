// The process's one HTTP connection pool and request queue.
//
// Made and owned by the platform object.  Every ZVHttpRequest comes from
// createHttpRequest; queued ones wait until the deferred callback finds them
// a connection within the limits: an idle one to the same place, or a new
// one.  A connection whose server allowed keep-alive goes idle after its
// exchange for the next request of its kind (plain HTTP direct, plain HTTP
// through a proxy, HTTPS).  Requests that are not queued get a private
// connection outside the pool.
//
// Configuration (read once, by the constructor): "network.http.gzip",
// "network.http.keepalive" (booleans, default true), and the 16-bit numbers
// "network.http.keep-alive.timeout" (300), "network.http.max-connections"
// (30), "network.http.max-connections-per-server" (15),
// "network.http.max-persistent-connections-per-proxy" (8),
// "network.http.max-persistent-connections-per-server" (6) and the 8-bit
// "network.http.redirection-limit" (20), each cut to its width; a limit on
// connections that reads as 0 counts as 1.  The keep-alive time-out and the
// persistent limits are stored only.
//
// Deleting the manager deletes its idle connections and detaches every live
// request, which then deletes its own connection.  "https" URLs get TLS
// connections (ZVHttpsConnection), pooled apart from plain ones; a request
// for any scheme but "http" and "https" fails (state 5).  Main thread only:
// nothing here is locked, and the pool is served from the callback queue's
// dispatch.
#ifndef ZV_NET_ZVHTTPMANAGER_H
#define ZV_NET_ZVHTTPMANAGER_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "net/ZVUrl.h"
#include "platform/ZVCallback.h"

#include <cstdint>

namespace zorva {

class ZVHttpConnection;
class ZVHttpReceiver;
class ZVHttpRequest;
class ZVPlatform;

class ZVHttpManager : public ZVCallbackListener {
public:
  ZV_MEMORY_OPERATORS

  // What a URL needs.
  enum Kind { kPlain, kSecure, kUnsupported };

  explicit ZVHttpManager(ZVPlatform *platform);
  ~ZVHttpManager() override;
  ZVHttpManager(const ZVHttpManager &) = delete;
  ZVHttpManager &operator=(const ZVHttpManager &) = delete;

  // The platform object's manager, or null.
  static ZVHttpManager *instance();

  // Null when memory runs out.  A queued request waits in the queue for
  // open and the callback.
  ZVHttpRequest *createHttpRequest(ZVHttpReceiver &receiver, const ZVUrl &url, bool queued);
  void enqueue(ZVHttpRequest *request);
  void dequeue(ZVHttpRequest *request);
  // Requests the callback (a queued request was opened).
  void requestService();
  ZVHttpConnection *createDirectConnection(ZVHttpRequest *request);
  void releaseConnection(ZVHttpConnection *connection);
  // A pooled connection for a queued request, or null: wait.  outOfMemory
  // is set when the null came from a connection that could not be made.
  ZVHttpConnection *findConnection(ZVHttpRequest *request, bool &outOfMemory);
  // The deferred pass over the queue.
  void callback(const ZVCallback &callback) override;

  static Kind kindOf(const ZVUrl &url);

  bool isGzipEnabled() const { return (m_flags & kGzip) != 0; }
  bool isKeepAliveEnabled() const { return (m_flags & kKeepAlive) != 0; }
  unsigned char getRedirectionLimit() const { return m_redirectionLimit; }
  unsigned short getKeepAliveTimeout() const { return m_keepAliveTimeout; }
  unsigned short getMaxConnections() const { return m_maxConnections; }
  unsigned short getMaxPerServer() const { return m_maxPerServer; }
  unsigned short getMaxPersistentPerProxy() const { return m_maxPersistentPerProxy; }
  unsigned short getMaxPersistentPerServer() const { return m_maxPersistentPerServer; }

  // For tests and diagnostics: lengths of the lists.
  unsigned int countActive() const;
  unsigned int countIdle() const;
  unsigned int countQueued() const;
  unsigned int countRunning() const;

private:
  friend class ZVHttpRequest;
  enum Flag : unsigned char { kGzip = 1, kKeepAlive = 2 };

  struct Proxy {
    ZVString host, user, password;
    uint16_t port = 0;
  };
  void chooseProxy(const ZVUrl &url, Proxy &proxy) const;
  ZVHttpConnection *makeConnection(ZVHttpRequest *request, const Proxy &proxy);
  ZVHttpConnection **idleListFor(Kind kind, bool viaProxy);
  void prune();
  void registerRequest(ZVHttpRequest *request);
  void unregisterRequest(ZVHttpRequest *request);

  ZVPlatform *m_platform;
  ZVCallback m_callback;
  ZVHttpConnection *m_active;
  ZVHttpConnection *m_idleDirect;
  ZVHttpConnection *m_idleSecure;
  ZVHttpConnection *m_idleProxy;
  ZVHttpRequest *m_running;
  ZVHttpRequest *m_queue;
  ZVHttpRequest *m_all;       // every live request
  ZVHttpRequest *m_walkNext;  // the next request of the pass under way
  unsigned int m_serial;      // serial of the newest queued request
  unsigned char m_flags;
  unsigned char m_redirectionLimit;
  unsigned short m_keepAliveTimeout;  // seconds
  unsigned short m_maxConnections;
  unsigned short m_maxPerServer;
  unsigned short m_maxPersistentPerProxy;
  unsigned short m_maxPersistentPerServer;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPMANAGER_H

// The HTTP manager: configuration, the pool of connections, the queue of
// requests and its deferred service.  See ZVHttpManager.h.
#include "net/ZVHttpManager.h"

#include "core/ZVConfigDB.h"
#include "core/ZVSubString.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVHttpsConnection.h"
#include "net/ZVProxyManager.h"
#include "net/ZVSocket.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

unsigned int readNumber(ZVConfigDB *config, const char *key, unsigned int fallback) {
  ZVString text;
  if (!config || !config->get(key, text))
    return fallback;
  return ZVSubString(text).toUInt32();
}

void unlink(ZVHttpConnection *&head, ZVHttpConnection *c) {
  for (ZVHttpConnection **p = &head; *p; p = &(*p)->m_next)
    if (*p == c) {
      *p = c->m_next;
      c->m_next = nullptr;
      return;
    }
}

bool unlink(ZVHttpRequest *&head, ZVHttpRequest *r) {
  for (ZVHttpRequest **p = &head; *p; p = &(*p)->m_next)
    if (*p == r) {
      *p = r->m_next;
      r->m_next = nullptr;
      return true;
    }
  return false;
}

template <class T> unsigned int countList(const T *p) {
  unsigned int n = 0;
  for (; p; p = p->m_next)
    ++n;
  return n;
}

void deleteList(ZVHttpConnection *&head) {
  while (ZVHttpConnection *c = head) {
    head = c->m_next;
    delete c;
  }
}

// Effective port of a URL for matching: its own, else the default.
unsigned short portOr(const ZVUrl &url, unsigned short fallback) {
  return url.getPort() ? url.getPort() : fallback;
}

}  // namespace

ZVHttpManager::ZVHttpManager(ZVPlatform *platform)
    : m_platform(platform), m_callback(*this), m_active(nullptr), m_idleDirect(nullptr),
      m_idleSecure(nullptr), m_idleProxy(nullptr), m_running(nullptr), m_queue(nullptr),
      m_all(nullptr), m_walkNext(nullptr), m_serial(0), m_flags(kGzip | kKeepAlive),
      m_redirectionLimit(20), m_keepAliveTimeout(300), m_maxConnections(30), m_maxPerServer(15),
      m_maxPersistentPerProxy(8), m_maxPersistentPerServer(6) {
  ZVConfigDB *config = ZVConfigDB::instance();
  bool on = true;
  if (config && config->get("network.http.gzip", on) && !on)
    m_flags &= static_cast<unsigned char>(~kGzip);
  on = true;
  if (config && config->get("network.http.keepalive", on) && !on)
    m_flags &= static_cast<unsigned char>(~kKeepAlive);
  m_keepAliveTimeout =
      static_cast<unsigned short>(readNumber(config, "network.http.keep-alive.timeout", 300));
  m_maxConnections =
      static_cast<unsigned short>(readNumber(config, "network.http.max-connections", 30));
  m_maxPerServer = static_cast<unsigned short>(
      readNumber(config, "network.http.max-connections-per-server", 15));
  m_maxPersistentPerProxy = static_cast<unsigned short>(
      readNumber(config, "network.http.max-persistent-connections-per-proxy", 8));
  m_maxPersistentPerServer = static_cast<unsigned short>(
      readNumber(config, "network.http.max-persistent-connections-per-server", 6));
  m_redirectionLimit =
      static_cast<unsigned char>(readNumber(config, "network.http.redirection-limit", 20));
}

ZVHttpManager::~ZVHttpManager() {
  // Live requests keep their connections and delete them themselves.
  while (ZVHttpRequest *r = m_all) {
    m_all = r->m_allNext;
    r->m_allPrev = r->m_allNext = nullptr;
    r->m_next = nullptr;
    r->m_manager = nullptr;
  }
  m_queue = m_running = nullptr;
  for (ZVHttpConnection *c = m_active; c;) {
    ZVHttpConnection *next = c->m_next;
    c->m_next = nullptr;
    c = next;
  }
  m_active = nullptr;
  deleteList(m_idleDirect);
  deleteList(m_idleSecure);
  deleteList(m_idleProxy);
}

ZVHttpManager *ZVHttpManager::instance() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform ? platform->getHttpManager() : nullptr;
}

ZVHttpManager::Kind ZVHttpManager::kindOf(const ZVUrl &url) {
  const ZVString &scheme = url.getScheme();
  if (scheme.equalsNoCase("http"))
    return kPlain;
  if (scheme.equalsNoCase("https"))
    return kSecure;
  return kUnsupported;
}

// --- Requests and the queue --------------------------------------------------

void ZVHttpManager::registerRequest(ZVHttpRequest *r) {
  r->m_allPrev = nullptr;
  r->m_allNext = m_all;
  if (m_all)
    m_all->m_allPrev = r;
  m_all = r;
}

void ZVHttpManager::unregisterRequest(ZVHttpRequest *r) {
  if (r->m_allPrev)
    r->m_allPrev->m_allNext = r->m_allNext;
  else if (m_all == r)
    m_all = r->m_allNext;
  if (r->m_allNext)
    r->m_allNext->m_allPrev = r->m_allPrev;
  r->m_allPrev = r->m_allNext = nullptr;
}

ZVHttpRequest *ZVHttpManager::createHttpRequest(ZVHttpReceiver &receiver, const ZVUrl &url,
                                                bool queued) {
  ZVHttpRequest *r = new ZVHttpRequest(receiver, this, url, queued);
  if (!r)
    return nullptr;
  registerRequest(r);
  if (queued)
    enqueue(r);
  return r;
}

void ZVHttpManager::enqueue(ZVHttpRequest *request) {
  request->m_next = nullptr;
  request->m_serial = ++m_serial;
  ZVHttpRequest **p = &m_queue;
  while (*p)
    p = &(*p)->m_next;
  *p = request;
  m_callback.requestCallback();
}

void ZVHttpManager::dequeue(ZVHttpRequest *request) {
  if (request == m_walkNext)
    m_walkNext = request->m_next;
  if (!unlink(m_queue, request))
    unlink(m_running, request);
}

void ZVHttpManager::requestService() {
  if (m_queue)
    m_callback.requestCallback();
}

// --- Connections -------------------------------------------------------------

void ZVHttpManager::chooseProxy(const ZVUrl &url, Proxy &proxy) const {
  ZVProxyManager *proxies = m_platform ? m_platform->getProxyManager() : nullptr;
  if (proxies)
    proxy.host = proxies->getProxy(url, proxy.port, proxy.user, proxy.password);
}

ZVHttpConnection **ZVHttpManager::idleListFor(Kind kind, bool viaProxy) {
  if (kind == kSecure)
    return &m_idleSecure;
  return viaProxy ? &m_idleProxy : &m_idleDirect;
}

ZVHttpConnection *ZVHttpManager::makeConnection(ZVHttpRequest *request, const Proxy &proxy) {
  if (request && kindOf(request->getUrl()) == kSecure)
    return new ZVHttpsConnection(request, !proxy.host.isEmpty(), proxy.host, proxy.port,
                                 proxy.user, proxy.password);
  return new ZVHttpConnection(request, !proxy.host.isEmpty(), proxy.host, proxy.port, proxy.user,
                              proxy.password);
}

void ZVHttpManager::prune() {
  ZVHttpConnection **lists[] = {&m_idleDirect, &m_idleSecure, &m_idleProxy};
  for (ZVHttpConnection **list : lists)
    for (ZVHttpConnection **p = list; *p;) {
      ZVHttpConnection *c = *p;
      if (c->getSocket() && !c->getSocket()->isClosed()) {
        p = &c->m_next;
        continue;
      }
      *p = c->m_next;
      delete c;
    }
}

ZVHttpConnection *ZVHttpManager::findConnection(ZVHttpRequest *request, bool &outOfMemory) {
  const ZVUrl &url = request->getUrl();
  const Kind kind = kindOf(url);
  Proxy proxy;
  chooseProxy(url, proxy);
  const bool viaProxy = !proxy.host.isEmpty();
  ZVHttpConnection **idle = idleListFor(kind, viaProxy);

  const unsigned int perServer = m_maxPerServer ? m_maxPerServer : 1;
  unsigned int busy = 0;
  for (ZVHttpConnection *c = m_active; c; c = c->m_next)
    if (c->getHost() == url.getHost() && c->isSecure() == (kind == kSecure) &&
        c->isViaProxy() == viaProxy && !(c->getFlags() & ZVHttpConnection::kResponseKeepAlive))
      ++busy;
  if (busy >= perServer)
    return nullptr;

  for (ZVHttpConnection **p = idle; *p; p = &(*p)->m_next) {
    ZVHttpConnection *c = *p;
    bool match;
    if (kind == kSecure)
      match = c->getHost() == url.getHost() &&
              (c->getPort() ? c->getPort() : 443) == portOr(url, 443) &&
              (!viaProxy || (c->getProxyHost() == proxy.host && c->getProxyPort() == proxy.port));
    else if (viaProxy)
      match = c->getProxyHost() == proxy.host && c->getProxyPort() == proxy.port;
    else
      match = c->getSocket() && c->getSocket()->getHost() == url.getHost() &&
              c->getSocket()->getPort() == portOr(url, 80);
    if (!match)
      continue;
    *p = c->m_next;
    c->m_next = m_active;
    m_active = c;
    c->attachRequest(request);
    return c;
  }

  const int limit = m_maxConnections ? m_maxConnections : 1;
  if (ZVHttpConnection::getLiveCount() >= limit) {
    ZVHttpConnection **order[] = {idle, &m_idleDirect, &m_idleProxy, &m_idleSecure};
    ZVHttpConnection *victim = nullptr;
    for (ZVHttpConnection **list : order)
      if (*list) {
        victim = *list;
        *list = victim->m_next;
        break;
      }
    if (!victim)
      return nullptr;
    delete victim;
  }
  ZVHttpConnection *c = makeConnection(request, proxy);
  if (!c) {
    outOfMemory = true;
    return nullptr;
  }
  c->m_next = m_active;
  m_active = c;
  return c;
}

ZVHttpConnection *ZVHttpManager::createDirectConnection(ZVHttpRequest *request) {
  prune();
  Proxy proxy;
  chooseProxy(request->getUrl(), proxy);
  return makeConnection(request, proxy);
}

void ZVHttpManager::releaseConnection(ZVHttpConnection *connection) {
  if (m_queue)
    m_callback.requestCallback();
  if (!connection->isPersistent()) {
    delete connection;
    return;
  }
  unlink(m_active, connection);
  if (ZVHttpRequest *r = connection->getRequest())
    unlink(m_running, r);
  connection->detachRequest();
  ZVSocket *s = connection->getSocket();
  if (!s || s->isClosed() || connection->getState() != ZVHttpConnection::kComplete ||
      !(connection->getFlags() & ZVHttpConnection::kResponseKeepAlive) || !isKeepAliveEnabled()) {
    delete connection;
    return;
  }
  ZVHttpConnection **list = idleListFor(connection->isSecure() ? kSecure : kPlain,
                                        connection->isViaProxy());
  while (*list)
    list = &(*list)->m_next;
  *list = connection;
}

void ZVHttpManager::callback(const ZVCallback &) {
  if (!m_queue)
    return;
  prune();
  // One pass, oldest first, over the requests queued before it began; a
  // request that finds no connection keeps its place, so later ones for
  // other servers overtake it.  Calls out may delete any request (dequeue
  // moves the cursor on) or queue new ones (served by the next pass).
  const unsigned int last = m_serial;
  bool outOfMemory = false;
  for (ZVHttpRequest *r = m_queue; r && static_cast<int>(r->m_serial - last) <= 0; r = m_walkNext) {
    m_walkNext = r->m_next;
    if (!(r->m_flags & ZVHttpRequest::kOpened))
      continue;
    if (kindOf(r->getUrl()) == kUnsupported) {
      unlink(m_queue, r);
      r->fail();
      continue;
    }
    ZVHttpConnection *c = findConnection(r, outOfMemory);
    if (!c)
      continue;
    unlink(m_queue, r);
    r->m_next = m_running;
    m_running = r;
    r->attachConnection(c);
  }
  m_walkNext = nullptr;
  // A request left waiting because its connection could not be made has
  // nothing else to wake it (no connection of its own to time out, maybe
  // none released for it): the next callback tries again.
  if (outOfMemory && m_queue)
    m_callback.requestCallback();
}

unsigned int ZVHttpManager::countActive() const { return countList(m_active); }
unsigned int ZVHttpManager::countIdle() const {
  return countList(m_idleDirect) + countList(m_idleSecure) + countList(m_idleProxy);
}
unsigned int ZVHttpManager::countQueued() const { return countList(m_queue); }
unsigned int ZVHttpManager::countRunning() const { return countList(m_running); }

}  // namespace zorva

// Which proxy a request goes through.
//
// ZVProxyManager is what the HTTP manager asks, for each request URL, through
// the platform object (ZVPlatform::getProxyManager; the host installs one).
// ProxyManager is the library's own: one proxy URL for "http" requests, one
// for "https" requests, and a list of hosts that bypass both.  The host
// configures it; nothing here reads the configuration file.
//
// Matching is exact and case-sensitive throughout, as the lists are written:
//   - only the schemes "http" and "https" use a proxy ("HTTP" does not);
//   - the hosts "localhost" and "127.0.0.1" never do ("LOCALHOST" does);
//   - bypass items are tried from the last to the first: one starting with
//     '.' bypasses every host that ends with it ('.b.c' covers 'a.b.c', not
//     'b.c'); any other bypasses the host equal to it.  Items are kept as
//     given, blanks included.
// A proxy URL without a port stands for its scheme's default port (80 for
// "http", 443 for "https"; for any other scheme, that of the request), so
// the answer is never port 0.
//
// Protocol: construct, set the proxies and the bypass list, then getProxy
// for each request.  Main thread only.
#ifndef ZV_NET_ZVPROXYMANAGER_H
#define ZV_NET_ZVPROXYMANAGER_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "net/ZVUrl.h"

#include <cstdint>

namespace zorva {

class ZVProxyManager {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVProxyManager() {}
  // The proxy host for url, or the empty string for a direct connection;
  // port, user and password are written only when a proxy is answered.
  virtual ZVString getProxy(const ZVUrl &url, uint16_t &port, ZVString &user,
                            ZVString &password) const = 0;
};

class ProxyManager : public ZVProxyManager {
public:
  ProxyManager() {}
  ~ProxyManager() override {}

  // The proxy's host, port, user and password are what count; an empty
  // host means no proxy for that scheme.
  void setHttpProxy(const ZVUrl &proxy) { m_httpProxy = proxy; }
  void setHttpsProxy(const ZVUrl &proxy) { m_httpsProxy = proxy; }
  // Replaces the bypass list with the non-empty ','-separated items of the
  // text, unchanged (" a" keeps its blank; ",," gives nothing).  False, with
  // the list left empty, when memory runs out.
  bool setNoProxy(const ZVString &list);

  ZVString getProxy(const ZVUrl &url, uint16_t &port, ZVString &user,
                    ZVString &password) const override;

private:
  bool bypasses(const ZVString &host) const;

  ZVUrl m_httpProxy;                // for "http" URLs
  ZVUrl m_httpsProxy;               // for "https" URLs
  ZVArray<ZVString, 1> m_noProxy;  // bypass items, in the order given
};

}  // namespace zorva

#endif  // ZV_NET_ZVPROXYMANAGER_H
